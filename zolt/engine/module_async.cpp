// Asynchronous module evaluation: modules with top-level await, the modules that wait for them,
// and how their completion travels up to the modules that import them. The walks over parents
// keep their own work lists.
#include <algorithm>

#include "zolt/engine/module_internal.h"
#include "zolt/engine/promise.h"

namespace zolt::engine {

namespace {

// The reactor of an async module body's promise: the instance it reports to (instances live as
// long as the realm's module map).
struct ModuleReactor : gc::Cell {
  static const gc::CellKind kKind;
  ModuleInstance* m = nullptr;
};

void traceNothing(void*, gc::Visitor&) {}

}  // namespace

const gc::CellKind ModuleReactor::kKind = {"module reactor", traceNothing, nullptr,
                                           sizeof(ModuleReactor), gc::Category::kObject};

namespace {

Value moduleSettled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected);

// The error of a rejection reason, as a thrown exception.
base::Error thrownError(RealmState& rs, Value reason) {
  rs.throwValue(reason);
  return rs.takeError();
}

void rejectCapability(RealmState& rs, ModuleInstance* m) {
  if (object::Object* cap = asObject(m->capability)) {
    Value v;
    rs.fromError(m->err);
    if (catchThrown(rs, v)) {
      settlePromise(rs, cap, v, true);
    } else {
      rs.takeError();
    }
  }
}

// The module and every module waiting for it fail with err.
void asyncModuleRejected(RealmState& rs, ModuleInstance* first, const base::Error& err) {
  std::vector<ModuleInstance*> work{first};
  while (!work.empty()) {
    ModuleInstance* m = work.back();
    work.pop_back();
    if (m->status == ModuleStatus::Evaluated) continue;
    m->err = err;
    m->status = ModuleStatus::Evaluated;
    m->asyncOrder = -1;
    rejectCapability(rs, m);
    for (auto it = m->asyncParents.rbegin(); it != m->asyncParents.rend(); ++it) work.push_back(*it);
  }
}

// An evaluation cut short (an interrupt, dropped jobs): the modules end with err and nothing is
// settled.
void asyncModuleStopped(ModuleInstance* first, const base::Error& err) {
  std::vector<ModuleInstance*> work{first};
  while (!work.empty()) {
    ModuleInstance* m = work.back();
    work.pop_back();
    if (m->status != ModuleStatus::EvaluatingAsync) continue;
    m->err = err;
    m->status = ModuleStatus::Evaluated;
    m->asyncOrder = -1;
    for (ModuleInstance* p : m->asyncParents) work.push_back(p);
  }
}

void markDone(RealmState& rs, ModuleInstance* m) {
  m->asyncOrder = -1;
  m->status = ModuleStatus::Evaluated;
  if (object::Object* cap = asObject(m->capability)) settlePromise(rs, cap, object::Undefined(), false);
}

// The parents whose last pending dependency m was, and transitively the synchronous parents of
// those.
void gatherAvailableAncestors(ModuleInstance* first, std::vector<ModuleInstance*>& list) {
  std::vector<ModuleInstance*> work{first};
  while (!work.empty()) {
    ModuleInstance* m = work.back();
    work.pop_back();
    for (ModuleInstance* p : m->asyncParents) {
      if (std::find(list.begin(), list.end(), p) != list.end()) continue;
      const ModuleInstance* root = p->cycleRoot != nullptr ? p->cycleRoot : p;
      if (root->err) continue;
      if (p->pending > 0) p->pending--;
      if (p->pending == 0) {
        list.push_back(p);
        if (!p->code->Async) work.push_back(p);
      }
    }
  }
}

base::Status asyncModuleFulfilled(RealmState& rs, ModuleInstance* m) {
  if (m->status == ModuleStatus::Evaluated) return {};
  markDone(rs, m);
  std::vector<ModuleInstance*> list;
  gatherAvailableAncestors(m, list);
  std::stable_sort(list.begin(), list.end(), [](const ModuleInstance* a, const ModuleInstance* b) {
    return a->asyncOrder < b->asyncOrder;
  });
  for (std::size_t i = 0; i < list.size(); i++) {
    ModuleInstance* p = list[i];
    base::Error failure;
    if (rs.interrupt.load(std::memory_order_relaxed) < 0) {
      rs.interrupted();
      failure = rs.takeError();
    } else if (p->status == ModuleStatus::Evaluated) {
      continue;
    } else if (p->code->Async) {
      if (auto st = startAsyncModule(rs, p); !st) failure = st.error();
    } else {
      auto r = runModuleBody(rs, p);
      if (r) {
        markDone(rs, p);
      } else if (base::As<InterruptedError>(r.error()) == nullptr) {
        asyncModuleRejected(rs, p, r.error());
      } else {
        failure = r.error();
      }
    }
    if (failure) {
      for (std::size_t j = i; j < list.size(); j++) asyncModuleStopped(list[j], failure);
      return std::unexpected(failure);
    }
  }
  return {};
}

Value moduleSettled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected) {
  ModuleInstance* m = static_cast<ModuleReactor*>(reactor)->m;
  if (rejected) {
    asyncModuleRejected(rs, m, thrownError(rs, value));
    return object::Undefined();
  }
  if (auto st = asyncModuleFulfilled(rs, m); !st) return rs.fromError(st.error());
  return object::Undefined();
}

}  // namespace

