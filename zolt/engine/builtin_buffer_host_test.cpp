// Buffers over host bytes: lending, release, detach keys and zero-copy element access.
#include <gtest/gtest.h>

#include <cstring>

#include "zolt/engine/builtin_testing.h"
#include "zolt/engine/engine.h"

namespace zolt::engine {
namespace {

void countRelease(void* context) { ++*static_cast<int*>(context); }

// Runs a script in the realm: its completion value, or the error's text.
std::string hostRun(Realm& realm, const std::string& src) {
  auto compiled = compiler::testing::compileSource(src, false);
  if (!compiled) return "compile: " + compiled.error().message();
  auto r = RunScript(realm, *compiled);
  if (!r) return "error " + r.error().message();
  return ValueText(realm, *r);
}

// The completion value itself.
Value hostValue(Realm& realm, const std::string& src) {
  auto compiled = compiler::testing::compileSource(src, false);
  if (!compiled) return object::Undefined();
  auto r = RunScript(realm, *compiled);
  return r ? *r : object::Undefined();
}

TEST(BufferHost, LentBytesKeysAndElements) {
  auto th = base::StartThread(base::kLargeStack, [] {
    // Declared before the heap: the heap's closing finalizers may still release lent bytes.
    alignas(8) std::uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    int released = 0;
    gc::Heap heap;
    auto made = NewRealmWith(heap);
    ASSERT_TRUE(made);
    Realm& realm = **made;

    // A Uint8Array over the host's bytes aliases them both ways.
    auto u8 = NewUint8Array(realm, {bytes, 8, &countRelease, &released}, object::Undefined());
    ASSERT_TRUE(u8);
    ASSERT_TRUE(realm.SetGlobal("lent", *u8));
    EXPECT_EQ(hostRun(realm, "lent[0] = 42; lent.reduce((a, b) => a + b)"), "77");
    EXPECT_EQ(bytes[0], 42);
    BufferBytes view = BufferData(*u8);
    ASSERT_TRUE(view.ok);
    EXPECT_EQ(view.bytes.data(), bytes);
    EXPECT_EQ(view.bytes.size(), 8u);

    // A transfer that reallocates moves the bytes and releases the host's storage.
    EXPECT_EQ(hostRun(realm, "var b = lent.buffer.transfer(16); new Uint8Array(b)[0] + ':' + lent.length"), "42:0");
    EXPECT_EQ(released, 1);

    // A keyed buffer refuses script transfer and any other key.
    ArrayBufferDetachKey key, other;
    auto keyed = NewArrayBufferWithOptions(realm, {bytes, 8, &countRelease, &released}, {&key, false});
    ASSERT_TRUE(keyed);
    ASSERT_TRUE(realm.SetGlobal("keyed", *keyed));
    EXPECT_EQ(hostRun(realm, "try { keyed.transfer(); } catch (e) { e.message }"), "ArrayBuffer has a host detach key");
    EXPECT_FALSE(DetachArrayBufferWithKey(realm, *keyed, &other));
    EXPECT_FALSE(DetachArrayBuffer(realm, *keyed));
    EXPECT_TRUE(DetachArrayBufferWithKey(realm, *keyed, &key));
    EXPECT_TRUE(DetachArrayBufferWithKey(realm, *keyed, &key));
    EXPECT_TRUE(IsDetachedBuffer(*keyed));
    EXPECT_EQ(released, 2);
    EXPECT_FALSE(DetachArrayBuffer(realm, object::NumberValue(1)));

    // Elements over an odd address are refused; Float16 comes as bit patterns.
    auto odd = NewArrayBuffer(realm, {bytes + 1, 8, nullptr, nullptr});
    ASSERT_TRUE(odd);
    ASSERT_TRUE(realm.SetGlobal("odd", *odd));
    EXPECT_FALSE(TypedArrayElements(hostValue(realm, "new Int32Array(odd)")).ok);
    EXPECT_TRUE(TypedArrayElements(hostValue(realm, "new Int8Array(odd)")).ok);
    TypedElements e = TypedArrayElements(hostValue(realm, "var h = new Float16Array(2); h[0] = 1; h[1] = -2; h"));
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.count, 2);
    std::uint16_t bits[2];
    std::memcpy(bits, e.data, sizeof bits);
    EXPECT_EQ(bits[0], 0x3C00);
    EXPECT_EQ(bits[1], 0xC000);
    EXPECT_FALSE(BufferData(object::NumberValue(1)).ok);
  });
  ASSERT_TRUE(th);
  th->Join();
}

// structuredClone's transfer moves lent storage without copying or releasing it; a keyed buffer
// is refused.
TEST(BufferHost, CloneTransferOfLentBytes) {
  auto th = base::StartThread(base::kLargeStack, [] {
    alignas(8) std::uint8_t bytes[4] = {1, 2, 3, 4};
    int released = 0;
    gc::Heap heap;
    auto made = NewRealmWith(heap);
    ASSERT_TRUE(made);
    Realm& realm = **made;
    auto lent = NewArrayBuffer(realm, {bytes, 4, &countRelease, &released});
    ASSERT_TRUE(lent);
    ASSERT_TRUE(realm.SetGlobal("lent", *lent));
    const Value moved = hostValue(realm, "var c = structuredClone(lent, {transfer: [lent]}); c");
    EXPECT_EQ(hostRun(realm, "[lent.detached, c.byteLength, new Uint8Array(c)[3]].join()"), "true,4,4");
    EXPECT_EQ(BufferData(moved).bytes.data(), bytes);
    EXPECT_EQ(released, 0);
    ArrayBufferDetachKey key;
    auto keyed = NewArrayBufferWithOptions(realm, {bytes, 4, nullptr, nullptr}, {&key, false});
    ASSERT_TRUE(keyed);
    ASSERT_TRUE(realm.SetGlobal("keyed", *keyed));
    EXPECT_EQ(hostRun(realm, "try { structuredClone(keyed, {transfer: [keyed]}) } catch (e) { e.message }"),
              "DataCloneError: an ArrayBuffer with a host detach key could not be transferred");
  });
  ASSERT_TRUE(th);
  th->Join();
}

}  // namespace
}  // namespace zolt::engine
