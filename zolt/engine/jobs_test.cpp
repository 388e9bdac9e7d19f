// The job queue and promises: the order jobs run in, which error a drain reports, interrupts,
// and the promise built-ins seen from script.
#include <gtest/gtest.h>

#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/jobs.h"
#include "zolt/engine/jobs_testing.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

using testing::jobsLog;

struct JobCase {
  const char* name;
  const char* src;
  const char* want;
};

TEST(Jobs, Order) {
  const JobCase cases[] = {
      {"jobs run after the script, in order",
       "queueMicrotask(() => log.push(1)); Promise.resolve().then(() => log.push(2)); log.push(0);",
       "0,1,2"},
      {"a callback queued by a reaction runs after everything already queued",
       "Promise.resolve().then(() => { log.push('a'); queueMicrotask(() => log.push('q')); });"
       "Promise.resolve().then(() => log.push('b'));",
       "a,b,q"},
      {"handlers run in registration order, each in its own job",
       "let r; const p = new Promise(x => r = x);"
       "p.then(v => log.push('1:' + v)); p.then(v => log.push('2:' + v));"
       "queueMicrotask(() => log.push('m')); p.then(v => log.push('3:' + v)); r(7);",
       "m,1:7,2:7,3:7"},
      {"resolving with a native promise takes two extra jobs",
       "const p = Promise.resolve(1); new Promise(r => r(p)).then(() => log.push('outer'));"
       "p.then(() => log.push('a')).then(() => log.push('b')).then(() => log.push('c'));",
       "a,b,outer,c"},
      {"a plain object resolves at once without reading then",
       "const o = {}; new Promise(r => r(o)).then(v => log.push(v === o));", "true"},
      {"Object.prototype.then makes every plain object a thenable",
       "Object.prototype.then = function(f) { log.push('then'); f(5); };"
       "new Promise(r => r({})).then(v => { delete Object.prototype.then; log.push(v); });",
       "then,5"},
      {"a throwing then getter rejects synchronously during resolution",
       "const o = { get then() { log.push('get'); throw 9; } };"
       "new Promise(r => { r(o); log.push('after'); }).catch(e => log.push('caught ' + e));",
       "get,after,caught 9"},
      {"self-resolution rejects with the chaining TypeError",
       "let r; const p = new Promise(x => r = x); r(p); p.catch(e => log.push(e.message));",
       "Chaining cycle detected for promise #<Promise>"},
      {"resolve then reject: the first wins",
       "new Promise((res, rej) => { res(1); rej(2); res(3); }).then(v => log.push(v));", "1"},
      {"a replaced then is called in a job",
       "const orig = Promise.prototype.then; Promise.prototype.then = function(a, b) {"
       " log.push('mine'); return orig.call(this, a, b); };"
       "new Promise(r => r(Promise.resolve(4))); log.push('sync');",
       "sync,mine"},
      {"finally passes the value through and runs its callback",
       "Promise.resolve(3).finally(() => log.push('f')).then(v => log.push(v));"
       "Promise.reject(4).finally(() => 1).catch(e => log.push('r' + e));",
       "f,3,r4"},
      {"combinators",
       "Promise.all([1, Promise.resolve(2), 3]).then(v => log.push('all ' + v));"
       "Promise.allSettled([1, Promise.reject(2)]).then(v => log.push(JSON.stringify(v)));"
       "Promise.any([Promise.reject(1), 2]).then(v => log.push('any ' + v));"
       "Promise.race([new Promise(() => {}), Promise.resolve('r')]).then(v => log.push('race ' + v));"
       "Promise.any([]).catch(e => log.push(e.constructor.name + ' ' + e.errors.length));",
       "AggregateError 0,all 1,2,3,[{\"status\":\"fulfilled\",\"value\":1},"
       "{\"status\":\"rejected\",\"reason\":2}],any 2,race r"},
      {"empty all is already fulfilled when the call returns; empty race stays pending",
       "const p = Promise.all([]); p.then(v => log.push('all ' + v.length));"
       "Promise.race([]).then(() => log.push('never'));",
       "all 0"},
      {"statics return the same promise",
       "const p = Promise.resolve(1);"
       "log.push(Promise.resolve(p) === p, Promise.try(() => p) === p);"
       "const w = Promise.withResolvers(); log.push(Object.keys(w).join('/'));",
       "true,true,promise/resolve/reject"},
      {"the statics in order",
       "log.push(Object.getOwnPropertyNames(Promise).join(' '),"
       " String(Object.getOwnPropertySymbols(Promise)[0]));",
       "length name prototype all allSettled any race reject resolve try withResolvers,"
       "Symbol(Symbol.species)"},
      {"a foreign executor called twice",
       "function C(ex) { ex(undefined, undefined); ex(() => {}, () => {});"
       " try { ex(1, 2); } catch (e) { log.push(e.message); } }"
       "Promise.resolve.call(C, 1);",
       "Promise executor has already been invoked with non-undefined arguments"},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jobsLog(c.src), c.want);
  }
}

