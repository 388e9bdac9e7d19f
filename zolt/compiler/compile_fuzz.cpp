// libFuzzer target: parses arbitrary bytes as a script and as a module, compiles every tree the
// parser accepts, and runs the register verifier on every compiled function. The same bytes also
// go through the dynamic-code Hook: as a script, as a function's parameter and body texts, and as
// eval code against the eval sites of a caller (one of a fixed set of callers with varied scopes,
// or the input's own sites when it has some). A compile error must be a CompileError whose
// message is a limit ("... is not supported yet") or a syntax error the compiler reports itself;
// an "internal: " message or a rejected function is a bug.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread.h"
#include "zolt/bytecode/verify.h"
#include "zolt/compiler/compiler.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"

namespace {

namespace zc = zolt::compiler;
using ScopePtr = std::shared_ptr<const zolt::bytecode::EvalScope>;

void verifyTree(const zolt::bytecode::Function& fn) {
  if (!zolt::bytecode::VerifyRegisters(fn)) std::abort();
  for (const auto& c : fn.Children) verifyTree(*c);
}

// parsed: the Hook parses for itself and hands parse errors back as the parser made them.
void verdict(const base::Result<zc::FunctionPtr>& r, bool parsed = true) {
  if (r) {
    verifyTree(**r);
    return;
  }
  const auto* ce = base::As<zc::CompileError>(r.error());
  if (ce == nullptr) {
    if (!parsed && base::As<zolt::syntax::SyntaxError>(r.error()) != nullptr) return;
    std::abort();
  }
  if (!ce->Msg.starts_with("SyntaxError: ")) std::abort();
}

void collectSites(const zolt::bytecode::Function& fn, std::vector<ScopePtr>& out) {
  if (fn.Extra)
    for (const auto& s : fn.Extra->Evals) out.push_back(s);
  for (const auto& c : fn.Children) collectSites(*c, out);
}

// Callers whose eval sites cover the scope kinds: parameters with defaults, lexical bindings in
// their dead zone, class bodies with fields and private names, derived constructors, arrows
// inside methods, generators and async functions, with and catch scopes, strict code, and an
// eval inside an eval's own site.
constexpr std::string_view kCallers[] = {
    "eval(x)",
    "function f(a, b = eval(x), ...c) { let d; const e = 1; }",
    "'use strict'; function f(a) { let b; { const c = a; eval(x); } class K {} }",
    "class A extends Object { #p = 1; q = eval(x); static #s() {} "
    "constructor() { super(); eval(x); () => eval(x); } m() { return () => eval(x); } }",
    "function* g(a) { var v; yield eval(x); } async function h(a) { await eval(x); }",
    "var o = {}; with (o) { let w; eval(x); } try {} catch ({c, d: [e]}) { eval(x); }",
    "let t = eval(x); const u = 2; function f() { function g() { eval(x); } return g; }",
    "label: for (let i of []) { let j; switch (i) { case 0: let k; eval(x); } }",
    "function f() { return eval('(function() { var y; eval(x); })'); }",
    "async function* ag(a = eval(x)) { for await (const z of a) eval(x); }",
};
constexpr std::string_view kModuleCaller =
    "import * as ns from 'm'; import {d as e} from 'n'; export let l; eval(x); "
    "export default function () { var v; eval(x); }";

// sites: the input's own eval sites, when it compiled as a script.
void throughHook(const std::string& text, std::vector<ScopePtr> sites) {
  zc::Context ctx;
  zc::Hook hook(ctx);
  auto src = std::make_shared<const std::string>(text);
  verdict(hook.CompileScript("fuzz.js", src), false);

  // Parameters and body: split at the first newline, the kinds picked by the last byte.
  const std::size_t nl = text.find('\n');
  const unsigned kind = text.empty() ? 0 : static_cast<unsigned char>(text.back());
  std::string_view params = nl == std::string::npos ? "" : std::string_view(text).substr(0, nl);
  std::string_view body = nl == std::string::npos ? std::string_view(text)
                                                  : std::string_view(text).substr(nl + 1);
  verdict(hook.CompileFunction("fuzz.js", params, body, kind & 1, kind & 2), false);

  // Eval code against every site of the chosen caller, and of the input itself.
  const std::string_view caller = kCallers[kind % std::size(kCallers)];
  if (auto tree = zolt::syntax::ParseScript("caller.js", caller))
    if (auto fn = ctx.CompileScript(**tree)) collectSites(**fn, sites);
  if (kind & 0x80)
    if (auto tree = zolt::syntax::ParseModule("caller.js", kModuleCaller))
      if (auto fn = ctx.CompileModule(**tree)) collectSites(**fn, sites);
  if (sites.size() > 16) sites.resize(16);
  for (const ScopePtr& site : sites) verdict(hook.CompileEval("eval.js", src, site), false);
  verdict(hook.CompileEval("eval.js", src, nullptr), false);
}

// Runs fn on one thread with the parser's stack, made on first use and kept: a parse on the
// fuzzer's own thread would start a thread of its own each time, which costs more than the parse.
void largeStack(const std::function<void()>& fn) {
  struct Runner {
    std::mutex mu;
    std::condition_variable cv;
    const std::function<void()>* job = nullptr;
    base::Result<base::Thread> thread = std::unexpected(base::New("not started"));
  };
  static Runner* const r = [] {
    auto* made = new Runner;  // kept for the life of the process
    // A little above the parser's need, so that its own check finds enough left.
    made->thread = base::StartThread(zolt::syntax::kParserStackBytes + (1 << 20), [made] {
      std::unique_lock lock(made->mu);
      for (;;) {
        made->cv.wait(lock, [made] { return made->job != nullptr; });
        (*made->job)();
        made->job = nullptr;
        made->cv.notify_all();
      }
    });
    return made;
  }();
  if (!r->thread) {
    zolt::syntax::RunOnLargeStack(zolt::syntax::kParserStackBytes, fn);
    return;
  }
  std::unique_lock lock(r->mu);
  r->job = &fn;
  r->cv.notify_all();
  r->cv.wait(lock, [] { return r->job == nullptr; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  largeStack([&] {
    auto src = std::make_shared<const std::string>(text);
    std::vector<ScopePtr> sites;
    if (auto s = zolt::syntax::ParseScript("fuzz.js", src)) {
      auto r = zolt::compiler::CompileScriptStop(**s, nullptr);
      verdict(r);
      if (r) collectSites(**r, sites);
    }
    if (auto m = zolt::syntax::ParseModule("fuzz.js", src))
      verdict(zolt::compiler::CompileModule(**m));
    throughHook(text, std::move(sites));
  });
  return 0;
}
