// The NFA program's compiler, its backtracking search with a visited set, and the thread-list
// search of the spelled-out program.
#include "zolt/regexp/nat.h"

#include <algorithm>
#include <cstring>

#include "zolt/regexp/bt.h"

namespace zolt::regexp {

namespace {

constexpr std::int32_t kNatMaxInsts = 4096;

class natCompiler {
 public:
  natProg p;
  bool failed = false;
  bool pike = false;
  std::int32_t cap = kNatMaxInsts;
  std::vector<std::pair<std::int32_t, std::int32_t>> loops;

  std::int32_t pc() const { return std::int32_t(p.insts.size()); }
  std::int32_t emit(natInst i) {
    if (pc() >= cap) {
      failed = true;
      return 0;
    }
    p.insts.push_back(i);
    return pc() - 1;
  }
  std::int32_t branch() { return emit({.op = natSplit}); }
  std::int32_t set(const regexp::Set& s) {
    p.sets.push_back(newBTSet(s));
    return std::int32_t(p.sets.size()) - 1;
  }
  natInst& at(std::int32_t i) { return p.insts[std::size_t(i)]; }

  void node(const Node& n) {
    if (failed) return;
    switch (n.Op) {
      case OpEmpty:
        return;
      case OpSet: {
        auto [c, one] = n.Set.Single();
        if (one && c <= 0xFFFF && !(p.unicode && c >= 0xD800 && c <= 0xDFFF)) {
          emit({.op = natUnit, .a = c});
        } else {
          emit({.op = natClass, .a = set(n.Set)});
        }
        return;
      }
      case OpConcat:
        for (const auto& s : n.Subs) node(*s);
        return;
      case OpAlt: {
        std::vector<std::int32_t> jumps;
        for (std::size_t i = 0; i + 1 < n.Subs.size() && !failed; i++) {
          std::int32_t s = emit({.op = natSplit});
          if (failed) return;
          at(s).a = s + 1;
          node(*n.Subs[i]);
          jumps.push_back(emit({.op = natJump}));
          if (failed) return;
          at(s).b = pc();
        }
        node(*n.Subs.back());
        if (failed) return;
        for (std::int32_t j : jumps) at(j).a = pc();
        return;
      }
      case OpCapture: {
        auto g = std::int32_t(n.Index);
        emit({.op = natSave, .a = 2 * g});
        node(*n.Subs[0]);
        emit({.op = natSave, .a = 2 * g + 1});
        return;
      }
      case OpRepeat:
        return repeat(n);
      case OpLineStart:
        emit({.op = natLineStart, .flag = n.Multiline});
        return;
      case OpLineEnd:
        emit({.op = natLineEnd, .flag = n.Multiline});
        return;
      case OpWordBoundary:
        emit({.op = natWordBoundary, .flag = n.Icase && p.unicode});
        return;
      case OpNotWordBoundary:
        emit({.op = natNotWordBoundary, .flag = n.Icase && p.unicode});
        return;
      default:
        failed = true;
        return;
    }
  }

  void optionalCopies(const Node& body, std::int64_t count, bool greedy) {
    std::vector<std::int32_t> splits;
    for (std::int64_t k = 0; k < count && !failed; k++) {
      splits.push_back(branch());
      node(body);
    }
    if (failed) return;
    for (std::int32_t s : splits) {
      if (greedy) {
        at(s).a = s + 1;
        at(s).b = pc();
      } else {
        at(s).a = pc();
        at(s).b = s + 1;
      }
    }
  }

  void loop(const Node& body, bool greedy) {
    std::int32_t l = branch();
    node(body);
    std::int32_t j = emit({.op = natJump, .a = l});
    if (failed) return;
    if (greedy) {
      at(l).a = l + 1;
      at(l).b = pc();
    } else {
      at(l).a = pc();
      at(l).b = l + 1;
    }
    loops.emplace_back(l, j);
  }

