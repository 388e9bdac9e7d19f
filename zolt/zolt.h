// The JavaScript engine as a host uses it (package zolt): compiled modules and scripts shared
// between runtimes, linking with the host's resolver, the importer behind import() and
// import.meta, and runtimes that load a module, call its hooks and any script function, run
// scripts, settle host promises and can be interrupted from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/type_desc.h"
#include "zolt/engine/decode.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/host.h"
#include "zolt/engine/host_convert.h"
#include "zolt/engine/host_lazy.h"
#include "zolt/engine/json_loss.h"
#include "zolt/engine/memory.h"
#include "zolt/engine/module.h"

namespace zolt {

using Value = engine::Value;
using Realm = engine::Realm;
// A script exception: the thrown value and its text.
using Exception = engine::Exception;
// A run ended by Interrupt (the memory limit and RunContext's deadline included); Unwrap gives
// the interrupt value.
using InterruptedError = engine::InterruptedError;
// An internal fault of the engine or a C++ exception of a host callback, caught by the runtime.
using InternalError = engine::InternalError;
// A host callback called from script: (realm, this, arguments) → value or error.
using NativeFunc = engine::HostFunc;

// ---- exported errors (compared with base::Is) ----
inline const base::Error ErrNoResolver = engine::ErrNoResolver;
inline const base::Error ErrForeignFunction = engine::ErrForeignFunction;
inline const base::Error ErrEvaluationPending = engine::ErrEvaluationPending;
// Every memory-limit error unwraps to it, inside an InterruptedError too.
inline const base::Error ErrMemoryLimit = engine::ErrMemoryLimit;
// A limit hit: limit, bytes allocated since the last measurement, live bytes, script stack.
using MemoryLimitError = engine::MemoryLimitError;
// The runtime's memory and interpreter statistics (Runtime::Stats).
using Stats = engine::Stats;
inline const base::Error ErrTooDeep = engine::ErrTooDeep;
inline const base::Error ErrValueTooLarge = engine::ErrValueTooLarge;

// ---- lazy host values ----
// Host maps and lists handed over as std::shared_ptr<const T> (boxed in a base::Dynamic) reach
// scripts by reference and are converted only where a script looks inside; ToHost gives an
// unchanged one back as the same shared_ptr (zolt/engine/host_lazy.h).
using HostAnyMap = engine::HostAnyMap;
using HostTextMap = engine::HostTextMap;
using HostListMap = engine::HostListMap;
using HostAnyList = engine::HostAnyList;
using HostTextList = engine::HostTextList;
using HostMapList = engine::HostMapList;

// ---- JSON exchange ----
// Options of Runtime::AppendJSONWith: Strict reports the first value the JSON text would lose
// (a member left out, a value written as null, an object whose contents are not written) as a
// LossyJSONError instead of writing the text.
struct JSONOptions {
  bool Strict = false;
};
// Path ("$" and the steps to the value), Value (how the value is named), Omitted, Object.
using LossyJSONError = engine::LossyJSONError;

// A compile error, or an import name that does not resolve: "file:line:col: SyntaxError: msg".
struct SyntaxError {
  std::string File;
  int Line = 0;
  int Column = 0;
  std::string Message;
  std::string Error() const;
};

// A module request the resolver could not satisfy: "file:line:col: cannot resolve module
// \"spec\": cause". Unwrap gives the cause.
struct ResolveError {
  std::string File;
  int Line = 0;
  int Column = 0;
  std::string Specifier;
  base::Error Err;
  std::string Error() const;
  base::Error Unwrap() const { return Err; }
};

class Module;
class Script;
class Runtime;
using ModulePtr = std::shared_ptr<const Module>;
using ScriptPtr = std::shared_ptr<const Script>;

// What requested a module: the module holding a static import, or the module or script that
// calls import(). Only Module and Script are referrers.
class Referrer {
 public:
  virtual ~Referrer() = default;
  virtual std::string Name() const = 0;

