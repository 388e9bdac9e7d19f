// The bytecode compiler: a resolved syntax tree of a module or classic script to bytecode
// functions (package zolt/compiler).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"
#include "zolt/syntax/ast.h"

namespace zolt::compiler {

// A compile error: file name, byte offset, 1-based line and column (code points) and a message
// that begins "SyntaxError: " (limits end " is not supported yet") or, for states a correct
// resolver never produces, "internal: ". Carried inside base::Error as a typed error.
struct CompileError {
  std::string Name;
  std::int64_t Pos = 0;
  std::int64_t Line = 0;
  std::int64_t Col = 0;
  std::string Msg;

  // "name:line:col: message".
  std::string Error() const;
  // Msg without a leading "SyntaxError: ".
  std::string Message() const;
};

// Polled during long compilations; a returned error ends the compilation with that error.
using StopFunc = std::function<base::Error()>;

using FunctionPtr = std::shared_ptr<const bytecode::Function>;

// Compiles a resolved module tree; the result carries its Module record.
base::Result<FunctionPtr> CompileModule(const syntax::Module& mod);
base::Result<FunctionPtr> CompileModuleStop(const syntax::Module& mod, const StopFunc& stop);

// Compiles a resolved classic script tree; stop may be empty.
base::Result<FunctionPtr> CompileScriptStop(const syntax::Script& script, const StopFunc& stop);

}  // namespace zolt::compiler
