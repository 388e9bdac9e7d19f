// Conversions with a realm: ToPrimitive's method order and errors, the conversions of every
// type with their messages, the integer conversions' bounds, the property helpers on primitive
// bases, wrapper objects and array-like lists.
#include "zolt/object/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zolt/object/convert_testing.h"
#include "zolt/object/operators.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

std::string convErrorText(const base::Error& err) { return err.message(); }

TEST(ToPrimitive, MethodOrderByHint) {
  ConvRealm t;
  struct Case {
    const char* name;
    std::uint8_t cls;
    Hint hint;
    Value valueOf, toString;
    const char* calls;
    const char* result;  // host text, or the error message
  };
  Object* other = t.realm.NewObject();
  t.keep.push_back(ObjectValue(other));
  const Value str = t.str("text"), num = NumberValue(7), obj = ObjectValue(other);
  const Case cases[] = {
      {"number hint: valueOf first", ClassObject, HintNumber, num, str, "v", "7"},
      {"string hint: toString first", ClassObject, HintString, num, str, "s", "text"},
      {"default hint of a plain object", ClassObject, HintDefault, num, str, "v", "7"},
      {"default hint of a Date", ClassDate, HintDefault, num, str, "s", "text"},
      {"valueOf gives an object", ClassObject, HintNumber, obj, str, "vs", "text"},
      {"both give objects", ClassObject, HintNumber, obj, obj, "vs",
       "TypeError: Cannot convert object to primitive value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log;
    Object* o = t.realm.newObject(c.cls, t.realm.plainRoot);
    t.method(o, "valueOf", c.valueOf, &log, 'v');
    t.method(o, "toString", c.toString, &log, 's');
    auto r = ToPrimitive(t.realm, ObjectValue(o), c.hint);
    EXPECT_EQ(log, c.calls);
    EXPECT_EQ(r ? ValueString(*r) : convErrorText(r.error()), c.result);
  }
}

TEST(ToPrimitive, NonCallableSkippedAndErrorsPropagate) {
  ConvRealm t;
  Object* o = t.realm.NewObject();
  t.set(o, "valueOf", NumberValue(5));  // not callable: skipped
  t.method(o, "toString", t.str("s"), nullptr, 0);
  auto r = ToNumber(t.realm, ObjectValue(o));
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::isnan(*r));  // "s" is not numeric

  Object* thrower = t.realm.NewObject();
  Realm& realm = t.realm;
  t.set(
      thrower, "valueOf", ObjectValue(t.fn([&realm](Value, std::span<const Value>) {
        return base::Result<Value>(std::unexpected(realm.NewError(KindRangeError, "from valueOf")));
      })));
  auto e = ToNumber(t.realm, ObjectValue(thrower));
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "RangeError: from valueOf");
  // No method at all (a null-prototype object).
  auto bare = ToString(t.realm, ObjectValue(t.realm.NewObjectWithProto(nullptr)));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().message(), "TypeError: Cannot convert object to primitive value");
}

