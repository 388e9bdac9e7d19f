// Code built from strings at run time: scripts, eval code and dynamic functions, with the checks
// that keep a function's parameter and body texts inside the function they are meant to form.
#include "zolt/compiler/compiler.h"

#include "zolt/compiler/compiler_internal.h"
#include "zolt/syntax/parser.h"

namespace zolt::compiler {

namespace {

namespace sx = zolt::syntax;

// Texts that escaped their place are reported at the start of the assembled source.
base::Error dynamicError(std::string name, std::string_view text) {
  CompileError e;
  e.Name = std::move(name);
  e.Pos = 0;
  e.Line = 1;
  e.Col = 1;
  e.Msg = "SyntaxError: " + std::string(text);
  return base::Error::Typed(e);
}

// One attempt: a script-kind function that makes the declared function and returns it. The
// declaration's own name is a global of this unit, so the body's references to it reach the
// global object rather than the function.
FunctionPtr compileDynamic(compiler& c, const sx::Script& script, const sx::FuncDecl* d) {
  funcState fs(&c, nullptr, nullptr, bytecode::Kind::Script);
  fs.out->Strict = false;
  fs.out->Source = sourceRange(*script.File, 0, std::int64_t(script.File->Src().size()));
  for (const Binding* b : script.Scope->Bindings) {
    c.place(b, location{nullptr, std::int64_t(c.script->globals.size()), -1});
    c.script->globals.push_back(b);
  }
  int r = fs.alloc();
  fs.curPos = d->Pos;
  fs.emitClosure(r, fs.compileFunction(d->Func, "anonymous"));
  fs.emitA(Op::Ret, r);
  return FunctionPtr(fs.finish());
}

base::Result<FunctionPtr> compileFunction(Context* ctx, std::string name, std::string_view params,
                                          std::string_view body, bool generator, bool async,
                                          bool typeScript, const StopFunc& stop) {
  std::string_view keyword = async ? (generator ? "async function*" : "async function")
                                   : (generator ? "function*" : "function");
  std::string head;
  head.append(keyword).append(" anonymous(").append(params).append("\n) ");
  auto src = std::make_shared<std::string>(head);
  src->append("{\n").append(body).append("\n}");
  std::shared_ptr<const std::string> text = src;
  auto parsed = sx::ParseScript(name, text, false, false, typeScript, stop);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const sx::Script& script = **parsed;
  if (script.Body.size() == 1) {
    if (const auto* d = sx::As<sx::FuncDecl>(script.Body[0])) {
      const sx::Function* f = d->Func;
      if (f->Body && f->Body->Pos != std::int64_t(head.size()))
        return std::unexpected(dynamicError(name, "Arg string terminates parameters early"));
      if (d->Pos == 0 && d->End == std::int64_t(text->size()) && f->IsGenerator == generator &&
          f->IsAsync == async) {
        const StopFunc* s = stop ? &stop : nullptr;
        return runUnit(ctx, script.File, s,
                       [&](compiler& c) { return compileDynamic(c, script, d); });
      }
    }
  }
  return std::unexpected(dynamicError(name, "Function body ends the function early"));
}

}  // namespace

base::Result<FunctionPtr> Hook::CompileScript(std::string name,
                                              std::shared_ptr<const std::string> src,
                                              const StopFunc& stop) const {
  auto parsed = sx::ParseScript(std::move(name), std::move(src), false, false, false, stop);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return ctx_->CompileScript(**parsed, stop);
}

base::Result<FunctionPtr> Hook::CompileEval(std::string name,
                                            std::shared_ptr<const std::string> src,
                                            std::shared_ptr<const bytecode::EvalScope> scope,
                                            const StopFunc& stop) const {
  // The tree's names point into the caller description, which therefore outlives it here.
  std::shared_ptr<const EvalCaller> caller = scope ? EvalCallerOf(std::move(scope)) : nullptr;
  auto parsed = sx::ParseEval(std::move(name), std::move(src), caller ? &caller->env : nullptr,
                              false, false, false, stop);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return ctx_->CompileEval(**parsed, stop);
}

base::Result<FunctionPtr> Hook::CompileFunction(std::string name, std::string_view params,
                                                std::string_view body, bool generator, bool async,
                                                const StopFunc& stop) const {
  return compileFunction(ctx_, std::move(name), params, body, generator, async, false, stop);
}

}  // namespace zolt::compiler
