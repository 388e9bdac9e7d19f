// import(): loads, links and evaluates a module through the realm's import hooks and settles a
// promise with its namespace.
#include "zolt/engine/module_internal.h"

namespace zolt::engine {

Value importCall(RealmState& rs, const FuncMeta* root, Value specifier) {
  (void)root;
  (void)specifier;
  return rs.throwError(ErrorKind::KindSyntaxError, "import() is not supported yet");
}

}  // namespace zolt::engine
