// Runtimes: creating the realm, loading the module, hooks, calls into script and the guarded
// host call every operation that may run script goes through.
#include <climits>
#include <thread>

#include "base/errorf.h"
#include "zolt/engine/jobs.h"
#include "zolt/object/convert.h"
#include "zolt/object/module_namespace.h"
#include "zolt/object/string.h"
#include "zolt/zolt.h"
#include "zolt/zolt_internal.h"

namespace zolt {

namespace {

base::Error hookNotFound() { return base::New("zolt: hook not found"); }
base::Error notAFunction() { return base::New("zolt: not a function"); }

bool isFunctionLike(Value v) {
  if (engine::IsCallable(v)) return true;
  return object::IsObject(v) && object::IsModuleNamespace(static_cast<const object::Object*>(object::AsObject(v)));
}

std::int64_t clampDynamicSource(std::int64_t n) {
  if (n >= std::int64_t(INT32_MAX) + 1) return INT32_MAX;
  if (n < std::int64_t(INT32_MIN)) return -1;
  return n;
}

}  // namespace

Runtime::Runtime(Private) {}

Runtime::~Runtime() { Close(); }

void Runtime::Close() {
  if (!heap_) return;
  closing_.store(true);
  while (interrupters_.load() != 0) std::this_thread::yield();
  failed_ = {};
  argStack_.clear();
  if (rootsId_ != 0) heap_->RemoveRoots(rootsId_);
  rootsId_ = 0;
  realm_.reset();
  heap_.reset();
}

base::Status Runtime::closedError() const {
  if (heap_) return {};
  return std::unexpected(base::New("zolt: the runtime is closed"));
}

void Runtime::traceRoots(gc::Visitor& v) {
  v.Visit(argStack_.data(), argStack_.size());
  if (const Exception* ex = base::As<Exception>(failed_)) v.Visit(ex->Thrown());
}

base::Result<std::unique_ptr<Runtime>> NewRuntime(RuntimeOptions options) {
  InstallCompiler();
  auto rt = std::make_unique<Runtime>(Runtime::Private{});
  rt->heap_ = std::make_unique<gc::Heap>();
  engine::RealmOptions ro;
  ro.sharedIntrinsics = !options.OwnIntrinsics;
  auto realm = engine::NewRealmWith(*rt->heap_, ro);
  if (!realm) return std::unexpected(realm.error());
  rt->realm_ = std::move(*realm);
  engine::Realm* rp = rt->realm_.get();
  if (options.MemoryLimit > 0) engine::SetMemoryLimit(*rp, options.MemoryLimit);
  rp->SetMaxDynamicSource(clampDynamicSource(options.MaxDynamicSource));
  rp->SetDynamicCodeDisabled(options.DisableDynamicCode);
  if (options.Importer) engine::SetImportHooks(*rp, options.Importer->EngineHooks());
  Runtime* self = rt.get();
  rt->rootsId_ = rt->heap_->AddRoots([self](gc::Visitor& v) { self->traceRoots(v); });
  rt->options_ = std::move(options);
  return rt;
}

// ---- memory ----

void Runtime::SetMemoryLimit(std::int64_t limit) {
  if (realm_) engine::SetMemoryLimit(*realm_, limit);
}

std::int64_t Runtime::MemoryLimit() { return realm_ ? engine::MemoryLimit(*realm_) : 0; }

zolt::Stats Runtime::Stats() { return realm_ ? engine::GetStats(*realm_) : zolt::Stats{}; }

void Runtime::ResetAllocation() {
  if (realm_) engine::ResetAllocation(*realm_);
}

void Runtime::ReleaseCallData() {
  if (realm_) realm_->ReleaseCallData();
}

base::Status Runtime::ChargeMemory(std::int64_t bytes) {
  if (auto st = closedError(); !st) return st;
  return engine::ChargeMemory(*realm_, bytes);
}

bool Runtime::StartRebase() { return realm_ && engine::StartRebase(*realm_); }

base::Status Runtime::RebaseAllocation() {
  if (auto st = closedError(); !st) return st;
  return engine::RebaseAllocation(*realm_);
}

base::Result<Value> Runtime::Guarded(const std::function<base::Result<Value>()>& body) {
  if (auto st = closedError(); !st) return std::unexpected(st.error());
  const std::size_t args = argStack_.size();
  return engine::GuardedCall(*realm_, body, [this, args] {
    if (argStack_.size() > args) argStack_.resize(args);
  });
}

// ---- loading ----

base::Status Runtime::Load(const ModulePtr& m) {
  if (auto st = closedError(); !st) return st;
  if (!m) return std::unexpected(base::New("zolt: Load of a nil *Module"));
  if (mod_) return std::unexpected(base::New("zolt: runtime already loaded module " + mod_->Name()));
  std::shared_ptr<const engine::ModuleGraph> graph;
  if (m->LinkedGraph()) {
    graph = m->LinkedGraph()->g;
  } else {
    const std::vector<std::string> reqs = m->Requests();
    if (!reqs.empty()) {
      return std::unexpected(base::Errorf("zolt: module %q imports %q: link it with zolt.Link and a resolver",
                                          m->Name(), reqs[0]));
    }
    auto g = m->SelfGraph();
    if (!g) return std::unexpected(g.error());
    graph = *g;
  }
  mod_ = m;
  graph_ = graph;
  engine::Realm& realm = *realm_;
  auto r = Guarded([&]() -> base::Result<Value> {
    if (base::Error e = engine::CheckCallLevel(realm)) return std::unexpected(std::move(e));
    engine::HoldJobs(realm);
    evaluated_ = true;
    auto ev = engine::EvaluateGraph(realm, *graph);
    base::Error err;
    std::optional<Value> promise;
    if (!ev) {
      err = linkError(ev.error());
    } else {
      promise = ev->promise;
    }
    if (promise && PromiseResult(*promise).State == PromiseState::Rejected) {
      err = engine::ModuleEvaluationError(realm, *promise, {});
      promise.reset();
    }
    failed_ = err;
    err = engine::ReleaseJobs(realm, err);
    if (promise) {
      err = engine::ModuleEvaluationError(realm, *promise, err);
      const bool rejected = PromiseResult(*promise).State == PromiseState::Rejected;
      if ((rejected || base::As<InterruptedError>(err) != nullptr) &&
          !engine::GraphRan(realm, *graph)) {
        failed_ = err;
      }
    }
    if (err) return std::unexpected(err);
    return object::Undefined();
  });
  if (!r) {
    if (base::As<InternalError>(r.error()) != nullptr && !failed_ && !engine::GraphRan(realm, *graph)) {
      failed_ = r.error();
    }
    return std::unexpected(r.error());
  }
  return {};
}

std::pair<Value, bool> Runtime::Export(std::string_view name) {
  std::pair<Value, bool> out{object::Undefined(), false};
  // A namespace object is made on first use: the read allocates.
  (void)Guarded([&]() -> base::Result<Value> {
    out = exportOf(name);
    return object::Undefined();
  });
  return out;
}

std::pair<Value, bool> Runtime::exportOf(std::string_view name) {
  if (!graph_ || !evaluated_) return {object::Undefined(), false};
  std::pair<Value, bool> v{object::Undefined(), false};
  const auto& code = mod_->Code();
  if (auto slot = code->Module ? code->Module->Export(name) : std::nullopt) {
    v = engine::GraphBinding(*realm_, *graph_, 0, static_cast<std::int32_t>(*slot));
  } else if (const auto& l = mod_->LinkedGraph()) {
    auto it = std::lower_bound(l->exports.begin(), l->exports.end(), name);
    if (it != l->exports.end() && *it == name) {
      const engine::ModuleBinding& b = l->bindings[it - l->exports.begin()];
      v = engine::GraphBinding(*realm_, *graph_, b.Module, b.Slot);
    }
  }
  if (!v.second) return {object::Undefined(), false};
  if (failed_ && isFunctionLike(v.first)) return {object::Undefined(), false};
  return v;
}

// ---- hooks ----

base::Result<Value> Runtime::lookupHook(const zolt::Hook& h) {
  if (h.mod_ != mod_) {
    if (h.slot_ < 0 || !mod_ || !h.mod_ || h.mod_->Code() != mod_->Code()) {
      return std::unexpected(hookNotFound());
    }
  }
  if (failed_) return std::unexpected(failed_);
  if (!graph_ || !evaluated_) return std::unexpected(hookNotFound());
  std::pair<Value, bool> start;
  if (h.slot_ >= 0) {
    start = engine::GraphBinding(*realm_, *graph_, 0, static_cast<std::int32_t>(h.slot_));
  } else {
    const auto& l = mod_->LinkedGraph();
    const std::size_t i = static_cast<std::size_t>(-h.slot_ - 1);
    if (!l || i >= l->bindings.size()) return std::unexpected(hookNotFound());
    start = engine::GraphBinding(*realm_, *graph_, l->bindings[i].Module, l->bindings[i].Slot);
  }
  if (!start.second) return std::unexpected(hookNotFound());
  Value v = start.first;
  std::size_t k = 0;
  for (; k < h.keys_.size(); k++) {
    if (!object::IsObject(v)) return std::unexpected(hookNotFound());
    auto [next, found] = engine::GetOwnDataValue(*realm_, v, h.keys_[k]);
    if (!found) break;
    v = next;
  }
  if (k < h.keys_.size()) {
    // The rest of the path may run proxy traps and getters.
    auto r = engine::WithCallLevel(*realm_, [&]() -> base::Result<Value> {
      Value cur = v;
      for (std::size_t i = k; i < h.keys_.size(); i++) {
        if (!object::IsObject(cur)) return object::Undefined();
        auto got = engine::GetIfPresent(*realm_, cur, h.keys_[i]);
        if (!got) return std::unexpected(got.error());
        if (!got->second) return object::Undefined();
        cur = got->first;
      }
      return cur;
    });
    if (!r) return std::unexpected(r.error());
    v = *r;
  }
  if (object::IsUndefined(v) || object::IsNull(v) || object::IsHole(v)) {
    return std::unexpected(hookNotFound());
  }
  if (!engine::IsCallable(v)) return std::unexpected(notAFunction());
  return v;
}

std::pair<bool, base::Error> Runtime::Has(const zolt::Hook& h) {
  auto r = Guarded([&] { return lookupHook(h); });
  if (r) return {true, {}};
  const std::string& msg = r.error().message();
  if (msg == "zolt: hook not found" || msg == "zolt: not a function") return {false, {}};
  return {false, r.error()};
}

base::Result<Value> Runtime::callWithArgs(Value fn, Value self, std::span<const Value> args) {
  engine::Realm& realm = *realm_;
  if (base::Error e = realm.CheckInterrupt()) {
    if (realm.CallDepth() == 0 && engine::PendingJobs(realm) > 0) e = engine::ReleaseJobs(realm, e);
    return std::unexpected(e);
  }
  for (Value a : args) {
    if (engine::IsForeign(realm, a)) return std::unexpected(ErrForeignFunction);
  }
  if (base::Error e = engine::CheckCallLevel(realm)) return std::unexpected(std::move(e));
  const std::size_t base = argStack_.size();
  argStack_.insert(argStack_.end(), args.begin(), args.end());
  struct Truncate {
    std::vector<Value>& s;
    std::size_t n;
    ~Truncate() {
      if (s.size() > n) s.resize(n);
    }
  } truncate{argStack_, base};
  // The script sees the runtime's copies; the stack may grow during the call, so the span is
  // taken from a copy of the range rather than from the vector itself.
  std::vector<Value> local(argStack_.begin() + static_cast<std::ptrdiff_t>(base), argStack_.end());
  return engine::CallObject(realm, fn, self, local);
}

base::Result<Value> Runtime::Call(const zolt::Hook& h, std::span<const Value> args) {
  return Guarded([&]() -> base::Result<Value> {
    auto fn = lookupHook(h);
    if (!fn) return std::unexpected(fn.error());
    return callWithArgs(*fn, object::Undefined(), args);
  });
}

base::Result<Value> Runtime::CallFunction(Value fn, Value self, std::span<const Value> args) {
  return Guarded([&]() -> base::Result<Value> {
    if (!engine::IsCallable(fn)) return std::unexpected(notAFunction());
    if (realm_->Interrupted()) return callWithArgs(fn, self, args);
    if (engine::IsForeign(*realm_, fn) || engine::IsForeign(*realm_, self)) {
      return std::unexpected(ErrForeignFunction);
    }
    return callWithArgs(fn, self, args);
  });
}

// ---- values ----

base::Result<Value> Runtime::Get(Value v, std::string_view name) {
  if (auto st = closedError(); !st) return std::unexpected(st.error());
  if (object::IsUndefined(v) || object::IsNull(v)) return object::Undefined();
  if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
  return Guarded([&] {
    return engine::WithCallLevel(*realm_, [&] { return engine::GetV(*realm_, v, name); });
  });
}

base::Status Runtime::SetGlobal(std::string_view name, const HostValue& hv) {
  auto r = Guarded([&]() -> base::Result<Value> {
    auto v = fromHost(hv);
    if (!v) return std::unexpected(v.error());
    return engine::WithCallLevel(*realm_, [&]() -> base::Result<Value> {
      if (auto st = engine::SetGlobalProperty(*realm_, name, *v); !st) {
        return std::unexpected(st.error());
      }
      return object::Undefined();
    });
  });
  if (!r) return std::unexpected(r.error());
  return {};
}

base::Result<Value> Runtime::fromHost(const HostValue& hv) {
  Value v = object::Undefined();
  switch (hv.index()) {
    case 0:
      break;
    case 1:
      v = object::Null();
      break;
    case 2:
      v = object::Bool(std::get<bool>(hv));
      break;
    case 3:
      v = object::NumberValue(static_cast<double>(std::get<std::int64_t>(hv)));
      break;
    case 4:
      v = object::NumberValue(std::get<double>(hv));
      break;
    case 5: {
      auto s = object::FromHostUTF8(*heap_, std::get<std::string>(hv));
      if (!s) return std::unexpected(s.error());
      v = object::StringValue(*s);
      break;
    }
    case 6:
      v = std::get<Value>(hv);
      if (engine::IsForeign(*realm_, v)) return std::unexpected(ErrForeignFunction);
      break;
    default:
      return engine::FromHost(*realm_, std::get<base::Dynamic>(hv));
  }
  return v;
}

base::Result<Value> Runtime::Function(std::string_view name, int length, NativeFunc fn) {
  return Guarded([&] { return engine::NewHostFunction(*realm_, std::move(fn), name, length); });
}

base::Result<Value> Runtime::RunScript(const ScriptPtr& s) {
  if (!s) return std::unexpected(base::New("zolt: RunScript of a nil *Script"));
  return Guarded([&] {
    return engine::WithCallLevel(*realm_, [&]() -> base::Result<Value> {
      if (base::Error e = realm_->CheckInterrupt()) return std::unexpected(e);
      if (s->Code()->ScriptOrModule) {
        if (auto st = engine::SetHostDefined(*realm_, s->Code(), std::any(s)); !st) {
          return std::unexpected(st.error());
        }
      }
      return engine::RunScript(*realm_, s->Code());
    });
  });
}

std::pair<Value, bool> Runtime::ThrownValue(const base::Error& err) {
  std::pair<Value, bool> out{object::Undefined(), false};
  (void)Guarded([&]() -> base::Result<Value> {
    out = engine::ThrownValue(*realm_, err);
    return object::Undefined();
  });
  return out;
}

std::string Runtime::StackTrace(const base::Error& err) {
  const Exception* ex = base::As<Exception>(err);
  if (ex == nullptr) return {};
  std::string out;
  (void)Guarded([&]() -> base::Result<Value> {
    out = engine::StackTrace(*realm_, ex->Thrown());
    return object::Undefined();
  });
  return out;
}

// ---- interruption ----

void Runtime::Interrupt(base::Error value) {
  interrupters_.fetch_add(1);
  if (!closing_.load() && realm_) realm_->Interrupt(std::move(value));
  interrupters_.fetch_sub(1);
}

void Runtime::ClearInterrupt() {
  interrupters_.fetch_add(1);
  if (!closing_.load() && realm_) realm_->ClearInterrupt();
  interrupters_.fetch_sub(1);
}

base::Status Runtime::RunContext(const base::Context& ctx,
                                 const std::function<base::Status(Runtime&)>& fn) {
  if (auto st = closedError(); !st) return st;
  if (ctx.Done()) return std::unexpected(base::Error::Typed(InterruptedError{ctx.Cause()}));
  if (base::Error e = realm_->CheckInterrupt()) return std::unexpected(e);
  if (!ctx.StopToken().stop_possible()) return fn(*this);
  base::Status st;
  {
    // Destroying the registration waits for a callback that has started.
    engine::Realm* realm = realm_.get();
    auto reg = base::AfterFunc(ctx, [realm, ctx] { realm->Interrupt(ctx.Cause()); });
    st = fn(*this);
  }
  if (st && ctx.Done()) return std::unexpected(base::Error::Typed(InterruptedError{ctx.Cause()}));
  return st;
}

}  // namespace zolt
