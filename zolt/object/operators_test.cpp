// Equality, the number operators, the integer conversions of numbers, ToBoolean, the
// string + number fast path, and the operators with a realm (==, the relational comparison, +,
// the generic binary operators, typeof, instanceof and in), each as a table of cases.
#include "zolt/object/operators.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "zolt/object/convert.h"
#include "zolt/object/convert_testing.h"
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
    SCOPED_TRACE(::testing::Message() << bytecode::Name(c.op) << " " << c.a << " " << c.b);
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
      {9223372036854775808.0, 0, 0},                // 2^63: the modulo path
      {-9223372036854775808.0, 0, 0},               // -2^63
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
  const Value falsy[] = {Undefined(),      Null(),
                         Hole(),           Bool(false),
                         NumberValue(0),   NumberValue(-0.0),
                         NumberValue(NAN), StringValue(EmptyString())};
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

using testing::ConvRealm;

// An object whose valueOf returns v (and logs tag).
Value opsValueOf(ConvRealm& t, Value v, std::string* log = nullptr, char tag = 0) {
  Object* o = t.realm.NewObject();
  t.method(o, "valueOf", v, log, tag);
  t.keep.push_back(ObjectValue(o));
  return ObjectValue(o);
}

TEST(LooseEquals, ConversionsAndRestarts) {
  ConvRealm t;
  const Value one = NumberValue(1);
  const Value objOne = opsValueOf(t, one);
  const Value objStr = opsValueOf(t, t.str("1"));
  struct Case {
    const char* name;
    Value x, y;
    bool want;
  } cases[] = {
      {"null == undefined", Null(), Undefined(), true},
      {"null == 0", Null(), NumberValue(0), false},
      {"undefined == NaN", Undefined(), NumberValue(NAN), false},
      {"'1' == 1", t.str("1"), one, true},
      {"' 0x1 ' == 1", t.str(" 0x1 "), one, true},
      {"'' == 0", StringValue(EmptyString()), NumberValue(0), true},
      {"true == 1", Bool(true), one, true},
      {"true == '1'", Bool(true), t.str("1"), true},
      {"false == null", Bool(false), Null(), false},
      {"object(1) == 1", objOne, one, true},
      {"1 == object(1)", one, objOne, true},
      {"object('1') == true", objStr, Bool(true), true},
      {"object(1) == null", objOne, Null(), false},
      {"object == itself", objOne, objOne, true},
      {"object == another object of the same value", objOne, objStr, false},
      {"NaN == NaN", NumberValue(NAN), NumberValue(NAN), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = LooseEquals(t.realm, c.x, c.y);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.want);
  }
  // A BigInt against a string needs the BigInt parser; against a number the exact comparison.
  const Value big = t.big(1);
  EXPECT_TRUE(*LooseEquals(t.realm, big, t.str(" 1 ")));
  EXPECT_FALSE(*LooseEquals(t.realm, big, t.str("1n")));
  EXPECT_TRUE(*LooseEquals(t.realm, big, NumberValue(1)));
  EXPECT_FALSE(*LooseEquals(t.realm, big, NumberValue(1.5)));
}

