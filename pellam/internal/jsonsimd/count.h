// Element counting: from a position inside a JSON container, how many elements or members it
// holds and where its closing bracket is, without validating anything. The decoder uses it to
// pre-size sequences and maps and to skip container values.
#pragma once

#include <cstdint>
#include <string_view>

namespace pellam::jsonsimd {

struct CountResult {
  std::int64_t count;  // 1 + commas at depth 0 before the closer; -1 on failure
  std::int64_t end;    // offset of the closer; on failure how far the scan got
};

// text runs from a position inside the counted container (not inside a string) to the end of
// the input; depth is the number of containers opened after the counted one's bracket and still
// open there; limit bounds one long-string skip (0 or negative: no bound). Assumes valid text;
// never reads outside it.
CountResult CountElements(std::string_view text, int depth, std::int64_t limit);

// The classification of one block for counting; bit i stands for byte i.
struct cmask {
  std::uint64_t quote = 0, bslash = 0, open = 0, close = 0, comma = 0, r0 = 0;
};
void countMasksAVX2(const char* p, int count, cmask* masks);
void countMasksPortable(const char* p, int count, cmask* masks);
// As CountElements with the classifier chosen by vec (tests run both).
CountResult countElementsVia(std::string_view text, int depth, std::int64_t limit, bool vec);

}  // namespace pellam::jsonsimd
