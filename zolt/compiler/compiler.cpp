// Entry points, attempts and retries, the register allocator, the constant tables, instruction
// emission with the line table, labels, inline-cache slots and the completion of a function.
#include "zolt/compiler/compiler.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "zolt/bytecode/overlap.h"
#include "zolt/compiler/compiler_internal.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::compiler {

namespace {

// Owns the hoisting state of one attempt and gives it back on every way out: to the context's
// spare slot, or away when the compilation has no context.
struct hoistLease {
  Context* ctx = nullptr;
  hoistState* h = nullptr;
  ~hoistLease() {
    if (!h) return;
    if (ctx) {
      ctx->giveHoist(h);
    } else {
      delete h;
    }
  }
};

base::Error toError(const abortAttempt& a) {
  switch (a.kind) {
    case abortAttempt::bailout:
      return base::Error::Typed(a.err);
    case abortAttempt::stopped:
      return a.stopErr;
    case abortAttempt::hoistRetry:
      return base::New("compiler: out of registers with hoisted constants");
    case abortAttempt::spillRetry:
      return base::New("compiler: out of registers with bindings to spill");
  }
  return base::New("internal: unknown abort");
}

std::shared_ptr<const bytecode::SourceInfo> sourceOf(const syntax::File& f, std::int64_t start,
                                                     std::int64_t end) {
  auto s = std::make_shared<bytecode::SourceInfo>();
  s->Name = f.Name();
  s->Src = f.SharedSrc();
  s->Start = start;
  s->End = end;
  return s;
}

// One attempt over a unit; the retry sets persist across attempts.
struct retrySets {
  std::unordered_set<const syntax::Function*> noHoist;
  std::unordered_map<const syntax::Function*, std::unordered_set<const Binding*>> spill;
};

using attemptFn = std::function<FunctionPtr(compiler&)>;

base::Result<FunctionPtr> runAttempts(Context* ctx, const syntax::File* file,
                                      const StopFunc* stop, const attemptFn& body);

base::Result<FunctionPtr> attempt(Context* ctx, const syntax::File* file, scriptState* script,
                                  retrySets& sets, const attemptFn& body, abortAttempt& abort,
                                  bool& aborted) {
  hoistLease lease{ctx, ctx ? ctx->takeHoist() : new hoistState()};
  lease.h->noHoist = sets.noHoist;
  lease.h->spill = sets.spill;
  compiler c(file, script, lease.h);
  aborted = false;
  try {
    return body(c);
  } catch (abortAttempt& a) {
    abort = std::move(a);
    aborted = true;
    // Retries that a nested function raised for itself were already served there; what
    // reaches here is kept for the next attempt.
    return std::unexpected(toError(abort));
  }
}

// Runs attempts until one ends without a retry request. The compiler recurses as deeply as the
// tree is nested, so it runs on a stack as large as the parser's.
base::Result<FunctionPtr> compileUnit(Context* ctx, const syntax::File* file,
                                      const StopFunc* stop, const attemptFn& body) {
  base::Result<FunctionPtr> out = std::unexpected(base::New("compiler: not run"));
  syntax::RunOnLargeStack(syntax::kParserStackBytes,
                          [&] { out = runAttempts(ctx, file, stop, body); });
  return out;
}

base::Result<FunctionPtr> runAttempts(Context* ctx, const syntax::File* file,
                                      const StopFunc* stop, const attemptFn& body) {
  retrySets sets;
  for (;;) {
    scriptState script;
    script.stop = stop;
    abortAttempt abort{abortAttempt::bailout, {}, {}, nullptr};
    bool aborted = false;
    auto r = attempt(ctx, file, &script, sets, body, abort, aborted);
    if (!aborted) return r;
    if (abort.kind == abortAttempt::hoistRetry && !sets.noHoist.contains(abort.fn)) {
      sets.noHoist.insert(abort.fn);
      continue;
    }
    if (abort.kind == abortAttempt::spillRetry && abort.fn) {
      auto v = spillVictims(abort.fn);
      sets.spill[abort.fn] = v ? *v : std::unordered_set<const Binding*>{};
      continue;
    }
    return r;
  }
}

}  // namespace

void compiler::fail(std::int64_t pos, std::string msg) const {
  abortAttempt a{abortAttempt::bailout, {}, {}, nullptr};
  a.err.Name = file->Name();
  a.err.Pos = pos;
  auto [line, col] = file->Position(pos);
  a.err.Line = line;
  a.err.Col = col;
  a.err.Msg = std::move(msg);
  throw a;
}

