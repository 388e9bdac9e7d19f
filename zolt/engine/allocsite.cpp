// Allocation sites: each NewArray of a warm function remembers how long its arrays became when
// they were observed, and the next array starts with that capacity. Sites whose arrays stay
// within the literal's size settle and stop being tracked; large ones never settle, and their
// arrays jump to the learned size once they outgrow their first capacities.
#include <algorithm>

#include "zolt/engine/interp_internal.h"
#include "zolt/engine/realm_lazy.h"

namespace zolt::engine {

namespace {

constexpr std::uint8_t kLargeSite = 254;
constexpr std::uint8_t kSettled = 255;
constexpr std::uint32_t kWarmUp = 16;
constexpr std::uint32_t kLargeLength = 128;
constexpr std::uint32_t kSweepEvery = 4096;
// The large-array jump goes at most this far.
constexpr std::uint32_t kMaxJump = 1u << 20;

SiteTable& sitesOf(RealmState& rs) {
  if (!rs.sites) {
    rs.sites = std::make_unique<SiteTable>(rs);
    SiteTable* t = rs.sites.get();
    t->rootsId = rs.heap.AddRoots([t](gc::Visitor& v) {
      for (AllocSite& s : t->s) v.VisitCell(s.last);
    });
  }
  return *rs.sites;
}

// The length an observed array reached.
std::uint32_t lengthOf(const object::Object* a) { return a->aux; }

void observe(SiteTable& t, AllocSite& site, std::uint32_t k, std::uint32_t c) {
  site.fin[1] = site.fin[0];
  site.fin[0] = static_cast<std::uint16_t>(std::min<std::uint32_t>(c, 0xFFFF));
  if (c >= kLargeLength) {
    auto it = std::find_if(t.cands.begin(), t.cands.end(), [&](const SiteTable::Cand& x) { return x.i == k + 1; });
    if (it != t.cands.end()) {
      it->big[1] = it->big[0];
      it->big[0] = c;
    } else {
      t.cands[t.next & 3] = SiteTable::Cand{k + 1, {c, 0}};
      t.next++;
    }
    site.still = kLargeSite;
  }
  if (site.still == kLargeSite) return;
  if (c > std::max<std::uint32_t>(site.lit, 4)) {
    site.still = 0;
  } else if (++site.still == 4) {
    site.still = kSettled;
    site.last = nullptr;
  }
}

bool isCandidate(const SiteTable& t, std::uint32_t k) {
  return std::any_of(t.cands.begin(), t.cands.end(), [&](const SiteTable::Cand& x) { return x.i == k + 1; });
}

void sweep(SiteTable& t) {
  std::size_t kept = 0;
  for (const std::uint32_t k : t.held) {
    AllocSite& site = t.s[k];
    if (site.last == nullptr) continue;
    if (site.gen == t.gen || isCandidate(t, k)) {
      t.held[kept++] = k;
      continue;
    }
    object::Object* last = site.last;
    site.last = nullptr;
    observe(t, site, k, lengthOf(last));
  }
  t.held.resize(kept);
  t.made = 0;
  t.gen++;
}

// Binds the function's sites: one per NewArray of its code, in code order.
void bindSites(SiteTable& t, SiteTable::Binding& b, const bytecode::Function& code) {
  const auto first = static_cast<std::uint32_t>(t.s.size());
  std::uint32_t m = 0;
  for (std::size_t pc = 0; pc < code.Code.size();) {
    const bytecode::Op op = bytecode::OpOf(code.Code[pc]);
    if (!bytecode::Valid(op)) break;
    if (op == bytecode::Op::NewArray) {
      t.pcs.push_back(static_cast<std::uint32_t>(pc));
      m++;
    }
    pc += 1 + static_cast<std::size_t>(bytecode::ExtraWords(op));
  }
  t.s.resize(t.s.size() + m);
  b.epoch = kWarmUp + m;
  b.loc = first;
}

// The site of the NewArray at pc of a function, or -1 (still warming up, or no site).
std::int64_t siteOf(RealmState& rs, const FuncMeta& meta, std::uint32_t pc) {
  SiteTable& t = sitesOf(rs);
  SiteTable::Binding& b = t.bindings[&meta];
  if (b.epoch <= kWarmUp) {
    // Binding waits until a site runs again at a pc not above the previous one (a loop or a
    // repeated call) for the sixteenth time.
    if (b.epoch == 0 || pc > b.loc) {
      b.epoch = std::max<std::uint32_t>(b.epoch, 1);
      b.loc = pc;
      return -1;
    }
    if (b.epoch < kWarmUp) {
      b.epoch++;
      b.loc = pc;
      return -1;
    }
    bindSites(t, b, *meta.code);
  }
  const auto begin = t.pcs.begin() + b.loc, end = begin + (b.epoch - kWarmUp);
  const auto it = std::lower_bound(begin, end, pc);
  if (it == end || *it != pc) return -1;
  return b.loc + (it - begin);
}

}  // namespace

Value RealmState::newArrayAt(FunctionCell* fn, std::uint32_t pc, std::uint32_t n) {
  const FuncMeta* meta = fn->data.meta;
  // Top-level code of scripts and modules, and code compiled at run time, have no sites.
  const FuncMeta* root = meta != nullptr && meta->root != nullptr ? meta->root : meta;
  if (meta == nullptr || root == meta || root->dynCell != nullptr) return object::ObjectValue(obj->NewArray(n));
  const std::int64_t k = siteOf(*this, *meta, pc);
  if (k < 0) return object::ObjectValue(obj->NewArray(n));
  SiteTable& t = *sites;
  AllocSite* site = &t.s[static_cast<std::size_t>(k)];
  if (site->still == kSettled) return object::ObjectValue(obj->NewArray(n));
  site->lit = static_cast<std::uint16_t>(n);
  if (site->last != nullptr) {
    object::Object* last = site->last;
    site->last = nullptr;
    observe(t, *site, static_cast<std::uint32_t>(k), lengthOf(last));
    if (site->still == kSettled) return object::ObjectValue(obj->NewArray(n));
  } else {
    t.held.push_back(static_cast<std::uint32_t>(k));
  }
  const std::uint32_t learned = std::min(site->fin[0], site->fin[1]);
  object::Object* a = obj->NewArray(std::max(n, learned));
  site = &t.s[static_cast<std::size_t>(k)];
  site->last = a;
  site->gen = t.gen;
  if (++t.made >= std::max<std::size_t>(kSweepEvery, t.held.size())) sweep(t);
  return object::ObjectValue(a);
}

std::uint32_t RealmState::siteGrowth(const object::ElemStore& es, std::uint32_t need) {
  if (!sites) return 0;
  for (const SiteTable::Cand& c : sites->cands) {
    if (c.i == 0) continue;
    object::Object* last = sites->s[c.i - 1].last;
    if (last == nullptr || last->elements() != &es) continue;
    // The smaller of the last two lengths when they shrank, else the last one.
    std::uint32_t f = c.big[1] != 0 && c.big[1] < c.big[0] ? c.big[1] : c.big[0];
    f = std::min(f, kMaxJump);
    if (2 * std::uint64_t{es.c} >= f) return 0;
    return std::max(need, f);
  }
  return 0;
}

void RealmState::flushSites() {
  if (!sites) return;
  SiteTable& t = *sites;
  for (const std::uint32_t k : t.held) {
    AllocSite& site = t.s[k];
    if (site.last == nullptr) continue;
    object::Object* last = site.last;
    site.last = nullptr;
    observe(t, site, k, lengthOf(last));
  }
  t.held.clear();
  t.made = 0;
}

}  // namespace zolt::engine
