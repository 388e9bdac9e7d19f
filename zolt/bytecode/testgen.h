// Random functions for property tests and benchmarks of this package: a mix of loads, moves,
// arithmetic, calls, property accesses, array and for-in instructions, forward and backward
// jumps and exception handlers. With strict set, every function is one the verifiers accept
// (kind operands directly follow the instruction that makes their value, and no jump or handler
// lands between the two); otherwise some kind operands are left to chance.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "zolt/bytecode/bytecode.h"

namespace zolt::bytecode::testgen {

struct Options {
  int instructions = 40;
  int regs = 12;
  bool strict = false;
  int handlers = 2;
  int maxJump = 200;  // instructions a jump may span
};

inline Function Generate(std::uint64_t seed, const Options& o) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int lo, int hi) {  // inclusive
    return static_cast<int>(std::uniform_int_distribution<int>(lo, hi)(rng));
  };
  const int regs = std::max(o.regs, 6);
  Function fn;
  fn.Name = "gen";
  fn.NumRegs = static_cast<std::uint16_t>(regs);
  Const key;
  key.Kind = ConstKind::String;
  key.Str = "k";
  key.IsASCII = key.Key = true;
  Const num;
  num.Kind = ConstKind::Number;
  num.Num = 1;
  fn.Consts = {key, num};

  struct Ins {
    std::vector<std::uint32_t> words;
    int jumpTo = -1;  // instruction index, patched into sBx
    bool target = true;  // may start a block
  };
  std::vector<Ins> code;
  std::uint32_t ic = 0;
  auto reg = [&] { return static_cast<std::uint8_t>(pick(0, regs - 1)); };
  auto add = [&](std::vector<std::uint32_t> words, bool target = true) {
    code.push_back({std::move(words), -1, target});
  };
  auto jumpIndex = [&](int from) {
    return std::clamp(from + pick(-o.maxJump, o.maxJump), 0, o.instructions);
  };
  while (static_cast<int>(code.size()) < o.instructions) {
    const int i = static_cast<int>(code.size());
    switch (pick(0, 15)) {
      case 0:
        add({EncodeAsBx(Op::LoadInt, reg(), static_cast<std::int16_t>(pick(-5, 5)))});
        break;
      case 1:
        add({EncodeABC(Op::Move, reg(), reg(), 0)});
        break;
      case 2:
        add({EncodeABC(Op::Add, reg(), reg(), reg())});
        break;
      case 3: {
        const std::uint8_t a = static_cast<std::uint8_t>(pick(0, regs - 3));
        const std::uint8_t b = static_cast<std::uint8_t>(pick(0, regs - 2 - a));
        add({EncodeABC(pick(0, 3) ? Op::Call : Op::New, a, b, 0)});
        break;
      }
      case 4: {
        const std::uint8_t r = reg();
        add({EncodeABx(Op::NewArray, r, 0)});
        if (o.strict || pick(0, 1)) {
          add({EncodeABC(Op::ArrayPush, r, reg(), 0)}, false);
        } else {
          add({EncodeABC(Op::ArrayPush, reg(), reg(), 0)}, false);
        }
        break;
      }
      case 5: {
        const std::uint8_t r = reg();
        add({EncodeABx(Op::NewObject, r, 0)});
        add({EncodeABC(Op::DefineField, o.strict ? r : reg(), reg(), 0), ic++ << 16}, false);
        break;
      }
      case 6:
        add({EncodeABC(Op::GetProp, reg(), reg(), 0), ic++ << 16});
        break;
      case 7:
      case 8: {
        Ins j{{EncodeAsBx(pick(0, 1) ? Op::JmpT : Op::JmpF, reg(), 0)}, jumpIndex(i), true};
        code.push_back(j);
        break;
      }
      case 9:
        if (pick(0, 3) == 0) {
          code.push_back({{EncodeSBx(Op::Jmp, 0)}, jumpIndex(i), true});
        } else {
          add({EncodeABC(Op::LoadNull, reg(), 0, 0)});
        }
        break;
      case 10: {
        const std::uint8_t a = reg();
        add({EncodeABC(Op::UndefRange, a, static_cast<std::uint8_t>(pick(0, regs - a)), 0)});
        break;
      }
      case 11: {
        const std::uint8_t a = static_cast<std::uint8_t>(pick(0, regs - 4));
        add({EncodeABC(Op::ForInInit, a, reg(), 0)});
        Ins next{{EncodeAsBx(Op::ForInNext, a, 0)}, jumpIndex(i + 1), false};
        code.push_back(next);
        break;
      }
      case 12: {
        Ins j{{EncodeAsBx(Op::JmpLt, reg(), 0), reg()}, jumpIndex(i), true};
        code.push_back(j);
        break;
      }
      case 13:
        if (pick(0, 4) == 0) {
          add({EncodeABC(Op::Throw, reg(), 0, 0)});
        } else {
          add({EncodeABC(Op::Not, reg(), reg(), 0)});
        }
        break;
      case 14:
        add({EncodeABx(Op::LoadConst, reg(), 1)});
        break;
      default:
        add({EncodeABC(Op::GetElem, reg(), reg(), reg())});
        break;
    }
  }
  add({EncodeABC(Op::RetUndef, 0, 0, 0)});
  fn.ICCount = ic;

  std::vector<std::uint32_t> pcs;
  std::uint32_t pc = 0;
  for (const Ins& in : code) {
    pcs.push_back(pc);
    pc += static_cast<std::uint32_t>(in.words.size());
  }
  // Jumps land on instructions that may start a block, searching forwards.
  auto landing = [&](int idx) {
    idx = std::clamp(idx, 0, static_cast<int>(code.size()) - 1);
    while (!code[idx].target) idx++;
    return idx;
  };
  for (std::size_t i = 0; i < code.size(); i++) {
    Ins& in = code[i];
    if (in.jumpTo >= 0) {
      const std::int64_t off = static_cast<std::int64_t>(pcs[landing(in.jumpTo)]) - pcs[i] - 1;
      const auto sbx = static_cast<std::int16_t>(std::clamp<std::int64_t>(off, -32768, 32767));
      in.words[0] = (in.words[0] & 0xFFFF) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(sbx)) << 16;
    }
    fn.Code.insert(fn.Code.end(), in.words.begin(), in.words.end());
  }
  for (int h = 0; h < o.handlers; h++) {
    const int s = pick(0, static_cast<int>(code.size()) - 1);
    const int e = std::min<int>(static_cast<int>(code.size()), s + pick(1, 20));
    Handler hd;
    hd.Start = pcs[s];
    hd.End = e < static_cast<int>(code.size()) ? pcs[e] : pc;
    hd.Handler = pcs[landing(pick(0, static_cast<int>(code.size()) - 1))];
    hd.Kind = pick(0, 1) ? HandlerKind::Catch : HandlerKind::Finally;
    hd.Reg = static_cast<std::uint16_t>(pick(0, regs - 2));
    fn.Handlers.push_back(hd);
  }
  return fn;
}

}  // namespace zolt::bytecode::testgen
