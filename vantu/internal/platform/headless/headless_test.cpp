#include "vantu/internal/platform/headless/headless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "vantu/internal/platform/headless/handler_testing.h"

namespace vantu::platform::headless {
namespace {

using std::chrono::milliseconds;

// Records the waits Step asks for and returns at once, as if the time had passed.
class InstantClock final : public Clock {
 public:
  std::vector<milliseconds> waits;
  bool WaitFor(std::condition_variable&, std::unique_lock<std::mutex>&, milliseconds timeout,
               const std::function<bool()>& ready) override {
    waits.push_back(timeout);
    return ready();
  }
};

// Waits for real, but far longer than any test should take: a wait that ends by its condition
// proves the wake-up arrived; one that times out fails the test instead of hanging it.
class PatientClock final : public Clock {
 public:
  std::atomic<bool> waiting{false};
  bool woke = false;
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, milliseconds,
               const std::function<bool()>& ready) override {
    waiting = true;
    woke = cv.wait_for(lock, std::chrono::seconds(60), ready);
    return woke;
  }
};

Options clocked(Clock* clock) {
  Options o;
  o.StepClock = clock;
  return o;
}

struct Fixture {
  explicit Fixture(Options o = {}) : backend(New(std::move(o))), driver(*Driver::For(*backend)) {}
  std::unique_ptr<platform::Backend> backend;
  Driver driver;
  TestHandler handler;
};

TEST(Headless, SignalsCoalesceIntoOneDispatch) {
  InstantClock clock;
  Fixture f(clocked(&clock));
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  int dispatches = 0;
  f.handler.OnDispatch = [&] {
    if (++dispatches == 1) f.backend->Signal();  // a signal during the dispatch: one more
  };
  constexpr int kThreads = 8, kEach = 125;
  {
    std::barrier start(kThreads);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kEach; ++i) f.backend->Signal();
      });
    }
  }
  f.backend->Step();
  EXPECT_EQ(dispatches, 2);
  f.backend->Step();
  EXPECT_EQ(dispatches, 2);
  EXPECT_EQ(f.driver.Dispatches(), 2u);
}

TEST(Headless, SignalAndWakeBeforeInitDoNothing) {
  InstantClock clock;
  Fixture f(clocked(&clock));
  f.backend->Signal();
  f.backend->Wake();
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  f.backend->Step();
  EXPECT_EQ(f.driver.Dispatches(), 0u);
  EXPECT_EQ(clock.waits, std::vector<milliseconds>{kStepWait});  // nothing queued: a full wait
}

TEST(Headless, InitFailureIsInjectable) {
  Options o;
  o.InitError = base::New("vantu: cannot create the application window");
  Fixture f(o);
  auto st = f.backend->Init(f.handler, {});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "vantu: cannot create the application window");
  EXPECT_FALSE(f.driver.Initialized());
  f.backend->Signal();
  EXPECT_EQ(f.driver.Dispatches(), 0u);
}

TEST(Headless, StepWaitsAtMostHalfASecond) {
  InstantClock clock;
  Fixture f(clocked(&clock));
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  f.backend->Step();
  f.driver.Post([](AppHandler& h) { h.ThemeChanged(); });
  f.backend->Step();
  ASSERT_EQ(clock.waits.size(), 2u);
  for (auto w : clock.waits) EXPECT_LE(w, milliseconds(500));
  EXPECT_EQ(f.handler.Log, std::vector<std::string>{"ThemeChanged"});
}

TEST(Headless, WakeFromAnotherThreadEndsStep) {
  PatientClock clock;
  Fixture f(clocked(&clock));
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  std::jthread waker([&] {
    while (!clock.waiting) std::this_thread::yield();
    f.backend->Wake();
  });
  f.backend->Step();
  EXPECT_TRUE(clock.woke);
}

TEST(Headless, RunDeliversReadyAfterQueuedWorkAndQuitEndsIt) {
  Fixture f;
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  f.driver.Post([](AppHandler& h) { h.HotkeyPressed(1); });
  f.handler.OnDispatch = [&] { f.handler.Log.push_back("Dispatch"); };
  f.backend->Signal();
  f.handler.OnReady = [&] { f.driver.Post([&](AppHandler&) { f.backend->Quit(); }); };
  EXPECT_TRUE(f.backend->Run());
  EXPECT_EQ(f.handler.Log, (std::vector<std::string>{"HotkeyPressed 1", "Dispatch", "Ready"}));
}

