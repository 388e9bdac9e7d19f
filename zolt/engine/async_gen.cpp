// Async generators: the generator object and its queue of next, return and throw requests, served
// in the order they were made; the start and yield instructions; and the prototype methods.
#include <vector>

#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/async_internal.h"
#include "zolt/engine/intrinsics.h"

namespace zolt::engine {

using object::Object;

namespace {

struct AsyncGenRequest {
  Value value;
  Value mode;  // undefined next, false return, true throw
  Value promise;
};

// The pending requests, oldest first: taking one advances `head`; the storage is reused.
struct AsyncGenQueue : gc::Cell {
  static const gc::CellKind kKind;
  std::vector<AsyncGenRequest> q;
  std::size_t head = 0;

  bool empty() const { return head >= q.size(); }
  AsyncGenRequest& front() { return q[head]; }
  AsyncGenRequest take() {
    AsyncGenRequest r = q[head];
    q[head] = AsyncGenRequest{};
    if (++head == q.size()) {
      q.clear();
      head = 0;
    }
    return r;
  }
  void clear() {
    q.clear();
    head = 0;
  }
};

void traceQueue(void* cell, gc::Visitor& v) {
  auto* q = static_cast<AsyncGenQueue*>(cell);
  for (std::size_t i = q->head; i < q->q.size(); i++) {
    v.Visit(q->q[i].value);
    v.Visit(q->q[i].promise);
  }
}
void finalizeQueue(void* cell) { static_cast<AsyncGenQueue*>(cell)->~AsyncGenQueue(); }

}  // namespace

const gc::CellKind AsyncGenQueue::kKind{"engine.AsyncGenQueue", &traceQueue, &finalizeQueue,
                                        sizeof(AsyncGenQueue), gc::Category::kObject};

namespace {

AsyncGenQueue* queueOf(GenFrame* g) { return static_cast<AsyncGenQueue*>(g->queue); }

// Completed: nothing of the frame is kept; the queued requests are dropped (their promises stay
// pending).
void closeGen(GenFrame* g) {
  release(g);
  queueOf(g)->clear();
}

// Settles the oldest request with {value, done} or the rejection.
Value completeStep(RealmState& rs, GenFrame* g, Value value, bool rejected, bool done) {
  AsyncGenQueue* q = queueOf(g);
  if (q->empty()) return object::Undefined();
  const AsyncGenRequest req = q->take();
  Object* p = asObject(req.promise);
  if (rejected) {
    settlePromise(rs, p, value, true);
    return object::Undefined();
  }
  return resolvePromise(rs, p, iterResult(rs, value, done));
}

// After the body ended: serve what is left in the queue.
Value drainQueue(RealmState& rs, GenFrame* g) {
  AsyncGenQueue* q = queueOf(g);
  while (!q->empty()) {
    const AsyncGenRequest req = q->front();
    Value r = object::Undefined();
    if (object::IsUndefined(req.mode)) {
      r = completeStep(rs, g, object::Undefined(), false, true);
    } else if (object::IsTrue(req.mode)) {
      r = completeStep(rs, g, req.value, true, true);
    } else {
      const Value p = promiseResolve(rs, req.value);
      if (!IsAbrupt(p)) {
        PromiseReaction* re = newReactorReaction(rs, g, &asyncGenSettled);
        if (re == nullptr) {
          closeGen(g);
          return kAbrupt;
        }
        g->state = kDrainingQueue;
        performPromiseThen(rs, asObject(p), re);
        return object::Undefined();
      }
      Value thrown;
      if (catchThrown(rs, thrown)) r = completeStep(rs, g, thrown, true, true);
    }
    if (IsAbrupt(r)) {
      closeGen(g);
      return kAbrupt;
    }
  }
  g->state = kCompleted;
  return object::Undefined();
}

// What follows a resumption of the body.
Value resumed(RealmState& rs, GenFrame* g, Value r) {
  if (!IsAbrupt(r) && g->state != kExecuting) return object::Undefined();
  Value v = r;
  bool rejected = false;
  if (IsAbrupt(r)) {
    if (!catchThrown(rs, v)) {
      closeGen(g);
      return kAbrupt;
    }
    rejected = true;
  }
  release(g);
  g->state = kDrainingQueue;
  if (IsAbrupt(completeStep(rs, g, v, rejected, true))) {
    closeGen(g);
    return kAbrupt;
  }
  return drainQueue(rs, g);
}

Value resume(RealmState& rs, GenFrame* g, Value value, Value mode) {
  return resumed(rs, g, resumeFrame(rs, g, value, mode));
}

const char* const kMethodNames[3] = {"next", "return", "throw"};

// AsyncGeneratorEnqueue: mode 0 next, 1 return, 2 throw.
base::Result<Value> enqueue(Realm& realm, Value self, std::span<const Value> args, int mode) {
  RealmState& rs = realm.state();
  const Value value = object::Arg(args, 0);
  Object* p = newPromise(rs);
  if (p == nullptr) return std::unexpected(rs.takeError());
  GenFrame* g = asyncGenData(self);
  if (g == nullptr) {
    rs.throwError(ErrorKind::KindTypeError, std::string("AsyncGenerator.prototype.") +
                                                kMethodNames[mode] + " called on incompatible receiver " +
                                                DisplayString(self));
    if (IsAbrupt(rejectedWithThrown(rs, p))) return std::unexpected(rs.takeError());
    return object::ObjectValue(p);
  }
  if (mode == 2 && g->state == kSuspendedStart) release(g);
  if (g->state == kCompleted && mode != 1) {
    if (mode == 2) {
      settlePromise(rs, p, value, true);
    } else if (IsAbrupt(resolvePromise(rs, p, iterResult(rs, object::Undefined(), true)))) {
      return std::unexpected(rs.takeError());
    }
    return object::ObjectValue(p);
  }
  const Value modeValue = mode == 0 ? object::Undefined() : object::Bool(mode == 2);
  queueOf(g)->q.push_back(AsyncGenRequest{value, modeValue, object::ObjectValue(p)});
  Value r = object::Undefined();
  switch (g->state) {
    case kSuspendedYield:
      r = resume(rs, g, value, modeValue);
      break;
    case kSuspendedStart:
      if (mode == 0) {
        r = resume(rs, g, value, modeValue);
        break;
      }
      [[fallthrough]];
    case kCompleted:
      release(g);
      g->state = kDrainingQueue;
      r = drainQueue(rs, g);
      break;
    default:
      break;  // running, awaiting or draining: the request waits its turn
  }
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return object::ObjectValue(p);
}

}  // namespace

GenFrame* asyncGenData(Value v) {
  Object* o = asObject(v);
  if (o == nullptr || o->cls != kClassAsyncGenerator || o->pkind != kPayloadAsyncGenerator) {
    return nullptr;
  }
  return static_cast<GenFrame*>(object::PayloadOf(o));
}

Value asyncGenSettled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected) {
  auto* g = static_cast<GenFrame*>(reactor);
  if (g->state == kAwaiting) {
    rs.obj->callDepth++;
    const Value r = resumeFrame(rs, g, value, rejected ? object::Bool(true) : object::Undefined());
    rs.obj->callDepth--;
    return resumed(rs, g, r);
  }
  if (g->state == kDrainingQueue) {
    if (IsAbrupt(completeStep(rs, g, value, rejected, true))) {
      closeGen(g);
      return kAbrupt;
    }
    return drainQueue(rs, g);
  }
  return object::Undefined();
}

