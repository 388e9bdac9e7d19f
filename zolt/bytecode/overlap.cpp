#include "zolt/bytecode/overlap.h"

#include <algorithm>
#include <bit>
#include <mutex>
#include <random>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/errorf.h"

namespace zolt::bytecode {
namespace {

constexpr std::int32_t kExtraWord = INT32_MIN;  // jump value of an extra word

// Registers of one 64-register window, per instruction word.
struct InstrFacts {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
  std::int32_t jump = 0;  // target (n when none); ~target when the flow ends here
  std::int32_t catchIdx = -1;
};

struct OverlapRow {
  std::int32_t handler = 0;
  std::uint64_t kill = 0;
};

// Scratch of one analysis, reused through the pool so steady-state analyses allocate nothing.
struct OverlapScratch {
  std::vector<InstrFacts> facts;
  std::vector<std::uint64_t> live;
  std::vector<std::uint64_t> back;  // bit set over pcs 0..n
  std::vector<std::uint8_t> kept;   // per entry of calls
  std::vector<std::int32_t> calls;
  std::vector<OverlapRow> rows;
};

class ScratchPool {
 public:
  std::unique_ptr<OverlapScratch> Get() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return std::make_unique<OverlapScratch>();
    auto s = std::move(free_.back());
    free_.pop_back();
    return s;
  }
  void Put(std::unique_ptr<OverlapScratch> s) {
    std::lock_guard lock(mu_);
    if (free_.size() < kMaxPooled) free_.push_back(std::move(s));
  }

 private:
  static constexpr std::size_t kMaxPooled = 16;
  std::mutex mu_;
  std::vector<std::unique_ptr<OverlapScratch>> free_;
};

ScratchPool& pool() {
  static ScratchPool* p = new ScratchPool;  // lives for the process; never destroyed mid-use
  return *p;
}

// Holds a pooled scratch for the duration of one analysis and gives it back on every way out.
class ScratchLease {
 public:
  ScratchLease() : s_(pool().Get()) {}
  ~ScratchLease() { pool().Put(std::move(s_)); }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  OverlapScratch& operator*() { return *s_; }

 private:
  std::unique_ptr<OverlapScratch> s_;
};

std::uint64_t processSeed() {
  static const std::uint64_t seed = [] {
    std::random_device rd;
    std::uint64_t s = 0;
    while (s == 0) s = std::uint64_t{rd()} << 32 | rd();
    return s;
  }();
  return seed;
}

constexpr std::array<bool, 256> kPureDest = [] {
  std::array<bool, 256> t{};
  for (int i = 0; i < kNumOps; i++) {
    auto w = opdesc::kTables.write[i];
    t[i] = w == opdesc::WriteKind::Any || w == opdesc::WriteKind::Object ||
           w == opdesc::WriteKind::Array;
  }
  for (Op op : {Op::DerivedResult, Op::GenStart, Op::AsyncStart, Op::AsyncGenStart,
                Op::AsyncReturn, Op::AsyncThrow, Op::ImportCall, Op::ResolveGlobal,
                Op::MapArguments, Op::RegExpTest}) {
    t[static_cast<int>(op)] = false;
  }
  return t;
}();

constexpr std::uint64_t lowMask(int e) { return e >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << e) - 1; }

// The window bits of registers [first, first+count) in the window that begins at j.
constexpr std::uint64_t runMask(int j, int first, int count) {
  int s = std::clamp(first - j, 0, 64);
  int e = std::clamp(first + count - j, 0, 64);
  return lowMask(e) & ~lowMask(s);
}

bool isCall(Op op) { return op == Op::Call || op == Op::New; }

void setBit(std::vector<std::uint64_t>& bits, std::size_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }
bool testBit(const std::vector<std::uint64_t>& bits, std::size_t i) {
  return bits[i >> 6] >> (i & 63) & 1;
}

// Facts of the instruction at pc for the window at j.
InstrFacts factsOf(const std::vector<std::uint32_t>& code, std::size_t pc, int j) {
  const std::uint32_t w = code[pc];
  const Op op = OpOf(w);
  const std::uint32_t x0 = ExtraWords(op) > 0 ? code[pc + 1] : 0;
  InstrFacts f;
  const int a = FieldA(w), b = FieldB(w);
  if (isCall(op)) {
    f.reads = runMask(j, a, b + 2);
    if (op == Op::New || (w & kCallNoReceiver)) f.reads &= ~runMask(j, a + 1, 1);
    f.writes = runMask(j, a, 1);
  } else if (op == Op::UndefRange) {
    f.writes = runMask(j, a, b);
  } else if (kPureDest[static_cast<int>(op)]) {
    // The first span named is A itself; B and C stay reads even when they equal A.
    bool first = true;
    RegisterSpans(op, w, x0, [&](int r, int n) {
      if (first) {
        first = false;
        return;
      }
      f.reads |= runMask(j, r, n);
    });
    f.writes = runMask(j, a, 1);
  } else {
    RegisterSpans(op, w, x0, [&](int r, int n) { f.reads |= runMask(j, r, n); });
  }
  return f;
}

