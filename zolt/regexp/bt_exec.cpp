// The backtracking machine: one program counter, one position, the capture slots, registers,
// and one stack of resume points and undo records.
#include <memory>
#include <mutex>

#include "zolt/regexp/bt.h"
#include "zolt/regexp/unicode.h"

namespace zolt::regexp {

namespace {

enum : std::int32_t {
  kResume = 0,
  kCapUndo = 1,
  kRegUndo = 2,
  kLookFrame = 3,
  kGreedyStar = 4,
  kLazyStar = 5,
};

struct btEntry {
  std::int32_t kind, a, b, c;
};

struct btMachine {
  std::vector<btEntry> stack;
  std::vector<std::int32_t> caps;
  std::vector<std::int32_t> regs;
  std::int64_t budget = kPollSteps;
  std::int32_t end = 0;
  const Interrupt* interrupt = nullptr;
  bool interrupted = false;

  // Counts steps; polls the interruption every kPollSteps. False once interrupted.
  bool spend(std::int64_t steps) {
    if (interrupted) return false;
    budget -= steps;
    if (budget > 0) return true;
    budget = kPollSteps;
    if (interrupt && *interrupt && (*interrupt)()) interrupted = true;
    return !interrupted;
  }
};

struct machinePool {
  std::mutex mu;
  std::vector<std::unique_ptr<btMachine>> free;
};
machinePool& pool() {
  static machinePool* p = new machinePool;
  return *p;
}

template <typename Unit>
class btRunner {
 public:
  btRunner(const btProg& prog, btMachine& m, unitReader<Unit> in) : p(prog), m(m), in(in) {}

  // Consumes up to limit members of the set (no limit when negative); (new position, count).
  // Long runs count their code points and poll the interruption as they go.
  std::pair<std::int32_t, std::int32_t> run(const btSet& s, bool back, std::int32_t pos,
                                            std::int32_t limit) {
    std::int32_t k = 0, chunk = 0;
    while (limit < 0 || k < limit) {
      if (back) {
        if (pos <= 0) break;
        auto [c, w] = in.prev(pos);
        if (!s.has(c)) break;
        pos -= w;
      } else {
        if (pos >= in.n) break;
        auto [c, w] = in.next(pos);
        if (!s.has(c)) break;
        pos += w;
      }
      k++;
      if (++chunk == kPollSteps) {
        chunk = 0;
        if (!m.spend(kPollSteps)) break;
      }
    }
    if (chunk) m.spend(chunk);
    return {pos, k};
  }

  bool setCap(std::int32_t slot, std::int32_t v) {
    auto& c = m.caps[std::size_t(slot)];
    if (c == v) return true;
    m.stack.push_back({kCapUndo, slot, c, 0});
    c = v;
    return true;
  }
  void setReg(std::int32_t r, std::int32_t v) {
    auto& x = m.regs[std::size_t(r)];
    if (x == v) return;
    m.stack.push_back({kRegUndo, r, x, 0});
    x = v;
  }

