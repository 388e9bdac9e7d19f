#include "internal/bluetooth/uuid/uuid.h"

namespace dorvel::bluetooth::uuid {
namespace {

// Completes a 16-bit or 32-bit short form to a full UUID.
constexpr std::string_view kBaseSuffix = "-0000-1000-8000-00805f9b34fb";

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

base::Result<std::string> Normalize(std::string_view text) {
  std::string full;
  switch (text.size()) {
    case 4:
      full = "0000" + std::string(text) + std::string(kBaseSuffix);
      break;
    case 8:
      full = std::string(text) + std::string(kBaseSuffix);
      break;
    case 36:
      full = std::string(text);
      break;
    default:
      return std::unexpected(ErrInvalid);
  }
  for (std::size_t i = 0; i < full.size(); ++i) {
    char& c = full[i];
    if (isHyphenPosition(i)) {
      if (c != '-') return std::unexpected(ErrInvalid);
    } else if (c >= 'A' && c <= 'F') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::unexpected(ErrInvalid);
    }
  }
  return full;
}

}  // namespace dorvel::bluetooth::uuid