// The stretch [from, to) of the code: records the calls and backward jumps and lowers *start to
// the lowest backward target. Returns false on a code the analysis cannot handle.
bool scanStretch(const Function& fn, OverlapScratch& s, std::size_t from, std::size_t to,
                 std::size_t* start) {
  const std::size_t n = fn.Code.size();
  std::size_t pc = from;
  while (pc < to) {
    const std::uint32_t w = fn.Code[pc];
    const Op op = OpOf(w);
    if (!Valid(op)) return false;
    const int extra = ExtraWords(op);
    if (pc + extra >= n) return false;
    if (isCall(op)) s.calls.push_back(static_cast<std::int32_t>(pc));
    if (Jumps(op)) {
      std::int64_t t = JumpTarget(static_cast<std::int64_t>(pc), w);
      if (t < 0) return false;
      if (t > static_cast<std::int64_t>(n)) t = static_cast<std::int64_t>(n);
      if (t <= static_cast<std::int64_t>(pc)) {
        setBit(s.back, static_cast<std::size_t>(t));
        *start = std::min(*start, static_cast<std::size_t>(t));
      }
    }
    pc += 1 + extra;
  }
  // A stretch that does not end where the next one starts decodes other words than the walk
  // after it (a handler pc inside an instruction, in code nobody has verified).
  return pc == to;
}

bool analyse(const Function& fn, OverlapScratch& s) {
  const std::size_t n = fn.Code.size();
  // The first call; code before it matters only when reachable backwards from after it.
  std::size_t w = 0;
  for (;; ) {
    if (w >= n) return false;
    const Op op = OpOf(fn.Code[w]);
    if (!Valid(op)) return false;
    if (isCall(op)) break;
    w += 1 + ExtraWords(op);
  }
  s.calls.clear();
  s.back.assign((n + 1) / 64 + 1, 0);
  std::size_t start = w;
  if (!scanStretch(fn, s, w, n, &start)) return false;
  bool grew = false;
  for (;;) {
    for (const Handler& h : fn.Handlers) {
      if (h.Start < n && h.End > start) start = std::min<std::size_t>(start, h.Handler);
    }
    if (start >= w) break;
    std::size_t from = start;
    if (!scanStretch(fn, s, from, w, &start)) return false;
    w = from;
    grew = true;
  }
  if (grew) std::sort(s.calls.begin(), s.calls.end());
  s.kept.assign(s.calls.size(), 0);
  s.facts.resize(n);
  s.live.resize(n + 1);
  s.rows.resize(fn.Handlers.size());
  bool anyBack = false;
  for (std::uint64_t word : s.back) anyBack |= word != 0;

  const int windows = std::min<int>(fn.NumRegs, 256);
  for (int j = 0; j == 0 || j < windows; j += 64) {
    bool reaches = false;
    for (std::int32_t p : s.calls) reaches |= FieldA(fn.Code[p]) + 2 < j + 64;
    if (!reaches) continue;
    for (std::size_t pc = w; pc < n;) {
      const Op op = OpOf(fn.Code[pc]);
      if (!Valid(op) || pc + ExtraWords(op) >= n) return false;  // see scanStretch
      InstrFacts f = factsOf(fn.Code, pc, j);
      std::int64_t t = static_cast<std::int64_t>(n);
      if (Jumps(op)) {
        t = std::min<std::int64_t>(JumpTarget(static_cast<std::int64_t>(pc), fn.Code[pc]), t);
        if (t < 0) return false;
      }
      f.jump = static_cast<std::int32_t>(t);
      if (EndsFlow(op)) f.jump = ~f.jump;
      s.facts[pc] = f;
      const int extra = ExtraWords(op);
      for (int i = 1; i <= extra; i++) s.facts[pc + i] = InstrFacts{0, 0, kExtraWord, -1};
      pc += 1 + extra;
    }
    for (std::size_t hi = fn.Handlers.size(); hi-- > 0;) {
      const Handler& h = fn.Handlers[hi];
      OverlapRow& row = s.rows[hi];
      row.handler = static_cast<std::int32_t>(std::min<std::size_t>(n, h.Handler));
      row.kill = runMask(j, h.Reg, h.Kind == HandlerKind::Finally ? 2 : 1);
      const std::size_t end = std::min<std::size_t>(n, h.End);
      for (std::size_t pc = std::max<std::size_t>(h.Start, w); pc < end; pc++) {
        s.facts[pc].catchIdx = static_cast<std::int32_t>(hi);
      }
      if (h.Handler < h.End && h.Handler <= n) {
        setBit(s.back, h.Handler);
        anyBack = true;
      }
    }
    std::fill(s.live.begin(), s.live.end(), 0);
    for (bool again = true; again;) {
      again = false;
      std::uint64_t carried = 0;
      for (std::size_t pc = n; pc-- > w;) {
        const InstrFacts& f = s.facts[pc];
        if (f.jump == kExtraWord) continue;
        if (f.jump < 0) carried = 0;
        const std::int32_t t = f.jump < 0 ? ~f.jump : f.jump;
        std::uint64_t in = f.reads | ((carried | s.live[t]) & ~f.writes);
        if (f.catchIdx >= 0) {
          const OverlapRow& row = s.rows[f.catchIdx];
          in |= s.live[row.handler] & ~row.kill;
        }
        if (in != s.live[pc] && anyBack && testBit(s.back, pc)) again = true;
        s.live[pc] = in;
        carried = in;
      }
    }
    for (std::size_t k = 0; k < s.calls.size(); k++) {
      const std::size_t p = static_cast<std::size_t>(s.calls[k]);
      const int a = FieldA(fn.Code[p]);
      if (a + 2 >= j + 64) continue;
      std::uint64_t after = s.live[p + 1];
      if (s.facts[p].catchIdx >= 0) {
        const OverlapRow& row = s.rows[s.facts[p].catchIdx];
        after |= s.live[row.handler] & ~row.kill;
      }
      const std::uint64_t from = a + 2 < j ? ~std::uint64_t{0} : ~lowMask(a + 2 - j);
      if (after & from) s.kept[k] = 1;
    }
  }
  return true;
}

}  // namespace

