// Payloads: the kind registry (one kind per type across threads, never a kind an engine package
// uses, boxing once full) and host values on objects (kept, replaced, released once).
#include "zolt/object/payload.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "zolt/object/convert_testing.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/object.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

using testing::ConvRealm;

std::atomic<int> released{0};
void countRelease(void* data) {
  released.fetch_add(1);
  EXPECT_NE(data, nullptr);
}

TEST(Payload, EngineKindsAreFixed) {
  for (int k = 1; k <= kLastEnginePayload; k++) {
    const auto kind = static_cast<std::uint8_t>(k);
    ASSERT_NE(enginePayloadType(kind), nullptr) << k;
    EXPECT_EQ(payloadKindOf(enginePayloadType(kind)), kind);
    EXPECT_EQ(payloadTypeOf(kind), enginePayloadType(kind));
  }
  EXPECT_STREQ(enginePayloadType(1)->name, "FunctionData");
  EXPECT_STREQ(enginePayloadType(27)->name, "lazyProps");
  EXPECT_EQ(payloadKindOf(enginePayloadType(kPayloadBoxed)), kPayloadBoxed);
  EXPECT_EQ(payloadKindOf(nullptr), 0);
  EXPECT_EQ(enginePayloadType(0), nullptr);
  EXPECT_EQ(enginePayloadType(42), nullptr);
}

TEST(Payload, OneKindPerTypeAcrossThreads) {
  static const PayloadType shared{"raced", nullptr};
  std::atomic<bool> go{false};
  std::vector<std::uint8_t> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); i++) {
    threads.emplace_back([&, i] {
      while (!go.load()) {
      }
      got[i] = payloadKindOf(&shared);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (std::uint8_t k : got) EXPECT_EQ(k, got[0]);
  EXPECT_GE(got[0], kFirstRegisteredPayload);
  EXPECT_EQ(payloadTypeOf(got[0]), got[0] == kPayloadBoxed ? enginePayloadType(kPayloadBoxed)
                                                           : &shared);
}

TEST(Payload, HostValuesOnObjects) {
  static const PayloadType timer{"test timer", countRelease};
  int a = 1, b = 2;
  released = 0;
  {
    ConvRealm t;
    Object* o = t.realm.NewObject();
    t.keep.push_back(ObjectValue(o));
    EXPECT_FALSE(o->Internal());
    o->SetInternal(t.realm, HostValue{&timer, &a});
    const std::uint8_t kind = o->pkind;
    EXPECT_GE(kind, kFirstRegisteredPayload);
    EXPECT_EQ(o->Internal(), (HostValue{&timer, &a}));
    // Setting the same value again changes nothing; another value replaces it.
    o->SetInternal(t.realm, o->Internal());
    EXPECT_EQ(o->pkind, kind);
    o->SetInternal(t.realm, HostValue{&timer, &b});
    EXPECT_EQ(o->Internal(), (HostValue{&timer, &b}));
    t.heap.Collect();
    EXPECT_EQ(o->Internal(), (HostValue{&timer, &b}));

    // An engine record of an inline kind that is not the object's own is boxed (kind 255) and
    // read back unchanged; an out-of-line engine record (a cell) is stored with its own kind.
    Object* other = t.realm.NewObject();
    t.keep.push_back(ObjectValue(other));
    const HostValue typed{enginePayloadType(12), &a};
    other->SetInternal(t.realm, typed);
    EXPECT_EQ(other->pkind, kPayloadBoxed);
    EXPECT_EQ(other->Internal(), typed);
    const HostValue hostMap{enginePayloadType(38), t.realm.NewObject()};
    t.keep.push_back(ObjectValue(static_cast<Object*>(hostMap.data)));
    other->SetInternal(t.realm, hostMap);
    EXPECT_EQ(other->pkind, 38);
    EXPECT_EQ(other->Internal(), hostMap);
    t.heap.Collect();
    EXPECT_EQ(other->Internal(), hostMap);
    other->SetInternal(t.realm, HostValue{});
    EXPECT_EQ(other->pkind, 0);
    EXPECT_FALSE(other->Internal());

    // Through the extension record, once the object has one.
    o->ensureExt(t.realm);
    o->SetInternal(t.realm, HostValue{&timer, &a});
    EXPECT_EQ(o->Internal(), (HostValue{&timer, &a}));
  }
  // Closing the runtime released each of the three boxed timer values exactly once.
  EXPECT_EQ(released.load(), 3);
}

// Fills the registry: no kind twice, none that an engine package uses, and kind 255 for every
// type after the 213th, which still round-trips through an object.
TEST(Payload, FullRegistryBoxes) {
  static std::vector<PayloadType> types(kMaxRegisteredPayloads + 2,
                                        PayloadType{"filler", nullptr});
  std::set<int> kinds;
  int boxed = 0;
  for (PayloadType& type : types) {
    const std::uint8_t k = payloadKindOf(&type);
    EXPECT_EQ(payloadKindOf(&type), k);
    if (k == kPayloadBoxed) {
      boxed++;
      continue;
    }
    EXPECT_TRUE(kinds.insert(k).second) << int{k};
    for (int r : {46, 52, 53, 240, 241}) EXPECT_NE(k, r);
  }
  EXPECT_GE(boxed, 2);
  ConvRealm t;
  Object* o = t.realm.NewObject();
  t.keep.push_back(ObjectValue(o));
  int x = 0;
  o->SetInternal(t.realm, HostValue{&types.back(), &x});
  EXPECT_EQ(o->pkind, kPayloadBoxed);
  EXPECT_EQ(o->Internal(), (HostValue{&types.back(), &x}));
}

}  // namespace
}  // namespace zolt::object
