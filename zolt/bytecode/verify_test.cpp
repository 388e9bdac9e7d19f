#include "zolt/bytecode/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "zolt/bytecode/overlap.h"
#include "zolt/bytecode/testasm.h"

namespace zolt::bytecode {
namespace {

using testasm::KindConst;
using testasm::StrConst;

struct Case {
  const char* name;
  const char* code;
  std::function<void(Function&)> setup;
  std::string want;  // empty: the function passes
};

// A pool where constant 0 is a property name, 1 a plain string, 2 a number, 3 a regular
// expression, 4 null, 5 a template.
void pool(Function& fn) {
  fn.Consts = {StrConst("k"),
               StrConst("s", false),
               KindConst(ConstKind::Number),
               KindConst(ConstKind::RegExp),
               KindConst(ConstKind::Null),
               KindConst(ConstKind::Template)};
  fn.ICCount = 8;
}

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  Function fn = testasm::Func(c.code, 8);
  pool(fn);
  if (c.setup) c.setup(fn);
  base::Status s = VerifyRegisters(fn);
  if (c.want.empty()) {
    EXPECT_TRUE(s.has_value()) << s.error().message();
  } else {
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), "bytecode: \"f\"" + c.want);
  }
}

auto regs(int n) {
  return [n](Function& fn) { fn.NumRegs = static_cast<std::uint16_t>(n); };
}
auto forwarding(int params, bool rest, std::vector<std::uint16_t> layout = {}) {
  return [=](Function& fn) {
    fn.NumParams = static_cast<std::uint16_t>(params);
    fn.HasRest = rest;
    fn.HasArguments = fn.ForwardArguments = true;
    fn.CaptureLayout = layout;
  };
}
auto handlers(std::vector<Handler> hs) {
  return [hs](Function& fn) { fn.Handlers = hs; };
}
auto module(std::int64_t body) {
  return [body](Function& fn) {
    auto m = std::make_shared<Module>();
    m->BodyPC = body;
    fn.Module = m;
    fn.Kind = Kind::Module;
  };
}

TEST(VerifyRegisters, FrameAndFunction) {
  const Case cases[] = {
      {"256 registers", "Ret 255", regs(256), ""},
      {"257 registers", "Ret 0", regs(257),
       ": 257 registers, more than the 256 of a frame's window"},
      {"empty", "", nullptr, " has no instructions"},
      {"forwards without arguments", "RetUndef", [](Function& fn) { fn.ForwardArguments = true; },
       " forwards arguments without an arguments register or across a suspension"},
      {"forwards in a generator", "RetUndef",
       [](Function& fn) {
         fn.ForwardArguments = fn.HasArguments = true;
         fn.Generator = true;
       },
       " forwards arguments without an arguments register or across a suspension"},
      {"invalid code in the middle", "LoadNull 0\n.word 205\nRet 0", nullptr,
       " pc 1: no register layout for Op(205)"},
      {"invalid code at the end", "RetUndef\n.word 0xFF", nullptr,
       " pc 1: no register layout for Op(255)"},
      {"last falls through", "top: LoadNull 0\nJmpT 0 @top", nullptr,
       " pc 1: the last instruction continues past the code"},
  };
  for (const Case& c : cases) run(c);
}

