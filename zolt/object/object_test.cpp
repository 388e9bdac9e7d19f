#include "zolt/object/object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zolt/object/convert.h"
#include "zolt/object/object_internal.h"
#include "zolt/object/object_testing.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

class ObjectTest : public ::testing::Test {
 protected:
  PropertyKey key(const std::string& s) { return realm.Key(s); }
  PropertyKey key(int i) { return realm.Key("p" + std::to_string(i)); }
  // The own keys as text ("#sym" for symbol keys).
  std::string keysOf(Object* o) {
    KeyList keys(heap);
    o->OwnPropertyKeys(realm, keys);
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!out.empty()) out += ",";
      out += keys[i].IsSymbol() ? "#sym" : keys[i].HostString();
    }
    return out;
  }
  void put(Object* o, const std::string& k, Value v) {
    ASSERT_TRUE(o->SetProp(realm, realm.Key(k), v).has_value());
  }
  std::string errorText(const base::Error& e) { return base::ToString(e); }

  gc::Heap heap;
  testing::TestHooks hooks;
  Realm realm{heap, hooks};
};

TEST_F(ObjectTest, CapacityTable) {
  struct Case {
    std::uint32_t n, cap;
  } cases[] = {{0, 4}, {1, 2},   {2, 2},   {3, 4},   {5, 6},   {7, 8},
               {9, 9}, {13, 13}, {14, 15}, {16, 17}, {17, 17}, {18, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Object* o = realm.NewObjectCap(c.n);
    EXPECT_EQ(o->slotCap, c.cap);
    EXPECT_EQ(o->slotCell != nullptr, c.n > 17);
  }
}

TEST_F(ObjectTest, LaterObjectsOfATrunkGetTheirFinalCapacityAtOnce) {
  Object* first = realm.NewObject();
  std::vector<std::uint32_t> caps;
  for (int i = 0; i < 12; ++i) {
    first->addNamed(realm, key(i), IntValue(i), AttrDefault);
    if (caps.empty() || caps.back() != first->slotCap) caps.push_back(first->slotCap);
  }
  EXPECT_EQ(caps, (std::vector<std::uint32_t>{4, 8, 16}));
  Object* second = realm.NewObject();
  second->addNamed(realm, key(0), IntValue(0), AttrDefault);
  for (int i = 1; i < 5; ++i) second->addNamed(realm, key(i), IntValue(i), AttrDefault);
  EXPECT_EQ(second->slotCap, 12u);
  EXPECT_EQ(second->shape, first->shape->parent->parent->parent->parent->parent->parent->parent);
}

TEST_F(ObjectTest, SixtyFifthPropertySwitchesToDictionaryKeepingOrder) {
  Object* o = realm.NewObject();
  for (int i = 0; i < 64; ++i) o->addNamed(realm, key(i), IntValue(i), AttrDefault);
  EXPECT_FALSE(o->IsDictionaryMode());
  o->addNamed(realm, key(64), IntValue(64), AttrDefault);
  EXPECT_TRUE(o->IsDictionaryMode());
  EXPECT_EQ(o->Ext()->dict.capacity(), 128u);
  EXPECT_EQ(o->nslots, 0u);
  KeyList keys(heap);
  o->OwnPropertyKeys(realm, keys);
  ASSERT_EQ(keys.size(), 65u);
  for (int i = 0; i < 65; ++i) {
    EXPECT_EQ(keys[i], key(i));
    EXPECT_EQ(AsNumber(*o->GetProp(realm, key(i))), i);
  }
  // The global object keeps an owned shape instead.
  Object* g = realm.NewObject();
  realm.Global = g;
  for (int i = 0; i < 70; ++i) g->addNamed(realm, key(i), IntValue(i), AttrDefault);
  EXPECT_FALSE(g->IsDictionaryMode());
  EXPECT_TRUE(g->shape->owned);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(AsNumber(*g->GetProp(realm, key(i))), i);
}

TEST_F(ObjectTest, DeletionsAndTheShapeTree) {
  Object* o = realm.NewObject();
  for (int i = 0; i < 3; ++i) o->addNamed(realm, key(i), IntValue(i), AttrDefault);
  Shape* two = o->shape->parent;
  EXPECT_TRUE(o->Delete(realm, key(2)));
  EXPECT_EQ(o->shape, two);
  EXPECT_FALSE(o->IsDictionaryMode());
  EXPECT_TRUE(o->Delete(realm, key(0)));
  EXPECT_TRUE(o->IsDictionaryMode());
  EXPECT_EQ(keysOf(o), "p1");
  o->addNamed(realm, key(0), IntValue(5), AttrDefault);
  EXPECT_EQ(keysOf(o), "p1,p0");
  EXPECT_TRUE(o->Delete(realm, key(99)));

  // The global object rebuilds its shape for its first eight such deletions (with at most 64
  // properties after the deleted one).
  Object* g = realm.NewObject();
  realm.Global = g;
  for (int i = 0; i < 70; ++i) g->addNamed(realm, key(i), IntValue(i), AttrDefault);
  for (int d = 0; d < 8; ++d) {
    ASSERT_TRUE(g->Delete(realm, key(10 + d)));
    ASSERT_FALSE(g->IsDictionaryMode()) << d;
  }
  EXPECT_EQ(AsNumber(*g->GetProp(realm, key(69))), 69);
  EXPECT_EQ(g->nslots, 62u);
  EXPECT_TRUE(g->Delete(realm, key(20)));
  EXPECT_TRUE(g->IsDictionaryMode());
  EXPECT_EQ(AsNumber(*g->GetProp(realm, key(69))), 69);
  EXPECT_FALSE(g->HasProperty(realm, key(20)));
}

TEST_F(ObjectTest, PrototypeEpoch) {
  Object* p = realm.NewObject();
  Object* o = realm.NewObjectWithProto(p);
  EXPECT_TRUE(p->IsPrototypeObject());
  EXPECT_EQ(o->Proto(), p);
  const auto e0 = realm.protoEpoch;
  p->addNamed(realm, key("x"), IntValue(1), AttrDefault);
  EXPECT_EQ(realm.protoEpoch, e0 + 2);
  put(p, "x", IntValue(2));
  EXPECT_EQ(realm.protoEpoch, e0 + 2);
  PropertyDescriptor d;
  d.SetEnumerable(false);
  ASSERT_TRUE(*p->DefineOwnProperty(realm, key("x"), d));
  EXPECT_EQ(realm.protoEpoch, e0 + 4);
  put(o, "y", IntValue(1));
  EXPECT_EQ(realm.protoEpoch, e0 + 4);
  EXPECT_EQ(realm.protoEpoch % 2, 0u);
}

TEST_F(ObjectTest, ElementsDenseAndSparse) {
  Object* a = realm.NewArray();
  a->addIndex(realm, 1023, IntValue(1), AttrDefault);
  EXPECT_EQ(a->elements()->n, 1024u);
  EXPECT_FALSE(a->hasSparse());
  EXPECT_EQ(a->aux, 1024u);

  Object* b = realm.NewArray();
  b->addIndex(realm, 1024, IntValue(1), AttrDefault);
  EXPECT_TRUE(b->hasSparse());
  b->addIndex(realm, 0, IntValue(0), AttrDefault);
  EXPECT_EQ(b->elements()->n, 0u);  // the map takes every new element while it holds any
  EXPECT_EQ(keysOf(b), "0,1024,length");
  // Once the map is empty new elements are dense again.
  EXPECT_TRUE(b->Delete(realm, IndexKey(0)));
  EXPECT_TRUE(b->Delete(realm, IndexKey(1024)));
  EXPECT_FALSE(b->hasSparse());
  ASSERT_TRUE(b->SetProp(realm, IndexKey(0), IntValue(7)).has_value());
  EXPECT_EQ(b->elements()->n, 1u);
  EXPECT_EQ(b->aux, 1025u);

  // Other attributes move an element to the map and leave a hole; it stays there.
  Object* c = realm.NewObject();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c->SetProp(realm, IndexKey(i), IntValue(i)).has_value());
  PropertyDescriptor ro;
  ro.SetWritable(false);
  ASSERT_TRUE(*c->DefineOwnProperty(realm, IndexKey(1), ro));
  EXPECT_TRUE(IsHole(c->elements()->p[1]));
  EXPECT_EQ(c->getOwnCell(realm, IndexKey(1)).attrs, AttrEnumerable | AttrConfigurable);
  ro.SetWritable(true);
  ASSERT_TRUE(*c->DefineOwnProperty(realm, IndexKey(1), ro));
  EXPECT_EQ(c->getOwnCell(realm, IndexKey(1)).attrs, AttrDefault);
  EXPECT_TRUE(c->hasSparse());
  EXPECT_EQ(keysOf(c), "0,1,2");
  // Deleting the last dense element trims the trailing holes.
  EXPECT_TRUE(c->Delete(realm, IndexKey(2)));
  EXPECT_EQ(c->elements()->n, 1u);
  // Frozen and sealed dense elements.
  Object* f = realm.NewArray();
  ASSERT_TRUE(f->SetProp(realm, IndexKey(0), IntValue(1)).has_value());
  Object* s = realm.NewArray();
  ASSERT_TRUE(s->SetProp(realm, IndexKey(0), IntValue(1)).has_value());
  f->Freeze(realm);
  s->Seal(realm);
  EXPECT_EQ(f->getOwnCell(realm, IndexKey(0)).attrs, AttrEnumerable);
  EXPECT_EQ(s->getOwnCell(realm, IndexKey(0)).attrs, AttrWritable | AttrEnumerable);
  EXPECT_FALSE(*f->Set(realm, IndexKey(0), IntValue(2), f->AsValue()));
  EXPECT_TRUE(*s->Set(realm, IndexKey(0), IntValue(2), s->AsValue()));
  EXPECT_FALSE(*f->Set(realm, IndexKey(5), IntValue(2), f->AsValue()));
  EXPECT_FALSE(f->Delete(realm, IndexKey(0)));
}

