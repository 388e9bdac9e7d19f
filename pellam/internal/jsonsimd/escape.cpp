#include "pellam/internal/jsonsimd/escape.h"

#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/tables.h"

namespace pellam::jsonsimd {

QuoteCount QuoteCountBlocks(std::string_view text, std::size_t pos, bool html) {
  QuoteCount r{pos, 0};
  if (!Kernels().quote) return r;
  const auto& plain = html ? kPlainHTML : kPlain;
  while (text.size() - r.end >= 64) {
    std::size_t count = 0;
    bool simple = true;
    for (std::size_t i = r.end; i < r.end + 64; ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c == '"' || c == '\\') {
        ++count;
      } else if (!plain[c]) {
        simple = false;
        break;
      }
    }
    if (!simple) break;
    r.count += count;
    r.end += 64;
  }
  return r;
}

}  // namespace pellam::jsonsimd