std::int64_t asyncGenStart(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                           std::uint32_t envDepth, std::uint32_t a, std::int64_t next) {
  const Value fv = object::ObjectValue(fn->data.self);
  const Value pv = rs.getNamed(fv, builtinKey("prototype"));
  if (IsAbrupt(pv)) return -1;
  Object* proto = object::IsObject(pv) ? asObject(pv) : asObject(rs.intrinsics.AsyncGeneratorPrototype);
  GenFrame* g = newGenFrame(rs, fn, rs.stack->v[base + a]);
  if (g == nullptr) return -1;
  auto q = rs.heap.New<AsyncGenQueue>();
  if (!q) return rs.throwHost(q.error()), -1;
  g->queue = *q;
  g->re = newReactorReaction(rs, g, &asyncGenSettled);
  if (g->re == nullptr) return -1;
  proto->markPrototype();
  Object* o = rs.obj->newObject(kClassAsyncGenerator, rs.obj->rootShapeFor(proto), 0);
  object::SetPayloadCell(o, kPayloadAsyncGenerator, g);
  const Value gv = object::ObjectValue(o);
  rs.stack->v[base + a] = gv;
  g->out = gv;
  g->state = kSuspendedStart;
  return suspend(rs, g, base, env, envDepth, static_cast<std::uint32_t>(next), gv);
}

std::int64_t asyncYield(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                        std::uint32_t envDepth, std::uint32_t word, std::int64_t next) {
  const std::uint32_t a = bytecode::FieldA(word), b = bytecode::FieldB(word);
  GenFrame* g = asyncGenData(rs.stack->v[base + b]);
  if (g == nullptr) return wrongKind(rs, word, "an async generator");
  if (g->fd != fn || g->state != kExecuting) return wrongKind(rs, word, "the async generator its frame runs");
  if (IsAbrupt(completeStep(rs, g, rs.stack->v[base + a], false, false))) return -1;
  AsyncGenQueue* q = queueOf(g);
  if (!q->empty()) {
    // The next request is already waiting: serve it without suspending.
    rs.stack->v[base + a] = q->front().value;
    rs.stack->v[base + a + 1] = q->front().mode;
    return next;
  }
  g->recv = static_cast<std::uint8_t>(a);
  g->state = kSuspendedYield;
  g->out = object::Undefined();
  return suspend(rs, g, base, env, envDepth, static_cast<std::uint32_t>(next), object::Undefined());
}

base::Result<Value> asyncGenNext(Realm& realm, Value self, std::span<const Value> args) {
  return enqueue(realm, self, args, 0);
}
base::Result<Value> asyncGenReturn(Realm& realm, Value self, std::span<const Value> args) {
  return enqueue(realm, self, args, 1);
}
base::Result<Value> asyncGenThrow(Realm& realm, Value self, std::span<const Value> args) {
  return enqueue(realm, self, args, 2);
}

}  // namespace zolt::engine
