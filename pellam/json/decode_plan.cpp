#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "base/dynamic.h"
#include "base/utf8.h"
#include "pellam/json/cache.h"
#include "pellam/json/decode_plan_internal.h"
#include "pellam/json/json.h"

namespace pellam::json {

namespace {

using base::Kind;
using base::TypeDesc;

PlanCache<DecPlan>& wrappedCache() {
  static auto* c = new PlanCache<DecPlan>();
  return *c;
}
PlanCache<DecPlan>& baseCache() {
  static auto* c = new PlanCache<DecPlan>();
  return *c;
}
PlanCache<DecPlan>& rootCache() {
  static auto* c = new PlanCache<DecPlan>();
  return *c;
}

// Plans and record plans live for the process; every registry version stays readable.
struct DecodeArena {
  std::vector<std::unique_ptr<DecPlan>> plans;
  std::vector<std::unique_ptr<StructDec>> structs;
  std::vector<std::unique_ptr<std::vector<const StructDec*>>> registries;
  std::vector<std::unique_ptr<std::vector<std::uint16_t>>> folds;
  std::mutex fold_mu;
};
DecodeArena& decodeArena() {
  static auto* a = new DecodeArena();
  return *a;
}

std::atomic<const std::vector<const StructDec*>*> registry{nullptr};

std::uint64_t load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
std::uint32_t load32(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

bool plainName(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '"' || c == '\\') return false;
  }
  return base::utf8::Valid(s);
}

// Whether a value of t consists of described fields only, padding aside: a gap before a field
// that is at least the field's alignment, or a tail at least the record's, holds something the
// description does not know.
bool coveredByFields(const TypeDesc* t, int level = 0) {
  if (level > 64) return false;
  if (t->kind == Kind::kArray) return t->len == 0 || coveredByFields(t->elem(), level + 1);
  if (t->kind != Kind::kStruct) return true;
  std::vector<const base::FieldDesc*> fs;
  for (const base::FieldDesc& f : t->fields) fs.push_back(&f);
  std::sort(fs.begin(), fs.end(), [](auto* a, auto* b) { return a->offset < b->offset; });
  std::size_t at = 0;
  for (const base::FieldDesc* f : fs) {
    const TypeDesc* ft = f->type();
    if (f->offset < at) return false;
    if (f->offset - at >= ft->align) return false;
    if (!coveredByFields(ft, level + 1)) return false;
    at = f->offset + ft->size;
  }
  return t->size - at < t->align;
}

class DecodeBuilder {
 public:
  std::vector<std::pair<const TypeDesc*, const DecPlan*>> wrappedMade, baseMade;

  DecPlan* plan(const TypeDesc* t) {
    if (auto it = wrapped_.find(t); it != wrapped_.end()) return it->second;
    if (const DecPlan* p = wrappedCache().load(t)) return const_cast<DecPlan*>(p);
    if (t->kind != Kind::kPointer && t != base::TypeOf<RawMessage>()) {
      UnmarshalHook json = t->hooks.unmarshal_json;
      UnmarshalHook text = t->hooks.unmarshal_text;
      if (json || text) {
        DecPlan* p = make(t);
        p->kind = PlanKind::kReader;
        p->reader = json ? Reader::kJSON : Reader::kText;
        p->itab = json ? json : text;
        wrapped_[t] = p;
        wrappedMade.emplace_back(t, p);
        p->elem = base(t);
        return p;
      }
    }
    DecPlan* p = base(t);
    wrapped_[t] = p;
    wrappedMade.emplace_back(t, p);
    return p;
  }

  DecPlan* base(const TypeDesc* t) {
    if (auto it = base_.find(t); it != base_.end()) return it->second;
    if (const DecPlan* p = baseCache().load(t)) return const_cast<DecPlan*>(p);
    DecPlan* p = make(t);
    base_[t] = p;
    baseMade.emplace_back(t, p);
    fill(p, t);
    return p;
  }

 private:
  DecPlan* make(const TypeDesc* t) {
    decodeArena().plans.push_back(std::make_unique<DecPlan>());
    DecPlan* p = decodeArena().plans.back().get();
    p->typ = t;
    p->size = t->size;
    return p;
  }