base::Status startAsyncModule(RealmState& rs, ModuleInstance* m) {
  auto r = runModuleBody(rs, m);
  object::Object* body = nullptr;
  if (r && promiseData(*r) != nullptr) {
    body = asObject(*r);
  } else {
    if (r) {
      rs.throwError(ErrorKind::KindTypeError, "internal: an async module body returned no promise");
      r = std::unexpected(rs.takeError());
    }
    if (base::As<InterruptedError>(r.error()) != nullptr) return std::unexpected(r.error());
    body = newPromise(rs);
    if (body == nullptr) return std::unexpected(rs.takeError());
    rs.fromError(r.error());
    Value v;
    if (!catchThrown(rs, v)) return std::unexpected(rs.takeError());
    settlePromise(rs, body, v, true);
  }
  m->ran = !promiseRejected(object::ObjectValue(body));
  m->body = object::ObjectValue(body);
  auto mem = rs.heap.Allocate(ModuleReactor::kKind, sizeof(ModuleReactor));
  if (!mem) return std::unexpected(mem.error());
  auto* reactor = gc::ConstructCell<ModuleReactor>(*mem);
  reactor->m = m;
  PromiseReaction* re = newReactorReaction(rs, reactor, &moduleSettled);
  if (re == nullptr) return std::unexpected(rs.takeError());
  performPromiseThen(rs, body, re);
  return {};
}

base::Result<Value> asyncCapability(RealmState& rs, ModuleInstance* m) {
  if (object::IsObject(m->capability)) return m->capability;
  object::Object* p = newPromise(rs);
  if (p == nullptr) return std::unexpected(rs.takeError());
  m->capability = object::ObjectValue(p);
  return m->capability;
}

bool promiseRejected(Value v) {
  const PromiseData* d = promiseData(v);
  return d != nullptr && d->state == kRejected;
}

base::Error ModuleEvaluationError(Realm& realm, Value promise, base::Error err) {
  RealmState& rs = realm.state();
  const PromiseData* d = promiseData(promise);
  if (d != nullptr && d->state == kRejected) {
    if (base::As<InterruptedError>(err) != nullptr) return err;
    return thrownError(rs, d->result);
  }
  if (err) return err;
  if (d != nullptr && d->state == kFulfilled) return {};
  return ErrEvaluationPending;
}

base::Status endModuleEntry(RealmState& rs) {
  (void)rs;
  return {};
}

// The job queue was dropped (an interrupt, or the host abandoning a run): every module still
// evaluating asynchronously waits on a job that will never run, so it ends with err.
void stopModules(RealmState& rs, const base::Error& err) {
  if (!rs.modules || rs.modules->asyncOrder == 0) return;
  for (auto& [code, m] : rs.modules->instances) {
    if (m->status == ModuleStatus::EvaluatingAsync) asyncModuleStopped(m.get(), err);
  }
}

}  // namespace zolt::engine