TEST(IsLessThan, TriStateAndConversionOrder) {
  ConvRealm t;
  struct Case {
    Value x, y;
    Tri want;
  } cases[] = {
      {NumberValue(1), NumberValue(2), Tri::True},
      {NumberValue(2), NumberValue(1), Tri::False},
      {NumberValue(NAN), NumberValue(1), Tri::Undefined},
      {NumberValue(-0.0), NumberValue(0), Tri::False},
      {t.str("a"), t.str("b"), Tri::True},
      {t.str("ab"), t.str("a"), Tri::False},
      {t.str("\xef\xbf\xbf"), t.str("\xf0\x9f\x98\x80"), Tri::False},  // code-unit order
      {t.str("10"), t.str("9"), Tri::True},
      {t.str("10"), NumberValue(9), Tri::False},
      {t.str("x"), NumberValue(1), Tri::Undefined},
      {Null(), NumberValue(1), Tri::True},
      {Undefined(), NumberValue(1), Tri::Undefined},
      {Bool(false), Bool(true), Tri::True},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ValueString(c.x) + " < " + ValueString(c.y));
    auto r = IsLessThan(t.realm, c.x, c.y, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.want);
  }
  // The wrappers: > and <= swap the operands and clear leftFirst, so the script's left operand is
  // still converted first; an undefined comparison makes all four false.
  std::string log;
  const Value l = opsValueOf(t, NumberValue(1), &log, 'l');
  const Value r = opsValueOf(t, NumberValue(2), &log, 'r');
  struct Op2 {
    const char* name;
    base::Result<bool> (*fn)(Realm&, Value, Value);
    const char* order;
    bool want;
  } ops[] = {
      {"<", LessThan, "lr", true},
      {">", GreaterThan, "lr", false},
      {"<=", LessThanOrEqual, "lr", true},
      {">=", GreaterThanOrEqual, "lr", false},
  };
  for (const Op2& op : ops) {
    SCOPED_TRACE(op.name);
    log.clear();
    auto got = op.fn(t.realm, l, r);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, op.want);
    EXPECT_EQ(log, op.order);
    log.clear();
    auto swapped = IsLessThan(t.realm, r, l, false);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(log, "lr");  // without leftFirst the second parameter goes first
    auto withNaN = op.fn(t.realm, NumberValue(NAN), NumberValue(1));
    ASSERT_TRUE(withNaN);
    EXPECT_FALSE(*withNaN);
  }
  const Value sym = t.sym("s");
  EXPECT_EQ(LessThan(t.realm, sym, NumberValue(1)).error().message(),
            "TypeError: Cannot convert a Symbol value to a number");
}