 private:
  friend class Module;
  friend class Script;
  Referrer() = default;
  virtual void referrer() const = 0;
};

// Maps a specifier requested by `from` (null when the requesting code has no referrer) to a
// compiled module. The same importer may serve runtimes on several threads, so a resolver
// shared that way must allow concurrent calls.
using Resolver =
    std::function<base::Result<ModulePtr>(const Referrer* from, std::string_view specifier)>;

// An exported function, or a function reached from an export by a property path.
class Hook {
 public:
  // The export name and the path elements joined with ".".
  const std::string& Name() const { return name_; }

 private:
  friend class Module;
  friend class Runtime;
  ModulePtr mod_;
  std::int64_t slot_ = 0;  // >= 0: a slot of the module's own environment; -n-1: linked binding n
  std::vector<object::PropertyKey> keys_;
  std::string name_;
};

// The compiled template of a module: immutable, independent of any runtime, shared by every
// holder and usable from several threads at once. A module returned by Link also carries its
// linked graph.
class Module final : public Referrer, public std::enable_shared_from_this<Module> {
 public:
  struct Linked {
    std::shared_ptr<const engine::ModuleGraph> g;
    std::vector<std::string> exports;             // sorted
    std::vector<engine::ModuleBinding> bindings;  // one per export
  };
  // Made by CompileWith and Link.
  Module(engine::Template code, bool ts, std::shared_ptr<const Linked> linked);

  // The source name.
  std::string Name() const override;
  // A linked module's export names as its graph resolves them (sorted); else its own exports.
  std::vector<std::string> Exports() const;
  // The specifiers it requests, in source order.
  std::vector<std::string> Requests() const;
  // The hook of an export, optionally followed by a property path ("0" and other canonical
  // array indices address elements). "zolt: hook not found" when there is no such export.
  base::Result<zolt::Hook> Hook(std::string_view name,
                                std::initializer_list<std::string_view> path = {}) const;
  bool TypeScript() const { return ts_; }
  // The link result, or null for an unlinked module.
  const std::shared_ptr<const Linked>& LinkedGraph() const { return linked_; }
  const engine::Template& Code() const { return code_; }

  // The graph of this module alone (cached; the first one stored wins).
  base::Result<std::shared_ptr<const engine::ModuleGraph>> SelfGraph() const;
  // The variant whose exported declarations are initialised first (cached likewise).
  base::Result<engine::Template> EarlyExports() const;

 private:
  void referrer() const override {}
  engine::Template code_;
  bool ts_ = false;
  std::shared_ptr<const Linked> linked_;
  mutable std::atomic<std::shared_ptr<const bytecode::Function>> early_;
  mutable std::atomic<std::shared_ptr<const engine::ModuleGraph>> self_;
};

// A compiled classic script: immutable and shareable like a module.
class Script final : public Referrer {
 public:
  // Made by CompileScriptWith.
  Script(std::string name, engine::Template code)
      : name_(std::move(name)), code_(std::move(code)) {}
  std::string Name() const override { return name_; }
  const engine::Template& Code() const { return code_; }

 private:
  void referrer() const override {}
  std::string name_;
  engine::Template code_;
};

// Compiles module (or classic script) source, as erasable TypeScript when ts is set. A context
// given stops the parse and the compile when it ends; its error comes back unchanged. Syntax
// errors come back as SyntaxError.
base::Result<ModulePtr> CompileWith(std::string name, std::string_view src, bool ts = false,
                                    const base::Context* ctx = nullptr);
base::Result<ScriptPtr> CompileScriptWith(std::string name, std::string_view src, bool ts = false,
                                          const base::Context* ctx = nullptr);

// Links a module and everything it requests into a new linked module; a module that requests
// nothing (and uses neither import() nor import.meta) is returned as it is. The first module
// value the resolver returns for a compiled code is the one used for it from then on.
base::Result<ModulePtr> Link(const ModulePtr& m, const Resolver& resolve = {});

// The host's hooks for import() and import.meta, shared by every runtime made with it. Fill
// Resolve and Meta before the first runtime is made; the engine's hook table is then filled
// once. Resolve and Meta may be called from the threads of all those runtimes at once.
class Importer {
 public:
  Resolver Resolve;
  // Called when a module first reads import.meta: the realm, the module (null when unknown) and
  // the import.meta object.
  std::function<base::Status(Realm& realm, const Module* module, Value meta)> Meta;