TEST_F(ObjectTest, DictionaryTables) {
  DictProps d;
  for (int i = 0; i < 8; ++i) d.add(heap, key(i), IntValue(i), AttrDefault);
  EXPECT_EQ(d.index, nullptr);
  d.add(heap, key(8), IntValue(8), AttrDefault);
  ASSERT_NE(d.index, nullptr);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(AsNumber(d.lookup(key(i)).cell->value), i);
  EXPECT_FALSE(d.lookup(key(50)).found);
  // Growing to 16 entries, then eight removals leave the dead ones, the ninth compacts.
  for (int i = 9; i < 16; ++i) d.add(heap, key(i), IntValue(i), AttrDefault);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(d.remove(heap, key(i)));
  EXPECT_EQ(d.length, 16u);
  EXPECT_EQ(d.deadCount(), 8u);
  EXPECT_TRUE(d.remove(heap, key(8)));
  EXPECT_EQ(d.length, 7u);
  EXPECT_EQ(d.deadCount(), 0u);
  for (int i = 9; i < 16; ++i) EXPECT_EQ(AsNumber(d.lookup(key(i)).cell->value), i);
  EXPECT_FALSE(d.remove(heap, key(8)));
  // Repeated keys: the later entry wins, at its position.
  DictProps s;
  s.add(heap, key(1), IntValue(1), AttrDefault);
  s.add(heap, key(2), IntValue(2), AttrDefault);
  s.add(heap, key(1), IntValue(3), AttrDefault);
  s.dropShadowed(heap);
  ASSERT_EQ(s.length, 2u);
  EXPECT_EQ(s.entry(0)->key, key(2));
  EXPECT_EQ(AsNumber(s.entry(1)->cell.value), 3);
}

