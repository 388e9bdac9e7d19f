// String.prototype methods that transform a whole string: case mapping, trimming, padding and
// repetition.
#include <cmath>
#include <cstring>

#include "base/unicode.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/memory.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

namespace {

namespace uni = base::unicode;

// The code point that ends just before index i.
std::pair<char32_t, int> decodeBefore(const object::FlatView& v, std::int32_t i) {
  const char16_t c = v.at(i - 1);
  if (c >= 0xDC00 && c <= 0xDFFF && i >= 2) {
    const char16_t lead = v.at(i - 2);
    if (lead >= 0xD800 && lead <= 0xDBFF) {
      return {(static_cast<char32_t>(lead - 0xD800) << 10) + (c - 0xDC00) + 0x10000, 2};
    }
  }
  return {c, 1};
}

// The Final_Sigma condition for the capital sigma at index i.
bool isFinalSigma(const object::FlatView& v, std::int32_t i) {
  std::int32_t j = i;
  for (;;) {
    if (j == 0) return false;
    const auto [c, w] = decodeBefore(v, j);
    j -= w;
    if (uni::IsCaseIgnorable(c)) continue;
    if (!uni::IsCased(c)) return false;
    break;
  }
  for (std::int32_t k = i + 1; k < v.n;) {
    const auto [c, w] = decodeUnitAt(v, k);
    k += w;
    if (uni::IsCaseIgnorable(c)) continue;
    return !uni::IsCased(c);
  }
  return true;
}

constexpr std::uint64_t bytesOf(std::uint8_t x) { return 0x0101010101010101ULL * x; }

// Converts ASCII text: bit 5 flips on exactly the letters of the other case, eight bytes a step.
void convertASCII(const char* src, char* dst, std::size_t n, bool upper) {
  const std::uint64_t lo = upper ? bytesOf(0x1F) : bytesOf(0x3F);
  const std::uint64_t hi = upper ? bytesOf(0x05) : bytesOf(0x25);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, src + i, 8);
    w ^= (((w + lo) ^ (w + hi)) & bytesOf(0x80)) >> 2;
    std::memcpy(dst + i, &w, 8);
  }
  const char first = upper ? 'a' : 'A';
  for (; i < n; i++) {
    const char c = src[i];
    dst[i] = c >= first && c <= first + 25 ? static_cast<char>(c ^ 0x20) : c;
  }
}

base::Result<Value> convertCase(RealmState& rs, Value self, const char* method, bool upper) {
  auto str = thisStringValue(rs, self, method);
  if (!str) return std::unexpected(str.error());
  String* s = *str;
  const object::FlatView v = s->Flat();
  if (v.ascii()) {
    const std::string_view bytes = v.ascii_bytes();
    if (object::asciiCaseIndex(bytes, upper ? 'a' : 'A') >= bytes.size()) {
      return object::StringValue(s);
    }
    if (bytes.size() == 1) {
      return object::StringValue(unitString(rs.heap, static_cast<char16_t>(bytes[0] ^ 0x20)));
    }
    gc::Rooted<String*> keep(rs.heap, s);
    auto [out, data] = object::newASCIIBuf(rs.heap, static_cast<std::int32_t>(bytes.size()));
    const object::FlatView again = keep.Get()->Flat();
    convertASCII(again.ascii_bytes().data(), data, bytes.size(), upper);
    return object::StringValue(out);
  }
  // Cells never move: the flat view stays valid while the rooted string lives.
  gc::Rooted<String*> keep(rs.heap, s);
  const object::FlatView& f = v;
  object::StringBuilder b(&rs.heap);
  b.Grow(v.n + (upper ? 4 : 0));
  for (std::int32_t i = 0; i < v.n;) {
    if ((i & 0xFFF) == 0xFFF && interruptPending(rs)) return std::unexpected(interruptError(rs));
    const char16_t u = f.at(i);
    if (u < 0x80) {
      b.WriteUnit(static_cast<char16_t>(upper ? uni::ToUpper(u) : uni::ToLower(u)));
      i++;
      continue;
    }
    const auto [c, w] = decodeUnitAt(f, i);
    if (upper) {
      const auto exp = uni::UpperExpansion(c);
      if (!exp.empty()) {
        for (char32_t e : exp) b.WriteRune(e);
      } else {
        b.WriteRune(uni::ToUpper(c));
      }
    } else if (c == 0x130) {
      b.WriteUnit(u'i');
      b.WriteUnit(0x307);
    } else if (c == 0x3A3) {
      b.WriteUnit(isFinalSigma(f, i) ? 0x3C2 : 0x3C3);
    } else {
      b.WriteRune(uni::ToLower(c));
    }
    i += w;
  }
  return builtString(rs, b);
}