void compiler::stopNow() const {
  if (!script || !script->stop || !*script->stop) return;
  base::Error e = (*script->stop)();
  if (e) throw abortAttempt{abortAttempt::stopped, {}, std::move(e), nullptr};
}

// ---- funcState ----

funcState::funcState(compiler* c, funcState* parent, const syntax::Function* fn,
                     bytecode::Kind kind)
    : c(c), parent(parent), fn(fn), out(std::make_unique<bytecode::Function>()), kind(kind) {
  out->Kind = kind;
}

funcState::~funcState() {
  if (evalKeys && c->script && c->script->evals) c->script->evals->forget(this);
}

void funcState::unsupported(const Node* n, std::string_view what) const {
  fail(n ? n->Pos : curPos, "SyntaxError: " + std::string(what) + " is not supported yet");
}

funcState* funcState::outermost() {
  funcState* s = this;
  while (s->parent) s = s->parent;
  return s;
}

funcState* funcState::nonArrow() {
  funcState* s = this;
  while (s->kind == bytecode::Kind::Arrow && s->parent) s = s->parent;
  return s;
}

int funcState::alloc() {
  if (nregs >= 256) {
    if (hoisted || wide) throw abortAttempt{abortAttempt::hoistRetry, {}, {}, fn};
    if (fn && fn->Scope && !fn->HasDirectEval && !c->hoist->spill.contains(fn)) {
      for (const Binding* b : fn->Scope->Bindings)
        if (canSpill(b)) throw abortAttempt{abortAttempt::spillRetry, {}, {}, fn};
    }
    failHere("SyntaxError: function needs more than 256 registers is not supported yet");
  }
  int r = nregs++;
  if (nregs > maxRegs) maxRegs = nregs;
  return r;
}

std::uint16_t funcState::addConst(bytecode::Const k) {
  if (consts.size() > 65535) {
    if (litConsts < 1)
      failHere("SyntaxError: function needs more than 65536 constants is not supported yet");
    throw abortAttempt{abortAttempt::hoistRetry, {}, {}, fn};
  }
  consts.push_back(std::move(k));
  return std::uint16_t(consts.size() - 1);
}

std::uint16_t funcState::numberConst(double x) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (auto it = numConst.find(bits); it != numConst.end()) return it->second;
  bytecode::Const k;
  k.Kind = bytecode::ConstKind::Number;
  k.Num = x;
  std::uint16_t i = addConst(std::move(k));
  numConst.emplace(bits, i);
  return i;
}

bytecode::Const makeStringConst(std::string_view s, bool key) {
  bytecode::Const k;
  k.Kind = bytecode::ConstKind::String;
  k.Str = std::string(s);
  k.IsASCII = std::all_of(s.begin(), s.end(), [](char ch) { return (unsigned char)ch < 0x80; });
  if (!k.IsASCII) {
    std::u16string units;
    syntax::AppendWTF8Units(units, s);
    k.Units.assign(units.begin(), units.end());
  }
  k.Key = key;
  return k;
}

std::uint16_t funcState::stringConst(std::string_view s) {
  if (auto it = strConst.find(s); it != strConst.end()) return it->second;
  std::uint16_t i = addConst(makeStringConst(s, false));
  strConst.emplace(std::string(s), i);
  return i;
}

std::uint16_t funcState::nameConst(std::string_view s) {
  if (auto it = keyConst.find(s); it != keyConst.end()) return it->second;
  std::uint16_t i = addConst(makeStringConst(s, true));
  keyConst.emplace(std::string(s), i);
  return i;
}

std::optional<std::uint16_t> funcState::strictConst(const Node* e) {
  if (hoistedReg(e) >= 0) return std::nullopt;
  constant k = fold(e);
  switch (k.kind) {
    case constant::string:
      return stringConst(k.str);
    case constant::null:
    case constant::undef: {
      int which = k.kind == constant::null ? 0 : 1;
      if (nullishK[which] == 0) {
        bytecode::Const c;
        c.Kind = which == 0 ? bytecode::ConstKind::Null : bytecode::ConstKind::Undefined;
        nullishK[which] = std::uint16_t(addConst(std::move(c)) + 1);
      }
      return std::uint16_t(nullishK[which] - 1);
    }
    default:
      return std::nullopt;
  }
}

std::uint32_t funcState::emitWord(std::uint32_t w) {
  if (curPos >= 0 && curPos != lastPos) {
    lastPos = curPos;
    auto [line, col] = c->file->Position(curPos);
    if (std::int32_t(line) != lastLine || std::int32_t(col) != lastCol) {
      lastLine = std::int32_t(line);
      lastCol = std::int32_t(col);
      lines.push_back({std::uint32_t(code.size()), lastLine, lastCol});
    }
  }
  code.push_back(w);
  return std::uint32_t(code.size() - 1);
}

