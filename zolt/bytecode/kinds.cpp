// The kind verifier: proves that on every path to a DefineField, ArrayPush, ArrayPushK or
// ForInNext (exception paths included) the registers they trust were last written with a value
// of the kind they need. States are bit-parallel: three planes of one bit per register (is an
// object, is an array, is a for-in index), meaning "on every path, the last write left a value
// with this property".
#include "base/errorf.h"
#include "zolt/bytecode/kinds.h"

namespace zolt::bytecode {
namespace {

using opdesc::kTables;

constexpr int kPlanes = 3;
constexpr std::uint32_t kNone = UINT32_MAX;

// The plane a requirement of kind k tests.
constexpr int planeOf(RegKind k) { return static_cast<int>(k) - 1; }

std::uint32_t stepOf(std::uint32_t w) {
  const Op op = OpOf(w);
  return 1 + (Valid(op) ? ExtraWords(op) : 0);
}

// Calls write(first, count, kind) for each run the instruction writes, the registers a marked
// Call or New may clobber included. Returns false for a code without a write description.
template <typename F>
bool forEachWrite(const Function& fn, std::uint32_t w, std::uint32_t x0, F&& write) {
  const Op op = OpOf(w);
  switch (kTables.write[static_cast<int>(op)]) {
    case opdesc::WriteKind::None:
      return true;
    case opdesc::WriteKind::Any:
      write(FieldA(w), 1, RegKind::Any);
      return true;
    case opdesc::WriteKind::Object:
      write(FieldA(w), 1, RegKind::Object);
      return true;
    case opdesc::WriteKind::Array:
      write(FieldA(w), 1, RegKind::Array);
      return true;
    case opdesc::WriteKind::Special:
      break;
  }
  if (!RegisterWrites(op, w, x0, write)) return false;
  if ((op == Op::Call || op == Op::New) && (w & kCallOverlap)) {
    const int from = FieldA(w) + 2;
    if (from < fn.NumRegs) write(from, fn.NumRegs - from, RegKind::Any);
  }
  return true;
}

class KindCheck {
 public:
  KindCheck(const Function& fn, const PcBits& starts, PcBits& leaders, const RegSet& tracked)
      : fn_(fn), starts_(starts), leaders_(leaders), n_(fn.Code.size()),
        words_(denseIndex(tracked)) {}

  base::Status Run() {
    findBlocks();
    if (auto s = summarise(); !s) return s;
    propagate();
    for (std::size_t b = 0; b < nblocks_; b++) {
      if (!reached_[b]) continue;
      bool bad = failed_[b] != 0;
      for (std::size_t i = 0; !bad && i < kPlanes * words_; i++) bad = need(b)[i] & ~in(b)[i];
      if (bad) return kindError(blockStart_[b], blockEnd(b), in(b));
    }
    return {};
  }

 private:
  // Numbers the tracked registers densely, so that the planes hold only them; returns the
  // number of 64-bit words per plane.
  std::size_t denseIndex(const RegSet& tracked) {
    int next = 0;
    for (int r = 0; r < 256; r++) dense_[r] = static_cast<std::int16_t>(tracked.test(r) ? next++ : -1);
    return std::max<std::size_t>(1, (static_cast<std::size_t>(next) + 63) / 64);
  }

  // Per block: WRITTEN, GEN, PASS, NEED and IN, in one row of the plane array.
  std::size_t stride() const { return words_ * (1 + 4 * kPlanes); }
  std::uint64_t* written(std::size_t b) { return &planes_[b * stride()]; }
  std::uint64_t* gen(std::size_t b) { return written(b) + words_; }
  std::uint64_t* pass(std::size_t b) { return gen(b) + kPlanes * words_; }
  std::uint64_t* need(std::size_t b) { return pass(b) + kPlanes * words_; }
  std::uint64_t* in(std::size_t b) { return need(b) + kPlanes * words_; }
  std::uint64_t* handlerState(std::size_t h) { return &handlerStates_[h * kPlanes * words_]; }

  std::size_t blockEnd(std::size_t b) const {
    return b + 1 < nblocks_ ? blockStart_[b + 1] : n_;
  }

  // The number of leaders below pc: the block that starts at a leader pc.
  std::size_t rank(std::size_t pc) const {
    const std::uint64_t low = (std::uint64_t{1} << (pc & 63)) - 1;
    return rankPrefix_[pc >> 6] + std::popcount(leaders_.word(pc >> 6) & low);
  }

