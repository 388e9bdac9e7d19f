#include "zolt/bytecode/verify.h"

#include "base/errorf.h"
#include "zolt/bytecode/kinds.h"
#include "zolt/bytecode/overlap.h"

namespace zolt::bytecode {
namespace {

using opdesc::kTables;

constexpr int kFrameWindow = 256;
constexpr std::int64_t kSavedPCLimit = 16777216;  // 2^24: a saved pc has 24 bits

template <typename... Args>
base::Status fail(std::string_view format, const Args&... args) {
  return std::unexpected(base::Errorf(format, args...));
}

// What the first pass learned about the function.
struct Findings {
  bool suspends = false;
  bool objectLiteral = false;
  bool overlap = false;
  bool kinds = false;
  std::size_t lastPC = 0;
};

// The operand constraint of the instruction's Check column.
base::Status checkOperands(const Function& fn, std::size_t pc, std::uint32_t w, std::uint32_t x0,
                           Findings& found) {
  const Op op = OpOf(w);
  const auto& consts = fn.Consts;
  const std::size_t nconsts = consts.size();
  auto constIs = [&](std::uint64_t i, auto pred) { return i < nconsts && pred(consts[i]); };
  auto isKey = [](const Const& c) { return c.IsPropertyName(); };
  auto isKind = [](ConstKind k) { return [k](const Const& c) { return c.Kind == k; }; };
  // A run of count constants from first, each satisfying pred.
  auto constRun = [&](std::uint32_t first, std::uint32_t count, auto pred,
                      std::string_view what) -> base::Status {
    if (count == 0 || first + count > nconsts) {
      return fail("bytecode: %q pc %d: %s of constants %d..%d of %d", fn.Name, pc, String(op),
                  first, static_cast<std::int64_t>(first) + count - 1, nconsts);
    }
    for (std::uint32_t i = first; i < first + count; i++) {
      if (!pred(consts[i])) {
        return fail("bytecode: %q pc %d: %s names constant %d, which is no %s", fn.Name, pc,
                    String(op), i, what);
      }
    }
    return {};
  };
  const int a = FieldA(w), b = FieldB(w), c = FieldC(w);
  switch (CheckOf(op)) {
    case Check::None:
      return {};
    case Check::CBx: {
      const ConstKind want = op == Op::NewRegExp ? ConstKind::RegExp : ConstKind::String;
      if (!constIs(FieldBx(w), isKind(want))) {
        return fail("bytecode: %q pc %d: %s names constant %d, which is no %s", fn.Name, pc,
                    String(op), FieldBx(w), String(want));
      }
      return {};
    }
    case Check::ReX:
      if (!constIs(x0 & 0xFFFF, isKind(ConstKind::RegExp))) {
        return fail("bytecode: %q pc %d: %s names constant %d, which is no %s", fn.Name, pc,
                    String(op), x0 & 0xFFFF, String(ConstKind::RegExp));
      }
      return {};
    case Check::KeyX:
    case Check::KeyXW: {
      const std::uint32_t i = CheckOf(op) == Check::KeyX ? x0 & 0xFFFF : x0;
      if (!constIs(i, isKey)) {
        return fail("bytecode: %q pc %d: %s names constant %d, which is no property name", fn.Name,
                    pc, String(op), i);
      }
      return {};
    }
    case Check::SnuX:
      if (!constIs(x0, [](const Const& k) {
            return k.Kind == ConstKind::String || k.Kind == ConstKind::Null ||
                   k.Kind == ConstKind::Undefined;
          })) {
        return fail(
            "bytecode: %q pc %d: %s names constant %d, which is no string, null or "
            "undefined",
            fn.Name, pc, String(op), x0);
      }
      return {};
    case Check::KeysC:
      if (auto s = constRun(x0 & 0xFFFF, static_cast<std::uint32_t>(c), isKey, "property name");
          !s) {
        return s;
      }
      found.objectLiteral = true;
      return {};
    case Check::LitX:
      return constRun(
          x0 & 0xFFFF, x0 >> 16,
          [](const Const& k) {
            return k.Kind == ConstKind::Number || k.Kind == ConstKind::String ||
                   k.Kind == ConstKind::Null || k.Kind == ConstKind::Undefined;
          },
          "number, string, null or undefined");
    case Check::EnvX:
      if (x0 >= 0x10000 && static_cast<int>(x0 & 0xFF) != a) {
        return fail("bytecode: %q pc %d: %s with environment operand %#x for A %d", fn.Name, pc,
                    String(op), x0, a);
      }
      return {};
    case Check::DepthB: {
      const int want = op == Op::GetEnv0 ? 0 : op == Op::GetEnv1 ? 1 : 2;
      if (b != want) return fail("bytecode: %q pc %d: %s with B %d", fn.Name, pc, String(op), b);
      return {};
    }
    case Check::MapB:
      if (b > 1 || (b == 1 && !fn.ParamsAtOwnSlots())) {
        return fail("bytecode: %q pc %d: MapArguments B %d with parameters not at their Env slots",
                    fn.Name, pc, b);
      }
      return {};
    case Check::ApplyB:
      if (!fn.ForwardArguments || b != fn.ArgumentsRegister() ||
          (c != 0 && !fn.ParamsAtOwnSlots())) {
        return fail(
            "bytecode: %q pc %d: ApplyArguments of R[%d], which is no arguments register "
            "it may forward",
            fn.Name, pc, b);
      }
      return {};
    case Check::ArgsB:
      if (!fn.ForwardArguments || b != fn.ArgumentsRegister() ||
          (op == Op::ArgsGet && (x0 > 1 || (x0 == 1 && !fn.ParamsAtOwnSlots())))) {
        return fail("bytecode: %q pc %d: %s of R[%d], which is no arguments register it may read",
                    fn.Name, pc, String(op), b);
      }
      return {};
    case Check::ConstBx:
      if (FieldBx(w) >= nconsts) {
        return fail("bytecode: %q pc %d: %s of constant %d of %d", fn.Name, pc, String(op),
                    FieldBx(w), nconsts);
      }
      return {};
    case Check::ChildBx:
      if (FieldBx(w) >= fn.Children.size() || fn.Children[FieldBx(w)] == nullptr) {
        return fail("bytecode: %q pc %d: %s of child %d of %d", fn.Name, pc, String(op), FieldBx(w),
                    fn.Children.size());
      }
      return {};
    case Check::TmplX:
      if (!constIs(x0 & 0xFFFF, isKind(ConstKind::Template))) {
        return fail("bytecode: %q pc %d: %s names constant %d, which is no %s", fn.Name, pc,
                    String(op), x0 & 0xFFFF, String(ConstKind::Template));
      }
      return {};
    case Check::CallC:
      if (op == Op::Call ? c > 3 : (c != 0 && c != 2)) {
        return fail("bytecode: %q pc %d: %s with C %d", fn.Name, pc, String(op), c);
      }
      if (c & 2) found.overlap = true;
      return {};
  }
  return {};
}

// Registers named by the instruction must lie in the frame.
base::Status checkRegisters(const Function& fn, std::size_t pc, std::uint32_t w, std::uint32_t x0) {
  const Op op = OpOf(w);
  const std::uint32_t mask = kTables.regmask[static_cast<int>(op)];
  if (!(mask & opdesc::kMaskSpecial)) {
    if (mask == 0) return {};
    const std::uint32_t m = (w >> 8) & mask;
    const std::uint32_t top = std::max({m & 0xFF, (m >> 8) & 0xFF, (m >> 16) & 0xFF});
    if (top < fn.NumRegs) return {};
  }
  base::Status result;
  if (!RegisterSpans(op, w, x0, [&](int first, int count) {
        if (result && first + count > fn.NumRegs) {
          result = fail("bytecode: %q pc %d: %s names registers %d..%d of %d", fn.Name, pc,
                        String(op), first, first + count - 1, fn.NumRegs);
        }
      })) {
    return fail("bytecode: %q pc %d: no register layout for %s", fn.Name, pc, String(op));
  }
  return result;
}

// An inline-cache entry that a NewObjectLit names is named by no other instruction.
base::Status verifyLiteralICs(const Function& fn) {
  SmallBuf<std::uint64_t, 16> taken;
  taken.reset(fn.ICCount / 64 + 1);
  const std::size_t n = fn.Code.size();
  auto step = [&](std::size_t pc) {
    const Op op = OpOf(fn.Code[pc]);
    return pc + 1 + (Valid(op) ? ExtraWords(op) : 0);
  };
  for (int pass = 0; pass < 2; pass++) {
    for (std::size_t pc = 0; pc < n; pc = step(pc)) {
      const Op op = OpOf(fn.Code[pc]);
      const bool literal = op == Op::NewObjectLit;
      if (!(kTables.flags[static_cast<int>(op)] & opdesc::kFlagI) || literal != (pass == 0)) {
        continue;
      }
      const std::uint32_t ic = fn.Code[pc + 1] >> 16;
      std::uint64_t& word = taken[ic >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (ic & 63);
      if (word & bit) {
        return fail("bytecode: %q pc %d: %s names inline cache %d, which a NewObjectLit names",
                    fn.Name, pc, String(op), ic);
      }
      if (literal) word |= bit;
    }
  }
  return {};
}

}  // namespace

base::Status VerifyRegisters(const Function& fn) {
  if (fn.NumRegs > kFrameWindow) {
    return fail("bytecode: %q: %d registers, more than the %d of a frame's window", fn.Name,
                fn.NumRegs, kFrameWindow);
  }
  const std::size_t n = fn.Code.size();
  if (n == 0) return fail("bytecode: %q has no instructions", fn.Name);
  if (fn.ForwardArguments && (!fn.HasArguments || fn.Generator || fn.Async)) {
    return fail(
        "bytecode: %q forwards arguments without an arguments register or across a suspension",
        fn.Name);
  }

  PcBits starts;
  starts.reset(n);
  RegSet tracked;
  Findings found;
  for (std::size_t pc = 0; pc < n;) {
    starts.set(pc);
    found.lastPC = pc;
    const std::uint32_t w = fn.Code[pc];
    const Op op = OpOf(w);
    const std::uint32_t flags = kTables.flags[static_cast<int>(op)];
    // A code the table does not define has no register layout; nothing may run it.
    if (flags & opdesc::kFlagInvalid) {
      return fail("bytecode: %q pc %d: no register layout for %s", fn.Name, pc, String(op));
    }
    const int extra = static_cast<int>(flags >> opdesc::kFlagExtraShift);
    if (pc + extra >= n) {
      return fail("bytecode: %q pc %d: %s lacks its extra words", fn.Name, pc, String(op));
    }
    const std::uint32_t x0 = extra > 0 ? fn.Code[pc + 1] : 0;
    if ((flags & opdesc::kFlagI) && (x0 >> 16) >= fn.ICCount) {
      return fail("bytecode: %q pc %d: %s names inline cache %d of %d", fn.Name, pc, String(op),
                  x0 >> 16, fn.ICCount);
    }
    if (auto s = checkRegisters(fn, pc, w, x0); !s) return s;
    if (flags & opdesc::kFlagCheckMask) {
      if (auto s = checkOperands(fn, pc, w, x0, found); !s) return s;
    }
    if (flags & opdesc::kFlagK) {
      KindOperands(op, w, [&](int r, RegKind) { tracked.set(r); });
      found.kinds = true;
    }
    if (flags & opdesc::kFlagS) found.suspends = true;
    pc += 1 + extra;
  }

  if (!EndsFlow(OpOf(fn.Code[found.lastPC]))) {
    return fail("bytecode: %q pc %d: the last instruction continues past the code", fn.Name,
                found.lastPC);
  }

  PcBits leaders;
  leaders.reset(n);
  for (std::size_t pc = 0; pc < n;) {
    const std::uint32_t w = fn.Code[pc];
    const std::uint32_t flags = kTables.flags[static_cast<int>(OpOf(w))];
    const std::size_t next = pc + 1 + (flags >> opdesc::kFlagExtraShift);
    if (flags & opdesc::kFlagJ) {
      const std::int64_t t = JumpTarget(static_cast<std::int64_t>(pc), w);
      if (t < 0 || t >= static_cast<std::int64_t>(n) || !starts.test(static_cast<std::size_t>(t))) {
        return fail("bytecode: %q pc %d: %s jumps to %d, which starts no instruction", fn.Name, pc,
                    String(OpOf(w)), t);
      }
      if (found.kinds) {
        leaders.set(static_cast<std::size_t>(t));
        if (next < n) leaders.set(next);
      }
    }
    if (found.kinds && (flags & opdesc::kFlagE) && next < n) leaders.set(next);
    pc = next;
  }

  for (std::size_t i = 0; i < fn.Handlers.size(); i++) {
    const Handler& h = fn.Handlers[i];
    if (h.Kind != HandlerKind::Catch && h.Kind != HandlerKind::Finally) {
      return fail("bytecode: %q handler %d is of kind %d, neither a catch nor a finally", fn.Name,
                  i, static_cast<int>(h.Kind));
    }
    const int last = h.Reg + (h.Kind == HandlerKind::Finally ? 1 : 0);
    if (last >= fn.NumRegs) {
      return fail("bytecode: %q handler %d writes registers %d..%d of %d", fn.Name, i, h.Reg, last,
                  fn.NumRegs);
    }
    if (h.Handler >= n || !starts.test(h.Handler)) {
      return fail("bytecode: %q handler %d continues at %d, which starts no instruction", fn.Name,
                  i, h.Handler);
    }
    if (h.Start > h.End || h.End > n) {
      return fail("bytecode: %q handler %d covers %d..%d of %d words", fn.Name, i, h.Start, h.End,
                  n);
    }
  }

  if (fn.Module) {
    const std::int64_t body = fn.Module->BodyPC;
    if (body < 0 || body >= static_cast<std::int64_t>(n) ||
        !starts.test(static_cast<std::size_t>(body)) || body >= kSavedPCLimit) {
      return fail("bytecode: %q: the module body's pc %d starts no instruction below %d", fn.Name,
                  body, kSavedPCLimit);
    }
  }
  if (found.suspends && static_cast<std::int64_t>(n) >= kSavedPCLimit) {
    return fail("bytecode: %q: %d words, which a function that suspends or reruns keeps below %d",
                fn.Name, n, kSavedPCLimit);
  }
  if (found.objectLiteral) {
    if (auto s = verifyLiteralICs(fn); !s) return s;
  }
  if (found.overlap && overlapSum(fn) != fn.overlapSum) {
    if (auto s = verifyOverlap(fn); !s) return s;
  }
  if (found.kinds) return verifyKinds(fn, starts, leaders, tracked);
  return {};
}

}  // namespace zolt::bytecode
