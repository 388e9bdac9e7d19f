#include "internal/quib/presentation.h"

#include <algorithm>
#include <array>

#include "base/errorf.h"
#include "base/utf8.h"
#include "internal/quib/text.h"

namespace dorvel::quib {

namespace {

constexpr std::array<std::string_view, 4> kPlacements = {"menubar", "sidebar-left", "sidebar-right",
                                                         "sidebar-bottom"};
constexpr std::array<std::string_view, 4> kOpenModes = {"flyout", "dialog", "window", "fullscreen"};
constexpr std::array<std::string_view, 3> kWindowStyles = {"standard", "immersive", "frameless"};
constexpr std::array<std::string_view, 6> kTriggers = {"shortcut",     "notch",         "menubar",
                                                       "sidebar-left", "sidebar-right", "sidebar-bottom"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& set, std::string_view v) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

bool Valid(const Placement& p) { return oneOf(kPlacements, p.str()); }
bool Valid(const OpenMode& m) { return oneOf(kOpenModes, m.str()); }
bool Valid(const WindowStyle& s) { return oneOf(kWindowStyles, s.str()); }
bool isTrigger(std::string_view trigger) { return oneOf(kTriggers, trigger); }

WindowStyle Presentation::Style() const {
  return WindowStyle.empty() ? dorvel::quib::WindowStyle("standard") : WindowStyle;
}

OpenMode Presentation::ModeFor(std::string_view trigger) const {
  if (isTrigger(trigger) && OpenModes) {
    if (auto it = OpenModes->find(std::string(trigger)); it != OpenModes->end()) return it->second;
  }
  return OpenMode.empty() ? dorvel::quib::OpenMode("flyout") : OpenMode;
}

Presentation Presentation::WithPlacement(const Placement& p, bool add) const {
  Presentation out = *this;
  std::erase(out.Placements, p);
  if (add) out.Placements.push_back(p);
  return out;
}

base::Status ValidateOpenModes(const std::optional<std::map<std::string, OpenMode>>& modes) {
  if (!modes) return {};
  for (const auto& [trigger, mode] : *modes) {
    if (!isTrigger(trigger)) return std::unexpected(base::Errorf("unknown trigger %q", trigger));
    if (!Valid(mode)) {
      return std::unexpected(base::Errorf("invalid open mode %q for trigger %q", mode.str(), trigger));
    }
  }
  return {};
}

base::Status ValidatePlacements(const std::vector<Placement>& placements) {
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const Placement& p = placements[i];
    if (!Valid(p)) return std::unexpected(base::Errorf("unknown placement %q", p.str()));
    if (std::find(placements.begin(), placements.begin() + static_cast<std::ptrdiff_t>(i), p) !=
        placements.begin() + static_cast<std::ptrdiff_t>(i)) {
      return std::unexpected(base::Errorf("duplicate placement %q", p.str()));
    }
  }
  return {};
}

base::Result<std::string> NormalizeSidebarGroup(std::string_view name) {
  std::string_view t = trimSpace(name);
  std::size_t count = 0;
  bool control = false;
  for (std::size_t i = 0; i < t.size();) {
    auto d = base::utf8::DecodeRune(t.substr(i));
    if (d.rune <= 0x1F || (d.rune >= 0x7F && d.rune <= 0x9F)) control = true;
    ++count;
    i += d.width;
  }
  if (count > 64) return std::unexpected(ErrGroupNameTooLong);
  if (control) return std::unexpected(ErrGroupNameControl);
  return std::string(t);
}

}  // namespace dorvel::quib
