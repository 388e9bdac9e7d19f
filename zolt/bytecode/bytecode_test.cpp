#include "zolt/bytecode/bytecode.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "zolt/bytecode/disasm.h"
#include "zolt/bytecode/testasm.h"
#include "zolt/syntax/scope.h"

namespace zolt::bytecode {
namespace {

std::set<std::string> opsWith(bool (*pred)(Op)) {
  std::set<std::string> out;
  for (int i = 0; i < kNumOps; i++) {
    if (pred(static_cast<Op>(i))) out.insert(Name(static_cast<Op>(i)));
  }
  return out;
}

TEST(Opcodes, Names) {
  EXPECT_EQ(String(Op::GetLen), "GetLen");
  EXPECT_EQ(String(static_cast<Op>(204)), "NewObjectLit");
  EXPECT_EQ(String(static_cast<Op>(205)), "Op(205)");
  EXPECT_EQ(String(static_cast<Op>(255)), "Op(255)");
  EXPECT_FALSE(Valid(static_cast<Op>(205)));
}

TEST(Opcodes, FlagSets) {
  EXPECT_EQ(opsWith(EndsFlow),
            (std::set<std::string>{"Ret", "RetUndef", "Jmp", "Throw", "IterClose",
                                   "ThrowConstAssign", "IterThrow", "ThrowError"}));
  EXPECT_EQ(opsWith(SavesPC), (std::set<std::string>{"CoerceThis", "GenStart", "Yield",
                                                     "AsyncGenStart", "Await", "AsyncYield",
                                                     "CallEval"}));
  EXPECT_FALSE(Jumps(Op::LoadInt));
  EXPECT_EQ(FormatOf(Op::LoadInt), Format::FormatAsBx);
  for (Op op : {Op::IterClose, Op::ForInNext, Op::AsyncIterResult, Op::AsyncIterClose,
                Op::JmpWith, Op::RegExpTest, Op::JmpCaseK}) {
    EXPECT_TRUE(Jumps(op)) << String(op);
  }
  // Every jumping opcode but LoadInt's format is AsBx or SBx, and every such opcode jumps.
  for (int i = 0; i < kNumOps; i++) {
    Op op = static_cast<Op>(i);
    bool jumpFormat = FormatOf(op) == Format::FormatSBx ||
                      (FormatOf(op) == Format::FormatAsBx && op != Op::LoadInt);
    EXPECT_EQ(Jumps(op), jumpFormat) << String(op);
  }
  EXPECT_EQ(Immediate(Op::JmpGe), Op::JmpGeI);
  EXPECT_EQ(Constant(Op::JmpStrictNe), Op::JmpStrictNeK);
}

TEST(Opcodes, DerivedTables) {
  using namespace opdesc;
  // Plain masks: Add names A B C, Ret only A, RetUndef nothing; spans are special.
  EXPECT_EQ(kTables.regmask[static_cast<int>(Op::Add)], 0xFFFFFFu);
  EXPECT_EQ(kTables.regmask[static_cast<int>(Op::Ret)], 0xFFu);
  EXPECT_EQ(kTables.regmask[static_cast<int>(Op::RetUndef)], 0u);
  EXPECT_EQ(kTables.regmask[static_cast<int>(Op::Call)], kMaskSpecial);
  EXPECT_EQ(kTables.regmask[205], kMaskSpecial);
  EXPECT_EQ(kTables.write[static_cast<int>(Op::NewArray)], WriteKind::Array);
  EXPECT_EQ(kTables.write[static_cast<int>(Op::ToObject)], WriteKind::Object);
  EXPECT_EQ(kTables.write[static_cast<int>(Op::Move)], WriteKind::Any);
  EXPECT_EQ(kTables.write[static_cast<int>(Op::SetProp)], WriteKind::None);
  EXPECT_EQ(kTables.write[static_cast<int>(Op::PostInc)], WriteKind::Special);
  EXPECT_EQ(kTables.write[255], WriteKind::Special);
  EXPECT_TRUE(kTables.flags[205] & kFlagInvalid);
  EXPECT_EQ(kTables.flags[static_cast<int>(Op::GetEnvChkW)] >> kFlagExtraShift, 2u);
}

TEST(Opcodes, JumpTargets) {
  EXPECT_EQ(JumpTarget(10, EncodeSBx(Op::Jmp, -11)), 0);
  // Counted from the word after the instruction word, though JmpLt has one extra word.
  EXPECT_EQ(JumpTarget(10, EncodeAsBx(Op::JmpLt, 1, 5)), 16);
  EXPECT_EQ(FieldSBx(EncodeAsBx(Op::Jmp, 0, -32768)), -32768);
  EXPECT_EQ(FieldBx(EncodeABx(Op::LoadConst, 3, 0xFFFF)), 0xFFFF);
}

TEST(Opcodes, RegisterDescriptions) {
  struct Case {
    const char* text;
    std::uint32_t x0;
    std::vector<std::pair<int, int>> named;
    std::vector<std::pair<int, int>> written;
  };
  const Case cases[] = {
      {"Call 4 2 0", 0, {{4, 4}}, {{4, 4}}},
      {"UndefRange 6 0", 0, {{6, 0}}, {{6, 0}}},
      {"JmpLt 1 0 0", 7, {{1, 1}, {7, 1}}, {}},
      {"JmpLt 1 0 0", 0x10201, {{1, 1}}, {}},
      {"CallEval 2 3 0", 0, {{2, 5}}, {{2, 5}}},
      {"CallEval 2 3 1", 0, {{2, 3}}, {{2, 3}}},
      {"NewObjectLit 1 4 2", 0, {{1, 1}, {4, 2}}, {{1, 1}}},
      {"RegExpTest 1 0", 0x50000, {{1, 1}, {5, 1}}, {{1, 1}}},
      {"ForInInit 2 9", 0, {{2, 3}, {9, 1}}, {{2, 1}, {3, 1}, {4, 1}}},
      {"ForInNext 2 0", 0, {{2, 4}}, {{3, 1}, {5, 1}}},
      {"GetElemRef 1 2 3", 9, {{1, 1}, {2, 1}, {3, 1}, {9, 1}}, {{1, 1}, {3, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t w = testasm::Assemble(c.text).code[0];
    std::vector<std::pair<int, int>> named, written;
    EXPECT_TRUE(RegisterSpans(OpOf(w), w, c.x0, [&](int f, int n) { named.push_back({f, n}); }));
    EXPECT_TRUE(RegisterWrites(OpOf(w), w, c.x0,
                               [&](int f, int n, RegKind) { written.push_back({f, n}); }));
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(written, c.written);
  }
  EXPECT_FALSE(RegisterSpans(static_cast<Op>(205), 205, 0, [](int, int) {}));
  EXPECT_FALSE(RegisterWrites(static_cast<Op>(255), 255, 0, [](int, int, RegKind) {}));
}

TEST(Kinds, Strings) {
  EXPECT_TRUE(IsClassCtor(Kind::ClassConstructor));
  EXPECT_TRUE(IsClassCtor(Kind::DerivedConstructor));
  EXPECT_FALSE(IsClassCtor(Kind::Script));
  EXPECT_EQ(String(Kind::DerivedConstructor), "derived constructor");
  EXPECT_EQ(String(static_cast<Kind>(7)), "unknown");
  EXPECT_EQ(String(RegKind::Array), "an array");
  EXPECT_EQ(String(static_cast<RegKind>(4)), "RegKind(4)");
  EXPECT_EQ(String(ConstKind::RegExp), "regular expression");
}

// The scope and binding kinds an EvalLevel records are the resolver's own values; this package
// keeps a copy so that it needs no parser type, and the copy must not drift.
#define ZOLT_SAME_KIND(Enum, name)                                                      \
  static_assert(static_cast<int>(Enum::name) == static_cast<int>(syntax::Enum::name), \
                #Enum "::" #name " differs from the resolver's value")
ZOLT_SAME_KIND(ScopeKind, ScopeModule);
ZOLT_SAME_KIND(ScopeKind, ScopeScript);
ZOLT_SAME_KIND(ScopeKind, ScopeFunction);
ZOLT_SAME_KIND(ScopeKind, ScopeBlock);
ZOLT_SAME_KIND(ScopeKind, ScopeCatch);
ZOLT_SAME_KIND(ScopeKind, ScopeFor);
ZOLT_SAME_KIND(ScopeKind, ScopeClass);
ZOLT_SAME_KIND(ScopeKind, ScopeWith);
ZOLT_SAME_KIND(BindKind, BindVar);
ZOLT_SAME_KIND(BindKind, BindLet);
ZOLT_SAME_KIND(BindKind, BindConst);
ZOLT_SAME_KIND(BindKind, BindParam);
ZOLT_SAME_KIND(BindKind, BindFunction);
ZOLT_SAME_KIND(BindKind, BindCatch);
ZOLT_SAME_KIND(BindKind, BindClass);
ZOLT_SAME_KIND(BindKind, BindFuncName);
ZOLT_SAME_KIND(BindKind, BindImport);
ZOLT_SAME_KIND(BindKind, BindNamespace);
ZOLT_SAME_KIND(BindKind, BindPrivate);
ZOLT_SAME_KIND(BindKind, BindHidden);
ZOLT_SAME_KIND(BindKind, BindArguments);
#undef ZOLT_SAME_KIND

TEST(Function, Position) {
  Function fn;
  EXPECT_EQ(fn.Position(3), std::make_pair(0, 0));
  fn.LineTable = {{4, 2, 1}, {9, 3, 5}, {12, 3, 9}};
  EXPECT_EQ(fn.Position(0), std::make_pair(2, 1));  // before the first entry
  EXPECT_EQ(fn.Position(4), std::make_pair(2, 1));
  EXPECT_EQ(fn.Position(11), std::make_pair(3, 5));
  EXPECT_EQ(fn.Position(12), std::make_pair(3, 9));
  EXPECT_EQ(fn.Position(1000), std::make_pair(3, 9));
}

TEST(Function, SourceText) {
  struct Case {
    std::int64_t start, end;
    std::string_view want;
  };
  for (const Case& c : {Case{2, 5, "cde"}, Case{0, 7, "abcdefg"}, Case{0, 8, ""},
                        Case{-1, 3, ""}, Case{4, 3, ""}, Case{7, 7, ""}}) {
    Function fn;
    fn.Source = std::make_shared<SourceInfo>(SourceInfo{"s.js", std::make_shared<const std::string>("abcdefg"), c.start, c.end});
    EXPECT_EQ(fn.SourceText(), c.want) << c.start << ".." << c.end;
  }
  EXPECT_EQ(Function{}.SourceText(), "");
}

TEST(Module, Export) {
  Module m;
  EXPECT_FALSE(m.Export("a").has_value());
  m.Exports = {{"a", 1}, {"b", 2}, {"c", 3}, {"\xc3\xa9", 4}};
  EXPECT_EQ(m.Export("b"), 2);
  EXPECT_FALSE(m.Export("bb").has_value());
  EXPECT_EQ(m.Export("\xc3\xa9"), 4);  // bytes compare unsigned: sorts after ASCII
  EXPECT_FALSE(m.Export("").has_value());
}

TEST(EvalLevel, Slot) {
  EvalLevel small;
  small.Names = {"", "x", "y", "x"};
  EXPECT_EQ(small.Slot("x"), 1);
  EXPECT_EQ(small.Slot(""), -1);
  EXPECT_EQ(small.Slot("z"), -1);

  EvalLevel big;
  big.Names = {"a", "", "b", "dup", "c", "d", "e", "dup", "f"};
  EXPECT_EQ(big.Slot("dup"), 3);
  EXPECT_EQ(big.Slot(""), -1);
  EXPECT_EQ(big.Slot("f"), 8);
  EXPECT_EQ(big.Slot("g"), -1);

  // A copy answers the same without sharing the index.
  EvalLevel copy = big;
  EXPECT_EQ(copy.Slot("dup"), 3);
}

TEST(EvalLevel, ConcurrentFirstLookups) {
  auto level = std::make_shared<EvalLevel>();
  for (int i = 0; i < 100; i++) level->Names.push_back("n" + std::to_string(i));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; i++) {
        int k = (i + t * 25) % 100;
        if (level->Slot("n" + std::to_string(k)) != k) wrong++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Disassemble, Listing) {
  Function fn = testasm::Func(R"(
    LoadInt 1 -3
  top:
    JmpLt 1 @done 2
    GetProp 0 1 3:0
    Jmp @top
  done:
    Ret 1
    .word 0xCD
  )",
                              4);
  fn.Consts.push_back(testasm::StrConst("x"));
  fn.ICCount = 4;
  EXPECT_EQ(DisassembleCode(fn.Code),
            "    0  LoadInt 1 -3\n"
            "    1  JmpLt 1 ->6 0x2\n"
            "    3  GetProp 0 1 0x30000\n"
            "    5  Jmp ->1\n"
            "    6  Ret 1\n"
            "    7  .word 0x000000cd\n");
  std::string all = Disassemble(fn);
  EXPECT_NE(all.find("function \"f\" (normal) regs=4"), std::string::npos) << all;
  EXPECT_NE(all.find("const 0 string \"x\" key"), std::string::npos) << all;
}

}  // namespace
}  // namespace zolt::bytecode
