// Modules: linking (resolution, star exports, namespace layouts, link errors), instantiation and
// evaluation (order, cycles, live bindings, the temporal dead zone through import cells and
// namespaces), namespace objects' internal methods, and graphs too deep for native recursion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler.h"
#include "zolt/engine/jobs.h"
#include "zolt/engine/module.h"
#include "zolt/engine/testrun.h"
#include "zolt/syntax/parser.h"

namespace zolt::engine {
namespace {

// Module files by name; a specifier names a file directly.
struct ModFiles {
  std::map<std::string, std::string> src;
  std::map<std::string, Template> compiled;
  std::map<const bytecode::Function*, std::string> names;

  base::Result<Template> get(const std::string& name) {
    if (auto it = compiled.find(name); it != compiled.end()) return it->second;
    auto s = src.find(name);
    if (s == src.end()) return std::unexpected(base::New("no file " + name));
    auto m = syntax::ParseModule(name, std::make_shared<const std::string>(s->second));
    if (!m) return std::unexpected(m.error());
    auto c = compiler::CompileModule(**m);
    if (!c) return std::unexpected(c.error());
    compiled[name] = *c;
    names[c->get()] = name;
    return *c;
  }
  LinkOptions options() {
    LinkOptions o;
    o.Resolve = [this](const Template& importer, std::size_t i) {
      return get(importer->Module->Links->Requests[i].Specifier);
    };
    return o;
  }
};

// Runs fn on a thread with the engine's large stack.
void onLargeStack(const std::function<void()>& fn) {
  auto th = base::StartThread(base::kLargeStack, fn);
  ASSERT_TRUE(th.has_value());
  th->Join();
}

// Links "main.js" of the files: the error's text, or "ok".
std::string linkText(ModFiles& fs) {
  std::string out;
  onLargeStack([&] {
    auto root = fs.get("main.js");
    if (!root) {
      out = root.error().message();
      return;
    }
    auto g = LinkModules(*root, fs.options());
    out = g ? "ok" : g.error().message();
  });
  return out;
}

// Links and evaluates "main.js" and gives the text of its export `result` (or of the error).
std::string evalText(ModFiles& fs, int times = 1) {
  std::string out;
  onLargeStack([&] {
    testrun::InstallCompiler();
    auto root = fs.get("main.js");
    if (!root) {
      out = "compile: " + root.error().message();
      return;
    }
    auto g = LinkModules(*root, fs.options());
    if (!g) {
      out = "link: " + g.error().message();
      return;
    }
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    if (!realm) return;
    testrun::AddCollectGlobal(**realm);
    for (int i = 0; i < times; i++) {
      auto r = EvaluateGraph(**realm, **g);
      base::Error err = r ? base::Error() : r.error();
      if (r && r->promise) err = ModuleEvaluationError(**realm, *r->promise, {});
      if (err) {
        out = testrun::ResultText(**realm, std::unexpected(err));
        return;
      }
    }
    auto [b, found] = (*g)->Binding("result");
    if (!found) {
      out = "no result";
      return;
    }
    auto [v, ok] = GraphBinding(**realm, **g, b.Module, b.Slot);
    out = ok ? ValueText(**realm, v) : "uninitialised";
  });
  return out;
}

TEST(ModuleLink, ExportsAndErrors) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::string want;
  };
  const Case cases[] = {
      {"conflicting stars drop the name; a named import of it fails",
       {{"main.js", "import {x} from 'c.js';"},
        {"c.js", "export * from 'a.js'; export * from 'b.js';"},
        {"a.js", "export let x;"},
        {"b.js", "export let x;"}},
       "main.js:1:9: SyntaxError: The requested module 'c.js' contains conflicting star exports "
       "for name 'x'"},
      {"two stars leading to one binding are no conflict",
       {{"main.js", "import {x} from 'c.js';"},
        {"c.js", "export * from 'a.js'; export * from 'b.js';"},
        {"a.js", "export let x;"},
        {"b.js", "export * from 'a.js';"}},
       "ok"},
      {"a star never re-exports default",
       {{"main.js", "import d from 'c.js';"},
        {"c.js", "export * from 'a.js';"},
        {"a.js", "export default 1;"}},
       "main.js:1:8: SyntaxError: The requested module 'c.js' does not provide an export named "
       "'default'"},
      {"a cycle of re-exports provides nothing",
       {{"main.js", "import {a} from 'b.js';"},
        {"b.js", "export {a} from 'c.js';"},
        {"c.js", "export {a} from 'b.js';"}},
       "c.js:1:9: SyntaxError: The requested module 'b.js' does not provide an export named 'a'"},
      {"the resolver's failure names the request",
       {{"main.js", "\n\nimport {x} from './x';"}},
       "main.js:3:17: cannot resolve module \"./x\": no file ./x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModFiles fs;
    fs.src = c.files;
    EXPECT_EQ(linkText(fs), c.want);
  }
}

TEST(ModuleLink, GraphShape) {
  onLargeStack([] {
    ModFiles fs;
    fs.src = {{"main.js", "import 'b.js'; import 'a.js'; export let z, a; export * as \"\xF0\x9F\x98\x80\" from 'a.js'; export {x as \"\xEF\xBD\xA1\"} from 'a.js';"},
              {"a.js", "export let x;"},
              {"b.js", "import 'a.js';"}};
    auto root = fs.get("main.js");
    ASSERT_TRUE(root.has_value());
    auto g = LinkModules(*root, fs.options());
    ASSERT_TRUE(g.has_value()) << g.error().message();
    std::vector<std::string> order;
    for (const Template& t : (*g)->Records()) order.push_back(fs.names[t.get()]);
    EXPECT_EQ(order, (std::vector<std::string>{"main.js", "b.js", "a.js"}));
    // exports keep byte order: U+FF61 (EF BD A1) before U+1F600 (F0 9F 98 80).
    EXPECT_EQ((*g)->Exports(),
              (std::vector<std::string>{"a", "z", "\xEF\xBD\xA1", "\xF0\x9F\x98\x80"}));
    auto [b, found] = (*g)->Binding("\xF0\x9F\x98\x80");
    EXPECT_TRUE(found);
    EXPECT_EQ(b, (ModuleBinding{2, -1}));
    EXPECT_FALSE((*g)->Binding("nope").second);
    EXPECT_EQ(LinkModules(nullptr, {}).error().message(), "engine: LinkModules requires a module template");
  });
  // Namespace order follows UTF-16 code units: the high surrogate 0xD83D sorts before 0xFF61.
  EXPECT_LT(compareUTF16("\xF0\x9F\x98\x80", "\xEF\xBD\xA1"), 0);
  EXPECT_GT(compareUTF16("b", "a"), 0);
  EXPECT_EQ(compareUTF16("ab", "ab"), 0);
  EXPECT_LT(compareUTF16("a", "ab"), 0);
}

TEST(ModuleEval, OrderBindingsAndNamespaces) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    std::string want;
  };
  const Case cases[] = {
      {"dependencies run first, each once",
       {{"main.js", "import {log} from 'log.js'; import 'a.js'; import 'b.js'; log.push('main'); export let result = log.join();"},
        {"log.js", "export let log = [];"},
        {"a.js", "import {log} from 'log.js'; import 'b.js'; log.push('a');"},
        {"b.js", "import {log} from 'log.js'; log.push('b');"}},
       "b,a,main"},
      {"bindings are live",
       {{"main.js", "import {n, inc} from 'c.js'; inc(); inc(); export let result = n;"},
        {"c.js", "export let n = 0; export function inc() { n++; }"}},
       "2"},
      {"a cycle sees hoisted functions before its body runs",
       {{"main.js", "import {f} from 'a.js'; export let result = f();"},
        {"a.js", "import {g} from 'b.js'; export function f() { return g(); } export const early = g();"},
        {"b.js", "import {f} from 'a.js'; export function g() { return 'g'; } export const seen = typeof f;"}},
       "g"},
      {"an uninitialised import throws",
       {{"main.js", "import 'a.js';"},
        {"a.js", "import {x} from 'b.js'; export let y = 1;"},
        {"b.js", "import {y} from 'a.js'; export let x = y;"}},
       "throw ReferenceError: Cannot access 'y' before initialization"},
      {"an uninitialised export read through a namespace throws",
       {{"main.js", "import * as ns from 'main.js'; export let result = (() => { try { ns.later; } catch (e) { return e.message; } })(); export let later = 1;"}},
       "Cannot access 'later' before initialization"},
      {"namespace keys, descriptors and definitions",
       {{"main.js",
         "import * as ns from 'm.js';\n"
         "const d = Object.getOwnPropertyDescriptor(ns, 'a');\n"
         "const def = (desc) => { try { Object.defineProperty(ns, 'a', desc); return true; } catch (e) { return false; } };\n"
         "export let result = [Object.keys(ns).join('|'), d.value, d.writable, d.enumerable, d.configurable,\n"
         "  def({configurable: true}), def({value: 1}),\n"
         "  def({value: 2}), Object.getPrototypeOf(ns), Object.isExtensible(ns),\n"
         "  delete ns.zz, 'b' in ns, ns[Symbol.toStringTag], (() => { 'use strict'; try { ns.a = 3; } catch (e) { return e.name; } })()].join();"},
        {"m.js", "export let b = 2, a = 1; export * as \"\xF0\x9F\x98\x80\" from 'm.js'; export {a as \"\xEF\xBD\xA1\"};"}},
       "a|b|\xF0\x9F\x98\x80|\xEF\xBD\xA1,1,true,true,false,false,true,false,,false,true,true,Module,TypeError"},
      {"top-level await: a parent runs once its async dependencies are done",
       {{"main.js", "import {log} from 'log.js'; import 'p.js'; export let result = log.join();"},
        {"log.js", "export let log = [];"},
        {"p.js", "import {log} from 'log.js'; import 'b.js'; import 'a.js'; log.push('p');"},
        {"a.js", "import {log} from 'log.js'; await null; log.push('a');"},
        {"b.js", "import {log} from 'log.js'; await null; await null; log.push('b');"}},
       "a,b,p"},
      {"top-level await: a rejection fails the graph",
       {{"main.js", "import 'a.js'; export let result = 1;"},
        {"a.js", "await null; throw new TypeError('late');"}},
       "throw TypeError: late"},
      {"an evaluation error is reported again",
       {{"main.js", "import 'bad.js'; export let result = 1;"},
        {"bad.js", "throw new RangeError('bad');"}},
       "throw RangeError: bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModFiles fs;
    fs.src = c.files;
    EXPECT_EQ(evalText(fs), c.want);
    EXPECT_EQ(evalText(fs, 2), c.want);
  }
}

