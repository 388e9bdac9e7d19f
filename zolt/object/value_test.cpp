#include "zolt/object/value.h"

#include <gtest/gtest.h>

#include <limits>

namespace zolt::object {
namespace {

TEST(Value, NaNIsCanonicalAndNeverReserved) {
  const std::uint64_t nans[] = {0x7FF8000000000000, 0x7FF0000000000001, 0xFFF8000000000000,
                                0x7FFA000000000002, 0x7FFA000000000004, 0xFFFFFFFFFFFFFFFF,
                                0x7FF4000000000000};
  for (std::uint64_t bits : nans) {
    Value v = NumberValue(std::bit_cast<double>(bits));
    EXPECT_EQ(v.bits, kCanonicalNaN) << std::hex << bits;
    EXPECT_TRUE(IsNumber(v));
    EXPECT_FALSE(IsUndefined(v) || IsHole(v) || IsNull(v) || IsBool(v));
    EXPECT_EQ(TypeOf(v), TypeNumber);
  }
  // Tables keyed by encodings take any NaN number as the one NaN.
  Value odd{nullptr, 0xFFF8000000000123};
  EXPECT_TRUE(SameEncoding(odd, NumberValue(std::nan(""))));
  EXPECT_EQ(HashEncoding(odd), HashEncoding(NumberValue(std::nan(""))));
  EXPECT_FALSE(SameEncoding(Undefined(), NumberValue(std::nan(""))));
  EXPECT_FALSE(SameEncoding(NumberValue(0.0), NumberValue(-0.0)));
}

TEST(Value, EncodingAndClassification) {
  EXPECT_EQ(Value{}, NumberValue(0));
  EXPECT_EQ(NumberValue(-0.0).bits, 0x8000000000000000);
  EXPECT_EQ(AsNumber(IntValue((std::int64_t{1} << 53) + 1)), 9007199254740992.0);
  int cell;
  struct Case {
    Value v;
    Type type;
    bool primitive;
  } cases[] = {
      {Undefined(), TypeUndefined, true},
      {Null(), TypeNull, true},
      {Bool(true), TypeBoolean, true},
      {Bool(false), TypeBoolean, true},
      {NumberValue(1.5), TypeNumber, true},
      {NumberValue(-std::numeric_limits<double>::infinity()), TypeNumber, true},
      {Hole(), TypeInternal, true},
      {Value{nullptr, 0x7FFA000000000009}, TypeInternal, true},
      {Value{&cell, 1}, TypeString, true},
      {Value{&cell, 2}, TypeObject, false},
      {Value{&cell, 3}, TypeSymbol, true},
      {Value{&cell, 4}, TypeBigInt, true},
      {Value{&cell, 5}, TypeInternal, true},
      {Value{&cell, 8}, TypeInternal, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.v.bits));
    EXPECT_EQ(TypeOf(c.v), c.type);
    EXPECT_EQ(IsPrimitive(c.v), c.primitive);
  }
  EXPECT_TRUE(IsNullish(Null()) && IsNullish(Undefined()) && !IsNullish(Bool(false)));
  EXPECT_TRUE(IsTrue(Bool(true)) && IsFalse(Bool(false)) && AsBool(Bool(true)));
}

TEST(Value, IntegerTests) {
  struct Case {
    double d;
    bool int32, index;
  } cases[] = {
      {0, true, true},
      {-0.0, false, false},
      {-2147483648.0, true, false},
      {2147483647.0, true, true},
      {2147483648.0, false, true},
      {4294967294.0, false, true},
      {4294967295.0, false, false},
      {-1, true, false},
      {0.5, false, false},
      {std::nan(""), false, false},
      {std::numeric_limits<double>::infinity(), false, false},
      {1e300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    Value v = NumberValue(c.d);
    EXPECT_EQ(IsInt32(v).ok, c.int32);
    EXPECT_EQ(IsArrayIndex(v).ok, c.index);
    if (c.int32) {
      EXPECT_EQ(IsInt32(v).value, static_cast<std::int32_t>(c.d));
    }
    if (c.index) {
      EXPECT_EQ(IsArrayIndex(v).value, static_cast<std::uint32_t>(c.d));
    }
  }
  EXPECT_FALSE(IsInt32(Undefined()).ok);
}

TEST(Value, ArgAndText) {
  Value args[] = {NumberValue(1), Bool(true)};
  EXPECT_EQ(Arg(args, 1), Bool(true));
  EXPECT_EQ(Arg(args, 2), Undefined());
  EXPECT_EQ(ValueString(Undefined()), "undefined");
  EXPECT_EQ(ValueString(Null()), "null");
  EXPECT_EQ(ValueString(Bool(false)), "false");
  EXPECT_EQ(ValueString(NumberValue(1e21)), "1e+21");
  EXPECT_EQ(ValueString(NumberValue(-0.0)), "0");
  EXPECT_EQ(ValueString(Hole()), "<hole>");
}

}  // namespace
}  // namespace zolt::object
