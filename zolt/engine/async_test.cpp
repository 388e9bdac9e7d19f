// Async functions, async generators and for-await: the order in which their steps run, against
// the same programs' order under the standard semantics.
#include <gtest/gtest.h>

#include "zolt/engine/jobs_testing.h"

namespace zolt::engine {
namespace {

struct AsyncCase {
  const char* name;
  const char* src;
  const char* want;
};

TEST(Async, Order) {
  const AsyncCase cases[] = {
      {"basic",
       "async function f(x) { log.push('f1'); const y = await x; log.push('f2 ' + y); return y + 1; }\n"
       "f(1).then(v => log.push('res ' + v)); log.push('sync');",
       "f1,sync,f2 1,res 2"},
      {"throwBefore",
       "async function t() { throw new Error('boom'); } const p = t(); p.catch(e => log.push(e.message)); log.push('sync');",
       "sync,boom"},
      {"awaitOrder",
       "async function a() { log.push('a1'); await null; log.push('a2'); await null; log.push('a3'); }\n"
       "async function b() { log.push('b1'); await null; log.push('b2'); await null; log.push('b3'); }\n"
       "a(); b();",
       "a1,b1,a2,b2,a3,b3"},
      {"fastPath",
       "async function a() { await 1; log.push('a1'); await Promise.resolve(); log.push('a2'); await Promise.resolve(); log.push('a3'); }\n"
       "a(); Promise.resolve().then(() => log.push('p1')).then(() => log.push('p2')).then(() => log.push('p3'));",
       "a1,p1,a2,p2,a3,p3"},
      {"rejectAwait",
       "async function a() { try { await Promise.reject(5); } catch (e) { log.push('caught ' + e); } }\n"
       "a().then(() => log.push('done'));",
       "caught 5,done"},
      {"thenableAwait",
       "const th = { then(r) { log.push('then'); r(9); } };\n"
       "(async () => { log.push(await th); })(); log.push('sync');",
       "sync,then,9"},
      {"returnsThenable",
       "async function r() { return Promise.resolve(3); }\n"
       "r().then(v => log.push('r ' + v)); Promise.resolve().then(() => log.push('t1')).then(() => log.push('t2')).then(() => log.push('t3'));",
       "t1,t2,r 3,t3"},
      {"asyncGen",
       "async function* g() { yield 1; const z = await Promise.resolve(2); yield z; return 3; }\n"
       "(async () => { for await (const v of g()) log.push('g ' + v); })();",
       "g 1,g 2"},
      {"forAwaitSync",
       "(async () => { for await (const w of [Promise.resolve('a'), 'b']) log.push(w); })();",
       "a,b"},
      {"genQueue",
       "async function* g() { log.push('start'); yield 'x'; yield 'y'; }\n"
       "const it = g(); const ps = [it.next(), it.next(), it.next()];\n"
       "ps.forEach((p, i) => p.then(r => log.push(i + ':' + r.value + '/' + r.done)));",
       "start,0:x/false,1:y/false,2:undefined/true"},
      {"genReturnEarly",
       "async function* g() { log.push('body'); } const it = g();\n"
       "it.return(5).then(r => log.push('ret ' + r.value + '/' + r.done));\n"
       "it.next().then(r => log.push('next ' + r.value + '/' + r.done));",
       "ret 5/true,next undefined/true"},
      {"genThrowEarly",
       "async function* g() { log.push('body'); } const it = g();\n"
       "it.throw(7).catch(e => log.push('thrown ' + e)); it.next().then(r => log.push('next ' + r.done));",
       "thrown 7,next true"},
      {"badReceiver",
       "const gp = Object.getPrototypeOf(async function*(){}.prototype); gp.next.call({}).catch(e => log.push(e.constructor.name));",
       "TypeError"},
      {"forAwaitRejectClose",
       "const it = { [Symbol.iterator]() { return { i: 0, next() { return this.i++ ? { value: Promise.reject('no'), done: false } : { value: 1, done: false }; }, return() { log.push('return'); return {}; } }; } };\n"
       "(async () => { try { for await (const v of it) log.push(v); } catch (e) { log.push('caught ' + e); } })();",
       "1,return,caught no"},
      {"yieldStarNoThrow",
       "const inner = { [Symbol.asyncIterator]() { return { next() { return Promise.resolve({ value: 1, done: false }); }, return() { log.push('inner return'); return Promise.resolve({ done: true }); } }; } };\n"
       "async function* g() { yield* inner; } const it = g();\n"
       "it.next().then(() => it.throw(new Error('x'))).then(null, e => log.push(e.message));",
       "inner return,The iterator does not provide a 'throw' method"},
      {"breakClose",
       "async function* g() { try { yield 1; yield 2; } finally { log.push('fin'); } }\n"
       "(async () => { for await (const v of g()) { log.push(v); break; } log.push('after'); })();",
       "1,fin,after"},
      {"asyncArrowThis",
       "const o = { v: 4, m() { return (async () => { await null; return this.v; })(); } }; o.m().then(v => log.push(v));",
       "4"},
      {"protos",
       "log.push(Object.getPrototypeOf(async function(){}) === Object.getPrototypeOf(async () => {}), typeof (async function(){}).prototype, Object.getPrototypeOf(async function*(){}.prototype) === Object.getPrototypeOf(async function*(){}).prototype, Object.prototype.toString.call(async function(){}));",
       "true,undefined,true,[object AsyncFunction]"},
  };
  for (const AsyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::jobsLog(c.src), c.want);
  }
}

TEST(Async, ArrayFromAsync) {
  const AsyncCase cases[] = {
      {"elements are awaited", "Array.fromAsync([Promise.resolve(1), 2, Promise.resolve(3)]).then(a => log.push(a.join('/')));",
       "1/2/3"},
      {"a throwing mapper closes the iterator before the rejection",
       "const it = { [Symbol.iterator]() { return { i: 0, next() { this.i++; return { value: this.i, done: this.i > 3 }; },"
       " return() { log.push('ret'); return {}; } }; } };"
       "Array.fromAsync(it, (v, k) => { if (k === 1) throw 'boom'; return v; }).catch(e => log.push('caught ' + e));",
       "ret,caught boom"},
      {"a rejected array-like element stops the reads",
       "Array.fromAsync({ length: 3, 0: 1, 1: Promise.reject('r'), get 2() { log.push('read2'); return 3; } })"
       ".catch(e => log.push('caught ' + e));",
       "caught r"},
      {"another constructor gets the length and length is set at the end",
       "function C() { this.made = arguments.length; }"
       "Array.fromAsync.call(C, { length: 2, 0: 'a', 1: 'b' }).then(o => log.push(o.made, o.length, o[1], o instanceof C));",
       "1,2,b,true"},
      {"a mapper that is not callable rejects before anything is read",
       "let read = false; Array.fromAsync({ get length() { read = true; return 0; } }, 5)"
       ".catch(e => log.push(e.constructor.name, read));",
       "TypeError,false"},
      {"async iterables are mapped and awaited",
       "async function* g() { yield 1; yield 2; } Array.fromAsync(g(), x => Promise.resolve(x * 10)).then(a => log.push(a.join('/')));",
       "10/20"},
  };
  for (const AsyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::jobsLog(c.src), c.want);
  }
}

}  // namespace
}  // namespace zolt::engine
