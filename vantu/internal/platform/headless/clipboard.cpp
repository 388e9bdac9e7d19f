// The headless clipboard: an in-memory store of transfer data with an owner's release callback
// and change watches.
#include <utility>

#include "vantu/internal/platform/headless/headless_internal.h"

namespace vantu::platform::headless {

namespace {

bool hasRepresentations(const transfer::Data& d) { return !d.Formats().empty(); }

// Every representation of the formats asked for (all when none), produced now.
transfer::Data copyOf(const transfer::Data& d, std::vector<transfer::Format> formats,
                      base::Error* err) {
  if (formats.empty()) formats = d.Formats();
  auto got = d.Materialize(formats);
  if (got) return std::move(*got);
  if (!base::Is(got.error(), transfer::ErrUnavailable)) *err = got.error();
  return {};
}

std::string readOne(const transfer::Data& d, std::string_view format) {
  auto got = d.Read(format);
  return got && *got ? **got : std::string();
}

}  // namespace

void ClipboardStore::replace(transfer::Data d, std::function<void()> on_release,
                             const Later& later) {
  auto old = std::exchange(released, std::move(on_release));
  data = std::move(d);
  if (old) old();
  changed(later);
}

void ClipboardStore::changed(const Later& later) {
  for (const auto& [id, fn] : watches) {
    later([this, id = id] {
      auto it = watches.find(id);
      if (it != watches.end()) it->second();
    });
  }
}

std::vector<std::string> MemoryClipboard::AvailableFormats() { return Formats(); }

void MemoryClipboard::Clear() { state_.clipboard.replace({}, {}, later_); }

void MemoryClipboard::Close() { state_.clipboard.watches.clear(); }

base::Status MemoryClipboard::Flush() {
  // The system keeps its own copy; the program's data is let go.
  ClipboardStore& c = state_.clipboard;
  base::Error err;
  transfer::Data kept = copyOf(c.data, {}, &err);
  if (err) return std::unexpected(err);
  c.data = std::move(kept);
  if (auto release = std::exchange(c.released, {})) release();
  return {};
}

std::vector<transfer::Format> MemoryClipboard::Formats() { return state_.clipboard.data.Formats(); }

base::Result<transfer::Data> MemoryClipboard::ReadData(std::vector<transfer::Format> formats) {
  base::Error err;
  transfer::Data d = copyOf(state_.clipboard.data, std::move(formats), &err);
  if (err) return std::unexpected(err);
  return d;
}

std::string MemoryClipboard::ReadHTML() { return readOne(state_.clipboard.data, "text/html"); }
std::string MemoryClipboard::ReadImage() { return readOne(state_.clipboard.data, "image/png"); }
std::string MemoryClipboard::ReadText() { return readOne(state_.clipboard.data, "text/plain"); }

base::Result<Release> MemoryClipboard::WatchChanges(std::function<void()> changed) {
  ClipboardStore& c = state_.clipboard;
  const std::uint64_t id = ++c.nextWatch;
  c.watches[id] = std::move(changed);
  return Release([&c, id] { c.watches.erase(id); });
}

base::Status MemoryClipboard::WriteData(transfer::Data data, bool, std::function<void()> released) {
  {
    std::lock_guard lock(state_.mu);
    auto it = state_.app.Fail.find("Clipboard.WriteData");
    if (it != state_.app.Fail.end()) return std::unexpected(it->second);
  }
  ClipboardStore& c = state_.clipboard;
  ++c.writes;
  if (!hasRepresentations(data)) {
    // Empty data clears the clipboard; nobody holds the written data.
    c.replace({}, {}, later_);
    if (released) released();
    return {};
  }
  c.replace(std::move(data), std::move(released), later_);
  return {};
}

void MemoryClipboard::WriteHTML(std::string html) {
  (void)WriteData(transfer::NewData({transfer::NewItem(
                      {transfer::Bytes("text/html", html), transfer::Bytes("text/plain", html)})}),
                  false, {});
}

base::Status MemoryClipboard::WriteImage(std::string png) {
  return WriteData(
      transfer::NewData({transfer::NewItem({transfer::Bytes("image/png", std::move(png))})}), false,
      {});
}

void MemoryClipboard::WriteText(std::string text) {
  (void)WriteData(transfer::TextData(std::move(text)), false, {});
}

// ---- driver ----

void Driver::WriteClipboard(transfer::Data data) {
  State* s = state_.get();
  auto write = [s, data = std::move(data)] {
    Later later = [s](std::function<void()> fn) {
      s->Push({State::Kind::kCall, [fn = std::move(fn)](AppHandler&) { fn(); }});
    };
    s->clipboard.replace(data, {}, later);
  };
  if (std::this_thread::get_id() == s->main) {
    write();
  } else {
    s->Push({State::Kind::kCall, [write = std::move(write)](AppHandler&) { write(); }});
  }
}

std::size_t Driver::ClipboardWatches() const { return state_->clipboard.watches.size(); }
std::uint64_t Driver::ClipboardWrites() const { return state_->clipboard.writes; }

}  // namespace vantu::platform::headless
