// Equality, the number operators, the integer conversions of numbers, ToBoolean and the
// string + number fast path, each as a table of cases.
#include "zolt/object/operators.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "zolt/object/convert.h"
#include "zolt/object/number_text.h"

namespace zolt::object {
namespace {

using bytecode::Op;

constexpr double kOpInf = std::numeric_limits<double>::infinity();

TEST(Equality, ThreeStrengthsOverNumbersAndOtherValues) {
  gc::Heap heap;
  const Value nan = NumberValue(NAN), pz = NumberValue(0.0), nz = NumberValue(-0.0);
  const Value abc = StringValue(asciiString(heap, "abc"));
  const Value abc2 = StringValue(FromUTF16(heap, u"abc"));  // same content, another cell
  const Value abd = StringValue(asciiString(heap, "abd"));
  int objA = 0, objB = 0;
  struct Case {
    Value x, y;
    bool strict, same, sameZero;
  } cases[] = {
      {nan, nan, false, true, true},
      {pz, nz, true, false, true},
      {NumberValue(1), NumberValue(1), true, true, true},
      {NumberValue(1), NumberValue(2), false, false, false},
      // A NaN with another payload is still NaN (values canonicalise, raw bits may not).
      {Value{nullptr, 0x7FF8000000000000}, nan, false, true, true},
      {abc, abc2, true, true, true},
      {abc, abd, false, false, false},
      {Undefined(), Undefined(), true, true, true},
      {Undefined(), Null(), false, false, false},
      {Bool(true), Bool(true), true, true, true},
      {Bool(true), NumberValue(1), false, false, false},
      {ObjectValue(&objA), ObjectValue(&objA), true, true, true},
      {ObjectValue(&objA), ObjectValue(&objB), false, false, false},
      {abc, ObjectValue(&objA), false, false, false},
      {StringValue(EmptyString()), pz, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ValueString(c.x) + " vs " + ValueString(c.y));
    EXPECT_EQ(StrictEquals(c.x, c.y), c.strict);
    EXPECT_EQ(StrictEquals(c.y, c.x), c.strict);
    EXPECT_EQ(SameValue(c.x, c.y), c.same);
    EXPECT_EQ(SameValueZero(c.x, c.y), c.sameZero);
  }
}

TEST(NumberOperators, ModPowAndBitwise) {
  struct Case {
    Op op;
    double a, b, want;
  } cases[] = {
      {Op::Mod, 5.5, 2, 1.5},
      {Op::Mod, -5, 3, -2},
      {Op::Mod, 5, -3, 2},
      {Op::Mod, -4, 2, -0.0},  // a zero remainder keeps the dividend's sign
      {Op::Mod, 4, -1, 0},
      {Op::Mod, -4, -1, -0.0},
      {Op::Mod, 9007199254740992.0, 3, 2},
      {Op::Mod, 1e300, 7, std::fmod(1e300, 7)},
      {Op::Mod, 5, 0, NAN},
      {Op::Mod, kOpInf, 2, NAN},
      {Op::Mod, 5, kOpInf, 5},
      {Op::Mod, -0.0, 5, -0.0},
      {Op::Exp, NAN, 0, 1},
      {Op::Exp, NAN, -0.0, 1},
      {Op::Exp, 2, NAN, NAN},
      {Op::Exp, 1, kOpInf, NAN},
      {Op::Exp, -1, -kOpInf, NAN},
      {Op::Exp, 1, NAN, NAN},
      {Op::Exp, -8, 1.0 / 3, NAN},
      {Op::Exp, -0.0, -3, -kOpInf},
      {Op::Exp, 2, 10, 1024},
      {Op::Mul, 3, -0.0, -0.0},
      {Op::Div, 1, -0.0, -kOpInf},
      {Op::Sub, kOpInf, kOpInf, NAN},
      {Op::Add, 0.1, 0.2, 0.30000000000000004},
      {Op::BitAnd, 4294967295.0, 7, 7},
      {Op::BitOr, 2147483648.0, 0, -2147483648.0},
      {Op::BitXor, -1, 1, -2},
      {Op::Shl, 1, 31, -2147483648.0},
      {Op::Shl, 1, 32, 1},  // the count is taken modulo 32
      {Op::Shl, 1, -1, -2147483648.0},
      {Op::Shr, -8, 1, -4},
      {Op::Shr, -1, 31, -1},
      {Op::UShr, -1, 0, 4294967295.0},
      {Op::UShr, -8, 1, 2147483644.0},
      {Op::UShr, NAN, 0, 0},
      {Op::BitOr, 1e21, 0, -559939584},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << bytecode::Name(c.op) << " " << c.a << " " << c.b);
    const bool bitwise = c.op >= Op::BitAnd && c.op <= Op::UShr;
    const double got = bitwise ? bitwiseOp(c.op, c.a, c.b) : numericOp(c.op, c.a, c.b);
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << got;
    } else {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.want)) << got;
    }
  }
}

