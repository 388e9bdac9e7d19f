// Bytecode that the verifier accepts but that reaches past the environment chain or past an
// environment's slots: the run ends with an internal TypeError, never a stray read. A handler
// that leads back to earlier code polls the interrupt word like a backward jump.
#include <gtest/gtest.h>

#include <string>

#include "zolt/bytecode/testasm.h"
#include "zolt/engine/engine.h"
#include "zolt/bytecode/verify.h"
#include "zolt/gc/heap.h"

namespace zolt::engine {
namespace {

std::string envRunAsm(Dispatch d, const char* text, std::uint16_t captured) {
  auto fn = std::make_shared<bytecode::Function>();
  fn->Name = "env";
  fn->Kind = bytecode::Kind::Script;
  fn->NumRegs = 4;
  fn->Code = bytecode::testasm::Assemble(text).code;
  for (std::uint16_t i = 0; i < captured; i++) fn->CaptureLayout.push_back(bytecode::kCaptureUnset);
  if (auto st = bytecode::VerifyRegisters(*fn); !st) return "rejected: " + st.error().message();
  gc::Heap heap;
  auto realm = NewRealmWith(heap, RealmOptions{.dispatch = d});
  if (!realm) return "realm: " + realm.error().message();
  auto r = RunScript(**realm, fn);
  if (!r) {
    if (const Exception* ex = base::As<Exception>(r.error())) return ex->Error();
    return r.error().message();
  }
  return ValueText(**realm, *r);
}

TEST(InterpEnvWalks, ReachingPastTheChainIsAnInternalError) {
  struct Case {
    const char* name;
    const char* text;
    std::uint16_t captured;
    const char* want;
  };
  const Case cases[] = {
      {"slot in range", "LoadInt 0 7\nSetEnv 0 0 1\nGetEnv0 1 0 1\nRet 1", 2, "7"},
      {"slot past the environment", "GetEnv0 0 0 5\nRet 0", 2,
       "TypeError: internal: GetEnv0 expects an environment slot"},
      {"depth past the chain", "GetEnv 0 3 0\nRet 0", 1,
       "TypeError: internal: GetEnv expects an environment slot"},
      {"store past the chain", "SetEnv 0 2 0\nRetUndef", 1,
       "TypeError: internal: SetEnv expects an environment slot"},
      {"pop past the chain", "PopEnv\nPopEnv\nGetEnv0 0 0 0\nRet 0", 1,
       "TypeError: internal: PopEnv expects an environment slot"},
      {"wide slot", "GetEnvW 0 0 9\nRet 0", 1, "TypeError: internal: GetEnvW expects an environment slot"},
      {"compare with an environment operand", "LoadInt 0 1\nJmpLt 0 @end 0x10500\nend:\nRetUndef", 1,
       "TypeError: internal: JmpLt expects an environment slot"},
  };
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(envRunAsm(d, c.text, c.captured), c.want);
    }
  }
}

TEST(InterpEnvWalks, FrameWithoutRegisters) {
  auto fn = std::make_shared<bytecode::Function>();
  fn->Name = "empty";
  fn->Kind = bytecode::Kind::Script;
  fn->Code = bytecode::testasm::Assemble("RetUndef").code;
  ASSERT_TRUE(bytecode::VerifyRegisters(*fn).has_value());
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  ASSERT_TRUE(realm);
  auto r = RunScript(**realm, fn);
  ASSERT_TRUE(r);
  EXPECT_TRUE(object::IsUndefined(*r));
}

// Environments of medium and large cells, collected while more are made: their headers keep
// what the allocator marked in them.
TEST(InterpEnvWalks, MediumAndLargeEnvironmentsSurviveCollections) {
  auto fn = std::make_shared<bytecode::Function>();
  fn->Name = "big";
  fn->Kind = bytecode::Kind::Script;
  fn->NumRegs = 2;
  std::string text;
  for (int i = 0; i < 3; i++) text += "PushEnv 0 6746\nPushEnv 0 23258\nPushEnv 0 512\nPushEnv 0 23130\n";
  text += "LoadInt 0 5\nSetEnv 0 3 7\nGetEnv 1 3 7\nRet 1";
  fn->Code = bytecode::testasm::Assemble(text).code;
  ASSERT_TRUE(bytecode::VerifyRegisters(*fn).has_value());
  gc::Heap heap;
  auto realm = NewRealmWith(heap);
  ASSERT_TRUE(realm);
  auto r = RunScript(**realm, fn);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(ValueText(**realm, *r), "5");
  heap.Collect();
}

base::Result<Value> envInterruptSelf(Realm& realm, Value, std::span<const Value>) {
  realm.Interrupt();
  return object::Undefined();
}

TEST(InterpHandlers, ThrowLoopThroughAHandlerEndsOnInterrupt) {
  for (Dispatch d : {Dispatch::Threaded, Dispatch::Switch}) {
    auto fn = std::make_shared<bytecode::Function>();
    fn->Name = "loop";
    fn->Kind = bytecode::Kind::Script;
    fn->NumRegs = 4;
    fn->ICCount = 1;
    bytecode::Const name;
    name.Kind = bytecode::ConstKind::String;
    name.Str = "stop";
    name.IsASCII = true;
    name.Key = true;
    fn->Consts.push_back(name);
    // 0: the handler's target; the throw at 4 lands there again and again.
    fn->Code = bytecode::testasm::Assemble("top:\nLoadInt 0 1\nGetGlobal 1 0:0\nCall 1 0 1\nThrow 0\n").code;
    bytecode::Handler h;
    h.Start = 0;
    h.End = static_cast<std::uint32_t>(fn->Code.size());
    h.Handler = 0;
    h.Kind = bytecode::HandlerKind::Catch;
    h.Reg = 2;
    fn->Handlers.push_back(h);
    ASSERT_TRUE(bytecode::VerifyRegisters(*fn).has_value());
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.dispatch = d});
    ASSERT_TRUE(realm);
    auto stop = NewNativeFunction(**realm, &envInterruptSelf, "stop", 0);
    ASSERT_TRUE(stop);
    ASSERT_TRUE((*realm)->SetGlobal("stop", *stop).has_value());
    auto r = RunScript(**realm, fn);
    ASSERT_FALSE(r);
    EXPECT_NE(base::As<InterruptedError>(r.error()), nullptr) << r.error().message();
  }
}

}  // namespace
}  // namespace zolt::engine