bool pureDest(Op op) { return kPureDest[static_cast<int>(op)]; }

bool deadAfterCalls(const Function& fn, const std::function<void(std::uint32_t, bool)>& report) {
  ScratchLease lease;
  OverlapScratch& s = *lease;
  if (!analyse(fn, s)) return false;
  for (std::size_t k = 0; k < s.calls.size(); k++) {
    report(static_cast<std::uint32_t>(s.calls[k]), s.kept[k] == 0);
  }
  return true;
}

std::uint64_t overlapSum(const Function& fn) {
  // A state on the stack must be initialised before its first reset: the reset keeps the
  // derived secret when the seed field already holds the same seed, and stack garbage left by an
  // earlier call can hold exactly that seed beside a clobbered secret.
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_64bits_reset_withSeed(&state, processSeed());
  auto le = [](std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::uint8_t header[11];
  le(header, static_cast<std::uint32_t>(fn.Code.size()), 4);
  le(header + 4, static_cast<std::uint32_t>(fn.Handlers.size()), 4);
  le(header + 8, fn.NumRegs, 2);
  header[10] = static_cast<std::uint8_t>((fn.Generator ? 1 : 0) | (fn.Async ? 2 : 0) |
                                         (fn.ForwardArguments ? 4 : 0) |
                                         (fn.Kind == Kind::Module ? 8 : 0));
  XXH3_64bits_update(&state, header, sizeof header);
  if constexpr (std::endian::native == std::endian::little) {
    XXH3_64bits_update(&state, fn.Code.data(), fn.Code.size() * sizeof(std::uint32_t));
  } else {
    for (std::uint32_t w : fn.Code) {
      std::uint8_t b[4];
      le(b, w, 4);
      XXH3_64bits_update(&state, b, 4);
    }
  }
  for (const Handler& h : fn.Handlers) {
    std::uint8_t b[15];
    le(b, h.Start, 4);
    le(b + 4, h.End, 4);
    le(b + 8, h.Handler, 4);
    le(b + 12, h.Reg, 2);
    b[14] = static_cast<std::uint8_t>(h.Kind);
    XXH3_64bits_update(&state, b, sizeof b);
  }
  return XXH3_64bits_digest(&state) | 1;
}

int MarkOverlapCalls(Function& fn) {
  if (fn.Generator || fn.Async || fn.ForwardArguments || fn.Kind == Kind::Module) return 0;
  int marked = 0;
  bool ok = deadAfterCalls(fn, [&](std::uint32_t pc, bool dead) {
    std::uint32_t& w = fn.Code[pc];
    w &= ~kCallOverlap;
    if (dead) {
      w |= kCallOverlap;
      marked++;
    }
  });
  if (!ok) return 0;
  if (marked > 0) fn.overlapSum = overlapSum(fn);
  return marked;
}

base::Status verifyOverlap(const Function& fn) {
  if (fn.Generator || fn.Async || fn.ForwardArguments || fn.Kind == Kind::Module) {
    return std::unexpected(base::Errorf(
        "bytecode: %q: a call overlaps its callee's frame in a generator, async function, module "
        "body or a function that forwards its arguments",
        fn.Name));
  }
  base::Status result;
  bool ok = deadAfterCalls(fn, [&](std::uint32_t pc, bool dead) {
    if (!result || dead || !(fn.Code[pc] & kCallOverlap)) return;
    result = std::unexpected(base::Errorf(
        "bytecode: %q pc %d: %s overlaps its callee's frame with a register from R[A+2] live after "
        "it",
        fn.Name, pc, String(OpOf(fn.Code[pc]))));
  });
  if (!ok) {
    return std::unexpected(base::Errorf(
        "bytecode: %q: a call overlaps its callee's frame where the analysis of its registers "
        "proves nothing",
        fn.Name));
  }
  return result;
}

}  // namespace zolt::bytecode