  // The engine's hook table over this importer (filled on first use, the same afterwards). The
  // importer must outlive every runtime that uses it.
  std::shared_ptr<const engine::ImportHooks> EngineHooks();

 private:
  base::Result<std::shared_ptr<const engine::ModuleGraph>> linkOnDemand(const ModulePtr& m);
  std::once_flag once_;
  std::shared_ptr<const engine::ImportHooks> hooks_;
  // Graphs of modules linked for import(), by module value; an insert keeps the first graph.
  std::mutex mu_;
  std::unordered_map<const Module*, std::pair<ModulePtr, std::shared_ptr<const engine::ModuleGraph>>>
      links_;
};

// A host value SetGlobal accepts: undefined (monostate), null, a boolean, an integer, a
// number, a text, an engine value of this runtime, or any host value FromHost converts.
using HostValue = std::variant<std::monostate, std::nullptr_t, bool, std::int64_t, double,
                               std::string, Value, base::Dynamic>;

// Host values exchanged with scripts (see zolt/engine/host_convert.h for the whole model): a host
// big integer, a symbol the host holds, and a script value the host keeps (boxed in a Dynamic).
using BigInteger = engine::BigInteger;
using SymbolRef = engine::SymbolRef;
using Handle = gc::Persistent<Value>;

struct RuntimeOptions {
  // false: the realm runs on the process-wide shared template of intrinsics.
  bool OwnIntrinsics = false;
  std::string Locale;
  std::shared_ptr<zolt::Importer> Importer;
  // The longest source, in bytes, that eval and Function compile: 0 the default of 1 MiB,
  // negative no limit; clamped to 32 bits.
  std::int64_t MaxDynamicSource = 0;
  bool DisableDynamicCode = false;
  // Bytes; 0 or less: no limit.
  std::int64_t MemoryLimit = 0;
};

// A promise that only the host settles, with its two settle functions (runtime thread only; a
// second settle does nothing).
struct HostPromise {
  Value Promise;
  std::function<base::Status(Value)> Resolve;
  std::function<base::Status(Value)> Reject;
};

// Promise states as PromiseResult reports them.
enum class PromiseState : std::uint8_t { Pending = 0, Fulfilled = 1, Rejected = 2 };
struct PromiseInfo {
  PromiseState State = PromiseState::Pending;
  Value Result = object::Undefined();
  bool IsPromise = false;
};
// The state and result of a promise; pending, undefined and false for any other value.
PromiseInfo PromiseResult(Value v);

// One realm with its own heap and the one module loaded into it. Used by one thread at a time
// (a second thread entering during a call gets an error); only Interrupt and ClearInterrupt may
// be called from any thread. No C++ exception leaves any operation.
class Runtime {
  struct Private {};

