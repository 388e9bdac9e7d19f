// Folding against a reference runtime: testdata/fold_cases.txt (made by fold_cases.mjs) holds
// random constant expressions with the value the runtime gives them. Every expression that
// folds here must load exactly that value (any NaN matches NaN).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

#include "zolt/compiler/compiler_internal.h"
#include "zolt/compiler/compiler_testing.h"

namespace {

using namespace zolt::compiler::testing;
using zolt::bytecode::ConstKind;
using zolt::bytecode::Op;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, sep)) out.push_back(part);
  return out;
}

// The value a folded script body loads into its completion register, as kind and text in the
// format of the case file; empty when the expression did not compile to one load.
std::pair<std::string, std::string> loaded(const zolt::bytecode::Function& fn) {
  const auto& code = fn.Code;
  if (code.size() != 3 || zolt::bytecode::OpOf(code[2]) != Op::Ret) return {};
  std::uint32_t w = code[1];
  auto num = [](double d) {
    if (std::isnan(d)) return std::string("nan");
    std::stringstream ss;
    ss << std::hex << std::bit_cast<std::uint64_t>(d);
    return ss.str();
  };
  switch (zolt::bytecode::OpOf(w)) {
    case Op::LoadInt:
      return {"number", num(double(zolt::bytecode::FieldSBx(w)))};
    case Op::LoadTrue:
      return {"boolean", "true"};
    case Op::LoadFalse:
      return {"boolean", "false"};
    case Op::LoadNull:
      return {"null", "-"};
    case Op::LoadUndef:
      return {"undefined", "-"};
    case Op::LoadConst: {
      const auto& c = fn.Consts.at(zolt::bytecode::FieldBx(w));
      if (c.Kind == ConstKind::Number) return {"number", num(c.Num)};
      std::u16string units;
      zolt::syntax::AppendWTF8Units(units, c.Str);
      std::string text;
      for (char16_t u : units) {
        std::stringstream ss;
        ss << std::hex << unsigned(u);
        text += (text.empty() ? "" : ".") + ss.str();
      }
      return {"string", text};
    }
    default:
      return {};
  }
}

TEST(Fold, MatchesReferenceRuntime) {
  std::ifstream in(std::string(DORVEL_TESTDATA) + "/fold_cases.txt");
  std::string line;
  int total = 0, folded = 0;
  zolt::syntax::RunOnLargeStack(zolt::syntax::kParserStackBytes, [&] {
    while (std::getline(in, line)) {
      auto f = split(line, '\t');
      if (f.size() != 3) continue;
      total++;
      SCOPED_TRACE(f[0]);
      auto r = compileSource("(" + f[0] + ");", false);
      ASSERT_TRUE(r) << errorText(r.error());
      auto st = verifyAll(**r);
      EXPECT_TRUE(st) << st.error().message();
      auto got = loaded(**r);
      if (got.first.empty()) continue;
      folded++;
      EXPECT_EQ(got.first, f[1]);
      EXPECT_EQ(got.second, f[2]);
    }
  });
  EXPECT_GT(total, 1000);
  // Strings compared, mixed kinds and the like stay unfolded; most of the corpus folds.
  EXPECT_GT(folded, total / 2) << folded << " of " << total;
}

TEST(Fold, NumberKeyString) {
  struct {
    double x;
    const char* want;
  } cases[] = {{0, "0"},
               {-0.0, "0"},
               {1e21, "1e+21"},
               {1e-7, "1e-7"},
               {0.000001, "0.000001"},
               {16, "16"},
               {-1.5, "-1.5"},
               {123456789012345680000.0, "123456789012345680000"},
               {NAN, "NaN"},
               {-INFINITY, "-Infinity"},
               {1.2e-10, "1.2e-10"},
               {5e-324, "5e-324"},
               {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const auto& c : cases) EXPECT_EQ(zolt::compiler::numberKeyString(c.x), c.want) << c.want;
}

TEST(Fold, Int32Conversions) {
  using zolt::compiler::toInt32;
  using zolt::compiler::toUint32;
  EXPECT_EQ(toInt32(4294967295.0), -1);
  EXPECT_EQ(toInt32(2147483648.0), -2147483647 - 1);
  EXPECT_EQ(toInt32(-2147483649.0), 2147483647);
  EXPECT_EQ(toInt32(1e21), -559939584);
  EXPECT_EQ(toInt32(-3.9), -3);
  EXPECT_EQ(toInt32(NAN), 0);
  EXPECT_EQ(toUint32(-1), 4294967295u);
  EXPECT_EQ(toUint32(4294967296.0 * 3 + 5), 5u);
}

}  // namespace