TEST(Headless, QuitMetInANestedStepStillEndsRun) {
  InstantClock clock;
  Fixture f(clocked(&clock));
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  f.handler.OnReady = [&] {
    f.backend->Quit();
    f.driver.Post([](AppHandler& h) { h.ThemeChanged(); });
    f.backend->Step();  // a nested wait: dispatches what is queued, leaves the quit
    f.backend->Step();
  };
  EXPECT_TRUE(f.backend->Run());
  EXPECT_EQ(f.handler.Log, (std::vector<std::string>{"Ready", "ThemeChanged"}));
}

TEST(Headless, DriverPostsFromOtherThreads) {
  Fixture f;
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  std::thread::id ran_on;
  f.handler.OnReady = [&] {
    std::jthread([d = f.driver, &f, &ran_on]() mutable {
      d.Post([&](AppHandler& h) {
        ran_on = std::this_thread::get_id();
        h.MenuItemClicked(7);
        f.backend->Quit();
      });
    });
  };
  EXPECT_TRUE(f.backend->Run());
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(f.handler.Log, (std::vector<std::string>{"Ready", "MenuItemClicked 7"}));
}

TEST(Headless, IsMainThreadIsTheCreatingThread) {
  Fixture f;
  EXPECT_TRUE(f.backend->IsMainThread());
  bool other = true;
  std::jthread([&] { other = f.backend->IsMainThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(Headless, ServicesAnswerUnsupportedOrEmpty) {
  Fixture f;
  auto& b = *f.backend;
  std::vector<base::Error> errs = {
      b.Shell().OpenExternal("https://example.invalid/").error(),
      b.NewFileWatch(nullptr).error(),
  };
  for (const auto& e : errs) {
    EXPECT_TRUE(base::Is(e, base::ErrUnsupported)) << base::ToString(e);
    EXPECT_EQ(e.message(), "not supported on this platform");
  }
  EXPECT_EQ(b.Clipboard().ReadText(), "");
  EXPECT_TRUE(b.Screen().Displays().empty());
  // Secrets live in memory.
  EXPECT_TRUE(base::Is(b.Secrets().Secret("s", "a").error(), ErrSecretNotFound));
  ASSERT_TRUE(b.Secrets().SetSecret("s", "a", "v"));
  EXPECT_EQ(*b.Secrets().Secret("s", "a"), "v");
  EXPECT_FALSE(b.Secrets().Secret("t", "a"));
  ASSERT_TRUE(b.Secrets().DeleteSecret("s", "a"));
  EXPECT_TRUE(base::Is(b.Secrets().DeleteSecret("s", "a").error(), ErrSecretNotFound));
  EXPECT_FALSE(NotificationSendersSupported(b));
  EXPECT_EQ(PanelCapabilitiesOf(b.Screen()).Positioned, true);
  ASSERT_NE(As<ExitBackend>(b), nullptr);
  As<ExitBackend>(b)->Exiting();
  EXPECT_TRUE(f.driver.Exited());
}

TEST(Headless, DialogsAnswerLaterOnTheMainThread) {
  InstantClock clock;
  Fixture f(clocked(&clock));
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  auto opts = std::make_shared<MessageBoxOptions>();
  opts->CancelID = 2;
  int response = -1;
  f.backend->Dialogs().ShowMessageBox(
      nullptr, opts, [&](MessageBoxResult r, base::Error) { response = r.Response; });
  EXPECT_EQ(response, -1);
  f.backend->Step();
  EXPECT_EQ(response, 2);
}

std::vector<std::uint8_t> solid(int w, int h, int stride, std::uint8_t v) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(stride) * h, 0xEE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * 4; ++x) px[static_cast<std::size_t>(y) * stride + x] = v;
  }
  return px;
}