  bool backref(const btInst& ins, std::int32_t* pos) {
    std::int32_t s = -1, e = -1;
    for (std::int32_t i = 0; i < ins.b; i++) {
      std::int32_t g = p.refs[std::size_t(ins.a + i)];
      std::int32_t gs = m.caps[std::size_t(2 * g)], ge = m.caps[std::size_t(2 * g + 1)];
      if (gs >= 0 && ge >= 0) {
        s = gs;
        e = ge;
        break;
      }
    }
    if (s < 0 || e <= s) return true;
    std::int32_t len = e - s;
    if (!m.spend(len)) return false;
    std::int32_t p0 = *pos;
    if (ins.flag) {
      const CaseMap& cm = Canonicalizer(p.unicode);
      if (!ins.back) {
        std::int32_t i = s, q = p0;
        while (i < e) {
          if (q >= in.n) return false;
          auto [c1, w1] = in.next(i);
          auto [c2, w2] = in.next(q);
          if (c1 != c2 && cm.Canonicalize(c1) != cm.Canonicalize(c2)) return false;
          i += w1;
          q += w2;
        }
        *pos = q;
      } else {
        std::int32_t i = e, q = p0;
        while (s < i) {
          if (q < 1) return false;
          auto [c1, w1] = in.prev(i);
          auto [c2, w2] = in.prev(q);
          if (c1 != c2 && cm.Canonicalize(c1) != cm.Canonicalize(c2)) return false;
          i -= w1;
          q -= w2;
        }
        *pos = q;
      }
      return true;
    }
    if (!ins.back) {
      if (p0 + len > in.n) return false;
      for (std::int32_t i = 0; i < len; i++) {
        if (in.unit(s + i) != in.unit(p0 + i)) return false;
      }
      if (p.unicode && p0 + len < in.n && isLead(in.unit(p0 + len - 1)) &&
          isTrail(in.unit(p0 + len))) {
        return false;
      }
      *pos = p0 + len;
    } else {
      if (p0 - len < 0) return false;
      for (std::int32_t i = 0; i < len; i++) {
        if (in.unit(s + i) != in.unit(p0 - len + i)) return false;
      }
      if (p.unicode && p0 - len > 0 && isTrail(in.unit(p0 - len)) &&
          isLead(in.unit(p0 - len - 1))) {
        return false;
      }
      *pos = p0 - len;
    }
    return true;
  }