TEST(VerifyRegisters, Operands) {
  const Case cases[] = {
      {"extra words missing", "RetUndef\nGetProp 0 1", nullptr,
       " pc 1: GetProp lacks its extra words"},
      {"inline cache in range", "GetProp 0 1 7:0\nRet 0", nullptr, ""},
      {"inline cache past ICCount", "GetProp 0 1 8:0\nRet 0", nullptr,
       " pc 0: GetProp names inline cache 8 of 8"},
      {"register past the frame", "Move 3 0\nRet 0", regs(3),
       " pc 0: Move names registers 3..3 of 3"},
      {"fast test fails on B", "Add 0 1 9\nRet 0", nullptr, " pc 0: Add names registers 9..9 of 8"},
      {"span past the frame", "Call 4 3\nRet 0", nullptr, " pc 0: Call names registers 4..8 of 8"},
      {"empty run", "UndefRange 8 0\nRetUndef", nullptr, ""},
      {"X0 register", "GetElemRef 0 1 2 9\nRet 0", nullptr,
       " pc 0: GetElemRef names registers 9..9 of 8"},
      {"regexp constant", "NewRegExp 0 3\nRet 0", nullptr, ""},
      {"not a regexp", "NewRegExp 0 1\nRet 0", nullptr,
       " pc 0: NewRegExp names constant 1, which is no regular expression"},
      {"ThrowError out of range", "ThrowError 0 6", nullptr,
       " pc 0: ThrowError names constant 6, which is no string"},
      {"RegExpTest constant", "x: RegExpTest 0 @x 2:1\nRet 0", nullptr,
       " pc 0: RegExpTest names constant 1, which is no regular expression"},
      {"key", "GetProp 0 1 1:0\nRet 0", nullptr, ""},
      {"last constant", "LoadConst 0 5\nRet 0", nullptr, ""},
      {"constant past the pool", "LoadConst 0 7\nRet 0", [](Function& fn) { fn.Consts.clear(); },
       " pc 0: LoadConst of constant 7 of 0"},
      {"child", "Closure 0 0\nRet 0",
       [](Function& fn) { fn.Children.push_back(std::make_shared<Function>()); }, ""},
      {"child past Children", "Closure 0 1\nRet 0",
       [](Function& fn) { fn.Children.push_back(std::make_shared<Function>()); },
       " pc 0: Closure of child 1 of 1"},
      {"template", "GetTemplate 0 2:5\nRet 0", nullptr, ""},
      {"template of a string", "GetTemplate 0 2:1\nRet 0", nullptr,
       " pc 0: GetTemplate names constant 1, which is no template"},
      {"template past the pool", "GetTemplate 0 2:6\nRet 0", nullptr,
       " pc 0: GetTemplate names constant 6, which is no template"},
      {"plain string is no key", "GetProp 0 1 1:1\nRet 0", nullptr,
       " pc 0: GetProp names constant 1, which is no property name"},
      {"whole X0 as index", "DelProp 0 1 0x10000\nRet 0", nullptr,
       " pc 0: DelProp names constant 65536, which is no property name"},
      {"snu null", "x: JmpStrictEqK 0 @x 4\nRet 0", nullptr, ""},
      {"snu number", "x: JmpCaseK 0 @x 2\nRet 0", nullptr,
       " pc 0: JmpCaseK names constant 2, which is no string, null or undefined"},
      {"object literal", "NewObjectLit 0 1 1 3:0\nRet 0", nullptr, ""},
      {"object literal without keys", "NewObjectLit 0 1 0 3:0\nRet 0", nullptr,
       " pc 0: NewObjectLit of constants 0..-1 of 6"},
      {"object literal past the pool", "NewObjectLit 0 1 2 3:5\nRet 0", nullptr,
       " pc 0: NewObjectLit of constants 5..6 of 6"},
      {"object literal non-key", "NewObjectLit 0 1 2 3:0\nRet 0", nullptr,
       " pc 0: NewObjectLit names constant 1, which is no property name"},
      {"literal array", "NewArrayK 0 4:0\nRet 0", nullptr,
       " pc 0: NewArrayK names constant 3, which is no number, string, null or undefined"},
      {"literal array no count", "NewArrayK 0 0:0\nRet 0", nullptr,
       " pc 0: NewArrayK of constants 0..-1 of 6"},
      {"env operand", "x: JmpLt 1 @x 0x10201\nRet 0", nullptr, ""},
      {"env operand low byte", "x: JmpLt 1 @x 0x10203\nRet 0", nullptr,
       " pc 0: JmpLt with environment operand 0x10203 for A 1"},
      {"register operand", "x: JmpLt 1 @x 0x2\nRet 0", nullptr, ""},
      {"depth", "GetEnv1 0 1 5\nRet 0", nullptr, ""},
      {"wrong depth", "GetEnv1 0 2 5\nRet 0", nullptr, " pc 0: GetEnv1 with B 2"},
      {"mapped at slots", "MapArguments 0 1\nRet 0",
       [](Function& fn) {
         fn.NumParams = 2;
         fn.CaptureLayout = {0, 1, 5};
       },
       ""},
      {"mapped, parameters moved", "MapArguments 0 1\nRet 0",
       [](Function& fn) {
         fn.NumParams = 2;
         fn.CaptureLayout = {1, 0};
       },
       " pc 0: MapArguments B 1 with parameters not at their Env slots"},
      {"mapped, bad B", "MapArguments 0 2\nRet 0", nullptr,
       " pc 0: MapArguments B 2 with parameters not at their Env slots"},
      {"apply", "ApplyArguments 0 3 0\nRet 0", forwarding(2, true), ""},
      {"apply, wrong register", "ApplyArguments 0 2 0\nRet 0", forwarding(2, true),
       " pc 0: ApplyArguments of R[2], which is no arguments register it may forward"},
      {"apply with C, moved", "ApplyArguments 0 2 1\nRet 0", forwarding(2, false, {0}),
       " pc 0: ApplyArguments of R[2], which is no arguments register it may forward"},
      {"apply without forwarding", "ApplyArguments 0 2 0\nRet 0", nullptr,
       " pc 0: ApplyArguments of R[2], which is no arguments register it may forward"},
      {"args get", "ArgsGet 0 2 1 1\nRet 0", forwarding(2, false, {0, 1}), ""},
      {"args get bad X0", "ArgsGet 0 2 1 2\nRet 0", forwarding(2, false, {0, 1}),
       " pc 0: ArgsGet of R[2], which is no arguments register it may read"},
      {"args len", "ArgsLen 0 1\nRet 0", forwarding(2, false),
       " pc 0: ArgsLen of R[1], which is no arguments register it may read"},
      {"call C 3", "Call 0 1 3\nRet 0", nullptr, ""},
      {"call C 4", "Call 0 1 4\nRet 0", nullptr, " pc 0: Call with C 4"},
      {"new C 1", "New 0 1 1\nRet 0", nullptr, " pc 0: New with C 1"},
  };
  for (const Case& c : cases) run(c);
}