  void repeat(const Node& n) {
    const Node& body = *n.Subs[0];
    if (n.Max == 0) return;
    if (body.Op == OpSet && !pike) {
      std::int32_t s = set(body.Set);
      if (n.Min == 1) {
        node(body);
      } else if (n.Min > 1) {
        emit({.op = natClassN, .a = s, .b = std::int32_t(n.Min)});
      }
      if (n.Max != n.Min) {
        emit({.op = n.Greedy ? natStar : natLazyStar,
              .a = s,
              .b = n.Max < 0 ? -1 : std::int32_t(n.Max - n.Min)});
      }
      return;
    }
    for (std::int64_t k = 0; k < n.Min && !failed; k++) node(body);
    if (n.Max == n.Min || failed) return;
    if (n.Max < 0) return loop(body, n.Greedy);
    optionalCopies(body, n.Max - n.Min, n.Greedy);
  }

  void states() {
    std::vector<std::uint8_t> in(p.insts.size() + 1, 0);
    auto count = [&](std::int32_t t) {
      if (t >= 0 && std::size_t(t) < in.size() && in[std::size_t(t)] < 2) in[std::size_t(t)]++;
    };
    for (std::size_t i = 0; i < p.insts.size(); i++) {
      const natInst& ins = p.insts[i];
      if (ins.op == natSplit) {
        count(ins.a);
        count(ins.b);
      } else if (ins.op == natJump) {
        count(ins.a);
      } else if (ins.op != natMatch) {
        count(std::int32_t(i) + 1);
      }
    }
    for (std::size_t i = 0; i < p.insts.size(); i++) {
      natInst& ins = p.insts[i];
      if (i == 0 || in[i] >= 2 || ins.op == natSplit || ins.op == natStar ||
          ins.op == natLazyStar) {
        ins.state = p.nstates++;
      }
    }
  }
};

// Appends the sets of n's first steps while each is one character, up to two; false when some
// other step comes before two are found.
bool leadSets(const Node& n, std::vector<const regexp::Set*>& out) {
  switch (n.Op) {
    case OpSet:
      out.push_back(&n.Set);
      return true;
    case OpEmpty:
      return true;
    case OpCapture:
      return leadSets(*n.Subs[0], out);
    case OpConcat:
      for (const auto& s : n.Subs) {
        if (out.size() >= 2) return true;
        if (!leadSets(*s, out)) return false;
      }
      return true;
    default:
      return false;
  }
}

// The union of the second sets of every alternative of root, when each has two leading
// one-character steps.
std::optional<regexp::Set> secondSet(const Node& root) {
  const Node* n = &root;
  while (n->Op == OpCapture) n = n->Subs[0].get();
  std::vector<const Node*> alts;
  if (n->Op == OpAlt) {
    for (const auto& s : n->Subs) alts.push_back(s.get());
  } else {
    alts.push_back(n);
  }
  regexp::Set out;
  for (const Node* a : alts) {
    std::vector<const regexp::Set*> lead;
    if (!leadSets(*a, lead) || lead.size() < 2) return std::nullopt;
    out = out.Union(*lead[1]);
  }
  return out;
}

std::optional<natProg> compile(const AST& ast, bool unicode, bool pike) {
  natCompiler c;
  c.pike = pike;
  c.cap = pike ? kPikeMaxInsts : kNatMaxInsts;
  c.p.nslots = 2 * std::int32_t(ast.Names.size());
  c.p.unicode = unicode;
  c.node(*ast.Root);
  c.emit({.op = natMatch});
  if (c.failed) return std::nullopt;
  c.states();
  std::vector<bool> marked(c.p.insts.size(), false);
  for (auto [l, j] : c.loops) {
    for (std::int32_t i = l; i <= j; i++) marked[std::size_t(i)] = true;
  }
  for (std::size_t i = 0; i < marked.size(); i++) {
    natOp op = c.p.insts[i].op;
    if (marked[i] && (op == natStar || op == natLazyStar || op == natSplit || op == natSave)) {
      c.p.loopPush++;
    }
  }
  c.p.maxLen = 8388608 / c.p.nstates - 1;
  if (c.p.loopPush > 0) {
    c.p.maxLen = std::min(c.p.maxLen, (65536 - std::int32_t(c.p.insts.size())) / c.p.loopPush - 1);
  }
  const Node* s = ast.Root.get();
  for (;;) {
    if (s->Op == OpConcat && !s->Subs.empty()) {
      s = s->Subs[0].get();
    } else if (s->Op == OpCapture) {
      s = s->Subs[0].get();
    } else {
      break;
    }
  }
  c.p.anchored = s->Op == OpLineStart && !s->Multiline;
  btFirstInfo f = btFirst(*ast.Root);
  if (f.ok && !f.nullable && !f.set.Empty()) {
    c.p.first = c.set(f.set);
    auto [ch, one] = f.set.Single();
    if (one && ch <= 127) c.p.firstByte = ch;
    if (auto second = secondSet(*ast.Root); second && !second->Empty()) {
      c.p.second = c.set(*second);
    }
  }
  return std::move(c.p);
}

// False once the interruption poll answers true.
[[gnu::noinline]] bool natPoll(const Interrupt* interrupt) {
  return !(interrupt && *interrupt && (*interrupt)());
}

// Polls the interruption when the budget runs out; false once interrupted.
inline bool natSpend(std::int64_t& budget, std::int64_t steps, const Interrupt* interrupt) {
  budget -= steps;
  if (budget > 0) [[likely]] return true;
  budget = kPollSteps;
  return natPoll(interrupt);
}

template <typename Unit>
std::int32_t natScanFirst(const natProg& p, const unitReader<Unit>& in, std::int32_t pos) {
  if constexpr (sizeof(Unit) == 1) {
    if (p.second >= 0) {
      const btSet& a = p.sets[std::size_t(p.first)];
      const btSet& b = p.sets[std::size_t(p.second)];
      for (; pos + 1 < in.n; pos++) {
        if (a.has(in.unit(pos)) && b.has(in.unit(pos + 1))) return pos;
      }
      return in.n;
    }
    if (p.firstByte >= 0) {
      if (pos >= in.n) return in.n;
      const void* hit = std::memchr(in.p + pos, p.firstByte, std::size_t(in.n - pos));
      return hit ? std::int32_t(static_cast<const Unit*>(hit) - in.p) : in.n;
    }
  }
  if (p.firstByte >= 0) {
    while (pos < in.n && in.unit(pos) != p.firstByte) pos++;
    return pos;
  }
  const btSet& s = p.sets[std::size_t(p.first)];
  while (pos < in.n) {
    auto [c, w] = in.next(pos);
    if (s.has(c)) return pos;
    pos += w;
  }
  return in.n;
}

enum : std::uint8_t { kNatResume = 0, kNatCapUndo = 1, kNatGreedy = 2, kNatLazy = 3 };

template <typename Unit>
class natSearcher {
 public:
  natSearcher(const natProg& p, natMachine& m, unitReader<Unit> in, std::int32_t start,
              const Interrupt* interrupt)
      : p(p), m(m), in(in), start(start), interrupt(interrupt) {}

