// The memory of decoded dynamic values. Every decode that makes texts longer than a string's
// inline capacity fills one slab (base::DynamicSlab): small texts are carved from its current
// chunk, long ones get blocks of their own inside it. The slab belongs to the values: each text
// holds a reference, so the chunks live exactly as long as some value (or a copy of one) uses
// them, and the decoder never writes to a chunk once the decode has handed its values out.
// Short texts that recur are interned: a text seen a second time gets a slab of its own that the
// memo keeps (at most 4096 bytes in all) and every later value shares.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pellam/internal/jsonsimd/escape.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/json/decode_internal.h"
#include "pellam/json/strings.h"

namespace pellam::json {

namespace {

// Texts up to this length live inside the value.
constexpr std::size_t kInlineText = base::DynamicText::kInline;
constexpr std::size_t kInternMax = 256;
constexpr std::size_t kOwnBlockFrom = 1024;
// Copies from this length on bypass the cache.
constexpr std::size_t kCopyLongFrom = 256 * 1024;
constexpr std::uint32_t kSlabUseCap = 1u << 20;
constexpr std::size_t kNodeChunkMin = 256;
constexpr std::uint32_t kNodeChunkMax = 64 * 1024;

// The allocator's size classes that chunk and interned-block sizes are rounded to.
constexpr std::uint16_t kClasses[] = {
    8,    16,   24,   32,   48,   64,   80,   96,   112,  128,  144,  160,  176,  192,  208,
    224,  240,  256,  288,  320,  352,  384,  416,  448,  480,  512,  576,  640,  704,  768,
    896,  1024, 1152, 1280, 1408, 1536, 1792, 2048, 2304, 2688, 3072, 3200, 3456, 4096};

// The smallest class not below n (n at most 4096).
std::size_t roundUpClass(std::size_t n) {
  for (std::uint16_t c : kClasses) {
    if (c >= n) return c;
  }
  return 4096;
}

// The largest class not above n, at least 8.
std::size_t roundDownClass(std::size_t n) {
  std::size_t best = 8;
  for (std::uint16_t c : kClasses) {
    if (c > n) break;
    best = c;
  }
  return best;
}

std::uint64_t seed() {
  // Drawn once per process so that inputs cannot be built to collide.
  static const std::uint64_t s = base::NewHashSeed();
  return s;
}

}  // namespace

std::uint64_t internHash(std::string_view text) { return base::SeededHash(text, seed()); }

// ---- the memo ----

DecodeMemo::~DecodeMemo() {
  for (const base::DynamicSlab* b : blk) {
    if (b) b->Unref();
  }
}

void DecodeMemo::drop(int k) {
  if (!blk[k]) return;
  keptBy[k] = 0;
  kept -= size[k];
  blk[k]->Unref();
  blk[k] = nullptr;
}

bool DecodeMemo::keep(int k, std::string_view text) {
  std::size_t sz = text.size() + 16;
  if (sz <= 4096) sz = roundUpClass(sz);
  if (kept + static_cast<std::int64_t>(sz) > kKeepLimit) return false;
  kept += static_cast<std::int64_t>(sz);
  const char* at = nullptr;
  blk[k] = base::DynamicSlab::Hold(text, &at);
  keptBy[k] = 0;
  txt[k] = at;
  len[k] = static_cast<std::uint32_t>(text.size());
  size[k] = static_cast<std::uint32_t>(sz);
  return true;
}

// The slot whose interned block holds text, or -1. A text gets a block the second time it is
// looked up; the lookup itself never allocates.
int DecodeMemo::intern(std::string_view text, std::uint64_t h) {
  const std::uint32_t c = clock++;
  const int set = static_cast<int>(h >> 59) * 4;
  const auto low = static_cast<std::uint32_t>(h);
  for (int k = set; k < set + 4; ++k) {
    if (tag[k] != low) continue;
    met[k] = c + 1;
    if (blk[k]) {
      if (std::string_view(txt[k], len[k]) == text) return k;
      drop(k);  // two texts with one tag: neither is interned
      return -1;
    }
    return keep(k, text) ? k : -1;
  }
  int victim = set;
  std::uint64_t best = ~0ull;
  for (int k = set; k < set + 4; ++k) {
    std::uint64_t key = (blk[k] ? (1ull << 62) : 0) +
                        static_cast<std::uint64_t>(static_cast<std::uint32_t>(met[k] - c - 1)) * 4 +
                        static_cast<std::uint64_t>(k - set);
    if (key < best) {
      best = key;
      victim = k;
    }
  }
  if (blk[victim]) {
    if (static_cast<std::uint32_t>(c - met[victim] + 1) < 4096) return -1;
    drop(victim);
  }
  tag[victim] = low;
  met[victim] = clock;
  return -1;
}

// Records a finished decode of t: its slab use, and whether its first big block had the same
// size as in the type's decode before (then the next decode of t gets a spare of that size).
void DecodeMemo::noteSlab(const base::TypeDesc* t, std::size_t bytes) {
  ++noted;
  SlabUse* r = nullptr;
  for (SlabUse& u : slab) {
    if (u.type == t) {
      r = &u;
      break;
    }
  }
  if (!r) {
    r = &slab[0];
    for (SlabUse& u : slab) {
      if (noted - u.noted > noted - r->noted) r = &u;
    }
    if (r->sure) --sures;
    *r = SlabUse{t, 0, 0, 0, false};
  }
  r->bytes = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, kSlabUseCap));
  r->noted = noted;
  if (first != 0 || r->big != 0) {
    const bool sure = first != 0 && first == r->big;
    if (sure != r->sure) {
      r->sure = sure;
      sures += sure ? 1 : -1;
    }
    r->big = first;
  }
  first = 0;
  spare.reset();  // a spare the decode did not use goes with it
  spareSize = 0;
}

