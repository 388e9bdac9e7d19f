// Compaction of valid JSON and the per-process keyed hash of byte ranges.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellam::jsonsimd {

// Appends valid JSON text with every whitespace byte outside strings removed. Nothing is
// checked.
void AppendCompact(std::string& buf, std::string_view text);

// A random key and its keyed 64-bit hash; values never leave the process.
class HashKey {
 public:
  std::uint64_t Sum(std::string_view bytes) const;

 private:
  friend HashKey NewHashKey();
  friend std::uint64_t hashBlocks(const HashKey&, std::string_view, const unsigned char*,
                                  std::uint64_t);
  std::array<std::uint64_t, 24> k_{};
  std::uint64_t seed_ = 0;
};

HashKey NewHashKey();

// The AES-round hash of whole 128-byte blocks, a zero-padded tail block and the total length
// (exposed for tests).
std::uint64_t hashBlocks(const HashKey& key, std::string_view blocks, const unsigned char* tail,
                         std::uint64_t total);

}  // namespace pellam::jsonsimd
