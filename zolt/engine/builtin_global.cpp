// The numeric global functions: parseInt, parseFloat, isNaN and isFinite.
#include "zolt/engine/builtin_global.h"

#include <cmath>
#include <limits>
#include <string>

#include "zolt/engine/interp_internal.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"
#include "zolt/object/number_text.h"

namespace zolt::engine {

namespace {

std::int32_t skipWhitespace(const object::FlatView& v, std::int32_t i) {
  while (i < v.n && object::IsJSWhitespace(v.at(i))) i++;
  return i;
}

int unitDigit(char16_t u) {
  return u < 0x80 ? object::digitValue(static_cast<unsigned char>(u)) : 255;
}

bool isDecimal(char16_t u) { return u >= '0' && u <= '9'; }

}  // namespace

bool hasASCIIPrefixAt(String* s, std::int32_t pos, std::string_view text) {
  const object::FlatView v = s->Flat();
  if (pos < 0 || static_cast<std::size_t>(v.n - pos) < text.size()) return false;
  for (std::size_t k = 0; k < text.size(); k++) {
    if (v.at(pos + static_cast<std::int32_t>(k)) != static_cast<unsigned char>(text[k]))
      return false;
  }
  return true;
}

double radixDigitsToFloat(String* s, std::int32_t start, std::int32_t end, int radix) {
  const object::FlatView v = s->Flat();
  constexpr std::uint64_t kMaxExact = 9007199254740991;  // 2^53 - 1
  std::uint64_t acc = 0;
  std::int32_t i = start;
  for (; i < end; i++) {
    const std::uint64_t next = acc * static_cast<std::uint64_t>(radix) + unitDigit(v.at(i));
    // acc <= 2^53 - 1 and radix <= 36 keep the product far below 2^64.
    if (next > kMaxExact) break;
    acc = next;
  }
  if (i == end) return static_cast<double>(acc);
  // The long way: the whole digit run without its leading zeros.
  while (start < end && v.at(start) == '0') start++;
  std::string digits;
  digits.reserve(static_cast<std::size_t>(end - start));
  for (std::int32_t k = start; k < end; k++) digits.push_back(static_cast<char>(v.at(k)));
  return object::radixToFloat(digits, radix);
}

double parseIntString(String* s, std::int32_t radix) {
  const object::FlatView v = s->Flat();
  std::int32_t i = skipWhitespace(v, 0);
  bool negative = false;
  if (i < v.n && (v.at(i) == '-' || v.at(i) == '+')) {
    negative = v.at(i) == '-';
    i++;
  }
  bool stripPrefix = true;
  int r = radix;
  if (r != 0) {
    if (r < 2 || r > 36) return kNaN;
    stripPrefix = r == 16;
  } else {
    r = 10;
  }
  if (stripPrefix && v.n - i >= 2 && v.at(i) == '0' && (v.at(i + 1) == 'x' || v.at(i + 1) == 'X')) {
    i += 2;
    r = 16;
  }
  const std::int32_t start = i;
  while (i < v.n && unitDigit(v.at(i)) < r) i++;
  if (i == start) return kNaN;
  const double x = radixDigitsToFloat(s, start, i, r);
  return negative ? -x : x;
}

double parseFloatString(String* s) {
  const object::FlatView v = s->Flat();
  const std::int32_t p = skipWhitespace(v, 0);
  std::int32_t i = p;
  if (i < v.n && (v.at(i) == '+' || v.at(i) == '-')) i++;
  if (hasASCIIPrefixAt(s, i, "Infinity")) {
    const double inf = std::numeric_limits<double>::infinity();
    return v.at(p) == '-' ? -inf : inf;
  }
  const std::int32_t intStart = i;
  while (i < v.n && isDecimal(v.at(i))) i++;
  bool any = i > intStart;
  std::int32_t end = i;
  if (i < v.n && v.at(i) == '.') {
    i++;
    const std::int32_t fracStart = i;
    while (i < v.n && isDecimal(v.at(i))) i++;
    any = any || i > fracStart;
    end = i;
  }
  if (!any) return kNaN;
  if (end < v.n && (v.at(end) == 'e' || v.at(end) == 'E')) {
    std::int32_t k = end + 1;
    if (k < v.n && (v.at(k) == '+' || v.at(k) == '-')) k++;
    const std::int32_t expStart = k;
    while (k < v.n && isDecimal(v.at(k))) k++;
    if (k > expStart) end = k;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(end - p));
  for (std::int32_t k = p; k < end; k++) text.push_back(static_cast<char>(v.at(k)));
  return object::parseNumericLiteral(text);
}

base::Result<Value> globalParseInt(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto s = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> keep(rs.heap, *s);
  auto r = object::ToInt32(*rs.obj, object::Arg(args, 1));
  if (!r) return std::unexpected(r.error());
  return object::NumberValue(parseIntString(keep.Get(), *r));
}

base::Result<Value> globalParseFloat(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto s = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!s) return std::unexpected(s.error());
  return object::NumberValue(parseFloatString(*s));
}

base::Result<Value> globalIsNaN(Realm& realm, Value, std::span<const Value> args) {
  auto n = object::ToNumber(*realm.state().obj, object::Arg(args, 0));
  if (!n) return std::unexpected(n.error());
  return object::Bool(std::isnan(*n));
}

base::Result<Value> globalIsFinite(Realm& realm, Value, std::span<const Value> args) {
  auto n = object::ToNumber(*realm.state().obj, object::Arg(args, 0));
  if (!n) return std::unexpected(n.error());
  return object::Bool(std::isfinite(*n));
}

void installGlobal(RealmState& rs) {
  static constexpr BuiltinDef kTable[] = {
      {"parseInt", &globalParseInt, 2},
      {"parseFloat", &globalParseFloat, 1},
      {"isNaN", &globalIsNaN, 1},
      {"isFinite", &globalIsFinite, 1},
  };
  // On the shared template the bindings are read-only and permanent for every realm built on it.
  installBuiltinsAttrs(rs, rs.global(), kTable, rs.buildingShared ? kAttrNone : kAttrMethod);
}

}  // namespace zolt::engine