// An interrupt drops the jobs a top-level await waits on: the module ends with the interrupt
// instead of staying mid-evaluation, and evaluating it again reports that at once.
TEST(ModuleEval, DroppedJobsStopAsyncModules) {
  ModFiles fs;
  fs.src = {{"main.js", "import 'a.js'; export let result = 1;"},
            {"a.js", "await null; globalThis.ran = true;"}};
  onLargeStack([&] {
    testrun::InstallCompiler();
    auto root = fs.get("main.js");
    ASSERT_TRUE(root);
    auto g = LinkModules(*root, fs.options());
    ASSERT_TRUE(g);
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    ASSERT_TRUE(realm);
    Realm& r = **realm;
    HoldJobs(r);
    auto first = EvaluateGraph(r, **g);
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->promise);
    r.Interrupt();
    EXPECT_NE(base::As<InterruptedError>(ReleaseJobs(r)), nullptr);
    r.ClearInterrupt();
    auto again = EvaluateGraph(r, **g);
    base::Error err = again ? base::Error() : again.error();
    if (again && again->promise) err = ModuleEvaluationError(r, *again->promise, {});
    EXPECT_NE(base::As<InterruptedError>(err), nullptr) << (err ? err.message() : "no error");
  });
}

// A chain deeper than any native recursion could follow links and evaluates. The modules are
// copies of two compiled templates (identity is the template, so each copy is a module of its
// own), which keeps the test's compile time out of it.
TEST(ModuleEval, LongChain) {
  const std::size_t n = std::getenv("ZOLT_GC_STRESS") != nullptr ? 300 : 100000;
  onLargeStack([n] {
    testrun::InstallCompiler();
    ModFiles fs;
    fs.src = {{"mid.js", "import {v as w} from 'next'; export let v = w + 1;"},
              {"end.js", "export let v = 1;"}};
    auto mid = fs.get("mid.js");
    auto end = fs.get("end.js");
    ASSERT_TRUE(mid && end);
    std::vector<Template> chain;
    std::map<const bytecode::Function*, std::size_t> at;
    for (std::size_t i = 0; i + 1 < n; i++) {
      chain.push_back(std::make_shared<const bytecode::Function>(**mid));
      at[chain.back().get()] = i;
    }
    chain.push_back(*end);
    LinkOptions o;
    o.Resolve = [&](const Template& importer, std::size_t) -> base::Result<Template> {
      return chain[at.at(importer.get()) + 1];
    };
    auto g = LinkModules(chain[0], o);
    ASSERT_TRUE(g.has_value()) << g.error().message();
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    ASSERT_TRUE(realm.has_value());
    auto r = EvaluateGraph(**realm, **g);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    auto [b, found] = (*g)->Binding("v");
    ASSERT_TRUE(found);
    EXPECT_EQ(ValueText(**realm, GraphBinding(**realm, **g, b.Module, b.Slot).first), std::to_string(n));
  });
}

