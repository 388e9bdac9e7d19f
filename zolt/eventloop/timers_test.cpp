// Scripts against a foreground loop: the order in which timers, tasks, immediates and promise
// reactions run, the Timeout and Immediate methods, and the errors of the timer globals.
#include <gtest/gtest.h>

#include "zolt/eventloop/eventloop_testing.h"

namespace zolt::eventloop {
namespace {

using testing::LoopFixture;
using testing::OnEngineThread;

struct OrderCase {
  const char* name;
  const char* src;
  const char* want;  // the logged lines joined with ','
};

// Every case is ordered by the loop's rules alone, not by how fast the machine is: timers that
// must fire later are due much later, or are chained behind earlier work.
const OrderCase kOrderCases[] = {
    {"reactions run before the first turn, tasks before immediates",
     "post('task'); setImmediate(() => log('imm')); Promise.resolve().then(() => log('p'));"
     "log('sync')",
     "sync,p,task,imm"},
    {"a timer's work: its reactions, then the turn's tasks, then immediates, then a new timer",
     "setTimeout(() => { log('t1'); setTimeout(() => log('t2'), 0); setImmediate(() => log('i'));"
     "  post('task'); Promise.resolve().then(() => log('p')); }, 1)",
     "t1,p,task,i,t2"},
    {"equal delays fire in creation order, shorter delays first",
     "setTimeout(() => log('late'), 200); setTimeout(() => log('a'), 5); setTimeout(() => "
     "log('b'), 5)",
     "a,b,late"},
    {"delays that are not from 1 to 2147483647 become 1 ms; strings convert",
     "for (const d of [0, -5, NaN, 2147483648, undefined, 1.9, Infinity, '1'])"
     "  setTimeout(() => log(String(d)), d);"
     "setTimeout(() => log('marker'), 40)",
     "0,-5,NaN,2147483648,undefined,1.9,Infinity,1,marker"},
    {"a refreshed timer falls due after one made later with the same delay",
     "const a = setTimeout(() => log('a'), 5); setTimeout(() => log('b'), 5); a.refresh()", "b,a"},
    {"a one-shot timer that refreshes itself fires again",
     "let n = 0; const t = setTimeout(() => { log('f' + n); if (++n < 3) t.refresh(); }, 1)",
     "f0,f1,f2"},
    {"refresh of a fired one-shot schedules it again; of a cleared one does nothing",
     "const t = setTimeout(() => log('t'), 1);"
     "setTimeout(() => { t.refresh(); const c = setTimeout(() => log('c'), 1); c.close();"
     "  c.refresh(); }, 20)",
     "t,t"},
    {"an interval cleared in its own callback stops",
     "let n = 0; const iv = setInterval(() => { log('iv' + n); if (++n === 3) clearInterval(iv); "
     "}, 1)",
     "iv0,iv1,iv2"},
    {"a timer cleared by an earlier callback does not fire",
     "setTimeout(() => { log('a'); clearTimeout(b); }, 1); const b = setTimeout(() => log('b'), "
     "30)",
     "a"},
    {"an immediate cleared by one before it in the same turn does not run",
     "setImmediate(() => { log('i1'); clearImmediate(i2); }); const i2 = setImmediate(() => "
     "log('i2'));"
     "setImmediate(() => log('i3'))",
     "i1,i3"},
    {"an immediate queued by an immediate runs in the next turn",
     "setImmediate(() => { log('i1'); setImmediate(() => log('i3')); }); setImmediate(() => "
     "log('i2'))",
     "i1,i2,i3"},
    {"callbacks get their object as this and the extra arguments",
     "let t; const i = setImmediate(function (a) { log(this === i, a);"
     "  t = setTimeout(function (a, b) { log(this === t, a + b, arguments.length); }, 1, 'x', "
     "'y'); }, 7)",
     "true 7,true xy 2"},
    {"an unreferenced timer alone does not keep the run alive",
     "const t = setTimeout(() => log('never'), 5); log(t.unref() === t, t.hasRef());"
     "setTimeout(() => log('big'), 2147483647).unref()",
     "true false"},
    {"ref after unref keeps the run alive again",
     "const t = setTimeout(() => log('fired', t.hasRef()), 1); t.unref(); log(t.ref() === t)",
     "true,fired true"},
    {"an unreferenced immediate still runs when the turn comes",
     "setImmediate(() => log('unref')).unref(); post('task')", "task,unref"},
    {"ids clear only timers converted to a primitive, by number or canonical text",
     "const a = setTimeout(() => log('a'), 5), b = setTimeout(() => log('b'), 5),"
     "  c = setTimeout(() => log('c'), 5), d = setTimeout(() => log('d'), 5);"
     "const ia = +a, ic = Number(c); `${d}`;"
     "clearTimeout('0' + ia); clearTimeout(ia + 0.5); clearTimeout(0); clearTimeout(ia + 1);"
     "clearTimeout(String(ia)); clearInterval(ic); clearTimeout(+d);"
     "log(typeof ia, ia + 1 === +b)",
     "number true,b"},
    {"a fired timer converts to its id without registering it",
     "const a = setTimeout(() => log('a'), 1);"
     "setTimeout(() => { const id = +a; a.refresh(); clearTimeout(id); }, 10)",
     "a,a"},
    {"clear functions ignore other kinds and never throw",
     "const i = setImmediate(() => { log('i'); clearImmediate(setTimeout(() => log('t'), 1)); });"
     "clearTimeout(i); clearTimeout(); clearTimeout(null); clearTimeout(Symbol());"
     "clearTimeout(1n); clearTimeout({}); clearImmediate(1); clearImmediate()",
     "i,t"},
    {"after an Immediate ran, ref does nothing and hasRef is false; a Timeout keeps its flag",
     "const i = setImmediate(() => { setImmediate(() => log(i.hasRef(), i.ref() === i, i.hasRef(),"
     "  t.hasRef())); }); const t = setTimeout(() => {}, 1); clearTimeout(t)",
     "false true false true"},
};

TEST(Timers, OrderOfWork) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(c.name);
    OnEngineThread([&] {
      LoopFixture f;
      if (!f.Make()) return;
      auto st = f.RunWith(c.src);
      EXPECT_TRUE(st) << st.error().message();
      EXPECT_EQ(f.Joined(), c.want) << c.src;
    });
  }
}

