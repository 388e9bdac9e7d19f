// Generated and mutated functions: whatever the verifiers accept keeps the promises that an
// independent per-instruction analysis checks.
#include <gtest/gtest.h>

#include "zolt/bytecode/disasm.h"
#include "zolt/bytecode/overlap.h"
#include "zolt/bytecode/testasm.h"
#include "zolt/bytecode/testcheck.h"
#include "zolt/bytecode/testgen.h"
#include "zolt/bytecode/verify.h"

namespace zolt::bytecode {
namespace {

// The independent check must itself see the faults the verifiers exist to stop.
TEST(Property, CheckSeesFaults) {
  struct Case {
    const char* code;
    const char* want;
  };
  const Case cases[] = {
      {"Call 0 0 2\nRet 2", "pc 1: Ret reads a register a callee's frame overwrote"},
      {"Call 0 0 2\nLoadNull 2\nRet 2", ""},
      {"NewObject 3 0\nArrayPush 3 1\nRetUndef", "pc 1: ArrayPush trusts register 3 to be an array"},
      {"JmpT 0 1\nGetProp 0 1 0\nRetUndef", "pc 0: jump to 2"},
      {"LoadNull 0", "the code falls off its end"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testcheck::Check(testasm::Func(c.code, 4)), c.want) << c.code;
  }
}

TEST(Property, GeneratedStrictFunctionsVerify) {
  for (std::uint64_t seed = 0; seed < 300; seed++) {
    testgen::Options o;
    o.strict = true;
    o.regs = 6 + static_cast<int>(seed % 70);
    o.instructions = 10 + static_cast<int>(seed % 60);
    Function fn = testgen::Generate(seed, o);
    MarkOverlapCalls(fn);
    base::Status s = VerifyRegisters(fn);
    ASSERT_TRUE(s.has_value()) << "seed " << seed << ": " << s.error().message() << "\n"
                               << Disassemble(fn);
    EXPECT_EQ(testcheck::Check(fn), "") << "seed " << seed << "\n" << Disassemble(fn);
    // The marks stand on their own when the fingerprint no longer vouches for them.
    fn.overlapSum = 0;
    s = VerifyRegisters(fn);
    EXPECT_TRUE(s.has_value()) << "seed " << seed << ": " << s.error().message();
  }
}

TEST(Property, AcceptedFunctionsKeepTheirPromises) {
  int accepted = 0, marked = 0;
  for (std::uint64_t seed = 0; seed < 3000; seed++) {
    testgen::Options o;
    o.strict = false;
    o.regs = 6 + static_cast<int>(seed % 12);
    o.instructions = 5 + static_cast<int>(seed % 40);
    o.maxJump = 8;
    Function fn = testgen::Generate(seed, o);
    std::mt19937_64 rng(seed);
    if (seed % 3 != 0) marked += MarkOverlapCalls(fn) > 0;
    // Mutate a few words: flip bits in fields, or set a call's overlap bit by hand.
    const int flips = static_cast<int>(rng() % 3);
    for (int i = 0; i < flips; i++) {
      std::uint32_t& w = fn.Code[rng() % fn.Code.size()];
      if (rng() % 2 && (OpOf(w) == Op::Call || OpOf(w) == Op::New)) {
        w ^= kCallOverlap;
      } else {
        w ^= 1u << (8 + rng() % 24);
      }
    }
    if (!VerifyRegisters(fn).has_value()) continue;
    accepted++;
    EXPECT_EQ(testcheck::Check(fn), "") << "seed " << seed << "\n" << Disassemble(fn);
  }
  // The sample must exercise both outcomes to mean anything.
  EXPECT_GT(accepted, 300);
  EXPECT_LT(accepted, 2900);
  EXPECT_GT(marked, 150);
}

}  // namespace
}  // namespace zolt::bytecode