  // The first instruction start at or after pc (n when none).
  std::size_t startAtOrAfter(std::size_t pc) const {
    while (pc < n_ && !starts_.test(pc)) pc++;
    return pc;
  }

  void findBlocks() {
    leaders_.set(0);
    // A handler's range ends count from the instruction starts they reach, so that every block
    // lies wholly inside or outside each range.
    for (const Handler& h : fn_.Handlers) {
      for (std::size_t pc : {startAtOrAfter(h.Start), startAtOrAfter(h.End),
                             static_cast<std::size_t>(h.Handler)}) {
        if (pc < n_) leaders_.set(pc);
      }
    }
    if (fn_.Module && fn_.Module->BodyPC >= 0 &&
        fn_.Module->BodyPC < static_cast<std::int64_t>(n_)) {
      leaders_.set(static_cast<std::size_t>(fn_.Module->BodyPC));
    }
    rankPrefix_.reset(leaders_.words());
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < leaders_.words(); i++) {
      rankPrefix_[i] = count;
      count += static_cast<std::uint32_t>(std::popcount(leaders_.word(i)));
    }
    nblocks_ = count;
    blockStart_.reset(nblocks_);
    std::size_t b = 0;
    for (std::size_t i = 0; i < leaders_.words(); i++) {
      for (std::uint64_t word = leaders_.word(i); word != 0; word &= word - 1) {
        blockStart_[b++] = static_cast<std::uint32_t>(i * 64 + std::countr_zero(word));
      }
    }
    blockHandler_.reset(nblocks_);
    for (std::size_t b2 = 0; b2 < nblocks_; b2++) blockHandler_[b2] = kNone;
    for (std::size_t h = fn_.Handlers.size(); h-- > 0;) {
      const Handler& hd = fn_.Handlers[h];
      const std::size_t start = startAtOrAfter(hd.Start);
      const std::size_t end = startAtOrAfter(hd.End);
      for (std::size_t b2 = start < n_ ? rank(start) : nblocks_;
           b2 < nblocks_ && blockStart_[b2] < end; b2++) {
        blockHandler_[b2] = static_cast<std::uint32_t>(h);
      }
    }
  }

  base::Status summarise() {
    planes_.reset(nblocks_ * stride());
    jumpTo_.reset(nblocks_);
    fallsThrough_.reset(nblocks_);
    failed_.reset(nblocks_);
    bool rowFault = false;
    for (std::size_t b = 0; b < nblocks_; b++) {
      std::uint64_t* wr = written(b);
      std::uint64_t* gn = gen(b);
      std::uint64_t* ps = pass(b);
      std::uint64_t* nd = need(b);
      std::fill_n(ps, kPlanes * words_, ~std::uint64_t{0});
      jumpTo_[b] = kNone;
      auto writeReg = [&](int r, RegKind k) {
        const int d = dense_[r];
        if (d < 0) return;
        const std::size_t i = static_cast<std::size_t>(d) >> 6;
        const std::uint64_t bit = std::uint64_t{1} << (d & 63);
        wr[i] |= bit;
        const std::uint32_t p = KindProperties(k);
        for (int plane = 0; plane < kPlanes; plane++) {
          if (p >> plane & 1) {
            gn[plane * words_ + i] |= bit;
          } else {
            gn[plane * words_ + i] &= ~bit;
            ps[plane * words_ + i] &= ~bit;
          }
        }
      };
      const std::size_t end = blockEnd(b);
      std::size_t pc = blockStart_[b], last = pc;
      for (; pc < end; pc += stepOf(fn_.Code[pc])) {
        last = pc;
        const std::uint32_t w = fn_.Code[pc];
        const Op op = OpOf(w);
        const std::uint32_t flags = kTables.flags[static_cast<int>(op)];
        if (flags & opdesc::kFlagInvalid) {
          return std::unexpected(base::Errorf("bytecode: %q pc %d: no register layout for %s",
                                              fn_.Name, pc, String(op)));
        }
        const std::uint32_t x0 = ExtraWords(op) > 0 && pc + 1 < n_ ? fn_.Code[pc + 1] : 0;
        if (flags & opdesc::kFlagK) {
          KindOperands(op, w, [&](int r, RegKind k) {
            const int d = dense_[r];  // every kind operand is tracked
            const std::size_t i = static_cast<std::size_t>(d) >> 6;
            const std::uint64_t bit = std::uint64_t{1} << (d & 63);
            const std::size_t at = planeOf(k) * words_ + i;
            if (!(wr[i] & bit)) {
              nd[at] |= bit;
            } else if (!(gn[at] & bit)) {
              failed_[b] = 1;
            }
          });
        }
        forEachWrite(fn_, w, x0, [&](int first, int count, RegKind k) {
          if (first + count > fn_.NumRegs) {
            rowFault = true;
            return;
          }
          for (int r = first; r < first + count; r++) writeReg(r, k);
        });
        if (flags & opdesc::kFlagJ) {
          const std::int64_t t = JumpTarget(static_cast<std::int64_t>(pc), w);
          if (t >= 0 && t < static_cast<std::int64_t>(n_)) {
            jumpTo_[b] = static_cast<std::uint32_t>(rank(static_cast<std::size_t>(t)));
          }
        }
      }
      fallsThrough_[b] = !EndsFlow(OpOf(fn_.Code[last])) && b + 1 < nblocks_;
    }
    if (rowFault) {
      return std::unexpected(base::Errorf("bytecode: %q: a write row names a register past its %d",
                                          fn_.Name, fn_.NumRegs));
    }
    return {};
  }

