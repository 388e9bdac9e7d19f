// Uint8Array's base64 and hex functions: fromBase64, fromHex, toBase64, toHex, setFromBase64 and
// setFromHex. Decoders write straight into their output and report how much they read and wrote;
// a target's bytes are re-fetched after every option getter.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "pellam/base64/base64.h"
#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

using object::Object;
using object::ViewRecord;

namespace {

// Character tables: the value plus 1, 0 for an invalid character.
struct Tables {
  std::array<std::uint8_t, 128> std{}, url{}, hex{};
  Tables() {
    const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; i++) std[static_cast<unsigned char>(a[i])] = static_cast<std::uint8_t>(i + 1);
    url = std;
    url['+'] = 0;
    url['/'] = 0;
    url['-'] = 63;
    url['_'] = 64;
    for (int i = 0; i < 10; i++) hex['0' + i] = static_cast<std::uint8_t>(i + 1);
    for (int i = 0; i < 6; i++) {
      hex['a' + i] = static_cast<std::uint8_t>(11 + i);
      hex['A' + i] = static_cast<std::uint8_t>(11 + i);
    }
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

bool isSpace(char16_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

struct Decoded {
  std::int64_t read = 0;
  std::int64_t written = 0;
  bool ok = true;
};

// ECMAScript's FromBase64 with maxLength = out.size(); mode 0 loose, 1 strict, 2 stop-before-partial.
Decoded fromBase64(const object::FlatView& text, std::uint8_t* out, std::int64_t maxLen, bool url, int mode) {
  Decoded d;
  if (maxLen == 0) return d;
  const auto& table = url ? tables().url : tables().std;
  const std::int32_t n = text.n;
  std::int32_t p = 0;
  int j = 0;
  std::uint32_t acc = 0;
  std::int64_t last = 0;
  const auto skip = [&] {
    while (p < n && isSpace(text.at(p))) p++;
  };
  const auto partial = [&] {
    if (j == 2) {
      out[d.written++] = static_cast<std::uint8_t>(acc >> 4);
    } else if (j == 3) {
      out[d.written++] = static_cast<std::uint8_t>(acc >> 10);
      out[d.written++] = static_cast<std::uint8_t>(acc >> 2);
    }
  };
  for (;;) {
    skip();
    if (p >= n) {
      if (j == 0) return {n, d.written, true};
      if (mode == 2) return {last, d.written, true};
      if (mode == 0 && j >= 2) {
        partial();
        return {n, d.written, true};
      }
      return {last, d.written, false};
    }
    const char16_t c = text.at(p++);
    if (c == '=') {
      if (j < 2) return {last, d.written, false};
      skip();
      if (j == 2) {
        if (p >= n) return {last, d.written, mode == 2};
        if (text.at(p) == '=') {
          p++;
          skip();
        } else {
          return {last, d.written, false};
        }
      }
      if (p < n) return {last, d.written, false};
      if (mode == 1 && (acc & (j == 2 ? 0xF : 0x3)) != 0) return {last, d.written, false};
      partial();
      return {n, d.written, true};
    }
    const std::uint8_t v = c < 0x80 ? table[c] : 0;
    if (v == 0) return {last, d.written, false};
    const std::int64_t room = maxLen - d.written;
    if ((room == 1 && j == 2) || (room == 2 && j == 3)) return {last, d.written, true};
    acc = (acc << 6) | (v - 1u);
    if (++j == 4) {
      out[d.written++] = static_cast<std::uint8_t>(acc >> 16);
      out[d.written++] = static_cast<std::uint8_t>(acc >> 8);
      out[d.written++] = static_cast<std::uint8_t>(acc);
      if (d.written == maxLen) return {p, d.written, true};
      last = p;
      j = 0;
      acc = 0;
    }
  }
}

// ECMAScript's FromHex with maxLength = maxLen.
Decoded fromHex(const object::FlatView& text, std::uint8_t* out, std::int64_t maxLen) {
  if (text.n % 2 != 0) return {0, 0, false};
  const auto& table = tables().hex;
  Decoded d;
  for (std::int32_t i = 0; i + 1 < text.n && d.written < maxLen; i += 2) {
    const char16_t a = text.at(i);
    const char16_t b = text.at(i + 1);
    const std::uint8_t hi = a < 0x80 ? table[a] : 0;
    const std::uint8_t lo = b < 0x80 ? table[b] : 0;
    if (hi == 0 || lo == 0) return {i, d.written, false};
    out[d.written++] = static_cast<std::uint8_t>((hi - 1) * 16 + (lo - 1));
  }
  d.read = 2 * d.written;
  return d;
}

base::Result<ViewRecord*> thisUint8Array(RealmState& rs, Value self, const char* name) {
  auto v = thisTypedArray(rs, self, name);
  if (!v) return std::unexpected(v.error());
  if ((*v)->kind != object::ElemUint8) return std::unexpected(incompatibleReceiver(rs, name, self));
  return *v;
}

base::Result<object::String*> stringArg(RealmState& rs, std::span<const Value> args, const char* name) {
  const Value v = object::Arg(args, 0);
  if (!object::IsString(v)) return std::unexpected(binTypeError(rs, "%s: the argument is not a string", {name}));
  return object::AsString(v);
}

base::Result<Object*> optionsObject(RealmState& rs, Value v, const char* name) {
  if (object::IsUndefined(v)) return nullptr;
  if (Object* o = asObject(v)) return o;
  return std::unexpected(binTypeError(rs, "%s: the options are not an object", {name}));
}

base::Result<int> stringOption(RealmState& rs, Object* opts, const char* key, std::initializer_list<const char*> allowed,
                               const char* name) {
  if (opts == nullptr) return 0;
  auto v = opts->GetProp(*rs.obj, builtinKey(key));
  if (!v) return std::unexpected(v.error());
  if (object::IsUndefined(*v)) return 0;
  if (object::IsString(*v)) {
    const std::string s = object::AsString(*v)->HostString();
    int i = 0;
    for (const char* a : allowed) {
      if (s == a) return i;
      i++;
    }
  }
  const std::string shown = rs.obj->DisplayString(*v);
  return std::unexpected(binTypeError(rs, "%s: invalid %s option %s", {name, key, shown}));
}

struct DecodeOptions {
  bool url;
  int mode;
};

base::Result<DecodeOptions> decodeOptions(RealmState& rs, Value v, const char* name) {
  auto opts = optionsObject(rs, v, name);
  if (!opts) return std::unexpected(opts.error());
  auto alphabet = stringOption(rs, *opts, "alphabet", {"base64", "base64url"}, name);
  if (!alphabet) return std::unexpected(alphabet.error());
  auto mode = stringOption(rs, *opts, "lastChunkHandling", {"loose", "strict", "stop-before-partial"}, name);
  if (!mode) return std::unexpected(mode.error());
  return DecodeOptions{*alphabet == 1, *mode};
}

base::Result<std::int64_t> currentBytes(RealmState& rs, const ViewRecord& v, const char* name) {
  const std::int64_t n = v.byteLength();
  if (n < 0) return std::unexpected(outOfBoundsTypedArray(rs, name));
  return n;
}

Value readWritten(RealmState& rs, std::int64_t read, std::int64_t written) {
  Object* o = rs.obj->NewObject();
  o->addNamed(*rs.obj, builtinKey("read"), object::NumberValue(static_cast<double>(read)), object::AttrDefault);
  o->addNamed(*rs.obj, builtinKey("written"), object::NumberValue(static_cast<double>(written)), object::AttrDefault);
  return object::ObjectValue(o);
}

base::Result<Value> newUint8Array(RealmState& rs, const std::vector<std::uint8_t>& bytes) {
  auto t = allocTypedArray(rs, typedArrayProto(rs, object::ElemUint8), object::ElemUint8,
                           static_cast<std::int64_t>(bytes.size()));
  if (!t) return std::unexpected(t.error());
  if (!bytes.empty()) std::memcpy(object::typedArrayOf(*t)->at(0), bytes.data(), bytes.size());
  return object::ObjectValue(*t);
}

base::Result<Value> u8FromBase64(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const char* name = "Uint8Array.fromBase64";
  auto s = stringArg(rs, args, name);
  if (!s) return std::unexpected(s.error());
  auto o = decodeOptions(rs, object::Arg(args, 1), name);
  if (!o) return std::unexpected(o.error());
  const object::FlatView text = (*s)->Flat();
  std::vector<std::uint8_t> out((static_cast<std::size_t>(text.n) + 3) / 4 * 3);
  const Decoded d = text.ascii() ? fromBase64(text, out.data(), static_cast<std::int64_t>(out.size()), o->url, o->mode)
                                 : Decoded{0, 0, false};
  if (!d.ok) {
    return std::unexpected(rs.obj->NewError(object::KindSyntaxError, "%s: the string is not valid base64", {name}));
  }
  out.resize(static_cast<std::size_t>(d.written));
  return newUint8Array(rs, out);
}

base::Result<Value> u8FromHex(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const char* name = "Uint8Array.fromHex";
  auto s = stringArg(rs, args, name);
  if (!s) return std::unexpected(s.error());
  const object::FlatView text = (*s)->Flat();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(text.n) / 2);
  const Decoded d = text.ascii() ? fromHex(text, out.data(), static_cast<std::int64_t>(out.size())) : Decoded{0, 0, false};
  if (!d.ok) return std::unexpected(rs.obj->NewError(object::KindSyntaxError, "%s: the string is not valid hex", {name}));
  return newUint8Array(rs, out);
}

base::Result<Value> u8SetFromBase64(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const char* name = "Uint8Array.prototype.setFromBase64";
  auto v = thisUint8Array(rs, self, name);
  if (!v) return std::unexpected(v.error());
  auto s = stringArg(rs, args, name);
  if (!s) return std::unexpected(s.error());
  auto o = decodeOptions(rs, object::Arg(args, 1), name);
  if (!o) return std::unexpected(o.error());
  auto n = currentBytes(rs, **v, name);
  if (!n) return std::unexpected(n.error());
  const object::FlatView text = (*s)->Flat();
  const Decoded d = fromBase64(text, *n > 0 ? (*v)->at(0) : nullptr, *n, o->url, o->mode);
  if (!d.ok) {
    return std::unexpected(rs.obj->NewError(object::KindSyntaxError, "%s: the string is not valid base64", {name}));
  }
  return readWritten(rs, d.read, d.written);
}

base::Result<Value> u8SetFromHex(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const char* name = "Uint8Array.prototype.setFromHex";
  auto v = thisUint8Array(rs, self, name);
  if (!v) return std::unexpected(v.error());
  auto s = stringArg(rs, args, name);
  if (!s) return std::unexpected(s.error());
  auto n = currentBytes(rs, **v, name);
  if (!n) return std::unexpected(n.error());
  const object::FlatView text = (*s)->Flat();
  const Decoded d = fromHex(text, *n > 0 ? (*v)->at(0) : nullptr, *n);
  if (!d.ok) return std::unexpected(rs.obj->NewError(object::KindSyntaxError, "%s: the string is not valid hex", {name}));
  return readWritten(rs, d.read, d.written);
}

// The longest string a conversion may produce.
constexpr std::int64_t kMaxStringUnits = 1073741800;

base::Result<Value> u8ToBase64(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  const char* name = "Uint8Array.prototype.toBase64";
  auto v = thisUint8Array(rs, self, name);
  if (!v) return std::unexpected(v.error());
  auto opts = optionsObject(rs, object::Arg(args, 0), name);
  if (!opts) return std::unexpected(opts.error());
  auto alphabet = stringOption(rs, *opts, "alphabet", {"base64", "base64url"}, name);
  if (!alphabet) return std::unexpected(alphabet.error());
  bool omit = false;
  if (*opts != nullptr) {
    auto p = (*opts)->GetProp(*rs.obj, builtinKey("omitPadding"));
    if (!p) return std::unexpected(p.error());
    omit = object::ToBoolean(*p);
  }
  auto n = currentBytes(rs, **v, name);
  if (!n) return std::unexpected(n.error());
  static const pellam::base64::Encoding* const kEncodings[4] = {
      &pellam::base64::StandardPadded, &pellam::base64::StandardUnpadded, &pellam::base64::URLPadded,
      &pellam::base64::URLUnpadded};
  const pellam::base64::Encoding& enc = *kEncodings[*alphabet * 2 + (omit ? 1 : 0)];
  const std::size_t len = enc.EncodedLen(static_cast<std::size_t>(*n));
  if (static_cast<std::int64_t>(len) > kMaxStringUnits) return std::unexpected(invalidStringLength(rs));
  auto [str, buf] = object::newASCIIBuf(rs.heap, static_cast<std::int32_t>(len));
  if (*n > 0) {
    enc.Encode(buf, std::string_view(reinterpret_cast<const char*>((*v)->at(0)), static_cast<std::size_t>(*n)));
  }
  return object::StringValue(str);
}

base::Result<Value> u8ToHex(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  const char* name = "Uint8Array.prototype.toHex";
  auto v = thisUint8Array(rs, self, name);
  if (!v) return std::unexpected(v.error());
  auto n = currentBytes(rs, **v, name);
  if (!n) return std::unexpected(n.error());
  if (*n > kMaxStringUnits / 2) return std::unexpected(invalidStringLength(rs));
  auto [str, buf] = object::newASCIIBuf(rs.heap, static_cast<std::int32_t>(2 * *n));
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::uint8_t* p = *n > 0 ? (*v)->at(0) : nullptr;
  for (std::int64_t i = 0; i < *n; i++) {
    buf[2 * i] = kDigits[p[i] >> 4];
    buf[2 * i + 1] = kDigits[p[i] & 15];
  }
  return object::StringValue(str);
}

}  // namespace

void installUint8ArrayBase64(RealmState& rs, Object* ctor, Object* proto) {
  static constexpr BuiltinDef kStatics[] = {{"fromBase64", &u8FromBase64, 1}, {"fromHex", &u8FromHex, 1}};
  installBuiltinsAttrs(rs, ctor, kStatics, kAttrMethod);
  static constexpr BuiltinDef kMethods[] = {{"toBase64", &u8ToBase64, 0},
                                            {"setFromBase64", &u8SetFromBase64, 1},
                                            {"toHex", &u8ToHex, 0},
                                            {"setFromHex", &u8SetFromHex, 1}};
  installBuiltinsAttrs(rs, proto, kMethods, kAttrMethod);
}

}  // namespace zolt::engine
