// Plain records and enumerations of the platform contract shared by the back end, its services,
// windows and pages: geometry, colours, menus snapshots, system records, and the error and
// capability conventions of the whole contract.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vantu::platform {

// ---- errors and capabilities ----

// What a back end returns from an operation it cannot perform. Prints "not supported on this
// platform" and matches base::ErrUnsupported through base::Is; callers test for the sentinel,
// never for the text.
inline const base::Error ErrUnsupported =
    base::Error::Make("not supported on this platform", {base::ErrUnsupported});

// What the credential store answers for an entry it does not have.
inline const base::Error ErrSecretNotFound = base::New("vantu: secret not found");

// Optional capabilities are separate small interfaces; As finds one on an object of the
// contract, nullptr when the object does not offer it.
template <typename Cap, typename T>
Cap* As(T& object) {
  return dynamic_cast<Cap*>(&object);
}
template <typename Cap, typename T>
Cap* As(T* object) {
  return object ? dynamic_cast<Cap*>(object) : nullptr;
}

// ---- geometry and colour ----

struct Point {
  int X = 0;
  int Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Rect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
// Device-independent pixels inside a surface.
struct RectF {
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;
  friend bool operator==(const RectF&, const RectF&) = default;
  // The right and bottom edges lie outside.
  bool Contains(double x, double y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
};
struct Color {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;  // 255 is opaque
  friend bool operator==(const Color&, const Color&) = default;
};

// ---- menus (snapshots made by the framework's menu model) ----

struct Menu;
struct MenuIcon {
  std::string PNG;
  bool Template = false;  // only alpha counts; the back end tints it with the text colour
  // Back-end-private cache of the converted icon.
  std::shared_ptr<void> native;
  bool made = false;

  // The back end's converted icon: made on the first call, the same value on every later one.
  // Main thread only.
  const std::shared_ptr<void>& Native(const std::function<std::shared_ptr<void>()>& make) {
    if (!made) {
      native = make();
      made = true;
    }
    return native;
  }
};

using MenuItemType = std::uint8_t;
inline constexpr MenuItemType MenuItemNormal = 0;
inline constexpr MenuItemType MenuItemSeparator = 1;
inline constexpr MenuItemType MenuItemSubmenu = 2;
inline constexpr MenuItemType MenuItemCheckbox = 3;
inline constexpr MenuItemType MenuItemRadio = 4;

using BadgeAlignment = std::string;
using BadgeShape = std::string;

struct MenuItem {
  int ID = 0;
  MenuItemType Type = MenuItemNormal;
  std::string Label;
  std::string Subtitle;
  std::string Badge;
  std::string BadgeAlign;                 // BadgeAlignment
  std::string BadgeShape;                 // BadgeShape
  std::shared_ptr<Color> BadgeColor;      // none: the back end's default
  std::shared_ptr<Color> BadgeTextColor;  // none: the back end's default
  bool KeepOpen = false;
  std::string Role;
  std::string Accelerator;
  bool Enabled = false;
  bool Visible = false;
  bool Checked = false;
  std::string ToolTip;
  std::shared_ptr<MenuIcon> Icon;
  std::shared_ptr<Color> IconColor;
  std::shared_ptr<Menu> Submenu;
  int Native = 0;  // built-in web-view context-menu command the item stands for; 0 for none
  std::string Name;

  // Label and subtitle joined by an em dash, and the badge after two spaces (input.cpp).
  std::string LabelWithSubtitle() const;
  std::string LabelWithBadge() const;
  std::string LabelWithSubtitleAndBadge() const;
};

struct Menu {
  std::vector<std::shared_ptr<MenuItem>> Items;
  bool RightToLeft = false;