std::uint32_t DecodeMemo::slabUse(const base::TypeDesc* t) const {
  for (const SlabUse& u : slab) {
    if (u.type == t) return u.bytes;
  }
  return 0;
}

void DecodeMemo::spareFor(const base::TypeDesc* t) {
  if (sures <= 0) return;
  for (const SlabUse& u : slab) {
    if (u.type != t) continue;
    if (u.sure) {
      spare = base::DynamicSlab::NewBlock(u.big);
      spareSize = u.big;
    }
    return;
  }
}

base::DynamicSlab::BlockPtr DecodeMemo::takeSpare(std::size_t n, std::size_t* size) {
  if (first != 0) return nullptr;
  first = static_cast<std::uint32_t>((n + kBigBlockRound - 1) / kBigBlockRound * kBigBlockRound);
  if (!spare || spareSize != first) return nullptr;
  *size = spareSize;
  spareSize = 0;
  return std::move(spare);
}

// ---- the decode's slab ----

void DecodeState::slabStart(std::size_t inputLen) {
  slab = nullptr;
  // Node chunks start near the input's size (small inputs get small ones) and double.
  nodeChunk = static_cast<std::uint32_t>(
      roundUpClass(std::clamp<std::size_t>(inputLen, kNodeChunkMin, 4096)));
  slabChunk = inputLen > 4096 ? 256u
                              : static_cast<std::uint32_t>(std::clamp<std::size_t>(inputLen, 32, 4096));
  if (memo) memo->spareFor(root);
}

void DecodeState::slabFinish() {
  if (root && (slab || memo)) {
    if (!memo) memo = std::make_unique<DecodeMemo>();
    memo->noteSlab(root, slab ? slab->used() : 0);
  }
  if (!slab) return;
  slab->Unref();  // the values keep it, or it goes now
  slab = nullptr;
}

// The size of the chunk that replaces the current one (or starts the slab) for need bytes.
std::size_t DecodeState::newChunkSize(std::size_t need, bool first) {
  const std::size_t remaining = s.size() - std::min(i, s.size());
  const std::size_t r = std::clamp<std::size_t>(remaining, 32, slabChunk);
  const std::size_t c = r < 4096 ? roundDownClass(r) : 4096;
  const bool big = s.size() > 4096;
  std::size_t d = c;
  if (first) {
    const std::uint32_t e = memo ? memo->slabUse(root) : 0;
    if (e < 1) {
      d = big ? 8 : c;
    } else {
      d = roundUpClass(std::min<std::size_t>(e, 4096));
      if (!big && d >= c) d = c;
    }
  } else if (big) {
    slabChunk = std::min<std::uint32_t>(2 * slabChunk, 4096);
  }
  if (d >= need) return d;
  return need <= 4096 ? roundUpClass(need) : need;
}

void DecodeState::slabFor(std::size_t n, bool own) {
  if (!slab) {
    slab = base::DynamicSlab::New(newChunkSize(own ? 0 : n, true));
    ++slabSerial;
  }
}

base::DynamicSlab::BlockPtr DecodeState::bigBlock(std::size_t n, std::size_t* size) {
  *size = n;
  if (n > kBigBlockFrom && n <= kBigBlockMax) {
    if (!memo) memo = std::make_unique<DecodeMemo>();
    if (base::DynamicSlab::BlockPtr b = memo->takeSpare(n, size)) return b;
  }
  return base::DynamicSlab::NewBlock(n);
}

