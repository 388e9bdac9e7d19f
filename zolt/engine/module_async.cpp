// Asynchronous module evaluation: modules with top-level await and the modules that wait for
// them.
#include "zolt/engine/module_internal.h"

namespace zolt::engine {

base::Status startAsyncModule(RealmState& rs, ModuleInstance* m) {
  (void)m;
  rs.throwError(ErrorKind::KindSyntaxError, "top-level await is not supported yet");
  return std::unexpected(rs.takeError());
}

base::Result<Value> asyncCapability(RealmState& rs, ModuleInstance* m) {
  (void)m;
  rs.throwError(ErrorKind::KindSyntaxError, "top-level await is not supported yet");
  return std::unexpected(rs.takeError());
}

bool promiseRejected(Value v) {
  (void)v;
  return false;
}

base::Status endModuleEntry(RealmState& rs) {
  (void)rs;
  return {};
}

}  // namespace zolt::engine
