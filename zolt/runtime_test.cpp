#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

#include "base/thread.h"
#include "zolt/zolt.h"

namespace zolt {
namespace {

ModulePtr rtCompile(std::string name, std::string_view src) {
  auto m = CompileWith(std::move(name), src);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().message());
  return m ? *m : nullptr;
}

std::unique_ptr<Runtime> rtNew(RuntimeOptions o = {}) {
  auto rt = NewRuntime(std::move(o));
  EXPECT_TRUE(rt.has_value());
  return std::move(*rt);
}

// A resolver over a fixed table of sources, compiling each once.
Resolver rtResolver(std::map<std::string, std::string> files) {
  auto cache = std::make_shared<std::map<std::string, ModulePtr>>();
  return [files, cache](const Referrer*, std::string_view spec) -> base::Result<ModulePtr> {
    const std::string key(spec);
    if (auto it = cache->find(key); it != cache->end()) return it->second;
    auto it = files.find(key);
    if (it == files.end()) return std::unexpected(base::New("no such file"));
    auto m = CompileWith(key, it->second);
    if (!m) return std::unexpected(m.error());
    (*cache)[key] = *m;
    return *m;
  };
}

double rtNumber(const base::Result<Value>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r && object::IsNumber(*r) ? object::AsNumber(*r) : -1;
}

TEST(RuntimeTest, LoadCallAndLoadTwice) {
  auto rt = rtNew();
  auto m = rtCompile("main.js", "export function add(a, b) { return a + b; } export const n = 7;");
  ASSERT_TRUE(rt->Load(m));
  auto h = m->Hook("add");
  ASSERT_TRUE(h);
  EXPECT_EQ(rtNumber(rt->Call(*h, {object::NumberValue(2), object::NumberValue(3)})), 5);
  auto [n, found] = rt->Export("n");
  EXPECT_TRUE(found);
  EXPECT_EQ(object::AsNumber(n), 7);
  auto again = rt->Load(m);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "zolt: runtime already loaded module main.js");
  EXPECT_EQ(rt->Load(nullptr).error().message(), "zolt: Load of a nil *Module");
}

TEST(RuntimeTest, LoadFailures) {
  struct Case {
    const char* src;
    const char* want;
  } cases[] = {
      {"import {x} from \"./dep.js\"; export const y = x;",
       "zolt: module \"m.js\" imports \"./dep.js\": link it with zolt.Link and a resolver"},
      {"throw new TypeError(\"boom\");", "TypeError: boom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    auto rt = rtNew();
    auto st = rt->Load(rtCompile("m.js", c.src));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message().find(c.want), std::string::npos) << st.error().message();
  }
  // A module that failed to link leaves the runtime without a module: a later Load works.
  auto rt = rtNew();
  ASSERT_FALSE(rt->Load(rtCompile("m.js", "import {x} from \"./dep.js\";")));
  EXPECT_EQ(rt->Module(), nullptr);
  EXPECT_TRUE(rt->Load(rtCompile("ok.js", "export const ok = 1;")));
}

TEST(RuntimeTest, FailedModuleHidesFunctionsButNotNumbers) {
  auto rt = rtNew();
  auto m = rtCompile("bad.js",
                     "export const n = 42; export function f() { return 1; }\n"
                     "export const o = {g() {}}; throw new Error(\"late\");");
  auto st = rt->Load(m);
  ASSERT_FALSE(st);
  ASSERT_NE(base::As<Exception>(st.error()), nullptr);
  auto [n, nFound] = rt->Export("n");
  EXPECT_TRUE(nFound);
  EXPECT_EQ(object::AsNumber(n), 42);
  EXPECT_FALSE(rt->Export("f").second);
  auto [has, err] = rt->Has(*m->Hook("f"));
  EXPECT_FALSE(has);
  EXPECT_TRUE(base::Is(err, st.error()));
  EXPECT_FALSE(rt->Call(*m->Hook("o", {"g"})));
  // Another Load is refused even though the first failed.
  EXPECT_FALSE(rt->Load(rtCompile("other.js", "")));
}

