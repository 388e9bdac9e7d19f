// The realm side of the engine's public interface (package zolt): guarded host calls, host
// functions with state, interruption with a value, foreign-value checks and the global
// operations hosts use to inspect and prune a realm.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/engine.h"

namespace zolt::engine {

// An internal fault of the engine (a broken invariant, a misuse, or a C++ exception thrown by a
// host callback) caught by a guarded host call. Value is the fault's text, Err the fault itself
// when it was an error, Stack the text of the host thread's stack where it was caught.
struct InternalError {
  std::string Value;
  base::Error Err;
  std::string Stack;
  std::string Error() const { return "zolt: internal error: " + Value; }
  base::Error Unwrap() const { return Err; }
};

// The state a guarded host call records on entry and restores after an internal fault.
struct CallState {
  std::int32_t depth = 0;
  std::uint32_t sp = 0;
  std::uint32_t frames = 0;
};
CallState SaveCallState(Realm& realm);

// Runs one host call into the realm. At the outermost level the calling thread becomes the
// heap's owner (its stack is scanned) and the stack guard follows it; a second thread that
// enters while a call is running gets an error instead. An internal fault anywhere below (no
// exception ever leaves this function) restores the recorded call state, runs `onFault` (the
// caller's own state), drops pending jobs at depth 0 and comes back as InternalError.
base::Result<Value> GuardedCall(Realm& realm, const std::function<base::Result<Value>()>& body,
                                const std::function<void()>& onFault = {});

// The RangeError "Maximum call stack size exceeded" when no further call level may start:
// kMaxCallDepth calls are active (the levels hosts raise included) or the native stack is
// nearly exhausted; else no error.
base::Error CheckCallLevel(Realm& realm);

// Raises the call depth by one around body (RangeError "Maximum call stack size exceeded" when
// kMaxCallDepth calls are already active); back at depth 0 the job queue drains, the body's own
// error winning over the jobs' errors.
base::Result<Value> WithCallLevel(Realm& realm, const std::function<base::Result<Value>()>& body);

// Raises an internal fault: the enclosing guarded call ends with InternalError carrying text.
[[noreturn]] void Fault(std::string text);

// The text of the running thread's stack (best effort; empty where unavailable).
std::string HostStackText();

// A host function with state: called on the realm's thread with the realm, this and the
// arguments. It may throw nothing; a C++ exception it throws ends the guarded call with
// InternalError.
using HostFunc = std::function<base::Result<Value>(Realm& realm, Value self,
                                                   std::span<const Value> args)>;
// A function object over a host function; a negative length counts as 0.
base::Result<Value> NewHostFunction(Realm& realm, HostFunc fn, std::string_view name, int length);

// Whether the value is a cell of another runtime's heap (shared cells belong to every runtime).
bool IsForeign(Realm& realm, Value v);

// Whether the value can be called (a function object or a callable proxy).
bool IsCallable(Value v);

// ---- globals ----

// Reads a property of any value (primitives read from their prototype); the key is an index
// key for a canonical array index, else a string key.
base::Result<Value> GetV(Realm& realm, Value v, std::string_view name);
// Sets a property of the global object with the global as receiver (TypeError when refused).
base::Status SetGlobalProperty(Realm& realm, std::string_view name, Value v);

// Removes a global binding whatever its attributes, also a built-in global that was never
// created (it is then never created). Deleting from the shared template is an internal fault.
void DeleteGlobal(Realm& realm, std::string_view name);
// Every string-keyed global with whether it holds a usable value (an accessor, or a value
// neither undefined nor null); built-in globals not created yet count as usable.
std::map<std::string, bool> GlobalBindings(Realm& realm);

// An own data property read without side effects; false when the object has none (accessor,
// proxy, missing).
std::pair<Value, bool> GetOwnDataValue(Realm& realm, Value object, object::PropertyKey key);
// [[HasProperty]] followed by [[Get]] with the object as receiver.
base::Result<std::pair<Value, bool>> GetIfPresent(Realm& realm, Value object,
                                                  object::PropertyKey key);

// ---- host promises ----

// What a host's rejection tracker hears: 0 a promise was rejected while nothing handled it, 1 a
// handler was attached to such a promise later.
enum class PromiseRejectionOperation : std::uint8_t { Reject = 0, Handle = 1 };

// A new pending promise that only the host settles (SettlePromise).
base::Result<Value> NewHostPromise(Realm& realm);
// A new ordinary pending promise with its standard resolve and reject functions (what script
// gets from Promise.withResolvers, made without looking anything up on the global object).
struct PromiseWithResolvers {
  Value promise = object::Undefined();
  Value resolve = object::Undefined();
  Value reject = object::Undefined();
};
base::Result<PromiseWithResolvers> NewPromiseWithResolvers(Realm& realm);
// Settles a host promise of this realm once (later calls do nothing and return no error):
// rejects with v, or resolves with v (a thenable is followed through a job). The call level it
// raises drains the job queue when it returns to depth 0. TypeError "SettlePromise: not a
// promise of this realm's NewHostPromise" for anything else.
base::Status SettlePromise(Realm& realm, Value promise, Value v, bool reject);
// The state (0 pending, 1 fulfilled, 2 rejected), the result and whether v is a promise.
struct PromiseStatus {
  std::uint8_t state = 0;
  Value result = object::Undefined();
  bool isPromise = false;
};
PromiseStatus PromiseResult(Value v);
// Installs (or with null removes) the realm's rejection tracker.
void SetPromiseRejectionTracker(Realm& realm,
                                std::function<void(Value promise, PromiseRejectionOperation op)> t);

}  // namespace zolt::engine