  void queue(std::size_t b) { queued_[b >> 6] |= std::uint64_t{1} << (b & 63); }

  // The first queued block at or after b, or nblocks_.
  std::size_t nextQueued(std::size_t b) const {
    for (std::size_t i = b >> 6; i < queued_.size(); i++) {
      std::uint64_t word = queued_[i];
      if (i == b >> 6) word &= ~((std::uint64_t{1} << (b & 63)) - 1);
      if (word != 0) return std::min(nblocks_, i * 64 + std::countr_zero(word));
    }
    return nblocks_;
  }

  void merge(std::size_t b, const std::uint64_t* state) {
    std::uint64_t* dst = in(b);
    const std::size_t len = kPlanes * words_;
    if (!reached_[b]) {
      std::copy_n(state, len, dst);
      reached_[b] = 1;
      queue(b);
      return;
    }
    bool changed = false;
    for (std::size_t i = 0; i < len; i++) {
      const std::uint64_t v = dst[i] & state[i];
      changed |= v != dst[i];
      dst[i] = v;
    }
    if (changed) queue(b);
  }

  void propagate() {
    const std::size_t len = kPlanes * words_;
    reached_.reset(nblocks_);
    queued_.reset(nblocks_ / 64 + 1);
    handlerStates_.reset(fn_.Handlers.size() * len);
    handlerReached_.reset(fn_.Handlers.size());
    SmallBuf<std::uint64_t, kPlanes * 4> out, copy;
    out.reset(len);
    copy.reset(len);
    merge(0, out.data());  // all zeros: no register has a known kind
    if (fn_.Module && fn_.Module->BodyPC >= 0 &&
        fn_.Module->BodyPC < static_cast<std::int64_t>(n_)) {
      merge(rank(static_cast<std::size_t>(fn_.Module->BodyPC)), out.data());
    }
    for (bool took = true; took;) {
      took = false;
      // One sweep in block order; blocks queued behind the sweep wait for the next one.
      for (std::size_t b = nextQueued(0); b < nblocks_; b = nextQueued(b + 1)) {
        queued_[b >> 6] &= ~(std::uint64_t{1} << (b & 63));
        took = true;
        const std::uint64_t* state = in(b);
        const std::uint64_t* wr = written(b);
        const std::uint64_t* gn = gen(b);
        for (int plane = 0; plane < kPlanes; plane++) {
          for (std::size_t i = 0; i < words_; i++) {
            const std::size_t at = plane * words_ + i;
            out[at] = (state[at] & ~wr[i]) | gn[at];
          }
        }
        if (jumpTo_[b] != kNone) merge(jumpTo_[b], out.data());
        if (fallsThrough_[b]) merge(b + 1, out.data());
        if (blockHandler_[b] != kNone) foldIntoHandler(b, copy);
      }
    }
  }

