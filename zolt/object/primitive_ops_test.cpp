// The golden table of testdata/primitive_ops.txt (made by primitive_ops_oracle.mjs with a
// reference runtime): the conversions of each primitive value, and ==, ===, < and + over every
// ordered pair of them, compared with what the engine's operations give.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "zolt/object/convert.h"
#include "zolt/object/convert_testing.h"
#include "zolt/object/operators.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

std::vector<std::string> goldenFields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  for (std::string f; std::getline(ss, f, '\t');) out.push_back(f);
  return out;
}

// The value an encoding names (see the oracle script).
Value goldenDecode(ConvRealm& t, const std::string& e) {
  if (e == "u") return Undefined();
  if (e == "n") return Null();
  if (e == "b:1") return Bool(true);
  if (e == "b:0") return Bool(false);
  if (e == "d:nan") return NumberValue(NAN);
  if (e.starts_with("d:")) {
    return NumberValue(std::bit_cast<double>(std::stoull(e.substr(2), nullptr, 16)));
  }
  std::u16string units;
  std::stringstream ss(e.substr(2));
  for (std::string u; std::getline(ss, u, '.');) {
    units.push_back(static_cast<char16_t>(std::stoul(u, nullptr, 16)));
  }
  return StringValue(FromUTF16(t.heap, units));
}

// The encoding of a value, in the script's format.
std::string goldenEncode(Value v) {
  if (IsUndefined(v)) return "u";
  if (IsNull(v)) return "n";
  if (IsBool(v)) return AsBool(v) ? "b:1" : "b:0";
  if (IsNumber(v)) {
    const double d = AsNumber(v);
    if (std::isnan(d)) return "d:nan";
    char b[24];
    std::snprintf(b, sizeof b, "d:%016llx",
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
    return b;
  }
  if (IsString(v)) {
    std::string out = "s:";
    String* s = AsString(v);
    for (std::int32_t i = 0; i < s->n; i++) {
      char b[8];
      std::snprintf(b, sizeof b, "%s%x", i == 0 ? "" : ".", static_cast<unsigned>(s->At(i)));
      out += b;
    }
    return out;
  }
  return "?";
}

TEST(PrimitiveOpsGolden, ConversionsAndPairsMatchReference) {
  auto text = base::ReadFile(std::string(DORVEL_TESTDATA) + "/primitive_ops.txt");
  ASSERT_TRUE(text) << text.error().message();
  ConvRealm t;
  std::vector<Value> values;
  int checked = 0, bad = 0;
  auto expect = [&](const std::string& what, const std::string& got, const std::string& want) {
    checked++;
    if (got != want && bad++ < 40) ADD_FAILURE() << what << ": " << got << " vs " << want;
  };
  std::stringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> f = goldenFields(line);
    if (f.empty()) continue;
    if (f[0] == "value") {
      values.push_back(goldenDecode(t, f[2]));
      t.keep.push_back(values.back());
      continue;
    }
    if (f[0] == "conv") {
      const Value v = values.at(std::stoul(f[1]));
      const std::string name = "value " + f[1] + " (" + goldenEncode(v) + ")";
      auto field = [&](std::size_t i) { return f.at(i).substr(f.at(i).find('=') + 1); };
      expect(name + " ToNumber", goldenEncode(NumberValue(*ToNumber(t.realm, v))), field(2));
      expect(name + " ToString", goldenEncode(StringValue(*ToString(t.realm, v))), field(3));
      expect(name + " ToBoolean", goldenEncode(Bool(ToBoolean(v))), field(4));
      expect(name + " ToInt32", std::to_string(*ToInt32(t.realm, v)), field(5));
      expect(name + " ToUint32", std::to_string(*ToUint32(t.realm, v)), field(6));
      expect(name + " ToIntegerOrInfinity",
             goldenEncode(NumberValue(*ToIntegerOrInfinity(t.realm, v))), field(7));
      expect(name + " ToLength", std::to_string(*ToLength(t.realm, v)), field(8));
      expect(name + " typeof", TypeOfString(v)->HostString(), field(9));
      continue;
    }
    if (f[0] == "pair") {
      const Value x = values.at(std::stoul(f[1])), y = values.at(std::stoul(f[2]));
      const std::string name = goldenEncode(x) + " , " + goldenEncode(y);
      auto eq = LooseEquals(t.realm, x, y);
      ASSERT_TRUE(eq) << name;
      expect(name + " ==", *eq ? "eq=1" : "eq=0", f.at(3));
      expect(name + " ===", StrictEquals(x, y) ? "strict=1" : "strict=0", f.at(4));
      auto lt = IsLessThan(t.realm, x, y, true);
      ASSERT_TRUE(lt) << name;
      expect(name + " <", *lt == Tri::True ? "lt=1" : *lt == Tri::False ? "lt=0" : "lt=u", f.at(5));
      auto sum = Add(t.realm, x, y);
      ASSERT_TRUE(sum) << name;
      expect(name + " +", "add=" + goldenEncode(*sum), f.at(6));
    }
  }
  EXPECT_GT(values.size(), 50u);
  EXPECT_GT(checked, 4 * static_cast<int>(values.size() * values.size()));
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace zolt::object