  std::int32_t furthest = 0;

  [[gnu::always_inline]] bool testAndSet(std::int32_t pos, std::int32_t state) {
    if (testAndSetBit(std::int64_t(pos - start) * nstates + state)) return true;
    if (pos > furthest) furthest = pos;
    return false;
  }
  // The same by bit index; the caller keeps furthest.
  [[gnu::always_inline]] bool testAndSetBit(std::int64_t bit) {
    auto word = std::size_t(bit >> 6);
    if (word >= visN) [[unlikely]] grow(word);
    std::uint64_t mask = 1ull << (bit & 63);
    std::uint64_t& w = vis[word];
    if (w & mask) return true;
    w |= mask;
    return false;
  }
  // The backtracking stack lives in m.stack, used up to top; it grows by doubling.
  [[gnu::always_inline]] void push(natMachine::entry e) {
    if (top == stackN) [[unlikely]] growStack();
    stk[top++] = e;
  }
  void pop() { top--; }
  [[gnu::noinline]] void growStack() {
    m.stack.resize(std::max<std::size_t>(64, 2 * m.stack.size()));
    stk = m.stack.data();
    stackN = m.stack.size();
  }

  [[gnu::noinline]] void grow(std::size_t needed) {
    std::size_t len = std::max(m.visited.size() * 2, needed + 1);
    len = std::max<std::size_t>(len, 64);
    auto limit = std::size_t((std::int64_t(in.n - start + 1) * p.nstates + 63) / 64);
    len = std::min(len, std::max(limit, needed + 1));
    m.visited.resize(len, 0);
    vis = m.visited.data();
    visN = m.visited.size();
  }

