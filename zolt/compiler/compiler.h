// The bytecode compiler: a resolved syntax tree of a module or classic script to bytecode
// functions (package zolt/compiler).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"
#include "zolt/syntax/ast.h"
#include "zolt/syntax/eval.h"
#include "zolt/syntax/source.h"

namespace zolt::compiler {

// A compile error: the parser's error record (file name, byte offset, 1-based line and column,
// a message that begins "SyntaxError: "; limits end " is not supported yet", and states a correct
// resolver never produces begin "internal: "), as a type of its own so that callers can tell a
// compile error from a parse error inside base::Error.
struct CompileError : syntax::SyntaxError {};

// Polled during long compilations; a returned error ends the compilation with that error.
using StopFunc = std::function<base::Error()>;

using FunctionPtr = std::shared_ptr<const bytecode::Function>;

struct hoistState;
struct calleeCache;

// The compiler's state shared between compilations, made and owned by the engine (never a
// global): one spare scratch state for loop hoisting, handed from one compilation to the next
// with an atomic exchange, so compilations on several threads need no lock. The free entry
// points below compile without one.
class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  base::Result<FunctionPtr> CompileModule(const syntax::Module& mod, const StopFunc& stop = {});
  base::Result<FunctionPtr> CompileScript(const syntax::Script& script, const StopFunc& stop = {});
  base::Result<FunctionPtr> CompileEval(const syntax::Eval& ev, const StopFunc& stop = {});

  // Takes the spare scratch state, or makes one; gives one back, dropping any other spare.
  hoistState* takeHoist();
  void giveHoist(hoistState* h);

  // The callee of the call instruction at pc of fn as its source wrote it ("obj.run"), for
  // "is not a function" messages; empty when it cannot be told. The source is parsed once for
  // all its functions and kept for a few sources at a time; large sources get no descriptions.
  std::string DescribeCallee(const bytecode::Function* fn, std::uint32_t pc);

 private:
  std::atomic<hoistState*> spareHoist_{nullptr};
  std::shared_ptr<calleeCache> callees_;
};

// Compiles a resolved module tree; the result carries its Module record.
base::Result<FunctionPtr> CompileModule(const syntax::Module& mod);
base::Result<FunctionPtr> CompileModuleStop(const syntax::Module& mod, const StopFunc& stop);

// Compiles a resolved classic script tree; stop may be empty.
base::Result<FunctionPtr> CompileScriptStop(const syntax::Script& script, const StopFunc& stop);

// The parser's view of a direct eval site's caller: the environment description ParseEval
// resolves against, with the level wrappers and the record their names point into. Keep it
// alive as long as the parsed tree.
struct EvalCaller {
  std::shared_ptr<const bytecode::EvalScope> scope;
  std::vector<std::unique_ptr<syntax::EvalLevel>> levels;
  syntax::EvalEnv env;
};
std::shared_ptr<const EvalCaller> EvalCallerOf(std::shared_ptr<const bytecode::EvalScope> s);

// Compiles parsed eval code into one function that runs as a closure over the caller's current
// environment chain (or the global one for an indirect eval).
base::Result<FunctionPtr> CompileEvalStop(const syntax::Eval& ev, const StopFunc& stop);

// The compiler as the interpreter reaches it for code built from strings at run time: scripts,
// eval code against its caller's environment description (none for an indirect eval), and
// functions from separate parameter and body texts. It keeps nothing between calls besides the
// engine's Context it compiles with, so one Hook serves every realm and thread at once. The
// engine installs it; nothing here installs itself. Parse errors come back as the parser made
// them; errors carry a syntax::SyntaxError whose Message() the interpreter throws.
class Hook {
 public:
  explicit Hook(Context& ctx) : ctx_(&ctx) {}

  base::Result<FunctionPtr> CompileEval(std::string name, std::shared_ptr<const std::string> src,
                                        std::shared_ptr<const bytecode::EvalScope> scope,
                                        const StopFunc& stop = {}) const;
  // Assembles "function anonymous(<params>\n) {\n<body>\n}" (with the generator and async
  // keywords) and compiles it to a script function that returns the new function once run;
  // texts that close the parameter list or the body themselves are refused.
  base::Result<FunctionPtr> CompileFunction(std::string name, std::string_view params,
                                            std::string_view body, bool generator, bool async,
                                            const StopFunc& stop = {}) const;
  base::Result<FunctionPtr> CompileScript(std::string name, std::shared_ptr<const std::string> src,
                                          const StopFunc& stop = {}) const;

 private:
  Context* ctx_;
};

}  // namespace zolt::compiler