TEST_F(ObjectTest, DictionaryCompactionShrinksMostlyEmptyLists) {
  struct Case {
    std::uint32_t live;
  } cases[] = {{30}, {60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live);
    DictProps d;
    for (int i = 0; i < 300; ++i) d.add(heap, key(i), IntValue(i), AttrDefault);
    const std::uint32_t cap = d.capacity();
    ASSERT_GE(cap, 300u);
    for (std::uint32_t i = c.live; i < 300; ++i) d.remove(heap, key(static_cast<int>(i)));
    d.compact(heap);
    EXPECT_EQ(d.length, c.live);
    EXPECT_EQ(d.capacity() < cap, c.live * 8 < cap);
    EXPECT_GE(d.capacity(), 128u);
    for (std::uint32_t i = 0; i < c.live; ++i)
      EXPECT_TRUE(d.lookup(key(static_cast<int>(i))).found);
  }
}

TEST_F(ObjectTest, SparseKeysAreSorted) {
  Object* o = realm.NewObject();
  PropertyDescriptor d = PropertyDescriptor::DataDescriptor(IntValue(1), AttrEnumerable);
  for (std::uint32_t i : {5u, 1u, 3u}) ASSERT_TRUE(*o->DefineOwnProperty(realm, IndexKey(i), d));
  EXPECT_EQ(o->Ext()->dict.sparseKeys(), (std::vector<std::uint32_t>{1, 3, 5}));
}

struct DescCase {
  const char* name;
  // current property (none when present == 0)
  PropertyDescriptor current;
  PropertyDescriptor desc;
  bool allowed;
};

PropertyDescriptor objectTestGeneric(std::uint8_t present, std::uint8_t attrs) {
  PropertyDescriptor d;
  d.present = present;
  d.attrs = attrs;
  return d;
}

