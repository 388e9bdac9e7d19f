// Helpers shared by the compiler's tests, fuzz target and benchmark: parse and compile a source
// on a large stack, verify every function of the result, and list it.
#pragma once

#include <string>

#include "base/error.h"
#include "zolt/bytecode/disasm.h"
#include "zolt/bytecode/verify.h"
#include "zolt/compiler/compiler.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::compiler::testing {

// Parses src as a module or a classic script and compiles it. Parse errors come back as they
// are; the caller tells them apart with base::As<syntax::SyntaxError>.
inline base::Result<FunctionPtr> compileSource(const std::string& src, bool module,
                                               const StopFunc& stop = nullptr) {
  base::Result<FunctionPtr> out = std::unexpected(base::New("not run"));
  syntax::RunOnLargeStack(syntax::kParserStackBytes, [&] {
    auto text = std::make_shared<const std::string>(src);
    if (module) {
      auto m = syntax::ParseModule("t.js", text);
      if (!m) {
        out = std::unexpected(m.error());
        return;
      }
      out = CompileModuleStop(**m, stop);
    } else {
      auto s = syntax::ParseScript("t.js", text);
      if (!s) {
        out = std::unexpected(s.error());
        return;
      }
      out = CompileScriptStop(**s, stop);
    }
  });
  return out;
}

// Runs the register verifier on fn and every nested function.
inline base::Status verifyAll(const bytecode::Function& fn) {
  if (auto st = bytecode::VerifyRegisters(fn); !st) return st;
  for (const auto& c : fn.Children)
    if (auto st = verifyAll(*c); !st) return st;
  return {};
}

// The listing of fn and, after it, of each nested function under its path.
inline std::string listing(const bytecode::Function& fn, const std::string& path = "main") {
  std::string out = "== " + path + "\n" + bytecode::Disassemble(fn);
  for (std::size_t i = 0; i < fn.Children.size(); i++)
    out += listing(*fn.Children[i], path + "/" + std::to_string(i));
  return out;
}

// "line:col: message" of a compile error, or the error's text.
inline std::string errorText(const base::Error& err) {
  if (const CompileError* ce = base::As<CompileError>(err))
    return std::to_string(ce->Line) + ":" + std::to_string(ce->Col) + ": " + ce->Msg;
  return err.message();
}

}  // namespace zolt::compiler::testing
