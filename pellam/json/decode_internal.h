// The decoder state and its walk: JSON text into host values by their decode plans, in fused
// mode (validating while storing, for zero targets) or validated mode (validation first, then a
// walk that reuses the structural tables). Internal to the json package.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/dynamic.h"
#include "base/error.h"
#include "base/type_desc.h"
#include "base/utf8.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/validate.h"
#include "pellam/json/decode_plan_internal.h"
#include "pellam/json/number_internal.h"

namespace pellam::json {

// The walk's internal aborts: the input breaks the grammar at the cursor; or stop with an error.
struct SyntaxAbort {};
struct DecodeAbort {
  base::Error err;
};

inline constexpr int kMaxDecodeDepth = 10000;

// Appends the decoded text of a string body with the given scan flags.
void appendDecoded(std::string& out, std::string_view body, int flags);

// Kept with a pooled decoder state across its decodes: the interned texts (each in a slab of
// its own, shared by every value that uses it) and, per destination type, the slab bytes the
// last decode used, which size the next decode's first chunk, and the size of its first big
// block: when two decodes in a row asked for the same size, the type is "sure" and its next
// decode gets that block allocated ahead (the spare).
struct DecodeMemo {
  static constexpr int kSlots = 128;  // 32 sets of 4
  static constexpr std::int64_t kKeepLimit = 4096;
  std::array<std::uint32_t, kSlots> tag{};
  std::array<std::uint32_t, kSlots> met{};
  std::array<const base::DynamicSlab*, kSlots> blk{};
  std::array<const char*, kSlots> txt{};
  std::array<std::uint32_t, kSlots> len{};
  std::array<std::uint32_t, kSlots> size{};  // bytes counted against kKeepLimit
  // The serial of the last decode slab that keeps each block (so that its texts borrow it).
  std::array<std::uint64_t, kSlots> keptBy{};
  std::uint32_t clock = 0;
  std::int64_t kept = 0;
  struct SlabUse {
    const base::TypeDesc* type = nullptr;
    std::uint32_t bytes = 0;
    std::uint32_t noted = 0;
    std::uint32_t big = 0;  // the decode's first big block, rounded; 0 if none
    bool sure = false;      // the last two decodes had the same first big block
  };
  std::array<SlabUse, 8> slab{};
  std::uint32_t noted = 0;
  std::int32_t sures = 0;   // records with sure set
  std::uint32_t first = 0;  // the current decode's first big block, rounded; 0 while none
  std::uint32_t spareSize = 0;
  base::DynamicSlab::BlockPtr spare;  // made ahead for the current decode's first big block

  DecodeMemo() = default;
  DecodeMemo(const DecodeMemo&) = delete;
  DecodeMemo& operator=(const DecodeMemo&) = delete;
  ~DecodeMemo();
  // A text's interned slab on its second sighting and later; nullptr otherwise.
  int intern(std::string_view text, std::uint64_t h);
  void drop(int slot);
  bool keep(int slot, std::string_view text);
  void noteSlab(const base::TypeDesc* t, std::size_t bytes);
  std::uint32_t slabUse(const base::TypeDesc* t) const;
  // Makes the spare for a decode of t when t is sure.
  void spareFor(const base::TypeDesc* t);
  // A block for a request of n bytes: the spare when this is the decode's first big block and
  // the spare has its rounded size (*size receives the block's size), else nullptr.
  base::DynamicSlab::BlockPtr takeSpare(std::size_t n, std::size_t* size);
};

// Own blocks of more than 32 KiB and at most 1 GiB are big blocks: the memo remembers the first
// of each decode, rounded up to a multiple of 8 KiB.
inline constexpr std::size_t kBigBlockFrom = 32768;
inline constexpr std::size_t kBigBlockMax = std::size_t{1} << 30;
inline constexpr std::size_t kBigBlockRound = 8192;

// The seeded hash of interned texts (text of at least one byte).
std::uint64_t internHash(std::string_view text);

// A stack of decoded nodes (values or members) kept as plain bytes. The nodes a decode makes
// hold no pointer into themselves (texts are inline or in a slab, containers' elements lie
// elsewhere), so they move by copying their bytes: a node goes onto the stack with one copy and
// a finished container's run goes to its slab storage with one more, with no per-node move call
// and no destruction of the places moved from.
template <typename T>
class NodeStack {
 public:
  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
  ~NodeStack() {
    clear();
    ::operator delete(p_);
  }