  void fill(DecPlan* p, const TypeDesc* t) {
    switch (t->kind) {
      case Kind::kString:
        p->kind = t == base::TypeOf<Number>() ? PlanKind::kNumber : PlanKind::kString;
        return;
      case Kind::kArray:
        p->kind = PlanKind::kArray;
        p->alen = t->len;
        p->zeroable = coveredByFields(t);
        p->elem = plan(t->elem());
        return;
      case Kind::kDynamic:
        p->kind = PlanKind::kDynamic;
        return;
      case Kind::kMap: {
        p->kind = PlanKind::kMap;
        const TypeDesc* k = t->key();
        p->key = k;
        p->keyText = k->hooks.unmarshal_text;
        p->keyJSON = k->hooks.unmarshal_json;
        if (p->keyText || k->kind == Kind::kString || k->IsInteger() || k->IsFloat()) {
          p->keyKind = k->kind;
        }
        // Dynamic objects' names are read like string keys.
        if (isTextKey(k)) p->keyKind = Kind::kString;
        p->mapFast = mapFastCode(k, t->elem());
        p->elem = plan(t->elem());
        return;
      }
      case Kind::kPointer: {
        p->kind = PlanKind::kPointer;
        const TypeDesc* e = t->elem();
        p->unm = e->hooks.unmarshal_json;
        p->text = e->hooks.unmarshal_text;
        p->elem = base(e);
        return;
      }
      case Kind::kSlice:
        if (t == base::TypeOf<RawMessage>()) {
          p->kind = PlanKind::kRaw;
          return;
        }
        if (t->elem()->kind == Kind::kUint8) {
          p->kind = PlanKind::kBytes;
          p->elem = plan(t->elem());
          return;
        }
        p->kind = PlanKind::kSlice;
        p->elem = plan(t->elem());
        return;
      case Kind::kStruct:
        p->kind = PlanKind::kStruct;
        p->zeroable = coveredByFields(t);
        p->st = structDec(t);
        return;
      default:
        p->kind = scalarPlanKind(t->kind);
        return;
    }
  }

  StructDec* structDec(const TypeDesc* t);
  void buildTable(StructDec* st);

  std::unordered_map<const TypeDesc*, DecPlan*> wrapped_, base_;
};

void DecodeBuilder::buildTable(StructDec* st) {
  const std::size_t n = st->fields.size();
  std::size_t size = 8;
  while (size < 2 * n) size <<= 1;
  std::vector<std::uint16_t> table;
  std::uint64_t seed = 0;
  for (std::uint64_t a = 0; a <= 512; ++a) {
    if (a > 0 && a % 64 == 0 && size < 32768) size <<= 1;
    seed = a * 0x9E3779B97F4A7C15ull + 1;
    table.assign(size, 0);
    bool collision = false;
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t slot = keyHash(st->fields[k].name, seed) & (size - 1);
      if (table[slot] != 0) collision = true;
      while (table[slot] != 0) slot = (slot + 1) & (size - 1);
      table[slot] = static_cast<std::uint16_t>(k + 1);
    }
    if (!collision) break;
  }
  st->table = std::move(table);
  st->seed = seed;
  st->mask = size - 1;
}

StructDec* DecodeBuilder::structDec(const TypeDesc* t) {
  decodeArena().structs.push_back(std::make_unique<StructDec>());
  StructDec* st = decodeArena().structs.back().get();
  st->typ = t;
  st->fields = structFields(t);
  // Register before the field plans are built, so that a recursive record has its id.
  const auto* old = registry.load(std::memory_order_acquire);
  auto copy = std::make_unique<std::vector<const StructDec*>>(
      old ? *old : std::vector<const StructDec*>{});
  st->id = static_cast<std::int32_t>(copy->size());
  copy->push_back(st);
  registry.store(copy.get(), std::memory_order_release);
  decodeArena().registries.push_back(std::move(copy));

  const std::size_t n = st->fields.size();
  st->plans.reserve(n);
  for (const Field& f : st->fields) st->plans.push_back(plan(f.typ));
  buildTable(st);
  for (const Field& f : st->fields) {
    st->nameBlock += f.name;
    st->nameBlock += '"';
  }
  st->names.resize(n == 0 ? 1 : n);
  std::size_t at = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& name = st->fields[k].name;
    MemberName& m = st->names[k];
    m.bytes = std::string_view(st->nameBlock).substr(at, name.size() + 1);
    at += name.size() + 1;
    if (!plainName(name)) continue;
    m.len = name.size() + 1;
    unsigned char buf[16] = {};
    std::memcpy(buf, m.bytes.data(), std::min<std::size_t>(m.len, 16));
    std::memcpy(&m.w[0], buf, 8);
    std::memcpy(&m.w[1], buf + 8, 8);
    for (std::size_t b = 0; b < 16 && b < m.len; ++b) m.m[b / 8] |= 0xFFull << (8 * (b % 8));
  }
  st->next = std::make_unique<std::atomic<std::int32_t>[]>(n + 1);
  for (std::size_t k = 0; k + 1 < n; ++k) st->next[k].store(static_cast<std::int32_t>(k + 1));
  if (n > 0) st->next[n - 1].store(0);
  st->next[n].store(0);
  st->folded.reserve(n);
  for (const Field& f : st->fields) {
    std::string s;
    appendFold(s, f.name);
    st->folded.push_back(std::move(s));
  }
  return st;
}

