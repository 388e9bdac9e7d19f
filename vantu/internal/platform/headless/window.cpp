// Headless windows and surfaces: window state is kept in memory, page operations answer
// unsupported or empty, and a surface keeps the last frame presented to it.
#include <algorithm>
#include <cstring>
#include <utility>

#include "vantu/internal/platform/headless/window_internal.h"

namespace vantu::platform::headless {

HeadlessWindow::HeadlessWindow(std::shared_ptr<State> state, std::shared_ptr<WindowRecord> record,
                               std::shared_ptr<const WindowOptions> options,
                               std::shared_ptr<WindowHandler> handler)
    : state_(std::move(state)),
      record_(std::move(record)),
      handler_(std::move(handler)),
      title_(options->Title),
      bounds_{options->X, options->Y, options->Width, options->Height},
      opacity_(options->Opacity),
      resizable_(options->Resizable),
      movable_(options->Movable),
      minimizable_(options->Minimizable),
      maximizable_(options->Maximizable),
      closable_(options->Closable),
      always_on_top_(options->AlwaysOnTop),
      shadow_(options->HasShadow) {
  if (options->StateBounds) bounds_ = *options->StateBounds;
  if (options->Surface) surface_ = std::make_unique<HeadlessSurface>(*this);
}

HeadlessWindow::~HeadlessWindow() = default;

void HeadlessWindow::later(std::function<void(HeadlessWindow&)> fn) {
  std::weak_ptr<HeadlessWindow> weak = weak_from_this();
  state_->Push({State::Kind::kCall, [weak, fn = std::move(fn)](AppHandler&) {
                  if (auto w = weak.lock()) fn(*w);
                }});
}

bool HeadlessWindow::deliver(const platform::SurfaceEvent& event) {
  if (closed_ || !handler_) return false;
  return handler_->SurfaceEvent(event);
}

// ---- page operations: a headless window shows no page ----
void HeadlessWindow::CallAsyncFunction(std::string,
                                       std::function<void(std::string, base::Error)> done) {
  later([done = std::move(done)](HeadlessWindow&) { done({}, ErrUnsupported); });
}
bool HeadlessWindow::CanGoBack() { return false; }
bool HeadlessWindow::CanGoForward() { return false; }
void HeadlessWindow::CapturePage(std::function<void(std::string, base::Error)> done) {
  later([done = std::move(done)](HeadlessWindow&) { done({}, ErrUnsupported); });
}
platform::CaptureState HeadlessWindow::CaptureState(CaptureKind) { return 0; }
void HeadlessWindow::CloseDevTools() {}
std::vector<std::string> HeadlessWindow::DroppedFiles() { return {}; }
void HeadlessWindow::Eval(std::string) {}
int HeadlessWindow::GPUProcessID() { return 0; }
void HeadlessWindow::GoBack() {}
void HeadlessWindow::GoForward() {}
bool HeadlessWindow::IsAudible() { return false; }
bool HeadlessWindow::IsAudioMuted() { return false; }
bool HeadlessWindow::IsDevToolsOpened() { return false; }
bool HeadlessWindow::IsLoading() { return false; }
void HeadlessWindow::LoadFile(std::string, std::string) {}
void HeadlessWindow::LoadHTML(std::string, std::string) {}
void HeadlessWindow::LoadURL(std::string) {}
void HeadlessWindow::OpenDevTools() {}
void HeadlessWindow::PictureInPictureActive(std::function<void(bool)> done) {
  later([done = std::move(done)](HeadlessWindow&) { done(false); });
}
void HeadlessWindow::Print() {}
void HeadlessWindow::PrintToPDF(PDFOptions, std::function<void(std::string, base::Error)> done) {
  later([done = std::move(done)](HeadlessWindow&) { done({}, ErrUnsupported); });
}
int HeadlessWindow::ProcessID() { return 0; }
void HeadlessWindow::Reload(bool) {}
bool HeadlessWindow::RestoreSessionState(std::string_view) { return false; }
std::string HeadlessWindow::SessionState() { return {}; }
void HeadlessWindow::SetAudioMuted(bool) {}
void HeadlessWindow::SetCaptureState(CaptureKind, platform::CaptureState) {}
void HeadlessWindow::SetContentRules(std::vector<std::any>) {}
void HeadlessWindow::SetUserAgent(std::string) {}
void HeadlessWindow::SetUserScripts(std::vector<UserScript>) {}
void HeadlessWindow::SetZoom(double) {}
void HeadlessWindow::StopLoading() {}
void HeadlessWindow::TogglePictureInPicture() {}
std::string HeadlessWindow::URL() { return {}; }
std::string HeadlessWindow::UserAgent() { return {}; }
std::uintptr_t HeadlessWindow::WebViewHandle() { return 0; }
double HeadlessWindow::Zoom() { return 0; }

// ---- window operations ----
void HeadlessWindow::Blur() { focused_ = false; }
Rect HeadlessWindow::Bounds() { return bounds_; }
void HeadlessWindow::Center() {}
void HeadlessWindow::Close() {
  if (closed_) return;
  closed_ = true;
  visible_ = false;
  {
    std::lock_guard lock(state_->mu);
    record_->closed = true;
  }
  // Closed is reported from the loop, never from inside the caller's own call.
  later([](HeadlessWindow& w) {
    if (w.handler_) w.handler_->Closed();
  });
}
Rect HeadlessWindow::ContentBounds() { return bounds_; }
double HeadlessWindow::CornerRadius() { return 0; }
void HeadlessWindow::FlashFrame(bool) {}
void HeadlessWindow::Focus() {
  if (!closed_) focused_ = true;
}
std::uintptr_t HeadlessWindow::Handle() { return 0; }
bool HeadlessWindow::HasShadow() { return shadow_; }
void HeadlessWindow::Hide() { visible_ = false; }
bool HeadlessWindow::IgnoresMouseEvents() { return ignore_mouse_; }
bool HeadlessWindow::IsAlwaysOnTop() { return always_on_top_; }
bool HeadlessWindow::IsClosable() { return closable_; }
bool HeadlessWindow::IsFocused() { return focused_; }
bool HeadlessWindow::IsFullScreen() { return fullscreen_; }
bool HeadlessWindow::IsMaximizable() { return maximizable_; }
bool HeadlessWindow::IsMaximized() { return maximized_; }
bool HeadlessWindow::IsMinimizable() { return minimizable_; }
bool HeadlessWindow::IsMinimized() { return minimized_; }
bool HeadlessWindow::IsMovable() { return movable_; }
bool HeadlessWindow::IsResizable() { return resizable_; }
bool HeadlessWindow::IsVisible() { return visible_; }
void HeadlessWindow::Maximize() { maximized_ = !closed_; }
void HeadlessWindow::Minimize() { minimized_ = !closed_; }
double HeadlessWindow::Opacity() { return opacity_; }
void HeadlessWindow::PlaceFlyout(const Flyout&, Size size) {
  bounds_.Width = size.Width;
  bounds_.Height = size.Height;
}
void HeadlessWindow::Restore() { maximized_ = minimized_ = false; }
void HeadlessWindow::SetActiveAppearance(bool) {}
void HeadlessWindow::SetAlwaysOnTop(bool on) { always_on_top_ = on; }
void HeadlessWindow::SetAutoHideMenu(bool) {}
void HeadlessWindow::SetBackgroundColor(Color) {}
void HeadlessWindow::SetBounds(Rect bounds) {
  if (!closed_) bounds_ = bounds;
}
void HeadlessWindow::SetClosable(bool on) { closable_ = on; }
void HeadlessWindow::SetContentBounds(Rect bounds) { SetBounds(bounds); }
void HeadlessWindow::SetContentProtection(bool) {}
void HeadlessWindow::SetDocumentEdited(bool) {}
void HeadlessWindow::SetFullScreen(bool on) { fullscreen_ = on && !closed_; }
void HeadlessWindow::SetHasShadow(bool on) { shadow_ = on; }
base::Status HeadlessWindow::SetIcon(std::string_view) { return {}; }
void HeadlessWindow::SetIgnoreMouseEvents(bool on) { ignore_mouse_ = on; }
void HeadlessWindow::SetMaximizable(bool on) { maximizable_ = on; }
void HeadlessWindow::SetMaximumSize(Size) {}
void HeadlessWindow::SetMenu(std::shared_ptr<Menu>) {}
void HeadlessWindow::SetMinimizable(bool on) { minimizable_ = on; }
void HeadlessWindow::SetMinimumSize(Size) {}
void HeadlessWindow::SetMovable(bool on) { movable_ = on; }
void HeadlessWindow::SetOpacity(double opacity) { opacity_ = opacity; }
void HeadlessWindow::SetProgressBar(std::string, double) {}
void HeadlessWindow::SetRepresentedFile(std::string) {}
void HeadlessWindow::SetResizable(bool on) { resizable_ = on; }
void HeadlessWindow::SetSkipTaskbar(bool) {}
void HeadlessWindow::SetTitle(std::string title) {
  if (closed_) return;
  title_ = std::move(title);
  std::lock_guard lock(state_->mu);
  record_->title = title_;
}
void HeadlessWindow::SetVibrancy(std::string) {}
void HeadlessWindow::SetVibrancyTint(const Color*) {}
void HeadlessWindow::SetVisibleOnAllWorkspaces(bool) {}
void HeadlessWindow::SetWindowButtonsTheme(std::string) {}
void HeadlessWindow::Show() {
  if (!closed_) visible_ = focused_ = true;
}
void HeadlessWindow::ShowInactive() {
  if (!closed_) visible_ = true;
}
void HeadlessWindow::StartDrag() {}
platform::Surface* HeadlessWindow::Surface() { return surface_.get(); }
std::string HeadlessWindow::Title() { return title_; }
platform::TitleBar HeadlessWindow::TitleBar() { return {}; }
void HeadlessWindow::TitleBarDoubleClicked() {}
void HeadlessWindow::Unmaximize() { maximized_ = false; }

// ---- surface ----
void HeadlessSurface::CancelDataDrag() {}
SurfaceNative HeadlessSurface::Native() { return {}; }
base::Result<std::shared_ptr<platform::WebView>> HeadlessSurface::NewWebView(
    const WindowOptions&, std::shared_ptr<WindowHandler>) {
  return std::unexpected(ErrUnsupported);
}
void HeadlessSurface::PlaceWebViews(std::vector<WebViewPlacement>) {}

void HeadlessSurface::PresentPixels(std::span<const std::uint8_t> pixels, int stride, int width,
                                    int height) {
  if (width <= 0 || height <= 0 || stride < width * 4) return;
  if (pixels.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) return;
  Frame f;
  f.Width = width;
  f.Height = height;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  f.Pixels.resize(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::memcpy(f.Pixels.data() + row * y, pixels.data() + static_cast<std::size_t>(stride) * y,
                row);
  }
  std::lock_guard lock(window_.state_->mu);
  auto& kept = window_.record_->frame;
  f.Presented = (kept ? kept->Presented : 0) + 1;
  kept = std::move(f);
}

void HeadlessSurface::PresentDamage(std::span<const std::uint8_t> pixels, int width, int height,
                                    int stride, std::span<const Rect> changed) {
  if (width <= 0 || height <= 0 || stride < width * 4) return;
  if (pixels.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) return;
  {
    std::lock_guard lock(window_.state_->mu);
    auto& kept = window_.record_->frame;
    if (kept && kept->Width == width && kept->Height == height) {
      // Only the changed rectangles, clipped to the frame, are copied into the kept frame.
      for (const Rect& r : changed) {
        const int x0 = std::max(r.X, 0), y0 = std::max(r.Y, 0);
        const int x1 = std::min(r.X + std::max(r.Width, 0), width);
        const int y1 = std::min(r.Y + std::max(r.Height, 0), height);
        if (x0 >= x1 || y0 >= y1) continue;
        const std::size_t n = static_cast<std::size_t>(x1 - x0) * 4;
        for (int y = y0; y < y1; ++y) {
          std::memcpy(kept->Pixels.data() + (static_cast<std::size_t>(y) * width + x0) * 4,
                      pixels.data() + static_cast<std::size_t>(stride) * y +
                          static_cast<std::size_t>(x0) * 4,
                      n);
        }
      }
      ++kept->Presented;
      return;
    }
  }
  // No frame of this size yet: the whole buffer counts.
  PresentPixels(pixels, stride, width, height);
}

double HeadlessSurface::RefreshRate() { return 60; }

void HeadlessSurface::RequestFrame() {
  if (frame_requested_) return;  // merged with the request already on its way
  frame_requested_ = true;
  window_.later([](HeadlessWindow& w) {
    if (!w.surface_) return;
    w.surface_->frame_requested_ = false;
    platform::SurfaceEvent e;
    e.Kind = SurfaceEventKind::Frame;
    w.deliver(e);
  });
}
void HeadlessSurface::SetCursor(platform::Cursor) {}
void HeadlessSurface::SetDropFormats(std::vector<transfer::Format>) {}
void HeadlessSurface::SetTextInput(const TextInputState&) {}
platform::Surface::Extent HeadlessSurface::Size() {
  return {static_cast<double>(window_.bounds_.Width), static_cast<double>(window_.bounds_.Height),
          1};
}
void HeadlessSurface::StartDataDrag(DragRequest request) {
  if (!request.Done) return;
  window_.later([done = std::move(request.Done)](HeadlessWindow&) {
    transfer::Result r;
    r.Canceled = true;
    r.Err = ErrUnsupported;
    done(r);
  });
}
void HeadlessSurface::UpdateAccessibility(std::shared_ptr<const AccessTree>) {}

}  // namespace vantu::platform::headless