  std::size_t size() const noexcept { return n_; }
  std::size_t capacity() const noexcept { return cap_; }
  const T& operator[](std::size_t k) const noexcept { return p_[k]; }
  T& at(std::size_t k) noexcept { return p_[k]; }

  // Takes v's bytes; v is left empty, with nothing to destroy.
  void push_back(T&& v) {
    if (n_ == cap_) grow();
    relocate(p_ + n_, v);
    ++n_;
  }
  template <typename... A>
  void emplace_back(A&&... args) {
    if (n_ == cap_) grow();
    ::new (static_cast<void*>(p_ + n_)) T(std::forward<A>(args)...);
    ++n_;
  }
  // The place of the next node, for building it there; commit() then counts it. Nothing else
  // may go on the stack in between.
  T* next() {
    if (n_ == cap_) grow();
    return p_ + n_;
  }
  void commit() noexcept { ++n_; }
  // A member from its name and value, whose bytes it takes.
  void pushMember(base::DynamicText& name, base::Dynamic& value)
    requires std::same_as<T, base::DynamicMember>
  {
    if (n_ == cap_) grow();
    T* m = ::new (static_cast<void*>(p_ + n_)) T();
    relocate(&m->first, name);
    relocate(&m->second, value);
    ++n_;
  }
  // Moves the nodes from `from` on to `to` (room for size() - from of them) and drops them.
  void moveOut(std::size_t from, void* to) noexcept {
    std::memcpy(to, static_cast<const void*>(p_ + from), (n_ - from) * sizeof(T));
    n_ = from;
  }
  // Destroys the nodes from `from` on.
  void popTo(std::size_t from) noexcept {
    while (n_ > from) p_[--n_].~T();
  }
  void clear() noexcept { popTo(0); }

  template <typename U>
  static void relocate(U* to, U& from) noexcept {
    if constexpr (std::is_same_v<U, base::Dynamic>) {
      // The one kind that points into itself never comes out of a decode.
      assert(!from.is_string() || from.slab_text());
    }
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(&from), sizeof(U));
    ::new (static_cast<void*>(&from)) U();
  }

 private:
  void grow() {
    const std::size_t cap = cap_ == 0 ? 64 : 2 * cap_;
    T* q = static_cast<T*>(::operator new(cap * sizeof(T)));
    if (n_ != 0) std::memcpy(static_cast<void*>(q), static_cast<const void*>(p_), n_ * sizeof(T));
    ::operator delete(p_);
    p_ = q;
    cap_ = cap;
  }

  T* p_ = nullptr;
  std::size_t n_ = 0;
  std::size_t cap_ = 0;
};

class DecodeState {
 public:
  base::Status unmarshal(std::string_view data, const base::TypeDesc* t, void* target);
  // Whether the state may go back to a per-thread slot (it keeps few bytes), or be kept at all.
  bool small() const;
  bool keep() const;
  void release();

  // ---- the walk (decode.cpp) ----
  void value(const DecPlan* p, void* dst);
  void pointee(const DecPlan* p, void* dst);
  void ptrChain(const DecPlan* p, void* slot);
  void mismatch(const DecPlan* p, unsigned char b, void* dst);
  void nullInto(const DecPlan* p, void* dst);
  void object(const StructDec* st, void* dst);
  void field(const StructDec* st, int f, void* dst);
  void* embedded(const StructDec* st, const Field& f, void* base);
  std::string_view key();
  void intValue(const DecPlan* p, void* dst);
  void floatValue(const DecPlan* p, void* dst);
  void callUnmarshaler(UnmarshalHook hook, void* dst);
  void callText(UnmarshalHook hook, void* dst, const base::TypeDesc* t);
  void iface(const DecPlan* p, void* slot);
  void ifaceNoFollow(void* slot);
  void bytesValue(const DecPlan* p, void* dst);
  void quotedValue(const DecPlan* p, void* dst, const base::TypeDesc* declared);
  void storeQuoted(std::string_view c, const DecPlan* p, void* dst, std::size_t end);

  // ---- errors ----
  void save(base::Error e) {
    if (!saved) saved = std::move(e);
  }
  void typeError(std::string value, const base::TypeDesc* t, std::size_t offset) {
    typeErrorAt(std::move(value), t, offset, offset > 0 ? offset - 1 : 0, {});
  }
  void typeErrorAt(std::string value, const base::TypeDesc* t, std::size_t offset,
                   std::size_t pathPos, base::Error cause);
  std::pair<std::string, std::size_t> kindAt();
  void kindError(const base::TypeDesc* t, base::Error cause);
  void numberError(std::string value, base::Error cause);