TEST(RuntimeTest, HooksAndPaths) {
  auto rt = rtNew();
  auto m = rtCompile("h.js",
                     "export const api = {v: 3, run(x) { return x * 2; }, list: [() => 9],"
                     " get lazy() { return () => 11; }};");
  ASSERT_TRUE(rt->Load(m));
  struct Case {
    std::vector<std::string_view> path;
    bool has;
    double result;
  } cases[] = {
      {{"run"}, true, 8},
      {{"list", "0"}, true, 9},
      {{"lazy"}, true, 11},
      {{"v"}, false, 0},
      {{"missing"}, false, 0},
      {{"v", "deeper"}, false, 0},
  };
  for (const Case& c : cases) {
    base::Result<Hook> h = std::unexpected(base::Error());
    if (c.path.size() == 1) h = m->Hook("api", {c.path[0]});
    if (c.path.size() == 2) h = m->Hook("api", {c.path[0], c.path[1]});
    ASSERT_TRUE(h);
    SCOPED_TRACE(h->Name());
    auto [has, err] = rt->Has(*h);
    EXPECT_EQ(has, c.has);
    EXPECT_FALSE(err);
    if (c.has) {
      EXPECT_EQ(rtNumber(rt->Call(*h, {object::NumberValue(4)})), c.result);
    }
  }
  EXPECT_EQ(m->Hook("api", {"list", "0"})->Name(), "api.list.0");
  EXPECT_EQ(rt->Call(*m->Hook("api", {"v"})).error().message(), "zolt: not a function");
  EXPECT_EQ(m->Hook("nope").error().message(), "zolt: hook not found");
}

TEST(RuntimeTest, ReexportedHook) {
  auto m = rtCompile("main.js", "export {g} from \"dep.js\";");
  Resolver r = rtResolver({{"dep.js", "export function g() { return 7; }"}});
  auto linked = Link(m, r);
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ((*linked)->Exports(), std::vector<std::string>{"g"});
  EXPECT_EQ(m->Hook("g").error().message(), "zolt: hook not found");
  auto h = (*linked)->Hook("g");
  ASSERT_TRUE(h);
  auto rt = rtNew();
  ASSERT_TRUE(rt->Load(*linked));
  EXPECT_EQ(rtNumber(rt->Call(*h)), 7);
  EXPECT_EQ(rtNumber(rt->CallFunction(rt->Export("g").first, object::Undefined())), 7);
}

TEST(RuntimeTest, LinkErrors) {
  auto m = rtCompile("main.js", "import {x} from \"dep.js\"; export const y = x;");
  auto none = Link(m);
  ASSERT_FALSE(none);
  ASSERT_NE(base::As<ResolveError>(none.error()), nullptr);
  EXPECT_TRUE(base::Is(none.error(), ErrNoResolver));
  EXPECT_EQ(none.error().message(),
            "main.js:1:17: cannot resolve module \"dep.js\": no resolver: the host must resolve "
            "the module's requests");
  auto nil = Link(m, [](const Referrer*, std::string_view) -> base::Result<ModulePtr> {
    return nullptr;
  });
  ASSERT_FALSE(nil);
  EXPECT_EQ(base::As<ResolveError>(nil.error())->Err.message(),
            "the resolver returned no module template");
  auto missing = Link(m, rtResolver({{"dep.js", "export const z = 1;"}}));
  ASSERT_FALSE(missing);
  const SyntaxError* se = base::As<SyntaxError>(missing.error());
  ASSERT_NE(se, nullptr) << missing.error().message();
  EXPECT_EQ(se->File, "main.js");
  // A module without requests links to itself.
  auto plain = rtCompile("plain.js", "export const a = 1;");
  EXPECT_EQ(*Link(plain), plain);
}

TEST(RuntimeTest, CompileErrors) {
  auto bad = CompileWith("bad.js", "let let = 1;");
  ASSERT_FALSE(bad);
  const SyntaxError* se = base::As<SyntaxError>(bad.error());
  ASSERT_NE(se, nullptr);
  EXPECT_EQ(se->File, "bad.js");
  EXPECT_FALSE(se->Message.starts_with("SyntaxError: "));
  EXPECT_EQ(bad.error().message().find(": SyntaxError: "),
            bad.error().message().rfind(": SyntaxError: "));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto cancelled = CompileScriptWith("s.js", "1", false, &ctx);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(base::Is(cancelled.error(), base::Canceled));
}

