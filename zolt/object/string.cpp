// String cells: storage, construction, reading, flattening, substrings, hashing, equality and
// host text forms.
#include "zolt/object/string.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "base/utf16.h"
#include "base/utf8.h"
#include "zolt/gc/handles.h"
#include "zolt/object/hash.h"
#include "zolt/object/string_internal.h"

namespace zolt::object {

using internal::DataCell;
using internal::storageOwner;

namespace {

void traceString(void* cell, gc::Visitor& visitor) {
  auto* s = static_cast<String*>(cell);
  visitor.VisitCell(s->owner);
  visitor.VisitCell(s->right);
  if (s->kind == kindRope) {
    visitor.VisitCell(s->p);
  } else if (s->kind > kindRope && (s->flags & flagRooted) != 0) {
    // The lazy state behind the record names its root string first.
    visitor.VisitCell(*reinterpret_cast<String* const*>(s + 1));
  }
}

[[noreturn]] void outOfMemory(const char* what) {
  // Past the hard ceiling the heap still grants these allocations (and raises the runtime's
  // memory-limit interrupt again): only the system refusing memory, or an impossible size, ends
  // here.
  std::fprintf(stderr, "engine: the system refused memory (%s)\n", what);
  std::abort();
}

}  // namespace

const gc::CellKind String::kKind = {"string", traceString, nullptr, 0, gc::Category::kString};
const gc::CellKind DataCell::kKind = {"string data", nullptr, nullptr, 0, gc::Category::kString};

void* allocStringCell(gc::Heap& heap, const gc::CellKind& kind, std::size_t bytes) {
  void* cell = heap.AllocatePastCeiling(kind, bytes);
  if (cell == nullptr) outOfMemory(kind.name);
  return cell;
}

namespace internal {

std::pair<DataCell*, char*> newDataCell(gc::Heap& heap, std::size_t bytes) {
  // Nothing refers to new data yet: past the heap's ceiling the running call ends instead (a
  // long flattening or concatenation cannot pass it by its own size).
  auto* cell = static_cast<DataCell*>(
      heap.AllocateOrUnwind(DataCell::kKind, sizeof(DataCell) + std::max<std::size_t>(bytes, 1)));
  if (cell == nullptr) outOfMemory(DataCell::kKind.name);
  return {cell, cell->data()};
}

String* newRecord(gc::Heap& heap, std::size_t extra) {
  void* mem = allocStringCell(heap, String::kKind, sizeof(String) + extra);
  // Default-initialised, not value-initialised: String() would zero the whole object first,
  // header included, and drop the collector's bits there (a medium cell's span mark).
  auto* s = ::new (mem) String;
  gc::CellAccess::SetKind(s, &String::kKind);
  return s;
}

String* newSharedRecord(std::size_t extra, bool entry) {
  gc::SharedSpace& space = gc::SharedSpace::Process();
  std::size_t bytes = sizeof(String) + extra;
  if (entry && bytes + gc::internal::kCellPrefix > gc::internal::kMaxSmallCell) {
    // A big entry gets a run of pages of its own; it must take more than half of that run, or
    // the shared space would file the rest of the run as free slots of a class that has none.
    const std::size_t run = (bytes + 2048 + gc::kPageSize - 1) / gc::kPageSize * gc::kPageSize;
    bytes = std::max(bytes, run / 2 + 64);
  }
  auto mem =
      entry ? space.AllocateEntry(String::kKind, bytes) : space.Allocate(String::kKind, bytes);
  if (!mem) outOfMemory("shared string");
  auto* s = ::new (*mem) String;
  gc::CellAccess::SetKind(s, &String::kKind);
  return s;
}

String* sharedASCII(std::string_view bytes, std::uint32_t hash, bool entry) {
  if (bytes.empty()) return EmptyString();
  String* s = newSharedRecord(bytes.size(), entry);
  char* data = reinterpret_cast<char*>(s + 1);
  std::memcpy(data, bytes.data(), bytes.size());
  s->s = data;
  s->sLen = s->n = static_cast<std::int32_t>(bytes.size());
  s->hash = hash;
  return s;
}

}  // namespace internal

String* EmptyString() {
  static String* const empty = [] {
    String* s = internal::newSharedRecord(0);
    s->s = reinterpret_cast<const char*>(s + 1);
    s->hash = fold32(strHash64({}));
    s->atom = 1;  // the static atom of the empty name
    s->json = 1;
    return s;
  }();
  return empty;
}

gc::Heap& String::heap() const {
  return static_cast<gc::Heap&>(*gc::internal::HeaderOf(this)->owner);
}

// --- storage ---

namespace {

// A record and its data: short data (up to 64 units) behind the record, in a block of
// `blockBytes`; longer data in a data cell of `bytes`.
std::pair<String*, char*> newStorage(gc::Heap& heap, std::int32_t n, std::size_t bytes,
                                     std::size_t blockBytes) {
  if (n <= 64) {
    String* s = internal::newRecord(heap, blockBytes);
    return {s, reinterpret_cast<char*>(s + 1)};
  }
  auto [cell, data] = internal::newDataCell(heap, bytes);
  String* s = internal::newRecord(heap);
  s->owner = cell;
  return {s, data};
}

}  // namespace

std::pair<String*, char*> newASCIIBuf(gc::Heap& heap, std::int32_t n) {
  if (n == 0) return {EmptyString(), nullptr};
  const auto bytes = static_cast<std::size_t>(n);
  auto [s, data] = newStorage(heap, n, bytes, (bytes + 15) / 16 * 16);
  s->s = data;
  s->sLen = s->n = n;
  return {s, data};
}

std::pair<String*, char16_t*> newUTF16Buf(gc::Heap& heap, std::int32_t n) {
  const auto units = static_cast<std::size_t>(n);
  auto [s, bytes] = newStorage(heap, n, units * 2, (units + 7) / 8 * 16);
  auto* data = reinterpret_cast<char16_t*>(bytes);
  s->kind = kindUTF16;
  s->p = data;
  s->n = n;
  return {s, data};
}

#ifndef NDEBUG
void checkUTF16Form(std::u16string_view units) {
  if (units.empty() || std::any_of(units.begin(), units.end(), [](char16_t u) { return u >= 0x80; })) {
    return;
  }
  std::fprintf(stderr, "engine: a string in UTF-16 form holds only ASCII units\n");
  std::abort();
}
#endif

// --- construction ---

String* asciiString(gc::Heap& heap, std::string_view bytes) {
  auto [s, data] = newASCIIBuf(heap, static_cast<std::int32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return s;
}

String* FromUTF16(gc::Heap& heap, std::u16string_view units) {
  const bool ascii = std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; });
  const auto n = static_cast<std::int32_t>(units.size());
  if (ascii) {
    auto [s, data] = newASCIIBuf(heap, n);
    for (std::int32_t i = 0; i < n; i++) data[i] = static_cast<char>(units[i]);
    return s;
  }
  auto [s, data] = newUTF16Buf(heap, n);
  std::memcpy(data, units.data(), units.size() * 2);
  return s;
}