bool isTrimSpace(char16_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

base::Result<Value> trim(RealmState& rs, Value self, const char* method, bool start, bool end) {
  auto str = thisStringValue(rs, self, method);
  if (!str) return std::unexpected(str.error());
  String* s = *str;
  const object::FlatView v = s->Flat();
  std::int32_t from = 0, to = v.n;
  if (start) {
    while (from < to && isTrimSpace(v.at(from))) from++;
  }
  if (end) {
    while (to > from && isTrimSpace(v.at(to - 1))) to--;
  }
  return object::StringValue(s->Substring(rs.heap, from, to));
}

}  // namespace

base::Result<Value> stringProtoToLowerCase(Realm& realm, Value self, std::span<const Value>) {
  return convertCase(realm.state(), self, "toLowerCase", false);
}

base::Result<Value> stringProtoToUpperCase(Realm& realm, Value self, std::span<const Value>) {
  return convertCase(realm.state(), self, "toUpperCase", true);
}

base::Result<Value> stringProtoTrim(Realm& realm, Value self, std::span<const Value>) {
  return trim(realm.state(), self, "trim", true, true);
}

base::Result<Value> stringProtoTrimStart(Realm& realm, Value self, std::span<const Value>) {
  return trim(realm.state(), self, "trimStart", true, false);
}

base::Result<Value> stringProtoTrimEnd(Realm& realm, Value self, std::span<const Value>) {
  return trim(realm.state(), self, "trimEnd", false, true);
}