  // The state on the way into the handler that covers block b: the bits of its IN state that no
  // write in the block clears, with the handler's own registers holding any value.
  template <typename Buf>
  void foldIntoHandler(std::size_t b, Buf& copy) {
    const std::size_t h = blockHandler_[b];
    const std::size_t len = kPlanes * words_;
    std::uint64_t* hs = handlerState(h);
    const std::uint64_t* state = in(b);
    const std::uint64_t* ps = pass(b);
    bool changed = false;
    for (std::size_t i = 0; i < len; i++) {
      const std::uint64_t v = state[i] & ps[i];
      const std::uint64_t next = handlerReached_[h] ? hs[i] & v : v;
      changed |= next != hs[i];
      hs[i] = next;
    }
    if (handlerReached_[h] && !changed) return;
    handlerReached_[h] = 1;
    const Handler& hd = fn_.Handlers[h];
    std::copy_n(hs, len, copy.data());
    const int regs = hd.Kind == HandlerKind::Finally ? 2 : 1;
    for (int r = hd.Reg; r < hd.Reg + regs && r < 256; r++) {
      const int d = dense_[r];
      if (d < 0) continue;
      for (int plane = 0; plane < kPlanes; plane++) {
        copy[plane * words_ + (d >> 6)] &= ~(std::uint64_t{1} << (d & 63));
      }
    }
    merge(rank(hd.Handler), copy.data());
  }

  // Replays the failed block from its IN state to find the operand whose proof fails.
  base::Status kindError(std::size_t start, std::size_t end, const std::uint64_t* inState) {
    std::array<std::array<std::uint64_t, 4>, kPlanes> st{};
    for (int r = 0; r < 256; r++) {
      const int d = dense_[r];
      if (d < 0) continue;
      for (int plane = 0; plane < kPlanes; plane++) {
        if (inState[plane * words_ + (d >> 6)] >> (d & 63) & 1) {
          st[plane][r >> 6] |= std::uint64_t{1} << (r & 63);
        }
      }
    }
    for (std::size_t pc = start; pc < end; pc += stepOf(fn_.Code[pc])) {
      const std::uint32_t w = fn_.Code[pc];
      const Op op = OpOf(w);
      base::Status result;
      KindOperands(op, w, [&](int r, RegKind k) {
        if (result && !(st[planeOf(k)][r >> 6] >> (r & 63) & 1)) {
          result = std::unexpected(base::Errorf(
              "bytecode: %q pc %d: %s reads register %d as %s, which a path to it leaves another "
              "value in",
              fn_.Name, pc, String(op), r, String(k)));
        }
      });
      if (!result) return result;
      const std::uint32_t x0 = Valid(op) && ExtraWords(op) > 0 && pc + 1 < n_ ? fn_.Code[pc + 1] : 0;
      forEachWrite(fn_, w, x0, [&](int first, int count, RegKind k) {
        for (int r = first; r < first + count && r < 256; r++) {
          for (int plane = 0; plane < kPlanes; plane++) {
            const std::uint64_t bit = std::uint64_t{1} << (r & 63);
            if (KindProperties(k) >> plane & 1) {
              st[plane][r >> 6] |= bit;
            } else {
              st[plane][r >> 6] &= ~bit;
            }
          }
        }
      });
    }
    return std::unexpected(base::Errorf(
        "bytecode: %q pc %d: the proof of its kind operands fails at no operand", fn_.Name, end));
  }

  const Function& fn_;
  const PcBits& starts_;
  PcBits& leaders_;
  const std::size_t n_;
  std::array<std::int16_t, 256> dense_;  // dense index of a tracked register, else -1
  const std::size_t words_;  // 64-bit words per plane
  std::size_t nblocks_ = 0;
  SmallBuf<std::uint32_t, 64> rankPrefix_;
  SmallBuf<std::uint32_t, 256> blockStart_;
  SmallBuf<std::uint32_t, 256> jumpTo_;
  SmallBuf<std::uint32_t, 256> blockHandler_;
  SmallBuf<std::uint8_t, 256> fallsThrough_;
  SmallBuf<std::uint8_t, 256> failed_;
  SmallBuf<std::uint8_t, 256> reached_;
  SmallBuf<std::uint64_t, 8> queued_;  // bit set over blocks
  SmallBuf<std::uint64_t, 1024> planes_;
  SmallBuf<std::uint64_t, 64> handlerStates_;
  SmallBuf<std::uint8_t, 16> handlerReached_;
};

}  // namespace

base::Status verifyKinds(const Function& fn, const PcBits& starts, PcBits& leaders,
                         const RegSet& tracked) {
  return KindCheck(fn, starts, leaders, tracked).Run();
}

}  // namespace zolt::bytecode
