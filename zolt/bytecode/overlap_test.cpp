#include "zolt/bytecode/overlap.h"

#include <gtest/gtest.h>

#include "zolt/bytecode/testasm.h"
#include "zolt/bytecode/testgen.h"
#include "zolt/bytecode/verify.h"

namespace zolt::bytecode {
namespace {

std::vector<bool> marks(const Function& fn) {
  std::vector<bool> out;
  for (std::size_t pc = 0; pc < fn.Code.size(); pc += 1 + ExtraWords(OpOf(fn.Code[pc]))) {
    Op op = OpOf(fn.Code[pc]);
    if (op == Op::Call || op == Op::New) out.push_back((fn.Code[pc] & kCallOverlap) != 0);
  }
  return out;
}

TEST(Overlap, PureDestinations) {
  int count = 0;
  for (int i = 0; i < 256; i++) {
    Op op = static_cast<Op>(i);
    if (!pureDest(op)) continue;
    count++;
    // A is the first register named, so moving it to the writes leaves B and C as reads.
    bool first = true;
    RegisterSpans(op, EncodeABC(op, 9, 1, 2), 0, [&](int r, int n) {
      if (first) {
        EXPECT_TRUE(r == 9 && n == 1) << String(op);
      }
      first = false;
    });
  }
  EXPECT_EQ(count, 85);
  EXPECT_TRUE(pureDest(Op::GetLen));
  EXPECT_TRUE(pureDest(Op::NewObjectLit));
  EXPECT_FALSE(pureDest(Op::RegExpTest));
  EXPECT_FALSE(pureDest(Op::PostInc));
  EXPECT_FALSE(pureDest(static_cast<Op>(205)));
}

TEST(Overlap, Marks) {
  struct Case {
    const char* name;
    const char* code;
    int nregs;
    std::vector<Handler> handlers;
    std::vector<bool> want;
  };
  const Case cases[] = {
      {"result only", "Call 0 2\nRet 0", 8, {}, {true}},
      {"A+2 read after", "Call 0 2\nRet 2", 8, {}, {false}},
      {"A+1 read after", "Call 0 2\nRet 1", 8, {}, {true}},
      {"last argument read", "New 1 3\nMove 0 5\nRet 0", 8, {}, {false}},
      {"overwritten before read", "Call 0 2\nLoadNull 3\nRet 3", 8, {}, {true}},
      {"self-reading pure destination", "Call 0 2\nAdd 3 3 0\nRet 3", 8, {}, {false}},
      {"UndefRange kills", "Call 0 2\nUndefRange 2 2\nRet 3", 8, {}, {true}},
      {"read on one branch", "Call 0 1\nJmpT 0 @x\nRet 0\nx: Ret 2", 8, {}, {false}},
      {"two calls", "Call 0 1\nCall 4 0\nMove 0 2\nRet 4", 8, {}, {false, true}},
      {"handler reads A+2", "Call 0 1\nRet 0\nh: Ret 2", 8, {{0, 1, 2, 0, HandlerKind::Catch, 5}},
       {false}},
      {"handler's own register", "Call 0 1\nRet 0\nh: Ret 2", 8,
       {{0, 1, 2, 0, HandlerKind::Catch, 2}}, {true}},
      {"finally's second register", "Call 0 1\nRet 0\nh: Ret 2", 8,
       {{0, 1, 2, 0, HandlerKind::Finally, 1}}, {true}},
      {"loop head reads A+3", "top: Move 1 5\nLoadNull 4\nLoadNull 5\nCall 2 2\nJmp @top", 8, {},
       {false}},
      {"loop head reads A+1", "top: Move 1 3\nLoadNull 4\nLoadNull 5\nCall 2 2\nJmp @top", 8, {},
       {true}},
      {"handler before the call", "Jmp @go\nh: Move 0 3\nRet 0\ngo: Call 1 1\nRet 1", 8,
       {{3, 4, 1, 0, HandlerKind::Catch, 7}}, {false}},
      {"high window", "Call 200 0\nRet 200", 250, {}, {true}},
      {"high window read", "Call 200 0\nRet 202", 250, {}, {false}},
      {"across windows", "Call 62 0\nRet 64", 128, {}, {false}},
      {"reads in a later window", "Call 62 1\nRet 100", 128, {}, {false}},
      {"low call, high read", "Call 10 0\nRet 200", 250, {}, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Function fn = testasm::Func(c.code, c.nregs);
    fn.Handlers = c.handlers;
    int want = 0;
    for (bool m : c.want) want += m;
    EXPECT_EQ(MarkOverlapCalls(fn), want);
    EXPECT_EQ(marks(fn), c.want);
    EXPECT_EQ(fn.overlapSum != 0, want > 0);
    // The analysis clears stale marks too.
    for (auto& w : fn.Code) {
      if (OpOf(w) == Op::Call) w |= kCallOverlap;
    }
    MarkOverlapCalls(fn);
    EXPECT_EQ(marks(fn), c.want);
  }
}

TEST(Overlap, NoMarks) {
  Function gen = testasm::Func("Call 0 0\nRet 0");
  gen.Generator = true;
  EXPECT_EQ(MarkOverlapCalls(gen), 0);
  EXPECT_EQ(marks(gen), std::vector<bool>{false});
  Function module = testasm::Func("Call 0 0\nRet 0");
  module.Kind = Kind::Module;
  EXPECT_EQ(MarkOverlapCalls(module), 0);
  // No call, or an invalid code before the first call: no analysis.
  Function none = testasm::Func("Ret 0");
  EXPECT_FALSE(deadAfterCalls(none, [](std::uint32_t, bool) {}));
  Function invalid = testasm::Func(".word 205\nCall 0 0\nRet 0");
  EXPECT_EQ(MarkOverlapCalls(invalid), 0);
  Function invalidAfter = testasm::Func("Call 0 0\n.word 250\nRet 0");
  EXPECT_EQ(MarkOverlapCalls(invalidAfter), 0);
  EXPECT_EQ(marks(invalidAfter), std::vector<bool>{false});
  // A handler that continues inside an instruction would make the walk decode its extra word
  // (here a GetProp word) as an instruction: no analysis.
  Function misaligned = testasm::Func("GetProp 0 1 0x1000A\nCall 0 0\nRet 0");
  misaligned.Handlers = {{2, 3, 1, 0, HandlerKind::Catch, 5}};
  EXPECT_EQ(MarkOverlapCalls(misaligned), 0);
}

TEST(Overlap, Fingerprint) {
  Function fn = testasm::Func("Call 0 0\nRet 0");
  fn.Handlers = {{0, 1, 1, 0, HandlerKind::Catch, 3}};
  ASSERT_EQ(MarkOverlapCalls(fn), 1);
  const std::uint64_t sum = fn.overlapSum;
  EXPECT_EQ(overlapSum(fn), sum);
  EXPECT_EQ(sum & 1, 1u);

  auto changed = [&](auto mutate) {
    Function g = fn;
    mutate(g);
    return overlapSum(g) != sum;
  };
  EXPECT_TRUE(changed([](Function& g) { g.Code[1] = EncodeABC(Op::Ret, 1, 0, 0); }));
  EXPECT_TRUE(changed([](Function& g) { g.Handlers[0].Reg = 4; }));
  EXPECT_TRUE(changed([](Function& g) { g.Handlers[0].Kind = HandlerKind::Finally; }));
  EXPECT_TRUE(changed([](Function& g) { g.Handlers[0].End = 2; }));
  EXPECT_TRUE(changed([](Function& g) { g.NumRegs = 9; }));
  EXPECT_TRUE(changed([](Function& g) { g.Async = true; }));
  EXPECT_TRUE(changed([](Function& g) { g.ForwardArguments = true; }));
  EXPECT_TRUE(changed([](Function& g) { g.Kind = Kind::Module; }));
  EXPECT_FALSE(changed([](Function& g) { g.Handlers[0].StackDepth = 7; }));
  EXPECT_FALSE(changed([](Function& g) { g.Name = "other"; }));

  // The fingerprint of a large function stays the same from call to call, whatever the stack
  // held before, so the verifier can trust the compiler's marks.
  testgen::Options o;
  o.strict = true;
  o.instructions = 10000;
  o.regs = 64;
  o.handlers = 200;
  Function big = testgen::Generate(42, o);
  ASSERT_GT(MarkOverlapCalls(big), 0);
  EXPECT_EQ(overlapSum(big), big.overlapSum);
  EXPECT_TRUE(VerifyRegisters(big).has_value());
  EXPECT_EQ(overlapSum(big), big.overlapSum);
}

TEST(Overlap, Verify) {
  Function fn = testasm::Func("Call 0 0\nRet 0");
  ASSERT_EQ(MarkOverlapCalls(fn), 1);
  EXPECT_TRUE(verifyOverlap(fn).has_value());
  fn.Code[1] = EncodeABC(Op::Ret, 2, 0, 0);  // the mark is now wrong
  EXPECT_EQ(verifyOverlap(fn).error().message(),
            "bytecode: \"f\" pc 0: Call overlaps its callee's frame with a register from R[A+2] "
            "live after it");
  fn.Generator = true;
  EXPECT_EQ(verifyOverlap(fn).error().message(),
            "bytecode: \"f\": a call overlaps its callee's frame in a generator, async function, "
            "module body or a function that forwards its arguments");
  Function bad = testasm::Func("Call 0 0 2\nRet 0\n.word 240");
  EXPECT_EQ(verifyOverlap(bad).error().message(),
            "bytecode: \"f\": a call overlaps its callee's frame where the analysis of its "
            "registers proves nothing");
}

}  // namespace
}  // namespace zolt::bytecode
