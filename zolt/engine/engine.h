// The engine's execution core as the host and the other engine packages see it: realms, running
// compiled scripts, calling functions, native functions, and the errors that leave the engine
// (package zolt/engine).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"
#include "zolt/gc/handles.h"
#include "zolt/gc/heap.h"
#include "zolt/object/realm.h"
#include "zolt/object/value.h"

namespace zolt::engine {

using object::Value;

class Realm;
struct RealmState;

// The seven kinds of error objects (the object model's error kinds).
using ErrorKind = object::ErrorKind;

// A JavaScript throw that reached the host: the object model's exception record, which keeps
// the thrown value alive while the error lives.
using Exception = object::Exception;

// An interrupted run: never caught by script. `cause` is the interrupt's payload when it is an
// error (the memory-limit error, for one).
struct InterruptedError {
  base::Error cause;
  std::string Error() const {
    return cause ? "interrupted: " + cause.message() : std::string("interrupted");
  }
  base::Error Unwrap() const { return cause; }
};

// Which dispatch form `run` uses: threaded code where the compiler offers it, or the portable
// switch. Both run every program alike; tests run their tables through both.
enum class Dispatch : std::uint8_t { Threaded, Switch };

struct RealmOptions {
  Dispatch dispatch = Dispatch::Threaded;
  // Run on the process-wide frozen template of intrinsics (built once, shared by every such
  // realm on any thread; scripts cannot change the intrinsics) instead of a private set.
  bool sharedIntrinsics = false;
};

// A native function: (realm, this, arguments) → value, or an error (Throw for a script throw).
using NativeFunc = base::Result<Value> (*)(Realm& realm, Value self, std::span<const Value> args);
// A native constructor's construct behaviour: (realm, arguments, new.target) → the new object.
using NativeCtor = base::Result<Value> (*)(Realm& realm, std::span<const Value> args,
                                           Value newTarget);

// A realm: intrinsics, global bindings, the value stack and the call state of one thread of
// script. Created on the heap of its runtime; used by one thread at a time.
class Realm {
 public:
  ~Realm();
  Realm(const Realm&) = delete;
  Realm& operator=(const Realm&) = delete;

  gc::Heap& heap() const;
  RealmState& state() { return *state_; }

  // Other threads ask a running script to stop: a negative word ends the run at the next
  // backward jump or frame entry with InterruptedError, whose cause is `value`. Both are
  // lock-free and callable from any thread; racing calls leave the realm either interrupted
  // with a value or cleared. The count of interrupts survives clearing.
  void Interrupt(base::Error value = {});
  void ClearInterrupt();
  bool Interrupted() const;
  // The InterruptedError carrying the current value while interrupted, else no error.
  base::Error CheckInterrupt() const;
  std::int64_t InterruptCount() const;

  // Nested calls in progress (each entry into script counts one).
  int CallDepth() const;

  // Whether the realm runs on the process-wide shared template of intrinsics.
  bool HasSharedIntrinsics() const;

  // Scratch memory of finished calls, released between calls into the engine (both do nothing
  // while a call is in progress). ReleaseScratch drops the value stack (above 4096 values) and
  // the frame array (above 256 entries) when no frame is active, clears the stack above its top,
  // the regular-expression subjects and matcher buffers, and observes the arrays the allocation
  // sites watch. ReleaseCallData also forgets the last regular-expression match (the RegExp
  // legacy static properties) and starts a new allocation period of the memory account; hosts
  // call it after each call.
  void ReleaseScratch();
  void ReleaseCallData();

  // A global binding (the minimal global object of this stage): defines or replaces it.
  base::Status SetGlobal(std::string_view name, Value value);
  // The binding's value, or undefined with false.
  std::pair<Value, bool> GetGlobal(std::string_view name);

  // Code compiled from strings at run time: the most source text compiled at once (in code units
  // and in bytes; 0 gives the default of 1 MiB, a negative limit none) and a switch that refuses
  // all of it.
  std::int64_t MaxDynamicSource() const;
  void SetMaxDynamicSource(std::int64_t n);
  bool DynamicCodeDisabled() const;
  void SetDynamicCodeDisabled(bool off);