  // ---- dynamic values and maps (decode_any.cpp) ----
  // The value at the cursor, holding its own references.
  base::Dynamic anyValue();
  // The same as a node of a tree in the making: it borrows the decode's slab, which the tree's
  // root will hold (see base::DynamicVector).
  base::Dynamic anyNode();
  // The same for a value that is not a container.
  base::Dynamic scalarNode();
  base::Dynamic numberAny();
  // The number at the cursor as a double (a type error, saved, gives 0).
  [[gnu::always_inline]] double numberDouble() {
    const FloatAt r = floatAt(s, i, 64);
    if (r.ok) {
      i = static_cast<std::size_t>(r.end);
      return r.value;
    }
    return numberSlow(r);
  }
  // The number the fast scan left to the general conversion, or a syntax abort.
  double numberSlow(const FloatAt& r);
  static bool isNumberStart(unsigned char c) { return c == '-' || (c >= '0' && c <= '9'); }
  template <typename Vec>
  void pushNode(Vec& v);
  base::Dynamic::Object objectAny();
  base::Dynamic::Array arrayAny();
  // Empty containers with room for n elements or members, borrowing the decode's slab.
  base::Dynamic::Array newArray(std::size_t n);
  base::DynamicMembers newMembers(std::size_t n);
  base::Dynamic::Object adoptMembers(base::DynamicMembers ms);
  // n bytes (a multiple of 8) of node storage in the decode's slab.
  void* nodes(std::size_t n) {
    if (slab) {
      if (void* p = slab->TakeNode(n)) return p;
    }
    return nodesSlow(n);
  }
  void* nodesSlow(std::size_t n);
  base::DynamicText keyString(bool borrowed = false);
  base::DynamicText stringText(bool borrowed);

  // ---- slab and interning (decode_slab.cpp) ----
  // An owned copy of a decoded text: kept inline when short, else interned or copied into the
  // decode's slab.
  // borrowed: for a tree node, which holds no reference (the decode's slab then keeps an
  // interned text's block).
  base::DynamicText ownText(std::string_view text, bool borrowed = false);
  // An owned copy of bytes that are not worth interning (raw values): inline when short, else in
  // the decode's slab.
  base::DynamicText ownBytes(std::string_view bytes, bool borrowed = false);
  // A text of the n bytes at p in the decode's slab.
  base::DynamicText slabText(const char* p, std::size_t n, bool borrowed) {
    return borrowed ? base::DynamicText::Borrowed(p, n, slab) : base::DynamicText(p, n, slab);
  }
  // Makes the current chunk hold n more bytes (a text, or a batch of copies that share it).
  void reserveSlab(std::size_t n);
  // The owned text of a string body of 1024 bytes or more that needs decoding.
  base::DynamicText longStringAny(std::string_view raw, int flags, bool borrowed);
  char* slabBytes(std::size_t n);
  // The decode's slab, made for a first request of n bytes (own: they go to a block).
  void slabFor(std::size_t n, bool own);
  // A block of n bytes of its own for the slab (not yet adopted); *size receives its size.
  base::DynamicSlab::BlockPtr bigBlock(std::size_t n, std::size_t* size);
  std::size_t newChunkSize(std::size_t need, bool first);
  void slabStart(std::size_t inputLen);
  // Records the decode's slab use and drops the state's reference to its slab.
  void slabFinish();
  void mapValue(const DecPlan* p, void* dst);
  void rawMembers(const DecPlan* p, void* dst);
  // The element under a text key of a map keyed by std::string or base::DynamicText.
  void* storeText(const DecPlan* p, void* dst, const base::DynamicText& key);
  bool mapKey(const DecPlan* p, void* key, std::string_view token, int flags, std::size_t after,
              std::size_t start);

  // ---- sequences (decode_seq.cpp) ----
  void slice(const DecPlan* p, void* dst);
  void array(const DecPlan* p, void* dst);
  std::int64_t presize(std::size_t k, const DecPlan* elem);
  std::int64_t countNumbers(std::size_t p);
  std::int64_t countFrom(std::size_t p);

