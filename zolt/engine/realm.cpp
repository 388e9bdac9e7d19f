// Realms: creation, roots, global bindings of this stage and the entry points that run script.
#include <algorithm>
#include <atomic>

#include "base/errorf.h"
#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/builtin_regexp.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/interp_proxy.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/engine/jobs.h"
#include "zolt/engine/memory.h"
#include "zolt/engine/promise.h"
#include "zolt/object/atoms.h"
#include "zolt/object/key.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/proxy.h"

namespace zolt::engine {

namespace {

// Counts one call level around a host entry and sets the stack guard at the outermost one.
struct EntryScope {
  explicit EntryScope(RealmState& s) : rs(s) {
    if (rs.obj->callDepth == 0) {
      enterThread(rs);
      memoryEntry(rs);
    }
  }
  // The outermost entry leaves no array watched by an allocation site.
  // The kept targets of WeakRefs are released when the host's job ends.
  ~EntryScope() {
    if (rs.obj->callDepth == 0) {
      rs.flushSites();
      clearKeptObjects(rs);
    }
  }
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;
  RealmState& rs;
};

// Runs an entry point body; panics come back as host errors and restore the call state.
template <typename F>
auto guarded(RealmState& rs, F&& body) -> decltype(body()) {
  const int depth = rs.obj->callDepth;
  const std::uint32_t sp = rs.sp, nframes = rs.nframes;
  auto restore = [&] {
    if (rs.jobs) rs.jobs->draining = false;
    rs.obj->callDepth = depth;
    rs.sp = sp;
    rs.nframes = nframes;
    rs.abrupt = Completion::Normal;
  };
  try {
    return endEntry(rs, body());
  } catch (const Panic& p) {
    restore();
    // Under a host guard the fault ends the whole host call, as an internal error.
    if (rs.hostThread.load(std::memory_order_relaxed) != std::thread::id()) throw;
    return std::unexpected(base::New(p.text));
  } catch (const MemoryUnwind&) {
    // The heap's ceiling: the realm is interrupted, so the interruption goes on through any
    // enclosing call like one found at a safe point.
    restore();
    if (depth == 0) DropJobs(*rs.realm);
    return std::unexpected(memoryUnwindError(rs));
  }
}

// The atom of host text for a global name, pinned: the globals table holds it.
String* nameAtom(std::string_view name) { return object::InternKey(name).String(); }

}  // namespace

// What the object model asks of the interpreter.
class Hooks final : public object::RealmHooks {
 public:
  explicit Hooks(RealmState& rs) : rs_(rs) {}

  base::Result<Value> Call(object::Realm&, Value callee, Value self,
                           std::span<const Value> args) override {
    const Value r = rs_.callValue(callee, self, args);
    if (IsAbrupt(r)) return std::unexpected(rs_.takeError());
    return r;
  }
  base::Result<Value> Construct(object::Realm&, Value callee, std::span<const Value> args,
                                Value newTarget) override {
    if (object::IsObject(callee) && object::AsObjectPtr(callee)->cls == object::ClassProxy) {
      return constructProxy(rs_, callee, args, newTarget);
    }
    const Value r = rs_.construct(callee, args, newTarget);
    if (IsAbrupt(r)) return std::unexpected(rs_.takeError());
    return r;
  }
  Value MakeError(object::Realm&, object::ErrorKind kind, std::string_view message) override {
    const Value e = rs_.newErrorObject(kind, message);
    if (IsAbrupt(e)) {
      // Out of memory: the run ends with the interrupt that the failed allocation raised.
      rs_.abrupt = Completion::Normal;
      return object::Undefined();
    }
    return e;
  }
  std::string DisplayString(object::Realm&, Value v) override { return engine::DisplayString(v); }
  bool IsCallable(object::Realm&, object::Object* o) override { return object::IsCallable(o); }
  // The functions `new` accepts, and proxies made constructible.
  bool IsConstructor(object::Realm&, object::Object* o) override {
    if (const object::ProxyData* p = object::ProxyDataOf(o)) return p->ctor;
    return isConstructor(object::ObjectValue(o));
  }
  Value MaterializePrototype(object::Realm& realm, object::Object* function) override {
    object::Object* p = realm.NewObject();
    p->addNamed(realm, realm.Key("constructor"), object::ObjectValue(function),
                object::AttrWritable | object::AttrConfigurable);
    return object::ObjectValue(p);
  }
  // The interruption as the host sees it: the memory-limit error, or the host's interrupt value.
  base::Error Interrupted(object::Realm&) override {
    base::Error cause = memoryCause(rs_);
    if (!cause && rs_.interrupt.load() < 0) cause = rs_.interruptValue.Latest();
    return base::Error::Typed(InterruptedError{std::move(cause)});
  }
  std::uint32_t ElementGrowth(object::Realm&, const object::ElemStore& es, std::uint32_t need) override {
    return rs_.siteGrowth(es, need);
  }
  void MoveStack(object::Realm&, std::size_t top) override {
    if (!rs_.ensureStack(static_cast<std::uint32_t>(top))) rs_.abrupt = Completion::Normal;
  }

