// libFuzzer target: every parsed pattern runs on the backtracker without crashing, and on exact
// patterns the backtracker, the NFA, the thread list and RE2 on the translation find the same
// match and captures; the literal prefilter and the class and run patterns agree wherever they
// answer.
#include <cstdlib>
#include <string>

#include "zolt/regexp/bt.h"
#include "zolt/regexp/fuzz_input.h"
#include "zolt/regexp/literal.h"
#include "zolt/regexp/nat.h"
#include "zolt/regexp/run.h"
#include "zolt/regexp/simple.h"
#include "zolt/regexp/translate.h"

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
  btProg bp = compileBT(*ast, unicode);
  MatchResult bt = exec(bp, subject, 0, in.sticky, &stop);
  if (bt.status != Status::kMatch && bt.status != Status::kNone) return 0;
  auto agrees = [&](const MatchResult& r) {
    if (r.status != bt.status || (r.status == Status::kMatch && r.slots != bt.slots)) std::abort();
  };
  regexpFlags rf{.ignoreCase = in.flags.ignoreCase,
                 .multiline = in.flags.multiline,
                 .dotAll = in.flags.dotAll,
                 .unicode = unicode,
                 .sticky = in.sticky,
                 .unicodeSets = in.flags.unicodeSets};
  if (auto l = requiredLiteral(*ast, unicode)) {
    if (l->whole) {
      auto m = l->match(subject, 0, in.sticky);
      agrees(m ? MatchResult{Status::kMatch, {m->first, m->second}} : MatchResult{});
    } else if (auto [from, can] = l->start(subject, 0, in.sticky); !can) {
      agrees(MatchResult{});
    } else {
      agrees(exec(bp, subject, from, in.sticky, nullptr));
    }
  }
  if (auto sc = compileSimpleClass(in.pattern, rf.Pack()); sc && !in.sticky) {
    auto f = sc->find(subject, 0);
    agrees(f.ok ? MatchResult{Status::kMatch, {f.start, f.end}} : MatchResult{});
  }
  if (auto rp = compileRunPattern(*ast, rf.Pack())) {
    auto o = rp->match(subject, 0, in.sticky, nullptr);
    if (o.handled) agrees(o.result);
  }
  if (!reExact(*ast->Root)) return 0;
  if (auto rp = compileRE2(*ast, unicode, in.pattern.size())) {
    re2Subject conv = convertSubject(subject, unicode);
    if (!diverts(*rp, conv)) agrees(execRE2(*rp, conv, 0, in.sticky));
  }
  auto np = compileNat(*ast, unicode);
  auto pp = compilePike(*ast, unicode);
  if (np) {
    natMachine m;
    std::vector<std::int32_t> list;
    Status st = exec(*np, m, subject, 0, in.sticky, true, list, nullptr);
    if (st != bt.status || (st == Status::kMatch && list != bt.slots)) std::abort();
    for (std::uint64_t w : m.visited) {
      if (w) std::abort();
    }
    // An ASCII subject also runs in its one-byte form, which has scans of its own.
    bool ascii = true;
    for (char16_t u : in.subject) ascii &= u < 0x80;
    if (ascii) {
      const std::string bytes(in.subject.begin(), in.subject.end());
      list.clear();
      st = exec(*np, m, newBTInput(std::string_view(bytes), unicode), 0, in.sticky, true, list,
                nullptr);
      if (st != bt.status || (st == Status::kMatch && list != bt.slots)) std::abort();
    }
  }
  if (pp) {
    std::vector<std::int32_t> list;
    Status st = execPike(*pp, subject, 0, in.sticky, true, list, nullptr);
    if (st != bt.status || (st == Status::kMatch && list != bt.slots)) std::abort();
  }
  return 0;
}
