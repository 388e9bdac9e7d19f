// BigInt values: the golden table of testdata/bigint_ops.txt (made by bigint_oracle.mjs with a
// reference runtime), and the size limits, messages and conversions the table cannot show.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"
#include "zolt/object/convert_testing.h"
#include "zolt/object/operators.h"
#include "zolt/object/pending_hooks.h"

namespace zolt::object {
namespace {

using bytecode::Op;
using testing::ConvRealm;

// A BigInt from signed hexadecimal text, kept alive by the realm's test roots.
Value bigHex(ConvRealm& t, std::string_view text) {
  const bool neg = text.starts_with('-');
  if (neg) text.remove_prefix(1);
  BigInt* m = newBigIntConst(t.heap, "0x" + std::string(text));
  EXPECT_NE(m, nullptr) << text;
  BigInt* b = neg ? newBigInt(t.heap, true, m->Words()) : m;
  t.keep.push_back(BigIntValue(b));
  return BigIntValue(b);
}

Value bigDec(ConvRealm& t, std::string_view text) {
  BigInt* b = NewBigIntFromDecimal(t.heap, text);
  EXPECT_NE(b, nullptr) << text;
  t.keep.push_back(BigIntValue(b));
  return BigIntValue(b);
}

std::string bigText(const base::Result<Value>& r) {
  if (!r) return r.error().message();
  return IsBigInt(*r) ? AsBigInt(*r)->ToHostString() : "not a BigInt: " + ValueString(*r);
}

Op bigOpOf(const std::string& name) {
  static const std::pair<const char*, Op> kOps[] = {
      {"add", Op::Add},    {"sub", Op::Sub},   {"mul", Op::Mul},    {"div", Op::Div},
      {"mod", Op::Mod},    {"exp", Op::Exp},   {"and", Op::BitAnd}, {"or", Op::BitOr},
      {"xor", Op::BitXor}, {"shl", Op::Shl},   {"shr", Op::Shr}};
  for (const auto& [n, op] : kOps) {
    if (name == n) return op;
  }
  ADD_FAILURE() << "unknown operator " << name;
  return Op::Add;
}

TEST(BigIntGolden, OperatorsTextAndParsing) {
  auto text = base::ReadFile(std::string(DORVEL_TESTDATA) + "/bigint_ops.txt");
  ASSERT_TRUE(text) << text.error().message();
  ConvRealm t;
  std::stringstream lines(*text);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    if (f.size() == 3) f.emplace_back();
    ASSERT_EQ(f.size(), 4u) << line;
    t.keep.clear();
    std::string got;
    std::string want = f[3];
    if (f[0] == "dec") {
      Value v = bigHex(t, f[1]);
      ASSERT_EQ(AsBigInt(v)->ToHostString(), f[2]);
      ASSERT_TRUE(bigintEquals(bigDec(t, f[2]), v)) << f[2];
      ++checked;
      continue;
    }
    if (f[0] == "parse") {
      std::u16string units;
      std::stringstream us(f[1]);
      for (std::string u; std::getline(us, u, '.');) {
        units.push_back(static_cast<char16_t>(std::stoul(u, nullptr, 16)));
      }
      Value s = StringValue(FromUTF16(t.heap, units));
      t.keep.push_back(s);
      auto r = ToBigInt(t.realm, s);
      if (!r) {
        got = r.error().message();
        got = "!" + got.substr(0, got.find(':'));
      } else {
        Value v = BigIntValue(*r);
        t.keep.push_back(v);
        got = bigintEquals(v, bigHex(t, want)) ? want : AsBigInt(v)->ToHostString();
      }
      EXPECT_EQ(got, want) << line.substr(0, 120);
      ++checked;
      continue;
    }
    Value a = bigHex(t, f[1]);
    Value b = bigHex(t, f[2]);
    auto r = bigintBinary(t.realm, bigOpOf(f[0]), a, b);
    if (!r) {
      got = r.error().message();
      got = "!" + got.substr(0, got.find(':'));
    } else {
      t.keep.push_back(*r);
      got = want.starts_with('!') || !bigintEquals(*r, bigHex(t, want)) ? bigText(r) : want;
    }
    EXPECT_EQ(got, want) << f[0] << " " << f[1].substr(0, 60) << " " << f[2].substr(0, 60);
    ++checked;
  }
  EXPECT_GT(checked, 17000);
}

// Values written as decimal text, "2^k" or "-2^k" (k up to 2^20), or "2^k-1".
Value bigSpec(ConvRealm& t, const std::string& s) {
  const bool neg = s.starts_with('-');
  const std::string body = neg ? s.substr(1) : s;
  if (!body.starts_with("2^")) return bigDec(t, s);
  const std::size_t minus = body.find('-');
  const std::uint64_t k = std::stoull(body.substr(2, minus));
  std::vector<std::uint64_t> w(k / 64 + 1, 0);
  w[k / 64] = std::uint64_t{1} << (k % 64);
  if (minus != std::string::npos) {
    // 2^k - 1: all ones below bit k.
    w.assign(k / 64 + 1, ~std::uint64_t{0});
    w[k / 64] = (std::uint64_t{1} << (k % 64)) - 1;
  }
  Value v = BigIntValue(newBigInt(t.heap, neg, w));
  t.keep.push_back(v);
  return v;
}

TEST(BigIntArithmetic, LimitsSignsAndMessages) {
  struct Case {
    Op op;
    const char* x;
    const char* y;
    const char* result;  // decimal, "2^k" for a power of two, or the error text
  };
  const Case cases[] = {
      {Op::Div, "-9223372036854775808", "-1", "9223372036854775808"},
      {Op::Mod, "-9223372036854775808", "-1", "0"},
      {Op::Div, "7", "-2", "-3"},
      {Op::Mod, "-7", "2", "-1"},
      {Op::Div, "5", "0", "RangeError: Division by zero"},
      {Op::Mod, "2^100", "0", "RangeError: Division by zero"},
      {Op::Add, "9223372036854775807", "1", "9223372036854775808"},
      {Op::Mul, "2^62", "4", "18446744073709551616"},
      {Op::Mul, "-2^62", "2", "-9223372036854775808"},
      {Op::Mul, "-9223372036854775808", "-9223372036854775808", "85070591730234615865843651857942052864"},
      {Op::Exp, "2", "-1", "RangeError: Exponent must be non-negative"},
      {Op::Exp, "-1", "2^100-1", "-1"},
      {Op::Exp, "-1", "2^100", "1"},
      {Op::Exp, "0", "0", "1"},
      {Op::Exp, "0", "2^100", "0"},
      {Op::Exp, "2", "1048575", "2^1048575"},
      {Op::Exp, "2", "1048576", "RangeError: Maximum BigInt size exceeded"},
      {Op::Exp, "3", "700000", "RangeError: Maximum BigInt size exceeded"},
      {Op::Exp, "2", "2^100", "RangeError: Maximum BigInt size exceeded"},
      {Op::Shl, "1", "1048575", "2^1048575"},
      {Op::Shl, "1", "1048576", "RangeError: Maximum BigInt size exceeded"},
      {Op::Shl, "1", "2^100", "RangeError: Maximum BigInt size exceeded"},
      {Op::Shr, "1", "-2^100", "RangeError: Maximum BigInt size exceeded"},
      {Op::Shr, "-5", "1", "-3"},
      {Op::Shr, "-5", "1000", "-1"},
      {Op::Shr, "5", "1000", "0"},
      {Op::Shr, "-5", "2^100", "-1"},
      {Op::Shl, "5", "-2^100", "0"},
      {Op::Shl, "5", "-1", "2"},
      {Op::Shr, "5", "-1", "10"},
      {Op::Shl, "0", "2^100", "0"},
      {Op::Shr, "-2^200", "200", "-1"},
      {Op::Shr, "-2^200", "199", "-2"},
      {Op::UShr, "1", "1", "TypeError: BigInts have no unsigned right shift, use >> instead"},
      {Op::UShr, "2^100", "1", "TypeError: BigInts have no unsigned right shift, use >> instead"},
      {Op::BitAnd, "-1", "2^70", "2^70"},
      {Op::BitOr, "-1", "5", "-1"},
      {Op::BitXor, "-6", "3", "-7"},
      {Op::Mul, "2^600000", "2^448575", "2^1048575"},
      {Op::Mul, "2^600000", "2^448576", "RangeError: Maximum BigInt size exceeded"},
      {Op::Add, "2^1048576-1", "1", "RangeError: Maximum BigInt size exceeded"},
      {Op::Sub, "-2^1048576-1", "1", "RangeError: Maximum BigInt size exceeded"},
  };
  ConvRealm t;
  for (const auto& c : cases) {
    t.keep.clear();
    Value x = bigSpec(t, c.x);
    Value y = bigSpec(t, c.y);
    auto r = bigintBinary(t.realm, c.op, x, y);
    std::string want = c.result;
    if (want.starts_with("2^") && r) {
      t.keep.push_back(*r);
      EXPECT_TRUE(bigintEquals(*r, bigSpec(t, want))) << c.x << " " << c.y;
      continue;
    }
    EXPECT_EQ(bigText(r), want) << c.x << " op " << static_cast<int>(c.op) << " " << c.y;
  }
  // A number on either side is refused before anything else.
  Value one = bigDec(t, "1");
  EXPECT_EQ(bigText(bigintBinary(t.realm, Op::Add, one, NumberValue(1))),
            "TypeError: Cannot mix BigInt and other types, use explicit conversions");
  EXPECT_EQ(bigText(bigintBinary(t.realm, Op::Div, NumberValue(1), one)),
            "TypeError: Cannot mix BigInt and other types, use explicit conversions");
}

// The integers -16 through 16 are cells of the process's shared space, the same in every heap
// and never allocated again; 17 and beyond are each heap's own.
TEST(BigIntValues, SmallConstantsAreShared) {
  ConvRealm a, b;
  const gc::SharedSpace& shared = gc::SharedSpace::Process();
  for (const std::int64_t i : {-16, -5, -1, 0, 1, 7, 16}) {
    SCOPED_TRACE(i);
    BigInt* x = newBigIntInt64(a.heap, i);
    EXPECT_EQ(x, newBigIntInt64(b.heap, i));
    EXPECT_EQ(x, bigintOf(b.heap, i < 0, 0, static_cast<std::uint64_t>(i < 0 ? -i : i)));
    EXPECT_TRUE(shared.Contains(x));
    EXPECT_EQ(x->Int64(), i);
  }
  for (const std::int64_t i : {std::int64_t{-17}, std::int64_t{17}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(shared.Contains(newBigIntInt64(a.heap, i)));
    EXPECT_NE(newBigIntInt64(a.heap, i), newBigIntInt64(b.heap, i));
  }
  // Results that land in the range are the shared cells too, and -0 is the zero.
  const Value five = BigIntValue(newBigIntInt64(a.heap, 5));
  auto zero = bigintBinary(a.realm, Op::Sub, five, five);
  ASSERT_TRUE(zero);
  EXPECT_EQ(AsBigInt(*zero), newBigIntInt64(b.heap, 0));
  EXPECT_EQ(newBigInt(a.heap, true, {}), newBigIntInt64(a.heap, 0));
  EXPECT_FALSE(newBigInt(a.heap, true, {})->Negative());
  a.heap.Collect();
  EXPECT_EQ(newBigIntInt64(a.heap, -16)->Int64(), -16);
}

// The realm's memo: repeated results are one cell, either sign is kept apart, the cells
// survive a collection, and a memo that rarely hits turns itself off for 65536 requests.
TEST(BigIntValues, MemoOfRecentResults) {
  ConvRealm t;
  const Value a = bigDec(t, "12000"), b = bigDec(t, "345");
  auto first = bigintBinary(t.realm, Op::Add, a, b);
  auto second = bigintBinary(t.realm, Op::Add, b, a);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(AsBigInt(*first), AsBigInt(*second));
  EXPECT_EQ(AsBigInt(*first)->Int64(), 12345);
  // Same magnitude, other sign; and two-word values (a 128-bit product).
  EXPECT_EQ(bigintOf(t.realm, true, 0, 12345)->Int64(), -12345);
  EXPECT_NE(bigintOf(t.realm, true, 0, 12345), AsBigInt(*first));
  BigInt* wide = bigintOf(t.realm, false, 3, 7);
  EXPECT_EQ(wide, bigintOf(t.realm, false, 3, 7));
  EXPECT_EQ(wide->Len(), 2u);
  t.heap.Collect();
  EXPECT_EQ(bigintOf(t.realm, false, 0, 12345)->Int64(), 12345);
  EXPECT_EQ(bigintOf(t.realm, false, 3, 7), wide);
  // The constants never reach the memo.
  const BigIntMemoGate before = t.realm.bigintGate;
  EXPECT_EQ(bigintOf(t.realm, true, 0, 16)->Int64(), -16);
  EXPECT_EQ(t.realm.bigintGate.misses, before.misses);
  EXPECT_EQ(t.realm.bigintGate.hits, before.hits);

  // 1024 misses with 147 hits keep the gate open; 146 (fewer than one in seven) close it.
  for (const std::uint32_t hits : {147u, 146u}) {
    SCOPED_TRACE(hits);
    t.realm.bigintGate = BigIntMemoGate{};
    t.realm.bigintMemo = nullptr;
    for (std::uint32_t i = 0; i <= hits; i++) bigintOf(t.realm, false, 0, 1000);  // 1 miss
    ASSERT_EQ(t.realm.bigintGate.hits, hits);
    std::uint64_t v = 1u << 20;
    do {
      bigintOf(t.realm, false, 1, v++);
    } while (t.realm.bigintGate.misses != 0);
    EXPECT_EQ(t.realm.bigintGate.skip, hits == 146 ? 65536u : 0u);
  }
  // While closed, requests make new cells and count down.
  BigInt* x = bigintOf(t.realm, false, 0, 99999);
  EXPECT_NE(x, bigintOf(t.realm, false, 0, 99999));
  EXPECT_EQ(t.realm.bigintGate.skip, 65534u);
}

TEST(BigIntArithmetic, Unary) {
  struct Case {
    const char* x;
    int delta;
    bool notFlag;
    const char* result;
  };
  const Case cases[] = {
      {"-9223372036854775808", 0, false, "9223372036854775808"},
      {"0", 0, false, "0"},
      {"0", 0, true, "-1"},
      {"2^64", 0, true, "-18446744073709551617"},
      {"-1", 0, true, "0"},
      {"9223372036854775807", 1, false, "9223372036854775808"},
      {"-9223372036854775808", -1, false, "-9223372036854775809"},
      {"-1", 1, false, "0"},
      {"0", -1, false, "-1"},
      {"2^1048576-1", 1, false, "RangeError: Maximum BigInt size exceeded"},
      {"2^1048575", -1, false, "2^1048575-1"},
  };
  ConvRealm t;
  for (const auto& c : cases) {
    t.keep.clear();
    Value x = bigSpec(t, c.x);
    auto r = bigintUnary(t.realm, x, c.delta, c.notFlag);
    if (std::string(c.result).starts_with("2^") && r) {
      t.keep.push_back(*r);
      EXPECT_TRUE(bigintEquals(*r, bigSpec(t, c.result)));
      continue;
    }
    EXPECT_EQ(bigText(r), c.result) << c.x << " " << c.delta << " " << c.notFlag;
    if (r && AsBigInt(*r)->IsZero()) {
      EXPECT_FALSE(AsBigInt(*r)->Negative());
    }
  }
}

TEST(BigIntConversion, ToBigIntMessages) {
  ConvRealm t;
  struct Case {
    Value v;
    const char* result;
  };
  Value bigOne = bigDec(t, "1");
  const Case cases[] = {
      {Bool(true), "1"},
      {Bool(false), "0"},
      {bigOne, "1"},
      {t.str(""), "0"},
      {t.str("   "), "0"},
      {t.str(" 12 "), "12"},
      {t.str("-0"), "0"},
      {t.str("0x1F"), "31"},
      {t.str("123456789012345678"), "123456789012345678"},
      {t.str("-1234567890123456789"), "-1234567890123456789"},
      {t.str("-0x1F"), "SyntaxError: Cannot convert -0x1F to a BigInt"},
      {t.str("1n"), "SyntaxError: Cannot convert 1n to a BigInt"},
      {t.str("1.5"), "SyntaxError: Cannot convert 1.5 to a BigInt"},
      {t.str("1e3"), "SyntaxError: Cannot convert 1e3 to a BigInt"},
      {NumberValue(1), "TypeError: Cannot convert 1 to a BigInt"},
      {NumberValue(1.5), "TypeError: Cannot convert 1.5 to a BigInt"},
      {Undefined(), "TypeError: Cannot convert undefined to a BigInt"},
      {Null(), "TypeError: Cannot convert null to a BigInt"},
  };
  for (const auto& c : cases) t.keep.push_back(c.v);
  for (const auto& c : cases) {
    auto r = ToBigInt(t.realm, c.v);
    std::string got = r ? (*r)->ToHostString() : r.error().message();
    EXPECT_EQ(got, c.result) << ValueString(c.v);
    if (r && (*r)->IsZero()) {
      EXPECT_FALSE((*r)->Negative());
    }
  }
}

TEST(BigIntConversion, DigitCountLimit) {
  ConvRealm t;
  // 10^315652 has 1048574 bits; one more zero is refused from the digit count alone, and
  // 315653 nines pass the estimate but not the exact reading.
  const std::string fits = "1" + std::string(315652, '0');
  const std::string tooLong = "1" + std::string(315653, '0');
  const std::string nines(315653, '9');
  auto ok = ToBigInt(t.realm, t.str(fits));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ((*ok)->BitLength(), 1048574);
  EXPECT_EQ(parseBigIntText(t.heap, tooLong).overflow, 1);
  EXPECT_EQ(parseBigIntText(t.heap, "-" + tooLong).overflow, -1);
  for (const std::string* s : {&tooLong, &nines}) {
    auto r = ToBigInt(t.realm, t.str(*s));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "RangeError: Maximum BigInt size exceeded");
  }
  EXPECT_EQ(NewBigIntFromDecimal(t.heap, nines), nullptr);
}

// Long products, divisions and conversions end with the interruption error once the realm's
// interrupt flag is raised; short operations are not polled.
TEST(BigIntArithmetic, LongOperationsPollTheInterruptFlag) {
  ConvRealm t;
  const Value big = bigHex(t, std::string(100000, 'e'));
  const Value mid = bigHex(t, std::string(30000, '7'));
  t.realm.interrupt = -1;
  for (Op op : {Op::Mul, Op::Div, Op::Mod}) {
    auto r = bigintBinary(t.realm, op, big, mid);
    ASSERT_FALSE(r);
    EXPECT_TRUE(base::Is(r.error(), ErrInterrupted));
  }
  auto s = bigintToString(t.realm, big);
  ASSERT_FALSE(s);
  EXPECT_TRUE(base::Is(s.error(), ErrInterrupted));
  EXPECT_EQ(bigText(bigintBinary(t.realm, Op::Add, t.big(2), t.big(3))), "5");
  t.realm.interrupt = 0;
  EXPECT_TRUE(bigintBinary(t.realm, Op::Mul, big, mid));
  EXPECT_TRUE(bigintToString(t.realm, mid));
}

TEST(BigIntConversion, NumbersAndWidths) {
  ConvRealm t;
  struct Case {
    double x;
    const char* result;
  };
  const Case cases[] = {
      {1.5, "RangeError: The number 1.5 cannot be converted to a BigInt because it is not an integer"},
      {NAN, "RangeError: The number NaN cannot be converted to a BigInt because it is not an integer"},
      {INFINITY, "RangeError: The number Infinity cannot be converted to a BigInt because it is not an integer"},
      {9223372036854775808.0, "9223372036854775808"},
      {-9223372036854775808.0, "-9223372036854775808"},
      {-0.0, "0"},
      {1e21, "1000000000000000000000"},
      {-1.7976931348623157e308, "-179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368"},
  };
  for (const auto& c : cases) {
    auto r = numberToBigInt(t.realm, c.x);
    EXPECT_EQ(r ? (*r)->ToHostString() : r.error().message(), c.result);
    if (r) {
      EXPECT_EQ((*r)->Float64(), c.x == 0 ? 0.0 : c.x);
    }
  }
  Value maxU64 = bigDec(t, "18446744073709551615");
  auto s64 = ToBigInt64(t.realm, maxU64);
  ASSERT_TRUE(s64);
  EXPECT_EQ(*s64, -1);
  auto u64 = ToBigUint64(t.realm, bigDec(t, "-1"));
  ASSERT_TRUE(u64);
  EXPECT_EQ(*u64, 18446744073709551615ULL);
  auto wrapped = ToBigInt64(t.realm, bigDec(t, "-18446744073709551617"));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(*wrapped, -1);
  // Nearest double, ties to even, infinite past the range.
  EXPECT_EQ(AsBigInt(bigDec(t, "9007199254740993"))->Float64(), 9007199254740992.0);
  EXPECT_EQ(AsBigInt(bigDec(t, "9007199254740995"))->Float64(), 9007199254740996.0);
  EXPECT_EQ(AsBigInt(bigSpec(t, "2^1024"))->Float64(), INFINITY);
  EXPECT_EQ(AsBigInt(bigSpec(t, "-2^1024"))->Float64(), -INFINITY);
  EXPECT_EQ(AsBigInt(bigSpec(t, "2^1024-1"))->Float64(), INFINITY);
  EXPECT_EQ(AsBigInt(bigSpec(t, "2^200-1"))->Float64(), std::ldexp(1.0, 200));
}

TEST(BigIntConversion, TextAndDisplay) {
  ConvRealm t;
  EXPECT_EQ(ValueString(bigDec(t, "-12")), "-12n");
  EXPECT_EQ(ValueString(bigSpec(t, "2^6400")), "<a very large BigInt>");
  const std::string digits = AsBigInt(bigSpec(t, "2^6399"))->ToHostString();
  EXPECT_EQ(ValueString(bigSpec(t, "2^6399")), digits + "n");
  EXPECT_EQ(digits.size(), 1927u);
  EXPECT_EQ(shortDecimal("-123456789012345678").value, -123456789012345678);
  EXPECT_FALSE(shortDecimal("1234567890123456789").ok);
  EXPECT_FALSE(shortDecimal(" 1").ok);
  EXPECT_FALSE(shortDecimal("+").ok);
  BigInt* hexConst = newBigIntConst(t.heap, "0xff");
  ASSERT_NE(hexConst, nullptr);
  EXPECT_EQ(hexConst->ToHostString(), "255");
  EXPECT_EQ(newBigIntConst(t.heap, "0x"), nullptr);
  EXPECT_EQ(NewBigIntFromDecimal(t.heap, "12a"), nullptr);
  auto s = bigintToString(t.realm, bigDec(t, "-98765432109876543210"));
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->HostString(), "-98765432109876543210");
}

