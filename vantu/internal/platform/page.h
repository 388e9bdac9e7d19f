// The platform contract for web content and accessibility: page records, the Page and WebView
// operations, custom-scheme requests, web-data profiles, the placement of web views embedded
// in a surface with its hit test, the accessibility tree a surface describes its content with,
// and the parser of HTTP authentication challenges used by credential prompts.
#pragma once

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "vantu/internal/platform/types.h"

namespace vantu::platform {

class WebView;

// ---- page records ----

struct PDFOptions {
  bool Landscape = false;
  double PageWidth = 0;  // inches; 0 means the default
  double PageHeight = 0;
  double MarginTop = 0;
  double MarginRight = 0;
  double MarginBottom = 0;
  double MarginLeft = 0;
  bool Background = false;
};
struct UserScript {
  std::string Source;
  bool AtDocumentEnd = false;
  bool AllFrames = false;
};
struct Navigation {
  std::string URL;
  bool IsMainFrame = false;
  bool UserInitiated = false;
  bool Unasked = false;
  bool Reload = false;
};
struct NewWindowRequest {
  std::string URL;
  std::string FrameName;
  std::string Disposition;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool UserInitiated = false;
  std::uintptr_t Native = 0;
};
struct AuthRequest {
  std::string Host;
  int Port = 0;
  std::string Realm;
  std::string Scheme;
  bool IsProxy = false;
};
struct AuthResponse {
  bool Default = false;  // let the platform handle it
  std::string Username;
  std::string Password;
};
struct CertificateError {
  std::string URL;
  std::string Host;
  std::string Error;
  std::string Certificate;  // DER
};
struct ClientCertificate {
  std::string DER;
  std::string Subject;
  std::string Issuer;
  std::int64_t ValidFrom = 0;
  std::int64_t ValidTo = 0;
  std::uintptr_t Native = 0;
};
struct ClientCertificateRequest {
  std::string Host;
  int Port = 0;
  bool IsProxy = false;
  std::vector<ClientCertificate> Certificates;
};
struct ClientCertificateResponse {
  bool Default = false;
  bool Cancel = false;
  const ClientCertificate* Certificate = nullptr;  // one of the request's, or none
};
struct ContextMenuTarget {
  std::string LinkURL;
  std::string LinkText;
  std::string ImageURL;
  std::string MediaURL;
  std::string SelectionText;
  bool Editable = false;
  std::string FrameURL;
};
struct ContextMenu {
  bool Pointer = false;  // opened with the pointer, not the keyboard
  double X = 0;
  double Y = 0;
  ContextMenuTarget Target;
  bool Complete = false;
  std::vector<std::shared_ptr<MenuItem>> Items;
};
struct ContextMenuResponse {
  bool Default = false;                  // show the platform's menu
  std::shared_ptr<platform::Menu> Menu;  // shown instead; none shows nothing
};

// A readable, closable byte stream (the body of a custom-scheme request).
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Reads into buf; 0 bytes and no error at the end of the stream.
  virtual base::Result<std::size_t> Read(std::span<char> buf) = 0;
  virtual void Close() = 0;
};

using Header = std::map<std::string, std::vector<std::string>>;

// Answers a custom-scheme request: Respond, then Write any number of times, then Finish; or
// Fail instead.
class SchemeResponder {
 public:
  virtual ~SchemeResponder() = default;
  virtual void Respond(int status, const Header& header) = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Finish() = 0;
  virtual void Fail(base::Error err) = 0;
};
// Optional: a writing variant that reports a body the page no longer reads.
class SchemeBodyWriter {
 public:
  virtual ~SchemeBodyWriter() = default;
  virtual base::Status WriteBody(std::string_view bytes) = 0;
};

struct SchemeRequest {
  base::Context Context = base::Context::Background();  // ends when the page abandons it
  std::string Method;
  std::string URL;
  platform::Header Header;
  std::shared_ptr<BodyReader> Body;  // or none
  std::shared_ptr<SchemeResponder> Responder;
};

struct DataStoreOptions {
  std::string ID;
  bool Ephemeral = false;
  std::string DataDir;
  std::string CacheDir;
};
// A separate web-data profile.
class DataStore {
 public:
  virtual ~DataStore() = default;
  virtual void Close() = 0;
};

