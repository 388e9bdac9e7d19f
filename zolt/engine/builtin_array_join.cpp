// Array.prototype join, toString and toLocaleString. An array that contains itself, directly or
// through other arrays, joins its inner occurrence as the empty string: the objects being joined
// are kept on the realm's join stack while their join runs.
#include <algorithm>

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_object.h"
#include "zolt/engine/memory.h"
#include "zolt/object/builder.h"

namespace zolt::engine {

using object::Object;

namespace {

constexpr std::int64_t kMaxJoinedLength = 1073741800;

// Pushes an object on the join stack for the life of the scope; false when it is already there.
class JoinMark {
 public:
  JoinMark(RealmState& rs, Object* o) : rs_(rs) {
    auto& st = rs.joinStack;
    if (std::find(st.begin(), st.end(), o) != st.end()) return;
    st.push_back(o);
    marked_ = true;
  }
  ~JoinMark() {
    if (marked_) rs_.joinStack.pop_back();
  }
  JoinMark(const JoinMark&) = delete;
  JoinMark& operator=(const JoinMark&) = delete;
  bool cycle() const { return !marked_; }

 private:
  RealmState& rs_;
  bool marked_ = false;
};

base::Status joinCheck(RealmState& rs, object::StringBuilder& b, std::int64_t i) {
  if (b.Len() > kMaxJoinedLength) {
    return std::unexpected(rs.obj->NewError(object::KindRangeError, "Invalid string length"));
  }
  return checkInterrupt(rs, i);
}

base::Result<Value> builtString(RealmState& rs, object::StringBuilder& b) {
  ARR_TRY(b.Check());
  auto s = b.Build(rs.heap);
  if (!s) return std::unexpected(s.error());
  return object::StringValue(*s);
}

}  // namespace

base::Result<Value> arrayProtoJoin(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto o = object::ToObject(*rs.obj, self);
  if (!o) return std::unexpected(o.error());
  const JoinMark mark(rs, *o);
  if (mark.cycle()) return object::StringValue(object::EmptyString());
  auto len = object::LengthOfArrayLike(*rs.obj, *o);
  if (!len) return std::unexpected(len.error());
  String* sep = nullptr;
  if (object::IsUndefined(argAt(args, 0))) {
    sep = object::InternKey(",").String();
  } else {
    auto s = object::ToString(*rs.obj, args[0]);
    if (!s) return std::unexpected(s.error());
    sep = *s;
  }
  gc::Rooted<String*> keepSep(rs.heap, sep);
  // The separators alone: refused before building when they would pass the memory limit.
  if (*len > 1) {
    const std::int64_t least = (*len - 1) * sep->Len();
    if (least > kBudgetChecked && overBudget(rs, least)) {
      return std::unexpected(rs.obj->NewError(object::KindRangeError, "Invalid string length"));
    }
  }
  object::StringBuilder b(&rs.heap);
  for (std::int64_t i = 0; i < *len; i++) {
    if (i > 0) b.WriteString(sep);
    auto v = getIndex(rs, *o, i);
    if (!v) return std::unexpected(v.error());
    if (!object::IsNullish(*v)) {
      auto s = object::ToString(*rs.obj, *v);
      if (!s) return std::unexpected(s.error());
      b.WriteString(*s);
    }
    ARR_TRY(joinCheck(rs, b, i));
  }
  return builtString(rs, b);
}

base::Result<Value> arrayProtoToLocaleString(Realm& realm, Value self,
                                             std::span<const Value> args) {
  RealmState& rs = stateOf(realm);
  auto o = object::ToObject(*rs.obj, self);
  if (!o) return std::unexpected(o.error());
  const JoinMark mark(rs, *o);
  if (mark.cycle()) return object::StringValue(object::EmptyString());
  auto len = object::LengthOfArrayLike(*rs.obj, *o);
  if (!len) return std::unexpected(len.error());
  const Value largs[2] = {argAt(args, 0), argAt(args, 1)};
  object::StringBuilder b(&rs.heap);
  for (std::int64_t i = 0; i < *len; i++) {
    if (i > 0) b.WriteUnit(u',');
    auto v = getIndex(rs, *o, i);
    if (!v) return std::unexpected(v.error());
    if (!object::IsNullish(*v)) {
      auto f = object::GetV(*rs.obj, *v, rs.obj->Key("toLocaleString"));
      if (!f) return std::unexpected(f.error());
      auto r = callFunction(rs, *f, *v, largs);
      if (!r) return std::unexpected(r.error());
      auto s = object::ToString(*rs.obj, *r);
      if (!s) return std::unexpected(s.error());
      b.WriteString(*s);
    }
    ARR_TRY(joinCheck(rs, b, i));
  }
  return builtString(rs, b);
}

base::Result<Value> arrayProtoToString(Realm& realm, Value self, std::span<const Value>) {
  RealmState& rs = stateOf(realm);
  auto o = object::ToObject(*rs.obj, self);
  if (!o) return std::unexpected(o.error());
  const Value ov = object::ObjectValue(*o);
  auto f = (*o)->Get(*rs.obj, rs.obj->Key("join"), ov);
  if (!f) return std::unexpected(f.error());
  if (object::IsCallableValue(*f)) return callFunction(rs, *f, ov, {});
  return objectProtoToString(realm, ov, {});
}

}  // namespace zolt::engine
