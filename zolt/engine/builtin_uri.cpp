// The URI functions, escape and unescape, atob and btoa. All of them walk engine strings unit by
// unit (ASCII input in two passes, so that the result is allocated once at its exact size),
// poll the interrupt flag on long inputs and refuse results longer than the longest string
// before they allocate them.
#include "zolt/engine/builtin_uri.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "pellam/base64/base64.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/memory.h"
#include "zolt/object/builder.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

namespace {

using object::FlatView;
using object::kMaxStringLength;

// Whether a result of `total` bytes, known before it is built, is over the maximum string length
// or over the realm's memory budget (refused with the same RangeError, before allocating).
bool tooLarge(RealmState& rs, std::int64_t total) {
  return total > kMaxStringLength || (total > kBudgetChecked && overBudget(rs, total));
}

constexpr std::string_view kUnreservedChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.!~*'()";
constexpr std::string_view kReservedChars = ";/?:@&=+$,#";

// Characters encodeURIComponent and encodeURI keep; escapes decodeURI leaves encoded; the
// characters escape keeps.
constexpr URISet kUnreserved = makeURISet(kUnreservedChars);
constexpr URISet kURISet = {kUnreserved.lo | makeURISet(kReservedChars).lo,
                            kUnreserved.hi | makeURISet(kReservedChars).hi};
constexpr URISet kReserved = makeURISet(kReservedChars);
constexpr URISet kEmpty = {};
constexpr URISet kEscapeSet =
    makeURISet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@*_+-./");

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Units between interrupt polls in the per-unit loops.
constexpr std::int64_t kPollMask = 4095;

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each ASCII character's base64 value + 1, or 0 outside the alphabet ("=" included).
constexpr auto kBase64Values = [] {
  std::array<std::uint8_t, 128> t{};
  for (std::size_t i = 0; i < kBase64Alphabet.size(); i++) {
    t[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i + 1);
  }
  return t;
}();

int hexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The unit that `count` hexadecimal digits from start spell, when they all exist.
bool hexUnitsAt(const FlatView& v, std::int64_t start, int count, char16_t& out) {
  if (start + count > v.n) return false;
  unsigned x = 0;
  for (int j = 0; j < count; j++) {
    const int d = hexValue(v.at(static_cast<std::int32_t>(start + j)));
    if (d < 0) return false;
    x = x * 16 + static_cast<unsigned>(d);
  }
  out = static_cast<char16_t>(x);
  return true;
}

// The byte of the two digits after the "%" at k.
bool hexOctetAt(const FlatView& v, std::int64_t k, std::uint8_t& out) {
  char16_t u = 0;
  if (!hexUnitsAt(v, k + 1, 2, u)) return false;
  out = static_cast<std::uint8_t>(u);
  return true;
}

char* putPercent(char* dst, unsigned byte) {
  dst[0] = '%';
  dst[1] = kHexDigits[byte >> 4];
  dst[2] = kHexDigits[byte & 15];
  return dst + 3;
}

void appendPercent(std::string& out, unsigned byte) {
  char tmp[3];
  putPercent(tmp, byte);
  out.append(tmp, 3);
}

// The interruption error after every 4096th unit when the realm has been interrupted.
bool pollInterrupt(RealmState& rs, std::int64_t i) {
  return (i & kPollMask) == kPollMask && interruptPending(rs);
}

base::Result<object::String*> argString(RealmState& rs, std::span<const Value> args) {
  return object::ToString(*rs.obj, object::Arg(args, 0));
}

// ---- encodeURI, encodeURIComponent ----

base::Result<Value> uriEncode(RealmState& rs, std::span<const Value> args, const URISet& keep) {
  auto str = argString(rs, args);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  FlatView v = s.Get()->Flat();
  const std::int64_t n = v.n;
  if (v.ascii()) {
    std::int64_t escaped = 0;
    for (std::int64_t i = 0; i < n; i++) {
      if (pollInterrupt(rs, i)) return std::unexpected(interruptError(rs));
      if (!keep.has(static_cast<unsigned char>(v.bytes[i]))) escaped++;
    }
    if (escaped == 0) return object::StringValue(s.Get());
    const std::int64_t total = n + 2 * escaped;
    if (tooLarge(rs, total)) return std::unexpected(invalidStringLength(rs));
    auto [out, dst] = object::newASCIIBuf(rs.heap, static_cast<std::int32_t>(total));
    v = s.Get()->Flat();
    for (std::int64_t i = 0; i < n; i++) {
      if (pollInterrupt(rs, i)) return std::unexpected(interruptError(rs));
      const auto c = static_cast<unsigned char>(v.bytes[i]);
      if (keep.has(c)) {
        *dst++ = static_cast<char>(c);
      } else {
        dst = putPercent(dst, c);
      }
    }
    return object::StringValue(out);
  }
  std::string buf;
  buf.reserve(static_cast<std::size_t>(n) * 3);
  for (std::int64_t i = 0; i < n; i++) {
    if ((i & kPollMask) == kPollMask) {
      if (interruptPending(rs)) return std::unexpected(interruptError(rs));
      // Checked while it grows: a long input never builds a buffer far past the limit.
      if (static_cast<std::int64_t>(buf.size()) > kMaxStringLength) {
        return std::unexpected(invalidStringLength(rs));
      }
    }
    const char16_t c = v.units[i];
    if (c < 0x80) {
      if (keep.has(c)) {
        buf.push_back(static_cast<char>(c));
      } else {
        appendPercent(buf, c);
      }
      continue;
    }
    char32_t cp = c;
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool pair = c <= 0xDBFF && i + 1 < n && v.units[i + 1] >= 0xDC00 && v.units[i + 1] <= 0xDFFF;
      if (!pair) return std::unexpected(uriError(rs, "URI malformed"));
      cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (v.units[i + 1] - 0xDC00);
      i++;
    }
    if (cp < 0x800) {
      appendPercent(buf, 0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      appendPercent(buf, 0xE0 | (cp >> 12));
      appendPercent(buf, 0x80 | ((cp >> 6) & 0x3F));
    } else {
      appendPercent(buf, 0xF0 | (cp >> 18));
      appendPercent(buf, 0x80 | ((cp >> 12) & 0x3F));
      appendPercent(buf, 0x80 | ((cp >> 6) & 0x3F));
    }
    appendPercent(buf, 0x80 | (cp & 0x3F));
  }
  if (static_cast<std::int64_t>(buf.size()) > kMaxStringLength) {
    return std::unexpected(invalidStringLength(rs));
  }
  return object::StringValue(object::asciiString(rs.heap, buf));
}

// ---- decodeURI, decodeURIComponent ----

// The first "%" of v at or after from, or v.n.
std::int64_t nextPercent(const FlatView& v, std::int64_t from) {
  if (v.ascii()) {
    const std::string_view b = v.ascii_bytes();
    const std::size_t k = b.find('%', static_cast<std::size_t>(from));
    return k == std::string_view::npos ? v.n : static_cast<std::int64_t>(k);
  }
  const std::u16string_view u = v.utf16();
  const std::size_t k = u.find(u'%', static_cast<std::size_t>(from));
  return k == std::u16string_view::npos ? v.n : static_cast<std::int64_t>(k);
}

// The sequence length a UTF-8 lead byte announces, or 0 for a byte that starts none.
int utf8SequenceLength(std::uint8_t b) {
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// The code point of a well-formed UTF-8 sequence, or -1 (overlong forms, surrogates and values
// past U+10FFFF are not well formed).
std::int32_t decodeUTF8Sequence(const std::uint8_t* b, int n) {
  static constexpr std::int32_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  static constexpr std::int32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  std::int32_t cp = b[0] & kLeadMask[n];
  for (int j = 1; j < n; j++) cp = (cp << 6) | (b[j] & 0x3F);
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

// The walk that decodeURI, decodeURIComponent and unescape share: the argument's string is copied
// to a builder in runs between "%" signs, and each "%" (at index k of the flat view v of s) goes to
// escape(v, s, k, b), which writes what the escape stands for and gives the index after it, or an
// error. A string without "%" is the result itself.
template <typename Escape>
base::Result<Value> percentScan(RealmState& rs, std::span<const Value> args, Escape escape) {
  auto str = argString(rs, args);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  const FlatView v = s.Get()->Flat();
  const std::int64_t n = v.n;
  std::int64_t k = nextPercent(v, 0);
  if (k == n) return object::StringValue(s.Get());
  object::StringBuilder b(&rs.heap);
  b.growFor(s.Get(), n);
  writeSlice(b, s.Get(), 0, static_cast<std::int32_t>(k));
  std::int64_t polled = k;
  while (k < n) {
    if (k - polled > kPollMask) {
      polled = k;
      if (interruptPending(rs)) return std::unexpected(interruptError(rs));
    }
    if (v.at(static_cast<std::int32_t>(k)) != '%') {
      // The run up to the next "%", copied in one piece (at most one poll period at a time).
      const std::int64_t end = std::min(nextPercent(v, k), k + kPollMask + 1);
      writeSlice(b, s.Get(), static_cast<std::int32_t>(k), static_cast<std::int32_t>(end));
      k = end;
      continue;
    }
    const base::Result<std::int64_t> next = escape(v, s.Get(), k, b);
    if (!next) return std::unexpected(next.error());
    k = *next;
  }
  return builtString(rs, b);
}

base::Result<Value> uriDecode(RealmState& rs, std::span<const Value> args, const URISet& keepEncoded) {
  return percentScan(rs, args, [&](const FlatView& v, String* s, std::int64_t k,
                                   object::StringBuilder& b) -> base::Result<std::int64_t> {
    const std::int64_t n = v.n;
    std::uint8_t lead = 0;
    if (!hexOctetAt(v, k, lead)) return std::unexpected(uriError(rs, "URI malformed"));
    if (lead < 0x80) {
      if (keepEncoded.has(lead)) {
        writeSlice(b, s, static_cast<std::int32_t>(k), static_cast<std::int32_t>(k + 3));
      } else {
        b.WriteUnit(lead);
      }
      return k + 3;
    }
    const int len = utf8SequenceLength(lead);
    if (len == 0 || k + 3 * (len - 1) + 2 >= n) return std::unexpected(uriError(rs, "URI malformed"));
    std::uint8_t bytes[4] = {lead, 0, 0, 0};
    for (int j = 1; j < len; j++) {
      const std::int64_t at = k + 3 * j;
      if (v.at(static_cast<std::int32_t>(at)) != '%' || !hexOctetAt(v, at, bytes[j]) ||
          (bytes[j] & 0xC0) != 0x80) {
        return std::unexpected(uriError(rs, "URI malformed"));
      }
    }
    const std::int32_t cp = decodeUTF8Sequence(bytes, len);
    if (cp < 0) return std::unexpected(uriError(rs, "URI malformed"));
    b.WriteRune(static_cast<char32_t>(cp));
    return k + 3 * len;
  });
}

// ---- escape, unescape ----

base::Result<Value> escapeString(RealmState& rs, std::span<const Value> args) {
  auto str = argString(rs, args);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  FlatView v = s.Get()->Flat();
  const std::int64_t n = v.n;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < n; i++) {
    if (pollInterrupt(rs, i)) return std::unexpected(interruptError(rs));
    const char16_t c = v.at(static_cast<std::int32_t>(i));
    total += kEscapeSet.has(c) ? 1 : c <= 0xFF ? 3 : 6;
  }
  if (total == n) return object::StringValue(s.Get());
  if (tooLarge(rs, total)) return std::unexpected(invalidStringLength(rs));
  auto [out, dst] = object::newASCIIBuf(rs.heap, static_cast<std::int32_t>(total));
  v = s.Get()->Flat();
  for (std::int64_t i = 0; i < n; i++) {
    if (pollInterrupt(rs, i)) return std::unexpected(interruptError(rs));
    const char16_t c = v.at(static_cast<std::int32_t>(i));
    if (kEscapeSet.has(c)) {
      *dst++ = static_cast<char>(c);
    } else if (c <= 0xFF) {
      dst = putPercent(dst, c);
    } else {
      *dst++ = '%';
      *dst++ = 'u';
      for (int shift = 12; shift >= 0; shift -= 4) *dst++ = kHexDigits[(c >> shift) & 15];
    }
  }
  return object::StringValue(out);
}

base::Result<Value> unescapeString(RealmState& rs, std::span<const Value> args) {
  return percentScan(rs, args, [](const FlatView& v, String*, std::int64_t k,
                                  object::StringBuilder& b) -> base::Result<std::int64_t> {
    char16_t u = 0;
    if (k + 6 <= v.n && v.at(static_cast<std::int32_t>(k + 1)) == 'u') {
      // "%u" with four invalid digits is kept as it stands: no two-digit reading is tried.
      if (hexUnitsAt(v, k + 2, 4, u)) {
        b.WriteUnit(u);
        return k + 6;
      }
    } else if (hexUnitsAt(v, k + 1, 2, u)) {
      b.WriteUnit(u);
      return k + 3;
    }
    b.WriteUnit(u'%');
    return k + 1;
  });
}

// ---- atob, btoa ----

// A string whose units are the bytes: ASCII when every byte is below 0x80.
Value byteString(RealmState& rs, std::string_view bytes) {
  if (object::isASCII(bytes)) return object::StringValue(object::asciiString(rs.heap, bytes));
  auto [out, units] = object::newUTF16Buf(rs.heap, static_cast<std::int32_t>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); i++) units[i] = static_cast<unsigned char>(bytes[i]);
  return object::StringValue(out);
}

// Characters per slice of the fast decoder, and the bytes each whole slice gives.
constexpr std::size_t kAtobSlice = 1048576;
constexpr std::size_t kAtobSliceBytes = kAtobSlice / 4 * 3;

enum class FastDecode { kDone, kRefused, kInterrupted };

// The ASCII text through the base64 codec: padded when it ends in "=", unpadded otherwise; long
// text in slices with an interrupt poll after each. Refused as soon as the codec refuses.
FastDecode atobFast(RealmState& rs, std::string_view text, std::string& out) {
  const pellam::base64::Encoding& last = !text.empty() && text.back() == '='
                                             ? pellam::base64::StandardPadded
                                             : pellam::base64::StandardUnpadded;
  const pellam::base64::Encoding& whole = pellam::base64::StandardUnpadded;
  out.resize(last.DecodedLen(text.size()) + 3);
  std::size_t written = 0;
  while (text.size() > kAtobSlice) {
    const pellam::base64::DecodeResult r = whole.Decode(out.data() + written, text.substr(0, kAtobSlice));
    if (r.err || r.n != kAtobSliceBytes) return FastDecode::kRefused;
    written += r.n;
    text.remove_prefix(kAtobSlice);
    if (interruptPending(rs)) return FastDecode::kInterrupted;
  }
  const pellam::base64::DecodeResult r = last.Decode(out.data() + written, text);
  if (r.err) return FastDecode::kRefused;
  out.resize(written + r.n);
  return FastDecode::kDone;
}

bool isBase64Space(char16_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Forgiving-base64 decode of any string; false when the text is not base64.
base::Result<bool> atobSlow(RealmState& rs, const FlatView& v, std::string& out) {
  std::string chars;
  chars.reserve(static_cast<std::size_t>(v.n));
  for (std::int32_t i = 0; i < v.n; i++) {
    if (pollInterrupt(rs, i)) return std::unexpected(interruptError(rs));
    const char16_t c = v.at(i);
    if (isBase64Space(c)) continue;
    if (c >= 0x80 || (kBase64Values[c] == 0 && c != '=')) return false;
    chars.push_back(static_cast<char>(c));
  }
  if (!chars.empty() && chars.size() % 4 == 0 && chars.back() == '=') {
    chars.pop_back();
    if (chars.back() == '=') chars.pop_back();
  }
  if (chars.size() % 4 == 1) return false;
  out.clear();
  out.reserve(chars.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : chars) {
    const std::uint8_t d = kBase64Values[static_cast<unsigned char>(c)];
    if (d == 0) return false;
    acc = (acc << 6) | (d - 1u);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return true;
}

base::Result<Value> atob(RealmState& rs, std::span<const Value> args) {
  if (args.empty()) return std::unexpected(TypeError(*rs.realm, "atob requires 1 argument"));
  auto str = argString(rs, args);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  const FlatView v = s.Get()->Flat();
  std::string bytes;
  if (v.ascii()) {
    switch (atobFast(rs, v.ascii_bytes(), bytes)) {
      case FastDecode::kDone:
        return byteString(rs, bytes);
      case FastDecode::kInterrupted:
        return std::unexpected(interruptError(rs));
      case FastDecode::kRefused:
        break;
    }
  }
  auto ok = atobSlow(rs, v, bytes);
  if (!ok) return std::unexpected(ok.error());
  if (!*ok) {
    return std::unexpected(invalidCharacterError(rs, "The string to be decoded is not correctly encoded."));
  }
  return byteString(rs, bytes);
}

// Bytes per slice of ASCII input (a multiple of 3) and units per block of UTF-16 input.
constexpr std::int64_t kBtoaSlice = 1048575;
constexpr std::int64_t kBtoaBlock = 3072;

base::Result<Value> btoa(RealmState& rs, std::span<const Value> args) {
  if (args.empty()) return std::unexpected(TypeError(*rs.realm, "btoa requires 1 argument"));
  auto str = argString(rs, args);
  if (!str) return std::unexpected(str.error());
  gc::Rooted<String*> s(rs.heap, *str);
  const std::int64_t n = s.Get()->Len();
  const std::int64_t total = 4 * ((n + 2) / 3);
  if (tooLarge(rs, total)) return std::unexpected(invalidStringLength(rs));
  auto [out, dst] = object::newASCIIBuf(rs.heap, static_cast<std::int32_t>(total));
  gc::Rooted<String*> keepOut(rs.heap, out);
  const pellam::base64::Encoding& enc = pellam::base64::StandardPadded;
  const FlatView v = s.Get()->Flat();
  std::int64_t done = 0;
  if (v.ascii()) {
    while (done < n) {
      const std::int64_t m = std::min(kBtoaSlice, n - done);
      enc.Encode(dst, v.ascii_bytes().substr(static_cast<std::size_t>(done), static_cast<std::size_t>(m)));
      dst += enc.EncodedLen(static_cast<std::size_t>(m));
      done += m;
      if (done < n && interruptPending(rs)) return std::unexpected(interruptError(rs));
    }
    return object::StringValue(keepOut.Get());
  }
  char block[kBtoaBlock];
  while (done < n) {
    const std::int64_t m = std::min(kBtoaBlock, n - done);
    for (std::int64_t j = 0; j < m; j++) {
      const char16_t c = v.units[done + j];
      if (c > 0xFF) return std::unexpected(invalidCharacterError(rs, "Invalid character"));
      block[j] = static_cast<char>(c);
    }
    enc.Encode(dst, std::string_view(block, static_cast<std::size_t>(m)));
    dst += enc.EncodedLen(static_cast<std::size_t>(m));
    done += m;
    if (done < n && interruptPending(rs)) return std::unexpected(interruptError(rs));
  }
  return object::StringValue(keepOut.Get());
}

}  // namespace

base::Error invalidCharacterError(RealmState& rs, std::string_view message) {
  const Value e = rs.newErrorObject(ErrorKind::KindError, message);
  if (IsAbrupt(e)) return rs.takeError();
  object::Object* o = asObject(e);
  const std::uint8_t attrs = object::AttrWritable | object::AttrConfigurable;
  o->DefineOwnDataFast(*rs.obj, builtinKey("name"), object::StringValue(builtinAtom("InvalidCharacterError")), attrs);
  o->DefineOwnDataFast(*rs.obj, builtinKey("code"), object::NumberValue(5), attrs);
  return Throw(*rs.realm, e);
}

base::Error uriError(RealmState& rs, std::string_view message) {
  return ThrowError(*rs.realm, ErrorKind::KindURIError, message);
}

base::Result<Value> globalEncodeURIComponent(Realm& realm, Value, std::span<const Value> args) {
  return uriEncode(realm.state(), args, kUnreserved);
}

base::Result<Value> globalEncodeURI(Realm& realm, Value, std::span<const Value> args) {
  return uriEncode(realm.state(), args, kURISet);
}

base::Result<Value> globalDecodeURIComponent(Realm& realm, Value, std::span<const Value> args) {
  return uriDecode(realm.state(), args, kEmpty);
}

base::Result<Value> globalDecodeURI(Realm& realm, Value, std::span<const Value> args) {
  return uriDecode(realm.state(), args, kReserved);
}

base::Result<Value> globalEscape(Realm& realm, Value, std::span<const Value> args) {
  return escapeString(realm.state(), args);
}

base::Result<Value> globalUnescape(Realm& realm, Value, std::span<const Value> args) {
  return unescapeString(realm.state(), args);
}

base::Result<Value> globalAtob(Realm& realm, Value, std::span<const Value> args) {
  return atob(realm.state(), args);
}

base::Result<Value> globalBtoa(Realm& realm, Value, std::span<const Value> args) {
  return btoa(realm.state(), args);
}

void installGlobalFunctions(RealmState& rs) {
  static constexpr BuiltinDef kTable[] = {
      {"encodeURIComponent", &globalEncodeURIComponent, 1},
      {"encodeURI", &globalEncodeURI, 1},
      {"decodeURIComponent", &globalDecodeURIComponent, 1},
      {"decodeURI", &globalDecodeURI, 1},
      {"escape", &globalEscape, 1},
      {"unescape", &globalUnescape, 1},
      {"atob", &globalAtob, 1},
      {"btoa", &globalBtoa, 1},
  };
  installBuiltinsAttrs(rs, rs.global(), kTable, rs.buildingShared ? kAttrNone : kAttrMethod);
}

}  // namespace zolt::engine
