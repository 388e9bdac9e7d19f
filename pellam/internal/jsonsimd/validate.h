// JSON validation: which texts the library accepts, with a depth limit and optional structural
// tables (container and long-string positions) that the decoder reuses.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pellam::jsonsimd {

struct Container {
  std::uint32_t Off = 0;   // opening bracket
  std::uint32_t End = 0;   // matching closing bracket
  std::uint32_t N = 0;     // elements or members
  std::uint32_t Next = 0;  // index of the first container opening after this one closed
};

struct Span {
  std::uint32_t Start = 0;  // opening quote
  std::uint32_t End = 0;    // closing quote
  std::uint32_t Flags = 0;  // bit 0: escapes; bit 1: bytes of 0x80 or above
};

struct Tables {
  std::vector<Container> Containers;
  std::vector<Span> Spans;

  struct frame {
    std::int32_t entry = -1;
    std::uint32_t n = 0;
  };
  std::array<frame, 65> frames{};
  std::array<std::int32_t, 16> ends{};
  int nends = 0;

  // The end list of the last ValidateRestEnds call.
  std::span<const std::int32_t> RestEnds() const { return {ends.data(), std::size_t(nends)}; }
  // Drops references to the last text; the sequences keep their storage.
  void Release() { nends = 0; }
};

// Whether text is exactly one JSON value with optional whitespace around it. maxDepth >= 1
// limits nesting; tables (optional) receive the containers and long strings.
bool Validate(std::string_view text, int maxDepth, Tables* tables);

struct SpacedResult {
  bool valid = false;
  bool spaced = false;    // whitespace outside strings
  bool has_html = false;  // <, >, &, U+2028 or U+2029 (only with html, and when valid)
};
SpacedResult ValidateSpaced(std::string_view text, int maxDepth, bool html);

// Validates the rest of a text whose first part opened n containers (kinds: bit j set when level
// j is an object) and stopped at a value position.
bool ValidateRest(std::string_view rest, std::span<const std::uint64_t> kinds, int n,
                  int maxDepth, Tables* tables);

struct RestEndsResult {
  bool valid = false;
  std::span<const std::int32_t> ends;
  bool complete = false;
};
RestEndsResult ValidateRestEnds(std::string_view rest, std::span<const std::uint64_t> kinds, int n,
                                int maxDepth, Tables& tables);

// text begins (after whitespace) with { or [: the offset just past its closing bracket, or -1.
std::int64_t ValidateValue(std::string_view text, int maxDepth, Tables* tables);

struct ValueInfo {
  std::int64_t end = -1;
  bool spaced = false;
  std::int64_t skipped = 0;
};
ValueInfo ValidateValueInfo(std::string_view text, int maxDepth, Tables* tables);

// The offset just past the number token at pos, or -1.
std::int64_t NumberEnd(std::string_view text, std::size_t pos);

}  // namespace pellam::jsonsimd
