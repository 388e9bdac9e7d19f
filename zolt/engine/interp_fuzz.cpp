// Runs every function that the bytecode verifiers accept (built from fuzz input as the verifier's
// fuzzer builds them) as a script of a fresh realm, under a memory limit and an interrupt after a
// time budget: whatever the bytecode does, the run ends with a value or an error, never a crash
// or a sanitizer report.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "zolt/bytecode/fuzzgen.h"
#include "zolt/bytecode/verify.h"
#include "zolt/engine/engine.h"
#include "zolt/gc/heap.h"

namespace {

using namespace zolt;

constexpr std::int64_t kMemoryLimit = std::int64_t(64) << 20;
constexpr auto kTimeBudget = std::chrono::milliseconds(200);

// One watchdog for the process: interrupts the realm that has run past the budget.
class Watchdog {
 public:
  Watchdog() : thread_([this] { loop(); }) {}

  void Start(engine::Realm* realm) {
    std::lock_guard lock(mu_);
    realm_ = realm;
    deadline_ = std::chrono::steady_clock::now() + kTimeBudget;
    cv_.notify_one();
  }
  void Stop() {
    std::lock_guard lock(mu_);
    realm_ = nullptr;
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (realm_ == nullptr) {
        cv_.wait(lock);
        continue;
      }
      if (cv_.wait_until(lock, deadline_) == std::cv_status::timeout && realm_ != nullptr &&
          std::chrono::steady_clock::now() >= deadline_) {
        realm_->Interrupt();
        realm_ = nullptr;
      }
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  engine::Realm* realm_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
  std::thread thread_;  // runs for the process's lifetime
};

Watchdog& watchdog() {
  static auto* w = new Watchdog();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bytecode::fuzzgen::Reader in(data, size);
  auto fn = std::make_shared<bytecode::Function>(bytecode::fuzzgen::Build(in));
  if (fn->Kind != bytecode::Kind::Module) fn->Kind = bytecode::Kind::Script;
  if (!bytecode::VerifyRegisters(*fn).has_value()) return 0;
  gc::Heap heap(gc::HeapOptions{.limit = kMemoryLimit});
  auto realm = engine::NewRealmWith(heap);
  if (!realm) return 0;
  engine::Realm* rp = realm->get();
  heap.SetLimitInterrupt([rp] { rp->Interrupt(); });
  watchdog().Start(rp);
  if (fn->Kind == bytecode::Kind::Module) {
    (void)engine::EvaluateModule(*rp, fn);
  } else {
    (void)engine::RunScript(*rp, fn);
  }
  watchdog().Stop();
  return 0;
}
