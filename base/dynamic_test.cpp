#include "base/dynamic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace base {
namespace {

TEST(Dynamic, KindsCopiesAndMoves) {
  const Dynamic values[] = {
      Dynamic(), Dynamic(true), Dynamic(-5), Dynamic(7u), Dynamic(-0.0), Dynamic("text"),
      Dynamic(Dynamic::Array{1.0, "a"}), Dynamic(Dynamic::Object{{"k", Dynamic::Array{}}}),
      Dynamic::Box(std::string("boxed"))};
  for (const Dynamic& v : values) {
    Dynamic copy = v;
    EXPECT_EQ(copy, v);
    Dynamic moved = std::move(copy);
    EXPECT_EQ(moved, v);
    Dynamic assigned(1.5);
    assigned = v;
    EXPECT_EQ(assigned, v);
    assigned = std::move(moved);
    EXPECT_EQ(assigned, v);
    EXPECT_EQ(v.type() == nullptr, v.is_null());
  }
  EXPECT_THROW((void)values[1].as_int(), std::bad_variant_access);
  EXPECT_THROW((void)values[0].as_string(), std::bad_variant_access);
  EXPECT_NE(Dynamic(1), Dynamic(1u));
  EXPECT_NE(Dynamic(1.0), Dynamic(1));
}

TEST(Dynamic, AssignFromOwnPart) {
  Dynamic d = Dynamic::Array{Dynamic::Object{{"x", "inner text, long enough to allocate"}}};
  d = d.as_array()[0];
  EXPECT_EQ(d, Dynamic(Dynamic::Object{{"x", "inner text, long enough to allocate"}}));
  d = std::move(d.as_object()["x"]);
  EXPECT_EQ(d.as_string(), "inner text, long enough to allocate");
}

TEST(Dynamic, TextsInlineOrShared) {
  // Up to 15 bytes inside the value; longer texts in a slab of their own, shared by copies.
  for (std::size_t n : {0u, 1u, 15u, 16u, 40u}) {
    const std::string s(n, 'q');
    DynamicText t(s);
    EXPECT_EQ(t.view(), s);
    EXPECT_EQ(t.owner() == nullptr, n <= DynamicText::kInline) << n;
    DynamicText copy = t;
    EXPECT_EQ(copy, t);
    EXPECT_EQ(copy.view().data() == t.view().data(), n > DynamicText::kInline) << n;
    if (t.owner()) {
      EXPECT_EQ(t.owner()->refs(), 2u);
    }
    DynamicText moved = std::move(copy);
    EXPECT_EQ(moved, s);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty
    moved = t;
    moved = std::move(moved);
    EXPECT_EQ(moved, s);
  }
  EXPECT_LT(DynamicText("a"), DynamicText("b"));
}

TEST(Dynamic, ObjectsOfManyMembers) {
  // Past a few members the names are indexed; order, replacement and copies behave alike.
  for (int n : {3, 15, 16, 17, 1000}) {
    DynamicObject o;
    if (n == 1000) o.reserve(600);
    for (int k = 0; k < n; ++k) o.Set("member " + std::to_string(k), k);
    for (int k = 0; k < n; k += 2) o.Set("member " + std::to_string(k), -k);  // replaced in place
    ASSERT_EQ(o.size(), static_cast<std::size_t>(n));
    DynamicObject copy = o;
    o["member 1"] = "changed";
    o["added"] = true;
    for (const DynamicObject* x : {&o, &copy}) {
      for (int k = 0; k < n; ++k) {
        const Dynamic* d = x->Get("member " + std::to_string(k));
        ASSERT_NE(d, nullptr) << n << " " << k;
        EXPECT_EQ(x->members()[k].first, "member " + std::to_string(k));
        if (x == &o && k == 1) {
          EXPECT_EQ(d->as_string(), "changed");
        } else {
          EXPECT_EQ(d->as_int(), k % 2 ? k : -k);
        }
      }
      EXPECT_EQ(x->Get("member"), nullptr);
    }
    EXPECT_EQ(o.size(), static_cast<std::size_t>(n) + 1);
    EXPECT_EQ(copy.Get("added"), nullptr);
    // A moved-from object is empty and usable again.
    DynamicObject taken = std::move(copy);
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(copy.Get("member 0"), nullptr);  // NOLINT: reuse after move
    copy.Set("member 0", 5);
    EXPECT_EQ(copy.Get("member 0")->as_int(), 5);
    copy = std::move(taken);
    EXPECT_EQ(copy.Get("member 2")->as_int(), -2);
    EXPECT_EQ(taken.Get("member 2"), nullptr);  // NOLINT: reuse after move
    // Slot finds a name like operator[], and an inserted name shares the given text's bytes.
    const DynamicText shared("a shared member name");
    EXPECT_EQ(&o.Slot(DynamicText("member 2")), o.Get("member 2"));
    o.Slot(shared) = 7;
    EXPECT_EQ(o.members().back().first.view().data(), shared.view().data());
    EXPECT_EQ(o.Get("a shared member name")->as_int(), 7);
    o.clear();
    EXPECT_EQ(o.Get("member 0"), nullptr);
    o.Set("x", 1);
    EXPECT_EQ(o.Get("x")->as_int(), 1);
  }
}

// Short names are compared as words: names of every inline length that differ only in their
// last byte, or only past a shorter name's end, stay apart, and an equal name replaces the value
// whether it is inline or held in a slab.
TEST(Dynamic, ShortNamesCompareExactly) {
  for (std::size_t len = 0; len <= DynamicText::kInline; ++len) {
    SCOPED_TRACE(len);
    DynamicObject o;
    std::string a(len, 'n'), b = a;
    o.Set(DynamicText(a), 1);
    if (len > 0) {
      b.back() = 'm';
      o.Set(DynamicText(b), 2);
    }
    o.Set(DynamicText(a + "x"), 3);  // a longer name: same leading bytes
    o.Set(DynamicText(a), 4);
    const char* at = nullptr;
    DynamicSlab* slab = DynamicSlab::Hold(a, &at);
    o.Set(DynamicText(at, a.size(), slab), 5);  // the same name, held in a slab
    slab->Unref();
    ASSERT_EQ(o.size(), len > 0 ? 3u : 2u);
    EXPECT_EQ(o.Get(a)->as_int(), 5);
    EXPECT_EQ(o.Get(a + "x")->as_int(), 3);
    if (len > 0) {
      EXPECT_EQ(o.Get(b)->as_int(), 2);
    }
    // The same name copied out of longer texts: the bytes past its length do not count.
    const std::string padded = a + std::string(16, 'y'), other = a + std::string(16, 'z');
    o.Set(DynamicText::InlineFrom(padded.data(), len), 6);
    EXPECT_EQ(o.size(), len > 0 ? 3u : 2u);
    EXPECT_EQ(o.Get(a)->as_int(), 6);
    DynamicMembers ms;
    ms.emplace_back(DynamicText::InlineFrom(padded.data(), len), 1);
    ms.emplace_back(DynamicText::InlineFrom(other.data(), len), 2);
    const DynamicObject adopted = DynamicObject::Adopt(std::move(ms));
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted.Get(a)->as_int(), 2);
  }
  DynamicText moved("gone"), empty;
  DynamicText taken = std::move(moved);
  DynamicObject o;
  o.Set(std::move(moved), 1);  // NOLINT: a moved-from text is empty
  o.Set(DynamicText(""), 2);
  o.Set(std::move(empty), 3);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o.Get("")->as_int(), 3);
}