TEST(Headless, SurfaceKeepsTheLastFrame) {
  Fixture f;
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  auto opts = std::make_shared<WindowOptions>();
  opts->Title = "main";
  opts->Surface = true;
  opts->Width = 4;
  opts->Height = 2;
  auto win = f.backend->NewWindow(opts, nullptr);
  ASSERT_TRUE(win);
  Surface* s = (*win)->Surface();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(f.driver.Title(0), "main");
  EXPECT_FALSE(f.driver.LastFrame(0));

  auto a = solid(4, 2, 20, 1);  // padded rows: the kept frame is packed
  s->PresentPixels(a, 20, 4, 2);
  s->PresentPixels(std::span(a).first(20), 20, 4, 2);  // shorter than stride × height: ignored
  s->PresentPixels(a, 20, 0, 2);                       // zero width: ignored
  auto frame = f.driver.LastFrame(0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->Width, 4);
  EXPECT_EQ(frame->Presented, 1u);
  EXPECT_EQ(frame->Pixels, std::string(32, '\1'));

  auto* damage = As<DamageSurface>(s);
  ASSERT_NE(damage, nullptr);
  auto b = solid(4, 2, 16, 9);
  const Rect changed[] = {{1, 1, 2, 5}};  // clipped to the frame
  damage->PresentDamage(b, 4, 2, 16, changed);
  frame = f.driver.LastFrame(0);
  std::string want(32, '\1');
  for (int i = (1 * 4 + 1) * 4; i < (1 * 4 + 3) * 4; ++i) want[i] = '\x09';
  EXPECT_EQ(frame->Pixels, want);
  EXPECT_EQ(frame->Presented, 2u);

  (*win)->Close();
  EXPECT_TRUE(f.driver.Closed(0));
}

class FrameHandler : public WindowHandler {
 public:
  std::vector<SurfaceEventKind> events;
  int closed = 0;
  void AudibleChanged(bool) override {}
  AuthResponse AuthRequested(const AuthRequest&) override { return {}; }
  void Blurred() override {}
  void CaptureStateChanged(CaptureKind, CaptureState) override {}
  bool CertificateError(const platform::CertificateError&) override { return false; }
  ClientCertificateResponse ClientCertificateRequested(const ClientCertificateRequest&) override {
    return {};
  }
  void Closed() override { ++closed; }
  void ClosedByPage() override {}
  ContextMenuResponse ContextMenu(platform::ContextMenu*) override { return {}; }
  void DownloadFinished(std::string, std::string, base::Error) override {}
  std::string DownloadStarted(std::string, std::string) override { return {}; }
  void EnteredFullScreen() override {}
  void Focused() override {}
  bool HandlesCertificateErrors() override { return false; }
  bool HandlesClientCertificates() override { return false; }
  bool HandlesContextMenu() override { return false; }
  void LeftFullScreen() override {}
  void LoadFailed(std::string, int, std::string) override {}
  void LoadFinished() override {}
  void Maximized() override {}
  void MenuItemClicked(int) override {}
  void Message(std::string) override {}
  void Minimized() override {}
  void Moved() override {}
  void NavigationCommitted(std::string) override {}
  void NavigationStarted(std::string) override {}
  std::shared_ptr<platform::Window> NewWindow(const NewWindowRequest&) override { return {}; }
  bool PermissionRequested(std::vector<std::string>, std::string) override { return false; }
  void RenderProcessGone(std::string) override {}
  void Resized() override {}
  void Restored() override {}
  void SchemeDownload(std::string) override {}
  void SchemeRequest(platform::SchemeRequest*) override {}
  bool ShouldClose() override { return true; }
  bool SurfaceEvent(const platform::SurfaceEvent& e) override {
    events.push_back(e.Kind);
    return true;
  }
  void TitleBarChanged() override {}
  void TitleChanged(std::string) override {}
  void Unmaximized() override {}
  bool WillNavigate(const platform::Navigation&) override { return true; }
};

TEST(Headless, FramesAndSurfaceEventsReachTheHandlerFromTheLoop) {
  InstantClock clock;
  Fixture f(clocked(&clock));
  ASSERT_TRUE(f.backend->Init(f.handler, {}));
  auto handler = std::make_shared<FrameHandler>();
  auto opts = std::make_shared<WindowOptions>();
  opts->Surface = true;
  auto win = f.backend->NewWindow(opts, handler);
  ASSERT_TRUE(win);
  (*win)->Surface()->RequestFrame();
  (*win)->Surface()->RequestFrame();  // merged with the first
  SurfaceEvent key;
  key.Kind = SurfaceEventKind::KeyDown;
  f.driver.PostSurfaceEvent(0, key);
  EXPECT_TRUE(handler->events.empty());
  f.backend->Step();
  EXPECT_EQ(handler->events,
            (std::vector<SurfaceEventKind>{SurfaceEventKind::Frame, SurfaceEventKind::KeyDown}));
  (*win)->Close();
  (*win)->Close();
  f.backend->Step();
  EXPECT_EQ(handler->closed, 1);
}

}  // namespace
}  // namespace vantu::platform::headless