TEST(RuntimeTest, RunScriptAndGlobals) {
  auto rt = rtNew();
  ASSERT_TRUE(rt->SetGlobal("greeting", std::string("hi")));
  ASSERT_TRUE(rt->SetGlobal("count", std::int64_t{3}));
  auto s = CompileScriptWith("s.js", "greeting + count");
  ASSERT_TRUE(s);
  auto v = rt->RunScript(*s);
  ASSERT_TRUE(v);
  auto len = rt->Get(*v, "length");
  EXPECT_EQ(rtNumber(len), 3);
  EXPECT_TRUE(object::IsUndefined(*rt->Get(object::Null(), "x")));
  auto thrower = CompileScriptWith("t.js", "throw new RangeError('r')");
  auto r = rt->RunScript(*thrower);
  ASSERT_FALSE(r);
  ASSERT_NE(base::As<Exception>(r.error()), nullptr);
  auto [thrown, ok] = rt->ThrownValue(r.error());
  EXPECT_TRUE(ok);
  EXPECT_TRUE(object::IsObject(thrown));
  EXPECT_NE(rt->StackTrace(r.error()).find("RangeError: r"), std::string::npos);
  EXPECT_EQ(rt->RunScript(nullptr).error().message(), "zolt: RunScript of a nil *Script");
  auto f = rt->Function("neg", -3, [](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
    return object::Undefined();
  });
  ASSERT_TRUE(f);
  EXPECT_EQ(rtNumber(rt->Get(*f, "length")), 0);
}

