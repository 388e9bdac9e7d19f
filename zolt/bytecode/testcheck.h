// An independent check of what the verifiers promise about a function they accept, for tests
// and fuzz targets of this package. It works per instruction with plain forward data flow, unlike
// the verifiers' block summaries and windowed backward liveness:
//   - every instruction is defined, names registers inside the frame, and the code ends in an
//     instruction that does not fall through; every jump, handler continuation and module entry
//     lands on an instruction start;
//   - every register read after a call that lays its callee's frame over R[A+2] on is written
//     first on every path, exception paths included;
//   - every register an instruction trusts to be an object, array or for-in index was written
//     with such a value on every path.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/errorf.h"
#include "zolt/bytecode/bytecode.h"
#include "zolt/bytecode/overlap.h"

namespace zolt::bytecode::testcheck {

// Per register: defined (not clobbered by an overlapping call), and the three kind properties.
struct State {
  std::bitset<256> defined;
  std::array<std::bitset<256>, 3> prop;
  bool operator==(const State&) const = default;
  State& operator&=(const State& o) {
    defined &= o.defined;
    for (int i = 0; i < 3; i++) prop[i] &= o.prop[i];
    return *this;
  }
};

// Returns the first broken promise, or the empty string.
inline std::string Check(const Function& fn) {
  const std::size_t n = fn.Code.size();
  if (n == 0) return "empty code";
  std::vector<bool> start(n, false);
  std::size_t last = 0;
  for (std::size_t pc = 0; pc < n;) {
    const Op op = OpOf(fn.Code[pc]);
    if (!Valid(op)) return base::Sprintf("pc %d: invalid opcode", pc);
    if (pc + ExtraWords(op) >= n) return base::Sprintf("pc %d: extra words missing", pc);
    start[pc] = true;
    last = pc;
    pc += 1 + ExtraWords(op);
  }
  if (!EndsFlow(OpOf(fn.Code[last]))) return "the code falls off its end";
  auto x0At = [&](std::size_t pc) {
    return ExtraWords(OpOf(fn.Code[pc])) > 0 ? fn.Code[pc + 1] : 0u;
  };
  for (std::size_t pc = 0; pc < n; pc++) {
    if (!start[pc]) continue;
    const std::uint32_t w = fn.Code[pc];
    std::string bad;
    RegisterSpans(OpOf(w), w, x0At(pc), [&](int first, int count) {
      if (first + count > fn.NumRegs) bad = base::Sprintf("pc %d: register past the frame", pc);
    });
    if (!bad.empty()) return bad;
    if (Jumps(OpOf(w))) {
      const std::int64_t t = JumpTarget(static_cast<std::int64_t>(pc), w);
      if (t < 0 || t >= static_cast<std::int64_t>(n) || !start[t]) {
        return base::Sprintf("pc %d: jump to %d", pc, t);
      }
    }
  }
  for (const Handler& h : fn.Handlers) {
    if (h.Handler >= n || !start[h.Handler]) return "handler continues off an instruction";
    if (h.Reg + (h.Kind == HandlerKind::Finally ? 1 : 0) >= fn.NumRegs) {
      return "handler register past the frame";
    }
  }
  if (fn.Module && (fn.Module->BodyPC < 0 || fn.Module->BodyPC >= static_cast<std::int64_t>(n) ||
                    !start[fn.Module->BodyPC])) {
    return "module body off an instruction";
  }

  // Forward must-analysis, one state per instruction start.
  std::vector<State> in(n);
  std::vector<bool> reached(n, false);
  std::vector<State> handlerIn(fn.Handlers.size());
  std::vector<bool> handlerReached(fn.Handlers.size(), false);
  std::deque<std::size_t> work;
  auto merge = [&](std::size_t pc, const State& s) {
    if (!reached[pc]) {
      reached[pc] = true;
      in[pc] = s;
      work.push_back(pc);
      return;
    }
    State next = in[pc];
    next &= s;
    if (!(next == in[pc])) {
      in[pc] = next;
      work.push_back(pc);
    }
  };
  State entry;
  entry.defined.set();  // the interpreter fills a new frame
  merge(0, entry);
  if (fn.Module) merge(static_cast<std::size_t>(fn.Module->BodyPC), entry);

  std::string broken;
  while (!work.empty() && broken.empty()) {
    const std::size_t pc = work.front();
    work.pop_front();
    const std::uint32_t w = fn.Code[pc];
    const Op op = OpOf(w);
    const std::uint32_t x0 = x0At(pc);
    const State& before = in[pc];
    const int a = FieldA(w), b = FieldB(w);
    // Reads: what the instruction names, less what it only overwrites.
    std::bitset<256> reads;
    if (op == Op::Call || op == Op::New) {
      for (int r = a; r < a + b + 2; r++) reads.set(r);
      if (op == Op::New || (w & kCallNoReceiver)) reads.reset(a + 1);
    } else if (op != Op::UndefRange) {
      bool first = true;
      RegisterSpans(op, w, x0, [&](int f, int c) {
        if (first && pureDest(op)) {
          first = false;
          return;
        }
        first = false;
        for (int r = f; r < f + c; r++) reads.set(r);
      });
    }
    if ((reads & ~before.defined).any()) {
      broken = base::Sprintf("pc %d: %s reads a register a callee's frame overwrote", pc,
                             String(op));
      break;
    }
    KindOperands(op, w, [&](int r, RegKind k) {
      if (broken.empty() && !before.prop[static_cast<int>(k) - 1][r]) {
        broken = base::Sprintf("pc %d: %s trusts register %d to be %s", pc, String(op), r,
                               String(k));
      }
    });
    if (!broken.empty()) break;
    State after = before;
    auto write = [&](int first, int count, RegKind k) {
      for (int r = first; r < first + count && r < 256; r++) {
        after.defined.set(r);
        for (int p = 0; p < 3; p++) after.prop[p][r] = (KindProperties(k) >> p) & 1;
      }
    };
    RegisterWrites(op, w, x0, write);
    if ((op == Op::Call || op == Op::New) && (w & kCallOverlap)) {
      for (int r = a + 2; r < fn.NumRegs; r++) {
        after.defined.reset(r);
        for (int p = 0; p < 3; p++) after.prop[p].reset(r);
      }
    }
    const std::size_t next = pc + 1 + ExtraWords(op);
    if (Jumps(op)) merge(static_cast<std::size_t>(JumpTarget(static_cast<std::int64_t>(pc), w)), after);
    if (!EndsFlow(op) && next < n) merge(next, after);
    for (std::size_t h = 0; h < fn.Handlers.size(); h++) {
      const Handler& hd = fn.Handlers[h];
      if (pc < hd.Start || pc >= hd.End) continue;
      // A throw may come before or after the instruction's own writes.
      State at = before;
      at &= after;
      if (handlerReached[h]) {
        State joined = handlerIn[h];
        joined &= at;
        if (joined == handlerIn[h]) break;
        handlerIn[h] = joined;
      } else {
        handlerReached[h] = true;
        handlerIn[h] = at;
      }
      State entered = handlerIn[h];
      for (int r = hd.Reg; r <= hd.Reg + (hd.Kind == HandlerKind::Finally ? 1 : 0); r++) {
        entered.defined.set(r);
        for (int p = 0; p < 3; p++) entered.prop[p].reset(r);
      }
      merge(hd.Handler, entered);
      break;  // the first covering handler takes the exception
    }
  }
  return broken;
}

}  // namespace zolt::bytecode::testcheck
