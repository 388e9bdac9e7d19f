// The String built-ins: installation, the receiver checks, the access and cutting methods,
// concat, the well-formedness pair, localeCompare and the statics fromCharCode, fromCodePoint and
// raw.
#include "zolt/engine/builtin_string.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "zolt/engine/intrinsics.h"
#include "zolt/object/concat.h"
#include "zolt/object/convert.h"
#include "zolt/object/number_text.h"
#include "zolt/object/object_internal.h"

namespace zolt::engine {

// ---- shared pieces ----

base::Error invalidStringLength(RealmState& rs) {
  return rs.obj->NewError(object::KindRangeError, "Invalid string length");
}

bool interruptPending(RealmState& rs) { return rs.interrupt.load(std::memory_order_relaxed) < 0; }

base::Error interruptError(RealmState& rs) {
  rs.interrupted();
  return rs.takeError();
}

std::string numberText(double x) { return object::NumberToStringRadix(10, x); }

base::Result<String*> thisStringValue(RealmState& rs, Value self, const char* method) {
  if (object::IsString(self)) return object::AsString(self);
  if (object::IsNullish(self)) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError, "String.prototype.%s called on null or undefined", {method}));
  }
  return object::ToString(*rs.obj, self);
}

base::Result<double> argIntegerOrInfinity(RealmState& rs, std::span<const Value> args,
                                          std::size_t i, double def) {
  if (i >= args.size() || object::IsUndefined(args[i])) return def;
  if (object::IsNumber(args[i])) {
    const double d = object::AsNumber(args[i]);
    if (std::isnan(d)) return 0.0;
    return std::trunc(d) + 0.0;
  }
  return object::ToIntegerOrInfinity(*rs.obj, args[i]);
}

String* unitString(gc::Heap& heap, char16_t u) {
  if (u < 0x80) {
    // The 128 one-character atoms, looked up once each and then read without a lock.
    static std::array<std::atomic<String*>, 128> table{};
    String* s = table[u].load(std::memory_order_acquire);
    if (s == nullptr) {
      const char c = static_cast<char>(u);
      s = builtinAtom(std::string_view(&c, 1));
      table[u].store(s, std::memory_order_release);
    }
    return s;
  }
  return object::FromUTF16(heap, std::u16string_view(&u, 1));
}

void writeSlice(object::StringBuilder& b, String* s, std::int32_t from, std::int32_t to) {
  if (from >= to) return;
  const object::FlatView v = s->Flat();
  const auto n = static_cast<std::size_t>(to - from);
  if (v.ascii()) {
    b.writeASCIIBytes(v.ascii_bytes().substr(static_cast<std::size_t>(from), n));
  } else {
    b.WriteUTF16(v.utf16().substr(static_cast<std::size_t>(from), n));
  }
}

std::pair<char32_t, int> decodeUnitAt(const object::FlatView& v, std::int32_t i) {
  const char16_t c = v.at(i);
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < v.n) {
    const char16_t d = v.at(i + 1);
    if (d >= 0xDC00 && d <= 0xDFFF) {
      return {(static_cast<char32_t>(c - 0xD800) << 10) + (d - 0xDC00) + 0x10000, 2};
    }
  }
  return {c, 1};
}

base::Result<Value> builtString(RealmState& rs, object::StringBuilder& b) {
  auto s = b.Build(rs.heap);
  if (!s) {
    if (base::Is(s.error(), object::ErrInvalidStringLength)) {
      return std::unexpected(invalidStringLength(rs));
    }
    return std::unexpected(s.error());
  }
  return object::StringValue(*s);
}