TEST(IntegerConversions, Int32AndUint32OfNumbers) {
  struct Case {
    double x;
    std::int32_t i32;
    std::uint32_t u32;
  } cases[] = {
      {0, 0, 0},
      {-0.0, 0, 0},
      {-0.5, 0, 0},
      {3.9, 3, 3},
      {-3.9, -3, 4294967293u},
      {2147483647.0, 2147483647, 2147483647u},
      {2147483648.0, -2147483647 - 1, 2147483648u},
      {-2147483649.0, 2147483647, 2147483647u},
      {4294967296.0 + 5, 5, 5},
      {-1, -1, 4294967295u},
      {4294967295.0, -1, 4294967295u},
      {9223372036854775808.0, 0, 0},           // 2^63: the modulo path
      {-9223372036854775808.0, 0, 0},          // -2^63
      {9223372036854774784.0, -1024, 4294966272u},  // just below 2^63
      {1e21, -559939584, 3735027712u},
      {1e300, 0, 0},
      {-1e21, 559939584, 559939584u},
      {NAN, 0, 0},
      {kOpInf, 0, 0},
      {-kOpInf, 0, 0},
      {std::ldexp(1.0, 84) + std::ldexp(1.0, 40) * 3, 0, 0},
      {std::ldexp(3.0, 30) + std::ldexp(1.0, 70), -1073741824, 3221225472u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(ToInt32Float(c.x), c.i32);
    EXPECT_EQ(ToUint32Float(c.x), c.u32);
  }
}

TEST(ToBoolean, FalsyAndTruthy) {
  gc::Heap heap;
  int obj = 0;
  const Value falsy[] = {Undefined(), Null(), Hole(), Bool(false), NumberValue(0),
                         NumberValue(-0.0), NumberValue(NAN), StringValue(EmptyString())};
  const Value truthy[] = {Bool(true),
                          NumberValue(1),
                          NumberValue(-kOpInf),
                          NumberValue(5e-324),
                          StringValue(asciiString(heap, "0")),
                          StringValue(asciiString(heap, "false")),
                          ObjectValue(&obj)};
  for (Value v : falsy) EXPECT_FALSE(ToBoolean(v)) << ValueString(v);
  for (Value v : truthy) EXPECT_TRUE(ToBoolean(v)) << ValueString(v);
}

TEST(ConcatNumber, ShortAsciiPairsInOperandOrder) {
  gc::Heap heap;
  const Value a = StringValue(asciiString(heap, "a"));
  struct Case {
    Value x, y;
    bool applied;
    const char* text;
  } cases[] = {
      {a, NumberValue(1), true, "a1"},
      {NumberValue(1), a, true, "1a"},
      {a, NumberValue(-0.0), true, "a0"},
      {NumberValue(1e21), a, true, "1e+21a"},
      {a, NumberValue(NAN), true, "aNaN"},
      {StringValue(EmptyString()), NumberValue(1), false, nullptr},
      {StringValue(FromUTF16(heap, u"\u00e9")), NumberValue(1), false, nullptr},
      {StringValue(asciiString(heap, std::string(62, 'x'))), NumberValue(1), true, nullptr},
      {StringValue(asciiString(heap, std::string(63, 'x'))), NumberValue(1), false, nullptr},
      {StringValue(asciiString(heap, std::string(60, 'x'))), NumberValue(1234), false, nullptr},
      {a, a, false, nullptr},
      {a, Undefined(), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ValueString(c.x) + " + " + ValueString(c.y));
    ConcatNumberResult r = concatNumber(heap, c.x, c.y);
    ASSERT_EQ(r.applied, c.applied);
    if (c.text != nullptr) {
      EXPECT_EQ(r.s->HostString(), c.text);
    }
    if (r.applied) {
      EXPECT_LT(r.s->n, 64);
    }
  }
}

}  // namespace
}  // namespace zolt::object
