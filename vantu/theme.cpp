// The theme module.
#include "vantu/theme.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "base/errorf.h"
#include "base/type_desc.h"
#include "pellam/json/json.h"
#include "vantu/app_internal.h"
#include "vantu/mainloop_internal.h"
#include "vantu/modules_internal.h"

namespace vantu {

ThemeModule Theme;

namespace {

struct wirePreferences {
  std::optional<std::string> accent;
  bool reduceMotion = false;
  bool reduceTransparency = false;
  bool highContrast = false;
  double textScale = 0;
};
BASE_DESCRIBE(wirePreferences, BASE_FIELD(accent, "accent"),
              BASE_FIELD(reduceMotion, "reduceMotion"),
              BASE_FIELD(reduceTransparency, "reduceTransparency"),
              BASE_FIELD(highContrast, "highContrast"), BASE_FIELD(textScale, "textScale"))

}  // namespace

base::Result<std::string> ThemePreferences::MarshalJSON() const {
  wirePreferences w;
  if (Accent.A != 0) {
    w.accent = base::Sprintf("#%02x%02x%02x", Accent.R, Accent.G, Accent.B);
    if (Accent.A != 255) *w.accent += base::Sprintf("%02x", Accent.A);
  }
  w.reduceMotion = ReduceMotion;
  w.reduceTransparency = ReduceTransparency;
  w.highContrast = HighContrast;
  w.textScale = TextScale;
  return pellam::json::Marshal(w);
}

base::Status ThemePreferences::UnmarshalJSON(std::string_view json) {
  wirePreferences w;
  if (auto st = pellam::json::Unmarshal(json, &w); !st) return st;
  ThemePreferences p;
  if (w.accent) {
    auto c = parseColor(*w.accent);
    if (!c) return std::unexpected(c.error());
    p.Accent = {c->R, c->G, c->B, c->A};
  }
  p.ReduceMotion = w.reduceMotion;
  p.ReduceTransparency = w.reduceTransparency;
  p.HighContrast = w.highContrast;
  p.TextScale = w.textScale;
  *this = p;
  return {};
}

bool WindowButtons::Has(std::string_view name) const {
  for (const auto* list : {&Start, &End}) {
    for (const auto& n : *list) {
      if (n == name) return true;
    }
  }
  return false;
}

bool ThemeModule::IsDark() {
  requireInitialized("Theme.IsDark");
  return onMainValue([] { return backend().Theme().IsDark(); });
}

namespace {

ThemeState& themeState() { return modules().theme; }

// Main thread: the back end's preferences, cached until the next theme change.
ThemePreferences preferences() {
  ThemeState& t = themeState();
  if (!t.prefsOK) {
    const platform::Preferences b = backend().Theme().Preferences();
    ThemePreferences p;
    p.Accent = {b.Accent.R, b.Accent.G, b.Accent.B, b.Accent.A};
    p.ReduceMotion = b.ReduceMotion;
    p.ReduceTransparency = b.ReduceTransparency;
    p.HighContrast = b.HighContrast;
    p.TextScale = b.TextScale > 0 ? b.TextScale : 1;
    t.prefs = p;
    t.prefsOK = true;
  }
  return t.prefs;
}

}  // namespace

ThemePreferences ThemeModule::Preferences() {
  requireInitialized("Theme.Preferences");
  ThemePreferences p = onMainValue([] { return preferences(); });
  if (!(p.TextScale > 0)) p.TextScale = 1;
  return p;
}

ThemeSource ThemeModule::Source() {
  ThemeState& t = themeState();
  std::lock_guard lock(t.mu);
  return t.source.empty() ? "system" : t.source;
}

std::function<void()> ThemeModule::OnUpdated(std::function<void()> fn) {
  return themeState().onUpdated.add(std::move(fn));
}

void ThemeModule::SetSource(ThemeSource s) {
  {
    ThemeState& t = themeState();
    std::lock_guard lock(t.mu);
    t.source = s.empty() ? "system" : std::move(s);
  }
  onMain([] {
    if (!Framework::Current().initialized()) return;
    Theme.apply();
  });
}

void ThemeModule::apply() {
  ThemeState& t = themeState();
  ThemeSource s;
  {
    std::lock_guard lock(t.mu);
    s = t.source;
  }
  if (!s.empty()) backend().Theme().SetSource(std::move(s));
}

void ThemeModule::changed() {
  ThemeState& t = themeState();
  t.prefsOK = false;
  t.prefs = {};
  fire(t.onUpdated);
}

base::Status ThemeModule::SetGTKCSS(std::string text) {
  auto* styles = platform::As<platform::StyleBackend>(backend());
  if (!styles) return {};
  auto step = [text = std::move(text)]() -> base::Status {
    auto* st = platform::As<platform::StyleBackend>(backend());
    if (auto r = st->SetStyleSheet(text); !r) {
      return std::unexpected(base::Errorf("vantu: Theme.SetGTKCSS: %w", r.error()));
    }
    return {};
  };
  if (isMainThread() && !Framework::Current().initialized()) {
    themeState().pendingStyleSheet = std::move(step);
    return {};
  }
  return onMainValue([&]() -> base::Status { return step(); });
}

void ThemeModule::runPendingStyleSheet() {
  if (auto step = std::exchange(themeState().pendingStyleSheet, {})) {
    if (auto st = step(); !st) std::fprintf(stderr, "%s\n", st.error().message().c_str());
  }
}

vantu::WindowButtons ThemeModule::WindowButtons() {
  requireInitialized("Theme.WindowButtons");
  if (auto* wb = platform::As<platform::WindowButtonsBackend>(backend())) {
    auto [start, end] = onMainValue([wb] { return wb->WindowButtons(); });
    return {std::move(start), std::move(end)};
  }
  return {{}, {"minimize", "maximize", "close"}};
}

}  // namespace vantu
