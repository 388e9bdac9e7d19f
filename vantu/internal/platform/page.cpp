#include "vantu/internal/platform/page.h"

#include <cstddef>

namespace vantu::platform {

bool SiteData::All() const {
  constexpr std::uint32_t all =
      Cookies | LocalStorage | Databases | Caches | ServiceWorkers | Other;
  return (Bits & all) == all;
}

std::pair<double, double> WebViewPlacement::Size() const {
  if (Width > 0 && Height > 0) return {Width, Height};
  return {Frame.W, Frame.H};
}

std::pair<double, double> WebViewPlacement::Scale() const {
  auto [w, h] = Size();
  if (w <= 0 || h <= 0) return {1, 1};
  return {Frame.W / w, Frame.H / h};
}

std::pair<double, double> WebViewPlacement::ToPage(double x, double y) const {
  auto [sx, sy] = Scale();
  return {(x - Frame.X) / sx, (y - Frame.Y) / sy};
}

bool WebViewPlacement::Rounded() const {
  for (double r : Radii) {
    if (r != 0) return true;
  }
  return false;
}

namespace {
bool inRect(const RectF& r, double x, double y) {
  return r.X <= x && x < r.X + r.W && r.Y <= y && y < r.Y + r.H;
}
}  // namespace

bool WebViewPlacement::At(double x, double y) const {
  if (!inRect(Clip, x, y)) return false;
  for (const RectF& c : Covers) {
    if (inRect(c, x, y)) return false;
  }
  if (!Rounded()) return true;
  auto [px, py] = ToPage(x, y);
  auto [w, h] = Size();
  return InsideCorners(w, h, px, py, Radii);
}

bool InsideCorners(double w, double h, double x, double y, const std::array<double, 4>& radii) {
  // Corner factors in the order top-left, top-right, bottom-right, bottom-left.
  static constexpr int fx[4] = {0, 1, 1, 0};
  static constexpr int fy[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const double r = radii[i];
    if (!(r > 0)) continue;
    const double cx = (w - 2 * r) * fx[i] + r;
    const double cy = (h - 2 * r) * fy[i] + r;
    const double dx = x - cx;
    const double dy = y - cy;
    const bool inx = fx[i] == 0 ? dx < 0 : dx >= 0;
    const bool iny = fy[i] == 0 ? dy < 0 : dy >= 0;
    if (inx && iny && dx * dx + dy * dy > r * r) return false;
  }
  return true;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool equalFold(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

}  // namespace

AuthChallenge ParseAuthChallenge(std::string_view value) {
  value = trimSpace(value);
  const std::size_t cut = value.find_first_of(" \t,");
  if (cut == std::string_view::npos) return {lower(value), ""};
  AuthChallenge out{lower(value.substr(0, cut)), ""};
  std::string_view rest = value.substr(cut);
  while (!rest.empty()) {
    while (!rest.empty() && (isBlank(rest.front()) || rest.front() == ',')) rest.remove_prefix(1);
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    const std::string_view name = trimSpace(rest.substr(0, eq));
    rest.remove_prefix(eq + 1);
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    std::string param;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        param.push_back(rest[i]);
      }
      rest.remove_prefix(i < rest.size() ? i + 1 : i);
    } else {
      std::size_t end = rest.find_first_of(", \t");
      if (end == std::string_view::npos) end = rest.size();
      param.assign(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    if (equalFold(name, "realm")) {
      out.Realm = std::move(param);
      return out;
    }
  }
  return out;
}

bool Tabular(AccessRole role) {
  return role == AccessRole::Table || role == AccessRole::Grid || role == AccessRole::TreeGrid;
}

bool Ranged(AccessRole role) {
  return role == AccessRole::Slider || role == AccessRole::Progress || role == AccessRole::Meter ||
         role == AccessRole::Stepper;
}

LiveRegion Live(AccessRole role) {
  switch (role) {
    case AccessRole::Status:
      return {"polite", true};
    case AccessRole::Log:
      return {"polite", false};
    case AccessRole::Alert:
      return {"assertive", true};
    default:
      return {"", false};
  }
}

namespace {
template <std::size_t N>
std::string_view pick(const std::string_view (&names)[N], std::uint8_t v) {
  return v >= 1 && v <= N ? names[v - 1] : std::string_view();
}
}  // namespace

std::string_view AccessPopup::String() const {
  static constexpr std::string_view names[] = {"menu", "listbox", "tree", "grid", "dialog"};
  return pick(names, Value);
}

std::string_view AccessCurrent::String() const {
  static constexpr std::string_view names[] = {"true", "page", "step", "location", "date", "time"};
  return pick(names, Value);
}

std::string_view AccessAutoComplete::String() const {
  static constexpr std::string_view names[] = {"inline", "list", "both"};
  return pick(names, Value);
}

}  // namespace vantu::platform