TEST(Dynamic, SlabTextsShareTheirSlab) {
  DynamicSlab* slab = DynamicSlab::New(64);
  char* p = slab->Take(5);
  std::memcpy(p, "hello", 5);
  Dynamic a(DynamicText(p, 5, slab));
  slab->Unref();  // the value keeps it
  EXPECT_EQ(slab->refs(), 1u);
  {
    Dynamic b = a;
    Dynamic c = Dynamic::Array{a, b};
    EXPECT_EQ(slab->refs(), 4u);
    EXPECT_EQ(c.as_array()[1].as_string(), "hello");
  }
  EXPECT_EQ(slab->refs(), 1u);
  EXPECT_EQ(a, Dynamic("hello"));
  EXPECT_TRUE(a.is_string());
  EXPECT_EQ(a.type(), TypeOf<DynamicText>());
  EXPECT_EQ(*TypeOf<DynamicText>()->hooks.val_marshal_text(a.data()), "hello");
  // Chunks and blocks beyond the first stay with the slab until its last value goes.
  DynamicSlab* s2 = DynamicSlab::New(8);
  s2->NewChunk(100);
  char* q = s2->Take(100);
  char* big = s2->Block(5000);
  std::memset(q, 'q', 100);
  std::memset(big, 'b', 5000);
  Dynamic x(DynamicText(big, 5000, s2));
  Dynamic y(DynamicText(q, 100, s2));
  s2->Unref();
  EXPECT_EQ(s2->used(), 5100u);
  EXPECT_EQ(s2->allocated(), 5108u);
  x = Dynamic();
  EXPECT_EQ(y.as_string(), std::string(100, 'q'));
}