TEST(RuntimeTest, ForeignValuesAreRefused) {
  auto a = rtNew();
  auto b = rtNew();
  auto s = CompileScriptWith("f.js", "(function (x) { return typeof x; })");
  auto fa = a->RunScript(*s);
  auto fb = b->RunScript(*s);
  auto ob = b->RunScript(*CompileScriptWith("o.js", "({})"));
  ASSERT_TRUE(fa && fb && ob);
  const Value args[] = {*ob};
  struct Case {
    const char* name;
    base::Result<Value> r;
  } cases[] = {
      {"function", a->CallFunction(*fb, object::Undefined())},
      {"this", a->CallFunction(*fa, *ob)},
      {"argument", a->CallFunction(*fa, object::Undefined(), args)},
      {"get", a->Get(*ob, "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.r);
    EXPECT_TRUE(base::Is(c.r.error(), ErrForeignFunction));
  }
  EXPECT_TRUE(base::Is(a->SetGlobal("o", *ob).error(), ErrForeignFunction));
  auto p = a->NewPromise();
  ASSERT_TRUE(p);
  EXPECT_TRUE(base::Is(p->Resolve(*fb).error(), ErrForeignFunction));
  EXPECT_EQ(PromiseResult(p->Promise).State, PromiseState::Pending);
  // The own values still work.
  EXPECT_TRUE(a->CallFunction(*fa, object::Undefined(), {object::NumberValue(1)}));
}

TEST(RuntimeTest, FaultingHostCallbackRestoresState) {
  auto rt = rtNew();
  struct Case {
    const char* name;
    NativeFunc fn;
    const char* text;
  } cases[] = {
      {"exception",
       [](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
         throw std::runtime_error("host bug");
       },
       "zolt: internal error: host bug"},
      {"fault",
       [](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
         engine::Fault("engine: broken");
       },
       "zolt: internal error: engine: broken"},
  };
  auto s = CompileScriptWith("w.js", "(function (cb) { return [1, 2].map(function () { return cb(); }); })");
  auto wrap = rt->RunScript(*s);
  ASSERT_TRUE(wrap);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cb = rt->Function(c.name, 0, c.fn);
    ASSERT_TRUE(cb);
    ASSERT_TRUE(rt->RunScript(*CompileScriptWith("q.js", "Promise.resolve().then(() => { globalThis.ran = 1; }); 0")));
    auto r = rt->CallFunction(*wrap, object::Undefined(), {*cb, object::NumberValue(5)});
    ASSERT_FALSE(r);
    const InternalError* ie = base::As<InternalError>(r.error());
    ASSERT_NE(ie, nullptr) << r.error().message();
    EXPECT_EQ(r.error().message(), c.text);
    EXPECT_EQ(rt->Realm().CallDepth(), 0);
    // The runtime works afterwards.
    auto ok = rt->RunScript(*CompileScriptWith("ok.js", "1 + 1"));
    EXPECT_EQ(rtNumber(ok), 2);
  }
}

// Depth n: a script recursion of n active calls, started by the host (its CallFunction counts).
TEST(RuntimeTest, DepthLimit) {
  auto rt = rtNew();
  auto f = rt->RunScript(*CompileScriptWith(
      "d.js", "(function f(n) { return n <= 1 ? 1 : 1 + f(n - 1); })"));
  ASSERT_TRUE(f);
  struct Case {
    int depth;
    bool ok;
  } cases[] = {{4095, true}, {4096, true}, {4097, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    base::Result<Value> r = object::Undefined();
    auto th = base::StartThread(base::kLargeStack, [&] {
      r = rt->CallFunction(*f, object::Undefined(), {object::NumberValue(c.depth)});
    });
    ASSERT_TRUE(th);
    th->Join();
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      ASSERT_NE(base::As<Exception>(r.error()), nullptr);
      EXPECT_NE(r.error().message().find("Maximum call stack size exceeded"), std::string::npos);
    }
    EXPECT_EQ(rt->Realm().CallDepth(), 0);
  }
  // Host-raised levels count too: a host callback that recurses through CallFunction.
  int levels = 0;
  Runtime* self = rt.get();
  Value fn;
  auto cb = rt->Function("rec", 0, [&](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
    levels++;
    return self->CallFunction(fn, object::Undefined());
  });
  fn = *cb;
  // On a thread with the engine's large stack, as runtimes run.
  base::Result<Value> r = object::Undefined();
  auto th = base::StartThread(base::kLargeStack, [&] { r = rt->CallFunction(fn, object::Undefined()); });
  ASSERT_TRUE(th);
  th->Join();
  ASSERT_FALSE(r);
  EXPECT_EQ(levels, 4096);
  EXPECT_EQ(rt->Realm().CallDepth(), 0);
}

TEST(RuntimeTest, HostPromises) {
  auto rt = rtNew();
  std::vector<engine::PromiseRejectionOperation> ops;
  rt->SetPromiseRejectionTracker([&](Value, engine::PromiseRejectionOperation op) { ops.push_back(op); });
  auto p = rt->NewPromise();
  ASSERT_TRUE(p);
  ASSERT_TRUE(rt->SetGlobal("p", p->Promise));
  ASSERT_TRUE(rt->RunScript(*CompileScriptWith("w.js", "var got; p.then(v => { got = v; });")));
  ASSERT_TRUE(p->Resolve(object::NumberValue(5)));
  EXPECT_TRUE(p->Reject(object::NumberValue(6)));
  EXPECT_TRUE(p->Resolve(object::NumberValue(7)));
  auto info = PromiseResult(p->Promise);
  EXPECT_EQ(info.State, PromiseState::Fulfilled);
  EXPECT_EQ(object::AsNumber(info.Result), 5);
  // The reaction ran before Resolve returned.
  EXPECT_EQ(rtNumber(rt->RunScript(*CompileScriptWith("g.js", "got"))), 5);
  auto q = rt->NewPromise();
  ASSERT_TRUE(q->Reject(object::NumberValue(1)));
  ASSERT_TRUE(rt->SetGlobal("q", q->Promise));
  ASSERT_TRUE(rt->RunScript(*CompileScriptWith("c.js", "q.catch(() => {}); 0")));
  EXPECT_EQ(ops, (std::vector<engine::PromiseRejectionOperation>{
                     engine::PromiseRejectionOperation::Reject,
                     engine::PromiseRejectionOperation::Handle}));
  EXPECT_FALSE(PromiseResult(object::NumberValue(1)).IsPromise);
  // Only host promises of this realm can be settled.
  auto plain = rt->RunScript(*CompileScriptWith("n.js", "new Promise(() => {})"));
  auto st = engine::SettlePromise(rt->Realm(), *plain, object::Undefined(), false);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("SettlePromise: not a promise of this realm's NewHostPromise"),
            std::string::npos);
  // A promise with its standard resolving functions: script settles it, the host may not.
  auto wr = engine::NewPromiseWithResolvers(rt->Realm());
  ASSERT_TRUE(wr) << wr.error().message();
  EXPECT_FALSE(engine::SettlePromise(rt->Realm(), wr->promise, object::Undefined(), false));
  ASSERT_TRUE(rt->SetGlobal("w", wr->promise));
  ASSERT_TRUE(rt->RunScript(*CompileScriptWith("w2.js", "var wgot; w.then(v => { wgot = v; }); 0")));
  ASSERT_TRUE(rt->CallFunction(wr->resolve, object::Undefined(), {object::NumberValue(8)}));
  EXPECT_TRUE(rt->CallFunction(wr->reject, object::Undefined(), {object::NumberValue(9)}));
  EXPECT_EQ(PromiseResult(wr->promise).State, PromiseState::Fulfilled);
  EXPECT_EQ(rtNumber(rt->RunScript(*CompileScriptWith("w3.js", "wgot"))), 8);
}

