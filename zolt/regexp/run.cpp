#include "zolt/regexp/run.h"

#include <atomic>
#include <bit>

namespace zolt::regexp {

const runTable& runByteTable(int index) {
  static std::atomic<const runTable*> tables[129];
  const runTable* t = tables[index].load(std::memory_order_acquire);
  if (t) return *t;
  auto* made = new runTable{};
  if (index < 128) (*made)[std::size_t(index)] = 1;
  if (tables[index].compare_exchange_strong(t, made, std::memory_order_acq_rel)) return *made;
  delete made;
  return *t;
}

namespace {

struct asciiBits {
  std::uint64_t w[2] = {0, 0};
  void add(int b) { w[b >> 6] |= std::uint64_t(1) << (b & 63); }
  bool intersects(const asciiBits& o) const { return (w[0] & o.w[0]) || (w[1] & o.w[1]); }
  int count() const { return std::popcount(w[0]) + std::popcount(w[1]); }
  int first() const { return w[0] ? std::countr_zero(w[0]) : 64 + std::countr_zero(w[1]); }
  bool operator==(const asciiBits&) const = default;
};

class runBuilder {
 public:
  runPattern p;
  std::vector<asciiBits> bits;
  std::string lit;
  bool walked = false;
  bool ended = false;

  void flush() {
    if (lit.empty()) return;
    asciiBits b;
    b.add(static_cast<unsigned char>(lit[0]));
    runStep s;
    s.lit = std::move(lit);
    p.steps.push_back(std::move(s));
    bits.push_back(b);
    lit.clear();
  }

  void classStep(const asciiBits& b, std::int64_t min, std::int64_t max) {
    flush();
    runStep s;
    s.min = std::int32_t(min);
    s.max = std::int32_t(max);
    p.steps.push_back(std::move(s));
    bits.push_back(b);
  }

  void mark(std::int64_t slot) {
    runStep s;
    s.mark = std::int32_t(slot);
    p.steps.push_back(std::move(s));
    bits.push_back({});
  }

  static asciiBits asciiOf(const Set& s) {
    asciiBits b;
    for (std::size_t i = 0; i < s.Pairs() && s.Lo(i) < 128; i++) {
      for (std::int32_t c = s.Lo(i); c <= s.Hi(i) && c < 128; c++) b.add(c);
    }
    return b;
  }

  static bool holdsLineEnd(const Node& n) {
    bool found = false;
    n.Walk([&](const Node& m) { found |= m.Op == OpLineEnd; });
    return found;
  }

