// Helpers shared by the compiler's tests, fuzz target and benchmark: parse and compile a source
// on a large stack, verify every function of the result, and list it.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "zolt/bytecode/disasm.h"
#include "zolt/bytecode/overlap.h"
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

// A check the verifier leaves out: every register an instruction reads has been written on
// every path to it (parameters, the rest array and the arguments register count as written on
// entry). Functions with handlers are not checked. Returns the first fault, or "".
inline std::string uninitialisedRead(const bytecode::Function& fn) {
  using bytecode::Op;
  const auto& code = fn.Code;
  if (!fn.Handlers.empty() || code.empty()) return "";
  using regs = std::bitset<256>;
  std::vector<std::optional<regs>> in(code.size());
  regs entry;
  for (int i = 0; i < fn.NumParams; i++) entry.set(std::size_t(i));
  int next = fn.NumParams;
  if (fn.HasRest) entry.set(std::size_t(next++));
  if (fn.HasArguments) entry.set(std::size_t(next));
  in[0] = entry;
  std::vector<std::size_t> work{0};
  auto flow = [&](std::size_t pc, const regs& r) {
    if (pc >= code.size()) return;
    if (!in[pc]) {
      in[pc] = r;
      work.push_back(pc);
    } else if ((*in[pc] & r) != *in[pc]) {
      *in[pc] &= r;
      work.push_back(pc);
    }
  };
  while (!work.empty()) {
    std::size_t pc = work.back();
    work.pop_back();
    regs r = *in[pc];
    std::uint32_t w = code[pc];
    Op op = bytecode::OpOf(w);
    std::uint32_t x0 = pc + 1 < code.size() ? code[pc + 1] : 0;
    int a = bytecode::FieldA(w);
    // Registers named but not read: a pure destination, a receiver a call or construction does
    // not read, the outputs of the update, reference and iteration forms, and the result a
    // literal's test writes only when it answers (its fallback call writes it otherwise).
    auto skip = [&](int reg) {
      if (bytecode::pureDest(op) && reg == a) return true;
      switch (op) {
        case Op::UndefRange:
          return true;
        case Op::ResolveGlobal:
        case Op::ImportCall:
        case Op::ArgsGet:
        case Op::ArgsLen:
        case Op::CoerceThis:
        case Op::MapArguments:
        case Op::GetElemInc:
        case Op::RegExpTest:
          return reg == a;
        case Op::Call:
          return (w & bytecode::kCallNoReceiver) && reg == a + 1;
        case Op::New:
        case Op::NewSpread:
          return reg == a + 1;
        case Op::PostInc:
        case Op::PostDec:
          return reg == a;
        case Op::GetElemRef:
          return reg == a || (reg == int(bytecode::FieldC(w)) && reg != int(bytecode::FieldB(w)) &&
                              reg != int(x0 & 0xFF));
        case Op::ApplyArguments:
          return reg == a + 3;
        case Op::ForInInit:
        case Op::IterInit:
          return reg != int(bytecode::FieldB(w));
        case Op::IterNext:
          return reg == a + 2;
        case Op::ForInNext:
          return reg == a + 3;
        case Op::Yield:
          return reg == a + 1;
        case Op::GenIter:
        case Op::AsyncIterInit:
          return reg != int(bytecode::FieldB(w));
        case Op::Await:
        case Op::AsyncYield:
          return reg == a + 1;
        case Op::AsyncDelegate:
          return reg == int(bytecode::FieldB(w)) + 2;
        case Op::AsyncIterNext:
          return reg >= a + 2;
        case Op::CreateClass: {
          // The key register is read only with flag 2, the heritage only with flag 1.
          int flags = int(bytecode::FieldC(w));
          if (reg == a + 1) return !(flags & 2);
          return reg == int(bytecode::FieldB(w)) && reg != a && !(flags & 1);
        }
        default:
          return false;
      }
    };
    std::string fault;
    bytecode::RegisterSpans(op, w, x0, [&](int first, int count) {
      for (int reg = first; reg < first + count; reg++)
        if (fault.empty() && !skip(reg) && !r.test(std::size_t(reg)))
          fault = std::string(bytecode::Name(op)) + " at " + std::to_string(pc) + " reads R[" +
                  std::to_string(reg) + "] before any write";
    });
    if (!fault.empty()) return fn.Name + ": " + fault;
    bytecode::RegisterWrites(op, w, x0, [&](int first, int count, bytecode::RegKind) {
      for (int reg = first; reg < first + count; reg++) r.set(std::size_t(reg));
    });
    std::size_t nextPc = pc + 1 + std::size_t(bytecode::ExtraWords(op));
    if (bytecode::Jumps(op)) flow(std::size_t(bytecode::JumpTarget(std::int64_t(pc), w)), r);
    if (!bytecode::EndsFlow(op)) flow(nextPc, r);
  }
  return "";
}

// Runs the register verifier on fn and every nested function.
inline base::Status verifyAll(const bytecode::Function& fn) {
  if (auto st = bytecode::VerifyRegisters(fn); !st) return st;
  if (std::string f = uninitialisedRead(fn); !f.empty()) return std::unexpected(base::New(f));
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
  if (fn.Extra) {
    // Eval sites: a shared record prints as "same as" the first site holding it; levels run
    // from the innermost outwards, "*" marking a binding with a temporal dead zone.
    const auto& ev = fn.Extra->Evals;
    for (std::size_t i = 0; i < ev.size(); i++) {
      out += "  eval " + std::to_string(i);
      std::size_t first = 0;
      while (ev[first] != ev[i]) first++;
      if (first != i) {
        out += " same as " + std::to_string(first) + "\n";
        continue;
      }
      const auto& e = *ev[i];
      out += " var=" + std::to_string(e.Var) + " this=" + std::to_string(e.This) +
             " fields=" + std::to_string(e.Fields) + " kind=" + std::to_string(e.FuncKind);
      if (e.Derived) out += " derived";
      if (e.Strict) out += " strict";
      if (e.InParams) out += " inparams";
      if (e.Module) out += " module";
      for (const bytecode::EvalLevel* l = e.Env.get(); l; l = l->Outer.get()) {
        out += " [" + std::to_string(l->Kind);
        for (std::size_t k = 0; k < l->Names.size(); k++)
          out += " " + l->Names[k] + (l->TDZ[k] ? "*" : "");
        out += "]";
      }
      out += "\n";
    }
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
