// SHA-256 of a byte string, from the platform's crypto library.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace base {

std::array<std::uint8_t, 32> Sha256(std::string_view data);

}  // namespace base