label* funcState::newLabel() {
  labelStore.push_back(std::make_unique<label>());
  return labelStore.back().get();
}

void funcState::emitJump(Op op, int a, label* l) {
  std::uint32_t at = emitWord(std::uint32_t(op) | std::uint32_t(a & 0xFF) << 8);
  if (l->pc >= 0) {
    patchJump(at, l->pc);
  } else {
    l->patches.push_back(at);
  }
}

void funcState::patchJump(std::uint32_t at, std::int64_t target) {
  std::int64_t off = target - std::int64_t(at) - 1;
  if (off < -32768 || off > 32767)
    failHere(
        "SyntaxError: jump offset out of range (a jump over more than 32767 instructions) is not "
        "supported yet");
  code[at] = (code[at] & 0xFFFF) | std::uint32_t(std::uint16_t(std::int16_t(off))) << 16;
}

void funcState::bind(label* l) {
  l->pc = std::int64_t(code.size());
  for (std::uint32_t at : l->patches) patchJump(at, l->pc);
  l->patches.clear();
}

std::uint32_t funcState::newIC() {
  if (icCount > 65535)
    failHere(
        "SyntaxError: function needs more than 65536 property and global variable accesses is not "
        "supported yet");
  return icCount++;
}

std::unique_ptr<bytecode::Function> funcState::finish() {
  if (maxRegs > 256)
    failHere("SyntaxError: function needs more than 256 registers is not supported yet");
  out->Code = std::move(code);
  out->Consts = std::move(consts);
  out->Children = std::move(children);
  out->Handlers = std::move(handlers);
  out->LineTable = std::move(lines);
  out->ICCount = icCount;
  out->NumRegs = std::uint16_t(maxRegs);
  if (!evalScopes.empty()) {
    auto extra = out->Extra ? std::make_shared<bytecode::Extra>(*out->Extra)
                            : std::make_shared<bytecode::Extra>();
    extra->Evals = std::move(evalScopes);
    out->Extra = std::move(extra);
  }
  bytecode::MarkOverlapCalls(*out);
  if (ownEnv && out->CaptureLayout.empty())
    out->CaptureLayout.assign(std::size_t(ownEnv->size), bytecode::kCaptureUnset);
  return std::move(out);
}

// ---- entry points ----

