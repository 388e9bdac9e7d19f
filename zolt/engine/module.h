// Modules as the host sees them: linking a root module template and everything it requests into
// an immutable graph (shared by any number of realms and threads), running a graph in a realm,
// reading its bindings, and the hooks through which script code imports modules at run time.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"
#include "zolt/engine/engine.h"

namespace zolt::engine {

using Template = std::shared_ptr<const bytecode::Function>;

// Linking a module that requests others without a resolver fails with this cause.
inline const base::Error ErrNoResolver = base::New("no resolver: the host must resolve the module's requests");
// An asynchronous module graph still waits on something after the job queue drained.
inline const base::Error ErrEvaluationPending =
    base::New("engine: module evaluation is still pending after the job queue drained");

// A binding of a graph: a record index and an environment slot of that module (-1: the module's
// namespace object).
struct ModuleBinding {
  std::int32_t Module = 0;
  std::int32_t Slot = 0;
  friend bool operator==(const ModuleBinding&, const ModuleBinding&) = default;
};

// The host's part in linking. Resolve answers request i of an importer; EarlyExports gives the
// variant of a module to run when the graph reaches its bindings before its body can have run;
// HostDefined gives the host value of a template that uses import(), import.meta or direct eval.
// Each may be empty.
struct LinkOptions {
  std::function<base::Result<Template>(const Template& importer, std::size_t request)> Resolve;
  std::function<base::Result<Template>(const Template& module)> EarlyExports;
  std::function<std::any(const Template& module)> HostDefined;
};

// A failure to link: a request that did not resolve (Err) or an export that is missing or
// ambiguous (Msg), at a position of Module.
struct LinkError {
  Template Module;
  int Line = 0;
  int Col = 0;
  std::string Specifier;
  base::Error Err;
  std::string Msg;
  std::string Error() const;
  base::Error Unwrap() const { return Err; }
};

struct GraphData;

// Every module reachable from a root, linked. Immutable; may be shared between realms and threads.
class ModuleGraph {
 public:
  explicit ModuleGraph(std::shared_ptr<const GraphData> data) : data_(std::move(data)) {}
  // The modules' templates in record order (the root first, the others in discovery order).
  std::vector<Template> Records() const;
  // The root's export names in byte order.
  std::vector<std::string> Exports() const;
  // The binding behind one of the root's exports.
  std::pair<ModuleBinding, bool> Binding(std::string_view name) const;
  const GraphData& data() const { return *data_; }

 private:
  std::shared_ptr<const GraphData> data_;
};

base::Result<std::shared_ptr<const ModuleGraph>> LinkModules(const Template& root,
                                                             const LinkOptions& options);

// -1, 0 or 1 as UTF-8 texts a and b compare by UTF-16 code units.
int compareUTF16(std::string_view a, std::string_view b);

// Runs a linked graph in the realm: instantiates what the realm has not seen yet, then evaluates
// the root and what it depends on. The promise (an object value; none when the graph finished
// synchronously) settles when an asynchronous evaluation ends.
struct GraphResult {
  ModuleEnv env;
  std::optional<Value> promise;
};
base::Result<GraphResult> EvaluateGraph(Realm& realm, const ModuleGraph& graph);

// The outcome of an asynchronous module evaluation once the job queue drained: for a rejected
// promise the given error when it is an interrupt, else the rejection as an exception; otherwise
// the given error; nothing for a fulfilled promise; an error while it is still pending.
base::Error ModuleEvaluationError(Realm& realm, Value promise, base::Error err);

// The current value of a graph binding in this realm (undefined and false when the module has no
// instance here or the binding is uninitialised).
std::pair<Value, bool> GraphBinding(Realm& realm, const ModuleGraph& graph, std::int32_t module,
                                    std::int32_t slot);

// Whether the root's body ran without a synchronous failure.
bool GraphRan(Realm& realm, const ModuleGraph& graph);

// How import() and import.meta reach the host. Load finds the module for a specifier (relative
// to the referrer's host value); Link links it; Meta fills a module's import.meta object.
//
// Load's result is a module's host value (empty when the host loaded none) in a class of its
// own, built only from a std::any: an expected of a bare std::any (or of an aggregate holding
// one) makes some compilers' constraint checks recurse, since std::any accepts an expected as
// its contents.
struct HostModule {
  HostModule() = default;
  static HostModule Of(std::any v) {
    HostModule m;
    m.value = std::move(v);
    return m;
  }
  std::any value;
};
struct ImportHooks {
  std::function<base::Result<HostModule>(Realm& realm, const std::any& referrer,
                                       const std::string& specifier)>
      Load;
  std::function<base::Result<std::shared_ptr<const ModuleGraph>>(Realm& realm,
                                                                 const std::any& module)>
      Link;
  std::function<base::Status(Realm& realm, const std::any& module, Value meta)> Meta;
};

// Installs the realm's import hooks (null removes them).
void SetImportHooks(Realm& realm, std::shared_ptr<const ImportHooks> hooks);
std::shared_ptr<const ImportHooks> GetImportHooks(Realm& realm);

// The host value of a script template that uses import() or direct eval (templates without that
// need are ignored).
base::Status SetHostDefined(Realm& realm, const Template& script, std::any value);

}  // namespace zolt::engine