namespace {

// The receiver of toString and valueOf: a string or a String wrapper, nothing converted.
base::Result<Value> thisStringPrimitive(RealmState& rs, Value self, const char* method) {
  if (object::IsString(self)) return self;
  if (object::IsObject(self)) {
    object::Object* o = asObject(self);
    if (o->Class() == object::ClassString) {
      const Value p = object::PrimitiveValue(o);
      if (object::IsString(p)) return p;
    }
  }
  return std::unexpected(rs.obj->NewError(
      object::KindTypeError, "String.prototype.%s requires that 'this' be a String", {method}));
}

// Clamps an integer-or-infinity to 0..len, negative values counting from the end.
std::int32_t relativeIndex(double v, std::int32_t len) {
  if (v < 0) return static_cast<std::int32_t>(std::max(len + v, 0.0));
  return static_cast<std::int32_t>(std::min(v, static_cast<double>(len)));
}

std::int32_t clampIndex(double v, std::int32_t len) {
  return static_cast<std::int32_t>(std::clamp(v, 0.0, static_cast<double>(len)));
}

base::Result<Value> stringProtoToString(Realm& realm, Value self, std::span<const Value>) {
  return thisStringPrimitive(realm.state(), self, "toString");
}

base::Result<Value> stringProtoValueOf(Realm& realm, Value self, std::span<const Value>) {
  return thisStringPrimitive(realm.state(), self, "valueOf");
}

// The receiver string and the unit index of argument 0 (default 0), or none when it falls
// outside the string; `relative` counts negative indices from the end.
struct UnitAt {
  String* s;
  std::int32_t pos;  // -1: out of range
};

base::Result<UnitAt> unitAt(RealmState& rs, Value self, std::span<const Value> args,
                            const char* method, bool relative) {
  auto s = thisStringValue(rs, self, method);
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> keep(rs.heap, *s);
  auto pos = argIntegerOrInfinity(rs, args, 0, 0);
  if (!pos) return std::unexpected(pos.error());
  double p = *pos;
  const std::int32_t len = keep.Get()->Len();
  if (relative && p < 0) p += len;
  if (p < 0 || p >= len) return UnitAt{keep.Get(), -1};
  return UnitAt{keep.Get(), static_cast<std::int32_t>(p)};
}

base::Result<Value> stringProtoAt(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto u = unitAt(rs, self, args, "at", true);
  if (!u) return std::unexpected(u.error());
  if (u->pos < 0) return object::Undefined();
  return object::StringValue(unitString(rs.heap, u->s->At(u->pos)));
}

base::Result<Value> stringProtoCharAt(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto u = unitAt(rs, self, args, "charAt", false);
  if (!u) return std::unexpected(u.error());
  if (u->pos < 0) return object::StringValue(object::EmptyString());
  return object::StringValue(unitString(rs.heap, u->s->At(u->pos)));
}

base::Result<Value> stringProtoCharCodeAt(Realm& realm, Value self, std::span<const Value> args) {
  auto u = unitAt(realm.state(), self, args, "charCodeAt", false);
  if (!u) return std::unexpected(u.error());
  if (u->pos < 0) return object::NumberValue(std::numeric_limits<double>::quiet_NaN());
  return object::NumberValue(u->s->At(u->pos));
}

base::Result<Value> stringProtoCodePointAt(Realm& realm, Value self, std::span<const Value> args) {
  auto u = unitAt(realm.state(), self, args, "codePointAt", false);
  if (!u) return std::unexpected(u.error());
  if (u->pos < 0) return object::Undefined();
  return object::NumberValue(static_cast<double>(decodeUnitAt(u->s->Flat(), u->pos).first));
}

base::Result<Value> substringValue(RealmState& rs, String* s, std::int32_t from, std::int32_t to) {
  if (from >= to) return object::StringValue(object::EmptyString());
  return object::StringValue(s->Substring(rs.heap, from, to));
}

// The receiver (kept in keep) and its start (default 0) and end (default the length) arguments.
struct RangeArgs {
  double start, end;
  std::int32_t len;
};

base::Result<RangeArgs> rangeArgs(RealmState& rs, Value self, std::span<const Value> args,
                                  const char* method, gc::Rooted<String*>& keep) {
  auto s = thisStringValue(rs, self, method);
  if (!s) return std::unexpected(s.error());
  keep.Set(*s);
  const std::int32_t len = keep.Get()->Len();
  auto start = argIntegerOrInfinity(rs, args, 0, 0);
  if (!start) return std::unexpected(start.error());
  auto end = argIntegerOrInfinity(rs, args, 1, len);
  if (!end) return std::unexpected(end.error());
  return RangeArgs{*start, *end, len};
}

base::Result<Value> stringProtoSlice(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  gc::Rooted<String*> keep(rs.heap, nullptr);
  auto r = rangeArgs(rs, self, args, "slice", keep);
  if (!r) return std::unexpected(r.error());
  return substringValue(rs, keep.Get(), relativeIndex(r->start, r->len),
                        relativeIndex(r->end, r->len));
}

base::Result<Value> stringProtoSubstring(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  gc::Rooted<String*> keep(rs.heap, nullptr);
  auto r = rangeArgs(rs, self, args, "substring", keep);
  if (!r) return std::unexpected(r.error());
  const std::int32_t a = clampIndex(r->start, r->len), b = clampIndex(r->end, r->len);
  return substringValue(rs, keep.Get(), std::min(a, b), std::max(a, b));
}

base::Result<Value> stringProtoSubstr(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto s = thisStringValue(rs, self, "substr");
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> keep(rs.heap, *s);
  const std::int32_t len = keep.Get()->Len();
  auto start = argIntegerOrInfinity(rs, args, 0, 0);
  if (!start) return std::unexpected(start.error());
  const std::int32_t from = relativeIndex(*start, len);
  auto count = argIntegerOrInfinity(rs, args, 1, len - from);
  if (!count) return std::unexpected(count.error());
  const std::int32_t n = clampIndex(*count, len - from);
  return substringValue(rs, keep.Get(), from, from + n);
}

base::Result<Value> stringProtoConcat(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto s = thisStringValue(rs, self, "concat");
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> acc(rs.heap, *s);
  for (const Value& v : args) {
    auto t = object::ToString(*rs.obj, v);
    if (!t) return std::unexpected(t.error());
    auto c = object::Concat(rs.heap, acc.Get(), *t);
    if (!c) {
      if (base::Is(c.error(), gc::ErrOutOfMemory)) return std::unexpected(c.error());
      return std::unexpected(invalidStringLength(rs));
    }
    acc.Set(*c);
  }
  return object::StringValue(acc.Get());
}

base::Result<Value> stringProtoIsWellFormed(Realm& realm, Value self, std::span<const Value>) {
  auto s = thisStringValue(realm.state(), self, "isWellFormed");
  if (!s) return std::unexpected(s.error());
  return object::Bool((*s)->IsWellFormed());
}

base::Result<Value> stringProtoToWellFormed(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  auto s = thisStringValue(rs, self, "toWellFormed");
  if (!s) return std::unexpected(s.error());
  if ((*s)->IsWellFormed()) return object::StringValue(*s);
  std::u16string u = (*s)->UTF16();
  for (std::size_t i = 0; i < u.size(); i++) {
    const char16_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 &&
        u[i + 1] <= 0xDFFF) {
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      u[i] = 0xFFFD;
    }
  }
  return object::StringValue(object::FromUTF16(rs.heap, u));
}