base::Result<String*> FromHostUTF8(gc::Heap& heap, std::string_view text) {
  const bool ascii = isASCII(text);
  if (ascii && text.size() <= static_cast<std::size_t>(kMaxStringLength)) {
    return asciiString(heap, text);
  }
  std::int64_t count = 0;
  for (std::string_view rest = text; !rest.empty() && !ascii;) {
    auto [r, w] = base::utf8::DecodeRune(rest);
    count += r > 0xFFFF ? 2 : 1;
    rest.remove_prefix(w);
  }
  if (ascii || count > kMaxStringLength) return std::unexpected(ErrInvalidStringLength);
  // A byte of 0x80 or above always yields a unit above 0x7F (a decoded character or U+FFFD).
  auto [s, units] = newUTF16Buf(heap, static_cast<std::int32_t>(count));
  for (std::string_view rest = text; !rest.empty();) {
    auto [r, w] = base::utf8::DecodeRune(rest);
    if (r > 0xFFFF) {
      *units++ = static_cast<char16_t>(0xD800 + ((r - 0x10000) >> 10));
      *units++ = static_cast<char16_t>(0xDC00 + ((r - 0x10000) & 0x3FF));
    } else {
      *units++ = static_cast<char16_t>(r);
    }
    rest.remove_prefix(w);
  }
  return s;
}

// --- flat forms ---

FlatView flatOf(const String* s) {
  switch (s->kind) {
    case kindASCII:
      return {s->s, nullptr, s->n};
    case kindUTF16:
      return {nullptr, s->Units(), s->n};
    case kindRope:
      if (s->sLen == s->n) return {s->s, nullptr, s->n};
      return {nullptr, reinterpret_cast<const char16_t*>(s->s), s->n};
    default:
      return flatOf(s->right);  // a decoded lazy string
  }
}