const std::vector<std::uint16_t>* foldTable(const StructDec* st) {
  if (const auto* t = st->fold.load(std::memory_order_acquire)) return t;
  const std::size_t n = st->fields.size();
  std::size_t size = 8;
  while (size < 2 * n) size <<= 1;
  auto table = std::make_unique<std::vector<std::uint16_t>>(size, 0);
  auto& tab = *table;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t slot = keyHash(st->folded[k], st->seed) & (size - 1);
    for (;; slot = (slot + 1) & (size - 1)) {
      if (tab[slot] == 0) {
        tab[slot] = static_cast<std::uint16_t>(k + 1);
        break;
      }
      std::size_t j = tab[slot] - 1u;
      if (st->folded[j] == st->folded[k]) {
        if (st->fields[j].index.size() > st->fields[k].index.size()) {
          tab[slot] = static_cast<std::uint16_t>(k + 1);
        }
        break;
      }
    }
  }
  const std::vector<std::uint16_t>* expected = nullptr;
  auto& s = const_cast<StructDec&>(*st);
  if (s.fold.compare_exchange_strong(expected, table.get(), std::memory_order_acq_rel)) {
    std::lock_guard lock(decodeArena().fold_mu);
    decodeArena().folds.push_back(std::move(table));
    return s.fold.load(std::memory_order_acquire);
  }
  return expected;
}

}  // namespace

const DecPlan* rootDecPlan(const TypeDesc* t) {
  if (const DecPlan* p = rootCache().load(t)) return p;
  std::lock_guard lock(planMutex());
  if (const DecPlan* p = rootCache().load(t)) return p;
  DecodeBuilder b;
  const DecPlan* p = b.base(t);
  wrappedCache().publish(b.wrappedMade);
  baseCache().publish(b.baseMade);
  rootCache().publish({{t, p}});
  return p;
}

const StructDec* structById(std::int32_t id) {
  const auto* r = registry.load(std::memory_order_acquire);
  if (!r || id < 0 || static_cast<std::size_t>(id) >= r->size()) return nullptr;
  return (*r)[static_cast<std::size_t>(id)];
}

std::uint64_t keyHash(std::string_view b, std::uint64_t seed) {
  constexpr std::uint64_t C1 = 0xFF51AFD7ED558CCDull, C2 = 0xC4CEB9FE1A85EC53ull;
  const std::size_t n = b.size();
  const char* p = b.data();
  std::uint64_t s = 0, t = 0;
  if (n >= 8) {
    s = load64(p);
    t = load64(p + n - 8);
    for (std::size_t o = 8; o + 8 < n; o += 8) s = (s ^ load64(p + o)) * C2;
  } else if (n >= 4) {
    s = load32(p);
    t = load32(p + n - 4);
  } else if (n >= 1) {
    auto u = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
    s = u(0) + 256 * u(n / 2) + 65536 * u(n - 1);
  }
  std::uint64_t h = (s ^ seed ^ (static_cast<std::uint64_t>(n) << 56)) * C1;
  h ^= ((h >> 29) ^ t) * C2;
  return h ^ (h >> 32);
}

int lookup(const StructDec* st, std::string_view name) {
  if (st->fields.empty()) return -1;
  for (std::size_t slot = keyHash(name, st->seed) & st->mask;; slot = (slot + 1) & st->mask) {
    std::uint16_t e = st->table[slot];
    if (e == 0) return lookupFold(st, name);
    if (st->fields[e - 1u].name == name) return e - 1;
  }
}

int lookupFold(const StructDec* st, std::string_view name) {
  if (st->fields.empty()) return -1;
  const std::vector<std::uint16_t>& tab = *foldTable(st);
  std::string folded;
  folded.reserve(64);
  appendFold(folded, name);
  const std::size_t mask = tab.size() - 1;
  for (std::size_t slot = keyHash(folded, st->seed) & mask;; slot = (slot + 1) & mask) {
    std::uint16_t e = tab[slot];
    if (e == 0) return -1;
    if (st->folded[e - 1u] == folded) return e - 1;
  }
}

std::pair<int, int> findShort(const StructDec* st, std::string_view text, std::size_t q) {
  const char* p = text.data() + q + 1;
  std::uint64_t w[2] = {load64(p), load64(p + 8)};
  int stop = -1;
  for (int k = 0; k < 2 && stop < 0; ++k) {
    std::uint64_t x = w[k];
    std::uint64_t a = x ^ 0x2222222222222222ull;
    std::uint64_t b = x ^ 0x5C5C5C5C5C5C5C5Cull;
    std::uint64_t bits = ((a - 0x0101010101010101ull) & ~a) | ((b - 0x0101010101010101ull) & ~b) |
                         ((x - 0x2020202020202020ull) & ~x) | x;
    bits &= 0x8080808080808080ull;
    if (bits) stop = k * 8 + std::countr_zero(bits) / 8;
  }
  if (stop < 0 || p[stop] != '"') return {-1, -1};
  const int L = stop;
  if (st->fields.empty()) return {L, -1};
  std::string_view name(p, static_cast<std::size_t>(L));
  for (std::size_t slot = keyHash(name, st->seed) & st->mask;; slot = (slot + 1) & st->mask) {
    std::uint16_t e = st->table[slot];
    if (e == 0) return {L, lookupFold(st, name)};
    const MemberName& m = st->names[e - 1u];
    if (m.len == static_cast<std::size_t>(L) + 1 && (w[0] & m.m[0]) == m.w[0] &&
        (w[1] & m.m[1]) == m.w[1]) {
      return {L, e - 1};
    }
  }
}

}  // namespace pellam::json
