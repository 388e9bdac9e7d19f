// How a dashboard is shown: the closed vocabularies of placements, open modes and window styles,
// the effective Presentation and its partial update, and the state records that the panel,
// overlay and selection-popover surfaces exchange with scripts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dorvel::quib {

// A distinct text type: a value of a closed vocabulary, kept as written once checked.
template <typename Tag>
class TextType {
 public:
  TextType() = default;
  explicit TextType(std::string value) : value_(std::move(value)) {}
  explicit TextType(std::string_view value) : value_(value) {}
  explicit TextType(const char* value) : value_(value) {}

  const std::string& str() const { return value_; }
  bool empty() const { return value_.empty(); }
  std::string String() const { return value_; }

  friend bool operator==(const TextType&, const TextType&) = default;
  friend auto operator<=>(const TextType&, const TextType&) = default;
  friend bool operator==(const TextType& a, std::string_view b) { return a.value_ == b; }

 private:
  std::string value_;
};

using Placement = TextType<struct PlacementTag>;
using OpenMode = TextType<struct OpenModeTag>;
using WindowStyle = TextType<struct WindowStyleTag>;
// The outcome of a script's request to change its notch state.
using NotchResult = TextType<struct NotchResultTag>;

inline const NotchResult kNotchUnavailable{"unavailable"};
inline const NotchResult kNotchBusy{"busy"};

// Whether the value belongs to its vocabulary.
bool Valid(const Placement& p);
bool Valid(const OpenMode& m);
bool Valid(const WindowStyle& s);

// The six triggers that may open a panel.
bool isTrigger(std::string_view trigger);

struct Presentation {
  bool Notch = false;
  bool NotchAutoExpand = false;
  bool AlwaysOnTop = false;
  bool PauseOnBattery = false;
  std::vector<Placement> Placements;
  dorvel::quib::OpenMode OpenMode;  // empty means "flyout"
  std::optional<std::map<std::string, dorvel::quib::OpenMode>> OpenModes;
  dorvel::quib::WindowStyle WindowStyle;  // empty means "standard"

  // WindowStyle, or "standard" when empty.
  dorvel::quib::WindowStyle Style() const;
  // The open mode for a trigger: its OpenModes entry (for a known trigger), else OpenMode, else
  // "flyout".
  dorvel::quib::OpenMode ModeFor(std::string_view trigger) const;
  // A copy with every p removed from Placements and, when add is set, p appended.
  Presentation WithPlacement(const Placement& p, bool add) const;
};

// A partial change of a Presentation: each XSet flag says whether X is changed.
struct PresentationPatch {
  bool NotchSet = false;
  bool Notch = false;
  bool NotchAutoExpandSet = false;
  bool NotchAutoExpand = false;
  bool AlwaysOnTopSet = false;
  bool AlwaysOnTop = false;
  bool PauseOnBatterySet = false;
  std::optional<bool> PauseOnBattery;
  bool PlacementsSet = false;
  std::vector<Placement> Placements;
  bool OpenModeSet = false;
  std::optional<dorvel::quib::OpenMode> OpenMode;
  bool WindowStyleSet = false;
  std::optional<dorvel::quib::WindowStyle> WindowStyle;
  bool OpenModesSet = false;
  std::map<std::string, dorvel::quib::OpenMode> OpenModes;
};

// "unknown trigger %q" or "invalid open mode %q for trigger %q"; an absent map is valid.
base::Status ValidateOpenModes(const std::optional<std::map<std::string, OpenMode>>& modes);

// "unknown placement %q" or "duplicate placement %q" for the first offending entry.
base::Status ValidatePlacements(const std::vector<Placement>& placements);

inline const base::Error ErrGroupNameTooLong = base::New("group name is too long");
inline const base::Error ErrGroupNameControl =
    base::New("group name must not contain control characters");

// A dashboard group name trimmed of white space, or ErrGroupNameTooLong (over 64 code points) or
// ErrGroupNameControl.
base::Result<std::string> NormalizeSidebarGroup(std::string_view name);

// Surface state records exchanged with scripts.
struct ScreenRect {
  std::int64_t X = 0;
  std::int64_t Y = 0;
  std::int64_t Width = 0;
  std::int64_t Height = 0;
};

struct PanelState {
  std::optional<OpenMode> Mode;
  std::optional<std::string> Source;
  bool Open = false;
  bool FullScreen = false;
  bool AlwaysOnTop = false;
  bool AlwaysOnTopSupported = false;
  std::optional<bool> AlwaysOnTopEffective;
};

struct OverlayOpenOptions {
  std::vector<std::string> Displays;
  bool ClickThrough = false;
  std::string EscapeHint;
};

struct OverlayState {
  bool Open = false;
  std::vector<std::string> Displays;
  bool ClickThrough = false;
};

struct SelectionPopoverOpenOptions {
  std::optional<ScreenRect> Anchor;
  std::optional<bool> Pinned;
};

struct SelectionPopoverState {
  bool Open = false;
  bool Pinned = false;
};

}  // namespace dorvel::quib