bool ropeASCII(const String* s) {
  for (;;) {
    if (s->kind != kindRope) return s->kind == kindASCII;
    if (s->s != nullptr) return s->sLen == s->n;
    const String* l = s->Left();
    const String* r = s->right;
    // Recurse into the shorter side, follow the longer one: the depth stays below log2(n).
    if (r->n < l->n) {
      if (!ropeASCII(r)) return false;
      s = l;
    } else {
      if (!ropeASCII(l)) return false;
      s = r;
    }
  }
}

namespace {

// Copies the content into dst without flattening: recurses into the shorter child of each rope
// node and follows the longer one, so the depth stays below log2(n).
template <typename T>
void copyContent(const String* s, T* dst) {
  for (;;) {
    if (s->kind == kindRope && s->s == nullptr) {
      const String* l = s->Left();
      const String* r = s->right;
      if (r->n < l->n) {
        copyContent(r, dst + l->n);
        s = l;
      } else {
        copyContent(l, dst);
        dst += l->n;
        s = r;
      }
      continue;
    }
    FlatView v = flatOf(s);
    if (v.ascii()) {
      if constexpr (std::is_same_v<T, char>) {
        std::memcpy(dst, v.bytes, static_cast<std::size_t>(v.n));
      } else {
        for (std::int32_t i = 0; i < v.n; i++) dst[i] = static_cast<unsigned char>(v.bytes[i]);
      }
    } else if constexpr (std::is_same_v<T, char16_t>) {
      std::memcpy(dst, v.units, static_cast<std::size_t>(v.n) * 2);
    }
    return;
  }
}

}  // namespace

void copyBytes(const String* s, char* dst) { copyContent(s, dst); }
void copyUnits(const String* s, char16_t* dst) { copyContent(s, dst); }

void flatten(String* s) {
  if (s->kind != kindRope || s->s != nullptr) return;
  gc::Heap& heap = s->heap();
  if (ropeASCII(s)) {
    auto [cell, data] = internal::newDataCell(heap, static_cast<std::size_t>(s->n));
    copyBytes(s, data);
    s->s = data;
    s->sLen = s->n;
    s->owner = cell;
  } else {
    auto [cell, data] = internal::newDataCell(heap, static_cast<std::size_t>(s->n) * 2);
    copyUnits(s, reinterpret_cast<char16_t*>(data));
    checkUTF16Form({reinterpret_cast<const char16_t*>(data), static_cast<std::size_t>(s->n)});
    s->s = data;
    s->sLen = 0;
    s->owner = cell;
  }
  s->p = nullptr;
  s->right = nullptr;
}

FlatView String::Flat() {
  if (kind == kindRope) flatten(this);
  if (kind > kindRope) return flatOf(internal::resolved(this));
  return flatOf(this);
}

bool String::IsASCII() { return Flat().ascii(); }

char16_t String::At(std::int32_t i) {
  if (i < 0 || i >= n) {
    std::fprintf(stderr, "engine: string index %d out of range [0, %d)\n", i, n);
    std::abort();
  }
  if (kind == kindASCII) return static_cast<unsigned char>(s[i]);
  return Flat().at(i);
}

std::pair<std::string_view, bool> String::ASCII() {
  FlatView v = Flat();
  if (!v.ascii()) return {{}, false};
  return {v.ascii_bytes(), true};
}

std::u16string String::UTF16() {
  FlatView v = Flat();
  if (!v.ascii()) return std::u16string(v.utf16());
  std::u16string out(static_cast<std::size_t>(v.n), u'\0');
  for (std::int32_t i = 0; i < v.n; i++) out[i] = static_cast<unsigned char>(v.bytes[i]);
  return out;
}

// --- substrings ---

String* String::Substring(gc::Heap& h, std::int32_t start, std::int32_t end) {
  if (start <= 0 && end >= n) return this;
  if (start >= end) return EmptyString();
  if (kind >= kindRope) return internal::ropeSubstring(h, this, start, end);
  String* parent = right != nullptr ? right : n >= 64 && (flags & flagSlab) == 0 ? this : nullptr;
  if (kind == kindASCII) {
    String* sub = internal::newRecord(h);
    sub->s = s + start;
    sub->sLen = sub->n = end - start;
    sub->owner = storageOwner(this);
    sub->right = parent;
    return sub;
  }
  const char16_t* u = Units() + start;
  const std::int32_t len = end - start;
  if (std::all_of(u, u + len, [](char16_t c) { return c < 0x80; })) {
    return FromUTF16(h, {u, static_cast<std::size_t>(len)});
  }
  String* sub = internal::newRecord(h);
  sub->kind = kindUTF16;
  sub->p = const_cast<char16_t*>(u);
  sub->n = len;
  sub->owner = storageOwner(this);
  sub->right = parent;
  return sub;
}