 private:
  friend base::Result<std::unique_ptr<Realm>> NewRealmWith(gc::Heap& heap, RealmOptions options);
  friend struct RealmAccess;
  explicit Realm(std::unique_ptr<RealmState> state);
  std::unique_ptr<RealmState> state_;
};

base::Result<std::unique_ptr<Realm>> NewRealmWith(gc::Heap& heap, RealmOptions options = {});

// Runs a compiled classic script in the realm with this = the global object.
base::Result<Value> RunScript(Realm& realm, const std::shared_ptr<const bytecode::Function>& script);

struct Env;

// The environment of an evaluated module body (its exports live in its slots) and the module
// record that names them. The environment stays alive while the record does.
struct ModuleEnv {
  std::shared_ptr<gc::Persistent<Env*>> env;
  std::shared_ptr<const bytecode::Module> module;
};

// Evaluates a compiled module that requests no other module, with this undefined. A body that
// throws gives its environment together with the exception.
struct ModuleResult {
  ModuleEnv env;
  base::Error err;
};
ModuleResult EvaluateModule(Realm& realm, const std::shared_ptr<const bytecode::Function>& module);

// Calls a function value with this and arguments, counting one call level.
base::Result<Value> CallObject(Realm& realm, Value fn, Value self, std::span<const Value> args);

// A native function object with a name and length.
base::Result<Value> NewNativeFunction(Realm& realm, NativeFunc fn, std::string_view name,
                                      int length);

// A native constructor: `call` for a plain call (null: TypeError "Constructor %s requires
// 'new'"), `construct` for new (null: the function is not a constructor).
base::Result<Value> NewNativeConstructor(Realm& realm, std::string_view name, int length,
                                         NativeFunc call, NativeCtor construct);

// new fn(...args) with new.target (undefined: fn itself), counting one call level.
base::Result<Value> Construct(Realm& realm, Value fn, std::span<const Value> args,
                              Value newTarget = object::Undefined());

// The error value of a script throw of v.
base::Error Throw(Realm& realm, Value v);
// A new error object of the kind with the message, thrown (wrapped in an Exception).
base::Error ThrowError(Realm& realm, ErrorKind kind, std::string_view message);
base::Error TypeError(Realm& realm, std::string_view message);
base::Error RangeError(Realm& realm, std::string_view message);

// The thrown value of an error: an Exception's value (catchable), nothing for an interrupt, and
// for any other (host) error a new Error object whose message is the error's text.
std::pair<Value, bool> ThrownValue(Realm& realm, const base::Error& err);

// A value shown inside a message: strings quoted, functions and objects by their debug text,
// everything else by its default text.
std::string DisplayString(Value v);
// The host-facing text of a thrown value: an error's "Name: message", a string unquoted.
std::string ErrorDisplayString(Realm& realm, Value v);

// The default text of a value (what print shows): numbers as JavaScript spells them, strings as
// their text, errors as "Name: message".
std::string ValueText(Realm& realm, Value v);

// One captured call site of an error's stack: the function, the receiver object (or the
// prototype standing for a primitive receiver; null when there is none), the instruction index (0
// for native functions) and the call-site flags (bit 0 a construct call, bit 1 a receiver, bit 2
// a primitive receiver, bits 8-15 its class code).
struct StackFrame {
  object::Object* Fn = nullptr;
  object::Object* Recv = nullptr;
  std::uint32_t PC = 0;
  std::uint32_t Flags = 0;
};
using StackCaptureHook = std::function<std::vector<StackFrame>(Realm&)>;
using StackFormatHook = std::function<std::string(Realm&, std::span<const StackFrame>)>;

// Replaces how the realm's new error objects record and show their stacks: the call sites come
// from capture alone (no skip function; Error.stackTraceLimit is not consulted) and the lines
// after the header from format (none, or an empty text: the header alone).
void SetStackHooks(Realm& realm, StackCaptureHook capture, StackFormatHook format);

// The stack text of an error object (built on first use); empty for other values and for an
// error whose stack is not a string.
std::string StackTrace(Realm& realm, Value v);
// The compiler as the engine reaches it for code built from strings at run time (eval, scripts
// given as text, dynamic functions). The engine contains none: the host installs one.
class Compiler {
 public:
  using Stop = std::function<base::Error()>;
  using Result = base::Result<std::shared_ptr<const bytecode::Function>>;
  virtual ~Compiler() = default;
  // scope: the caller's environment description of a direct eval, null for an indirect one.
  virtual Result CompileEval(std::string name, std::shared_ptr<const std::string> src,
                             std::shared_ptr<const bytecode::EvalScope> scope, const Stop& stop) = 0;
  virtual Result CompileFunction(std::string name, std::string_view params, std::string_view body,
                                 bool generator, bool async, const Stop& stop) = 0;
  virtual Result CompileScript(std::string name, std::shared_ptr<const std::string> src,
                               const Stop& stop) = 0;
};

// A Compiler over any object with the same three operations (the compiler package's hook).
template <typename Hook>
class HookCompiler final : public Compiler {
 public:
  explicit HookCompiler(Hook hook) : hook_(std::move(hook)) {}
  Result CompileEval(std::string name, std::shared_ptr<const std::string> src,
                     std::shared_ptr<const bytecode::EvalScope> scope, const Stop& stop) override {
    return hook_.CompileEval(std::move(name), std::move(src), std::move(scope), stop);
  }
  Result CompileFunction(std::string name, std::string_view params, std::string_view body,
                         bool generator, bool async, const Stop& stop) override {
    return hook_.CompileFunction(std::move(name), params, body, generator, async, stop);
  }
  Result CompileScript(std::string name, std::shared_ptr<const std::string> src,
                       const Stop& stop) override {
    return hook_.CompileScript(std::move(name), std::move(src), stop);
  }