  // (match start or -1, match end); kInterrupted through the status.
  Status search(bool sticky, bool wantSlots, std::int32_t* ms, std::int32_t* me) {
    std::fill(m.caps.begin(), m.caps.end(), -1);
    top = 0;
    // A local, so that the steps' count stays in a register.
    std::int64_t budget = m.budget;
    bool anchored = sticky || p.anchored;
    std::int32_t i = start;
    furthest = start;
    for (;;) {
      if (p.first >= 0 && !sticky) {
        std::int32_t q = natScanFirst(p, in, i);
        if (!natSpend(budget, q - i, interrupt)) return Status::kInterrupted;
        if (q >= in.n) return Status::kNone;
        i = q;
      }
      std::int32_t pc = 0, pos = i;
      for (;;) {
        if (!natSpend(budget, 1, interrupt)) return Status::kInterrupted;
        const natInst& ins = p.insts[std::size_t(pc)];
        bool ok = true;
        if (ins.state >= 0 && testAndSet(pos, ins.state)) ok = false;
        if (ok) {
          switch (ins.op) {
            case natMatch:
              *ms = i;
              *me = pos;
              return Status::kMatch;
            case natUnit:
              ok = pos < in.n && in.unit(pos) == ins.a;
              pos++;
              pc++;
              break;
            case natClass:
              ok = pos < in.n;
              if (ok) {
                auto [c, w] = in.next(pos);
                ok = p.sets[std::size_t(ins.a)].has(c);
                pos += w;
              }
              pc++;
              break;
            case natClassN: {
              const btSet& s = p.sets[std::size_t(ins.a)];
              for (std::int32_t k = 0; k < ins.b && ok; k++) {
                ok = pos < in.n;
                if (ok) {
                  auto [c, w] = in.next(pos);
                  ok = s.has(c);
                  pos += w;
                }
              }
              if (!natSpend(budget, ins.b, interrupt)) return Status::kInterrupted;
              pc++;
              break;
            }
            case natStar: {
              const btSet& s = p.sets[std::size_t(ins.a)];
              std::int32_t q = pos;
              if (ins.b < 0) {
                // Unbounded: each position reached is marked for this state, and one marked
                // already (explored from an earlier start) ends the run.
                std::int64_t bit = std::int64_t(pos - start) * nstates + ins.state;
                while (q < in.n) {
                  auto [c, w] = in.next(q);
                  if (!s.has(c)) break;
                  bit += nstates * w;
                  if (testAndSetBit(bit)) break;
                  q += w;
                }
                if (q > furthest) furthest = q;
              } else {
                for (std::int32_t k = 0; q < in.n && k < ins.b; k++) {
                  auto [c, w] = in.next(q);
                  if (!s.has(c)) break;
                  q += w;
                }
              }
              if (q > pos) push({kNatGreedy, pc, pos, q});
              if (!natSpend(budget, q - pos, interrupt)) return Status::kInterrupted;
              pos = q;
              pc++;
              break;
            }
            case natLazyStar:
              push({kNatLazy, pc, pos, 0});
              pc++;
              break;
            case natSplit:
              push({kNatResume, ins.b, pos, 0});
              pc = ins.a;
              break;
            case natJump:
              pc = ins.a;
              break;
            case natSave:
              if (wantSlots) {
                push({kNatCapUndo, ins.a, m.caps[std::size_t(ins.a)], 0});
                m.caps[std::size_t(ins.a)] = pos;
              }
              pc++;
              break;
            case natLineStart:
              ok = pos == 0 || (ins.flag && in.isLineTerminator(pos - 1));
              pc++;
              break;
            case natLineEnd:
              ok = pos == in.n || (ins.flag && in.isLineTerminator(pos));
              pc++;
              break;
            case natWordBoundary:
            case natNotWordBoundary: {
              bool a = in.isWord(pos - 1, ins.flag), b = in.isWord(pos, ins.flag);
              ok = (a != b) == (ins.op == natWordBoundary);
              pc++;
              break;
            }
          }
        }
        if (ok) continue;
        // Backtrack.
        bool resumed = false;
        while (top > 0 && !resumed) {
          natMachine::entry& e = stk[top - 1];
          switch (e.kind) {
            case kNatResume:
              pc = e.pc;
              pos = e.a;
              pop();
              resumed = true;
              break;
            case kNatCapUndo:
              m.caps[std::size_t(e.pc)] = e.a;
              pop();
              break;
            case kNatGreedy: {
              std::int32_t q = e.b - 1;
              if constexpr (sizeof(Unit) == 2) {
                if (p.unicode && e.b - 2 >= e.a && in.unit(e.b - 2) >= 0xD800 &&
                    in.unit(e.b - 2) <= 0xDBFF && in.unit(e.b - 1) >= 0xDC00 &&
                    in.unit(e.b - 1) <= 0xDFFF) {
                  q = e.b - 2;
                }
              }
              pc = e.pc + 1;
              pos = q;
              if (q == e.a) {
                pop();
              } else {
                e.b = q;
              }
              resumed = true;
              break;
            }
            case kNatLazy: {
              if (!natSpend(budget, 1, interrupt)) return Status::kInterrupted;
              const natInst& li = p.insts[std::size_t(e.pc)];
              std::int32_t most = li.b;
              if ((most >= 0 && e.b >= most) || e.a >= in.n) {
                pop();
                break;
              }
              auto [c, w] = in.next(e.a);
              if (!p.sets[std::size_t(li.a)].has(c)) {
                pop();
                break;
              }
              std::int32_t q = e.a + w;
              if (most < 0 && testAndSet(q, li.state)) {
                pop();
                break;
              }
              e.a = q;
              e.b++;
              pc = e.pc + 1;
              pos = q;
              resumed = true;
              break;
            }
          }
        }
        if (resumed) continue;
        break;
      }
      if (anchored || i >= in.n) return Status::kNone;
      i += in.next(i).second;
    }
  }