base::Result<Value> stringProtoLocaleCompare(Realm& realm, Value self,
                                             std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto s = thisStringValue(rs, self, "localeCompare");
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> keep(rs.heap, *s);
  auto that = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!that) return std::unexpected(that.error());
  const int c = keep.Get()->Compare(*that);
  return object::NumberValue(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// normalize waits for the normalisation tables: the form is checked, and only text that every
// form leaves unchanged (ASCII) is answered.
base::Result<Value> stringProtoNormalize(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto s = thisStringValue(rs, self, "normalize");
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> keep(rs.heap, *s);
  if (!args.empty() && !object::IsUndefined(args[0])) {
    auto f = object::ToString(*rs.obj, args[0]);
    if (!f) return std::unexpected(f.error());
    const std::string form = (*f)->HostString();
    if (form != "NFC" && form != "NFD" && form != "NFKC" && form != "NFKD") {
      return std::unexpected(rs.obj->NewError(
          object::KindRangeError, "The normalization form should be one of NFC, NFD, NFKC, NFKD."));
    }
  }
  if (keep.Get()->IsASCII()) return object::StringValue(keep.Get());
  return std::unexpected(
      rs.obj->NewError(object::KindTypeError, "String.prototype.normalize is not available yet"));
}

// ---- statics ----

base::Result<Value> stringFromCharCode(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (args.size() == 1) {
    auto u = object::ToUint32(*rs.obj, args[0]);
    if (!u) return std::unexpected(u.error());
    return object::StringValue(unitString(rs.heap, static_cast<char16_t>(*u)));
  }
  std::u16string units(args.size(), u'\0');
  for (std::size_t i = 0; i < args.size(); i++) {
    auto u = object::ToUint32(*rs.obj, args[i]);
    if (!u) return std::unexpected(u.error());
    units[i] = static_cast<char16_t>(*u);
  }
  return object::StringValue(object::FromUTF16(rs.heap, units));
}

base::Result<Value> stringFromCodePoint(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  object::StringBuilder b(&rs.heap);
  for (std::size_t i = 0; i < args.size(); i++) {
    auto n = object::ToNumber(*rs.obj, args[i]);
    if (!n) return std::unexpected(n.error());
    const double d = *n;
    if (!(d >= 0 && d <= 0x10FFFF) || std::trunc(d) != d) {
      return std::unexpected(
          rs.obj->NewError(object::KindRangeError, "Invalid code point %s", {numberText(d)}));
    }
    b.WriteRune(static_cast<char32_t>(d));
    if ((i & 0xFFF) == 0xFFF) {
      if (interruptPending(rs)) return std::unexpected(interruptError(rs));
      if (!b.Check()) return std::unexpected(invalidStringLength(rs));
    }
  }
  return builtString(rs, b);
}

base::Result<Value> stringRaw(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  object::Realm& r = *rs.obj;
  auto cooked = object::ToObject(r, object::Arg(args, 0));
  if (!cooked) return std::unexpected(cooked.error());
  auto raw = (*cooked)->Get(r, r.Key("raw"), object::ObjectValue(*cooked));
  if (!raw) return std::unexpected(raw.error());
  auto literals = object::ToObject(r, *raw);
  if (!literals) return std::unexpected(literals.error());
  gc::Rooted<Value> lit(rs.heap, object::ObjectValue(*literals));
  auto n = object::LengthOfArrayLike(r, *literals);
  if (!n) return std::unexpected(n.error());
  if (*n <= 0) return object::StringValue(object::EmptyString());
  const std::size_t subs = args.empty() ? 0 : args.size() - 1;
  object::StringBuilder b(&rs.heap);
  for (std::int64_t i = 0;; i++) {
    auto key = object::ToPropertyKey(r, object::NumberValue(static_cast<double>(i)));
    if (!key) return std::unexpected(key.error());
    auto e = asObject(lit.Get())->Get(r, *key, lit.Get());
    if (!e) return std::unexpected(e.error());
    auto es = object::ToString(r, *e);
    if (!es) return std::unexpected(es.error());
    b.WriteString(*es);
    if (!b.Check()) return std::unexpected(invalidStringLength(rs));
    if (i + 1 == *n) break;
    if (static_cast<std::size_t>(i) < subs) {
      auto ss = object::ToString(r, args[static_cast<std::size_t>(i) + 1]);
      if (!ss) return std::unexpected(ss.error());
      b.WriteString(*ss);
      if (!b.Check()) return std::unexpected(invalidStringLength(rs));
    }
    if ((i & 0xFFF) == 0xFFF && interruptPending(rs)) return std::unexpected(interruptError(rs));
  }
  return builtString(rs, b);
}

}  // namespace