// Runs a script with import hooks over the files (hooks false: none installed) and gives the
// text of its global `out` once the job queue drained.
std::string importText(ModFiles& fs, const std::string& script, bool hooks = true,
                       bool loadNothing = false) {
  std::string out;
  onLargeStack([&] {
    testrun::InstallCompiler();
    auto compiled = compiler::testing::compileSource(script, false);
    if (!compiled) {
      out = "compile: " + compiled.error().message();
      return;
    }
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    if (!realm) return;
    int metaCalls = 0;
    if (hooks) {
      auto h = std::make_shared<ImportHooks>();
      h->Load = [&](Realm&, const std::any&, const std::string& spec) -> base::Result<HostModule> {
        if (loadNothing) return HostModule{};
        auto t = fs.get(spec);
        if (!t) return std::unexpected(t.error());
        return HostModule::Of(*t);
      };
      h->Link = [&](Realm&, const std::any& m) -> base::Result<std::shared_ptr<const ModuleGraph>> {
        return LinkModules(std::any_cast<Template>(m), fs.options());
      };
      h->Meta = [&](Realm& r, const std::any&, Value meta) -> base::Status {
        metaCalls++;
        auto* o = static_cast<object::Object*>(meta.ptr);
        return o->SetProp(*r.state().obj, r.state().obj->Key("calls"), object::NumberValue(metaCalls));
      };
      SetImportHooks(**realm, h);
    }
    auto r = RunScript(**realm, *compiled);
    if (!r) {
      out = testrun::ResultText(**realm, r);
      return;
    }
    out = ValueText(**realm, (*realm)->GetGlobal("out").first);
  });
  return out;
}