TEST(Conversions, ErrorsByType) {
  ConvRealm t;
  const Value sym = t.sym("s"), big = t.big(-5);
  struct Case {
    const char* name;
    base::Error err;
    const char* text;
  } cases[] = {
      {"ToNumber(symbol)", ToNumber(t.realm, sym).error(),
       "TypeError: Cannot convert a Symbol value to a number"},
      {"ToNumber(bigint)", ToNumber(t.realm, big).error(),
       "TypeError: Cannot convert a BigInt value to a number"},
      {"ToString(symbol)", ToString(t.realm, sym).error(),
       "TypeError: Cannot convert a Symbol value to a string"},
      {"ToObject(undefined)", ToObject(t.realm, Undefined()).error(),
       "TypeError: Cannot convert undefined or null to object"},
      {"ToObject(null)", ToObject(t.realm, Null()).error(),
       "TypeError: Cannot convert undefined or null to object"},
      {"ToNumber(hole)", ToNumber(t.realm, Hole()).error(),
       "engine: internal hole marker reached a conversion"},
      {"ToString(hole)", ToString(t.realm, Hole()).error(),
       "engine: internal hole marker reached a conversion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err.message(), c.text);
  }
  EXPECT_TRUE(base::Is(ToNumber(t.realm, Hole()).error(), ErrHoleConversion));
  // ToNumeric keeps a BigInt and turns everything else into a number.
  EXPECT_EQ(*ToNumeric(t.realm, big), big);
  EXPECT_EQ(ToNumeric(t.realm, Undefined())->bits, kCanonicalNaN);
  EXPECT_EQ(*ToNumeric(t.realm, Bool(true)), NumberValue(1));
}

TEST(Conversions, IntegerBounds) {
  ConvRealm t;
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value v;
    double integer;
    std::int64_t length;
    std::int64_t index;  // -1: RangeError "Invalid index"
  } cases[] = {
      {NumberValue(-0.5), 0, 0, 0},
      {NumberValue(-0.0), 0, 0, 0},
      {NumberValue(3.99), 3, 3, 3},
      {NumberValue(-1), -1, 0, -1},
      {NumberValue(NAN), 0, 0, 0},
      {NumberValue(inf), inf, kMaxSafeInteger, -1},
      {NumberValue(-inf), -inf, 0, -1},
      {NumberValue(9007199254740991.0), 9007199254740991.0, kMaxSafeInteger, kMaxSafeInteger},
      {NumberValue(9007199254740992.0), 9007199254740992.0, kMaxSafeInteger, -1},
      {Undefined(), 0, 0, 0},
      {Null(), 0, 0, 0},
      {t.str(" 12.7 "), 12, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ValueString(c.v));
    auto i = ToIntegerOrInfinity(t.realm, c.v);
    ASSERT_TRUE(i);
    EXPECT_EQ(*i, c.integer);
    EXPECT_FALSE(std::signbit(*i) && *i == 0) << "-0 must become +0";
    EXPECT_EQ(*ToLength(t.realm, c.v), c.length);
    auto idx = ToIndex(t.realm, c.v);
    if (c.index < 0) {
      ASSERT_FALSE(idx);
      EXPECT_EQ(idx.error().message(), "RangeError: Invalid index");
    } else {
      EXPECT_EQ(*idx, c.index);
    }
  }
  // The value path converts objects first.
  Object* o = t.realm.NewObject();
  t.method(o, "valueOf", NumberValue(4294967297.0), nullptr, 0);
  EXPECT_EQ(*ToInt32(t.realm, ObjectValue(o)), 1);
  EXPECT_EQ(*ToUint32(t.realm, NumberValue(-1)), 4294967295u);
}

TEST(Conversions, ToStringAndToPropertyKey) {
  ConvRealm t;
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {Undefined(), "undefined"}, {Null(), "null"},         {Bool(true), "true"},
      {Bool(false), "false"},     {NumberValue(-0.0), "0"}, {NumberValue(1e21), "1e+21"},
      {NumberValue(NAN), "NaN"},  {t.str("é"), "é"},
  };
  for (const Case& c : cases) {
    auto s = ToString(t.realm, c.v);
    ASSERT_TRUE(s);
    EXPECT_EQ((*s)->HostString(), c.text);
  }
  // Interned answers: no allocation for the fixed words.
  EXPECT_EQ(*ToString(t.realm, Undefined()), *ToString(t.realm, Undefined()));
  EXPECT_TRUE((*ToString(t.realm, Bool(true)))->IsInterned());

  Object* o = t.realm.NewObject();
  t.method(o, "toString", NumberValue(7), nullptr, 0);
  auto k = ToPropertyKey(t.realm, ObjectValue(o));
  ASSERT_TRUE(k);
  EXPECT_TRUE(k->IsIndex());
  EXPECT_EQ(k->Index(), 7u);
  EXPECT_EQ(*ToPropertyKey(t.realm, t.str("x")), t.key("x"));
}

