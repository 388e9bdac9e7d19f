// Run patterns: anchored or sticky patterns made of literals, runs of one ASCII class and capture
// groups, compiled to a straight list of steps that runs left to right on ASCII text with no
// backtracking. Only patterns where greedy consumption gives the standard's result qualify.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zolt/regexp/match.h"
#include "zolt/regexp/syntax.h"

namespace zolt::regexp {

using runTable = std::array<std::uint8_t, 256>;

struct runStep {
  std::string lit;
  const runTable* set = nullptr;
  std::int32_t min = 0, max = 0;  // max -1: unbounded
  std::int32_t mark = -1;
};

struct runPattern {
  std::vector<runStep> steps;
  bool begin = false;
  bool end = false;
  std::int32_t slots = 2;
  // The tables of classes with several members, owned by the pattern.
  std::vector<std::unique_ptr<runTable>> tables;

  struct outcome {
    MatchResult result;
    bool handled = false;
  };
  // One match attempt; handled is false when another matcher must answer.
  outcome match(const btInput& in, std::int32_t start, bool sticky,
                const Interrupt* interrupt) const;
  // An anchored run from start: the end position, or -1 (status kInterrupted when polled out).
  std::int32_t run(std::string_view text, std::int32_t start, std::int32_t* offsets,
                   Status* status, const Interrupt* interrupt) const;
};

inline constexpr std::size_t kRunMaxSteps = 64;
inline constexpr std::size_t kRunMaxTables = 8;
inline constexpr std::int32_t kRunMaxSlots = 16;
inline constexpr std::size_t kRunChunk = 16384;

// The packed flags word (only sticky is read); none when the pattern does not qualify.
std::optional<runPattern> compileRunPattern(const AST& ast, std::uint64_t flags);

// The length of the longest prefix of span whose bytes are members; polls between 16 KiB chunks.
std::size_t scanRun(const runTable& t, std::string_view span, Status* status,
                    const Interrupt* interrupt);

// Shared tables: 0..127 hold that byte alone, 128 holds nothing.
const runTable& runByteTable(int index);

}  // namespace zolt::regexp
