// import(): loads a module through the realm's import hooks (inside the call), then links,
// instantiates and evaluates it from a job, and settles the call's promise with its namespace
// from a later job or from its asynchronous evaluation.
#include <new>

#include "base/errorf.h"
#include "zolt/engine/module_internal.h"
#include "zolt/engine/promise.h"

namespace zolt::engine {

namespace {

// One import() call in flight: the reactor of its reaction.
struct DynamicImport : gc::Cell {
  static const gc::CellKind kKind;
  PromiseReaction* re = nullptr;
  Value promise = object::Undefined();
  std::string specifier;
  std::any module;
  std::shared_ptr<const ImportHooks> hooks;
  std::shared_ptr<const ModuleGraph> graph;
};

void traceDynamicImport(void* cell, gc::Visitor& v) {
  auto* d = static_cast<DynamicImport*>(cell);
  v.VisitCell(d->re);
  v.Visit(d->promise);
}

void finalizeDynamicImport(void* cell) { static_cast<DynamicImport*>(cell)->~DynamicImport(); }

}  // namespace

const gc::CellKind DynamicImport::kKind = {"dynamic import", traceDynamicImport,
                                           finalizeDynamicImport, sizeof(DynamicImport),
                                           gc::Category::kObject};

namespace {

std::string quoted(const std::string& s) { return base::Sprintf("%q", s); }

// Rejects the promise with the error's thrown value; an interrupt still in force propagates
// (kAbrupt) and leaves the promise pending.
Value importFailed(RealmState& rs, object::Object* promise, const base::Error& err) {
  const bool interrupt = base::As<InterruptedError>(err) != nullptr;
  if (interrupt && rs.interrupt.load(std::memory_order_relaxed) < 0) return rs.fromError(err);
  Value v;
  if (interrupt) {
    rs.throwHost(base::New(err.message()));
  } else {
    rs.fromError(err);
  }
  if (!catchThrown(rs, v)) return kAbrupt;
  settlePromise(rs, promise, v, true);
  return object::Undefined();
}

Value importSettled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected);

// The job's work: Link, instantiation and evaluation.
Value linkAndEvaluate(RealmState& rs, DynamicImport* d) {
  object::Object* promise = asObject(d->promise);
  auto g = d->hooks->Link(*rs.realm, d->module);
  if (g && *g == nullptr) g = std::unexpected(base::New("engine: ImportHooks.Link returned no module graph"));
  if (!g) return importFailed(rs, promise, g.error());
  d->module.reset();
  auto root = instantiateGraph(rs, (*g)->data());
  if (!root) return importFailed(rs, promise, root.error());
  d->graph = *g;
  auto r = evaluateModule(rs, *root);
  if (!r) {
    const base::Error& err = r.error();
    Value v;
    if (base::As<InterruptedError>(err) != nullptr) {
      if (rs.interrupt.load(std::memory_order_relaxed) < 0) return rs.fromError(err);
      v = rs.newErrorObject(ErrorKind::KindError,
                            "Cannot import " + quoted(d->specifier) + ": its evaluation was interrupted");
      if (IsAbrupt(v)) return v;
    } else {
      rs.fromError(err);
      if (!catchThrown(rs, v)) return kAbrupt;
    }
    enqueueReactionJob(rs, d->re, v, true);
    return object::Undefined();
  }
  if (object::Object* p = asObject(*r)) {
    performPromiseThen(rs, p, d->re);
    return object::Undefined();
  }
  enqueueReactionJob(rs, d->re, object::Undefined(), false);
  return object::Undefined();
}

Value importSettled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected) {
  auto* d = static_cast<DynamicImport*>(reactor);
  if (!d->graph) return linkAndEvaluate(rs, d);
  object::Object* promise = asObject(d->promise);
  if (rejected) {
    settlePromise(rs, promise, value, true);
    return object::Undefined();
  }
  const Value ns = namespaceOf(rs, d->graph->data(), 0);
  return resolvePromise(rs, promise, ns);
}

}  // namespace

Value importCall(RealmState& rs, const FuncMeta* root, Value specifier) {
  object::Object* promise = newPromise(rs);
  if (promise == nullptr) return kAbrupt;
  const Value pv = object::ObjectValue(promise);
  const Value s = toStringOf(rs, specifier);
  if (IsAbrupt(s)) {
    if (IsAbrupt(importFailed(rs, promise, rs.takeError()))) return kAbrupt;
    return pv;
  }
  const std::string text = object::AsString(s)->HostString();
  ModuleState& ms = modulesOf(rs);
  std::shared_ptr<const ImportHooks> hooks = ms.hooks;
  if (!hooks || !hooks->Load || !hooks->Link) {
    rs.throwError(ErrorKind::KindTypeError,
                  "Cannot import " + quoted(text) +
                      ": the host set no import hook (zolt.Options.Importer, engine.Realm.SetImportHooks)");
    if (IsAbrupt(importFailed(rs, promise, rs.takeError()))) return kAbrupt;
    return pv;
  }
  std::any referrer;
  if (auto it = ms.refs.find(root); it != ms.refs.end()) {
    referrer = it->second.host;
  } else {
    // Code compiled at run time (eval) has no entry of its own: it imports on behalf of the
    // nearest script or module below it on the stack.
    for (std::uint32_t i = rs.nframes; i-- > 0;) {
      const FuncMeta* m = rs.frames[i].fn->data.meta;
      if (m == nullptr) continue;
      auto f = ms.refs.find(m->root != nullptr ? m->root : m);
      if (f != ms.refs.end()) {
        referrer = f->second.host;
        break;
      }
    }
  }
  auto loaded = hooks->Load(*rs.realm, referrer, text);
  if (loaded && !loaded->value.has_value()) {
    rs.throwError(ErrorKind::KindTypeError, "Cannot import " + quoted(text) + ": the host loaded no module");
    loaded = std::unexpected(rs.takeError());
  }
  if (!loaded) {
    if (IsAbrupt(importFailed(rs, promise, loaded.error()))) return kAbrupt;
    return pv;
  }
  auto mem = rs.heap.Allocate(DynamicImport::kKind, sizeof(DynamicImport));
  if (!mem) return rs.throwHost(mem.error());
  auto* d = gc::ConstructCell<DynamicImport>(*mem);
  d->promise = pv;
  d->specifier = text;
  d->module = std::move(loaded->value);
  d->hooks = std::move(hooks);
  d->re = newReactorReaction(rs, d, &importSettled);
  if (d->re == nullptr) return kAbrupt;
  enqueueReactionJob(rs, d->re, object::Undefined(), false);
  return pv;
}

}  // namespace zolt::engine