TEST(VerifyRegisters, JumpsHandlersModules) {
  const Case cases[] = {
      {"jump to the end", "Jmp @end\nend:", nullptr,
       " pc 0: Jmp jumps to 1, which starts no instruction"},
      {"jump into extra words", "JmpT 0 1\nGetProp 0 1 0:0\nRetUndef", nullptr,
       " pc 0: JmpT jumps to 2, which starts no instruction"},
      {"jump before the code", "Jmp -2", nullptr,
       " pc 0: Jmp jumps to -1, which starts no instruction"},
      {"handler kind", "RetUndef", handlers({{0, 1, 0, 0, static_cast<HandlerKind>(2), 0}}),
       " handler 0 is of kind 2, neither a catch nor a finally"},
      {"finally registers", "RetUndef", handlers({{0, 1, 0, 0, HandlerKind::Finally, 7}}),
       " handler 0 writes registers 7..8 of 8"},
      {"handler continuation", "GetProp 0 1 0:0\nRetUndef",
       handlers({{0, 2, 1, 0, HandlerKind::Catch, 0}}),
       " handler 0 continues at 1, which starts no instruction"},
      {"range inside instructions", "GetProp 0 1 0:0\nGetProp 0 1 0:0\nRetUndef",
       handlers({{1, 3, 4, 0, HandlerKind::Catch, 0}}), ""},
      {"range to the end", "LoadNull 0\nRetUndef", handlers({{0, 2, 1, 0, HandlerKind::Catch, 0}}),
       ""},
      {"range past the end", "LoadNull 0\nRetUndef",
       handlers({{0, 3, 1, 0, HandlerKind::Catch, 0}}), " handler 0 covers 0..3 of 2 words"},
      {"reversed range", "LoadNull 0\nRetUndef", handlers({{2, 1, 1, 0, HandlerKind::Catch, 0}}),
       " handler 0 covers 2..1 of 2 words"},
      {"module body", "LoadNull 0\nRetUndef", module(1), ""},
      {"module body at the end", "LoadNull 0\nRetUndef", module(2),
       ": the module body's pc 2 starts no instruction below 16777216"},
      {"module body in extra words", "GetProp 0 1 0:0\nRetUndef", module(1),
       ": the module body's pc 1 starts no instruction below 16777216"},
      {"module body negative", "RetUndef", module(-1),
       ": the module body's pc -1 starts no instruction below 16777216"},
      {"literal caches", "NewObjectLit 0 1 1 4:0\nGetProp 0 1 3:0\nRet 0", nullptr, ""},
      {"shared literal cache", "NewObjectLit 0 1 1 4:0\nNewObjectLit 0 1 1 4:0\nRet 0", nullptr,
       " pc 2: NewObjectLit names inline cache 4, which a NewObjectLit names"},
      {"cache named before the literal", "GetProp 0 1 4:0\nNewObjectLit 0 1 1 4:0\nRet 0", nullptr,
       " pc 0: GetProp names inline cache 4, which a NewObjectLit names"},
      {"right hand mark", "Call 0 0 2\nRet 0", nullptr, ""},
      {"wrong hand mark", "Call 0 0 2\nRet 2", nullptr,
       " pc 0: Call overlaps its callee's frame with a register from R[A+2] live after it"},
      {"mark in a generator", "Call 0 0 2\nRet 0", [](Function& fn) { fn.Generator = true; },
       ": a call overlaps its callee's frame in a generator, async function, module body or a "
       "function that forwards its arguments"},
  };
  for (const Case& c : cases) run(c);
}