  // ---- tokens, skipping and raw values (decode_skip.cpp) ----
  void enter(bool isObject);
  // Enters the container at the cursor; true when it is empty (its level closed again).
  bool openEmpty(bool isObject);
  // Past a comma (true) or the closing bracket (false) after an element.
  [[gnu::always_inline]] bool more(char close) {
    skipWs();
    const unsigned char c = cur();
    if (c == ',') {
      ++i;
      skipWs();
      return true;
    }
    if (c == static_cast<unsigned char>(close)) {
      ++i;
      return false;
    }
    throw SyntaxAbort{};
  }
  void skip();
  void skipChecked();
  std::size_t literalEnd();
  std::size_t numberEnd(std::size_t p);
  void validateAll();
  void validateRestEnds();
  void validateShortRest();
  std::string_view rawValue();
  // The raw value and whether its copy is worth a hashed stamp.
  std::pair<std::string_view, bool> rawChecked();
  void rawInto(void* dst);
  void stringInto(void* dst);
  std::string_view stringBytes();
  // The body of the string whose opening quote is at the cursor, and its scan flags; the cursor
  // moves past the closing quote.
  struct StringBody {
    std::string_view text;
    int flags = 0;
    bool utf8 = false;  // its high bytes are known to be valid UTF-8
    // Usable as it stands: no escapes, and any high bytes valid UTF-8.
    bool plain() const {
      return flags == 0 ||
             (flags == jsonsimd::kFlagHigh && (utf8 || (jsonsimd::CheckShortUTF8(text) & 1) == 0));
    }
  };
  // The body of a string that ends within its first four words, found by the stop-byte word
  // test; false when it is longer, holds an escape or a control byte, or the text ends first.
  bool shortBodyWords(StringBody& out) {
    const std::size_t p = i + 1;
    const std::size_t room = std::min<std::size_t>(s.size() - p, 32) & ~std::size_t{7};
    const char* b = s.data() + p;
    std::uint64_t high = 0;
    for (std::size_t k = 0; k < room; k += 8) {
      const std::uint64_t w = jsonsimd::Load64(b + k);
      const std::uint64_t stop = jsonsimd::StopBits(w);
      if (stop != 0) {
        const int at = std::countr_zero(stop) >> 3;  // the stop byte's place in w
        if (((w >> (8 * at)) & 0xFF) != '"') return false;
        high |= w & ((std::uint64_t{1} << (8 * at)) - 1);
        const std::size_t end = k + static_cast<std::size_t>(at);
        i = p + end + 1;
        out = {std::string_view(b, end), (high & 0x8080808080808080ull) ? jsonsimd::kFlagHigh : 0};
        return true;
      }
      high |= w;
    }
    return false;
  }
#if defined(__SSE2__)
  // The same over the first four 16-byte blocks (SSE2 is part of every x86-64 processor).
  [[gnu::always_inline]] bool shortBodyVector(StringBody& out) {
    const std::size_t p = i + 1;
    const std::size_t room = std::min<std::size_t>(s.size() - p, 64) & ~std::size_t{15};
    const char* b = s.data() + p;
    // Masks over the blocks read so far, a bit per byte: high bytes, then of those the
    // continuation bytes and the lead bytes whose sequences need no further range check.
    std::uint64_t high = 0, cont = 0, lead2 = 0, lead3 = 0;
    for (std::size_t k = 0; k < room; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
      const __m128i ctrl = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
      const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                         ctrl);
      const auto stop = static_cast<unsigned>(_mm_movemask_epi8(stops));
      if (const auto hi = static_cast<unsigned>(_mm_movemask_epi8(v)); hi != 0) {
        high |= std::uint64_t{hi} << k;
        sequenceBytes(v, k, cont, lead2, lead3);
      }
      if (stop != 0) {
        const int at = std::countr_zero(stop);
        const std::size_t end = k + static_cast<std::size_t>(at);
        if (b[end] != '"') return false;
        i = p + end + 1;
        out = {std::string_view(b, end), 0, false};
        const std::uint64_t in = (std::uint64_t{1} << end) - 1;  // end < 64
        if ((high & in) != 0) {
          out.flags = jsonsimd::kFlagHigh;
          out.utf8 = shortUTF8(high & in, cont & in, lead2 & in, lead3 & in, in);
        }
        return true;
      }
    }
    return false;
  }
  // The continuation bytes (0x80-0xBF), two-byte leads (0xC2-0xDF) and three-byte leads without
  // a range rule on their second byte (0xE1-0xEC, 0xEE, 0xEF) of block v at offset k.
  static void sequenceBytes(__m128i v, std::size_t k, std::uint64_t& cont, std::uint64_t& lead2,
                            std::uint64_t& lead3) {
    // As signed bytes: 0x80-0xBF is -128..-65, 0xC2-0xDF -62..-33, 0xE1-0xEF -31..-17.
    auto mask = [&](__m128i m) {
      return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(m))} << k;
    };
    cont |= mask(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)));
    lead2 |= mask(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)),
                                _mm_cmplt_epi8(v, _mm_set1_epi8(-32))));
    lead3 |= mask(_mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(-19)),  // 0xED
                                   _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-32)),
                                                 _mm_cmplt_epi8(v, _mm_set1_epi8(-16)))));
  }
