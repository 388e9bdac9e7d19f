// The atom tables, static atoms and the per-runtime intern caches.
#include "zolt/object/atoms.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/utf16.h"
#include "zolt/object/hash.h"
#include "zolt/object/key.h"
#include "zolt/object/string_internal.h"

namespace zolt::object {
namespace {

struct InternSlots {
  explicit InternSlots(std::uint32_t length)
      : mask(length - 1),
        tag(new std::atomic<std::uint32_t>[length]),
        str(new std::atomic<String*>[length]) {
    for (std::uint32_t i = 0; i < length; i++) {
      tag[i].store(0, std::memory_order_relaxed);
      str[i].store(nullptr, std::memory_order_relaxed);
    }
  }
  std::uint32_t mask;
  std::unique_ptr<std::atomic<std::uint32_t>[]> tag;
  std::unique_ptr<std::atomic<String*>[]> str;
};

struct alignas(64) InternShard {
  // Serialises insertions and rebuilds of this shard.
  std::mutex mu;
  std::atomic<InternSlots*> slots{nullptr};
  std::uint32_t count = 0;  // entries inserted since the last rebuild
  // Every slot array this shard ever published: lock-free readers may still be probing a
  // replaced one, so they are kept for the life of the process (their sizes grow
  // geometrically, so the retired ones take no more than the current one).
  std::vector<std::unique_ptr<InternSlots>> arrays;
};

struct InternTable {
  InternShard shards[256];
};

// Drops the atoms the shared space condemned from a table's slots.
void pruneReclaimed(InternTable& table) {
  for (InternShard& shard : table.shards) {
    std::lock_guard lock(shard.mu);
    InternSlots* slots = shard.slots.load(std::memory_order_relaxed);
    if (slots == nullptr) continue;
    for (std::uint32_t i = 0; i <= slots->mask; i++) {
      String* s = slots->str[i].load(std::memory_order_relaxed);
      if (s != nullptr && gc::SharedSpace::IsReclaimed(s)) {
        slots->str[i].store(nullptr, std::memory_order_relaxed);
      }
    }
  }
}

InternTable& table(bool ascii);

// Both tables, with the sweep hook that prunes them (for the life of the process).
struct Tables {
  Tables() {
    gc::SharedSpace::Process().AddSweepHook([] {
      pruneReclaimed(table(true));
      pruneReclaimed(table(false));
    });
  }
  InternTable ascii, utf16;
};

InternTable& table(bool ascii) {
  static Tables* t = new Tables();
  return ascii ? t->ascii : t->utf16;
}
InternTable& asciiTable() { return table(true); }
InternTable& utf16Table() { return table(false); }

// Whether a table slot still holds an atom: the sweep hook clears the slots of atoms the shared
// space condemned (their tags stay, steering probes, until the shard's next rebuild).
bool entryLive(const String* s) { return s != nullptr && !gc::SharedSpace::IsReclaimed(s); }

std::uint32_t tagOf(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 1) | 0x80000000u; }

// The probe, under the shard's lock: a sweep hook (which takes the same lock) cannot drop an
// entry while it runs, and the entry is freed only after the hooks, so a found atom is still
// there to revive. An atom the sweep condemned first does not revive and counts as missing.
template <typename Match>
String* findIn(const InternSlots* slots, std::uint32_t tag, Match match) {
  for (std::uint32_t i = tag & slots->mask;; i = (i + 1) & slots->mask) {
    const std::uint32_t t = slots->tag[i].load(std::memory_order_acquire);
    if (t == 0) return nullptr;
    if (t == tag) {
      String* s = slots->str[i].load(std::memory_order_acquire);
      if (s != nullptr && match(s) && gc::SharedSpace::Process().Revive(s)) return s;
    }
  }
}

void place(InternSlots* slots, std::uint32_t tag, String* s) {
  std::uint32_t i = tag & slots->mask;
  while (slots->tag[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & slots->mask;
  slots->str[i].store(s, std::memory_order_release);
  slots->tag[i].store(tag, std::memory_order_release);
}

void rebuild(InternShard& shard) {
  const InternSlots* old = shard.slots.load(std::memory_order_relaxed);
  std::uint32_t live = 0;
  if (old != nullptr) {
    for (std::uint32_t i = 0; i <= old->mask; i++) {
      if (old->tag[i].load(std::memory_order_relaxed) != 0 &&
          entryLive(old->str[i].load(std::memory_order_relaxed))) {
        live++;
      }
    }
  }
  std::uint32_t length = 16;
  while (length < 2 * live + 2) length *= 2;
  auto fresh = std::make_unique<InternSlots>(length);
  if (old != nullptr) {
    for (std::uint32_t i = 0; i <= old->mask; i++) {
      const std::uint32_t t = old->tag[i].load(std::memory_order_relaxed);
      String* s = old->str[i].load(std::memory_order_relaxed);
      if (t != 0 && entryLive(s)) place(fresh.get(), t, s);
    }
  }
  shard.count = live;
  shard.slots.store(fresh.get(), std::memory_order_release);
  shard.arrays.push_back(std::move(fresh));
}

// Static atoms: ids 1 (the empty name) to staticCount.
struct StaticAtoms {
  std::mutex mu;  // start-up only; lookups read the map without it afterwards
  std::unordered_map<std::string, String*> map;
  // N: static atoms made during start-up have the contiguous ids 1 to N.
  std::atomic<std::uint32_t> count{1};
};
StaticAtoms& statics() {
  static StaticAtoms* s = [] {
    auto* st = new StaticAtoms();
    st->map.emplace(std::string(), EmptyString());
    return st;
  }();
  return *s;
}

std::atomic<std::uint32_t> gDynamicIds{0};

std::uint32_t nextDynamicId() {
  const std::uint32_t n = statics().count.load(std::memory_order_relaxed);
  std::uint32_t id = gDynamicIds.fetch_add(1, std::memory_order_relaxed) + 1;
  while (id <= n) {
    std::uint32_t expected = id;
    gDynamicIds.compare_exchange_strong(expected, n, std::memory_order_relaxed);
    id = gDynamicIds.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  return id;
}

// Inserts the atom that make() builds unless the shard already holds one matching; returns
// whichever is the atom. The string is made under the shard lock, so no copy is wasted.
// With lookupOnly, only the probe.
template <typename Match, typename Make>
String* intern(InternTable& table, std::uint64_t h, Match match, Make make,
               bool lookupOnly = false) {
  InternShard& shard = table.shards[h >> 56];
  std::lock_guard lock(shard.mu);
  const std::uint32_t tag = tagOf(h);
  InternSlots* slots = shard.slots.load(std::memory_order_relaxed);
  if (slots != nullptr) {
    if (String* found = findIn(slots, tag, match)) return found;
  }
  if (lookupOnly) return nullptr;
  if (slots == nullptr ||
      3 * (std::uint64_t{slots->mask} + 1) < 4 * (std::uint64_t{shard.count} + 1)) {
    rebuild(shard);
    slots = shard.slots.load(std::memory_order_relaxed);
  }
  String* s = make();
  if (s->atom == 0) s->atom = nextDynamicId();
  place(slots, tag, s);
  shard.count++;
  return s;
}

String* asciiAtom(std::string_view bytes, bool constant) {
  const std::uint64_t h = strHash64(bytes);
  auto match = [bytes](const String* s) { return s->Bytes() == bytes; };
  return intern(asciiTable(), h, match, [&] {
    String* s = internal::sharedASCII(bytes, fold32(h), true);
    s->numeric = canonicalNumericName(bytes);
    if (constant) {
      // Constants of compiled code live as long as the process's code: never reclaimed.
      s->flags |= flagConst;
      gc::SharedSpace::Pin(s);
    }
    return s;
  });
}

}  // namespace

String* lookupStaticAtom(std::string_view name) {
  StaticAtoms& st = statics();
  auto it = st.map.find(std::string(name));
  return it == st.map.end() ? nullptr : it->second;
}

std::uint32_t staticAtomCount() { return statics().count.load(std::memory_order_relaxed); }

String* staticAtom(std::string_view name) {
  StaticAtoms& st = statics();
  std::lock_guard lock(st.mu);
  if (auto it = st.map.find(std::string(name)); it != st.map.end()) return it->second;
  String* s = internal::sharedASCII(name, fold32(strHash64(name)));
  // Before any dynamic atom exists the id extends 1..N; a static atom made later (tests) takes
  // a dynamic id instead, so that no two atoms ever share one.
  if (gDynamicIds.load(std::memory_order_relaxed) == 0) {
    s->atom = st.count.fetch_add(1, std::memory_order_relaxed) + 1;
  } else {
    s->atom = nextDynamicId();
  }
  s->numeric = canonicalNumericName(name);
  st.map.emplace(std::string(name), s);
  return s;
}

String* globalASCIIAtom(std::string_view bytes) {
  if (bytes.empty()) return EmptyString();
  return asciiAtom(bytes, false);
}

String* constASCIIAtom(std::string_view bytes) {
  if (bytes.size() > 64 || lookupStaticAtom(bytes) != nullptr) return nullptr;
  String* s = asciiAtom(bytes, true);
  return (s->flags & flagConst) != 0 ? s : nullptr;
}

String* globalUTF16Atom(std::u16string_view units) {
  checkUTF16Form(units);
  const std::uint64_t h = unitsHash64(units);
  auto match = [units](const String* s) {
    return s->kind == kindUTF16 && s->Units() != nullptr &&
           std::u16string_view(s->Units(), static_cast<std::size_t>(s->n)) == units;
  };
  return intern(utf16Table(), h, match, [&] {
    String* s = internal::newSharedRecord(units.size() * 2, true);
    auto* data = reinterpret_cast<char16_t*>(s + 1);
    std::memcpy(data, units.data(), units.size() * 2);
    s->kind = kindUTF16;
    s->p = data;
    s->n = static_cast<std::int32_t>(units.size());
    s->hash = fold32(h);
    return s;
  });
}

std::uint32_t asciiShardSlots(std::string_view bytes) {
  const InternSlots* slots =
      asciiTable().shards[strHash64(bytes) >> 56].slots.load(std::memory_order_acquire);
  return slots == nullptr ? 0 : slots->mask + 1;
}

// --- per-runtime caches ---

bool InternCache::admit(bool& present) {
  if (present) return true;
  if (lookups_ < 8) {
    lookups_++;
    return false;
  }
  present = true;
  return true;
}

// The cached path in front of a table: a hit, or the atom from make() entered under its text
// (texts up to 64 bytes, once the cache exists; a full cache is emptied wholesale).
template <typename Map, typename Text, typename Make>
String* InternCache::cached(Map& map, bool& present, Text text, Make make) {
  if (present) {
    if (auto it = map.find(typename Map::key_type(text)); it != map.end()) return it->second;
  }
  String* atom = make();
  if (text.size() * sizeof(text[0]) > 64 || !admit(present)) return atom;
  if (map.size() > 4095) map.clear();
  map.emplace(typename Map::key_type(text), atom);
  return atom;
}

String* InternCache::internASCII(std::string_view bytes) {
  if (String* s = lookupStaticAtom(bytes)) return s;
  return cached(ascii_, hasASCII_, bytes, [bytes] { return globalASCIIAtom(bytes); });
}

String* InternCache::internUTF16(std::u16string_view units) {
  return cached(utf16_, hasUTF16_, units, [units] { return globalUTF16Atom(units); });
}

String* InternCache::Intern(String* s) {
  if (s->atom != 0) return s;
  FlatView v = s->Flat();
  return v.ascii() ? internASCII(v.ascii_bytes()) : internUTF16(v.utf16());
}

String* InternCache::InternHostString(std::string_view text) {
  if (isASCII(text)) return internASCII(text);
  return internUTF16(base::utf16::FromUTF8(text));
}

void InternCache::Trace(gc::Visitor& visitor) const {
  for (const auto& [text, atom] : ascii_) visitor.VisitCell(atom);
  for (const auto& [units, atom] : utf16_) visitor.VisitCell(atom);
}

}  // namespace zolt::object
