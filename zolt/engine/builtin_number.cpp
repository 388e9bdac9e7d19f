// The Number built-ins and the exact decimal digit generators behind toFixed, toExponential and
// toPrecision.
#include "zolt/engine/builtin_number.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "zolt/engine/intrinsics.h"
#include "zolt/object/bigint_mag.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/number_text.h"
#include "zolt/object/shape.h"
#include "zolt/object/string.h"

namespace zolt::engine {

namespace {

using object::Magnitude;

constexpr double kTwo53 = 9007199254740992.0;

// 10^0 ... 10^19, every one exact in 64 bits.
constexpr std::array<std::uint64_t, 20> kPow10U64 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t p = 1;
  for (auto& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}();

// 10^0 ... 10^31, 10^(32k) for k = 0 ... 9 and 10^(-32k) for k = 0 ... 10, as the nearest doubles.
constexpr double kPow10Small[32] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
                                    1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
constexpr double kPow10Big[10] = {1e0,   1e32,  1e64,  1e96,  1e128,
                                  1e160, 1e192, 1e224, 1e256, 1e288};
constexpr double kPow10Neg[11] = {1e0,    1e-32,  1e-64,  1e-96,  1e-128, 1e-160,
                                  1e-192, 1e-224, 1e-256, 1e-288, 1e-320};

base::Result<Value> rethrow(RealmState& rs) { return std::unexpected(rs.takeError()); }

Value asciiValue(RealmState& rs, std::string_view text) {
  return object::StringValue(object::asciiString(rs.heap, text));
}

void appendU64(std::string& out, std::uint64_t n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

Magnitude smallMag(std::uint64_t v) {
  Magnitude m;
  if (v != 0) m.push_back(v);
  return m;
}

// ToIntegerOrInfinity of an argument (undefined when missing).
base::Result<double> integerArg(RealmState& rs, std::span<const Value> args, std::size_t i) {
  return object::ToIntegerOrInfinity(*rs.obj, object::Arg(args, i));
}

base::Result<double> numberValueOfArgs(RealmState& rs, std::span<const Value> args) {
  if (args.empty()) return 0.0;
  auto prim = object::ToNumeric(*rs.obj, args[0]);
  if (!prim) return std::unexpected(prim.error());
  if (object::IsBigInt(*prim)) return object::AsBigInt(*prim)->Float64();
  return object::AsNumber(*prim);
}

base::Result<Value> numberCall(Realm& realm, Value, std::span<const Value> args) {
  auto n = numberValueOfArgs(realm.state(), args);
  if (!n) return std::unexpected(n.error());
  return object::NumberValue(*n);
}

base::Result<Value> numberConstruct(Realm& realm, std::span<const Value> args, Value newTarget) {
  RealmState& rs = realm.state();
  auto n = numberValueOfArgs(rs, args);
  if (!n) return std::unexpected(n.error());
  const Value o = ordinaryCreateFromConstructor(rs, newTarget, &RealmState::Intrinsics::NumberPrototype,
                                                object::ClassNumber);
  if (IsAbrupt(o)) return rethrow(rs);
  gc::Rooted<Value> keep(rs.heap, o);
  void* mem = object::allocObjectCell(rs.heap, object::PrimitiveWrapper::kKind,
                                      sizeof(object::PrimitiveWrapper));
  auto* w = ::new (mem) object::PrimitiveWrapper;
  gc::CellAccess::SetKind(w, &object::PrimitiveWrapper::kKind);
  w->value = object::NumberValue(*n);
  object::SetPayloadCell(asObject(keep.Get()), object::kPayloadPrimitive, w);
  return keep.Get();
}

bool isIntegral(double x) { return std::isfinite(x) && std::trunc(x) == x; }

base::Result<Value> numberIsFinite(Realm&, Value, std::span<const Value> args) {
  const Value v = object::Arg(args, 0);
  return object::Bool(object::IsNumber(v) && std::isfinite(object::AsNumber(v)));
}

base::Result<Value> numberIsInteger(Realm&, Value, std::span<const Value> args) {
  const Value v = object::Arg(args, 0);
  return object::Bool(object::IsNumber(v) && isIntegral(object::AsNumber(v)));
}

base::Result<Value> numberIsNaN(Realm&, Value, std::span<const Value> args) {
  const Value v = object::Arg(args, 0);
  return object::Bool(object::IsNumber(v) && std::isnan(object::AsNumber(v)));
}

base::Result<Value> numberIsSafeInteger(Realm&, Value, std::span<const Value> args) {
  const Value v = object::Arg(args, 0);
  return object::Bool(object::IsNumber(v) && isIntegral(object::AsNumber(v)) &&
                      std::fabs(object::AsNumber(v)) <= 9007199254740991.0);
}

base::Result<Value> numberProtoValueOf(Realm& realm, Value self, std::span<const Value>) {
  auto x = thisNumberValue(realm, self, "valueOf");
  if (!x) return std::unexpected(x.error());
  return object::NumberValue(*x);
}

base::Result<Value> numberProtoToString(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto x = thisNumberValue(realm, self, "toString");
  if (!x) return std::unexpected(x.error());
  int radix = 10;
  if (!object::IsUndefined(object::Arg(args, 0))) {
    auto r = integerArg(rs, args, 0);
    if (!r) return std::unexpected(r.error());
    if (!(*r >= 2 && *r <= 36)) {
      return std::unexpected(
          rs.obj->NewError(object::KindRangeError, "toString() radix must be between 2 and 36"));
    }
    radix = static_cast<int>(*r);
  }
  if (radix == 10) return object::StringValue(object::NumberToString(rs.heap, *x));
  return asciiValue(rs, object::NumberToStringRadix(radix, *x));
}

base::Result<Value> numberProtoToFixed(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto xr = thisNumberValue(realm, self, "toFixed");
  if (!xr) return std::unexpected(xr.error());
  auto fr = integerArg(rs, args, 0);
  if (!fr) return std::unexpected(fr.error());
  if (!(*fr >= 0 && *fr <= 100)) {
    return std::unexpected(rs.obj->NewError(object::KindRangeError,
                                            "toFixed() digits argument must be between 0 and 100"));
  }
  double x = *xr;
  const int f = static_cast<int>(*fr);
  if (!std::isfinite(x)) return object::StringValue(object::NumberToString(rs.heap, x));
  std::string out;
  if (x < 0) {
    out.push_back('-');
    x = -x;
  }
  if (x >= 1e21) {
    out.append(object::NumberToString(rs.heap, x)->ASCII().first);
    return asciiValue(rs, out);
  }
  std::string m;
  if (x == 0) {
    m = "0";
  } else if (x < kTwo53 && std::trunc(x) == x) {
    appendU64(m, static_cast<std::uint64_t>(x));
    m.append(static_cast<std::size_t>(f), '0');
  } else if (!appendFixedExact(m, f, x)) {
    m = object::mag::toDecimal(decimalScale(f, true, x));
  }
  if (f > 0) {
    const std::size_t k = m.size();
    const auto uf = static_cast<std::size_t>(f);
    if (k <= uf) m.insert(0, uf + 1 - k, '0');
    m.insert(m.size() - uf, 1, '.');
  }
  out += m;
  return asciiValue(rs, out);
}

base::Result<Value> numberProtoToExponential(Realm& realm, Value self,
                                             std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto xr = thisNumberValue(realm, self, "toExponential");
  if (!xr) return std::unexpected(xr.error());
  auto fr = integerArg(rs, args, 0);
  if (!fr) return std::unexpected(fr.error());
  double x = *xr;
  if (!std::isfinite(x)) return object::StringValue(object::NumberToString(rs.heap, x));
  if (!(*fr >= 0 && *fr <= 100)) {
    return std::unexpected(rs.obj->NewError(object::KindRangeError,
                                            "toExponential() argument must be between 0 and 100"));
  }
  const int f = static_cast<int>(*fr);
  std::string out;
  if (x < 0) {
    out.push_back('-');
    x = -x;
  }
  DecimalDigits d;
  if (x != 0) {
    d = object::IsUndefined(object::Arg(args, 0)) ? shortestDigits(x) : roundedDigits(f + 1, x);
  } else {
    d = {std::string(static_cast<std::size_t>(f) + 1, '0'), 0};
  }
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  appendExponent(out, d.exponent);
  return asciiValue(rs, out);
}

base::Result<Value> numberProtoToPrecision(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto xr = thisNumberValue(realm, self, "toPrecision");
  if (!xr) return std::unexpected(xr.error());
  double x = *xr;
  if (object::IsUndefined(object::Arg(args, 0))) {
    return object::StringValue(object::NumberToString(rs.heap, x));
  }
  auto pr = integerArg(rs, args, 0);
  if (!pr) return std::unexpected(pr.error());
  if (!std::isfinite(x)) return object::StringValue(object::NumberToString(rs.heap, x));
  if (!(*pr >= 1 && *pr <= 100)) {
    return std::unexpected(rs.obj->NewError(object::KindRangeError,
                                            "toPrecision() argument must be between 1 and 100"));
  }
  const int p = static_cast<int>(*pr);
  std::string out;
  if (x < 0) {
    out.push_back('-');
    x = -x;
  }
  DecimalDigits d = x != 0 ? roundedDigits(p, x)
                           : DecimalDigits{std::string(static_cast<std::size_t>(p), '0'), 0};
  const int e = d.exponent;
  if (e < -6 || e >= p) {
    out.push_back(d.digits[0]);
    if (p != 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    appendExponent(out, e);
  } else if (e == p - 1) {
    out += d.digits;
  } else if (e >= 0) {
    out.append(d.digits, 0, static_cast<std::size_t>(e) + 1);
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(e) + 1);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out += d.digits;
  }
  return asciiValue(rs, out);
}

}  // namespace

base::Result<double> thisNumberValue(Realm& realm, Value v, std::string_view method) {
  if (object::IsNumber(v)) return object::AsNumber(v);
  if (object::IsObject(v)) {
    const object::Object* o = asObject(v);
    if (o->cls == object::ClassNumber) {
      const Value p = object::PrimitiveValue(o);
      if (object::IsNumber(p)) return object::AsNumber(p);
    }
  }
  return std::unexpected(realm.state().obj->NewError(
      object::KindTypeError, "Number.prototype.%s requires that 'this' be a Number",
      {std::string(method)}));
}

bool appendFixedExact(std::string& out, int f, double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  int e = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  if (e == 0) {
    e = 1;
  } else {
    m |= std::uint64_t{1} << 52;
  }
  if (f >= 20 || e >= 1075) return false;
  const object::mag::u128 prod = static_cast<object::mag::u128>(m) * kPow10U64[static_cast<std::size_t>(f)];
  const auto hi = static_cast<std::uint64_t>(prod >> 64);
  const auto lo = static_cast<std::uint64_t>(prod);
  std::uint64_t n = 0;
  bool roundUp = false;
  if (e <= 947) {
    n = 0;
  } else if (e <= 1010) {
    const int s = 1011 - e;
    n = hi >> s;
    roundUp = ((hi >> (s - 1)) & 1) != 0;
  } else if (e == 1011) {
    n = hi;
    roundUp = (lo >> 63) != 0;
  } else {
    const int t = e - 1011;
    if ((hi >> (64 - t)) != 0) return false;
    n = (hi << t) | (lo >> (64 - t));
    roundUp = ((lo >> (63 - t)) & 1) != 0;
  }
  if (roundUp) {
    if (n == std::numeric_limits<std::uint64_t>::max()) return false;
    n++;
  }
  appendU64(out, n);
  return true;
}

Magnitude pow10Big(int e) {
  Magnitude r = smallMag(1);
  const Magnitude chunk = smallMag(kPow10U64[19]);
  for (; e >= 19; e -= 19) r = object::mag::mul(r, chunk);
  if (e > 0) r = object::mag::mul(r, smallMag(kPow10U64[static_cast<std::size_t>(e)]));
  return r;
}

Magnitude decimalScale(int e, bool round, double x) {
  int exp = 0;
  const double frac = std::frexp(x, &exp);
  Magnitude num = smallMag(static_cast<std::uint64_t>(std::ldexp(frac, 53)));
  Magnitude den = smallMag(1);
  if (exp - 53 < 0) {
    den = object::mag::shiftLeft(den, static_cast<std::uint64_t>(53 - exp));
  } else {
    num = object::mag::shiftLeft(num, static_cast<std::uint64_t>(exp - 53));
  }
  if (e < 0) {
    den = object::mag::mul(den, pow10Big(-e));
  } else {
    num = object::mag::mul(num, pow10Big(e));
  }
  Magnitude q;
  Magnitude r;
  object::mag::divmod(num, den, q, r);
  if (round) {
    const Magnitude twice = object::mag::shiftLeft(r, 1);
    if (object::mag::compare(twice, den) >= 0) q = object::mag::add(q, smallMag(1));
  }
  return q;
}

int decimalExponent(double x) {
  int k = static_cast<int>(std::floor(0.4342944819032518 * std::log(x)));
  const Magnitude ten = smallMag(10);
  for (;;) {
    const Magnitude v = decimalScale(-k, false, x);
    if (v.empty()) {
      k--;
    } else if (object::mag::compare(v, ten) < 0) {
      return k;
    } else {
      k++;
    }
  }
}

DecimalDigits roundedDigits(int p, double x) {
  const int k = decimalExponent(x);
  std::string digits = object::mag::toDecimal(decimalScale(p - k - 1, true, x));
  if (static_cast<int>(digits.size()) > p) {
    digits.resize(static_cast<std::size_t>(p));
    return {std::move(digits), k + 1};
  }
  return {std::move(digits), k};
}

DecimalDigits shortestDigits(double x) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t ePos = text.find('e');
  DecimalDigits d;
  for (char c : text.substr(0, ePos)) {
    if (c != '.') d.digits.push_back(c);
  }
  int exp = 0;
  std::string_view et = text.substr(ePos + 1);
  if (!et.empty() && et[0] == '+') et.remove_prefix(1);
  std::from_chars(et.data(), et.data() + et.size(), exp);
  d.exponent = exp;
  return d;
}

void appendExponent(std::string& out, int e) {
  out.push_back('e');
  if (e >= 0) {
    out.push_back('+');
  } else {
    out.push_back('-');
    e = -e;
  }
  appendU64(out, static_cast<std::uint64_t>(e));
}

double Pow10(int n) {
  if (n >= 0) return kPow10Big[n / 32] * kPow10Small[n % 32];
  return kPow10Neg[(-n) / 32] / kPow10Small[(-n) % 32];
}

void installNumber(RealmState& rs) {
  object::Object* ctor = asObject(rs.intrinsics.NumberCtor);
  setConstructorBehaviours(rs.intrinsics.NumberCtor, &numberCall, &numberConstruct);
  const double inf = std::numeric_limits<double>::infinity();
  const ValueDef constants[] = {
      {"EPSILON", object::NumberValue(std::ldexp(1.0, -52)), kAttrNone},
      {"MAX_SAFE_INTEGER", object::NumberValue(9007199254740991.0), kAttrNone},
      {"MAX_VALUE", object::NumberValue(std::numeric_limits<double>::max()), kAttrNone},
      {"MIN_SAFE_INTEGER", object::NumberValue(-9007199254740991.0), kAttrNone},
      {"MIN_VALUE", object::NumberValue(std::numeric_limits<double>::denorm_min()), kAttrNone},
      {"NaN", object::NumberValue(std::numeric_limits<double>::quiet_NaN()), kAttrNone},
      {"NEGATIVE_INFINITY", object::NumberValue(-inf), kAttrNone},
      {"POSITIVE_INFINITY", object::NumberValue(inf), kAttrNone},
  };
  installValues(rs, ctor, constants);
  // parseInt and parseFloat are the global functions themselves.
  for (const char* name : {"parseInt", "parseFloat"}) {
    const PropertyKey key = builtinKey(name);
    auto fn = object::GetV(*rs.obj, object::ObjectValue(rs.global()), key);
    if (fn && object::IsObject(*fn)) installOrReplace(rs, ctor, key, *fn, kAttrMethod);
  }
  static constexpr BuiltinDef kStatics[] = {
      {"isFinite", &numberIsFinite, 1},
      {"isInteger", &numberIsInteger, 1},
      {"isNaN", &numberIsNaN, 1},
      {"isSafeInteger", &numberIsSafeInteger, 1},
  };
  installBuiltinsAttrs(rs, ctor, kStatics, kAttrMethod);
  static constexpr BuiltinDef kProto[] = {
      {"toExponential", &numberProtoToExponential, 1},
      {"toFixed", &numberProtoToFixed, 1},
      {"toPrecision", &numberProtoToPrecision, 1},
      {"toString", &numberProtoToString, 1},
      {"valueOf", &numberProtoValueOf, 0},
  };
  installBuiltinsAttrs(rs, asObject(rs.intrinsics.NumberPrototype), kProto, kAttrMethod);
}

}  // namespace zolt::engine
