// libFuzzer target: every parsed pattern runs on the backtracker without crashing, and on exact
// patterns the backtracker, the NFA and the thread list find the same match and captures.
#include <cstdlib>

#include "zolt/regexp/bt.h"
#include "zolt/regexp/fuzz_input.h"
#include "zolt/regexp/nat.h"

using namespace zolt::regexp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto in = fuzzing::decodeInput(data, size);
  if (in.subject.size() > 256) return 0;
  auto ast = Parse(in.pattern, in.flags);
  if (!ast) return 0;
  bool unicode = in.flags.unicode;
  btInput subject = newBTInput(std::u16string_view(in.subject), unicode);
  // Catastrophic patterns end by interruption after a bounded number of steps.
  int polls = 0;
  Interrupt stop = [&] { return ++polls > 64; };
  MatchResult bt = exec(compileBT(*ast, unicode), subject, 0, in.sticky, &stop);
  if (!reExact(*ast->Root)) return 0;
  auto np = compileNat(*ast, unicode);
  auto pp = compilePike(*ast, unicode);
  if (bt.status != Status::kMatch && bt.status != Status::kNone) return 0;
  if (np) {
    natMachine m;
    std::vector<std::int32_t> list;
    Status st = exec(*np, m, subject, 0, in.sticky, true, list, nullptr);
    if (st != bt.status || (st == Status::kMatch && list != bt.slots)) std::abort();
    for (std::uint64_t w : m.visited) {
      if (w) std::abort();
    }
  }
  if (pp) {
    std::vector<std::int32_t> list;
    Status st = execPike(*pp, subject, 0, in.sticky, true, list, nullptr);
    if (st != bt.status || (st == Status::kMatch && list != bt.slots)) std::abort();
  }
  return 0;
}