namespace {

FunctionPtr compileModuleWith(compiler& c, const syntax::Module& mod) {
  const syntax::File& file = *mod.File;
  funcState fs(&c, nullptr, nullptr, bytecode::Kind::Module);
  fs.out->Strict = true;
  fs.out->Async = mod.Async;
  fs.out->Source = sourceOf(file, mod.Pos, mod.End);
  fs.curPos = mod.Pos;
  fs.enterTopLevel(mod.Scope);
  auto m = std::make_shared<bytecode::Module>();
  m->BodyPC = std::int64_t(fs.code.size());
  fs.asyncStart();
  fs.stmts(mod.Body);
  fs.endBody();
  for (const syntax::ExportEntry* e : mod.Exports) {
    const location* l = e->Binding ? fs.locOf(e->Binding) : nullptr;
    if (!l)
      c.fail(e->Pos, "SyntaxError: export '" + std::string(e->Name) + "' is not a module binding");
    m->Exports.push_back({std::string(e->Name), l->slot});
  }
  std::sort(m->Exports.begin(), m->Exports.end(),
            [](const bytecode::Export& a, const bytecode::Export& b) { return a.Name < b.Name; });
  bool scriptOrModule = fs.out->ScriptOrModule;
  if (!mod.Requests.empty() || scriptOrModule) {
    auto links = std::make_shared<bytecode::Links>();
    auto lc = [&](std::int64_t pos) {
      auto [line, col] = file.Position(pos);
      return std::pair<std::int32_t, std::int32_t>(std::int32_t(line), std::int32_t(col));
    };
    for (const syntax::ModuleRequest* r : mod.Requests) {
      auto [line, col] = lc(r->Pos);
      links->Requests.push_back({std::string(r->Specifier), line, col});
    }
    for (const syntax::ImportEntry* e : mod.Imports) {
      const location* l = e->Binding ? fs.locOf(e->Binding) : nullptr;
      if (!l) {
        std::string name = e->Binding ? std::string(e->Binding->Name) : std::string(e->Name);
        c.fail(e->Pos, "SyntaxError: import '" + name + "' is not a module binding");
      }
      auto [line, col] = lc(e->Pos);
      links->Imports.push_back(
          {e->Request, std::string(e->Name), e->Namespace, l->slot, line, col});
    }
    for (const syntax::ReexportEntry* e : mod.Reexports) {
      auto [line, col] = lc(e->Pos);
      links->Reexports.push_back(
          {std::string(e->Name), e->Request, std::string(e->Import), e->All, line, col});
    }
    for (const syntax::StarExport* s : mod.Stars) {
      auto [line, col] = lc(s->Pos);
      links->Stars.push_back({s->Request, line, col});
    }
    m->Links = std::move(links);
  }
  auto out = fs.finish();
  out->ScriptOrModule = scriptOrModule || mod.HasDirectEval;
  out->Module = std::move(m);
  return FunctionPtr(std::move(out));
}

FunctionPtr compileScriptWith(compiler& c, const syntax::Script& script) {
  const syntax::File& file = *script.File;
  funcState fs(&c, nullptr, nullptr, bytecode::Kind::Script);
  fs.out->Strict = script.Strict;
  fs.out->ScriptOrModule = script.HasDirectEval;
  fs.out->Source = sourceOf(file, script.Pos, script.End);
  fs.curPos = script.Pos;
  fs.completion = fs.alloc();
  fs.emitA(Op::LoadUndef, fs.completion);
  fs.enterScript(script.Scope);
  fs.stmts(script.Body);
  fs.emitA(Op::Ret, fs.completion);
  return FunctionPtr(fs.finish());
}

base::Result<FunctionPtr> compileModuleIn(Context* ctx, const syntax::Module& mod,
                                          const StopFunc& stop) {
  const StopFunc* s = stop ? &stop : nullptr;
  return compileUnit(ctx, mod.File, s, [&](compiler& c) { return compileModuleWith(c, mod); });
}

base::Result<FunctionPtr> compileScriptIn(Context* ctx, const syntax::Script& script,
                                          const StopFunc& stop) {
  const StopFunc* s = stop ? &stop : nullptr;
  return compileUnit(ctx, script.File, s,
                     [&](compiler& c) { return compileScriptWith(c, script); });
}

base::Result<FunctionPtr> compileEvalIn(Context* ctx, const syntax::Eval& ev,
                                        const StopFunc& stop) {
  const StopFunc* s = stop ? &stop : nullptr;
  return compileUnit(ctx, ev.File, s, [&](compiler& c) { return compileEvalWith(c, ev); });
}

}  // namespace

base::Result<FunctionPtr> runUnit(Context* ctx, const syntax::File* file, const StopFunc* stop,
                                  const std::function<FunctionPtr(compiler&)>& body) {
  return compileUnit(ctx, file, stop, body);
}

std::shared_ptr<const bytecode::SourceInfo> sourceRange(const syntax::File& f, std::int64_t start,
                                                        std::int64_t end) {
  return sourceOf(f, start, end);
}

Context::Context() : callees_(newCalleeCache()) {}

Context::~Context() { delete spareHoist_.exchange(nullptr); }

hoistState* Context::takeHoist() {
  hoistState* h = spareHoist_.exchange(nullptr);
  return h ? h : new hoistState();
}

void Context::giveHoist(hoistState* h) {
  h->clear();
  delete spareHoist_.exchange(h);
}

base::Result<FunctionPtr> Context::CompileModule(const syntax::Module& mod, const StopFunc& stop) {
  return compileModuleIn(this, mod, stop);
}
base::Result<FunctionPtr> Context::CompileScript(const syntax::Script& script,
                                                 const StopFunc& stop) {
  return compileScriptIn(this, script, stop);
}
base::Result<FunctionPtr> Context::CompileEval(const syntax::Eval& ev, const StopFunc& stop) {
  return compileEvalIn(this, ev, stop);
}

base::Result<FunctionPtr> CompileModule(const syntax::Module& mod) {
  return compileModuleIn(nullptr, mod, nullptr);
}
base::Result<FunctionPtr> CompileModuleStop(const syntax::Module& mod, const StopFunc& stop) {
  return compileModuleIn(nullptr, mod, stop);
}
base::Result<FunctionPtr> CompileScriptStop(const syntax::Script& script, const StopFunc& stop) {
  return compileScriptIn(nullptr, script, stop);
}
base::Result<FunctionPtr> CompileEvalStop(const syntax::Eval& ev, const StopFunc& stop) {
  return compileEvalIn(nullptr, ev, stop);
}

}  // namespace zolt::compiler
