// Random JavaScript programs for the engine's program fuzzer and its differential run.
//
// A program is a prelude (a deterministic value printer and a guarded runner) followed by blocks
// that each exercise one area: property reads and writes over objects of changing shapes and
// prototypes, globals, direct and indirect eval, iteration, spread and destructuring, classes with
// private names and super, generators, proxies with logging traps, arguments objects, and plain
// random statements. Every loop has a fixed trip count and values that could grow are cut, so
// a program always ends; it prints a trace that depends only on the language's semantics (error
// kinds, not messages), which makes it comparable line by line with another engine's run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zolt::conformance::progfuzz {

// The source of every choice the generator makes: the fuzz input's bytes while they last, then a
// pseudo-random sequence seeded by the input (or by the seed alone).
class Choices {
 public:
  explicit Choices(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  Choices(const std::uint8_t* data, std::size_t size);

  // A number in [0, n); n > 0.
  std::uint32_t Below(std::uint32_t n);
  // True with the given chance in percent.
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }

 private:
  std::uint64_t next();

  const std::uint8_t* p_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint64_t state_;
};

// A whole program: the prelude and `blocks` generated blocks.
std::string Generate(Choices& c, int blocks = 8);

// The program of a seed, as the differential run and the tests make it.
inline std::string GenerateSeed(std::uint64_t seed) {
  Choices c(seed);
  return Generate(c);
}

}  // namespace zolt::conformance::progfuzz
