// The backtracking matcher: its program, the compiler from the syntax tree, the analyses that
// choose a matcher (exactness, first code points, anchoring) and the iterative machine.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "zolt/regexp/match.h"
#include "zolt/regexp/syntax.h"

namespace zolt::regexp {

enum btOp : std::uint8_t {
  btMatch = 0,
  btUnit = 1,
  btClass = 2,
  btStar = 3,
  btLazyStar = 4,
  btSplit = 5,
  btJump = 6,
  btSave = 7,
  btLineStart = 8,
  btLineEnd = 9,
  btWordBoundary = 10,
  btNotWordBoundary = 11,
  btBackref = 12,
  btLookStart = 13,
  btLookEnd = 14,
  btCountReset = 15,
  btLoopTest = 16,
  btLoopEnter = 17,
  btLoopNext = 18,
};

struct btInst {
  btOp op = btMatch;
  bool back = false;
  bool flag = false;
  std::int32_t a = 0, b = 0, c = 0, d = 0;
};

struct btProg {
  std::vector<btInst> insts;
  std::vector<btSet> sets;
  std::vector<std::int32_t> refs;
  std::int32_t nslots = 2;
  std::int32_t nregs = 0;
  bool unicode = false;
  bool anchored = false;
  std::int32_t first = -1;
};

// Packed flags word: one byte per flag from the lowest: global, ignoreCase, multiline, dotAll,
// unicode, sticky, hasIndices, unicodeSets.
base::Result<AST> parseRegExp(std::span<const char16_t> units, std::uint64_t flags);

btProg compileBT(const AST& ast, bool unicode);

// Whether the linear-time matchers reproduce the pattern's results.
bool reExact(const Node& root);
bool hasConditionalCapture(const Node& n, bool conditional);

struct btFirstInfo {
  regexp::Set set;
  bool nullable = false;
  bool ok = false;
};
btFirstInfo btFirst(const Node& n);

// One search from start (every later start unless sticky); interrupt may be null.
MatchResult exec(const btProg& prog, const btInput& in, std::int32_t start, bool sticky,
                 const Interrupt* interrupt);

// The stack limit of the machine, in entries.
inline constexpr std::size_t kBTMaxStack = std::size_t(1) << 20;

}  // namespace zolt::regexp
