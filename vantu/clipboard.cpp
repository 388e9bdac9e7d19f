// The clipboard module: operations bracketed on the main thread, lazy offers from a snapshot,
// release callbacks queued after the operation, and one platform change watch shared by every
// listener, whose stale callbacks a generation number recognises.
#include "vantu/clipboard.h"

#include <optional>
#include <string_view>
#include <utility>

#include "base/errorf.h"
#include "vantu/app.h"
#include "vantu/app_internal.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

ClipboardModule Clipboard;

namespace {

constexpr std::string_view kDragSession = "application/x-vantu-drag-session";

base::Error fromProvider() {
  return base::New("vantu: clipboard access from a clipboard provider");
}

ClipboardState& state() { return modules().clipboard; }

// Passes a release callback on through the main thread's queue; runs it now when the loop has
// stopped.
void queueRelease(std::function<void()> fn) {
  auto shared = std::make_shared<std::function<void()>>(std::move(fn));
  if (!Framework::Current().mainLoop().post([shared] { (*shared)(); })) (*shared)();
}

// One clipboard operation, main thread only: counts nesting; when the outermost ends, the
// releases that became due inside are queued and the idle hook runs.
template <typename F>
void withOperation(ClipboardState& s, F&& step) {
  ++s.depth;
  struct End {
    ClipboardState& s;
    ~End() {
      if (--s.depth > 0) return;
      auto due = std::exchange(s.pendingReleases, {});
      for (auto& fn : due) queueRelease(std::move(fn));
      if (s.idleHook) s.idleHook();
    }
  } end{s};
  step();
}

// Runs an error-returning step in a clipboard operation on the main thread.
template <typename F>
base::Error onMainOperation(F step) {
  base::Error result = loopStopped();
  onMain([&] {
    ClipboardState& s = state();
    if (s.closed) return;
    withOperation(s, [&] { result = step(s); });
  });
  return result;
}

// A platform read on the main thread; the empty value inside a provider, once closed or when
// the loop has stopped.
template <typename F, typename T = std::invoke_result_t<F&, platform::Clipboard&>>
T nativeValue(F read) {
  return onMainValue([&]() -> T {
    ClipboardState& s = state();
    if (s.inProvider || s.closed) return T{};
    T value{};
    withOperation(s, [&] { value = read(backend().Clipboard()); });
    return value;
  });
}

base::Status status(base::Error err) {
  if (err) return std::unexpected(std::move(err));
  return {};
}

// ---- write lifetimes ----

struct Lifetime {
  bool armed = false;
  bool released = false;
  bool notified = false;
  std::function<void()> onRelease;
};

void release(const std::shared_ptr<Lifetime>& lt) {
  lt->released = true;
  if (!lt->armed || lt->notified) return;
  lt->notified = true;
  auto fn = std::exchange(lt->onRelease, {});
  if (!fn) return;
  ClipboardState& s = state();
  if (s.depth > 0) {
    s.pendingReleases.push_back(std::move(fn));
  } else {
    queueRelease(std::move(fn));
  }
}

// The items the platform gets: one lazy representation per format of each snapshot item,
// produced with every clipboard access of the program refused.
transfer::Data lazyOffer(const transfer::Data& snapshot) {
  std::vector<transfer::Item> items;
  for (const transfer::Item& item : snapshot.Items()) {
    std::vector<transfer::Representation> reps;
    for (const transfer::Format& f : item.Formats()) {
      reps.push_back(transfer::Lazy(f, [item, f]() -> base::Result<transfer::Blob> {
        ClipboardState& s = state();
        const bool outer = std::exchange(s.inProvider, true);
        struct Restore {
          ClipboardState& s;
          bool outer;
          ~Restore() { s.inProvider = outer; }
        } restore{s, outer};
        return item.Read(f);
      }));
    }
    if (!reps.empty()) items.push_back(transfer::NewItem(std::move(reps)));
  }
  return transfer::NewData(std::move(items));
}

// A PNG's signature and leading header chunk.
base::Error checkPNG(std::string_view b) {
  static constexpr std::string_view kSig("\x89PNG\r\n\x1a\n", 8);
  if (!b.starts_with(kSig)) return base::New("png: not a PNG file");
  if (b.size() < 33 || b.substr(12, 4) != "IHDR" ||
      b.substr(8, 4) != std::string_view("\0\0\0\x0d", 4)) {
    return base::New("png: invalid format: missing or bad IHDR chunk");
  }
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) |
           (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
  };
  if (be32(16) == 0 || be32(20) == 0) return base::New("png: invalid format: zero image size");
  return {};
}

// ---- change watch ----

void schedule();

void delivery(std::uint64_t g) {
  ClipboardState& s = state();
  if (g != s.generation) return;
  s.queued = false;
  if (s.depth > 0 || s.firing || s.closed) return;
  s.dirty = false;
  s.firing = true;
  struct End {
    ClipboardState& s;
    ~End() {
      s.firing = false;
      schedule();
    }
  } end{s};
  for (auto& fn : s.watchers.snapshot()) {
    if (s.generation != g) break;
    fn();
  }
}

void schedule() {
  ClipboardState& s = state();
  if (!s.dirty || s.queued || s.firing || s.closed || s.depth > 0 || !s.watching) return;
  s.queued = true;
  const std::uint64_t g = s.generation;
  (void)Framework::Current().mainLoop().post([g] { delivery(g); });
}

void halt() {
  ClipboardState& s = state();
  ++s.generation;
  s.dirty = false;
  s.queued = false;
  if (s.watching) {
    s.watching = false;
    if (auto stop = std::exchange(s.stop, {})) stop();
  }
}

void closeWatch() {
  state().watchers.clear();
  halt();
}

