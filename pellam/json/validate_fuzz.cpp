// Differential fuzzing of validation: every path (scalar, block walkers with the portable, AVX2
// and AVX-512 classifiers, with and without tables) must agree, and on inputs where the grammars
// coincide (valid UTF-8, modest depth, representable numbers, no lone surrogate escapes) the
// verdict must match simdjson's.
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pellam/internal/jsonsimd/blocks.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"

namespace {

using namespace pellam::jsonsimd;

void check(bool ok) {
  if (!ok) std::abort();
}

int depthOf(std::string_view s) {
  int d = 0, max = 0;
  for (char c : s) {
    if (c == '[' || c == '{') max = std::max(max, ++d);
    if (c == ']' || c == '}') --d;
  }
  return max;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const Path scalar{false, false};
  Tables ts;
  const bool want = ValidateVia(scalar, text, 0, &ts);
  const SpacedResult sp = ValidateSpacedVia(scalar, text, 0, true);
  Path paths[] = {{true, false}, {true, true}, {true, true, true}};
  for (Path p : paths) {
    if ((p.vec && !CPUHasAVX2()) || (p.wide && !CPUHasAVX512())) continue;
    Tables tb;
    check(ValidateVia(p, text, 0, &tb) == want);
    check(ValidateVia(p, text, 0, nullptr) == want);
    check(ValidateVia(p, text, 10000, nullptr) == ValidateVia(scalar, text, 10000, nullptr));
    if (want) {
      check(tb.Containers.size() == ts.Containers.size() && tb.Spans.size() == ts.Spans.size());
      for (std::size_t i = 0; i < ts.Containers.size(); ++i) {
        check(tb.Containers[i].End == ts.Containers[i].End &&
              tb.Containers[i].N == ts.Containers[i].N &&
              tb.Containers[i].Next == ts.Containers[i].Next);
      }
      for (std::size_t i = 0; i < ts.Spans.size(); ++i) {
        check(tb.Spans[i].End == ts.Spans[i].End && tb.Spans[i].Flags == ts.Spans[i].Flags);
      }
    }
    SpacedResult bs = ValidateSpacedVia(p, text, 0, true);
    check(bs.valid == sp.valid);
    if (sp.valid) check(bs.spaced == sp.spaced && bs.has_html == sp.has_html);
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && (text[first] == '[' || text[first] == '{')) {
      check(ValidateValueVia(p, text, 0, nullptr) == ValidateValueVia(scalar, text, 0, nullptr));
    }
  }

  // The peer's verdict, where both accept the same language.
  if (checkUTF8(text) & 1) return 0;
  if (depthOf(text) >= 1000) return 0;
  static simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::error_code err = parser.parse(padded).error();
  if (err == simdjson::NUMBER_ERROR || err == simdjson::UTF8_ERROR ||
      err == simdjson::DEPTH_ERROR || err == simdjson::CAPACITY) {
    return 0;
  }
  if (err == simdjson::STRING_ERROR && want &&
      (text.find("\\ud") != std::string_view::npos || text.find("\\uD") != std::string_view::npos)) {
    return 0;  // lone surrogate escapes: accepted here, refused by the peer
  }
  check(want == (err == simdjson::SUCCESS));
  return 0;
}
