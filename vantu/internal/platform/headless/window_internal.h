// Headless window and surface classes.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantu/internal/platform/headless/headless_internal.h"

namespace vantu::platform::headless {

class HeadlessWindow;

class HeadlessSurface final : public platform::Surface, public platform::DamageSurface {
 public:
  explicit HeadlessSurface(HeadlessWindow& window) : window_(window) {}
  void CancelDataDrag() override;
  SurfaceNative Native() override;
  base::Result<std::shared_ptr<platform::WebView>> NewWebView(
      const WindowOptions& options, std::shared_ptr<WindowHandler> handler) override;
  void PlaceWebViews(std::vector<WebViewPlacement> placements) override;
  void PresentPixels(std::span<const std::uint8_t> pixels, int stride, int width,
                     int height) override;
  void PresentDamage(std::span<const std::uint8_t> pixels, int width, int height, int stride,
                     std::span<const Rect> changed) override;
  double RefreshRate() override;
  void RequestFrame() override;
  void SetCursor(platform::Cursor cursor) override;
  void SetDropFormats(std::vector<transfer::Format> formats) override;
  void SetTextInput(const TextInputState& state) override;
  Extent Size() override;
  void StartDataDrag(DragRequest request) override;
  void UpdateAccessibility(std::shared_ptr<const AccessTree> tree) override;

 private:
  friend class HeadlessWindow;
  HeadlessWindow& window_;
  bool frame_requested_ = false;
};

class HeadlessWindow final : public platform::Window,
                             public std::enable_shared_from_this<HeadlessWindow> {
 public:
  HeadlessWindow(std::shared_ptr<State> state, std::shared_ptr<WindowRecord> record,
                 std::shared_ptr<const WindowOptions> options,
                 std::shared_ptr<WindowHandler> handler);
  ~HeadlessWindow() override;

  // Delivers a surface event to the handler (main thread); false when the window is gone.
  bool deliver(const platform::SurfaceEvent& event);

  // Page.
  void CallAsyncFunction(std::string script,
                         std::function<void(std::string, base::Error)> done) override;
  bool CanGoBack() override;
  bool CanGoForward() override;
  void CapturePage(std::function<void(std::string, base::Error)> done) override;
  platform::CaptureState CaptureState(CaptureKind kind) override;
  void CloseDevTools() override;
  std::vector<std::string> DroppedFiles() override;
  void Eval(std::string script) override;
  int GPUProcessID() override;
  void GoBack() override;
  void GoForward() override;
  bool IsAudible() override;
  bool IsAudioMuted() override;
  bool IsDevToolsOpened() override;
  bool IsLoading() override;
  void LoadFile(std::string path, std::string readable_dir) override;
  void LoadHTML(std::string html, std::string base_url) override;
  void LoadURL(std::string url) override;
  void OpenDevTools() override;
  void PictureInPictureActive(std::function<void(bool)> done) override;
  void Print() override;
  void PrintToPDF(PDFOptions options, std::function<void(std::string, base::Error)> done) override;
  int ProcessID() override;
  void Reload(bool ignore_cache) override;
  bool RestoreSessionState(std::string_view state) override;
  std::string SessionState() override;
  void SetAudioMuted(bool muted) override;
  void SetCaptureState(CaptureKind kind, platform::CaptureState state) override;
  void SetContentRules(std::vector<std::any> rules) override;
  void SetUserAgent(std::string agent) override;
  void SetUserScripts(std::vector<UserScript> scripts) override;
  void SetZoom(double zoom) override;
  void StopLoading() override;
  void TogglePictureInPicture() override;
  std::string URL() override;
  std::string UserAgent() override;
  std::uintptr_t WebViewHandle() override;
  double Zoom() override;

  // Window.
  void Blur() override;
  Rect Bounds() override;
  void Center() override;
  void Close() override;
  Rect ContentBounds() override;
  double CornerRadius() override;
  void FlashFrame(bool on) override;
  void Focus() override;
  std::uintptr_t Handle() override;
  bool HasShadow() override;
  void Hide() override;
  bool IgnoresMouseEvents() override;
  bool IsAlwaysOnTop() override;
  bool IsClosable() override;
  bool IsFocused() override;
  bool IsFullScreen() override;
  bool IsMaximizable() override;
  bool IsMaximized() override;
  bool IsMinimizable() override;
  bool IsMinimized() override;
  bool IsMovable() override;
  bool IsResizable() override;
  bool IsVisible() override;
  void Maximize() override;
  void Minimize() override;
  double Opacity() override;
  void PlaceFlyout(const Flyout& flyout, Size size) override;
  void Restore() override;
  void SetActiveAppearance(bool active) override;
  void SetAlwaysOnTop(bool on) override;
  void SetAutoHideMenu(bool on) override;
  void SetBackgroundColor(Color color) override;
  void SetBounds(Rect bounds) override;
  void SetClosable(bool on) override;
  void SetContentBounds(Rect bounds) override;
  void SetContentProtection(bool on) override;
  void SetDocumentEdited(bool edited) override;
  void SetFullScreen(bool on) override;
  void SetHasShadow(bool on) override;
  base::Status SetIcon(std::string_view png) override;
  void SetIgnoreMouseEvents(bool on) override;
  void SetMaximizable(bool on) override;
  void SetMaximumSize(Size size) override;
  void SetMenu(std::shared_ptr<Menu> menu) override;
  void SetMinimizable(bool on) override;
  void SetMinimumSize(Size size) override;
  void SetMovable(bool on) override;
  void SetOpacity(double opacity) override;
  void SetProgressBar(std::string state, double value) override;
  void SetRepresentedFile(std::string path) override;
  void SetResizable(bool on) override;
  void SetSkipTaskbar(bool on) override;
  void SetTitle(std::string title) override;
  void SetVibrancy(std::string material) override;
  void SetVibrancyTint(const Color* tint) override;
  void SetVisibleOnAllWorkspaces(bool on) override;
  void SetWindowButtonsTheme(std::string theme) override;
  void Show() override;
  void ShowInactive() override;
  void StartDrag() override;
  platform::Surface* Surface() override;
  std::string Title() override;
  platform::TitleBar TitleBar() override;
  void TitleBarDoubleClicked() override;
  void Unmaximize() override;

 private:
  friend class HeadlessSurface;
  // Runs fn on the main thread from the loop, if the window still exists then.
  void later(std::function<void(HeadlessWindow&)> fn);

  std::shared_ptr<State> state_;
  std::shared_ptr<WindowRecord> record_;
  std::shared_ptr<WindowHandler> handler_;
  std::unique_ptr<HeadlessSurface> surface_;
  std::string title_;
  Rect bounds_;
  double opacity_ = 0;
  bool closed_ = false;
  bool visible_ = false;
  bool focused_ = false;
  bool maximized_ = false;
  bool minimized_ = false;
  bool fullscreen_ = false;
  bool ignore_mouse_ = false;
  bool resizable_ = false;
  bool movable_ = false;
  bool minimizable_ = false;
  bool maximizable_ = false;
  bool closable_ = false;
  bool always_on_top_ = false;
  bool shadow_ = false;
};

}  // namespace vantu::platform::headless