TEST(RuntimeTest, InterruptValueAndCount) {
  auto rt = rtNew();
  auto f = rt->RunScript(*CompileScriptWith("f.js", "(function () { return 1; })"));
  ASSERT_TRUE(f);
  rt->Interrupt();
  auto r = rt->CallFunction(*f, object::Undefined());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "interrupted");
  const base::Error why = base::New("why");
  rt->Interrupt(why);
  r = rt->CallFunction(*f, object::Undefined());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "interrupted: why");
  EXPECT_TRUE(base::Is(r.error(), why));
  rt->ClearInterrupt();
  EXPECT_EQ(rt->Realm().InterruptCount(), 2);
  EXPECT_FALSE(rt->Realm().Interrupted());
  EXPECT_TRUE(rt->CallFunction(*f, object::Undefined()));
  rt->Interrupt();
  EXPECT_EQ(rt->Realm().InterruptCount(), 3);
}

// Script that loops forever after telling the test it started; another thread interrupts it.
struct RtLoopFixture {
  std::unique_ptr<Runtime> rt = rtNew();
  std::latch started{1};
  RtLoopFixture() {
    auto f = rt->Function("started", 0, [this](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
      started.count_down();
      return object::Undefined();
    });
    EXPECT_TRUE(f && rt->SetGlobal("started", *f));
  }
  base::Error interruptWhile(const std::function<base::Error()>& run) {
    const base::Error why = base::New("stop");
    std::jthread t([&] {
      started.wait();
      rt->Interrupt(why);
    });
    base::Error e = run();
    EXPECT_TRUE(base::Is(e, why)) << e.message();
    EXPECT_NE(base::As<InterruptedError>(e), nullptr);
    return e;
  }
};

TEST(RuntimeTest, InterruptEndsEndlessLoops) {
  {
    SCOPED_TRACE("module body");
    RtLoopFixture fx;
    fx.interruptWhile([&] {
      auto st = fx.rt->Load(rtCompile("loop.js", "started(); for (;;) {}"));
      return st ? base::Error() : st.error();
    });
  }
  {
    SCOPED_TRACE("hook");
    RtLoopFixture fx;
    auto m = rtCompile("hook.js", "export function spin() { started(); for (;;) {} }");
    ASSERT_TRUE(fx.rt->Load(m));
    fx.interruptWhile([&] {
      auto r = fx.rt->Call(*m->Hook("spin"));
      return r ? base::Error() : r.error();
    });
  }
  {
    SCOPED_TRACE("job");
    RtLoopFixture fx;
    auto s = CompileScriptWith("job.js", "Promise.resolve().then(() => { started(); for (;;) {} }); 1");
    fx.interruptWhile([&] {
      auto r = fx.rt->RunScript(*s);
      return r ? base::Error() : r.error();
    });
  }
}