  // Drops leading, doubled and trailing visible separators, submenus included; hidden items
  // stay and do not count.
  void TidySeparators();
  // Puts a fresh copy of item in place of every entry with its ID, at any depth.
  void Apply(const MenuItem& item);
};

// Whether a menu role is one of the edit commands that native content handles itself.
bool IsEditRole(std::string_view role);

// ---- system records ----

struct Application {
  std::string Name;
  std::string ID;
  std::string Path;
};
struct PackageInfo {
  std::string Name;
  std::string Version;
  std::string Identifier;
};
struct Region {
  std::string Locale;
  int FirstWeekday = 0;
  int HourCycle = 0;
  friend bool operator==(const Region&, const Region&) = default;
};
struct AppOptions {
  std::string Name;
  std::string ActivationPolicy;
  std::string DMABUFRenderer;
  bool Background = false;
};
struct AboutPanelOptions {
  std::string ApplicationName;
  std::string ApplicationVersion;
  std::string Version;
  std::string Copyright;
  std::string Credits;
};
// Labels the back end draws itself; About holds one NUL where the application's name goes.
struct Texts {
  std::string OK;
  std::string Cancel;
  std::string Open;
  std::string Save;
  std::string SelectFolder;
  std::string About;
};
struct JumpListTask {
  std::string Title;
  std::string Description;
  std::string Path;
  std::vector<std::string> Args;
  std::string WorkingDir;
  std::string IconPath;
  int IconIndex = 0;
};
struct JumpList {
  std::vector<JumpListTask> Tasks;
};
struct Display {
  std::int64_t ID = 0;
  std::string Label;
  Rect Bounds;
  Rect WorkArea;
  double ScaleFactor = 0;  // 1 = 96 dots per inch
  int Rotation = 0;
  bool Internal = false;
  bool Primary = false;
};

// As the CSS pointer media features.
using PointerAccuracy = std::uint8_t;
inline constexpr PointerAccuracy PointerFine = 0;
inline constexpr PointerAccuracy PointerCoarse = 1;
inline constexpr PointerAccuracy PointerNone = 2;

struct Preferences {
  Color Accent;
  bool ReduceMotion = false;
  bool ReduceTransparency = false;
  bool HighContrast = false;
  double TextScale = 0;
  PointerAccuracy Pointer = PointerFine;
  PointerAccuracy AnyPointer = PointerFine;
  bool NoHover = false;
  bool NoAnyHover = false;
};
struct FontRendering {
  std::string Antialias;
  std::string Hinting;
  std::string Subpixels;
};
struct NetworkStatus {
  bool Online = false;
  bool Metered = false;
  friend bool operator==(const NetworkStatus&, const NetworkStatus&) = default;
};
struct BatteryStatus {
  double Level = 0;
  bool Charging = false;
  bool LowPower = false;
};
struct MessageBoxOptions {
  std::string Type;  // "info", "warning", "error", "question" or empty
  std::string Title;
  std::string Message;
  std::string Detail;
  std::vector<std::string> Buttons;
  int DefaultID = 0;
  int CancelID = 0;
  std::vector<int> DestructiveIDs;
  std::string CheckboxLabel;
  bool CheckboxChecked = false;
};
struct MessageBoxResult {
  int Response = 0;
  bool CheckboxChecked = false;
};
struct FileFilter {
  std::string Name;
  std::vector<std::string> Extensions;
  std::vector<std::string> MIMETypes;
};
struct OpenDialogOptions {
  std::string Title;
  std::string DefaultPath;
  std::string ButtonLabel;
  std::string Message;
  std::vector<FileFilter> Filters;
  bool OpenFiles = false;
  bool OpenDirectories = false;
  bool Multiple = false;
  bool ShowHiddenFiles = false;
  bool CreateDirectories = false;
  bool TreatPackagesAsDirectories = false;
};
struct SaveDialogOptions {
  std::string Title;
  std::string DefaultPath;
  std::string ButtonLabel;
  std::string Message;
  std::string NameFieldLabel;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false;
  bool CreateDirectories = false;
  bool TreatPackagesAsDirectories = false;
};
struct NotificationSender {
  std::string ID;
  std::string Name;
  std::string Avatar;  // PNG
};
struct Notification {
  std::string ID;
  std::string Title;
  std::string Subtitle;
  std::string Body;
  bool Silent = false;
  std::string Group;
  std::string Image;  // PNG
  std::shared_ptr<NotificationSender> Sender;
};

// Commands of the system media controls, one bit each; passed through uninterpreted.
using MediaCommand = std::uint32_t;

struct NowPlayingInfo {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::vector<std::string> Artists;
  std::string Artwork;
  std::chrono::nanoseconds Duration{0};
  std::chrono::nanoseconds Position{0};
  double Rate = 0;
  std::string State;
  MediaCommand Commands = 0;
};

// What happened to the Name of a file-watch notice.
using FileWatchKind = std::uint8_t;
inline constexpr FileWatchKind FileModified = 1;
inline constexpr FileWatchKind FileCreated = 2;
inline constexpr FileWatchKind FileRemoved = 3;
inline constexpr FileWatchKind FileRenamedAway = 4;
inline constexpr FileWatchKind FileRenamedHere = 5;

// File information of a watch target when it was added.
struct FileInfo {
  bool Exists = false;
  bool Directory = false;
  std::int64_t Size = 0;
  std::int64_t ModTimeUnixNano = 0;
};
struct FileWatchTarget {
  std::uint64_t ID = 0;
  std::string Path;
  bool Directory = false;
  FileInfo Info;
  bool Subtree = false;
};
struct FileWatchNotice {
  std::uint64_t Target = 0;
  FileWatchKind Kind = 0;
  std::string Name;  // relative to the target, "/" separators
  base::Error Err;
};

struct ShareRequest {
  std::string Text;
  std::string URL;
  std::vector<std::string> Paths;
  double X = 0;
  double Y = 0;
};
struct BarItem {
  std::string Title;
  std::string Symbol;
  std::string Icon;
  std::function<void()> OnClick;
};
struct PanelCapabilities {
  bool Positioned = false;
  bool GlobalPointer = false;
  bool NonFocusable = false;
  friend bool operator==(const PanelCapabilities&, const PanelCapabilities&) = default;
};

}  // namespace vantu::platform
