// The engine's module records: the linked graph's data, and per realm the module map with its
// instances, their evaluation state and the host values of scripts and modules.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zolt/engine/interp_internal.h"
#include "zolt/engine/module.h"

namespace zolt::engine {

// The names a module's namespace exposes (sorted by UTF-16 code units) and the binding of each.
struct NsLayout {
  std::vector<std::string> names;
  std::vector<ModuleBinding> targets;
};

struct ModuleRecord {
  Template key;   // the template the host supplied: the module's identity
  Template code;   // what runs: the key, or its early-exports variant
  std::vector<std::int32_t> deps;        // per request, the record index
  std::vector<ModuleBinding> imports;    // per import entry, the resolved binding
  std::shared_ptr<const NsLayout> ns;    // computed for the root and namespace targets only
  std::any host;
};

struct GraphData {
  std::vector<ModuleRecord> records;
  std::vector<std::string> exports;  // byte order
  std::vector<ModuleBinding> bindings;
};

// Module status in a realm.
enum class ModuleStatus : std::uint8_t { Linked = 0, Evaluating = 1, EvaluatingAsync = 2, Evaluated = 3 };

struct ModuleInstance {
  Template key;
  Template code;
  FuncMeta* meta = nullptr;
  Value fn = object::Undefined();  // the top-level closure
  Env* env = nullptr;
  std::vector<ModuleInstance*> deps;
  Value ns = object::Undefined();
  ModuleStatus status = ModuleStatus::Linked;
  base::Error err;
  std::uint32_t dfsIndex = 0;
  std::uint32_t dfsAncestor = 0;
  ModuleInstance* cycleRoot = nullptr;
  std::int64_t asyncOrder = 0;  // 0 none, > 0 an async evaluation in progress, -1 finished
  std::vector<ModuleInstance*> asyncParents;
  std::uint32_t pending = 0;
  Value capability = object::Undefined();  // the promise handed out for it as a root
  Value body = object::Undefined();        // the promise of its async body
  bool ran = false;
};

// The host value and cached import.meta of a script or module (by its root metadata).
struct ScriptOrModuleRef {
  std::any host;
  Value meta = object::Undefined();
};

struct ModuleState {
  explicit ModuleState(RealmState& rs);
  ~ModuleState();
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  RealmState& rs;
  std::uint64_t rootsId = 0;
  std::unordered_map<const bytecode::Function*, std::unique_ptr<ModuleInstance>> instances;
  std::int64_t asyncOrder = 0;
  std::unordered_map<const FuncMeta*, ScriptOrModuleRef> refs;
  std::shared_ptr<const ImportHooks> hooks;
};

// The realm's module map, made on first use.
ModuleState& modulesOf(RealmState& rs);

// Instantiates every record of the graph that the realm has no instance for; the root instance.
base::Result<ModuleInstance*> instantiateGraph(RealmState& rs, const GraphData& graph);
// Evaluates an instance and what it depends on: a promise object for an asynchronous
// evaluation, undefined otherwise.
base::Result<Value> evaluateModule(RealmState& rs, ModuleInstance* m);
// Ends every asynchronously evaluating module with err once the jobs it waits on are dropped.
void stopModules(RealmState& rs, const base::Error& err);
// The namespace object of record index (made on first use).
Value namespaceOf(RealmState& rs, const GraphData& graph, std::int32_t index);
// The instance of a graph record in this realm, or null.
ModuleInstance* instanceOf(RealmState& rs, const GraphData& graph, std::int32_t index);

// Runs a module's body with one more call level; its completion value (an async module's body
// promise).
base::Result<Value> runModuleBody(RealmState& rs, ModuleInstance* m);

// ---- asynchronous evaluation (module_async.cpp) ----
// Runs the body of an async module, or of a module whose async dependencies have finished.
base::Status startAsyncModule(RealmState& rs, ModuleInstance* m);
// The promise of an asynchronous evaluation of m as a root (made on first use).
base::Result<Value> asyncCapability(RealmState& rs, ModuleInstance* m);
// Whether v is a promise that is already rejected.
bool promiseRejected(Value v);
// The end of a host entry that ran modules: drains the job queue when the depth is back at 0.
base::Status endModuleEntry(RealmState& rs);

// The module opcodes: GetImport, GetImportW, ImportCall and ImportMeta.
std::int64_t moduleOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                      std::uint32_t pc);

}  // namespace zolt::engine
