// The realm side of the public interface: guarded host calls, host functions with state,
// interruption with a value, and the property operations hosts use.
#include "zolt/engine/host.h"

#include <climits>
#include <cstdlib>
#include <exception>
#include <thread>

#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define ZOLT_HAVE_BACKTRACE 1
#endif

#include "zolt/engine/interp_internal.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/jobs.h"
#include "zolt/engine/memory.h"
#include "zolt/engine/promise.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

namespace {

constexpr std::int32_t kInterrupted = INT32_MIN;

// The payload of a host function: the callback, owned by the cell.
struct HostFnCell : gc::Cell {
  static const gc::CellKind kKind;
  HostFunc* fn = nullptr;
};

void finalizeHostFn(void* cell) {
  auto* c = static_cast<HostFnCell*>(cell);
  delete c->fn;
  c->fn = nullptr;
}

base::Result<Value> callHostFunction(Realm& realm, Value self, std::span<const Value> args) {
  auto* cell = static_cast<HostFnCell*>(nativeDataSlot(realm.state()).ptr);
  if (cell == nullptr || cell->fn == nullptr) panic("engine: a host function without its callback");
  return (*cell->fn)(realm, self, args);
}

}  // namespace

const gc::CellKind HostFnCell::kKind{"engine.HostFunction", nullptr, &finalizeHostFn,
                                     sizeof(HostFnCell), gc::Category::kOther};

// ---- interruption ----

void Realm::Interrupt(base::Error value) {
  RealmState& rs = *state_;
  // The value is in place before the word turns negative.
  rs.interruptValue.Raise(std::move(value));
  rs.interrupt.exchange(kInterrupted);
}

void Realm::ClearInterrupt() {
  RealmState& rs = *state_;
  rs.interrupt.exchange(0);
  // The memory account sees the clear on the realm's thread.
  rs.interruptValue.CountClear();
}

bool Realm::Interrupted() const { return state_->interrupt.load(std::memory_order_acquire) < 0; }

base::Error Realm::CheckInterrupt() const {
  if (!Interrupted()) return {};
  return base::Error::Typed(InterruptedError{state_->interruptValue.Latest()});
}

std::int64_t Realm::InterruptCount() const { return state_->interruptValue.Count(); }

// ---- guarded calls ----

CallState SaveCallState(Realm& realm) {
  RealmState& rs = realm.state();
  return CallState{rs.obj->callDepth, rs.sp, rs.nframes};
}

void Fault(std::string text) { panic(std::move(text)); }

std::string HostStackText() {
#ifdef ZOLT_HAVE_BACKTRACE
  void* frames[64];
  const int n = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, n);
  if (names == nullptr) return {};
  std::string out;
  for (int i = 0; i < n; i++) {
    out += names[i];
    out += '\n';
  }
  free(names);
  return out;
#else
  return {};
#endif
}

base::Result<Value> GuardedCall(Realm& realm, const std::function<base::Result<Value>()>& body,
                                const std::function<void()>& onFault) {
  RealmState& rs = realm.state();
  const std::thread::id me = std::this_thread::get_id();
  bool outer = false;
  if (rs.hostThread.load(std::memory_order_acquire) != me) {
    std::thread::id none;
    if (!rs.hostThread.compare_exchange_strong(none, me, std::memory_order_acq_rel)) {
      return std::unexpected(base::New("zolt: the runtime is in use by another thread"));
    }
    outer = true;
    if (rs.obj->callDepth == 0) {
      // The thread that runs script is the one whose stack the collector scans and guards.
      if (rs.heapThread != me) {
        rs.heap.AttachThread();
        rs.heapThread = me;
      }
      enterThread(rs);
    }
  }
  struct Leave {
    RealmState& rs;
    bool outer;
    ~Leave() {
      if (outer) rs.hostThread.store(std::thread::id(), std::memory_order_release);
    }
  } leave{rs, outer};
  const CallState st = SaveCallState(realm);
  // Puts the recorded call state back and ends the call with err.
  auto unwound = [&](base::Error err) -> base::Result<Value> {
    if (rs.jobs) {
      rs.jobs->draining = false;
      if (st.depth == 0) rs.jobs->af = nullptr;
    }
    rs.obj->callDepth = st.depth;
    rs.sp = st.sp;
    rs.nframes = st.frames;
    rs.abrupt = Completion::Normal;
    rs.thrown = object::Undefined();
    rs.hostError = {};
    rs.nativeFn = nullptr;
    if (onFault) onFault();
    DropJobs(realm);
    return std::unexpected(std::move(err));
  };
  auto fault = [&](std::string text, base::Error err) -> base::Result<Value> {
    return unwound(
        base::Error::Typed(InternalError{std::move(text), std::move(err), HostStackText()}));
  };
  try {
    return body();
  } catch (const MemoryUnwind&) {
    // The heap's ceiling ended the call: the realm is interrupted with its limit error.
    rs.obj->callDepth = st.depth;
    return unwound(memoryUnwindError(rs));
  } catch (const Panic& p) {
    return fault(p.text, {});
  } catch (const base::Error& e) {
    return fault(e.message(), e);
  } catch (const std::exception& e) {
    return fault(e.what(), {});
  } catch (...) {
    return fault("an exception of unknown type", {});
  }
}