TEST(PropertyHelpers, PrimitiveBases) {
  ConvRealm t;
  const Value abc = t.str("abc");
  EXPECT_EQ(AsString(*GetV(t.realm, abc, IndexKey(1)))->HostString(), "b");
  EXPECT_EQ(*GetV(t.realm, abc, t.key("length")), NumberValue(3));
  // Index 3 is past the end: looked up on String.prototype.
  EXPECT_TRUE(IsUndefined(*GetV(t.realm, abc, IndexKey(3))));
  t.set(t.realm.StringPrototype, "3", NumberValue(33));
  EXPECT_EQ(*GetV(t.realm, abc, IndexKey(3)), NumberValue(33));
  // Number.prototype's getter sees the primitive as its receiver.
  Value seen;
  Object* getter = t.fn([&seen](Value self, std::span<const Value>) {
    seen = self;
    return base::Result<Value>(Undefined());
  });
  const PropertyDescriptor d = PropertyDescriptor::AccessorDescriptor(
      ObjectValue(getter), Undefined(), AttrEnumerable | AttrConfigurable);
  ASSERT_TRUE(t.realm.NumberPrototype->DefineOwnProperty(t.realm, t.key("g"), d));
  ASSERT_TRUE(GetV(t.realm, NumberValue(5), t.key("g")));
  EXPECT_EQ(seen, NumberValue(5));

  t.set(t.realm.NumberPrototype, "five", NumberValue(5));
  t.set(t.realm.NumberPrototype, "str", t.str("abc"));
  struct Case {
    const char* name;
    base::Error err;
    const char* text;
  } cases[] = {
      {"GetV(undefined)", GetV(t.realm, Undefined(), t.key("x")).error(),
       "TypeError: Cannot read property 'x' of undefined"},
      {"GetV(null)", GetV(t.realm, Null(), IndexKey(0)).error(),
       "TypeError: Cannot read property '0' of null"},
      {"GetMethod of a number", GetMethod(t.realm, NumberValue(1), t.key("five")).error(),
       "TypeError: 5 is not a function"},
      {"GetMethod of a string", GetMethod(t.realm, NumberValue(1), t.key("str")).error(),
       "TypeError: \"abc\" is not a function"},
      {"SetV(undefined)", SetV(t.realm, Undefined(), t.key("x"), NumberValue(1)).error(),
       "TypeError: Cannot set property 'x' of undefined"},
      {"SetV on a string", SetV(t.realm, abc, t.key("x"), NumberValue(1)).error(),
       "TypeError: Cannot create property 'x' on \"abc\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err.message(), c.text);
  }
  EXPECT_TRUE(IsUndefined(*GetMethod(t.realm, NumberValue(1), t.key("absent"))));
}

TEST(ToObject, Wrappers) {
  ConvRealm t;
  struct Case {
    Value v;
    std::uint8_t cls;
    Object* proto;
  } cases[] = {
      {Bool(false), ClassBoolean, t.realm.BooleanPrototype},
      {NumberValue(-0.0), ClassNumber, t.realm.NumberPrototype},
      {t.str("ab"), ClassString, t.realm.StringPrototype},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ValueString(c.v));
    auto o = ToObject(t.realm, c.v);
    ASSERT_TRUE(o);
    EXPECT_EQ((*o)->cls, c.cls);
    EXPECT_EQ((*o)->Proto(), c.proto);
    t.heap.Collect();  // the payload is traced through the wrapper
    EXPECT_TRUE(SameValue(PrimitiveValue(*o), c.v));
  }
  Object* plain = t.realm.NewObject();
  EXPECT_EQ(*ToObject(t.realm, ObjectValue(plain)), plain);
  EXPECT_TRUE(IsUndefined(PrimitiveValue(plain)));
  EXPECT_EQ(ToObject(t.realm, t.big(1)).error().message(),
            "TypeError: BigInt.prototype is not installed yet");
}