TEST_F(ObjectTest, ValidateAndApplyTable) {
  const Value zero = NumberValue(0);
  const Value negZero = NumberValue(-0.0);
  const Value nan = NumberValue(std::nan(""));
  auto data = [](Value v, std::uint8_t a) { return PropertyDescriptor::DataDescriptor(v, a); };
  auto value = [](Value v) {
    PropertyDescriptor d;
    d.SetValue(v);
    return d;
  };
  const DescCase cases[] = {
      {"same value frozen", data(zero, 0), value(zero), true},
      {"-0 over +0 frozen", data(zero, 0), value(negZero), false},
      {"NaN over NaN frozen", data(nan, 0), value(nan), true},
      {"configurable true over fixed", data(zero, AttrWritable),
       objectTestGeneric(HasConfigurableBit, AttrConfigurable), false},
      {"same enumerable over fixed", data(zero, AttrEnumerable),
       objectTestGeneric(HasEnumerableBit, AttrEnumerable), true},
      {"other enumerable over fixed", data(zero, AttrEnumerable),
       objectTestGeneric(HasEnumerableBit, 0), false},
      {"writable true over fixed read-only", data(zero, 0),
       objectTestGeneric(HasWritableBit, AttrWritable), false},
      {"writable false over fixed writable", data(zero, AttrWritable),
       objectTestGeneric(HasWritableBit, 0), true},
      {"accessor over fixed data", data(zero, AttrWritable),
       PropertyDescriptor::AccessorDescriptor(Undefined(), Undefined(), 0), false},
      {"empty over anything", data(zero, 0), PropertyDescriptor{}, true},
  };
  for (const DescCase& c : cases) {
    SCOPED_TRACE(c.name);
    Object* o = realm.NewObject();
    o->addNamed(realm, key("x"), c.current.Value, c.current.attrs);
    PropertyDescriptor cur;
    ASSERT_TRUE(o->GetOwnProperty(realm, key("x"), cur));
    // Without an object the answer is the same and nothing changes.
    EXPECT_EQ(ValidateAndApplyPropertyDescriptor(realm, nullptr, key("x"), true, &cur, c.desc),
              c.allowed);
    EXPECT_EQ(o->getOwnCell(realm, key("x")).attrs, c.current.attrs);
    EXPECT_EQ(*o->DefineOwnProperty(realm, key("x"), c.desc), c.allowed);
  }
}

TEST_F(ObjectTest, DescriptorConversions) {
  Object* getter = hooks.NewFunction(
      realm, [](Value, std::span<const Value>) -> base::Result<Value> { return IntValue(42); });
  Object* o = realm.NewObject();
  o->addNamed(realm, key("g"), Undefined(), AttrDefault);
  // A configurable data property becomes an accessor with only a getter.
  PropertyDescriptor d;
  d.SetGet(getter->AsValue());
  ASSERT_TRUE(*o->DefineOwnProperty(realm, key("g"), d));
  PropertyDescriptor cur;
  ASSERT_TRUE(o->GetOwnProperty(realm, key("g"), cur));
  EXPECT_EQ(cur.present, 0x36);
  EXPECT_EQ(cur.attrs, AttrEnumerable | AttrConfigurable | AttrAccessor);
  EXPECT_EQ(cur.Get, getter->AsValue());
  EXPECT_TRUE(IsUndefined(cur.Set));
  EXPECT_EQ(AsNumber(*o->GetProp(realm, key("g"))), 42);
  // A generic descriptor keeps getter and setter.
  PropertyDescriptor en;
  en.SetEnumerable(false);
  ASSERT_TRUE(*o->DefineOwnProperty(realm, key("g"), en));
  ASSERT_TRUE(o->GetOwnProperty(realm, key("g"), cur));
  EXPECT_EQ(cur.Get, getter->AsValue());
  EXPECT_EQ(cur.attrs, AttrConfigurable | AttrAccessor);
  // Back to data with only Writable: value undefined.
  PropertyDescriptor w;
  w.SetWritable(true);
  ASSERT_TRUE(*o->DefineOwnProperty(realm, key("g"), w));
  ASSERT_TRUE(o->GetOwnProperty(realm, key("g"), cur));
  EXPECT_EQ(cur.present, 0x39);
  EXPECT_TRUE(IsUndefined(cur.Value));
  EXPECT_EQ(cur.attrs, AttrWritable | AttrConfigurable);
  // Getter checks.
  base::Error e = realm.CheckAccessorFunction(IntValue(1), false);
  EXPECT_EQ(errorText(e), "TypeError: Getter must be a function: 1");
  EXPECT_FALSE(realm.CheckAccessorFunction(Undefined(), true));
  EXPECT_FALSE(realm.CheckAccessorFunction(getter->AsValue(), true));
}