void sync() {
  ClipboardState& s = state();
  if (s.closed) return;
  if (!s.hooked) {
    s.hooked = true;
    s.idleHook = schedule;
    App().OnQuit(closeWatch);
  }
  if (s.watchers.len() == 0) {
    if (s.watching) halt();
    return;
  }
  if (s.watching) return;
  const std::uint64_t g = ++s.generation;
  auto stop = backend().Clipboard().WatchChanges([g] {
    ClipboardState& st = state();
    if (g != st.generation) return;
    st.dirty = true;
    schedule();
  });
  if (!stop) return;  // tried again at the next update
  s.watching = true;
  s.stop = std::move(*stop);
}

void update() {
  if (App().IsReady()) {
    onMain(sync);
  } else {
    App().WhenReady(sync);
  }
}

}  // namespace

// ---- operations ----

base::Status ClipboardModule::Write(transfer::Data data) { return Write(std::move(data), {}); }

base::Status ClipboardModule::Write(transfer::Data data, ClipboardOptions options) {
  requireInitialized("Clipboard.Write");
  for (const auto& f : data.Formats()) {
    if (f == kDragSession) {
      return std::unexpected(
          base::New("vantu: clipboard cannot contain a process-local drag session"));
    }
  }
  return status(onMainOperation([&](ClipboardState& s) -> base::Error {
    if (s.inProvider) return fromProvider();
    auto lt = std::make_shared<Lifetime>();
    lt->onRelease = std::move(options.OnRelease);
    transfer::Data offer = lazyOffer(data.Snapshot());
    auto written =
        backend().Clipboard().WriteData(std::move(offer), options.Concealed, [lt] { release(lt); });
    if (!written) {
      lt->onRelease = {};
      return written.error();
    }
    lt->armed = true;
    if (lt->released) release(lt);
    return {};
  }));
}

base::Result<transfer::Data> ClipboardModule::Read(std::vector<transfer::Format> formats) {
  requireInitialized("Clipboard.Read");
  transfer::Data out;
  base::Error err = onMainOperation([&](ClipboardState& s) -> base::Error {
    if (s.inProvider) return fromProvider();
    auto got = backend().Clipboard().ReadData(formats);
    if (!got) return got.error();
    out = std::move(*got);
    return {};
  });
  if (err) return std::unexpected(err);
  return out;
}

base::Result<std::string> ClipboardModule::ReadFormat(transfer::Format format) {
  requireInitialized("Clipboard.ReadFormat");
  auto data = Read({format});
  if (!data) return std::unexpected(data.error());
  auto bytes = data->Read(format);
  if (!bytes) return std::unexpected(bytes.error());
  return bytes->value_or(std::string());
}

base::Result<std::vector<std::string>> ClipboardModule::ReadFiles() {
  requireInitialized("Clipboard.ReadFiles");
  auto data =
      Read({transfer::Format(transfer::FormatFileList), transfer::Format(transfer::FormatURIList)});
  if (!data) return std::unexpected(data.error());
  return data->Files();
}

base::Status ClipboardModule::WriteFiles(const std::vector<std::string>& paths) {
  requireInitialized("Clipboard.WriteFiles");
  auto data = transfer::FileData(paths);
  if (!data) return std::unexpected(data.error());
  return Write(std::move(*data));
}

void ClipboardModule::WriteText(std::string text) {
  requireInitialized("Clipboard.WriteText");
  (void)Write(transfer::TextData(std::move(text)));
}

void ClipboardModule::WriteHTML(std::string html) {
  requireInitialized("Clipboard.WriteHTML");
  (void)Write(transfer::NewData({transfer::NewItem(
      {transfer::Bytes("text/html", html), transfer::Bytes("text/plain", html)})}));
}

base::Status ClipboardModule::WriteImage(std::string png) {
  requireInitialized("Clipboard.WriteImage");
  if (base::Error err = checkPNG(png)) return std::unexpected(err);
  return Write(
      transfer::NewData({transfer::NewItem({transfer::Bytes("image/png", std::move(png))})}));
}

std::string ClipboardModule::ReadText() {
  requireInitialized("Clipboard.ReadText");
  return nativeValue([](platform::Clipboard& c) { return c.ReadText(); });
}

std::string ClipboardModule::ReadHTML() {
  requireInitialized("Clipboard.ReadHTML");
  return nativeValue([](platform::Clipboard& c) { return c.ReadHTML(); });
}

std::string ClipboardModule::ReadImage() {
  requireInitialized("Clipboard.ReadImage");
  return nativeValue([](platform::Clipboard& c) { return c.ReadImage(); });
}

std::vector<transfer::Format> ClipboardModule::Formats() {
  requireInitialized("Clipboard.Formats");
  return nativeValue([](platform::Clipboard& c) { return c.Formats(); });
}

std::vector<std::string> ClipboardModule::AvailableFormats() {
  requireInitialized("Clipboard.AvailableFormats");
  return nativeValue([](platform::Clipboard& c) { return c.AvailableFormats(); });
}

void ClipboardModule::Clear() {
  requireInitialized("Clipboard.Clear");
  onMain([] {
    ClipboardState& s = state();
    if (s.inProvider || s.closed) return;
    withOperation(s, [] { backend().Clipboard().Clear(); });
  });
}

base::Status ClipboardModule::Flush() {
  requireInitialized("Clipboard.Flush");
  return status(onMainOperation([](ClipboardState& s) -> base::Error {
    if (s.inProvider) return fromProvider();
    auto st = backend().Clipboard().Flush();
    return st ? base::Error{} : st.error();
  }));
}

std::function<void()> ClipboardModule::OnChanged(std::function<void()> fn) {
  auto remove = state().watchers.add(std::move(fn));
  update();
  return [remove] {
    remove();
    update();
  };
}

}  // namespace vantu
