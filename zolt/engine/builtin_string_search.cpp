// String.prototype search methods without regular expressions: indexOf, lastIndexOf, includes,
// startsWith and endsWith, and the comparisons behind them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "zolt/engine/builtin_string.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"
#include "zolt/object/string_internal.h"

namespace zolt::engine {

// Whether flat t occurs in flat s at index at (0 <= at, at + |t| <= |s|). An ASCII string never
// holds a UTF-16 string, since every UTF-16 string has a unit above 127.
bool substringAt(const object::FlatView& s, const object::FlatView& t, std::int32_t at) {
  if (s.ascii() && t.ascii()) {
    return std::memcmp(s.bytes + at, t.bytes, static_cast<std::size_t>(t.n)) == 0;
  }
  if (s.ascii() && t.n > 0) return false;
  for (std::int32_t i = 0; i < t.n; i++) {
    if (s.at(at + i) != t.at(i)) return false;
  }
  return true;
}

bool hasSubstringAt(String* s, String* t, std::int32_t at) {
  if (at < 0 || static_cast<std::int64_t>(s->Len()) < static_cast<std::int64_t>(at) + t->Len()) {
    return false;
  }
  if (s->IsRope()) {
    t->Flat();  // the rope walk compares against a flat pattern
    const auto r = object::internal::ropeHasAt(s, t, at);
    if (r.settled) return r.result != 0;
  }
  return substringAt(s->Flat(), t->Flat(), at);
}

// The largest index i <= from at which t occurs in s, or -1.
std::int32_t lastIndexOfString(String* s, String* t, std::int32_t from) {
  const std::int32_t n = t->Len();
  const std::int32_t result = std::min(s->Len() - n, from);
  if (result < 0) return -1;
  const object::FlatView tf = t->Flat();
  const object::FlatView sf = s->Flat();
  if (sf.ascii()) {
    if (!tf.ascii()) return n == 0 ? result : -1;
    const std::string_view hay = sf.ascii_bytes().substr(0, static_cast<std::size_t>(result + n));
    const std::size_t p = hay.rfind(tf.ascii_bytes());
    return p == std::string_view::npos ? -1 : static_cast<std::int32_t>(p);
  }
  if (n == 0) return result;
  const char16_t c = tf.at(0);
  std::int64_t sum = 0;
  for (std::int32_t p = result; p >= 0; p--) {
    if (sf.at(p) != c) continue;
    std::int32_t k = 1;
    while (k < n && sf.at(p + k) == tf.at(k)) k++;
    if (k == n) return p;
    sum += k;
    // Repetitive text: bound the naive scan's work by switching to the two-way search.
    if (n >= 16 && n + 2 * static_cast<std::int64_t>(result - p) < sum && p > 16) {
      return object::internal::searchFlatUnits(sf, tf, p - 1, true);
    }
  }
  return -1;
}

// isRegExp: an object whose Symbol.match is truthy, or a RegExp object when it is undefined.
base::Result<bool> isRegExp(RealmState& rs, Value v) {
  if (!object::IsObject(v)) return false;
  auto m = asObject(v)->Get(*rs.obj, symbolKey(object::WellKnown::Match), v);
  if (!m) return std::unexpected(m.error());
  if (!object::IsUndefined(*m)) return object::ToBoolean(*m);
  return asObject(v)->Class() == object::ClassRegExp;
}

namespace {

base::Result<String*> searchStringArg(RealmState& rs, Value v, const char* method) {
  auto re = isRegExp(rs, v);
  if (!re) return std::unexpected(re.error());
  if (*re) {
    return std::unexpected(rs.obj->NewError(
        object::KindTypeError,
        "First argument to String.prototype.%s must not be a regular expression", {method}));
  }
  return object::ToString(*rs.obj, v);
}

std::int32_t clampPos(double v, std::int32_t len) {
  return static_cast<std::int32_t>(std::clamp(v, 0.0, static_cast<double>(len)));
}

// The receiver, the search string (ToString, or refusing regular expressions when `strict`) and
// the position argument 1 clamped to the receiver (default `def`, -1 meaning the length).
struct SearchArgs {
  String* s;
  String* search;
  std::int32_t pos;
};

base::Result<SearchArgs> searchArgs(RealmState& rs, Value self, std::span<const Value> args,
                                    const char* method, bool strict, bool defaultEnd,
                                    gc::Rooted<String*>& keepS, gc::Rooted<String*>& keepT) {
  auto s = thisStringValue(rs, self, method);
  if (!s) return std::unexpected(s.error());
  keepS.Set(*s);
  auto t = strict ? searchStringArg(rs, object::Arg(args, 0), method)
                  : object::ToString(*rs.obj, object::Arg(args, 0));
  if (!t) return std::unexpected(t.error());
  keepT.Set(*t);
  const std::int32_t len = keepS.Get()->Len();
  auto pos = argIntegerOrInfinity(rs, args, 1, defaultEnd ? len : 0);
  if (!pos) return std::unexpected(pos.error());
  return SearchArgs{keepS.Get(), keepT.Get(), clampPos(*pos, len)};
}

}  // namespace

base::Result<Value> stringProtoIndexOf(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  gc::Rooted<String*> ks(rs.heap, nullptr), kt(rs.heap, nullptr);
  auto a = searchArgs(rs, self, args, "indexOf", false, false, ks, kt);
  if (!a) return std::unexpected(a.error());
  return object::NumberValue(a->s->IndexOf(a->search, a->pos));
}

base::Result<Value> stringProtoIncludes(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  gc::Rooted<String*> ks(rs.heap, nullptr), kt(rs.heap, nullptr);
  auto a = searchArgs(rs, self, args, "includes", true, false, ks, kt);
  if (!a) return std::unexpected(a.error());
  return object::Bool(a->s->IndexOf(a->search, a->pos) >= 0);
}

base::Result<Value> stringProtoStartsWith(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  gc::Rooted<String*> ks(rs.heap, nullptr), kt(rs.heap, nullptr);
  auto a = searchArgs(rs, self, args, "startsWith", true, false, ks, kt);
  if (!a) return std::unexpected(a.error());
  return object::Bool(hasSubstringAt(a->s, a->search, a->pos));
}

base::Result<Value> stringProtoEndsWith(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  gc::Rooted<String*> ks(rs.heap, nullptr), kt(rs.heap, nullptr);
  auto a = searchArgs(rs, self, args, "endsWith", true, true, ks, kt);
  if (!a) return std::unexpected(a.error());
  const std::int32_t start = a->pos - a->search->Len();
  if (start < 0) return object::Bool(false);
  return object::Bool(hasSubstringAt(a->s, a->search, start));
}

base::Result<Value> stringProtoLastIndexOf(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  auto s = thisStringValue(rs, self, "lastIndexOf");
  if (!s) return std::unexpected(s.error());
  gc::Rooted<String*> keepS(rs.heap, *s);
  auto t = object::ToString(*rs.obj, object::Arg(args, 0));
  if (!t) return std::unexpected(t.error());
  gc::Rooted<String*> keepT(rs.heap, *t);
  auto num = object::ToNumber(*rs.obj, object::Arg(args, 1));
  if (!num) return std::unexpected(num.error());
  const double pos = std::isnan(*num) ? INFINITY : std::trunc(*num);
  const std::int32_t start = clampPos(pos, keepS.Get()->Len());
  return object::NumberValue(lastIndexOfString(keepS.Get(), keepT.Get(), start));
}

}  // namespace zolt::engine