  bool walk(const Node& n) {
    if (n.Op == OpEmpty) return true;
    if (ended || p.steps.size() > kRunMaxSteps) return false;
    switch (n.Op) {
      case OpSet: {
        asciiBits b = asciiOf(n.Set);
        if (b.count() == 1) {
          lit += char(b.first());
        } else {
          classStep(b, 1, 1);
        }
        break;
      }
      case OpConcat:
        for (const auto& s : n.Subs) {
          if (!walk(*s)) return false;
        }
        return true;
      case OpCapture:
        flush();
        mark(2 * n.Index);
        if (!walk(*n.Subs[0]) || holdsLineEnd(*n.Subs[0])) return false;
        flush();
        mark(2 * n.Index + 1);
        break;
      case OpRepeat:
        if (n.Subs[0]->Op != OpSet || (!n.Greedy && n.Min != n.Max)) return false;
        if (n.Max != 0) classStep(asciiOf(n.Subs[0]->Set), n.Min, n.Max);
        break;
      case OpLineStart:
        if (n.Multiline || walked) return false;
        p.begin = true;
        break;
      case OpLineEnd:
        if (n.Multiline) return false;
        p.end = true;
        ended = true;
        break;
      default:
        return false;
    }
    walked = true;
    return true;
  }
};

}  // namespace

std::optional<runPattern> compileRunPattern(const AST& ast, std::uint64_t flags) {
  bool sticky = ((flags >> 40) & 0xFF) != 0;
  if (!sticky) {
    const Node* n = ast.Root.get();
    while (n->Op == OpConcat && !n->Subs.empty()) n = n->Subs[0].get();
    if (n->Op != OpLineStart || n->Multiline) return std::nullopt;
  }
  runBuilder b;
  b.p.slots = std::int32_t(2 * ast.Names.size());
  if (!b.walk(*ast.Root)) return std::nullopt;
  b.flush();
  auto& steps = b.p.steps;
  if (steps.size() > kRunMaxSteps) return std::nullopt;
  auto isClass = [&](std::size_t i) { return steps[i].lit.empty() && steps[i].mark < 0; };
  for (std::size_t i = 0; i < steps.size(); i++) {
    if (!isClass(i) || steps[i].min == steps[i].max) continue;
    for (std::size_t j = i + 1; j < steps.size(); j++) {
      if (steps[j].mark >= 0) continue;
      if (b.bits[i].intersects(b.bits[j])) return std::nullopt;
      if (!isClass(j) || steps[j].min > 0) break;
    }
  }
  std::vector<asciiBits> owned;
  for (std::size_t i = 0; i < steps.size(); i++) {
    if (!isClass(i)) continue;
    const asciiBits& s = b.bits[i];
    int members = s.count();
    if (members == 0) {
      steps[i].set = &runByteTable(128);
    } else if (members == 1) {
      steps[i].set = &runByteTable(s.first());
    } else {
      std::size_t k = 0;
      while (k < owned.size() && !(owned[k] == s)) k++;
      if (k == owned.size()) {
        if (owned.size() == kRunMaxTables) return std::nullopt;
        owned.push_back(s);
        auto t = std::make_unique<runTable>();
        for (int c = 0; c < 128; c++) (*t)[std::size_t(c)] = (s.w[c >> 6] >> (c & 63)) & 1;
        b.p.tables.push_back(std::move(t));
      }
      steps[i].set = b.p.tables[k].get();
    }
  }
  return std::move(b.p);
}

std::size_t scanRun(const runTable& t, std::string_view span, Status* status,
                    const Interrupt* interrupt) {
  const auto* p = reinterpret_cast<const unsigned char*>(span.data());
  std::size_t total = 0;
  while (total < span.size()) {
    std::size_t end = std::min(span.size(), total + kRunChunk);
    std::size_t i = total;
    while (i + 8 <= end && (t[p[i]] & t[p[i + 1]] & t[p[i + 2]] & t[p[i + 3]] & t[p[i + 4]] &
                            t[p[i + 5]] & t[p[i + 6]] & t[p[i + 7]])) {
      i += 8;
    }
    while (i < end && t[p[i]]) i++;
    total = i;
    if (i < end || end == span.size()) return total;
    if (interrupt && *interrupt && (*interrupt)()) {
      *status = Status::kInterrupted;
      return total;
    }
  }
  return total;
}

std::int32_t runPattern::run(std::string_view text, std::int32_t start, std::int32_t* offsets,
                             Status* status, const Interrupt* interrupt) const {
  std::size_t pos = std::size_t(start);
  for (const runStep& s : steps) {
    if (s.mark >= 0) {
      if (offsets) offsets[s.mark] = std::int32_t(pos);
      continue;
    }
    if (!s.lit.empty()) {
      if (text.size() - pos < s.lit.size() || text.compare(pos, s.lit.size(), s.lit) != 0) {
        return -1;
      }
      pos += s.lit.size();
      continue;
    }
    std::size_t count;
    if (s.max == 1) {
      count = pos < text.size() && (*s.set)[static_cast<unsigned char>(text[pos])] ? 1 : 0;
    } else {
      std::string_view span = text.substr(pos);
      if (s.max >= 0 && std::size_t(s.max) < span.size()) span = span.substr(0, std::size_t(s.max));
      count = span.empty() ? 0 : scanRun(*s.set, span, status, interrupt);
      if (*status == Status::kInterrupted) return -1;
    }
    if (count < std::size_t(s.min)) return -1;
    pos += count;
  }
  if (end && pos != text.size()) return -1;
  return std::int32_t(pos);
}

runPattern::outcome runPattern::match(const btInput& in, std::int32_t start, bool sticky,
                                      const Interrupt* interrupt) const {
  outcome out;
  if (!in.u.empty() || in.wide || slots > kRunMaxSlots) return out;
  if ((begin && start == 0) || (!begin && sticky)) {
    std::int32_t offsets[kRunMaxSlots];
    for (std::int32_t i = 0; i < slots; i++) offsets[i] = -1;
    Status st = Status::kNone;
    std::int32_t e = run(in.s, start, offsets, &st, interrupt);
    out.handled = true;
    out.result.status = st;
    if (e < 0) return out;
    out.result.status = Status::kMatch;
    out.result.slots.assign(offsets, offsets + slots);
    out.result.slots[0] = start;
    out.result.slots[1] = e;
    return out;
  }
  out.handled = begin;
  return out;
}

}  // namespace zolt::regexp
