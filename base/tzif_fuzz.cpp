// Fuzzes the compiled time-zone file reader and what a zone read from any input computes.
// Seed it with the system's zone files, writing new inputs to a folder of its own:
//   build/fuzz/base/base_tzif_fuzz -artifact_prefix=build/fuzz/ build/fuzz/tzif-corpus \
//       /usr/share/zoneinfo
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "base/time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (auto parsed : {base::ParseTZif("Fuzz/Zone", in), base::ParseTZRule("Fuzz/Rule", in)}) {
    if (!parsed) continue;
    const base::Zone& zone = *parsed;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    for (std::int64_t s : {std::int64_t{0}, std::int64_t{1700000000}, std::int64_t{-1} << 40,
                           std::int64_t{1} << 40, kMax, -kMax - 1}) {
      base::Time t = base::Time::Unix(s, 0, zone);
      base::Civil c = t.Fields();
      if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31 || c.hour < 0 || c.hour > 23) {
        std::abort();
      }
      (void)base::Time::FromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second, 0, zone);
    }
  }
  return 0;
}
