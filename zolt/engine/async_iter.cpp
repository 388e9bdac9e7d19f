// Async iteration: getting an async iterator, the instructions of for-await loops and of yield*
// in async generators, and the async-from-sync iterator that adapts a synchronous iterator.
#include "zolt/bytecode/opcodes.h"
#include "zolt/engine/async_internal.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/object/convert.h"

namespace zolt::engine {

using bytecode::Op;
using object::Object;

namespace {

// The payload of an async-from-sync iterator: the synchronous iterator and its next method.
struct FromSyncIter : gc::Cell {
  static const gc::CellKind kKind;
  Value it = object::Undefined();
  Value next = object::Undefined();
};

// One pending step of such an iterator, the reactor of its reaction.
struct FromSyncStep : gc::Cell {
  static const gc::CellKind kKind;
  PromiseReaction* re = nullptr;
  Value sync = object::Undefined();
  Value promise = object::Undefined();
  bool done = false;
  bool close = false;
};

void traceFromSync(void* c, gc::Visitor& v) {
  v.Visit(static_cast<FromSyncIter*>(c)->it);
  v.Visit(static_cast<FromSyncIter*>(c)->next);
}
void traceStep(void* c, gc::Visitor& v) {
  auto* s = static_cast<FromSyncStep*>(c);
  v.VisitCell(s->re);
  v.Visit(s->sync);
  v.Visit(s->promise);
}

}  // namespace

const gc::CellKind FromSyncIter::kKind{"engine.AsyncFromSyncIter", &traceFromSync, nullptr,
                                       sizeof(FromSyncIter), gc::Category::kObject};
const gc::CellKind FromSyncStep::kKind{"engine.AsyncFromSyncStep", &traceStep, nullptr,
                                       sizeof(FromSyncStep), gc::Category::kObject};

namespace {

Value notObject(RealmState& rs, Value r) {
  return rs.throwError(ErrorKind::KindTypeError, "Iterator result " + DisplayString(r) + " is not an object");
}

Value noThrow(RealmState& rs) {
  return rs.throwError(ErrorKind::KindTypeError, "The iterator does not provide a 'throw' method");
}

FromSyncIter* fromSyncThis(RealmState& rs, Value self) {
  Object* o = asObject(self);
  if (o == nullptr || o->pkind != kPayloadAsyncFromSync) {
    rs.throwError(ErrorKind::KindTypeError,
                  "internal: an async-from-sync iterator method called on another object");
    return nullptr;
  }
  return static_cast<FromSyncIter*>(object::PayloadOf(o));
}

// IteratorClose of the synchronous iterator with a throw completion: the close's own errors are
// dropped; only an interrupt comes back.
Value closeSync(RealmState& rs, Value sync) {
  IterRecord r{sync, object::Undefined()};
  return iterCloseThrow(rs, r);
}

Value stepSettled(RealmState& rs, gc::Cell* reactor, Value value, bool rejected) {
  auto* s = static_cast<FromSyncStep*>(reactor);
  Object* p = asObject(s->promise);
  if (!rejected) return resolvePromise(rs, p, iterResult(rs, value, s->done));
  if (s->close && IsAbrupt(closeSync(rs, s->sync))) return kAbrupt;
  settlePromise(rs, p, value, true);
  return object::Undefined();
}

// The promise rejected with the completion in flight, or kAbrupt for an interrupt.
Value rejectWith(RealmState& rs, Object* p) { return rejectedWithThrown(rs, p); }

// AsyncFromSyncIteratorContinuation.
Value fromSyncContinue(RealmState& rs, Value sync, Value result, Object* p, bool close) {
  const Value d = rs.getNamed(result, iterKeys().done);
  if (IsAbrupt(d)) return rejectWith(rs, p);
  const bool done = object::ToBoolean(d);
  const Value value = rs.getNamed(result, iterKeys().value);
  if (IsAbrupt(value)) return rejectWith(rs, p);
  close = close && !done;
  Object* target = nullptr;
  if (IsAbrupt(awaitTarget(rs, value, target))) {
    if (rs.abrupt == Completion::Interrupt) return kAbrupt;
    if (close && IsAbrupt(closeSync(rs, sync))) return kAbrupt;
    return rejectWith(rs, p);
  }
  auto step = rs.heap.New<FromSyncStep>();
  if (!step) return rs.throwHost(step.error());
  FromSyncStep* s = *step;
  s->sync = sync;
  s->promise = object::ObjectValue(p);
  s->done = done;
  s->close = close;
  s->re = newReactorReaction(rs, s, &stepSettled);
  if (s->re == nullptr) return kAbrupt;
  if (target != nullptr) {
    performPromiseThen(rs, target, s->re);
  } else {
    enqueueReactionJob(rs, s->re, value, false);
  }
  return object::ObjectValue(p);
}

// The three methods: mode 0 next, 1 return, 2 throw.
Value fromSyncMethod(RealmState& rs, Value self, std::span<const Value> args, int mode) {
  Object* p = newPromise(rs);
  if (p == nullptr) return kAbrupt;
  FromSyncIter* f = fromSyncThis(rs, self);
  if (f == nullptr) return rejectWith(rs, p);
  const Value sync = f->it;
  Value method = f->next;
  if (mode != 0) {
    auto m = object::GetMethod(*rs.obj, sync, mode == 1 ? iterKeys().ret : iterKeys().thr);
    if (!m) {
      rs.fromError(m.error());
      return rejectWith(rs, p);
    }
    method = *m;
    if (object::IsUndefined(method)) {
      if (mode == 1) {
        const Value r = resolvePromise(rs, p, iterResult(rs, object::Arg(args, 0), true));
        return IsAbrupt(r) ? kAbrupt : object::ObjectValue(p);
      }
      IterRecord rec{sync, object::Undefined()};
      if (IsAbrupt(iterClose(rs, rec))) return rejectWith(rs, p);
      noThrow(rs);
      return rejectWith(rs, p);
    }
  }
  const Value result = rs.callValue(method, sync, args.empty() ? args : args.first(1));
  if (IsAbrupt(result)) return rejectWith(rs, p);
  if (!object::IsObject(result)) {
    notObject(rs, result);
    return rejectWith(rs, p);
  }
  return fromSyncContinue(rs, sync, result, p, mode != 1);
}

base::Result<Value> nativeResult(RealmState& rs, Value r) {
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

// Calls fn on `it` with at most one argument.
Value callWith(RealmState& rs, Value fn, Value it, const Value* arg) {
  if (arg == nullptr) return rs.callValue(fn, it, {});
  return rs.callValue(fn, it, std::span<const Value>(arg, 1));
}

}  // namespace

Value newAsyncFromSyncIterator(RealmState& rs, Value it, Value next) {
  auto f = rs.heap.New<FromSyncIter>();
  if (!f) return rs.throwHost(f.error());
  (*f)->it = it;
  (*f)->next = next;
  Object* proto = asObject(rs.intrinsics.AsyncFromSyncIteratorPrototype);
  Object* o = rs.obj->newObject(object::ClassObject, rs.obj->rootShapeFor(proto), 0);
  object::SetPayloadCell(o, kPayloadAsyncFromSync, *f);
  return object::ObjectValue(o);
}

Value asyncIterator(RealmState& rs, Value v, IterRecord& r) {
  if (object::IsNullish(v)) {
    return rs.throwError(ErrorKind::KindTypeError,
                         std::string(object::IsNull(v) ? "null" : "undefined") + " is not async iterable");
  }
  auto m = object::GetMethod(*rs.obj, v, symbolKey(object::WellKnown::AsyncIterator));
  if (!m) return rs.fromError(m.error());
  if (object::IsUndefined(*m)) {
    IterRecord sync;
    if (IsAbrupt(delegateIterator(rs, v, sync))) return kAbrupt;
    const Value it = newAsyncFromSyncIterator(rs, sync.it, sync.next);
    if (IsAbrupt(it)) return kAbrupt;
    r = IterRecord{it, rs.intrinsics.AsyncFromSyncNext};
    return object::Undefined();
  }
  const Value it = rs.callValue(*m, v, {});
  if (IsAbrupt(it)) return kAbrupt;
  if (!object::IsObject(it)) {
    return rs.throwError(ErrorKind::KindTypeError, "Result of the Symbol.asyncIterator method is not an object");
  }
  const Value next = rs.getNamed(it, iterKeys().next);
  if (IsAbrupt(next)) return kAbrupt;
  r = IterRecord{it, next};
  return object::Undefined();
}

std::int64_t asyncIterOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, std::uint32_t pc) {
  const Insn in(rs, fn, base, pc);
  const std::uint32_t a = in.a, b = in.b;
  switch (in.op) {
    case Op::AsyncIterInit: {
      IterRecord r;
      if (IsAbrupt(asyncIterator(rs, in.R(b), r))) return -1;
      in.R(a) = r.it;
      in.R(a + 1) = r.next;
      return in.next;
    }
    case Op::AsyncIterNext: {
      const Value r = rs.callValue(in.R(a + 1), in.R(a), {});
      if (IsAbrupt(r)) return -1;
      in.R(a + 2) = r;
      return in.next;
    }
    case Op::AsyncIterResult: {
      const Value res = in.R(a + 2);
      if (!object::IsObject(res)) return notObject(rs, res), -1;
      const Value done = rs.getNamed(res, iterKeys().done);
      if (IsAbrupt(done)) return -1;
      if (object::ToBoolean(done)) {
        in.R(a) = object::Undefined();
        return in.jump;
      }
      const Value v = rs.getNamed(res, iterKeys().value);
      if (IsAbrupt(v)) return -1;
      in.R(a + 2) = v;
      return in.next;
    }
    case Op::AsyncIterClose: {
      const Value it = in.R(a);
      if (object::IsUndefined(it)) return in.jump;
      in.R(a) = object::Undefined();
      auto m = object::GetMethod(*rs.obj, it, iterKeys().ret);
      if (!m) return rs.fromError(m.error()), -1;
      if (object::IsUndefined(*m)) return in.jump;
      const Value r = rs.callValue(*m, it, {});
      if (IsAbrupt(r)) return -1;
      in.R(a + 2) = r;
      return in.next;
    }
    case Op::AsyncIterClosed:
      if (!object::IsObject(in.R(a + 2))) return notObject(rs, in.R(a + 2)), -1;
      return in.next;
    case Op::AsyncDelegate: {
      const Value it = in.R(b);
      if (in.c == 0) {
        const Value received = in.R(a), mode = in.R(a + 1);
        Value r;
        double kind = 0;
        if (object::IsUndefined(mode)) {
          r = callWith(rs, in.R(b + 1), it, &received);
        } else if (object::IsTrue(mode)) {
          auto m = object::GetMethod(*rs.obj, it, iterKeys().thr);
          if (!m) return rs.fromError(m.error()), -1;
          if (!object::IsUndefined(*m)) {
            kind = 1;
            r = callWith(rs, *m, it, &received);
          } else {
            auto ret = object::GetMethod(*rs.obj, it, iterKeys().ret);
            if (!ret) return rs.fromError(ret.error()), -1;
            if (object::IsUndefined(*ret)) return noThrow(rs), -1;
            kind = 3;
            r = callWith(rs, *ret, it, nullptr);
          }
        } else {
          kind = 2;
          auto m = object::GetMethod(*rs.obj, it, iterKeys().ret);
          if (!m) return rs.fromError(m.error()), -1;
          if (object::IsUndefined(*m)) {
            in.R(b + 2) = object::NumberValue(kind);
            in.R(a + 1) = object::Bool(false);
            return in.next;
          }
          r = callWith(rs, *m, it, &received);
        }
        if (IsAbrupt(r)) return -1;
        in.R(b + 2) = object::NumberValue(kind);
        in.R(a) = r;
        in.R(a + 1) = object::Undefined();
        return in.next;
      }
      const Value res = in.R(a);
      if (!object::IsObject(res)) return notObject(rs, res), -1;
      const double kind = object::IsNumber(in.R(b + 2)) ? object::AsNumber(in.R(b + 2)) : 0;
      if (kind == 3) return noThrow(rs), -1;
      const Value done = rs.getNamed(res, iterKeys().done);
      if (IsAbrupt(done)) return -1;
      const Value v = rs.getNamed(res, iterKeys().value);
      if (IsAbrupt(v)) return -1;
      in.R(a) = v;
      if (!object::ToBoolean(done)) {
        in.R(a + 1) = object::Undefined();
      } else {
        in.R(a + 1) = object::Bool(kind != 2);
      }
      return in.next;
    }
    default:
      break;
  }
  rs.throwError(ErrorKind::KindTypeError, "internal: unknown opcode");
  return -1;
}

base::Result<Value> asyncFromSyncNext(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  return nativeResult(rs, fromSyncMethod(rs, self, args, 0));
}
base::Result<Value> asyncFromSyncReturn(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  return nativeResult(rs, fromSyncMethod(rs, self, args, 1));
}
base::Result<Value> asyncFromSyncThrow(Realm& realm, Value self, std::span<const Value> args) {
  RealmState& rs = realm.state();
  return nativeResult(rs, fromSyncMethod(rs, self, args, 2));
}

}  // namespace zolt::engine