TEST(ArrayLike, ListsAndLimits) {
  ConvRealm t;
  gc::RootedVector<Value> list(t.heap);
  auto e = CreateListFromArrayLike(t.realm, NumberValue(1), list);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(), "TypeError: CreateListFromArrayLike called on non-object");

  Object* tooLong = t.realm.NewObject();
  t.set(tooLong, "length", NumberValue(16777217));
  e = CreateListFromArrayLike(t.realm, ObjectValue(tooLong), list);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().message(),
            "RangeError: Too many arguments in function call (only 16777216 allowed)");

  // A plain array-like: its length converted, its elements read in order, holes as undefined.
  Object* like = t.realm.NewObject();
  t.set(like, "length", t.str("3.5"));
  t.set(like, "0", NumberValue(10));
  t.set(like, "2", NumberValue(12));
  ASSERT_TRUE(CreateListFromArrayLike(t.realm, ObjectValue(like), list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], NumberValue(10));
  EXPECT_TRUE(IsUndefined(list[1]));
  EXPECT_EQ(list[2], NumberValue(12));

  // Arrays: the dense path and the generic path give the same list.
  Object* dense = t.realm.NewArray();
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(dense->CreateDataProperty(t.realm, IndexKey(i), NumberValue(i * 2)));
  }
  EXPECT_EQ(*LengthOfArrayLike(t.realm, dense), 5);
  gc::RootedVector<Value> fast(t.heap);
  EXPECT_TRUE(denseList(t.realm, dense, fast));
  ASSERT_TRUE(CreateListFromArrayLike(t.realm, ObjectValue(dense), list));
  ASSERT_EQ(list.size(), 5u);
  for (std::size_t i = 0; i < 5; i++) EXPECT_EQ(list[i], fast[i]);

  // Past 65536 elements the generic path copies.
  Object* big = t.realm.NewArray();
  for (std::uint32_t i = 0; i <= kMaxDenseList; i++) {
    ASSERT_TRUE(big->CreateDataProperty(t.realm, IndexKey(i), NumberValue(i)));
  }
  EXPECT_FALSE(denseList(t.realm, big, fast));
  ASSERT_TRUE(CreateListFromArrayLike(t.realm, ObjectValue(big), list));
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kMaxDenseList + 1));
  EXPECT_EQ(list[kMaxDenseList], NumberValue(kMaxDenseList));

  // A hole sends the array to the generic path, which reads through the prototype chain.
  Object* holey = t.realm.NewArray();
  ASSERT_TRUE(holey->CreateDataProperty(t.realm, IndexKey(0), NumberValue(1)));
  ASSERT_TRUE(holey->CreateDataProperty(t.realm, IndexKey(2), NumberValue(3)));
  EXPECT_FALSE(denseList(t.realm, holey, fast));
  t.set(t.realm.ObjectPrototype, "1", t.str("inherited"));
  ASSERT_TRUE(CreateListFromArrayLike(t.realm, ObjectValue(holey), list));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(AsString(list[1])->HostString(), "inherited");
}

TEST(ArrayLike, InterruptEndsLongLists) {
  ConvRealm t;
  Object* like = t.realm.NewObject();
  t.set(like, "length", NumberValue(10000));
  int reads = 0;
  PropertyDescriptor d = PropertyDescriptor::AccessorDescriptor(
      ObjectValue(t.fn([&reads](Value, std::span<const Value>) {
        reads++;
        return base::Result<Value>(Undefined());
      })),
      Undefined(), AttrEnumerable | AttrConfigurable);
  for (std::uint32_t i = 0; i < 10000; i++) {
    ASSERT_TRUE(like->DefineOwnProperty(t.realm, IndexKey(i), d));
  }
  t.realm.interrupt = -1;
  gc::RootedVector<Value> list(t.heap);
  auto st = CreateListFromArrayLike(t.realm, ObjectValue(like), list);
  ASSERT_FALSE(st);
  // The interruption is no script exception: no handler can catch it.
  EXPECT_TRUE(base::Is(st.error(), ErrInterrupted));
  EXPECT_FALSE(ExceptionValue(st.error()).ok);
  EXPECT_EQ(reads, 4096);      // polled after index 4095
  EXPECT_EQ(list.size(), 0u);  // no partial list
  t.realm.interrupt = 0;
  ASSERT_TRUE(CreateListFromArrayLike(t.realm, ObjectValue(like), list));
  EXPECT_EQ(list.size(), 10000u);
}

}  // namespace
}  // namespace zolt::object