// --- hashing, equality, order ---

std::uint32_t contentHash(const FlatView& v) {
  return fold32(v.ascii() ? strHash64(v.ascii_bytes()) : unitsHash64(v.utf16()));
}

std::uint32_t String::Hash() {
  if (hash != 0) return hash;
  if (kind > kindRope) return internal::lazyHash(this);
  // Shared strings carry their hash from birth, so this store only ever meets runtime strings;
  // a flattened rope keeps its hash too.
  hash = contentHash(Flat());
  return hash;
}

namespace {

bool flatEquals(const FlatView& a, const FlatView& b) {
  if (a.ascii() != b.ascii()) return false;
  if (a.ascii()) return std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(a.n)) == 0;
  return std::memcmp(a.units, b.units, static_cast<std::size_t>(a.n) * 2) == 0;
}

}  // namespace

bool String::Equals(String* other) {
  if (this == other) return true;
  if (n != other->n) return false;
  if (atom != 0 && other->atom != 0) return false;
  if (hash != 0 && other->hash != 0 && hash != other->hash) return false;
  if (IsFlat() && other->IsFlat()) return flatEquals(flatOf(this), flatOf(other));
  // Two lazy strings with equal source bytes that decode alike are equal undecoded.
  if (IsLazy() && other->IsLazy() && Bytes() == other->Bytes() &&
      internal::sameLazyContent(this, other)) {
    return true;
  }
  return flatEquals(Flat(), other->Flat());
}

int String::Compare(String* other) {
  if (this == other) return 0;
  FlatView a = Flat();
  FlatView b = other->Flat();
  const std::int32_t m = std::min(a.n, b.n);
  if (a.ascii() && b.ascii()) {
    int c = std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(m));
    if (c != 0) return c < 0 ? -1 : 1;
  } else {
    for (std::int32_t i = 0; i < m; i++) {
      char16_t x = a.at(i), y = b.at(i);
      if (x != y) return x < y ? -1 : 1;
    }
  }
  return a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
}

std::int32_t String::IndexOf(String* pattern, std::int32_t from) {
  if (from < 0) from = 0;
  if (pattern->n == 0) return std::min(from, n);
  if (from > n - pattern->n) return -1;
  if (kind == kindRope) {
    internal::Settled r = internal::ropeIndexOf(this, pattern, from);
    if (r.settled) return r.result;
  }
  return internal::flatIndexOf(Flat(), pattern->Flat(), from);
}

bool String::IsWellFormed() {
  FlatView v = Flat();
  if (v.ascii()) return true;
  for (std::int32_t i = 0; i < v.n; i++) {
    char16_t u = v.units[i];
    if (base::utf16::IsHighSurrogate(u)) {
      if (i + 1 < v.n && base::utf16::IsLowSurrogate(v.units[i + 1])) {
        i++;
        continue;
      }
      return false;
    }
    if (base::utf16::IsLowSurrogate(u)) return false;
  }
  return true;
}

// --- host text ---

std::pair<std::size_t, char16_t> utf8Len(std::u16string_view units, char16_t pending) {
  std::size_t bytes = 0;
  std::size_t i = 0;
  if (pending != 0) {
    if (!units.empty() && base::utf16::IsLowSurrogate(units[0])) {
      bytes += 4;
      i = 1;
    } else {
      bytes += 3;
    }
  }
  for (; i < units.size(); i++) {
    char16_t u = units[i];
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (base::utf16::IsHighSurrogate(u)) {
      if (i + 1 == units.size()) return {bytes, u};
      if (base::utf16::IsLowSurrogate(units[i + 1])) {
        bytes += 4;
        i++;
      } else {
        bytes += 3;
      }
    } else {
      bytes += 3;
    }
  }
  return {bytes, 0};
}