 public:
  explicit Runtime(Private);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Frees the heap; values and handles of the runtime are dead afterwards (persistent handles
  // become no-ops). Every later operation fails.
  void Close();

  engine::Realm& Realm() { return *realm_; }
  ModulePtr Module() const { return mod_; }

  // Loads and evaluates a module (linked, or without requests); at most once per runtime.
  base::Status Load(const ModulePtr& m);
  // A binding of the loaded module's exports (not found while uninitialised; function-like
  // values are withheld once loading failed).
  std::pair<Value, bool> Export(std::string_view name);
  // Whether the hook names a function: not found and not-a-function give false without error.
  std::pair<bool, base::Error> Has(const zolt::Hook& h);
  base::Result<Value> Call(const zolt::Hook& h, std::span<const Value> args = {});
  base::Result<Value> Call(const zolt::Hook& h, std::initializer_list<Value> args) {
    return Call(h, std::span<const Value>(args.begin(), args.size()));
  }
  base::Result<Value> CallFunction(Value fn, Value self, std::span<const Value> args = {});
  base::Result<Value> CallFunction(Value fn, Value self, std::initializer_list<Value> args) {
    return CallFunction(fn, self, std::span<const Value>(args.begin(), args.size()));
  }
  // A property of any value; undefined and null give undefined without running anything.
  base::Result<Value> Get(Value v, std::string_view name);
  base::Status SetGlobal(std::string_view name, const HostValue& v);
  // ---- host values ----
  // A host value as a script value (the model of zolt/engine/host_convert.h).
  base::Result<Value> FromHost(const base::Dynamic& v);
  // A script value as a host value; fails on the first value it cannot convert (a throwing
  // getter, a cycle, nesting past 10000 levels, a sparse array far longer than its elements).
  base::Result<base::Dynamic> ToHost(Value v);
  // ToHost, then the JSON library's text of the host value decoded into *dst.
  template <typename T>
  base::Status ToHostInto(Value v, T* dst) {
    return ToHostIntoValue(v, base::TypeOf<T*>(), dst);
  }
  // The same with the destination's reference type t (a pointer type) and its address.
  base::Status ToHostIntoValue(Value v, const base::TypeDesc* t, void* target);

  // A function object over a host callback; a negative length counts as 0.
  base::Result<Value> Function(std::string_view name, int length, NativeFunc fn);
  // Runs a script with this = the global object: its completion value.
  base::Result<Value> RunScript(const ScriptPtr& s);

  // The thrown value behind an error (an Exception's value, an Error object for a host error;
  // undefined and false for none or an interruption).
  std::pair<Value, bool> ThrownValue(const base::Error& err);
  // The stack text of a script exception's thrown Error object, else "".
  std::string StackTrace(const base::Error& err);

  // ---- host promises ----
  base::Result<HostPromise> NewPromise();
  // Called on the runtime's thread when a promise without handler is rejected (operation
  // Reject) and when a handler is later attached (Handle); null removes it.
  void SetPromiseRejectionTracker(
      std::function<void(Value promise, engine::PromiseRejectionOperation op)> tracker);

  // ---- interruption (any thread) ----
  // Both may race with Close on the owner's thread: after Close they do nothing.
  void Interrupt(base::Error value = {});
  void ClearInterrupt();
  // Runs fn under ctx: a context that ends meanwhile interrupts the realm with its cause (the
  // realm stays interrupted until ClearInterrupt).
  base::Status RunContext(const base::Context& ctx, const std::function<base::Status(Runtime&)>& fn);

  // ---- memory (runtime thread) ----
  // The limit in bytes (0 or less: none). A script that passes it is interrupted with a
  // MemoryLimitError; the runtime runs again after ClearInterrupt.
  void SetMemoryLimit(std::int64_t limit);
  std::int64_t MemoryLimit();
  zolt::Stats Stats();
  // Starts a new request period (RequestAllocatedBytes from 0).
  void ResetAllocation();
  // Releases the scratch data of finished calls (large value stacks, regular-expression work
  // buffers and the last match) and starts a new request period; nothing while a call runs.
  // Hosts call it after each unit of work.
  void ReleaseCallData();
  // Memory the host takes on behalf of scripts; the interruption's error once over the limit.
  base::Status ChargeMemory(std::int64_t bytes);
  // The host's rebase point between units of work: StartRebase says whether a measurement is
  // due; RebaseAllocation measures then and answers a MemoryLimitError when live memory is over
  // the limit, without interrupting.
  bool StartRebase();
  base::Status RebaseAllocation();

  // ---- JSON exchange (runtime thread) ----
  // Appends v's JSON text to buf as UTF-8, as JSON.stringify writes it (lone surrogates as
  // \u escapes); undefined, a function or a symbol append "null". Script may run (toJSON,
  // getters, proxy traps) and the promise jobs it queues run before the call returns; buf is
  // appended to only after that, and on any error it is left at the length it came with.
  base::Status AppendJSON(std::string& buf, Value v);
  base::Status AppendJSONWith(std::string& buf, Value v, JSONOptions opts);
  // Parses JSON text (bytes: ASCII and valid UTF-8 are read as they are, other bytes as
  // U+FFFD). ParseJSON first charges the text's length to the memory account: over the limit
  // it parses nothing and returns the interruption. Parse errors are SyntaxError exceptions.
  base::Result<Value> ParseJSON(std::string_view text);
  base::Result<Value> ParseJSONString(std::string_view text);
  // Decodes v into *dst as the JSON library's decoder reads v's JSON text (AppendJSON's
  // text): what does not fit the destination's type is the decoder's error.
  template <typename T>
  base::Status Unmarshal(Value v, T* dst) {
    return UnmarshalValue(v, base::TypeOf<T*>(), dst);
  }
  // Unmarshal with the destination's reference type t (a pointer type) and its address.
  base::Status UnmarshalValue(Value v, const base::TypeDesc* t, void* target);

  // ---- bounded decodes (runtime thread) ----
  // ToHost, ToHostInto and Unmarshal with bounds on the size of the decoded value's JSON text
  // (MaxBytes bytes, MaxNodes values; 0 or less: no bound of that kind). A value past a bound
  // fails with an error wrapping ErrValueTooLarge before anything is decoded; so does nesting
  // past 10000 levels once a bound is set. With neither bound set these are the plain
  // operations.
  using DecodeOptions = engine::DecodeOptions;
  base::Result<base::Dynamic> ToHostWith(Value v, DecodeOptions opts);
  template <typename T>
  base::Status ToHostIntoWith(Value v, T* dst, DecodeOptions opts) {
    return ToHostIntoValueWith(v, base::TypeOf<T*>(), dst, opts);
  }
  base::Status ToHostIntoValueWith(Value v, const base::TypeDesc* t, void* target,
                                   DecodeOptions opts);
  template <typename T>
  base::Status UnmarshalWith(Value v, T* dst, DecodeOptions opts) {
    return UnmarshalValueWith(v, base::TypeOf<T*>(), dst, opts);
  }
  base::Status UnmarshalValueWith(Value v, const base::TypeDesc* t, void* target,
                                  DecodeOptions opts);

  // Runs body as a guarded host call (see engine::GuardedCall), also resetting this runtime's
  // argument stack after an internal fault. For packages built on the runtime.
  base::Result<Value> Guarded(const std::function<base::Result<Value>()>& body);

 private:
  friend base::Result<std::unique_ptr<Runtime>> NewRuntime(RuntimeOptions options);
  base::Status closedError() const;
  // A scalar or a handle of this runtime as a script value (ErrForeignFunction for another's).
  base::Result<Value> fromHost(const HostValue& hv);
  base::Result<Value> lookupHook(const zolt::Hook& h);
  std::pair<Value, bool> exportOf(std::string_view name);
  base::Result<Value> callWithArgs(Value fn, Value self, std::span<const Value> args);
  void traceRoots(gc::Visitor& v);

  RuntimeOptions options_;
  std::unique_ptr<gc::Heap> heap_;
  std::unique_ptr<engine::Realm> realm_;
  // Interrupt and ClearInterrupt from other threads count themselves in while they use realm_;
  // Close marks the runtime closing and waits for them to leave before freeing it.
  std::atomic<int> interrupters_{0};
  std::atomic<bool> closing_{false};
  std::uint64_t rootsId_ = 0;
  ModulePtr mod_;
  std::shared_ptr<const engine::ModuleGraph> graph_;
  bool evaluated_ = false;  // the module's evaluation started
  base::Error failed_;
  std::vector<Value> argStack_;  // traced by the runtime's root callback
  std::size_t jsonSizeHint_ = 0;  // the length of the last AppendJSON text
};

base::Result<std::unique_ptr<Runtime>> NewRuntime(RuntimeOptions options = {});

// Installs the bytecode compiler as the engine's compiler for eval, Function and other code
// built from strings; runs once per process (NewRuntime and the compile functions call it).
void InstallCompiler();

}  // namespace zolt
