// The main-thread queue and the listener lists against their public peers in the same run:
// post and drain with 1 and 4 producers and the blocking round trip against Boost.Asio's
// io_context, firing 0, 1 and 8 listeners against Boost.Signals2.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/signals2/signal.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "vantu/framework.h"
#include "vantu/internal/platform/headless/handler_testing.h"
#include "vantu/internal/platform/headless/headless.h"
#include "vantu/listeners_internal.h"
#include "vantu/mainloop_internal.h"

namespace {

namespace headless = vantu::platform::headless;

constexpr int kBatch = 20000;

void BM_PostDrain_Vantu(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  headless::TestHandler handler;
  vantu::Framework fw([] { return headless::New(); });
  handler.OnDispatch = [&] { fw.mainLoop().drain(); };
  if (!fw.backend().Init(handler, {})) state.SkipWithError("init");
  fw.setInitialized();
  int count = 0;  // main thread only
  for (auto _ : state) {
    count = 0;
    std::vector<std::jthread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < kBatch / producers; ++i) vantu::postMain([&] { ++count; });
      });
    }
    while (count < kBatch) fw.backend().Step();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostDrain_Vantu)->Arg(1)->Arg(4)->UseRealTime();

void BM_PostDrain_Asio(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  boost::asio::io_context ctx(1);
  auto guard = boost::asio::make_work_guard(ctx);
  int count = 0;
  for (auto _ : state) {
    count = 0;
    std::vector<std::jthread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < kBatch / producers; ++i) boost::asio::post(ctx, [&] { ++count; });
      });
    }
    while (count < kBatch) ctx.run_one();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_PostDrain_Asio)->Arg(1)->Arg(4)->UseRealTime();

void BM_RoundTrip_Vantu(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  std::jthread main([&] {
    headless::TestHandler handler;
    vantu::Framework fw([] { return headless::New(); });
    handler.OnDispatch = [&] { fw.mainLoop().drain(); };
    handler.OnReady = [&] {
      std::lock_guard lock(mu);
      ready = true;
      cv.notify_all();
    };
    if (!fw.backend().Init(handler, {})) return;
    fw.setInitialized();
    fw.backend().Signal();
    (void)fw.backend().Run();
    fw.mainLoop().shutdown();
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ready; });
  }
  int count = 0;
  for (auto _ : state) vantu::onMain([&] { ++count; });
  vantu::postMain([] { vantu::backend().Quit(); });
  main.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_Vantu)->UseRealTime();

void BM_RoundTrip_Asio(benchmark::State& state) {
  boost::asio::io_context ctx(1);
  auto guard = boost::asio::make_work_guard(ctx);
  std::jthread main([&] { ctx.run(); });
  int count = 0;
  for (auto _ : state) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    boost::asio::post(ctx, [&] {
      ++count;
      std::lock_guard lock(mu);
      done = true;
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
  }
  guard.reset();
  ctx.stop();
  main.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTrip_Asio)->UseRealTime();

void BM_Fire_Vantu(benchmark::State& state) {
  vantu::listeners<void(int)> l;
  int sum = 0;
  for (int i = 0; i < state.range(0); ++i) l.add([&sum](int v) { sum += v; });
  for (auto _ : state) vantu::fire1(l, 1);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Fire_Vantu)->Arg(0)->Arg(1)->Arg(8);

void BM_Fire_Signals2(benchmark::State& state) {
  boost::signals2::signal<void(int)> sig;
  int sum = 0;
  for (int i = 0; i < state.range(0); ++i) sig.connect([&sum](int v) { sum += v; });
  for (auto _ : state) sig(1);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Fire_Signals2)->Arg(0)->Arg(1)->Arg(8);

}  // namespace