namespace {

// n copies of s (n >= 2, the total length checked by the caller).
base::Result<Value> repeatString(RealmState& rs, String* s, std::int64_t n) {
  gc::Rooted<String*> keep(rs.heap, s);
  const std::int64_t len = s->Len();
  const std::int64_t total = len * n;
  const object::FlatView v0 = s->Flat();
  const bool ascii = v0.ascii();
  char* bytes = nullptr;
  char16_t* units = nullptr;
  String* out;
  if (ascii) {
    std::tie(out, bytes) = object::newASCIIBuf(rs.heap, static_cast<std::int32_t>(total));
  } else {
    std::tie(out, units) = object::newUTF16Buf(rs.heap, static_cast<std::int32_t>(total));
  }
  const object::FlatView v = keep.Get()->Flat();
  const std::size_t unit = ascii ? 1 : 2;
  char* dst = ascii ? bytes : reinterpret_cast<char*>(units);
  const char* src = ascii ? v.ascii_bytes().data() : reinterpret_cast<const char*>(v.units);
  const std::size_t size = static_cast<std::size_t>(total) * unit;
  const std::size_t piece = static_cast<std::size_t>(len) * unit;
  std::memcpy(dst, src, piece);
  std::size_t filled = piece;
  if (total <= 0x10000) {
    while (filled < size) {
      const std::size_t m = std::min(filled, size - filled);
      std::memcpy(dst + filled, dst, m);
      filled += m;
    }
    return object::StringValue(out);
  }
  gc::Rooted<String*> keepOut(rs.heap, out);
  // Chunks of whole copies, with an interrupt test after each.
  const std::size_t chunk = std::max<std::int64_t>(1, 0x10000 / len) * piece;
  while (filled < chunk && filled < size) {
    const std::size_t m = std::min({filled, size - filled, chunk - filled});
    std::memcpy(dst + filled, dst, m);
    filled += m;
  }
  while (filled < size) {
    if (interruptPending(rs)) return std::unexpected(interruptError(rs));
    const std::size_t m = std::min(chunk, size - filled);
    std::memcpy(dst + filled, dst, m);
    filled += m;
  }
  return object::StringValue(keepOut.Get());
}

base::Result<Value> stringPad(RealmState& rs, Value self, std::span<const Value> args,
                              bool atStart) {
  auto str = thisStringValue(rs, self, atStart ? "padStart" : "padEnd");
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  auto maxLen = object::ToLength(*rs.obj, object::Arg(args, 0));
  if (!maxLen) return std::unexpected(maxLen.error());
  const std::int64_t len = s.Get()->Len();
  if (*maxLen <= len) return object::StringValue(s.Get());
  gc::Rooted<String*> filler(rs.heap, builtinAtom(" "));
  if (args.size() > 1 && !object::IsUndefined(args[1])) {
    auto f = object::ToString(*rs.obj, args[1]);
    if (!f) return std::unexpected(f.error());
    filler.Set(*f);
  }
  const std::int64_t flen = filler.Get()->Len();
  if (flen == 0) return object::StringValue(s.Get());
  if (*maxLen > object::kMaxStringLength) return std::unexpected(invalidStringLength(rs));
  if (*maxLen * 2 > kBudgetChecked && overBudget(rs, *maxLen * 2)) {
    return std::unexpected(invalidStringLength(rs));
  }
  object::StringBuilder b(&rs.heap);
  b.growFor(filler.Get(), *maxLen);
  if (!atStart) b.WriteString(s.Get());
  std::int64_t left = *maxLen - len;
  for (std::int64_t k = 0; left > 0; k++) {
    if ((k & 0xFFF) == 0xFFF && interruptPending(rs)) {
      return std::unexpected(interruptError(rs));
    }
    if (left >= flen) {
      b.WriteString(filler.Get());
      left -= flen;
    } else {
      writeSlice(b, filler.Get(), 0, static_cast<std::int32_t>(left));
      left = 0;
    }
  }
  if (atStart) b.WriteString(s.Get());
  return builtString(rs, b);
}

}  // namespace

base::Result<Value> stringProtoRepeat(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto str = thisStringValue(rs, self, "repeat");
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  auto count = argIntegerOrInfinity(rs, args, 0, 0);
  if (!count) return std::unexpected(count.error());
  const double n = *count;
  if (n < 0 || n == INFINITY) {
    return std::unexpected(
        rs.obj->NewError(object::KindRangeError, "Invalid count value: %s", {numberText(n)}));
  }
  const std::int32_t len = s.Get()->Len();
  if (n == 0 || len == 0) return object::StringValue(object::EmptyString());
  if (static_cast<double>(len) * n > object::kMaxStringLength) {
    return std::unexpected(invalidStringLength(rs));
  }
  if (n == 1) return object::StringValue(s.Get());
  const std::int64_t bytes = static_cast<std::int64_t>(n) * len * (s.Get()->Flat().ascii() ? 1 : 2);
  if (bytes > kBudgetChecked && overBudget(rs, bytes)) return std::unexpected(invalidStringLength(rs));
  return repeatString(rs, s.Get(), static_cast<std::int64_t>(n));
}

base::Result<Value> stringProtoPadStart(Realm& realm, Value self, std::span<const Value> args) {
  return stringPad(realm.state(), self, args, true);
}

base::Result<Value> stringProtoPadEnd(Realm& realm, Value self, std::span<const Value> args) {
  return stringPad(realm.state(), self, args, false);
}

}  // namespace zolt::engine