TEST(Jobs, Errors) {
  const JobCase cases[] = {
      {"queueMicrotask refuses non-callables",
       "try { queueMicrotask(42); } catch (e) { log.push(e.message); }"
       "try { queueMicrotask(); } catch (e) { log.push(e.message); }",
       "queueMicrotask: 42 is not a function,queueMicrotask: undefined is not a function"},
      {"two throwing callbacks: the first error wins, the second still ran",
       "queueMicrotask(() => { log.push(1); throw 'first'; });"
       "queueMicrotask(() => { log.push(2); throw 'second'; });",
       "throw first | 1,2"},
      {"a script that throws still runs the jobs it queued, and its own error wins",
       "queueMicrotask(() => { log.push('job'); throw 'job'; }); throw 'script';",
       "throw script | job"},
      {"Promise without new",
       "try { Promise(() => {}); } catch (e) { log.push(e.message); }",
       "Constructor Promise requires 'new'"},
      {"then on a non-promise",
       "try { Promise.prototype.then.call({}); } catch (e) { log.push(e.message); }",
       "Method Promise.prototype.then called on incompatible receiver [object Object]"},
      {"withResolvers on a non-constructor",
       "try { Promise.withResolvers.call(3); } catch (e) { log.push(e.message); }",
       "3 is not a constructor"},
  };
  for (const JobCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jobsLog(c.src), c.want);
  }
}

// The host's side: an interrupt drops the queue; DropJobs leaves a running call alone; jobs queued
// outside any entry wait for the next one.
TEST(Jobs, HostControl) {
  auto th = base::StartThread(base::kLargeStack, [&] {
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    ASSERT_TRUE(realm);
    Realm& r = **realm;
    auto run = [&](const std::string& src) {
      auto c = compiler::testing::compileSource(src, false);
      EXPECT_TRUE(c);
      return RunScript(r, *c);
    };
    ASSERT_TRUE(run("var n = 0;"));
    // Interrupted with jobs queued: the drain stops before the first job and drops them all.
    HoldJobs(r);
    ASSERT_TRUE(run("for (let i = 0; i < 3; i++) queueMicrotask(() => n++);"));
    EXPECT_EQ(PendingJobs(r), 3u);
    r.Interrupt();
    base::Error e = ReleaseJobs(r);
    EXPECT_NE(base::As<InterruptedError>(e), nullptr);
    r.ClearInterrupt();
    EXPECT_EQ(PendingJobs(r), 0u);
    auto v = run("n");
    ASSERT_TRUE(v);
    EXPECT_EQ(ValueText(r, *v), "0");
    // HoldJobs groups entries: nothing runs until the release.
    HoldJobs(r);
    ASSERT_TRUE(run("queueMicrotask(() => n += 10);"));
    DropJobs(r);  // a call is in progress: no effect
    v = run("n");
    EXPECT_EQ(ValueText(r, *v), "0");
    EXPECT_FALSE(ReleaseJobs(r));
    v = run("n");
    EXPECT_EQ(ValueText(r, *v), "10");
  });
  th->Join();
}

// Realms on the shared intrinsics build Promise as a late group once per process and take the
// async intrinsics from the template; the guarded fast paths hold there without looking.
TEST(Jobs, SharedIntrinsics) {
  RealmOptions shared;
  shared.sharedIntrinsics = true;
  const char* src =
      "async function f() { await null; return Promise.all([1, Promise.resolve(2)]); }"
      "f().then(v => log.push(String(v), Object.getPrototypeOf(f) === Object.getPrototypeOf(async () => {})));"
      "new Promise(r => r(Promise.resolve('x'))).then(v => log.push(v));";
  for (int i = 0; i < 2; i++) EXPECT_EQ(jobsLog(src, shared), "x,1,2,true");
  EXPECT_EQ(jobsLog(src), "x,1,2,true");
}

}  // namespace
}  // namespace zolt::engine
