// The platform contract for top-level windows: the options a window is made with, the Window
// operations, the WindowHandler through which the back end reports to the framework, and the
// Surface that windows with native content draw into and receive input from as SurfaceEvents,
// with the key, modifier and cursor vocabularies shared with the UI toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vantu/internal/platform/page.h"
#include "vantu/internal/platform/types.h"
#include "vantu/transfer/transfer.h"

namespace vantu::platform {

class Tray;
class Window;
class Surface;
struct TextInputState;

// ---- window options ----

// A window attached to an anchor.
struct Flyout {
  Rect Anchor;                     // desktop coordinates
  platform::Tray* Tray = nullptr;  // anchor to a notification-area icon, or none
  std::uint8_t Side = 0;           // 0 below, 1 above, 2 right, 3 left
  std::uint8_t Align = 0;          // 0 start, 1 centre, 2 end
  int Gap = 0;
  bool Focusable = false;
  bool Popover = false;  // dismissed by a click elsewhere
  int Radius = 0;

  // The anchor's point, the flyout's own point and the offset between them (input.cpp).
  struct Gravities {
    int AnchorX = 0, AnchorY = 0;  // each -1 start edge, 0 middle, 1 end edge
    int OwnX = 0, OwnY = 0;
    int OffsetX = 0, OffsetY = 0;
  };
  Gravities gravities() const;
  // Where a flyout of this size goes next to anchor inside the work area, and whether it was
  // flipped to the other side along each axis.
  struct Placement {
    Rect Bounds;
    bool FlippedX = false;
    bool FlippedY = false;
  };
  Placement Place(Rect anchor, Size size, Rect work_area) const;
};

struct WindowOptions {
  std::string Title;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool Center = false;
  bool UseContentSize = false;
  Size MinSize;
  Size MaxSize;
  std::shared_ptr<Rect> StateBounds;  // saved frame in device pixels; wins over X..Height
  bool Resizable = false;
  bool Movable = false;
  bool Minimizable = false;
  bool Maximizable = false;
  bool Closable = false;
  bool Focusable = false;
  bool Fullscreenable = false;
  bool AlwaysOnTop = false;
  bool FullScreen = false;
  bool Maximized = false;
  bool SkipTaskbar = false;
  bool AutoHideMenu = false;
  bool HasShadow = false;
  bool Frameless = false;
  bool Transparent = false;
  std::shared_ptr<Color> BackgroundColor;
  std::string TitleBarStyle;  // "", "hidden" or "hiddenInset"
  int TitleBarHeight = 0;
  bool HideWindowButtons = false;
  std::shared_ptr<Point> TrafficLightPosition;
  std::string Vibrancy;
  std::shared_ptr<Color> VibrancyTint;
  int CornerRadius = 0;
  double Opacity = 0;
  platform::Window* Parent = nullptr;
  bool Modal = false;
  std::shared_ptr<platform::Flyout> Flyout;
  bool Panel = false;
  bool ScreenOverlay = false;
  std::vector<UserScript> UserScripts;
  std::vector<std::string> Schemes;
  bool DevTools = false;
  std::string UserAgent;
  std::string UserAgentSuffix;
  double Zoom = 0;
  bool TabFocusesLinks = false;
  bool NoBackgroundThrottling = false;
  bool Autoplay = false;
  bool PictureInPicture = false;
  bool SwipeNavigation = false;
  bool PinchZoom = false;
  std::shared_ptr<platform::DataStore> DataStore;  // none: the default profile
  std::uintptr_t Native = 0;
  bool ScrollToContainer = false;
  bool Surface = false;  // native content through a Surface instead of a page
  bool OwnScene = false;
};

// The title area and the space the window buttons take at its sides.
struct TitleBar {
  int Height = 0;
  int Left = 0;
  int Right = 0;
  int Bottom = 0;
};
// Safe-area insets of a surface.
struct Insets {
  double Top = 0;
  double Left = 0;
  double Bottom = 0;
  double Right = 0;
};
struct StackScreen {
  std::uint64_t Key = 0;
  std::string Title;
};
struct GlassPlacement {
  std::uint64_t ID = 0;
  RectF Frame;
  RectF Clip;
  std::array<double, 4> Radii{};
  double CornerRadius = 0;
  int Style = 0;
  std::shared_ptr<Color> Tint;
};
// Handles of a surface, zero where the platform has none.
struct SurfaceNative {
  std::uintptr_t HWND = 0;
  bool Composed = false;
  std::uintptr_t View = 0;
  std::uintptr_t Layer = 0;
  std::uintptr_t Widget = 0;
  std::uintptr_t GLArea = 0;
  std::uintptr_t Canvas = 0;
  std::uintptr_t Window = 0;
};

// ---- input vocabulary ----

// Logical keys. Extra mouse buttons arrive as keys: the first (back) button as BrowserBack,
// the second (forward) button as BrowserForward, each as a key-down followed by a key-up.
enum class Key : std::uint16_t {
  None = 0,
  Enter = 1,
  Escape = 2,
  Backspace = 3,
  Tab = 4,
  Space = 5,
  Delete = 6,
  Insert = 7,
  Home = 8,
  End = 9,
  PageUp = 10,
  PageDown = 11,
  Left = 12,
  Right = 13,
  Up = 14,
  Down = 15,
  F1 = 16,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Minus = 28,
  Equal = 29,
  Comma = 30,
  Period = 31,
  Slash = 32,
  Semicolon = 33,
  Quote = 34,
  LeftBracket = 35,
  RightBracket = 36,
  Backslash = 37,
  BackQuote = 38,
  ContextMenu = 39,
  Digit0 = 40,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  A = 50,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  BrowserBack = 76,
  BrowserForward = 77,
};
static_assert(static_cast<int>(Key::F12) == 27 && static_cast<int>(Key::Digit9) == 49 &&
              static_cast<int>(Key::Z) == 75);

// USB HID usage of a key (Keyboard/Keypad page).
using KeyCode = std::uint16_t;

// Modifier keys held during an event. Distinct from the accelerator modifiers, which number
// their bits differently.
enum class Modifiers : std::uint8_t {
  None = 0,
  Shift = 1,
  Ctrl = 2,
  Alt = 4,
  Super = 8,  // the Windows key
};
constexpr Modifiers operator|(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Modifiers operator&(Modifiers a, Modifiers b) {
  return static_cast<Modifiers>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr bool Has(Modifiers set, Modifiers m) { return (set & m) == m && m != Modifiers::None; }

enum class PointerKind : std::uint8_t { Mouse = 0, Pen = 1, Touch = 2 };

enum class Cursor : std::uint8_t {
  Default = 0,
  Pointer = 1,
  Text = 2,
  Move = 3,
  ResizeEW = 4,
  ResizeNS = 5,
  ResizeNWSE = 6,
  ResizeNESW = 7,
  NotAllowed = 8,
  Crosshair = 9,
  Grab = 10,
  Grabbing = 11,
  ResizeN = 12,
  ResizeE = 13,
  ResizeS = 14,
  ResizeW = 15,
  ColResize = 16,
  RowResize = 17,
  VerticalText = 18,
  Copy = 19,
  Alias = 20,
  ContextMenu = 21,
  None = 22,
  Progress = 23,
  Wait = 24,
  Help = 25,
  Cell = 26,
  ZoomIn = 27,
  ZoomOut = 28,
  AllScroll = 29,
  NoDrop = 30,
};

enum class SurfaceEventKind : std::uint8_t {
  Frame = 0,
  Resized = 1,
  PointerMoved = 2,
  PointerPressed = 3,
  PointerReleased = 4,
  PointerCanceled = 5,
  PointerLeft = 6,
  Scroll = 7,
  Zoom = 8,
  KeyDown = 9,
  KeyUp = 10,
  ModifiersChanged = 11,
  RawKeyDown = 12,
  RawKeyUp = 13,
  TextInserted = 14,
  CompositionChanged = 15,
  FocusGained = 16,
  FocusLost = 17,
  EditCommand = 18,
  EditCommandEnabled = 19,
  FileDragOver = 20,
  FileDragLeft = 21,
  FileDrop = 22,
  AccessibilityOn = 23,
  AccessibilityAction = 24,
  Shown = 25,
  Hidden = 26,
  DataDragOver = 27,
  DataDragLeft = 28,
  DataDrop = 29,
  DeviceLost = 30,
  WebViewPressed = 31,
  WebViewTabOut = 32,
  LowMemory = 33,
  BackGesture = 34,
  ScrollToTop = 35,
  StackPopped = 36,
  WebViewKeyUnhandled = 37,
  TouchDown = 38,
  TouchMoved = 39,
  TouchUp = 40,
  TouchCanceled = 41,
  DragRegionTest = 42,
};

// A data drag over a surface (surface events 27 to 29).
struct DataDragEvent {
  transfer::Offer Offer;
  std::string Session;  // non-empty when the drag started in this process
  std::shared_ptr<void> Local;
  transfer::Data Data;                    // readable during a drop
  transfer::Operation Operation = 0;      // set by the receiver; 0 refuses
  std::vector<transfer::Format> Formats;  // set by the receiver
  bool HasFiles = false;
  bool Resolved = false;
};

// What StartDataDrag gets.
struct DragRequest {
  transfer::Data Data;
  transfer::Operation Operations = 0;
  std::string Session;
  double X = 0;
  double Y = 0;
  std::string Preview;
  int Width = 0;
  int Height = 0;
  int HotX = 0;
  int HotY = 0;
  std::function<void(transfer::Result)> Done;
};

// One record for every kind of surface event; fields a kind does not use are zero.
struct SurfaceEvent {
  SurfaceEventKind Kind = SurfaceEventKind::Frame;
  double X = 0;
  double Y = 0;
  int Button = 0;  // 0 primary, 1 secondary, 2 middle
  int Clicks = 0;
  double DX = 0;
  double DY = 0;
  bool Precise = false;
  bool Momentum = false;
  double Scale = 0;
  double Rotation = 0;
  PointerKind Pointer = PointerKind::Mouse;
  double Pressure = 0;
  double Width = 0;
  double Height = 0;
  platform::Key Key = Key::None;
  platform::Key PhysicalKey = Key::None;
  KeyCode Code = 0;
  Modifiers Mods = Modifiers::None;
  bool Repeat = false;
  std::string Text;
  int Caret = 0;
  bool Replace = false;
  int From = 0;
  int To = 0;
  std::vector<std::string> Files;
  DataDragEvent* Drag = nullptr;
  std::uint64_t ID = 0;
  AccessActionKind Action = AccessActionKind::Invoke;
  platform::WebView* WebView = nullptr;
  bool Canceled = false;
  bool Touch = false;
  bool Paced = false;
};

// ---- windows ----

// A top-level window: window management plus the page operations, which act on the window's
// web content and do nothing for a window without a page. Main thread; after Closed every
// operation does nothing.
class Window : public Page {
 public:
  virtual void Blur() = 0;
  virtual Rect Bounds() = 0;
  virtual void Center() = 0;
  virtual void Close() = 0;
  virtual Rect ContentBounds() = 0;
  virtual double CornerRadius() = 0;
  virtual void FlashFrame(bool on) = 0;
  virtual void Focus() = 0;
  virtual std::uintptr_t Handle() = 0;
  virtual bool HasShadow() = 0;
  virtual void Hide() = 0;
  virtual bool IgnoresMouseEvents() = 0;
  virtual bool IsAlwaysOnTop() = 0;
  virtual bool IsClosable() = 0;
  virtual bool IsFocused() = 0;
  virtual bool IsFullScreen() = 0;
  virtual bool IsMaximizable() = 0;
  virtual bool IsMaximized() = 0;
  virtual bool IsMinimizable() = 0;
  virtual bool IsMinimized() = 0;
  virtual bool IsMovable() = 0;
  virtual bool IsResizable() = 0;
  virtual bool IsVisible() = 0;
  virtual void Maximize() = 0;
  virtual void Minimize() = 0;
  virtual double Opacity() = 0;
  virtual void PlaceFlyout(const Flyout& flyout, Size size) = 0;
  virtual void Restore() = 0;
  virtual void SetActiveAppearance(bool active) = 0;
  virtual void SetAlwaysOnTop(bool on) = 0;
  virtual void SetAutoHideMenu(bool on) = 0;
  virtual void SetBackgroundColor(Color color) = 0;
  virtual void SetBounds(Rect bounds) = 0;
  virtual void SetClosable(bool on) = 0;
  virtual void SetContentBounds(Rect bounds) = 0;
  virtual void SetContentProtection(bool on) = 0;
  virtual void SetDocumentEdited(bool edited) = 0;
  virtual void SetFullScreen(bool on) = 0;
  virtual void SetHasShadow(bool on) = 0;
  virtual base::Status SetIcon(std::string_view png) = 0;
  virtual void SetIgnoreMouseEvents(bool on) = 0;
  virtual void SetMaximizable(bool on) = 0;
  virtual void SetMaximumSize(Size size) = 0;
  virtual void SetMenu(std::shared_ptr<Menu> menu) = 0;
  virtual void SetMinimizable(bool on) = 0;
  virtual void SetMinimumSize(Size size) = 0;
  virtual void SetMovable(bool on) = 0;
  virtual void SetOpacity(double opacity) = 0;
  virtual void SetProgressBar(std::string state, double value) = 0;
  virtual void SetRepresentedFile(std::string path) = 0;
  virtual void SetResizable(bool on) = 0;
  virtual void SetSkipTaskbar(bool on) = 0;
  virtual void SetTitle(std::string title) = 0;
  virtual void SetVibrancy(std::string material) = 0;
  virtual void SetVibrancyTint(const Color* tint) = 0;
  virtual void SetVisibleOnAllWorkspaces(bool on) = 0;
  virtual void SetWindowButtonsTheme(std::string theme) = 0;
  virtual void Show() = 0;
  virtual void ShowInactive() = 0;
  virtual void StartDrag() = 0;
  virtual platform::Surface* Surface() = 0;  // none for a window without native content
  virtual std::string Title() = 0;
  virtual platform::TitleBar TitleBar() = 0;
  virtual void TitleBarDoubleClicked() = 0;
  virtual void Unmaximize() = 0;
};

// Optional: only these parts of a transparent window take pointer input (empty: all).
class InputRegionWindow {
 public:
  virtual ~InputRegionWindow() = default;
  virtual void SetInputRegion(std::vector<Rect> region) = 0;
};
// Optional: the restore frame in device pixels, for saving.
class WindowStateWindow {
 public:
  virtual ~WindowStateWindow() = default;
  virtual Rect WindowStateBounds() = 0;
};

// Implemented by the framework for each window; called on the main thread.
class WindowHandler {
 public:
  virtual ~WindowHandler() = default;
  virtual void AudibleChanged(bool audible) = 0;
  virtual AuthResponse AuthRequested(const AuthRequest& request) = 0;
  virtual void Blurred() = 0;
  virtual void CaptureStateChanged(CaptureKind kind, CaptureState state) = 0;
  virtual bool CertificateError(const platform::CertificateError& err) = 0;
  virtual ClientCertificateResponse ClientCertificateRequested(
      const ClientCertificateRequest& request) = 0;
  virtual void Closed() = 0;
  virtual void ClosedByPage() = 0;
  virtual ContextMenuResponse ContextMenu(platform::ContextMenu* menu) = 0;
  virtual void DownloadFinished(std::string url, std::string path, base::Error err) = 0;
  virtual std::string DownloadStarted(std::string url, std::string suggested_name) = 0;
  virtual void EnteredFullScreen() = 0;
  virtual void Focused() = 0;
  virtual bool HandlesCertificateErrors() = 0;
  virtual bool HandlesClientCertificates() = 0;
  virtual bool HandlesContextMenu() = 0;
  virtual void LeftFullScreen() = 0;
  virtual void LoadFailed(std::string url, int code, std::string description) = 0;
  virtual void LoadFinished() = 0;
  virtual void Maximized() = 0;
  virtual void MenuItemClicked(int id) = 0;
  virtual void Message(std::string text) = 0;
  virtual void Minimized() = 0;
  virtual void Moved() = 0;
  virtual void NavigationCommitted(std::string url) = 0;
  virtual void NavigationStarted(std::string url) = 0;
  virtual std::shared_ptr<platform::Window> NewWindow(const NewWindowRequest& request) = 0;
  virtual bool PermissionRequested(std::vector<std::string> permissions, std::string origin) = 0;
  virtual void RenderProcessGone(std::string reason) = 0;
  virtual void Resized() = 0;
  virtual void Restored() = 0;
  virtual void SchemeDownload(std::string url) = 0;
  virtual void SchemeRequest(platform::SchemeRequest* request) = 0;
  virtual bool ShouldClose() = 0;
  virtual bool SurfaceEvent(const platform::SurfaceEvent& event) = 0;
  virtual void TitleBarChanged() = 0;
  virtual void TitleChanged(std::string title) = 0;
  virtual void Unmaximized() = 0;
  virtual bool WillNavigate(const platform::Navigation& navigation) = 0;
};

// ---- surfaces ----

// The drawing target of a window with native content. Main thread.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual void CancelDataDrag() = 0;
  virtual SurfaceNative Native() = 0;
  virtual base::Result<std::shared_ptr<platform::WebView>> NewWebView(
      const WindowOptions& options, std::shared_ptr<WindowHandler> handler) = 0;
  // Views not listed are hidden.
  virtual void PlaceWebViews(std::vector<WebViewPlacement> placements) = 0;
  // Rows of 32-bit pixels in the byte order blue, green, red, alpha, top row first. A buffer
  // shorter than stride × height, or a zero width or height, is ignored.
  virtual void PresentPixels(std::span<const std::uint8_t> pixels, int stride, int width,
                             int height) = 0;
  virtual double RefreshRate() = 0;
  virtual void RequestFrame() = 0;
  virtual void SetCursor(platform::Cursor cursor) = 0;
  virtual void SetDropFormats(std::vector<transfer::Format> formats) = 0;
  virtual void SetTextInput(const TextInputState& state) = 0;
  struct Extent {
    double Width = 0;
    double Height = 0;
    double Scale = 0;
  };
  virtual Extent Size() = 0;
  virtual void StartDataDrag(DragRequest request) = 0;
  virtual void UpdateAccessibility(std::shared_ptr<const AccessTree> tree) = 0;
};

// Optional surface capabilities.
class RefreshSurface {
 public:
  virtual ~RefreshSurface() = default;
  virtual void AwaitRefresh() = 0;
};
class FirstFrameSurface {
 public:
  virtual ~FirstFrameSurface() = default;
  virtual void FirstFrame() = 0;
};
class PacedSurface {
 public:
  virtual ~PacedSurface() = default;
  virtual void FrameNow() = 0;
};
// A marker: the surface delivers a requested frame at once, so the toolkit paces frames itself.
class ImmediateFrameSurface {
 public:
  virtual ~ImmediateFrameSurface() = default;
  virtual void FramesAtOnce() = 0;
};
class OccludableSurface {
 public:
  virtual ~OccludableSurface() = default;
  virtual bool Occluded() = 0;
};
class BackgroundSurface {
 public:
  virtual ~BackgroundSurface() = default;
  virtual void SetBackground(Color color) = 0;
};
class MaximizeButtonSurface {
 public:
  virtual ~MaximizeButtonSurface() = default;
  virtual void SetMaximizeButton(RectF where) = 0;
};
class MaterialSurface {
 public:
  virtual ~MaterialSurface() = default;
  virtual bool ShowsMaterial() = 0;
};
// Presents only the changed rectangles (buffer pixels) of a frame.
class DamageSurface {
 public:
  virtual ~DamageSurface() = default;
  virtual void PresentDamage(std::span<const std::uint8_t> pixels, int width, int height,
                             int stride, std::span<const Rect> changed) = 0;
};
class IdleSurface {
 public:
  virtual ~IdleSurface() = default;
  virtual void Idle() = 0;
};
class WideGamutSurface {
 public:
  virtual ~WideGamutSurface() = default;
  virtual bool WideGamut() = 0;
};
class FrameRateSurface {
 public:
  virtual ~FrameRateSurface() = default;
  virtual void SetFrameRate(double rate) = 0;
};
class InsetSurface {
 public:
  virtual ~InsetSurface() = default;
  virtual platform::Insets Insets() = 0;
};
class GlassSurface {
 public:
  virtual ~GlassSurface() = default;
  virtual bool NativeGlassSupported() = 0;
  virtual void PlaceGlass(std::vector<GlassPlacement> panels) = 0;
};
class TouchSurface {
 public:
  virtual ~TouchSurface() = default;
  virtual void Haptic(int kind) = 0;
  virtual void HideMagnifier() = 0;
  virtual void SetBackAvailable(bool available) = 0;
  virtual void ShowEditMenu(double x, double y, std::vector<std::string> items) = 0;
  virtual void ShowMagnifier(double x, double y) = 0;
};
class StackSurface {
 public:
  virtual ~StackSurface() = default;
  virtual bool CanStack() = 0;
  virtual void SetStack(std::vector<StackScreen> screens) = 0;
  virtual bool StackMoves() = 0;
  virtual void StackShown() = 0;
};

}  // namespace vantu::platform