TEST(ModuleImport, DynamicImport) {
  struct Case {
    const char* name;
    std::string script;
    std::string want;
    bool hooks = true;
    bool loadNothing = false;
  };
  const std::string report =
      "var out = ''; function put(...xs) { for (const x of xs) out = out === '' ? String(x) : out + ',' + x; } function rep(p) { p.then(v => put('ok ' + v), e => put(e.name + ': ' + e.message)); }\n";
  const Case cases[] = {
      {"no hooks: a rejected promise",
       report + "rep(import('a.js'));",
       "TypeError: Cannot import \"a.js\": the host set no import hook (zolt.Options.Importer, engine.Realm.SetImportHooks)",
       false},
      {"a specifier whose conversion throws",
       report + "rep(import({toString() { throw new RangeError('spec'); }}));", "RangeError: spec"},
      {"a host that loads nothing", report + "rep(import('a.js'));",
       "TypeError: Cannot import \"a.js\": the host loaded no module", true, true},
      {"settled after the evaluating job",
       "var out = ''; function put(...xs) { for (const x of xs) out = out === '' ? String(x) : out + ',' + x; } import('a.js').then(ns => put('ns ' + ns.v));\n"
       "Promise.resolve().then(() => put('tick1')).then(() => put('tick2'));",
       "eval,tick1,tick2,ns 1"},
      {"an evaluation error rejects every import",
       report + "rep(import('bad.js')); rep(import('bad.js'));", "RangeError: bad,RangeError: bad"},
      {"a link error rejects", report + "rep(import('missing.js'));",
       "Error: missing.js:1:9: SyntaxError: The requested module 'a.js' does not provide an export named 'nope'"},
      {"a module exporting then resolves through it",
       report + "rep(import('then.js'));", "ok thenned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModFiles fs;
    fs.src = {{"a.js", "put('eval'); export let v = 1;"},
              {"bad.js", "throw new RangeError('bad');"},
              {"missing.js", "import {nope} from 'a.js';"},
              {"then.js", "export function then(resolve) { resolve('thenned'); }"}};
    EXPECT_EQ(importText(fs, c.script, c.hooks, c.loadNothing), c.want);
  }
}

TEST(ModuleImport, ImportMeta) {
  ModFiles fs;
  fs.src = {{"m.js", "export const a = import.meta, b = import.meta; export let proto = Object.getPrototypeOf(a);"}};
  EXPECT_EQ(importText(fs, "var out = ''; function put(...xs) { for (const x of xs) out = out === '' ? String(x) : out + ',' + x; } import('m.js').then(ns => put(ns.a === ns.b, ns.proto, ns.a.calls));"),
            "true,null,1");
}

}  // namespace
}  // namespace zolt::engine