 private:
  Hook hook_;
};

// Installs the process-wide compiler (null removes it); it must outlive its use.
void SetCompiler(Compiler* c);

// Runs a classic script given as text in the realm, with this = the global object.
base::Result<Value> EvalScript(Realm& realm, std::string_view name, std::string_view source);

// The behaviour of the realm's global `eval` (an indirect eval).
base::Result<Value> GlobalEval(Realm& realm, Value self, std::span<const Value> args);

// ---- arrays for hosts (on the realm's thread only) ----

// A new Array holding copies of the values (length = their count); RangeError "Invalid array
// length" past 2^32 - 1 values.
base::Result<Value> NewArray(Realm& realm, std::span<const Value> values);
// A new Array of that length whose elements are all absent.
Value NewArrayLen(Realm& realm, std::uint32_t length);
// A new empty Array with room for `capacity` elements (0 means 4).
Value NewArrayCap(Realm& realm, std::uint32_t capacity);
// The length of an Array; 0 for any other value.
std::uint32_t ArrayLength(Value v);
// The live dense element list of an object (a hole marks an absent element; elements past it
// may be sparse); empty for other values. Valid until the script next changes the object's
// elements; writes through it bypass every check.
std::span<Value> Elements(Value v);
// Whether v is an Array whose dense list holds every element: no hole below its length and no
// sparse element. Elements then gives them all.
bool IsDenseArray(Value v);
// Appends the values at the end of an Array as a script's push would; false, with nothing
// appended, when the array refuses (read-only length, not extensible, shared intrinsic).
bool Push(Realm& realm, Value array, std::span<const Value> values);
// Sets an Array's length as an assignment does (truncating), reporting a refusal as false.
base::Result<bool> SetLength(Realm& realm, Value array, std::uint32_t length);

// ---- array buffers and typed arrays for hosts (on the realm's thread only) ----

// An opaque token; only its identity counts. A host that owns a buffer's storage keeps one.
struct ArrayBufferDetachKey {
  char unused = 0;
};

struct ArrayBufferOptions {
  const ArrayBufferDetachKey* DetachKey = nullptr;
  // The storage belongs to the host's own memory accounting.
  bool ExternallyAccounted = false;
};

// Bytes a host lends to a buffer: valid until `release(context)` runs, which happens once no
// buffer uses them any longer (collected, detached, or moved by a resize or transfer). The
// engine never frees them itself. A null release lends them for good.
struct HostBytes {
  std::uint8_t* data = nullptr;
  std::int64_t length = 0;
  void (*release)(void* context) = nullptr;
  void* context = nullptr;
};

// A fixed-length ArrayBuffer over the host's bytes, without copying; RangeError "Array buffer
// allocation failed" past 2^31 - 1 bytes (the bytes are then released at once).
base::Result<Value> NewArrayBuffer(Realm& realm, HostBytes bytes);
base::Result<Value> NewArrayBufferWithOptions(Realm& realm, HostBytes bytes, ArrayBufferOptions options);
// A fixed-length Uint8Array over a new ArrayBuffer of the host's bytes; prototype undefined means
// the realm's Uint8Array.prototype.
base::Result<Value> NewUint8Array(Realm& realm, HostBytes bytes, Value prototype);

// Detaches an ArrayBuffer whose key is `key` (null for a buffer made without one): its bytes are
// dropped and every view on it is out of bounds from then on. TypeError "DetachArrayBuffer: %s
// is not an ArrayBuffer" for any other value, "ArrayBuffer has a host detach key" for a wrong key.
base::Status DetachArrayBufferWithKey(Realm& realm, Value buffer, const ArrayBufferDetachKey* key);
base::Status DetachArrayBuffer(Realm& realm, Value buffer);

// The bytes a buffer, DataView or typed array currently views (empty when detached or out of
// bounds), and false for any other value. They alias the buffer and stay valid only until the
// next operation that may resize, transfer or detach it.
struct BufferBytes {
  std::span<std::uint8_t> bytes;
  bool ok = false;
};
BufferBytes BufferData(Value v);
bool IsDetachedBuffer(Value v);

// A typed array's current elements in the element's machine type (Float16 as its bit patterns),
// over the same memory; ok false for other values and for storage not aligned to the element.
struct TypedElements {
  std::uint8_t kind = 0;  // 0 Int8 ... 11 BigUint64, in constructor order
  void* data = nullptr;
  std::int64_t count = 0;
  bool ok = false;
};
TypedElements TypedArrayElements(Value v);

}  // namespace zolt::engine