base::Error CheckCallLevel(Realm& realm) {
  RealmState& rs = realm.state();
  if (rs.obj->callDepth >= kMaxCallDepth) return RangeError(realm, "Maximum call stack size exceeded");
  if (!rs.nativeStackOK()) return rs.takeError();
  return {};
}

base::Result<Value> WithCallLevel(Realm& realm, const std::function<base::Result<Value>()>& body) {
  if (base::Error e = CheckCallLevel(realm)) return std::unexpected(std::move(e));
  HoldJobs(realm);
  base::Result<Value> r = body();
  const Value keep = r ? *r : object::Undefined();
  base::Error err = ReleaseJobs(realm, r ? base::Error() : r.error());
  if (err) return std::unexpected(std::move(err));
  return keep;
}

// ---- host functions ----

base::Result<Value> NewHostFunction(Realm& realm, HostFunc fn, std::string_view name, int length) {
  RealmState& rs = realm.state();
  auto nameStr = object::FromHostUTF8(rs.heap, name);
  if (!nameStr) return std::unexpected(nameStr.error());
  auto mem = rs.heap.New<HostFnCell>();
  if (!mem) return std::unexpected(mem.error());
  HostFnCell* cell = *mem;
  cell->fn = new HostFunc(std::move(fn));
  object::Object* f = newNativeDataFunction(rs, *nameStr, length < 0 ? 0 : length,
                                            &callHostFunction, Value::Cell(cell, Value::kTagAsyncFrame));
  if (f == nullptr) return std::unexpected(rs.takeError());
  return object::ObjectValue(f);
}

// ---- values ----

bool IsForeign(Realm& realm, Value v) { return !realm.heap().CheckValue(v); }

bool IsCallable(Value v) { return object::IsCallableValue(v); }

base::Result<Value> GetV(Realm& realm, Value v, std::string_view name) {
  RealmState& rs = realm.state();
  return object::GetV(*rs.obj, v, rs.obj->Key(name));
}

base::Status SetGlobalProperty(Realm& realm, std::string_view name, Value v) {
  RealmState& rs = realm.state();
  return rs.global()->SetProp(*rs.obj, rs.obj->Key(name), v);
}

void DeleteGlobal(Realm& realm, std::string_view name) {
  RealmState& rs = realm.state();
  if (rs.buildingShared) panic("engine: cannot delete a global from the shared template");
  const object::PropertyKey key = rs.obj->Key(name);
  if (key.IsString()) {
    const int i = coldGlobalIndex(rs, key);
    if (i >= 0) rs.coldGlobals &= ~(1u << i);
  }
  object::Object* g = rs.global();
  if (!g->getOwnCell(*rs.obj, key).found) return;
  if (key.IsIndex()) {
    g->removeIndex(*rs.obj, key.Index());
  } else {
    g->removeNamed(*rs.obj, key);
  }
}

std::map<std::string, bool> GlobalBindings(Realm& realm) {
  RealmState& rs = realm.state();
  std::map<std::string, bool> out;
  object::Object* g = rs.global();
  object::KeyList keys(rs.heap);
  g->OwnPropertyKeys(*rs.obj, keys);
  for (std::size_t i = 0; i < keys.size(); i++) {
    if (!keys[i].IsString()) continue;
    const object::OwnCell c = g->getOwnCell(*rs.obj, keys[i]);
    const bool usable = (c.attrs & object::AttrAccessor) != 0 ||
                        !(object::IsUndefined(c.value) || object::IsNull(c.value));
    out[keys[i].String()->HostString()] = usable;
  }
  for (int i = 0; i < kColdGlobalCount; i++) {
    if ((rs.coldGlobals & (1u << i)) != 0) out[coldGlobalKey(i)->HostString()] = true;
  }
  return out;
}

std::pair<Value, bool> GetOwnDataValue(Realm& realm, Value object, object::PropertyKey key) {
  object::Object* o = asObject(object);
  if (o == nullptr || o->cls == object::ClassProxy) return {object::Undefined(), false};
  const auto d = o->GetOwnDataValue(*realm.state().obj, key);
  return {d.value, d.found};
}

base::Result<std::pair<Value, bool>> GetIfPresent(Realm& realm, Value object,
                                                  object::PropertyKey key) {
  RealmState& rs = realm.state();
  object::Object* o = asObject(object);
  if (o == nullptr) return std::pair<Value, bool>(object::Undefined(), false);
  if (!o->HasProperty(*rs.obj, key)) {
    if (rs.abrupt != Completion::Normal) return std::unexpected(rs.takeError());
    return std::pair<Value, bool>(object::Undefined(), false);
  }
  auto r = o->Get(*rs.obj, key, object);
  if (!r) return std::unexpected(r.error());
  return std::pair<Value, bool>(*r, true);
}

}  // namespace zolt::engine
