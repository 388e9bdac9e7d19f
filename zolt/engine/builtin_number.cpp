// The Number built-ins: the constructor, its constants and predicates, and Number.prototype with
// its formatters (the digit generators are in builtin_number_digits.cpp).
#include "zolt/engine/builtin_number.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "zolt/engine/intrinsics.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/number_text.h"
#include "zolt/object/shape.h"
#include "zolt/object/string.h"

namespace zolt::engine {

namespace {

constexpr double kTwo53 = 9007199254740992.0;

// 10^0 ... 10^31, 10^(32k) for k = 0 ... 9 and 10^(-32k) for k = 0 ... 10, as the nearest doubles.
constexpr double kPow10Small[32] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23,
                                    1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31};
constexpr double kPow10Big[10] = {1e0,   1e32,  1e64,  1e96,  1e128,
                                  1e160, 1e192, 1e224, 1e256, 1e288};
constexpr double kPow10Neg[11] = {1e0,    1e-32,  1e-64,  1e-96,  1e-128, 1e-160,
                                  1e-192, 1e-224, 1e-256, 1e-288, 1e-320};

Value asciiValue(RealmState& rs, std::string_view text) {
  return object::StringValue(object::asciiString(rs.heap, text));
}

Value asciiValue(RealmState& rs, const char* begin, const char* end) {
  return asciiValue(rs, std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

// The formatters' text: a sign, at most 101 digits, a point, 21 integer digits or an exponent.
constexpr std::size_t kTextMax = kFixedTextMax + 8;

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
  char buf[kTextMax];
  char* out = buf;
  if (x < 0) {
    *out++ = '-';
    x = -x;
  }
  if (x >= 1e21) {
    const auto text = object::NumberToString(rs.heap, x)->ASCII().first;
    std::memcpy(out, text.data(), text.size());
    return asciiValue(rs, buf, out + text.size());
  }
  char* digits = out;
  char* end = nullptr;
  if (x == 0) {
    *out = '0';
    end = out + 1;
  } else if (x < kTwo53 && std::trunc(x) == x) {
    end = std::to_chars(out, out + 16, static_cast<std::uint64_t>(x)).ptr;
    std::memset(end, '0', static_cast<std::size_t>(f));
    end += f;
  } else if ((end = appendFixedExact(out, f, x)) == nullptr) {
    return asciiValue(rs, buf, fixedText(out, f, x));  // already pointed and padded
  }
  if (f > 0) {
    // Pad to at least one integer digit, then put the point before the last f digits.
    const auto k = static_cast<int>(end - digits);
    if (k <= f) {
      const int pad = f + 1 - k;
      std::memmove(digits + pad, digits, static_cast<std::size_t>(k));
      std::memset(digits, '0', static_cast<std::size_t>(pad));
      end += pad;
    }
    std::memmove(end - f + 1, end - f, static_cast<std::size_t>(f));
    end[-f] = '.';
    end++;
  }
  return asciiValue(rs, buf, end);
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
  char buf[kTextMax];
  char* out = buf;
  if (x < 0) {
    *out++ = '-';
    x = -x;
  }
  DecimalDigits d;
  if (x != 0) {
    d = object::IsUndefined(object::Arg(args, 0)) ? shortestDigits(x) : roundedDigits(f + 1, x);
  } else {
    d.n = f + 1;
    std::memset(d.digits, '0', static_cast<std::size_t>(d.n));
  }
  *out++ = d.digits[0];
  if (d.n > 1) {
    *out++ = '.';
    std::memcpy(out, d.digits + 1, static_cast<std::size_t>(d.n - 1));
    out += d.n - 1;
  }
  return asciiValue(rs, buf, appendExponent(out, d.exponent));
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
  char buf[kTextMax];
  char* out = buf;
  if (x < 0) {
    *out++ = '-';
    x = -x;
  }
  DecimalDigits d;
  if (x != 0) {
    d = roundedDigits(p, x);
  } else {
    d.n = p;
    std::memset(d.digits, '0', static_cast<std::size_t>(p));
  }
  const auto put = [&out](const char* from, int n) {
    std::memcpy(out, from, static_cast<std::size_t>(n));
    out += n;
  };
  const int e = d.exponent;
  if (e < -6 || e >= p) {
    *out++ = d.digits[0];
    if (p != 1) {
      *out++ = '.';
      put(d.digits + 1, p - 1);
    }
    out = appendExponent(out, e);
  } else if (e == p - 1) {
    put(d.digits, p);
  } else if (e >= 0) {
    put(d.digits, e + 1);
    *out++ = '.';
    put(d.digits + e + 1, p - e - 1);
  } else {
    *out++ = '0';
    *out++ = '.';
    std::memset(out, '0', static_cast<std::size_t>(-e - 1));
    out += -e - 1;
    put(d.digits, p);
  }
  return asciiValue(rs, buf, out);
}

// Without the internationalisation built-ins, the text of the default English number format:
// digits grouped by thousands with ",", at most three fraction digits rounded half away from zero
// on the shortest digits (as that format rounds), "∞" for the infinities, and the sign of a
// negative value, zero included. The locales and options arguments are not read.
base::Result<Value> numberProtoToLocaleString(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = realm.state();
  auto xr = thisNumberValue(realm, self, "toLocaleString");
  if (!xr) return std::unexpected(xr.error());
  double x = *xr;
  if (std::isnan(x)) return asciiValue(rs, "NaN");
  // Room for 309 integer digits, their 102 separators and a sign.
  char buf[420];
  char* out = buf;
  if (std::signbit(x)) {
    *out++ = '-';
    x = -x;
  }
  if (std::isinf(x)) {
    std::memcpy(out, "\u221e", 3);
    auto s = object::FromHostUTF8(rs.heap, std::string_view(buf, static_cast<std::size_t>(out + 3 - buf)));
    if (!s) return std::unexpected(s.error());
    return object::StringValue(*s);
  }
  constexpr int kFraction = 3;
  DecimalDigits d;
  d.digits[0] = '0';
  d.n = 1;
  if (x != 0) d = shortestDigits(x);
  // Keep the digits down to the last fraction place, rounding on the first one dropped.
  const int keep = d.exponent + 1 + kFraction;
  if (keep < d.n) {
    const bool up = keep >= 0 && d.digits[keep] >= '5';
    d.n = keep > 0 ? keep : 0;
    if (up) {
      int i = d.n - 1;
      for (; i >= 0 && d.digits[i] == '9'; i--) d.digits[i] = '0';
      if (i >= 0) {
        d.digits[i]++;
      } else {
        std::memmove(d.digits + 1, d.digits, static_cast<std::size_t>(d.n));
        d.digits[0] = '1';
        d.n++;
        d.exponent++;
      }
    }
    if (d.n == 0) {
      d.digits[0] = '0';
      d.n = 1;
      d.exponent = 0;
    }
  }
  // The integer digits (those of place 10^0 and above), grouped; "0" when there are none.
  const int intDigits = d.exponent >= 0 ? d.exponent + 1 : 0;
  if (intDigits == 0) *out++ = '0';
  for (int i = 0; i < intDigits; i++) {
    if (i > 0 && (intDigits - i) % 3 == 0) *out++ = ',';
    *out++ = i < d.n ? d.digits[i] : '0';
  }
  // The fraction digits, without trailing zeros.
  int last = d.n;
  while (last > intDigits && d.digits[last - 1] == '0') last--;
  if (last > intDigits) {
    *out++ = '.';
    for (int place = -1; place >= -kFraction; place--) {
      const int i = d.exponent - place;  // index of the digit of place 10^place
      if (i >= last) break;
      *out++ = i >= 0 ? d.digits[i] : '0';
    }
  }
  return asciiValue(rs, buf, out);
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
      {"toLocaleString", &numberProtoToLocaleString, 0},
      {"toPrecision", &numberProtoToPrecision, 1},
      {"toString", &numberProtoToString, 1},
      {"valueOf", &numberProtoValueOf, 0},
  };
  installBuiltinsAttrs(rs, asObject(rs.intrinsics.NumberPrototype), kProto, kAttrMethod);
}

}  // namespace zolt::engine