  static bool isLead(std::int32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
  static bool isTrail(std::int32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

  // One attempt at start: kMatch, kNone, kStackOverflow or kInterrupted.
  Status attempt(std::int32_t start) {
    std::fill(m.caps.begin(), m.caps.end(), -1);
    m.stack.clear();
    std::int32_t pc = 0, pos = start;
    for (;;) {
      if (!m.spend(1)) return Status::kInterrupted;
      if (m.stack.size() > kBTMaxStack) return Status::kStackOverflow;
      const btInst& ins = p.insts[std::size_t(pc)];
      bool ok = true;
      switch (ins.op) {
        case btMatch:
          m.end = pos;
          return Status::kMatch;
        case btUnit:
          if (!ins.back) {
            ok = pos < in.n && in.unit(pos) == ins.a;
            pos++;
          } else {
            ok = pos > 0 && in.unit(pos - 1) == ins.a;
            pos--;
          }
          pc++;
          break;
        case btClass:
          if (!ins.back) {
            ok = pos < in.n;
            if (ok) {
              auto [c, w] = in.next(pos);
              ok = p.sets[std::size_t(ins.a)].has(c);
              pos += w;
            }
          } else {
            ok = pos > 0;
            if (ok) {
              auto [c, w] = in.prev(pos);
              ok = p.sets[std::size_t(ins.a)].has(c);
              pos -= w;
            }
          }
          pc++;
          break;
        case btStar: {
          const btSet& s = p.sets[std::size_t(ins.a)];
          auto [p1, k1] = run(s, ins.back, pos, ins.b);
          if (m.interrupted) return Status::kInterrupted;
          if (k1 < ins.b) {
            ok = false;
            break;
          }
          auto [p2, k2] = run(s, ins.back, p1, ins.c < 0 ? -1 : ins.c - ins.b);
          if (m.interrupted) return Status::kInterrupted;
          if (k2 > 0) m.stack.push_back({kGreedyStar, pc, p1, p2});
          pos = p2;
          pc++;
          break;
        }
        case btLazyStar: {
          auto [p1, k] = run(p.sets[std::size_t(ins.a)], ins.back, pos, ins.b);
          if (m.interrupted) return Status::kInterrupted;
          if (k < ins.b) {
            ok = false;
            break;
          }
          if (ins.c < 0 || ins.b < ins.c) m.stack.push_back({kLazyStar, pc, p1, ins.b});
          pos = p1;
          pc++;
          break;
        }
        case btSplit:
          m.stack.push_back({kResume, ins.b, pos, 0});
          pc = ins.a;
          break;
        case btJump:
          pc = ins.a;
          break;
        case btSave:
          setCap(ins.a, pos);
          pc++;
          break;
        case btLineStart:
          ok = pos == 0 || (ins.flag && pos > 0 && in.isLineTerminator(pos - 1));
          pc++;
          break;
        case btLineEnd:
          ok = pos == in.n || (ins.flag && pos < in.n && in.isLineTerminator(pos));
          pc++;
          break;
        case btWordBoundary:
        case btNotWordBoundary: {
          bool a = in.isWord(pos - 1, ins.flag), b = in.isWord(pos, ins.flag);
          ok = (a != b) == (ins.op == btWordBoundary);
          pc++;
          break;
        }
        case btBackref:
          ok = backref(ins, &pos);
          if (m.interrupted) return Status::kInterrupted;
          pc++;
          break;
        case btLookStart:
          m.stack.push_back({kRegUndo, ins.a, m.regs[std::size_t(ins.a)], 0});
          m.regs[std::size_t(ins.a)] = std::int32_t(m.stack.size());
          m.stack.push_back({kLookFrame, ins.b, pos, ins.flag ? 1 : 0});
          pc++;
          break;
        case btLookEnd: {
          auto h = std::size_t(m.regs[std::size_t(ins.a)]);
          if (ins.flag) {
            // The body of a negative lookaround matched: undo it and fail.
            for (std::size_t i = m.stack.size(); i > h + 1; i--) undo(m.stack[i - 1]);
            m.stack.resize(h);
            ok = false;
            break;
          }
          pos = m.stack[h].b;
          std::size_t top = m.stack.size(), w = h;
          for (std::size_t i = h + 1; i < top; i++) {
            if (m.stack[i].kind == kCapUndo) m.stack[w++] = m.stack[i];
          }
          m.stack.resize(w);
          if (!m.spend(std::int64_t(top - h))) return Status::kInterrupted;
          pc++;
          break;
        }
        case btCountReset:
          setReg(ins.a, 0);
          pc++;
          break;
        case btLoopTest: {
          std::int32_t k = m.regs[std::size_t(ins.a)];
          if (k < ins.b) {
            pc++;
          } else if (ins.c >= 0 && k >= ins.c) {
            pc = ins.d;
          } else if (ins.flag) {
            m.stack.push_back({kResume, ins.d, pos, 0});
            pc++;
          } else {
            m.stack.push_back({kResume, pc + 1, pos, 0});
            pc = ins.d;
          }
          break;
        }
        case btLoopEnter:
          if (ins.a >= 0) setReg(ins.a, pos);
          for (std::int32_t j = ins.b; j < ins.c; j++) {
            if (m.caps[std::size_t(j)] != -1) setCap(j, -1);
          }
          pc++;
          break;
        case btLoopNext: {
          std::int32_t k = m.regs[std::size_t(ins.a)];
          if (ins.b >= 0 && k >= ins.c && pos == m.regs[std::size_t(ins.b)]) {
            ok = false;
            break;
          }
          m.stack.push_back({kRegUndo, ins.a, k, 0});
          m.regs[std::size_t(ins.a)] = k + 1;
          pc = ins.d;
          break;
        }
      }
      if (ok) continue;
      if (!backtrack(&pc, &pos)) return m.interrupted ? Status::kInterrupted : Status::kNone;
    }
  }

  void undo(const btEntry& e) {
    if (e.kind == kCapUndo) m.caps[std::size_t(e.a)] = e.b;
    if (e.kind == kRegUndo) m.regs[std::size_t(e.a)] = e.b;
  }

  bool backtrack(std::int32_t* pc, std::int32_t* pos) {
    while (!m.stack.empty()) {
      btEntry& e = m.stack.back();
      switch (e.kind) {
        case kResume:
          *pc = e.a;
          *pos = e.b;
          m.stack.pop_back();
          return true;
        case kCapUndo:
        case kRegUndo:
          undo(e);
          m.stack.pop_back();
          break;
        case kLookFrame:
          if (e.c == 1) {
            *pc = e.a;
            *pos = e.b;
            m.stack.pop_back();
            return true;
          }
          m.stack.pop_back();
          break;
        case kGreedyStar: {
          const btInst& ins = p.insts[std::size_t(e.a)];
          std::int32_t c = ins.back ? e.c + in.next(e.c).second : e.c - in.prev(e.c).second;
          *pc = e.a + 1;
          *pos = c;
          if (c == e.b) {
            m.stack.pop_back();
          } else {
            e.c = c;
          }
          return true;
        }
        case kLazyStar: {
          const btInst& ins = p.insts[std::size_t(e.a)];
          auto [np, k] = run(p.sets[std::size_t(ins.a)], ins.back, e.b, 1);
          if (k == 0) {
            m.stack.pop_back();
            break;
          }
          *pc = e.a + 1;
          *pos = np;
          if (ins.c >= 0 && e.c + 1 >= ins.c) {
            m.stack.pop_back();
          } else {
            e.b = np;
            e.c++;
          }
          return true;
        }
        default:
          m.stack.pop_back();
          break;
      }
    }
    return false;
  }

  MatchResult search(std::int32_t start, bool sticky) {
    MatchResult r;
    const btSet* first = p.first >= 0 ? &p.sets[std::size_t(p.first)] : nullptr;
    while (start <= in.n) {
      if (first && !sticky) {
        std::int32_t q = start;
        while (q < in.n) {
          auto [c, w] = in.next(q);
          if (first->has(c)) break;
          q += w;
        }
        if (!m.spend(q - start)) {
          r.status = Status::kInterrupted;
          return r;
        }
        if (q >= in.n) return r;
        start = q;
      }
      Status st = attempt(start);
      if (st == Status::kMatch) {
        r.status = st;
        r.slots = m.caps;
        r.slots[0] = start;
        r.slots[1] = m.end;
        for (std::size_t g = 2; g + 1 < r.slots.size(); g += 2) {
          if (r.slots[g] < 0 || r.slots[g + 1] < 0) r.slots[g] = r.slots[g + 1] = -1;
        }
        return r;
      }
      if (st != Status::kNone) {
        r.status = st;
        return r;
      }
      if (sticky || p.anchored || start >= in.n) return r;
      start += in.next(start).second;
    }
    return r;
  }

 private:
  const btProg& p;
  btMachine& m;
  unitReader<Unit> in;
};

}  // namespace

MatchResult exec(const btProg& prog, const btInput& in, std::int32_t start, bool sticky,
                 const Interrupt* interrupt) {
  std::unique_ptr<btMachine> m;
  {
    machinePool& pl = pool();
    std::lock_guard lock(pl.mu);
    if (!pl.free.empty()) {
      m = std::move(pl.free.back());
      pl.free.pop_back();
    }
  }
  if (!m) m = std::make_unique<btMachine>();
  m->interrupt = interrupt;
  m->interrupted = false;
  m->budget = kPollSteps;
  m->caps.assign(std::size_t(prog.nslots), -1);
  m->regs.assign(std::size_t(prog.nregs), 0);
  MatchResult r;
  if (start >= 0 && start <= in.n) {
    if (in.wide) {
      r = btRunner<char16_t>(prog, *m, {in.u.data(), in.n, in.unicode}).search(start, sticky);
    } else if (!in.u.empty()) {
      // ASCII text held as UTF-16 units: the same units, read without pairs.
      r = btRunner<char16_t>(prog, *m, {in.u.data(), in.n, in.unicode}).search(start, sticky);
    } else {
      auto* bytes = reinterpret_cast<const std::uint8_t*>(in.s.data());
      r = btRunner<std::uint8_t>(prog, *m, {bytes, in.n, in.unicode}).search(start, sticky);
    }
  }
  m->interrupt = nullptr;
  m->stack.clear();
  if (m->stack.capacity() > 4096) m->stack = {};
  {
    machinePool& pl = pool();
    std::lock_guard lock(pl.mu);
    pl.free.push_back(std::move(m));
  }
  return r;
}

}  // namespace zolt::regexp