struct Cookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  base::Time Expires;  // zero for a cookie without an expiry date
  bool Secure = false;
  bool HTTPOnly = false;
  std::string SameSite;
};
struct CookieKey {
  std::string Name;
  std::string Domain;
  std::string Path;
};

using CaptureKind = int;
using CaptureState = int;

// What ClearBrowsingData clears, a bit set.
struct SiteData {
  static constexpr std::uint32_t Cookies = 1;
  static constexpr std::uint32_t LocalStorage = 2;
  static constexpr std::uint32_t Databases = 4;
  static constexpr std::uint32_t Caches = 8;
  static constexpr std::uint32_t ServiceWorkers = 16;
  static constexpr std::uint32_t Other = 1u << 31;

  std::uint32_t Bits = 0;
  // All six bits are set.
  bool All() const;
};

// ---- placement of embedded web views ----

struct WebViewPlacement {
  platform::WebView* WebView = nullptr;
  RectF Frame;       // where the page's box sits in the surface
  RectF Clip;        // outside it the view neither shows nor takes input
  double Width = 0;  // the page's layout size; 0 or less: the frame's
  double Height = 0;
  std::array<double, 4> Radii{};  // top-left, top-right, bottom-right, bottom-left
  double Opacity = 0;
  std::vector<RectF> Covers;  // drawn above the view; they take the input there

  // The page's layout size: (Width, Height) when both are above 0, else the frame's size.
  std::pair<double, double> Size() const;
  // The frame's size divided by Size; (1, 1) when that size is 0 or less.
  std::pair<double, double> Scale() const;
  // A surface point in page coordinates.
  std::pair<double, double> ToPage(double x, double y) const;
  // Some corner radius is set.
  bool Rounded() const;
  // Whether a surface point hits the view: inside the clip, under no cover, inside the
  // rounded corners.
  bool At(double x, double y) const;
};

// Whether (x, y) lies inside a w × h box whose corners (top-left, top-right, bottom-right,
// bottom-left) are rounded with the given radii.
bool InsideCorners(double w, double h, double x, double y, const std::array<double, 4>& radii);

// The scheme (lower case) and realm of an HTTP authentication challenge; never fails.
struct AuthChallenge {
  std::string Scheme;
  std::string Realm;
  friend bool operator==(const AuthChallenge&, const AuthChallenge&) = default;
};
AuthChallenge ParseAuthChallenge(std::string_view value);

// ---- accessibility ----

#define VANTU_ACCESS_ROLES(X)                                                                      \
  X(0, Group)                                                                                      \
  X(1, Text) X(2, Button) X(3, Link) X(4, Checkbox) X(5, Radio) X(6, Switch) X(7, Slider)          \
      X(8, Progress) X(9, TextField) X(10, Image) X(11, List) X(12, Scroll) X(13, Dialog)          \
          X(14, Popup) X(15, Tooltip) X(16, PopupButton) X(17, TabList) X(18, Tab) X(19, Splitter) \
              X(20, Status) X(21, Table) X(22, Row) X(23, Cell) X(24, ColumnHeader) X(25, Tree)    \
                  X(26, TreeItem) X(27, ListItem) X(28, MenuButton) X(29, Toolbar)                 \
                      X(30, RadioGroup) X(31, ToggleButton) X(32, ComboBox) X(33, Disclosure)      \
                          X(34, Meter) X(35, Stepper) X(36, ColorWell) X(37, AlertDialog)          \
                              X(38, Menu) X(39, MenuBar) X(40, MenuItem) X(41, MenuItemCheckbox)   \
                                  X(42, MenuItemRadio) X(43, Heading) X(44, Region) X(45, Log)     \
                                      X(46, Timer) X(47, Alert) X(48, Separator) X(49, RowHeader)  \
                                          X(50, Search) X(51, Article) X(52, Navigation)           \
                                              X(53, Grid) X(54, TreeGrid) X(55, Deletion)          \
                                                  X(56, Insertion) X(57, TabPanel) X(58, Main)     \
                                                      X(59, Banner) X(60, ContentInfo)             \
                                                          X(61, Complementary)