TEST(BigIntConversion, ComparisonsWithNumbers) {
  ConvRealm t;
  struct Case {
    const char* b;
    double x;
    bool equal;
    std::uint8_t less;     // b < x
    std::uint8_t greater;  // x < b
  };
  const Case cases[] = {
      {"0", -0.0, true, 0, 0},
      {"1", 1.5, false, 1, 0},
      {"-1", -1.5, false, 0, 1},
      {"-2", -1.5, false, 1, 0},
      {"9007199254740993", 9007199254740992.0, false, 0, 1},
      {"2^1023", std::ldexp(1.0, 1023), true, 0, 0},
      {"2^1024", INFINITY, false, 1, 0},
      {"-2^1024", -INFINITY, false, 0, 1},
      {"5", NAN, false, 255, 255},
      {"-5", 0.5, false, 1, 0},
  };
  for (const auto& c : cases) {
    t.keep.clear();
    Value b = bigSpec(t, c.b);
    EXPECT_EQ(bigIntEqualsNumber(b, c.x), c.equal) << c.b;
    EXPECT_EQ(lessBigIntNumber(b, false, c.x), c.less) << c.b;
    EXPECT_EQ(lessBigIntNumber(b, true, c.x), c.greater) << c.b;
  }
  // Through the operators: a BigInt against strings, including one past the limit.
  Value ten = bigDec(t, "10");
  auto eq = LooseEquals(t.realm, ten, t.str(" 0xa "));
  ASSERT_TRUE(eq);
  EXPECT_TRUE(*eq);
  auto lt = IsLessThan(t.realm, ten, t.str("1" + std::string(400000, '0')), true);
  ASSERT_TRUE(lt);
  EXPECT_EQ(*lt, Tri::True);
  auto bad = IsLessThan(t.realm, ten, t.str("1.5"), true);
  ASSERT_TRUE(bad);
  EXPECT_EQ(*bad, Tri::Undefined);
  EXPECT_FALSE(ToBoolean(bigDec(t, "0")));
  EXPECT_TRUE(ToBoolean(bigDec(t, "-1")));
}

}  // namespace
}  // namespace zolt::object
