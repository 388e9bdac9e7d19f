// The NFA matcher of exact patterns: a program without backward reading or registers, a
// backtracking search that visits each (state, position) pair at most once, and a thread-list
// mode of the same instruction set that needs no visited set and runs on subjects of any length.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zolt/regexp/match.h"
#include "zolt/regexp/syntax.h"

namespace zolt::regexp {

enum natOp : std::uint8_t {
  natMatch = 0,
  natUnit = 1,
  natClass = 2,
  natClassN = 3,
  natStar = 4,
  natLazyStar = 5,
  natSplit = 6,
  natJump = 7,
  natSave = 8,
  natLineStart = 9,
  natLineEnd = 10,
  natWordBoundary = 11,
  natNotWordBoundary = 12,
};

struct natInst {
  natOp op = natMatch;
  bool flag = false;
  std::int32_t state = -1;
  std::int32_t a = 0, b = 0;
};

struct natProg {
  std::vector<natInst> insts;
  std::vector<btSet> sets;
  std::int32_t nstates = 0;
  std::int32_t nslots = 2;
  bool unicode = false;
  bool anchored = false;
  std::int32_t first = -1;
  std::int32_t firstByte = -1;
  // The set of every match's second unit, when each alternative begins with two one-character
  // steps; -1 otherwise. A one-byte subject is then scanned for a pair of units.
  std::int32_t second = -1;
  std::int32_t loopPush = 0;
  std::int32_t maxLen = 0;

  bool fits(std::int64_t len) const { return len <= maxLen; }
};

// The NFA program, or none when the tree holds a lookaround or a backreference, or when the
// program would reach 4096 instructions.
std::optional<natProg> compileNat(const AST& ast, bool unicode);

// The thread-list program: the same instruction set with every set repeat spelled out as single
// steps and splits, and a cap of 65,536 instructions.
std::optional<natProg> compilePike(const AST& ast, bool unicode);
inline constexpr std::int32_t kPikeMaxInsts = 65536;

// The per-realm scratch state of the NFA search, reused between searches.
struct natMachine {
  std::vector<std::uint64_t> visited;
  struct entry {
    std::uint8_t kind;
    std::int32_t pc, a, b;
  };
  std::vector<entry> stack;
  std::vector<std::int32_t> caps;
  std::int64_t budget = kPollSteps;
  std::int64_t work = 0;
};

// One search of a compilNat program from start; on a match appends nslots positions (or the
// start and end alone without wantSlots) to list. kMatch, kNone or kInterrupted.
Status exec(const natProg& prog, natMachine& m, const btInput& in, std::int32_t start, bool sticky,
            bool wantSlots, std::vector<std::int32_t>& list, const Interrupt* interrupt);

// The same search by the thread list of a compilePike program: linear in the subject's length
// times the program's size, with no limit on the subject's length.
Status execPike(const natProg& prog, const btInput& in, std::int32_t start, bool sticky,
                bool wantSlots, std::vector<std::int32_t>& list, const Interrupt* interrupt);

}  // namespace zolt::regexp