void installString(RealmState& rs) {
  static constexpr BuiltinDef kStatics[] = {
      {"fromCharCode", &stringFromCharCode, 1},
      {"fromCodePoint", &stringFromCodePoint, 1},
      {"raw", &stringRaw, 1},
  };
  static constexpr BuiltinDef kProto[] = {
      {"toString", &stringProtoToString, 0},
      {"valueOf", &stringProtoValueOf, 0},
      {"anchor", &stringProtoAnchor, 1},
      {"at", &stringProtoAt, 1},
      {"big", &stringProtoBig, 0},
      {"blink", &stringProtoBlink, 0},
      {"bold", &stringProtoBold, 0},
      {"charAt", &stringProtoCharAt, 1},
      {"charCodeAt", &stringProtoCharCodeAt, 1},
      {"codePointAt", &stringProtoCodePointAt, 1},
      {"concat", &stringProtoConcat, 1},
      {"endsWith", &stringProtoEndsWith, 1},
      {"fixed", &stringProtoFixed, 0},
      {"fontcolor", &stringProtoFontcolor, 1},
      {"fontsize", &stringProtoFontsize, 1},
      {"includes", &stringProtoIncludes, 1},
      {"indexOf", &stringProtoIndexOf, 1},
      {"isWellFormed", &stringProtoIsWellFormed, 0},
      {"italics", &stringProtoItalics, 0},
      {"lastIndexOf", &stringProtoLastIndexOf, 1},
      {"link", &stringProtoLink, 1},
      {"localeCompare", &stringProtoLocaleCompare, 1},
      {"match", &stringProtoMatch, 1},
      {"matchAll", &stringProtoMatchAll, 1},
      {"normalize", &stringProtoNormalize, 0},
      {"padEnd", &stringProtoPadEnd, 1},
      {"padStart", &stringProtoPadStart, 1},
      {"repeat", &stringProtoRepeat, 1},
      {"replace", &stringProtoReplace, 2},
      {"replaceAll", &stringProtoReplaceAll, 2},
      {"search", &stringProtoSearch, 1},
      {"slice", &stringProtoSlice, 2},
      {"small", &stringProtoSmall, 0},
      {"split", &stringProtoSplit, 2},
      {"startsWith", &stringProtoStartsWith, 1},
      {"strike", &stringProtoStrike, 0},
      {"sub", &stringProtoSub, 0},
      {"substr", &stringProtoSubstr, 2},
      {"substring", &stringProtoSubstring, 2},
      {"sup", &stringProtoSup, 0},
      {"toLocaleLowerCase", &stringProtoToLowerCase, 0},
      {"toLocaleUpperCase", &stringProtoToUpperCase, 0},
      {"toLowerCase", &stringProtoToLowerCase, 0},
      {"toUpperCase", &stringProtoToUpperCase, 0},
      {"toWellFormed", &stringProtoToWellFormed, 0},
      {"trim", &stringProtoTrim, 0},
      {"trimEnd", &stringProtoTrimEnd, 0},
      {"trimStart", &stringProtoTrimStart, 0},
  };
  installBuiltinsAttrs(rs, asObject(rs.intrinsics.StringCtor), kStatics, kAttrMethod);
  object::Object* proto = asObject(rs.intrinsics.StringPrototype);
  reserveSlots(rs, proto, std::size(kProto) + 2);
  installBuiltinsAttrs(rs, proto, kProto, kAttrMethod);
  // trimLeft and trimRight are the very function objects of trimStart and trimEnd.
  static constexpr std::pair<const char*, const char*> kAliases[] = {{"trimLeft", "trimStart"},
                                                                     {"trimRight", "trimEnd"}};
  for (const auto& [alias, name] : kAliases) {
    auto v = proto->Get(*rs.obj, builtinKey(name), object::ObjectValue(proto));
    installOrReplace(rs, proto, builtinKey(alias), *v, kAttrMethod);
  }
}

}  // namespace zolt::engine
