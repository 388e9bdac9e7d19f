// Accelerator strings such as "CmdOrCtrl+Shift+K", "Alt+F4" or "Ctrl+Plus": parsed into a set
// of modifiers and a canonical key name, and printed back in one canonical form, so that two
// spellings of the same key combination print the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantu::accelerator {

// A bit set. This order belongs to this package; key events number their bits differently.
using Modifiers = std::uint8_t;
inline constexpr Modifiers Super = 1;  // the Windows key
inline constexpr Modifiers Ctrl = 2;
inline constexpr Modifiers Alt = 4;
inline constexpr Modifiers Shift = 8;

struct Accelerator {
  accelerator::Modifiers Modifiers = 0;
  // One lower-case character ("a", "1", ","), a name such as "Space" or "PageUp", "F1" to
  // "F24", or "Num0" to "Num9". Empty in the zero value.
  std::string Key;

  // The canonical text: "Super", "Ctrl", "Alt", "Shift" in that order, then the key (a
  // one-byte key upper-cased), joined with "+".
  std::string String() const;

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Parses text for an operating system ("windows" here; "darwin" maps CmdOrCtrl to Super).
base::Result<Accelerator> Parse(std::string_view text, std::string_view os);

}  // namespace vantu::accelerator