 private:
  const natProg& p;
  natMachine& m;
  unitReader<Unit> in;
  std::int32_t start;
  const Interrupt* interrupt;
  // m's vectors and the state count, held here so that the hot paths read no vector's size.
  natMachine::entry* stk = m.stack.data();
  std::size_t top = 0;
  std::size_t stackN = m.stack.size();
  std::uint64_t* vis = m.visited.data();
  std::size_t visN = m.visited.size();
  std::int64_t nstates = p.nstates;
};

template <typename F>
auto withUnits(const btInput& in, F f) {
  if (!in.u.empty() || in.wide) return f(unitReader<char16_t>{in.u.data(), in.n, in.unicode});
  return f(unitReader<std::uint8_t>{reinterpret_cast<const std::uint8_t*>(in.s.data()), in.n,
                                    in.unicode});
}

void appendSlots(std::vector<std::int32_t>& list, const std::vector<std::int32_t>& caps,
                 std::int32_t nslots, std::int32_t ms, std::int32_t me, bool wantSlots) {
  list.push_back(ms);
  list.push_back(me);
  if (!wantSlots || nslots <= 2) return;
  // The groups' pairs copied whole; a pair with one end unset is then unset at both.
  const std::size_t at = list.size();
  list.insert(list.end(), caps.begin() + 2, caps.begin() + nslots);
  for (std::size_t k = at; k + 1 < list.size(); k += 2) {
    if ((list[k] | list[k + 1]) < 0) list[k] = list[k + 1] = -1;
  }
}


// The thread list of one position: instructions in priority order, each with its slots.
struct pikeList {
  std::vector<std::int32_t> sparse;   // pc -> index in dense, valid when dense[i] == pc
  std::vector<std::int32_t> dense;    // every instruction reached, in order
  std::vector<std::int32_t> threads;  // consuming instructions in priority order
  std::vector<std::int32_t> caps;     // nslots per thread
  void clear() {
    dense.clear();
    threads.clear();
    caps.clear();
  }
  bool add(std::int32_t pc) {
    std::int32_t i = sparse[std::size_t(pc)];
    if (i >= 0 && std::size_t(i) < dense.size() && dense[std::size_t(i)] == pc) return false;
    sparse[std::size_t(pc)] = std::int32_t(dense.size());
    dense.push_back(pc);
    return true;
  }
};

template <typename Unit>
Status pikeSearch(const natProg& p, unitReader<Unit> in, std::int32_t start, bool sticky,
                  std::int32_t nslots, std::vector<std::int32_t>& best, std::int32_t* me,
                  const Interrupt* interrupt) {
  pikeList lists[2];
  for (auto& l : lists) l.sparse.assign(p.insts.size(), -1);
  pikeList* clist = &lists[0];
  pikeList* nlist = &lists[1];
  std::vector<std::int32_t> caps(std::size_t(nslots), -1);
  struct work {
    std::int32_t pc, slot, val;  // slot >= 0: restore caps[slot] = val
  };
  std::vector<work> stack;
  std::int64_t budget = kPollSteps;
  bool anchored = sticky || p.anchored, matched = false;

  // Adds pc and everything reachable from it without reading, in priority order.
  auto addThread = [&](pikeList* l, std::int32_t pc0, std::int32_t pos) -> bool {
    stack.push_back({pc0, -1, 0});
    while (!stack.empty()) {
      work w = stack.back();
      stack.pop_back();
      if (w.slot >= 0) {
        caps[std::size_t(w.slot)] = w.val;
        continue;
      }
      if (!natSpend(budget, 1, interrupt)) return false;
      if (!l->add(w.pc)) continue;
      const natInst& ins = p.insts[std::size_t(w.pc)];
      switch (ins.op) {
        case natJump:
          stack.push_back({ins.a, -1, 0});
          break;
        case natSplit:
          stack.push_back({ins.b, -1, 0});
          stack.push_back({ins.a, -1, 0});
          break;
        case natSave:
          if (ins.a < nslots) {
            stack.push_back({0, ins.a, caps[std::size_t(ins.a)]});
            caps[std::size_t(ins.a)] = pos;
          }
          stack.push_back({w.pc + 1, -1, 0});
          break;
        case natLineStart:
          if (pos == 0 || (ins.flag && in.isLineTerminator(pos - 1))) {
            stack.push_back({w.pc + 1, -1, 0});
          }
          break;
        case natLineEnd:
          if (pos == in.n || (ins.flag && in.isLineTerminator(pos))) {
            stack.push_back({w.pc + 1, -1, 0});
          }
          break;
        case natWordBoundary:
        case natNotWordBoundary: {
          bool a = in.isWord(pos - 1, ins.flag), b = in.isWord(pos, ins.flag);
          if ((a != b) == (ins.op == natWordBoundary)) stack.push_back({w.pc + 1, -1, 0});
          break;
        }
        default:
          l->threads.push_back(w.pc);
          l->caps.insert(l->caps.end(), caps.begin(), caps.end());
          break;
      }
    }
    return true;
  };

  std::int32_t pos = start;
  for (;;) {
    if (!matched && (pos == start || !anchored)) {
      if (clist->threads.empty() && p.first >= 0 && !sticky) {
        std::int32_t q = natScanFirst(p, in, pos);
        if (!natSpend(budget, q - pos, interrupt)) return Status::kInterrupted;
        if (q >= in.n) break;
        // The list's marks belong to the old position.
        if (q != pos) clist->clear();
        pos = q;
      }
      std::fill(caps.begin(), caps.end(), -1);
      caps[0] = pos;
      if (!addThread(clist, 0, pos)) return Status::kInterrupted;
    }
    std::int32_t c = -1, w = 1;
    if (pos < in.n) std::tie(c, w) = in.next(pos);
    nlist->clear();
    for (std::size_t t = 0; t < clist->threads.size(); t++) {
      std::int32_t pc = clist->threads[t];
      const natInst& ins = p.insts[std::size_t(pc)];
      const std::int32_t* tc = &clist->caps[t * std::size_t(nslots)];
      if (ins.op == natMatch) {
        matched = true;
        best.assign(tc, tc + nslots);
        *me = pos;
        break;  // lower-priority threads lose
      }
      bool ok = pos < in.n &&
                (ins.op == natUnit ? c == ins.a
                                   : ins.op == natClass && p.sets[std::size_t(ins.a)].has(c));
      if (!ok) continue;
      std::copy(tc, tc + nslots, caps.begin());
      if (!addThread(nlist, pc + 1, pos + w)) return Status::kInterrupted;
    }
    if (pos >= in.n) break;
    if (nlist->threads.empty() && (matched || anchored)) break;
    std::swap(clist, nlist);
    pos += w;
  }
  return matched ? Status::kMatch : Status::kNone;
}

}  // namespace

std::optional<natProg> compileNat(const AST& ast, bool unicode) {
  return compile(ast, unicode, false);
}

std::optional<natProg> compilePike(const AST& ast, bool unicode) {
  return compile(ast, unicode, true);
}

Status exec(const natProg& prog, natMachine& m, const btInput& in, std::int32_t start, bool sticky,
            bool wantSlots, std::vector<std::int32_t>& list, const Interrupt* interrupt) {
  if (start < 0 || start > in.n) return Status::kNone;
  m.caps.resize(std::size_t(prog.nslots));
  m.budget = kPollSteps;
  std::int32_t ms = -1, me = -1, furthest = start;
  Status st = withUnits(in, [&](auto reader) {
    natSearcher s(prog, m, reader, start, interrupt);
    Status r = s.search(sticky, wantSlots, &ms, &me);
    furthest = s.furthest;
    return r;
  });
  auto used = std::size_t((std::int64_t(furthest - start + 1) * prog.nstates + 63) / 64);
  std::fill(m.visited.begin(), m.visited.begin() + std::ptrdiff_t(std::min(used, m.visited.size())),
            0);
  if (m.visited.capacity() > 8192) m.visited = {};
  if (m.stack.capacity() > 4096) m.stack = {};
  if (st == Status::kMatch) appendSlots(list, m.caps, prog.nslots, ms, me, wantSlots);
  return st;
}

Status execPike(const natProg& prog, const btInput& in, std::int32_t start, bool sticky,
                bool wantSlots, std::vector<std::int32_t>& list, const Interrupt* interrupt) {
  if (start < 0 || start > in.n) return Status::kNone;
  std::int32_t nslots = wantSlots ? prog.nslots : 2;
  std::vector<std::int32_t> best;
  std::int32_t me = -1;
  Status st = withUnits(in, [&](auto reader) {
    return pikeSearch(prog, reader, start, sticky, nslots, best, &me, interrupt);
  });
  if (st == Status::kMatch) appendSlots(list, best, nslots, best[0], me, wantSlots);
  return st;
}

}  // namespace zolt::regexp
