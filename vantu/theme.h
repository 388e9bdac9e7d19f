// The theme module: dark appearance, the appearance preferences with their JSON form, the theme
// source (system, light or dark), a platform style sheet, the window-button layout and a
// theme-updated event. Any thread may call; the back end is called on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vantu {

using ThemeSource = std::string;  // "system" (the default), "light", "dark"

struct ThemePreferences {
  struct Color {
    std::uint8_t R = 0, G = 0, B = 0, A = 0;  // not premultiplied
    friend bool operator==(const Color&, const Color&) = default;
  };
  Color Accent;
  bool ReduceMotion = false;
  bool ReduceTransparency = false;
  bool HighContrast = false;
  double TextScale = 0;
  friend bool operator==(const ThemePreferences&, const ThemePreferences&) = default;

  // {"accent": "#rrggbb[aa]" or null, "reduceMotion", "reduceTransparency", "highContrast",
  // "textScale"}.
  base::Result<std::string> MarshalJSON() const;
  base::Status UnmarshalJSON(std::string_view json);
};

struct WindowButtons {
  std::vector<std::string> Start;
  std::vector<std::string> End;
  bool Has(std::string_view name) const;
  bool Empty() const { return Start.empty() && End.empty(); }
};

class ThemeModule {
 public:
  bool IsDark();
  ThemePreferences Preferences();
  ThemeSource Source();
  void SetSource(ThemeSource source);
  base::Status SetGTKCSS(std::string text);
  vantu::WindowButtons WindowButtons();
  std::function<void()> OnUpdated(std::function<void()> fn);

  // Package-internal, main thread.
  void apply();                 // the source to the back end
  void changed();               // the back end reported a theme change
  void runPendingStyleSheet();  // from Run, after apply
};

extern ThemeModule Theme;

}  // namespace vantu
