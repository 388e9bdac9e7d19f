#include "base/unicode.h"

namespace base::unicode {

// Interim classification: exact for ASCII and Latin-1, and excludes the separators, format
// characters, surrogates, private-use and noncharacter ranges elsewhere. Unassigned code points
// are not yet told apart; a table generated from the Unicode Character Database replaces this.
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0xA0) return false;
  if (r == 0xA0 || r == 0xAD) return false;
  if (r > 0x10FFFF) return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  if (r >= 0xF0000) return r >= 0xE0100 && r <= 0xE01EF;
  if ((r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF)) return false;
  switch (r) {
    case 0x1680: case 0x202F: case 0x205F: case 0x3000: case 0x2028: case 0x2029:
    case 0x061C: case 0x06DD: case 0x070F: case 0x180E: case 0xFEFF: case 0x08E2:
      return false;
    default:
      break;
  }
  if (r >= 0x2000 && r <= 0x200F) return false;
  if (r >= 0x202A && r <= 0x202E) return false;
  if (r >= 0x2060 && r <= 0x206F) return false;
  if (r >= 0x0600 && r <= 0x0605) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if (r >= 0xE0000 && r <= 0xE007F) return false;
  return true;
}

}  // namespace base::unicode