TEST(AddAndBinaryOps, ConversionsAndErrors) {
  ConvRealm t;
  const Value big = t.big(1);
  const Value sym = t.sym("s");
  Object* date = t.realm.newObject(ClassDate, t.realm.plainRoot);
  t.method(date, "valueOf", NumberValue(1), nullptr, 0);
  t.method(date, "toString", t.str("D"), nullptr, 0);
  t.keep.push_back(ObjectValue(date));
  struct Case {
    const char* name;
    bytecode::Op op;
    Value x, y;
    const char* want;  // host text of the result, or the error message
  } cases[] = {
      {"number + number", Op::Add, NumberValue(0.5), NumberValue(1), "1.5"},
      {"string + string", Op::Add, t.str("ab"), t.str("cd"), "abcd"},
      {"'' + 1 takes the generic path", Op::Add, StringValue(EmptyString()), NumberValue(1), "1"},
      {"1 + null", Op::Add, NumberValue(1), Null(), "1"},
      {"true + undefined", Op::Add, Bool(true), Undefined(), "NaN"},
      {"object + string", Op::Add, opsValueOf(t, NumberValue(2)), t.str("x"), "2x"},
      {"date + 1: toString for the default hint", Op::Add, ObjectValue(date), NumberValue(1), "D1"},
      {"long string + number", Op::Add, t.str(std::string(63, 'y')), NumberValue(12), nullptr},
      {"symbol + string", Op::Add, sym, t.str("x"),
       "TypeError: Cannot convert a Symbol value to a string"},
      {"bigint + number", Op::Add, big, NumberValue(1),
       "TypeError: Cannot mix BigInt and other types, use explicit conversions"},
      {"number - bigint", Op::Sub, NumberValue(1), big,
       "TypeError: Cannot mix BigInt and other types, use explicit conversions"},
      {"'6' * '7'", Op::Mul, t.str("6"), t.str("7"), "42"},
      {"'7' % null", Op::Mod, t.str("7"), Null(), "NaN"},
      {"2 ** '10'", Op::Exp, NumberValue(2), t.str("10"), "1024"},
      {"'-1' >>> 28", Op::UShr, t.str("-1"), NumberValue(28), "15"},
      {"true << '4'", Op::Shl, Bool(true), t.str("4"), "16"},
      {"object & 6", Op::BitAnd, opsValueOf(t, t.str("3")), NumberValue(6), "2"},
      {"symbol | 0", Op::BitOr, sym, NumberValue(0),
       "TypeError: Cannot convert a Symbol value to a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = BinaryOp(t.realm, c.op, c.x, c.y);
    if (c.want == nullptr) {
      ASSERT_TRUE(r);
      EXPECT_EQ(AsString(*r)->HostString(), std::string(63, 'y') + "12");
      continue;
    }
    EXPECT_EQ(r ? ValueString(*r) : r.error().message(), c.want);
  }
  // NaN results are canonical.
  EXPECT_EQ(BinaryOp(t.realm, Op::Sub, Undefined(), NumberValue(1))->bits, kCanonicalNaN);
}

TEST(TypeOfString, EveryKind) {
  ConvRealm t;
  // Exotic objects are callable when their payload is a function record.
  Object* callable = t.realm.newObject(ClassProxy, t.realm.plainRoot);
  callable->pkind = 1;
  Object* plain = t.realm.newObject(ClassProxy, t.realm.plainRoot);
  plain->pkind = 2;
  const Value callableProxy = ObjectValue(callable), plainProxy = ObjectValue(plain);
  t.keep.push_back(callableProxy);
  t.keep.push_back(plainProxy);
  struct Case {
    Value v;
    const char* want;
  } cases[] = {
      {Undefined(), "undefined"},
      {Hole(), "undefined"},
      {Null(), "object"},
      {Bool(true), "boolean"},
      {NumberValue(NAN), "number"},
      {t.str("s"), "string"},
      {t.sym("s"), "symbol"},
      {t.big(1), "bigint"},
      {ObjectValue(t.realm.NewObject()), "object"},
      {ObjectValue(t.fn(nullptr)), "function"},
      {callableProxy, "function"},
      {plainProxy, "object"},
  };
  for (const Case& c : cases) {
    String* s = TypeOfString(c.v);
    EXPECT_EQ(s->HostString(), c.want);
    EXPECT_TRUE(s->IsInterned());
  }
}

TEST(InstanceOfAndIn, ChainsPrototypesAndErrors) {
  ConvRealm t;
  Object* ctor = t.fn(nullptr);
  Object* proto = t.realm.NewObject();
  t.set(ctor, "prototype", ObjectValue(proto));
  // A chain of 100 objects above proto.
  Object* o = t.realm.NewObjectWithProto(proto);
  for (int i = 0; i < 100; i++) o = t.realm.NewObjectWithProto(o);
  t.keep.push_back(ObjectValue(o));
  EXPECT_TRUE(*InstanceOf(t.realm, ObjectValue(o), ObjectValue(ctor)));
  EXPECT_FALSE(*InstanceOf(t.realm, ObjectValue(t.realm.NewObject()), ObjectValue(ctor)));
  EXPECT_FALSE(*InstanceOf(t.realm, NumberValue(1), ObjectValue(ctor)));

  Object* badCtor = t.fn(nullptr);
  t.set(badCtor, "prototype", NumberValue(5));
  struct Case {
    const char* name;
    base::Result<bool> r;
    const char* want;
  } cases[] = {
      {"prototype 5, object on the left", InstanceOf(t.realm, ObjectValue(o), ObjectValue(badCtor)),
       "TypeError: Function has non-object prototype '5' in instanceof check"},
      {"prototype 5, primitive on the left", InstanceOf(t.realm, Null(), ObjectValue(badCtor)),
       "false"},
      {"right side not an object", InstanceOf(t.realm, ObjectValue(o), NumberValue(1)),
       "TypeError: Right-hand side of 'instanceof' is not an object"},
      {"right side not callable", InstanceOf(t.realm, ObjectValue(o), ObjectValue(proto)),
       "TypeError: Right-hand side of 'instanceof' is not callable"},
      {"in: own", HasPropertyIn(t.realm, t.str("prototype"), ObjectValue(ctor)), "true"},
      {"in: absent", HasPropertyIn(t.realm, t.str("valueOf"), ObjectValue(o)), "false"},
      {"in: a number", HasPropertyIn(t.realm, t.str("x"), NumberValue(5)),
       "TypeError: Cannot use 'in' operator to search for 'x' in 5"},
      {"in: a string", HasPropertyIn(t.realm, NumberValue(1), t.str("ab")),
       "TypeError: Cannot use 'in' operator to search for '1' in \"ab\""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.r ? std::string(*c.r ? "true" : "false") : c.r.error().message(), c.want);
  }
  t.set(proto, "p", NumberValue(1));
  EXPECT_TRUE(*HasPropertyIn(t.realm, t.str("p"), ObjectValue(o)));
}

}  // namespace
}  // namespace zolt::object