enum class AccessRole : std::uint8_t {
#define VANTU_ROLE_ENUM(value, name) name = value,
  VANTU_ACCESS_ROLES(VANTU_ROLE_ENUM)
#undef VANTU_ROLE_ENUM
};
inline constexpr int kAccessRoleCount = 62;

// Table behaviour: table, grid and tree grid.
bool Tabular(AccessRole role);
// Range-value behaviour: slider, progress, meter and stepper.
bool Ranged(AccessRole role);
// Live-region politeness ("polite", "assertive" or empty) and atomicity.
struct LiveRegion {
  std::string_view Politeness;
  bool Atomic = false;
  friend bool operator==(const LiveRegion&, const LiveRegion&) = default;
};
LiveRegion Live(AccessRole role);

// AccessStates bits.
using AccessStates = std::uint32_t;
inline constexpr AccessStates AccessFocusable = 0x1;
inline constexpr AccessStates AccessDisabled = 0x2;
inline constexpr AccessStates AccessChecked = 0x4;
inline constexpr AccessStates AccessMixed = 0x8;
inline constexpr AccessStates AccessExpanded = 0x20;
inline constexpr AccessStates AccessMultiLine = 0x40;
inline constexpr AccessStates AccessProtected = 0x80;
inline constexpr AccessStates AccessReadOnly = 0x100;
inline constexpr AccessStates AccessSelected = 0x200;
inline constexpr AccessStates AccessOffScreen = 0x400;
inline constexpr AccessStates AccessMultiSelectable = 0x800;
inline constexpr AccessStates AccessSegmented = 0x1000;
inline constexpr AccessStates AccessSearchField = 0x2000;
inline constexpr AccessStates AccessInvalid = 0x4000;
inline constexpr AccessStates AccessSortedAscending = 0x8000;
inline constexpr AccessStates AccessSortedDescending = 0x10000;
inline constexpr AccessStates AccessExpandable = 0x20000;
inline constexpr AccessStates AccessVertical = 0x40000;
inline constexpr AccessStates AccessBusy = 0x80000;
inline constexpr AccessStates AccessSortedOther = 0x100000;
inline constexpr AccessStates AccessHorizontal = 0x200000;

// AccessActions bits: what assistive technology may do.
using AccessActions = std::uint8_t;
inline constexpr AccessActions AccessInvoke = 0x1;
inline constexpr AccessActions AccessFocus = 0x2;
inline constexpr AccessActions AccessIncrement = 0x4;
inline constexpr AccessActions AccessDecrement = 0x8;
inline constexpr AccessActions AccessSetValue = 0x10;
inline constexpr AccessActions AccessScrollIntoView = 0x20;
inline constexpr AccessActions AccessExpandCollapse = 0x40;

// The Action of an accessibility surface event. A disabled node accepts only Focus,
// ScrollIntoView and SetSelection.
enum class AccessActionKind : std::uint8_t {
  Invoke = 0,
  Focus = 1,
  Increment = 2,
  Decrement = 3,
  SetValue = 4,
  ScrollIntoView = 5,
  Expand = 6,
  Collapse = 7,
  SetSelection = 8,
  InsertText = 9,
};

// ARIA value enumerations; String gives the property value, empty for 0 and unknown values.
struct AccessPopup {
  std::uint8_t Value = 0;  // 1 menu, 2 listbox, 3 tree, 4 grid, 5 dialog
  std::string_view String() const;
};
struct AccessCurrent {
  std::uint8_t Value = 0;  // 1 true, 2 page, 3 step, 4 location, 5 date, 6 time
  std::string_view String() const;
};
struct AccessAutoComplete {
  std::uint8_t Value = 0;  // 1 inline, 2 list, 3 both
  std::string_view String() const;
};