TEST(VerifyRegisters, MarkedFunctionsSkipTheRerun) {
  Function fn = testasm::Func("Call 0 0\nRet 0", 4);
  ASSERT_EQ(MarkOverlapCalls(fn), 1);
  EXPECT_TRUE(VerifyRegisters(fn).has_value());
  // A changed function no longer matches its fingerprint: a mark that is now wrong is caught.
  fn.Code[1] = EncodeABC(Op::Ret, 3, 0, 0);
  EXPECT_FALSE(VerifyRegisters(fn).has_value());
}

TEST(VerifyRegisters, SuspendingFunctionSize) {
  constexpr std::size_t kLimit = 16777215;
  Function fn;
  fn.Name = "f";
  fn.NumRegs = 4;
  fn.Code.reserve(kLimit + 1);
  fn.Code.push_back(EncodeABC(Op::Yield, 0, 2, 0));
  // Three-word fillers keep the instruction count low.
  const std::uint32_t filler = EncodeABC(Op::GetEnvChkW, 0, 0, 0);
  while (fn.Code.size() + 3 < kLimit) fn.Code.insert(fn.Code.end(), {filler, 0, 0});
  while (fn.Code.size() + 1 < kLimit) fn.Code.push_back(EncodeABC(Op::LoadNull, 0, 0, 0));
  fn.Code.push_back(EncodeABC(Op::RetUndef, 0, 0, 0));
  ASSERT_EQ(fn.Code.size(), kLimit);
  EXPECT_TRUE(VerifyRegisters(fn).has_value());
  fn.Code.back() = EncodeABC(Op::LoadNull, 0, 0, 0);
  fn.Code.push_back(EncodeABC(Op::RetUndef, 0, 0, 0));
  EXPECT_EQ(VerifyRegisters(fn).error().message(),
            "bytecode: \"f\": 16777216 words, which a function that suspends or reruns keeps "
            "below 16777216");
}