// n bytes for text in the decode's slab: from the current chunk when they fit the chunk size,
// else in a block of their own.
char* DecodeState::slabBytes(std::size_t n) {
  if (n >= kOwnBlockFrom || n > slabChunk) {
    slabFor(n, true);
    std::size_t size = 0;
    base::DynamicSlab::BlockPtr b = bigBlock(n, &size);
    return slab->Adopt(std::move(b), size, n);
  }
  reserveSlab(n);
  return slab->Take(n);
}

// Node storage comes from chunks of the decode's slab apart from its text chunks; a container
// too large for half a chunk gets a block of its own. Either way the tree's destruction frees no
// container on its own: the slab goes with its last reference.
void* DecodeState::nodesSlow(std::size_t n) {
  slabFor(0, true);
  if (n > nodeChunk / 2) return slab->NodeBlock(n);
  slab->NewNodeChunk(nodeChunk);
  nodeChunk = std::min<std::uint32_t>(2 * nodeChunk, kNodeChunkMax);
  return slab->TakeNode(n);
}

base::Dynamic::Array DecodeState::newArray(std::size_t n) {
  static_assert(sizeof(base::Dynamic) % 8 == 0 && alignof(base::Dynamic) <= 8);
  void* at = nodes(n * sizeof(base::Dynamic));  // makes the slab first
  return base::Dynamic::Array::Borrowed(slab, at, n);
}

base::DynamicMembers DecodeState::newMembers(std::size_t n) {
  static_assert(sizeof(base::DynamicMember) % 8 == 0 && alignof(base::DynamicMember) <= 8);
  void* at = nodes(n * sizeof(base::DynamicMember));
  return base::DynamicMembers::Borrowed(slab, at, n);
}

void DecodeState::reserveSlab(std::size_t n) {
  slabFor(n, false);
  if (slab->room() < n) slab->NewChunk(newChunkSize(n, false));
}

base::DynamicText DecodeState::ownText(std::string_view text, bool borrowed) {
  if (text.size() <= kInlineText) return base::DynamicText(text);
  if (text.size() <= kInternMax) {
    if (!memo) memo = std::make_unique<DecodeMemo>();
    int k = memo->intern(text, internHash(text));
    if (k >= 0) {
      if (!borrowed) return base::DynamicText(memo->txt[k], memo->len[k], memo->blk[k]);
      slabFor(0, true);
      if (memo->keptBy[k] != slabSerial) {
        slab->Keep(memo->blk[k]);
        memo->keptBy[k] = slabSerial;
      }
      return base::DynamicText::Borrowed(memo->txt[k], memo->len[k], memo->blk[k]);
    }
  }
  return ownBytes(text, borrowed);
}

base::DynamicText DecodeState::ownBytes(std::string_view bytes, bool borrowed) {
  if (bytes.size() <= kInlineText) return base::DynamicText(bytes);
  char* p = slabBytes(bytes.size());
  if (bytes.size() >= kCopyLongFrom) {
    jsonsimd::CopyLong(p, bytes);
  } else {
    std::memcpy(p, bytes.data(), bytes.size());
  }
  return slabText(p, bytes.size(), borrowed);
}

// A long body with escapes is decoded straight into a block of its raw length, which the value
// keeps unless an eighth of it or more would stay unused; then the text is copied tighter and
// the block freed. Invalid UTF-8 only lengthens when it is replaced, so a body without escapes
// (and one whose text outgrew the block) is decoded in scratch.
base::DynamicText DecodeState::longStringAny(std::string_view raw, int flags, bool borrowed) {
  if (raw.size() >= kOwnBlockFrom && (flags & jsonsimd::kFlagEscape)) {
    slabFor(raw.size(), true);
    std::size_t size = 0;
    base::DynamicSlab::BlockPtr block = bigBlock(raw.size(), &size);
    const std::size_t n = unquoteTo(block.get(), raw.size(), raw);
    if (n <= raw.size()) {
      if (n > kInlineText && raw.size() - n < raw.size() / 8) {
        char* p = slab->Adopt(std::move(block), size, raw.size());
        return slabText(p, n, borrowed);
      }
      return ownText(std::string_view(block.get(), n), borrowed);
    }
  }
  scratch.clear();
  appendDecoded(scratch, raw, flags);
  return ownText(scratch, borrowed);
}

}  // namespace pellam::json