struct AccessTextRun {
  int Start = 0;
  int End = 0;
  std::string Family;
  float Size = 0;
  int Weight = 0;
  bool Italic = false;
  bool Underline = false;
  bool Strikethrough = false;
  std::array<std::uint8_t, 4> Color{};  // RGBA
  std::array<std::uint8_t, 4> Background{};
  std::string Link;
  int Heading = 0;
};
struct AccessLineBox {
  int Line = 0;
  int Count = 0;
  RectF Bounds;
};
struct AccessNode {
  std::uint64_t ID = 0;
  int Parent = -1;  // index in Nodes; -1 for a root
  AccessRole Role = AccessRole::Group;
  std::string Label;
  std::string Value;
  RectF Bounds;
  AccessStates States = 0;
  double Min = 0;
  double Max = 0;
  double Now = 0;
  double Step = 0;
  int SelStart = 0;
  int SelEnd = 0;
  std::string Placeholder;
  std::string Description;
  std::string KeyShortcuts;
  int Level = 0;
  AccessCurrent Current;
  AccessAutoComplete AutoComplete;
  int PosInSet = 0;
  int SetSize = 0;
  int RowCount = 0;
  int ColCount = 0;
  int RowIndex = 0;
  int ColIndex = 0;
  int RowSpan = 0;
  int ColSpan = 0;
  AccessActions Actions = 0;
  std::string RoleDescription;
  std::vector<std::uint64_t> Controls;
  std::vector<std::uint64_t> DescribedBy;
  std::vector<std::uint64_t> ErrorMessage;
  AccessPopup HasPopup;
  platform::WebView* WebView = nullptr;
  std::vector<AccessTextRun> TextRuns;
  std::vector<AccessLineBox> LineBoxes;
};
struct AccessTree {
  std::vector<AccessNode> Nodes;  // a node's parent comes before it
  std::uint64_t Focus = 0;
  std::vector<std::string> Announcements;
  std::vector<std::string> Alerts;
  std::string Selected;
};

// ---- pages ----

// The operations of a web page: a web window's and an embedded web view's. Main thread; a page
// that has closed does nothing, and its asynchronous callbacks receive the platform's error.
class Page {
 public:
  virtual ~Page() = default;
  virtual void CallAsyncFunction(std::string script,
                                 std::function<void(std::string result, base::Error)> done) = 0;
  virtual bool CanGoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void CapturePage(std::function<void(std::string png, base::Error)> done) = 0;
  virtual platform::CaptureState CaptureState(CaptureKind kind) = 0;
  virtual void CloseDevTools() = 0;
  virtual std::vector<std::string> DroppedFiles() = 0;
  virtual void Eval(std::string script) = 0;
  virtual int GPUProcessID() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual bool IsAudible() = 0;
  virtual bool IsAudioMuted() = 0;
  virtual bool IsDevToolsOpened() = 0;
  virtual bool IsLoading() = 0;
  virtual void LoadFile(std::string path, std::string readable_dir) = 0;
  virtual void LoadHTML(std::string html, std::string base_url) = 0;
  virtual void LoadURL(std::string url) = 0;
  virtual void OpenDevTools() = 0;
  virtual void PictureInPictureActive(std::function<void(bool)> done) = 0;
  virtual void Print() = 0;
  virtual void PrintToPDF(PDFOptions options,
                          std::function<void(std::string pdf, base::Error)> done) = 0;
  virtual int ProcessID() = 0;
  virtual void Reload(bool ignore_cache) = 0;
  virtual bool RestoreSessionState(std::string_view state) = 0;
  virtual std::string SessionState() = 0;
  virtual void SetAudioMuted(bool muted) = 0;
  virtual void SetCaptureState(CaptureKind kind, platform::CaptureState state) = 0;
  virtual void SetContentRules(std::vector<std::any> rules) = 0;
  virtual void SetUserAgent(std::string agent) = 0;
  virtual void SetUserScripts(std::vector<UserScript> scripts) = 0;
  virtual void SetZoom(double zoom) = 0;
  virtual void StopLoading() = 0;
  virtual void TogglePictureInPicture() = 0;
  virtual std::string URL() = 0;
  virtual std::string UserAgent() = 0;
  virtual std::uintptr_t WebViewHandle() = 0;
  virtual double Zoom() = 0;
};

// A web view embedded in a surface: the page operations plus those of a child view.
class WebView : public Page {
 public:
  virtual void Close() = 0;
  virtual void Focus() = 0;
  virtual void SetBackgroundColor(Color color) = 0;
  // Moves keyboard focus into the view from its first element, or its last when backwards.
  virtual void TabInto(bool backwards) = 0;
};

}  // namespace vantu::platform