TEST(RuntimeTest, RunContextDeadline) {
  auto rt = rtNew();
  auto spin = rt->RunScript(*CompileScriptWith("s.js", "(function () { for (;;) {} })"));
  ASSERT_TRUE(spin);
  const base::Error deadline = base::New("deadline");
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(50), deadline);
  auto st = rt->RunContext(ctx, [&](Runtime& r) -> base::Status {
    auto v = r.CallFunction(*spin, object::Undefined());
    if (!v) return std::unexpected(v.error());
    return {};
  });
  cancel();
  ASSERT_FALSE(st);
  EXPECT_NE(base::As<InterruptedError>(st.error()), nullptr);
  EXPECT_TRUE(base::Is(st.error(), deadline)) << st.error().message();
  EXPECT_TRUE(rt->Realm().Interrupted());
  // An already ended context does not call the function.
  rt->ClearInterrupt();
  bool called = false;
  st = rt->RunContext(ctx, [&](Runtime&) -> base::Status {
    called = true;
    return {};
  });
  EXPECT_FALSE(st);
  EXPECT_FALSE(called);
}

TEST(RuntimeTest, InterruptAndClearRaceFree) {
  auto rt = rtNew();
  // Either interrupted with the value or cleared, never half of each: while eight threads race,
  // and once they are done.
  auto expectWhole = [&rt] {
    base::Error e = rt->Realm().CheckInterrupt();
    if (e) {
      EXPECT_EQ(e.message(), "interrupted: v");
    }
  };
  std::vector<std::jthread> threads;
  std::atomic<int> running{8};
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([&rt, &running, i] {
      for (int k = 0; k < 2000; k++) {
        if ((k + i) % 2 == 0) {
          rt->Interrupt(base::New("v"));
        } else {
          rt->ClearInterrupt();
        }
      }
      running.fetch_sub(1);
    });
  }
  while (running.load() > 0) expectWhole();
  threads.clear();
  EXPECT_EQ(rt->Realm().InterruptCount(), 8 * 1000);
  expectWhole();
  // The runtime works again once cleared.
  rt->ClearInterrupt();
  auto f = rt->RunScript(*CompileScriptWith("f.js", "6 * 7"));
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(object::AsNumber(*f), 42);
}

// Interrupt and ClearInterrupt from other threads may race with Close: those after it do
// nothing, and none touches the freed realm (ASan reports it otherwise).
TEST(RuntimeTest, InterruptRacesWithClose) {
  for (int round = 0; round < 20; round++) {
    auto rt = rtNew();
    std::atomic<bool> stop{false};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; i++) {
      threads.emplace_back([&rt, &stop, i] {
        while (!stop.load()) {
          if (i % 2 == 0) {
            rt->Interrupt(base::New("v"));
          } else {
            rt->ClearInterrupt();
          }
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    rt->Close();
    rt->Interrupt(base::New("after"));
    stop.store(true);
    threads.clear();
  }
}

TEST(RuntimeTest, SecondThreadIsRefused) {
  auto rt = rtNew();
  std::latch inside{1}, done{1};
  base::Result<Value> other = object::Undefined();
  auto f = rt->Function("block", 0, [&](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
    inside.count_down();
    done.wait();
    return object::Undefined();
  });
  std::jthread t([&] {
    inside.wait();
    other = rt->RunScript(*CompileScriptWith("x.js", "1"));
    done.count_down();
  });
  EXPECT_TRUE(rt->CallFunction(*f, object::Undefined()));
  t.join();
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "zolt: the runtime is in use by another thread");
}

TEST(RuntimeTest, Importer) {
  auto imp = std::make_shared<Importer>();
  std::atomic<int> metas{0};
  imp->Resolve = rtResolver({{"dep.js", "export const v = 5;"}, {"bad.js", "let let;"}});
  imp->Meta = [&](Realm&, const Module* m, Value) -> base::Status {
    metas++;
    EXPECT_NE(m, nullptr);
    return {};
  };
  RuntimeOptions opts;
  opts.Importer = imp;
  auto rt = rtNew(opts);
  auto m = rtCompile("main.js",
                     "export let got, err, meta = import.meta;\n"
                     "import('dep.js').then(ns => { got = ns.v; });\n"
                     "import('bad.js').catch(e => { err = e.name + ' ' + e.message; });");
  ASSERT_TRUE(rt->Load(m));
  EXPECT_EQ(object::AsNumber(rt->Export("got").first), 5);
  auto [err, found] = rt->Export("err");
  ASSERT_TRUE(found && object::IsString(err));
  EXPECT_TRUE(object::AsString(err)->HostString().starts_with("SyntaxError bad.js:1:"))
      << object::AsString(err)->HostString();
  EXPECT_EQ(metas.load(), 1);
  EXPECT_EQ(imp->EngineHooks(), imp->EngineHooks());
  // A script's import() has the script as its referrer.
  const Referrer* seen = nullptr;
  auto imp2 = std::make_shared<Importer>();
  imp2->Resolve = [&](const Referrer* from, std::string_view) -> base::Result<ModulePtr> {
    seen = from;
    return CompileWith("x.js", "export const x = 1;");
  };
  RuntimeOptions o2;
  o2.Importer = imp2;
  auto rt2 = rtNew(o2);
  auto s = CompileScriptWith("caller.js", "import('x.js'); 0");
  ASSERT_TRUE(rt2->RunScript(*s));
  EXPECT_EQ(seen, s->get());
}

TEST(RuntimeTest, CloseFreesTheHeap) {
  auto rt = rtNew();
  auto v = rt->RunScript(*CompileScriptWith("o.js", "({a: 1})"));
  ASSERT_TRUE(v);
  rt->Close();
  EXPECT_FALSE(rt->Get(*v, "a"));
  EXPECT_FALSE(rt->Load(rtCompile("x.js", "")));
  rt->Interrupt();
}

}  // namespace
}  // namespace zolt