struct ErrorCase {
  const char* name;
  const char* src;
  const char* want;  // what the script logs
};

const ErrorCase kErrorCases[] = {
    {"a string callback",
     "try { setTimeout('abc') } catch (e) { log(e instanceof TypeError, e.message, e.code) }",
     "true The \"callback\" argument must be of type function. Received type string ('abc') "
     "ERR_INVALID_ARG_TYPE"},
    {"a long string is cut to 25 code points",
     "try { setInterval('abcdefghijklmnopqrstuvwxyz0123') } catch (e) { log(e.message) }",
     "The \"callback\" argument must be of type function. Received type string "
     "('abcdefghijklmnopqrstuvwxy...')"},
    {"other values",
     "for (const v of [{}, 5, undefined, null, true, Symbol('s'), 10n, [1]]) {"
     "  try { setImmediate(v) } catch (e) { log(e.message.slice(e.message.indexOf('Received'))) } "
     "}",
     "Received an instance of Object,Received type number (5),Received undefined,Received null,"
     "Received type boolean (true),Received type symbol (Symbol(s)),Received type bigint (10n),"
     "Received an instance of Array"},
    {"a delay that cannot convert throws and takes no id",
     "try { setTimeout(() => {}, Symbol()) } catch (e) { log(e.constructor.name) }"
     "try { setTimeout(() => {}, { valueOf() { throw 'mine' } }) } catch (e) { log(e) }"
     "const t = setTimeout(() => {}, 1); log(+t); clearTimeout(t)",
     "TypeError,mine,1"},
    {"methods on other objects",
     "const T = Object.getPrototypeOf(setTimeout(() => {}, 1)), I = "
     "Object.getPrototypeOf(setImmediate(() => {}));"
     "for (const [p, m] of [[T, 'ref'], [T, 'refresh'], [T, Symbol.toPrimitive], [I, 'hasRef']]) {"
     "  try { p[m].call({}) } catch (e) { log(e.message) } }"
     "try { T.ref.call(setImmediate(() => {})) } catch (e) { log(e.message) }"
     "log(Object.getOwnPropertyNames(T).join(' '), T[Symbol.toPrimitive].name,"
     "  Object.getOwnPropertyDescriptor(T, 'ref').enumerable, setTimeout.length, "
     "setImmediate.length)",
     "Timeout.prototype.ref called on an object that is not a Timeout,"
     "Timeout.prototype.refresh called on an object that is not a Timeout,"
     "Timeout.prototype.[Symbol.toPrimitive] called on an object that is not a Timeout,"
     "Immediate.prototype.hasRef called on an object that is not an Immediate,"
     "Timeout.prototype.ref called on an object that is not a Timeout,"
     "ref unref hasRef refresh close [Symbol.toPrimitive] false 5 4"},
};

TEST(Timers, Errors) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    OnEngineThread([&] {
      LoopFixture f;
      if (!f.Make()) return;
      auto st = f.RunWith(c.src);
      EXPECT_TRUE(st) << st.error().message();
      EXPECT_EQ(f.Joined(), c.want) << c.src;
    });
  }
}

// A terminated loop refuses new timers with an error naming the global; the methods of existing
// Timeouts do nothing but still answer.
TEST(Timers, AfterTermination) {
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    ASSERT_TRUE(f.RunWith("globalThis.t = setTimeout(() => {}, 1e6); t.unref()"));
    f.loop->Terminate();
    f.rt->ClearInterrupt();
    ASSERT_TRUE(LoopFixture::RunScript(
        *f.rt,
        "for (const [g, a] of [[setTimeout, 1], [setInterval, 1], [setImmediate, undefined]]) {"
        "  try { g(() => {}, a) } catch (e) { log(e.constructor.name + ': ' + e.message) } }"
        "log(t.ref() === t, t.hasRef(), t.refresh() === t, t.close() === t, typeof +t)"));
    EXPECT_EQ(f.Joined(),
              "Error: setTimeout: eventloop: loop terminated,"
              "Error: setInterval: eventloop: loop terminated,"
              "Error: setImmediate: eventloop: loop terminated,"
              "true false true true number");
  });
}

// A Timeout that outlives its loop acts as one of a terminated loop, and the timer globals of a
// destroyed loop throw instead of touching freed state.
TEST(Timers, OutliveTheLoop) {
  OnEngineThread([] {
    LoopFixture f;
    if (!f.Make()) return;
    ASSERT_TRUE(
        f.RunWith("globalThis.t = setTimeout(() => {}, 1e6); globalThis.i = setImmediate(() => "
                  "{}); t.unref(); i.unref()"));
    f.loop.reset();
    f.rt->ClearInterrupt();
    ASSERT_TRUE(
        LoopFixture::RunScript(*f.rt,
                               "log(t.refresh() === t, t.hasRef(), i.ref() === i, i.hasRef());"
                               "clearTimeout(t); clearImmediate(i);"
                               "try { setTimeout(() => {}, 1) } catch (e) { log(e.message) }"));
    EXPECT_EQ(f.Joined(), "true false true false,setTimeout: eventloop: loop terminated");
  });
}

}  // namespace
}  // namespace zolt::eventloop
