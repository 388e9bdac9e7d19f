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

inline std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return "[" + out + "]";
}

// What the disassembly leaves out: flags, capture layout, line table, script globals and the
// module record.
inline std::string records(const bytecode::Function& fn) {
  std::string out;
  std::string flags;
  if (fn.HasArguments) flags += " arguments";
  if (fn.NewTarget) flags += " newtarget";
  if (fn.ScriptOrModule) flags += " scriptormodule";
  if (!flags.empty()) out += "  flags" + flags + "\n";
  if (!fn.CaptureLayout.empty()) {
    out += "  layout";
    for (auto r : fn.CaptureLayout)
      out += r == bytecode::kCaptureUnset ? " -" : " " + std::to_string(r);
    out += "\n";
  }
  out += "  lines";
  for (const auto& l : fn.LineTable)
    out += " " + std::to_string(l.PC) + "@" + std::to_string(l.Line) + ":" + std::to_string(l.Col);
  out += "\n";
  if (fn.Extra && fn.Extra->Globals) {
    const auto& g = *fn.Extra->Globals;
    out += "  globals lexical=" + joined(g.Lexical) + " function=" + joined(g.Function) +
           " var=" + joined(g.Var) + " annexb=" + joined(g.AnnexB) + "\n";
  }
  if (fn.Module) {
    for (const auto& e : fn.Module->Exports)
      out += "  export " + e.Name + " slot " + std::to_string(e.Slot) + "\n";
    out += "  bodypc " + std::to_string(fn.Module->BodyPC) + "\n";
    if (const auto& l = fn.Module->Links) {
      for (const auto& r : l->Requests)
        out += "  request " + r.Specifier + " " + std::to_string(r.Line) + ":" +
               std::to_string(r.Col) + "\n";
      for (const auto& i : l->Imports)
        out += "  import " + std::to_string(i.Request) + " '" + i.Name + "'" +
               (i.Namespace ? " namespace" : "") + " slot " + std::to_string(i.Slot) + "\n";
      for (const auto& r : l->Reexports)
        out += "  reexport " + r.Name + " from " + std::to_string(r.Request) + " '" + r.Import +
               "'" + (r.All ? " all" : "") + "\n";
      for (const auto& st : l->Stars) out += "  star " + std::to_string(st.Request) + "\n";
    } else {
      out += "  no links\n";
    }
  }
  return out;
}

// The listing of fn and, after it, of each nested function under its path.
inline std::string listing(const bytecode::Function& fn, const std::string& path = "main") {
  std::string out = "== " + path + "\n" + bytecode::Disassemble(fn) + records(fn);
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