namespace zolt {
namespace {

TEST(RuntimeTest, DeleteGlobalAndBindings) {
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "own intrinsics" : "shared intrinsics");
    RuntimeOptions o;
    o.OwnIntrinsics = own;
    auto rt = rtNew(o);
    ASSERT_TRUE(rt->SetGlobal("nothing", nullptr));
    ASSERT_TRUE(rt->SetGlobal("some", 1.5));
    auto before = engine::GlobalBindings(rt->Realm());
    EXPECT_TRUE(before.at("TextEncoder"));
    EXPECT_TRUE(before.at("some"));
    EXPECT_FALSE(before.at("nothing"));
    // A built-in never touched is removed for good, as is an ordinary global.
    engine::DeleteGlobal(rt->Realm(), "TextEncoder");
    engine::DeleteGlobal(rt->Realm(), "some");
    auto after = engine::GlobalBindings(rt->Realm());
    EXPECT_EQ(after.count("TextEncoder"), 0u);
    EXPECT_EQ(after.count("some"), 0u);
    auto t = rt->RunScript(*CompileScriptWith("t.js", "typeof TextEncoder + typeof some"));
    ASSERT_TRUE(t);
    EXPECT_EQ(object::AsString(*t)->HostString(), "undefinedundefined");
  }
}

}  // namespace
}  // namespace zolt

namespace zolt {
namespace {

TEST(RuntimeTest, TopLevelAwaitOnHostPromise) {
  auto rt = rtNew();
  auto p = rt->NewPromise();
  ASSERT_TRUE(p);
  ASSERT_TRUE(rt->SetGlobal("gate", p->Promise));
  auto m = rtCompile("tla.js",
                     "export function early() { return 1; }\n"
                     "export const v = await gate;\n"
                     "export function late() { return v; }\n"
                     "export const after = () => v + 1;");
  auto st = rt->Load(m);
  ASSERT_FALSE(st);
  EXPECT_TRUE(base::Is(st.error(), ErrEvaluationPending)) << st.error().message();
  EXPECT_EQ(rtNumber(rt->Call(*m->Hook("early"))), 1);
  EXPECT_EQ(rt->Call(*m->Hook("after")).error().message(), "zolt: hook not found");
  ASSERT_TRUE(p->Resolve(object::NumberValue(41)));
  EXPECT_EQ(rtNumber(rt->Call(*m->Hook("after"))), 42);
}

}  // namespace
}  // namespace zolt