#endif
  // Whether the high bytes of a text below 64 bytes are valid UTF-8 by their masks (see
  // sequenceBytes; in covers the text): every high byte is a continuation or a plain lead, and
  // the continuations are exactly the bytes the leads call for. False means not known: other
  // leads (0xE0, 0xED, four-byte ones) take the full check.
  static bool shortUTF8(std::uint64_t high, std::uint64_t cont, std::uint64_t lead2,
                        std::uint64_t lead3, std::uint64_t in) {
    if ((high & ~(cont | lead2 | lead3)) != 0) return false;
    const std::uint64_t wanted = (lead2 << 1) | (lead3 << 1) | (lead3 << 2);
    return wanted == cont && (lead3 >> 62) == 0 && (wanted & ~in) == 0;
  }
  StringBody stringBody() {
    // Most names and short values end within a few words: found here, the scan's call is saved.
    StringBody known;
#if defined(__SSE2__)
    if (jsonsimd::Kernels().short_strings ? shortBodyVector(known) : shortBodyWords(known)) {
      return known;
    }
#else
    if (shortBodyWords(known)) return known;
#endif
    jsonsimd::ScanResult r = jsonsimd::ScanString(s, i + 1);
    if (r.end < 0) throw SyntaxAbort{};
    std::string_view body = s.substr(i + 1, static_cast<std::size_t>(r.end) - i - 1);
    i = static_cast<std::size_t>(r.end) + 1;
    return {body, r.flags};
  }
  void literal(std::string_view word);
  // The element or member count of the container opening at pos, when validation recorded it.
  std::int64_t containerAt(std::size_t pos);

  unsigned char cur() const {
    if (i >= s.size()) throw SyntaxAbort{};
    return static_cast<unsigned char>(s[i]);
  }
  [[gnu::always_inline]] void skipWs() {
    if (i < s.size() && static_cast<unsigned char>(s[i]) > ' ') return;  // compact text
    if (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) > ' ' &&
        (s[i] == ' ' || s[i] == '\n')) {
      ++i;  // one space or line break, as after a colon or before an unindented name
      return;
    }
    skipWsRun();
  }
  // Skips a whitespace run with the vector kernel (indentation comes in long runs).
  void skipWsRun() { i = jsonsimd::SpaceEnd(s, i); }
  void expect(char c) {
    if (cur() != static_cast<unsigned char>(c)) throw SyntaxAbort{};
    ++i;
  }

  void start(std::string_view data);
  base::Error run(const DecPlan* p, void* dst, bool& syntax);

  std::string_view s;
  std::size_t i = 0;
  jsonsimd::Tables tables;
  std::size_t ci = 0;
  int depth = 0;
  std::array<std::uint64_t, 4> open{};
  std::int64_t budget = 0;
  bool fused = false;
  bool checked = false;
  std::size_t restNext = 0, restLen = 0, restBase = 0;
  int restDepth = 0;
  int mapDepth = 0;
  base::Error saved;
  std::vector<std::pair<std::int32_t, std::int32_t>> path;
  const base::TypeDesc* root = nullptr;
  std::string scratch;
  std::size_t longBytes = 0;  // input bytes of strings of 1024 bytes or more
  std::uint64_t notes = 0;    // thins out stamp probes; kept across decodes
  NodeStack<base::Dynamic> stack;  // elements of arrays being decoded
  std::vector<double> numbers;     // the leading numbers of arrays being decoded
  NodeStack<base::DynamicMember> memberStack;  // members of objects being decoded
  base::DynamicSlab* slab = nullptr;  // the current decode's slab, made on first need
  std::uint32_t slabChunk = 0;        // target chunk size
  std::uint32_t nodeChunk = 0;        // the next node chunk's size
  std::uint64_t slabSerial = 0;       // counts the slabs made, naming the current one
  std::unique_ptr<DecodeMemo> memo;
  std::uintptr_t stackLow = 0;  // the thread's stack limit, looked up at the first deep level
};

}  // namespace pellam::json