TEST_F(ObjectTest, GetAndSetThroughTheChain) {
  Object* proto = realm.NewObject();
  Object* o = realm.NewObjectWithProto(proto);
  Value seenThis = Undefined();
  Value seenArg = Undefined();
  Object* setter =
      hooks.NewFunction(realm, [&](Value self, std::span<const Value> args) -> base::Result<Value> {
        seenThis = self;
        seenArg = Arg(args, 0);
        return Undefined();
      });
  Object* getter = hooks.NewFunction(
      realm, [&](Value self, std::span<const Value>) -> base::Result<Value> { return self; });
  proto->DefineOwnAccessorFast(realm, key("acc"), getter, setter, AttrConfigurable);
  proto->DefineOwnAccessorFast(realm, key("ro"), getter, nullptr, AttrConfigurable);
  proto->addNamed(realm, key("fixed"), IntValue(1), AttrConfigurable);
  proto->addNamed(realm, key("open"), IntValue(1), AttrDefault);
  // Getters see the receiver; setters get it and the value.
  EXPECT_EQ(*o->GetProp(realm, key("acc")), o->AsValue());
  ASSERT_TRUE(o->SetProp(realm, key("acc"), IntValue(9)).has_value());
  EXPECT_EQ(seenThis, o->AsValue());
  EXPECT_EQ(AsNumber(seenArg), 9);
  EXPECT_FALSE(o->HasOwnProperty(realm, key("acc")));
  // A getter-only accessor and an inherited read-only property refuse the write.
  EXPECT_FALSE(*o->Set(realm, key("ro"), IntValue(1), o->AsValue()));
  EXPECT_EQ(errorText(o->SetProp(realm, key("ro"), IntValue(1)).error()),
            "TypeError: Cannot assign to read only property 'ro' of object");
  EXPECT_FALSE(*o->Set(realm, key("fixed"), IntValue(2), o->AsValue()));
  EXPECT_FALSE(o->HasOwnProperty(realm, key("fixed")));
  // An inherited writable property is shadowed by an own one.
  ASSERT_TRUE(o->SetProp(realm, key("open"), IntValue(2)).has_value());
  EXPECT_EQ(AsNumber(*o->GetProp(realm, key("open"))), 2);
  EXPECT_EQ(AsNumber(*proto->GetProp(realm, key("open"))), 1);
  // Lookup tells a missing property from an undefined one.
  auto missing = o->Lookup(realm, key("nope"));
  EXPECT_FALSE(missing->found);
  // A throwing getter passes its error through.
  Object* thrower =
      hooks.NewFunction(realm, [&](Value, std::span<const Value>) -> base::Result<Value> {
        return std::unexpected(realm.Throw(IntValue(7)));
      });
  o->DefineOwnAccessorFast(realm, key("boom"), thrower, nullptr, AttrConfigurable);
  auto r = o->GetProp(realm, key("boom"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(AsNumber(ExceptionValue(r.error()).value), 7);
  // A receiver other than the holder: the write lands on the receiver.
  Object* other = realm.NewObject();
  ASSERT_TRUE(*proto->Set(realm, key("open"), IntValue(5), other->AsValue()));
  EXPECT_EQ(AsNumber(*other->GetProp(realm, key("open"))), 5);
  EXPECT_EQ(AsNumber(*proto->GetProp(realm, key("open"))), 1);
  // Non-extensible objects refuse new properties.
  o->PreventExtensions(realm);
  EXPECT_FALSE(*o->Set(realm, key("new"), IntValue(1), o->AsValue()));
  EXPECT_FALSE(*o->CreateDataProperty(realm, key("new"), IntValue(1)));
  EXPECT_EQ(errorText(o->CreateDataPropertyOrThrow(realm, key("new"), IntValue(1)).error()),
            "TypeError: Cannot define property 'new'");
}

TEST_F(ObjectTest, ArrayLengthAndAppends) {
  Object* a = realm.NewArray();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a->SetProp(realm, IndexKey(i), IntValue(i)).has_value());
  EXPECT_EQ(AsNumber(*a->GetProp(realm, realm.lengthKey())), 5);
  EXPECT_FALSE(a->Delete(realm, realm.lengthKey()));
  EXPECT_TRUE(a->Delete(realm, IndexKey(4)));
  EXPECT_EQ(a->aux, 5u);
  ASSERT_TRUE(a->SetProp(realm, realm.lengthKey(), IntValue(2)).has_value());
  EXPECT_EQ(keysOf(a), "0,1,length");
  // A non-configurable element stops the shortening.
  PropertyDescriptor fixed = PropertyDescriptor::DataDescriptor(IntValue(9), AttrWritable);
  ASSERT_TRUE(*a->DefineOwnProperty(realm, IndexKey(1), fixed));
  PropertyDescriptor len;
  len.SetValue(IntValue(0));
  EXPECT_FALSE(*a->DefineOwnProperty(realm, realm.lengthKey(), len));
  EXPECT_EQ(a->aux, 2u);
  EXPECT_EQ(keysOf(a), "0,1,length");
  // The append path is not taken when the chain may hold elements.
  Object* protoArray = realm.NewArray();
  ASSERT_TRUE(protoArray->SetProp(realm, IndexKey(0), IntValue(1)).has_value());
  protoArray->DefineOwnAccessorFast(realm, IndexKey(3), nullptr, nullptr, AttrConfigurable);
  Object* o = realm.NewObjectWithProto(protoArray);
  EXPECT_FALSE(o->setAbsentIndex(realm, 0, IntValue(5)));
  EXPECT_FALSE(*o->Set(realm, IndexKey(3), IntValue(1), o->AsValue()));
  ASSERT_TRUE(o->SetProp(realm, IndexKey(0), IntValue(5)).has_value());
  EXPECT_EQ(AsNumber(*o->GetIndex(realm, 0)), 5);
  // Freezing makes length read-only: no appends past it.
  a->Freeze(realm);
  EXPECT_TRUE(a->IsFrozen(realm));
  EXPECT_EQ(a->getOwnCell(realm, realm.lengthKey()).attrs, 0);
  EXPECT_FALSE(*a->Set(realm, IndexKey(7), IntValue(1), a->AsValue()));
}

TEST_F(ObjectTest, FunctionPrototypeIsMadeOnFirstRead) {
  Object* f = hooks.NewFunction(
      realm, [](Value, std::span<const Value>) -> base::Result<Value> { return Undefined(); });
  f->addNamed(realm, key("prototype"), Hole(), AttrWritable | AttrProtoPending);
  EXPECT_EQ(hooks.materialized, 0);
  Value p = *f->GetProp(realm, key("prototype"));
  ASSERT_TRUE(IsObject(p));
  EXPECT_EQ(hooks.materialized, 1);
  EXPECT_EQ(*f->GetProp(realm, key("prototype")), p);
  EXPECT_EQ(*AsObjectPtr(p)->GetProp(realm, key("constructor")), f->AsValue());
  EXPECT_EQ(f->getOwnCell(realm, key("prototype")).attrs, AttrWritable);
}

TEST_F(ObjectTest, OwnKeysOrder) {
  Object* o = realm.NewObject();
  Object* symbolCell = realm.NewObject();  // any cell stands for a symbol here
  put(o, "b", IntValue(1));
  ASSERT_TRUE(o->SetProp(realm, IndexKey(2), IntValue(1)).has_value());
  put(o, "a", IntValue(1));
  ASSERT_TRUE(o->SetProp(realm, IndexKey(1), IntValue(1)).has_value());
  o->addNamed(realm, SymbolKey(symbolCell), IntValue(1), AttrDefault);
  o->addNamed(realm, PropertyKey(Value{symbolCell, Value::kTagPrivateName}), IntValue(1),
              AttrDefault);
  EXPECT_EQ(keysOf(o), "1,2,b,a,#sym");
  PropertyDescriptor hidden;
  hidden.SetEnumerable(false);
  ASSERT_TRUE(*o->DefineOwnProperty(realm, key("b"), hidden));
  KeyList strings(heap);
  o->ownStringKeys(realm, strings);
  EXPECT_EQ(strings.size(), 4u);
  KeyList enumerable(heap);
  o->OwnEnumerableStringKeys(realm, enumerable);
  ASSERT_EQ(enumerable.size(), 3u);
  EXPECT_EQ(enumerable[2], key("a"));
  // Array with a hole and a far element.
  Object* arr = realm.NewArray();
  ASSERT_TRUE(arr->SetProp(realm, IndexKey(0), IntValue(10)).has_value());
  ASSERT_TRUE(arr->SetProp(realm, IndexKey(2), IntValue(30)).has_value());
  ASSERT_TRUE(arr->SetProp(realm, IndexKey(5000), IntValue(1)).has_value());
  EXPECT_EQ(keysOf(arr), "0,2,5000,length");
  EXPECT_TRUE(arr->hasSparse());
}

TEST_F(ObjectTest, StringWrapperOwnsLengthAndUnits) {
  realm.StringPrototype = realm.NewObject();
  Object* w = NewStringObject(realm, *FromHostString(heap, "ab"));
  ASSERT_TRUE(w->DefineOwnProperty(realm, IndexKey(7), PropertyDescriptor::DataDescriptor(IntValue(1), AttrDefault))
                  .value());
  put(w, "x", IntValue(1));
  EXPECT_EQ(keysOf(w), "0,1,7,length,x");
  PropertyDescriptor d;
  ASSERT_TRUE(w->GetOwnProperty(realm, IndexKey(1), d));
  EXPECT_EQ(AsString(d.Value)->HostString(), "b");
  EXPECT_EQ(d.attrs, AttrEnumerable);
  ASSERT_TRUE(w->GetOwnProperty(realm, realm.lengthKey(), d));
  EXPECT_EQ(d.Value, IntValue(2));
  EXPECT_EQ(d.attrs, 0);
  EXPECT_FALSE(w->HasOwnProperty(realm, IndexKey(2)));
  // Read-only and permanent: writes and deletes fail, an equal definition is accepted but
  // stores nothing.
  EXPECT_FALSE(*w->Set(realm, IndexKey(0), IntValue(5), w->AsValue()));
  EXPECT_FALSE(*w->Set(realm, realm.lengthKey(), IntValue(5), w->AsValue()));
  EXPECT_FALSE(w->Delete(realm, IndexKey(0)));
  EXPECT_FALSE(w->Delete(realm, realm.lengthKey()));
  PropertyDescriptor same;
  same.SetEnumerable(true);
  EXPECT_TRUE(*w->DefineOwnProperty(realm, IndexKey(0), same));
  PropertyDescriptor other = PropertyDescriptor::DataDescriptor(IntValue(9), AttrEnumerable);
  EXPECT_FALSE(*w->DefineOwnProperty(realm, IndexKey(0), other));
  EXPECT_EQ(keysOf(w), "0,1,7,length,x");
}

TEST_F(ObjectTest, PrototypeChanges) {
  Object* a = realm.NewObject();
  Object* b = realm.NewObjectWithProto(a);
  EXPECT_FALSE(a->SetPrototypeOf(realm, a));
  EXPECT_FALSE(a->SetPrototypeOf(realm, b));
  EXPECT_TRUE(realm.ObjectPrototype->SetPrototypeOf(realm, nullptr));
  EXPECT_FALSE(realm.ObjectPrototype->SetPrototypeOf(realm, a));
  b->PreventExtensions(realm);
  EXPECT_TRUE(b->SetPrototypeOf(realm, a));
  EXPECT_FALSE(b->SetPrototypeOf(realm, nullptr));
  // The properties keep their slots on the new prototype's root.
  Object* c = realm.NewObject();
  put(c, "x", IntValue(1));
  put(c, "y", IntValue(2));
  const auto e0 = realm.protoEpoch;
  ASSERT_TRUE(c->SetPrototypeOf(realm, a));
  EXPECT_EQ(realm.protoEpoch, e0);  // c is not a prototype
  EXPECT_EQ(c->Proto(), a);
  EXPECT_EQ(AsNumber(*c->GetProp(realm, key("y"))), 2);
  EXPECT_EQ(c->shape->parent->parent, realm.rootShapeFor(a));
  put(a, "inherited", IntValue(3));
  EXPECT_EQ(AsNumber(*c->GetProp(realm, key("inherited"))), 3);
  // Changing a prototype's prototype bumps the epoch.
  const auto e1 = realm.protoEpoch;
  ASSERT_TRUE(a->SetPrototypeOf(realm, nullptr));
  EXPECT_EQ(realm.protoEpoch, e1 + 2);
  // Dictionary-mode objects move to the new prototype's dictionary shape.
  ASSERT_TRUE(c->Delete(realm, key("x")));
  ASSERT_TRUE(c->SetPrototypeOf(realm, nullptr));
  EXPECT_EQ(c->shape, realm.dictShapeFor(nullptr));
  EXPECT_EQ(AsNumber(*c->GetProp(realm, key("y"))), 2);
}

TEST_F(ObjectTest, IntegrityLevels) {
  Object* empty = realm.NewObject();
  EXPECT_FALSE(empty->IsFrozen(realm));
  empty->PreventExtensions(realm);
  EXPECT_TRUE(empty->IsFrozen(realm));
  EXPECT_TRUE(empty->IsSealed(realm));
  // Objects sealed from one shape share the sealed shape.
  Object* s1 = realm.NewObject();
  Object* s2 = realm.NewObject();
  for (Object* o : {s1, s2}) {
    put(o, "a", IntValue(1));
    put(o, "b", IntValue(1));
    o->Seal(realm);
  }
  EXPECT_EQ(s1->shape, s2->shape);
  EXPECT_TRUE(s1->IsSealed(realm));
  EXPECT_FALSE(s1->IsFrozen(realm));
  EXPECT_TRUE(*s1->Set(realm, key("a"), IntValue(2), s1->AsValue()));
  EXPECT_FALSE(s1->Delete(realm, key("a")));
  // Sealing a dictionary-mode object rewrites every entry.
  Object* d = realm.NewObject();
  for (int i = 0; i < 4; ++i) put(d, "k" + std::to_string(i), IntValue(i));
  ASSERT_TRUE(d->Delete(realm, key("k1")));
  ASSERT_TRUE(d->IsDictionaryMode());
  d->Freeze(realm);
  EXPECT_TRUE(d->IsFrozen(realm));
  EXPECT_EQ(d->getOwnCell(realm, key("k3")).attrs, AttrEnumerable);
  // Non-extensible with a configurable property is neither.
  Object* n = realm.NewObject();
  put(n, "x", IntValue(1));
  n->PreventExtensions(realm);
  EXPECT_FALSE(n->IsSealed(realm));
  PropertyDescriptor fix;
  fix.SetConfigurable(false);
  ASSERT_TRUE(*n->DefineOwnProperty(realm, key("x"), fix));
  EXPECT_TRUE(n->IsSealed(realm));
  EXPECT_FALSE(n->IsFrozen(realm));
  // Accessors keep their functions when frozen.
  Object* acc = realm.NewObject();
  acc->DefineOwnAccessorFast(realm, key("g"), nullptr, nullptr, AttrConfigurable);
  acc->PreventExtensions(realm);
  PropertyDescriptor nc;
  nc.SetConfigurable(false);
  ASSERT_TRUE(*acc->DefineOwnProperty(realm, key("g"), nc));
  EXPECT_TRUE(acc->IsFrozen(realm));
}

TEST_F(ObjectTest, SharedIntrinsicsRefuseWrites) {
  Object* shared = realm.NewObject();
  put(shared, "x", IntValue(1));
  shared->Freeze(realm);
  shared->flags |= FlagShared;
  Object* o = realm.NewObjectWithProto(shared);
  // Inheriting objects still create their own property of the same name.
  ASSERT_TRUE(o->SetProp(realm, key("x"), IntValue(2)).has_value());
  EXPECT_EQ(AsNumber(*o->GetProp(realm, key("x"))), 2);
  EXPECT_EQ(errorText(shared->SetProp(realm, key("x"), IntValue(2)).error()),
            "TypeError: Cannot modify property 'x' of shared intrinsic [object Object]");
  shared->PreventExtensions(realm);
  EXPECT_FALSE(shared->Delete(realm, key("x")));
  EXPECT_TRUE(*shared->DefineOwnProperty(realm, key("x"), PropertyDescriptor{}));
  EXPECT_FALSE(
      shared->DefineOwnProperty(realm, key("x"), PropertyDescriptor::DataDescriptor(IntValue(3), 0))
          .has_value());
}

TEST_F(ObjectTest, ObjectsSurviveCollections) {
  gc::Rooted<Object*> o(heap, realm.NewObject());
  for (int i = 0; i < 80; ++i) {
    auto s = FromHostString(heap, "value " + std::to_string(i));
    o->addNamed(realm, key(i), StringValue(*s), AttrDefault);
    ASSERT_TRUE(o->SetProp(realm, IndexKey(static_cast<std::uint32_t>(i * 37)), StringValue(*s))
                    .has_value());
    heap.Collect();
  }
  Object* getter = hooks.NewFunction(
      realm, [](Value, std::span<const Value>) -> base::Result<Value> { return Undefined(); });
  o->DefineOwnAccessorFast(realm, key("acc"), getter, nullptr, AttrConfigurable);
  getter = nullptr;
  heap.Collect();
  for (int i = 0; i < 80; ++i) {
    EXPECT_EQ(AsString(*o->GetProp(realm, key(i)))->HostString(), "value " + std::to_string(i));
    EXPECT_EQ(AsString(*o->GetIndex(realm, static_cast<std::uint32_t>(i * 37)))->HostString(),
              "value " + std::to_string(i));
  }
  PropertyDescriptor d;
  ASSERT_TRUE(o.Get()->GetOwnProperty(realm, key("acc"), d));
  EXPECT_TRUE(IsObject(d.Get));
}

}  // namespace
}  // namespace zolt::object