namespace {

void put3(std::string& dst, char32_t c) {
  dst.push_back(static_cast<char>(0xE0 | (c >> 12)));
  dst.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  dst.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}
void put4(std::string& dst, char32_t c) {
  dst.push_back(static_cast<char>(0xF0 | (c >> 18)));
  dst.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
  dst.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  dst.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

// Units as UTF-8 with lone surrogates written as U+FFFD (wtf8 false) or as themselves (true).
char16_t encodeUnits(std::string& dst, std::u16string_view units, char16_t pending, bool wtf8) {
  std::size_t i = 0;
  if (pending != 0) {
    if (units.empty()) {
      put3(dst, wtf8 ? pending : 0xFFFD);
      return 0;
    }
    if (base::utf16::IsLowSurrogate(units[0])) {
      put4(dst, base::utf16::CombineSurrogates(pending, units[0]));
      i = 1;
    } else {
      put3(dst, wtf8 ? pending : 0xFFFD);
    }
  }
  for (; i < units.size(); i++) {
    char16_t u = units[i];
    if (u < 0x80) {
      dst.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      dst.push_back(static_cast<char>(0xC0 | (u >> 6)));
      dst.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (base::utf16::IsHighSurrogate(u)) {
      if (i + 1 == units.size()) return u;
      if (base::utf16::IsLowSurrogate(units[i + 1])) {
        put4(dst, base::utf16::CombineSurrogates(u, units[i + 1]));
        i++;
      } else {
        put3(dst, wtf8 ? u : 0xFFFD);
      }
    } else if (base::utf16::IsLowSurrogate(u)) {
      put3(dst, wtf8 ? u : 0xFFFD);
    } else {
      put3(dst, u);
    }
  }
  return 0;
}

}  // namespace

char16_t appendUTF8(std::string& dst, std::u16string_view units, char16_t pending) {
  return encodeUnits(dst, units, pending, false);
}

std::string utf16ToHostString(std::u16string_view units) {
  auto [len, open] = utf8Len(units, 0);
  std::string out;
  out.reserve(len + (open != 0 ? 3 : 0));
  if (char16_t left = appendUTF8(out, units, 0); left != 0) put3(out, 0xFFFD);
  return out;
}

std::string wtf8FromUTF16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 3);
  if (char16_t left = encodeUnits(out, units, 0, true); left != 0) put3(out, left);
  return out;
}

std::string String::HostString() {
  if ((kind == kindLazyHost || kind == kindLazyJSON) && internal::validLazyUTF8(this)) {
    return std::string(Bytes());
  }
  if (kind == kindRope && s == nullptr) {
    auto [text, settled] = internal::ropeHostString(this);
    if (settled) return text;
  }
  FlatView v = Flat();
  if (v.ascii()) return std::string(v.ascii_bytes());
  return utf16ToHostString(v.utf16());
}

std::string String::WTF8() {
  if ((kind == kindLazyHost || kind == kindLazyJSON) && internal::validLazyUTF8(this)) {
    return std::string(Bytes());
  }
  FlatView v = Flat();
  if (v.ascii()) return std::string(v.ascii_bytes());
  return wtf8FromUTF16(v.utf16());
}

bool String::EqualsHostString(std::string_view text) {
  FlatView v = Flat();
  if (v.ascii()) return v.ascii_bytes() == text;
  if (isASCII(text)) return false;
  return utf16ToHostString(v.utf16()) == text && base::utf8::Valid(text);
}

// --- byte scans ---

bool isASCII(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  while (n >= 32) {
    std::uint64_t w[4];
    std::memcpy(w, p, 32);
    if (((w[0] | w[1] | w[2] | w[3]) & kHigh) != 0) return false;
    p += 32;
    n -= 32;
  }
  while (n >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if ((w & kHigh) != 0) return false;
    p += 8;
    n -= 8;
  }
  for (; n > 0; n--, p++) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

std::size_t asciiCaseIndex(std::string_view bytes, char first) {
  const auto f = static_cast<std::uint8_t>(first);
  const std::uint64_t lo = 0x0101010101010101ULL * static_cast<std::uint8_t>(0x80 - f);
  const std::uint64_t hi = 0x0101010101010101ULL * static_cast<std::uint8_t>(0x80 - f - 26);
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // Bytes are below 0x80, so the byte-wise sums never carry into the next byte.
    std::uint64_t marked = ((w + lo) ^ (w + hi)) & kHigh;
    if (marked != 0) return i + static_cast<std::size_t>(std::countr_zero(marked)) / 8;
  }
  for (; i < bytes.size(); i++) {
    if (static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[i]) - f) < 26) return i;
  }
  return bytes.size();
}

}  // namespace zolt::object
