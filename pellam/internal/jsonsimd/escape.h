// Block routines of the string rules that the encoder calls for long texts. Each runs only when
// its kernel switch is on and enough input is left; otherwise it returns its start position and
// the caller continues with its scalar loop.
#pragma once

#include <cstddef>
#include <string_view>

namespace pellam::jsonsimd {

struct QuoteCount {
  std::size_t end;    // end of the run of simple 64-byte blocks
  std::size_t count;  // quotation marks and backslashes in it
};
// A block is simple when every byte is plain (by the HTML flag), a quotation mark or a
// backslash.
QuoteCount QuoteCountBlocks(std::string_view text, std::size_t pos, bool html);

}  // namespace pellam::jsonsimd
