#include <openssl/evp.h>

#include <cstdlib>

#include "base/sha256.h"

namespace base {

std::array<std::uint8_t, 32> Sha256(std::string_view data) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  // A one-shot digest of a built-in algorithm fails only when the library cannot allocate.
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    std::abort();
  }
  return out;
}

}  // namespace base
