#include "zolt/bytecode/disasm.h"

#include "base/errorf.h"

namespace zolt::bytecode {
namespace {

void appendInstruction(std::string& out, std::span<const std::uint32_t> code, std::size_t pc) {
  const std::uint32_t w = code[pc];
  const Op op = OpOf(w);
  out += base::Sprintf("%5d  ", pc);
  if (!Valid(op)) {
    out += base::Sprintf(".word 0x%08x\n", w);
    return;
  }
  out += Name(op);
  const std::int64_t target = JumpTarget(static_cast<std::int64_t>(pc), w);
  const bool jumps = Jumps(op);
  switch (FormatOf(op)) {
    case Format::FormatNone:
      break;
    case Format::FormatA:
      out += base::Sprintf(" %d", FieldA(w));
      break;
    case Format::FormatAB:
      out += base::Sprintf(" %d %d", FieldA(w), FieldB(w));
      if (FieldC(w) != 0) out += base::Sprintf(" %d", FieldC(w));
      break;
    case Format::FormatABC:
      out += base::Sprintf(" %d %d %d", FieldA(w), FieldB(w), FieldC(w));
      break;
    case Format::FormatABx:
      out += base::Sprintf(" %d %d", FieldA(w), FieldBx(w));
      break;
    case Format::FormatAsBx:
      if (jumps) {
        out += base::Sprintf(" %d ->%d", FieldA(w), target);
      } else {
        out += base::Sprintf(" %d %d", FieldA(w), FieldSBx(w));
      }
      break;
    case Format::FormatSBx:
      out += base::Sprintf(" ->%d", target);
      break;
  }
  for (int i = 1; i <= ExtraWords(op); i++) {
    if (pc + i < code.size()) {
      out += base::Sprintf(" %#x", code[pc + i]);
    } else {
      out += " <missing>";
    }
  }
  out += '\n';
}

}  // namespace

std::string DisassembleCode(std::span<const std::uint32_t> code) {
  std::string out;
  for (std::size_t pc = 0; pc < code.size();) {
    appendInstruction(out, code, pc);
    const Op op = OpOf(code[pc]);
    pc += 1 + (Valid(op) ? ExtraWords(op) : 0);
  }
  return out;
}

std::string Disassemble(const Function& fn) {
  std::string out = base::Sprintf(
      "function %q (%s) regs=%d params=%d%s%s%s%s%s ics=%d\n", fn.Name, String(fn.Kind),
      fn.NumRegs, fn.NumParams, fn.HasRest ? " rest" : "", fn.Strict ? " strict" : "",
      fn.Generator ? " generator" : "", fn.Async ? " async" : "",
      fn.ForwardArguments ? " forwards" : "", fn.ICCount);
  out += DisassembleCode(fn.Code);
  for (std::size_t i = 0; i < fn.Consts.size(); i++) {
    const Const& c = fn.Consts[i];
    out += base::Sprintf("  const %d %s", i, String(c.Kind));
    switch (c.Kind) {
      case ConstKind::Number:
        out += base::Sprintf(" %v", c.Num);
        break;
      case ConstKind::String:
      case ConstKind::BigInt:
        out += base::Sprintf(" %q%s", c.Str, c.Key ? " key" : "");
        break;
      case ConstKind::RegExp:
        out += base::Sprintf(" /%s/%s", c.Str, c.Flags);
        break;
      case ConstKind::Template:
        out += base::Sprintf(" %d elements", c.Raw.size());
        break;
      default:
        break;
    }
    out += '\n';
  }
  for (std::size_t i = 0; i < fn.Handlers.size(); i++) {
    const Handler& h = fn.Handlers[i];
    const std::string kind = h.Kind == HandlerKind::Catch     ? "catch"
                             : h.Kind == HandlerKind::Finally ? "finally"
                                                              : base::Sprintf("kind%d", static_cast<int>(h.Kind));
    out += base::Sprintf("  handler %d %s %d..%d ->%d reg=%d depth=%d\n", i, kind, h.Start,
                         h.End, h.Handler, h.Reg, h.StackDepth);
  }
  for (std::size_t i = 0; i < fn.Children.size(); i++) {
    if (fn.Children[i]) out += base::Sprintf("  child %d %q\n", i, fn.Children[i]->Name);
  }
  return out;
}

}  // namespace zolt::bytecode