 private:
  friend RealmState& engineState(object::Realm& realm);
  RealmState& rs_;
};

RealmState& engineState(object::Realm& realm) { return static_cast<Hooks&>(realm.hooks()).rs_; }

Realm::Realm(std::unique_ptr<RealmState> state) : state_(std::move(state)) {}

Realm::~Realm() {
  if (state_->rootsId != 0) state_->heap.RemoveRoots(state_->rootsId);
  if (state_->postMarkId != 0) state_->heap.RemovePostMarkHook(state_->postMarkId);
}

gc::Heap& Realm::heap() const { return state_->heap; }
int Realm::CallDepth() const { return state_->obj->callDepth; }
bool Realm::HasSharedIntrinsics() const { return state_->sharedIntrinsics; }

struct RealmAccess {
  static std::unique_ptr<Realm> make(std::unique_ptr<RealmState> st) {
    return std::unique_ptr<Realm>(new Realm(std::move(st)));
  }
};

namespace {

// How the object model reads a bound function's target (OrdinaryHasInstance).
object::Object* boundTargetOf(object::Object* f) {
  FunctionCell* fc = asFunction(object::ObjectValue(f));
  return fc != nullptr && fc->data.kind == FuncKind::Bound ? fc->data.boundTarget : nullptr;
}

// Under GC stress a realm's own intrinsics are built with a collection at each of their
// thousands of allocations, and every realm repeats the same allocations: that was most of the
// stress run of the engine's tests, which make a realm per case. The first builds of the process
// run under stress (the first interns the atoms, the second finds them); later ones build without
// it, and the scripts they run are stressed as before.
void buildOwnIntrinsics(RealmState& rs) {
  static std::atomic<int> stressedBuilds{0};
  constexpr int kStressedBuilds = 2;
  gc::Heap& heap = rs.heap;
  if (!heap.Stressed() || stressedBuilds.fetch_add(1, std::memory_order_relaxed) < kStressedBuilds) {
    buildIntrinsics(rs);
    return;
  }
  struct Resume {
    gc::Heap& heap;
    ~Resume() { heap.SetStress(true); }
  } resume{heap};
  heap.SetStress(false);
  buildIntrinsics(rs);
}

}  // namespace

base::Result<std::unique_ptr<Realm>> NewRealmWith(gc::Heap& heap, RealmOptions options) {
  return newRealm(heap, options, options.sharedIntrinsics ? RealmMode::Shared : RealmMode::Own);
}

base::Result<std::unique_ptr<Realm>> newRealm(gc::Heap& heap, RealmOptions options, RealmMode mode) {
  object::SetBoundTargetHook(&boundTargetOf);
  auto st = std::make_unique<RealmState>(heap);
  st->dispatch = options.dispatch;
  RealmState* rs = st.get();
  std::unique_ptr<Realm> realm = RealmAccess::make(std::move(st));
  rs->realm = realm.get();
  rs->frames.resize(16);
  rs->hooks = std::make_unique<Hooks>(*rs);
  rs->obj = std::make_unique<object::Realm>(heap, *rs->hooks);
  // The object model's long operations (BigInt arithmetic and text, proxy chains, list building)
  // poll this realm's interrupt word; their error is the interruption (Hooks::Interrupted).
  rs->obj->interruptWord = &rs->interrupt;
  rs->lexShape = rs->obj->allocShape();
  rs->postMarkId = heap.AddPostMarkHook([rs](const gc::MarkResult& m) {
    std::erase_if(rs->hostErrors, [&](const auto& e) { return !m.IsLive(e.first); });
  });
  rs->rootsId = heap.AddRoots([rs](gc::Visitor& v) {
    if (rs->stack != nullptr) {
      v.VisitCell(rs->stack);
      // The stack up to sp is live; stale registers above it are cleared, not traced.
      std::fill(rs->stack->v + rs->sp, rs->stack->v + rs->stack->cap, Value{});
      v.Visit(rs->stack->v, rs->sp);
    }
    for (std::uint32_t i = 0; i < rs->nframes; i++) {
      const FrameInfo& fr = rs->frames[i];
      v.VisitCell(fr.fn);
      v.VisitCell(fr.callerEnv);
      v.Visit(fr.callerSelf);
    }
    v.Visit(rs->thrown);
    for (auto& [name, g] : rs->globals) {
      v.VisitCell(name);
      v.Visit(g.value);
    }
    v.VisitCell(rs->lexShape);
#define INTRINSIC(name) v.Visit(rs->intrinsics.name);
#include "zolt/engine/intrinsics.def"
#undef INTRINSIC
    v.VisitCell(rs->dataDescShape);
    v.VisitCell(rs->accDescShape);
    v.VisitCell(rs->pendingDescRoot);
    v.VisitCell(rs->hostMapRoot);
    v.VisitCell(rs->hostListRoot);
    v.VisitCell(rs->funcShape);
    v.Visit(rs->newTarget);
    for (auto& [entry, value] : rs->lazyConsts) v.Visit(value);
    traceIteration(*rs, v);
    traceRegExps(*rs, v);
  });
  switch (mode) {
    case RealmMode::Own:
      buildOwnIntrinsics(*rs);
      break;
    case RealmMode::Shared:
      adoptSharedTemplate(*rs);
      break;
    case RealmMode::TemplateBuilder:
    case RealmMode::GroupBuilder:
      rs->buildingShared = true;
      rs->obj->buildingShared = true;
      if (mode == RealmMode::TemplateBuilder) {
        buildIntrinsics(*rs);
      } else {
        initGroupBuilder(*rs);
      }
      break;
  }
  return realm;
}

base::Status Realm::SetGlobal(std::string_view name, Value value) {
  RealmState& rs = *state_;
  auto s = rs.global()->Set(*rs.obj, rs.obj->Key(name), value, object::ObjectValue(rs.global()));
  if (!s) return std::unexpected(s.error());
  return {};
}

std::pair<Value, bool> Realm::GetGlobal(std::string_view name) {
  RealmState& rs = *state_;
  if (auto it = rs.globals.find(nameAtom(name)); it != rs.globals.end()) return {it->second.value, true};
  const PropertyKey k = rs.obj->Key(name);
  if (!rs.global()->HasProperty(*rs.obj, k)) return {object::Undefined(), false};
  auto r = rs.global()->Get(*rs.obj, k, object::ObjectValue(rs.global()));
  if (!r) return {object::Undefined(), false};
  return {*r, true};
}

base::Result<Value> RunScript(Realm& realm, const std::shared_ptr<const bytecode::Function>& script) {
  RealmState& rs = realm.state();
  if (!script || script->Kind != bytecode::Kind::Script) {
    return std::unexpected(base::New("engine: RunScript requires a script template"));
  }
  auto meta = metaFor(script);
  if (!meta) return std::unexpected(meta.error());
  rs.ranCode.try_emplace(script.get(), script);
  return guarded(rs, [&]() -> base::Result<Value> {
    EntryScope entry(rs);
    if (IsAbrupt(rs.declareGlobals(**meta))) return std::unexpected(rs.takeError());
    Env* env = rs.newEnv(nullptr, static_cast<std::uint32_t>(script->CaptureLayout.size()));
    if (env == nullptr) return std::unexpected(rs.takeError());
    const Value fn = rs.newClosure(*meta, env, object::Undefined());
    if (IsAbrupt(fn)) return std::unexpected(rs.takeError());
    const Value r = rs.callValue(fn, rs.intrinsics.GlobalObject, {});
    if (IsAbrupt(r)) return std::unexpected(rs.takeError());
    return r;
  });
}

ModuleResult EvaluateModule(Realm& realm, const std::shared_ptr<const bytecode::Function>& module) {
  RealmState& rs = realm.state();
  if (!module || module->Kind != bytecode::Kind::Module) {
    return {{}, base::New("engine: EvaluateModule requires a module template")};
  }
  if (module->Module && module->Module->Links) {
    return {{},
            base::New("engine: a module that requests other modules or uses import() or "
                      "import.meta must be linked (LinkModules) and evaluated as a graph "
                      "(EvaluateGraph)")};
  }
  if (module->Async) return {{}, base::New("engine: async modules are not supported yet")};
  auto meta = metaFor(module);
  if (!meta) return {{}, meta.error()};
  rs.ranCode.try_emplace(module.get(), module);
  ModuleResult out;
  auto r = guarded(rs, [&]() -> base::Result<Value> {
    EntryScope entry(rs);
    Env* env = rs.newEnv(nullptr, static_cast<std::uint32_t>(module->CaptureLayout.size()));
    if (env == nullptr) return std::unexpected(rs.takeError());
    out.env.env = std::make_shared<gc::Persistent<Env*>>(rs.heap, env);
    out.env.module = module->Module;
    const Value fn = rs.newClosure(*meta, env, object::Undefined());
    if (IsAbrupt(fn)) return std::unexpected(rs.takeError());
    const Value v = rs.callValue(fn, object::Undefined(), {});
    if (IsAbrupt(v)) return std::unexpected(rs.takeError());
    return v;
  });
  if (!r) out.err = r.error();
  return out;
}

base::Result<Value> hostEntry(RealmState& rs, const std::function<base::Result<Value>()>& body) {
  return guarded(rs, [&]() -> base::Result<Value> {
    EntryScope entry(rs);
    return body();
  });
}

base::Result<Value> CallObject(Realm& realm, Value fn, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  return guarded(rs, [&]() -> base::Result<Value> {
    EntryScope entry(rs);
    const Value r = rs.callValue(fn, self, args);
    if (IsAbrupt(r)) return std::unexpected(rs.takeError());
    return r;
  });
}

}  // namespace zolt::engine