TEST(VerifyKinds, Paths) {
  const Case cases[] = {
      {"array push", "NewArray 3 0\nArrayPush 3 1\nRetUndef", nullptr, ""},
      {"object is no array", "NewObject 3 0\nArrayPush 3 1\nRetUndef", nullptr,
       " pc 1: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"an array is an object", "NewArray 3 0\nDefineField 3 1 0:0\nRetUndef", nullptr, ""},
      {"nothing at entry", "ArrayPush 3 1\nRetUndef", nullptr,
       " pc 0: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"one branch moves",
       "JmpT 0 @other\nNewArray 3 0\nJmp @join\nother: Move 3 0\njoin: ArrayPush 3 1\nRetUndef",
       nullptr,
       " pc 4: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"both branches make arrays",
       "JmpT 0 @other\nNewArray 3 0\nJmp @join\nother: NewArrayK 3 1:2\njoin: ArrayPush 3 1\n"
       "RetUndef",
       nullptr, ""},
      {"overwritten in the block", "NewArray 3 0\nLoadNull 3\nArrayPush 3 1\nRetUndef", nullptr,
       " pc 2: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"unreached push", "RetUndef\nArrayPush 3 1\nRetUndef", nullptr, ""},
      {"module body entry", "NewArray 3 0\nArrayPush 3 1\nRetUndef", module(1),
       " pc 1: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"loop back edge rewrites", "NewArray 3 0\ntop: ArrayPush 3 1\nMove 3 1\nJmp @top", nullptr,
       " pc 1: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"loop keeps the array", "NewArray 3 0\ntop: ArrayPush 3 1\nJmpT 1 @top\nRetUndef", nullptr,
       ""},
      {"handler clobbers", "NewArray 3 0\nThrow 1\nh: ArrayPush 3 1\nRetUndef",
       handlers({{1, 2, 2, 0, HandlerKind::Catch, 3}}),
       " pc 2: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"handler elsewhere", "NewArray 3 0\nThrow 1\nh: ArrayPush 3 1\nRetUndef",
       handlers({{1, 2, 2, 0, HandlerKind::Catch, 4}}), ""},
      {"finally's second register", "NewArray 3 0\nThrow 1\nh: ArrayPush 3 1\nRetUndef",
       handlers({{1, 2, 2, 0, HandlerKind::Finally, 2}}),
       " pc 2: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"write inside the covered block",
       "NewArray 3 0\nLoadNull 1\nMove 3 1\nNewArray 3 0\nThrow 1\nh: ArrayPush 3 1\nRetUndef",
       handlers({{1, 5, 5, 0, HandlerKind::Catch, 4}}),
       " pc 5: ArrayPush reads register 3 as an array, which a path to it leaves another value in"},
      {"for-in", "ForInInit 2 0\ntop: ForInNext 2 @done\nJmp @top\ndone: RetUndef", nullptr, ""},
      {"for-in index moved",
       "ForInInit 2 0\nMove 3 0\ntop: ForInNext 2 @done\nJmp @top\ndone: RetUndef", nullptr,
       " pc 2: ForInNext reads register 3 as a for-in index, which a path to it leaves another "
       "value in"},
  };
  for (const Case& c : cases) run(c);
}

TEST(VerifyKinds, OverlappingCallClobbers) {
  struct Sub {
    int a;
    int c;
    bool ok;
  };
  for (Sub s : {Sub{3, 2, true}, Sub{0, 2, false}, Sub{0, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "A=" << s.a << " C=" << s.c);
    Function fn = testasm::Func(
        "NewArray 2 0\n"
        "Call " +
        std::to_string(s.a) + " 0 " + std::to_string(s.c) + "\nArrayPush 2 1\nRetUndef");
    // Pretend the marks were set in this process so that only the kind check judges them.
    fn.overlapSum = overlapSum(fn);
    base::Status st = VerifyRegisters(fn);
    EXPECT_EQ(st.has_value(), s.ok);
    if (!s.ok) {
      EXPECT_EQ(st.error().message(),
                "bytecode: \"f\" pc 2: ArrayPush reads register 2 as an array, which a path to it "
                "leaves another value in");
    }
  }
}

}  // namespace
}  // namespace zolt::bytecode