TEST(Dynamic, ArraysInASlabOrOnTheHeap) {
  DynamicSlab* slab = DynamicSlab::New(256);
  slab->Take(3);  // the array's storage need not start the chunk
  char* at = slab->Take(3 * sizeof(Dynamic) + alignof(Dynamic));
  at += (alignof(Dynamic) - reinterpret_cast<std::uintptr_t>(at) % alignof(Dynamic)) %
        alignof(Dynamic);
  {
    DynamicArray a = DynamicArray::InSlab(slab, at, 3);
    EXPECT_EQ(slab->refs(), 2u);
    a.push_back(Dynamic("a text long enough for a slab of its own"));
    a.emplace_back(2);
    a.push_back(a[0]);  // fills the block
    EXPECT_EQ(a.slab(), slab);
    EXPECT_EQ(a.capacity(), 3u);
    DynamicArray copy = a;  // copies own their elements
    EXPECT_EQ(copy.slab(), nullptr);
    EXPECT_EQ(copy, a);
    a.push_back(a[1]);  // grows out of the slab, reading the old storage first
    EXPECT_EQ(a.slab(), nullptr);
    EXPECT_EQ(slab->refs(), 1u);
    const Dynamic text("a text long enough for a slab of its own");
    EXPECT_EQ(a, (DynamicArray{text, 2, text, 2}));
    a.resize(1);
    a.pop_back();
    EXPECT_TRUE(a.empty());
    DynamicArray moved = DynamicArray::InSlab(slab, at, 3);
    moved.resize(2);
    DynamicArray target = std::move(moved);
    EXPECT_EQ(target.slab(), slab);
    EXPECT_EQ(target, (DynamicArray{nullptr, nullptr}));
  }
  EXPECT_EQ(slab->refs(), 1u);
  slab->Unref();
  // The codecs see a sequence of dynamic values.
  const TypeDesc* t = TypeOf<Dynamic::Array>();
  EXPECT_EQ(t->kind, Kind::kSlice);
  EXPECT_EQ(t->elem(), TypeOf<Dynamic>());
  DynamicArray grown;
  t->ops.resize(&grown, 2);
  static_cast<Dynamic*>(t->ops.mutable_data(&grown))[1] = 7;
  EXPECT_EQ(t->ops.len(&grown), 2u);
  EXPECT_EQ(grown, (DynamicArray{nullptr, 7}));
}

// A vector over elements already in place (a decoder's numbers) is whole: a tree of them goes
// with its root's reference, and changing one first moves it out of the slab's cover.
TEST(Dynamic, WholeVectorsOfPlacedElements) {
  DynamicSlab* slab = DynamicSlab::New(16);
  auto* at = static_cast<Dynamic*>(slab->NodeBlock(3 * sizeof(Dynamic)));
  for (int k = 0; k < 3; ++k) ::new (static_cast<void*>(at + k)) Dynamic(0.5 * k);
  {
    Dynamic d(DynamicArray::BorrowedWhole(slab, at, 3));
    EXPECT_TRUE(d.holds_nothing());
    d.Own();
    EXPECT_EQ(slab->refs(), 2u);
    EXPECT_EQ(d.as_array(), (DynamicArray{0.0, 0.5, 1.0}));
    Dynamic copy = d;
    d.as_array().push_back(Dynamic("a text long enough for a slab of its own"));
    EXPECT_EQ(d.as_array().slab(), nullptr);
    EXPECT_EQ(slab->refs(), 1u);
    EXPECT_EQ(copy.as_array().size(), 3u);
    EXPECT_EQ(d.as_array()[2], Dynamic(1.0));
  }
  EXPECT_EQ(slab->refs(), 1u);
  slab->Unref();
}

