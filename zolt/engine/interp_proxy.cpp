// Calls and construction of callable proxies.
#include "zolt/engine/interp_proxy.h"

#include <vector>

#include "zolt/object/proxy.h"

namespace zolt::engine {

bool isCallableProxy(Value v) {
  const object::Object* o = asObject(v);
  return o != nullptr && o->cls == object::ClassProxy &&
         o->pkind == object::kPayloadCallableProxy;
}

Value callProxy(RealmState& rs, Value callee, Value self, std::span<const Value> args) {
  if (rs.obj->callDepth >= kMaxCallDepth) {
    return rs.throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded");
  }
  // The arguments may be registers of the caller, which a trap's frames can move: copy them.
  gc::RootedVector<Value> copy(rs.heap);
  for (const Value& v : args) copy.push_back(v);
  rs.obj->callDepth++;
  auto r = object::ProxyCall(*rs.obj, object::AsObjectPtr(callee), self,
                             std::span<const Value>(copy.data(), copy.size()));
  rs.obj->callDepth--;
  if (!r) return rs.fromError(r.error());
  return *r;
}

base::Result<Value> constructProxy(RealmState& rs, Value callee, std::span<const Value> args,
                                   Value newTarget) {
  object::Object* o = asObject(callee);
  const object::ProxyData* pd = o != nullptr ? object::ProxyDataOf(o) : nullptr;
  if (pd == nullptr || !pd->ctor) {
    return std::unexpected(rs.obj->NewError(object::KindTypeError, "%s is not a constructor",
                                            {DisplayString(callee)}));
  }
  if (rs.obj->callDepth >= kMaxCallDepth) {
    return std::unexpected(
        rs.obj->NewError(object::KindRangeError, "Maximum call stack size exceeded"));
  }
  rs.obj->callDepth++;
  auto r = object::ProxyConstruct(*rs.obj, o, args, object::IsUndefined(newTarget) ? callee : newTarget);
  rs.obj->callDepth--;
  return r;
}

}  // namespace zolt::engine