TEST(Dynamic, AdoptedMembersKeepFirstPlaceAndLastValue) {
  // Members collected in a slab, as a decoder does, with every third name repeated: small
  // objects (searched member by member) and large ones (index in the slab, or on the heap).
  for (std::size_t n : {3u, 15u, 16u, 40u}) {
    for (bool slabIndex : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (slabIndex ? " slab index" : ""));
      std::vector<std::pair<std::string, int>> in;
      for (std::size_t k = 0; k < n; ++k) in.emplace_back("member name " + std::to_string(k), k);
      for (std::size_t k = 0; k < n; k += 3)
        in.emplace_back("member name " + std::to_string(k), -1);
      DynamicSlab* slab = DynamicSlab::New(64);
      DynamicMembers ms = DynamicMembers::Borrowed(
          slab, slab->NodeBlock(in.size() * sizeof(DynamicMember)), in.size());
      for (const auto& [name, v] : in) ms.emplace_back(DynamicText(name), Dynamic(v));
      const std::size_t words = DynamicObject::IndexWords(in.size());
      EXPECT_EQ(words == 0, in.size() < 16);
      auto* index =
          slabIndex && words ? static_cast<std::uint32_t*>(slab->NodeBlock(words * 4)) : nullptr;
      Dynamic d(DynamicObject::Adopt(std::move(ms), index));
      d.Own();
      slab->Unref();  // the object's reference is the last one
      const DynamicObject& o = std::as_const(d).as_object();
      ASSERT_EQ(o.size(), n);
      for (std::size_t k = 0; k < n; ++k) {
        EXPECT_EQ(o.members()[k].first, "member name " + std::to_string(k));
        EXPECT_EQ(o.Get("member name " + std::to_string(k))->as_int(),
                  k % 3 ? static_cast<int>(k) : -1);
      }
      for (std::size_t k = 0; k < 20; ++k) d.as_object()["added " + std::to_string(k)] = Dynamic(k);
      EXPECT_EQ(o.size(), n + 20);
      EXPECT_EQ(o.Get("member name 1")->as_int(), 1);
      EXPECT_EQ(o.Get("added 19")->as_uint(), 19u);
    }
  }
}

TEST(Dynamic, LargeNodeBlocksServeLaterSlabs) {
  // A large node block outlives its slab, for the next slab that asks for about its size (its
  // pages stay mapped); small ones and much smaller requests take fresh memory.
  DynamicSlab* a = DynamicSlab::New(16);
  void* big = a->NodeBlock(3000001);
  std::memset(big, 1, 3000001);
  void* small = a->NodeBlock(1000);
  static_cast<char*>(small)[999] = 1;
  a->Unref();
  DynamicSlab* b = DynamicSlab::New(16);
  EXPECT_NE(b->NodeBlock(1000000), big);  // less than half its size
  EXPECT_EQ(b->NodeBlock(2999999), big);
  EXPECT_EQ(b->allocated(), 16u + 1000000 + 3000001);
  b->Unref();
  // Node chunks of 64 KiB are kept the same way.
  DynamicSlab* c = DynamicSlab::New(16);
  c->NewNodeChunk(65536);
  void* chunk = c->TakeNode(65536);
  std::memset(chunk, 2, 65536);
  c->Unref();
  void* other = std::malloc(65536 + 16);  // would take the chunk's memory, had it been freed
  DynamicSlab* d = DynamicSlab::New(16);
  d->NewNodeChunk(65536);
  EXPECT_EQ(d->TakeNode(8), chunk);
  std::free(other);
  EXPECT_EQ(d->TakeNode(65536), nullptr);  // the chunk's size is what it was
  d->Unref();
}

TEST(Dynamic, SlabAdoptsBlocksMadeAhead) {
  // A block made before the slab that takes it: adopted, it lives and goes with the slab (the
  // slab counts its whole size as allocated and the given part as used); one nobody adopts is
  // freed by its holder.
  DynamicSlab::BlockPtr spare = DynamicSlab::NewBlock(8192);
  DynamicSlab::BlockPtr unused = DynamicSlab::NewBlock(100);
  std::memset(unused.get(), 'u', 100);
  DynamicSlab* s = DynamicSlab::New(16);
  char* p = s->Adopt(std::move(spare), 8192, 5000);
  EXPECT_EQ(spare, nullptr);
  std::memset(p, 'a', 8192);
  Dynamic v(DynamicText(p, 5000, s));
  s->Unref();
  EXPECT_EQ(s->used(), 5000u);
  EXPECT_EQ(s->allocated(), 16u + 8192u);
  EXPECT_EQ(v.as_string(), std::string(5000, 'a'));
  DynamicSlab::BlockPtr empty = DynamicSlab::NewBlock(0);
  EXPECT_NE(empty, nullptr);
}

}  // namespace
}  // namespace base
