// Parts of a realm's state made on first need: the units of code compiled at run time and the
// polymorphic inline-cache table. Each registers its own roots with the heap.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

struct DynState {
  DynState(RealmState& r) : rs(r) {}
  ~DynState() {
    if (rootsId != 0) rs.heap.RemoveRoots(rootsId);
    if (markId != 0) rs.heap.RemovePostMarkHook(markId);
  }
  DynState(const DynState&) = delete;
  DynState& operator=(const DynState&) = delete;

  struct Unit {
    std::unique_ptr<FuncMeta> meta;
    std::uint32_t base = 0;
    int cls = -1;  // the block holds 2^cls entries; -1: no block
  };
  struct EvalEntry {
    std::shared_ptr<const bytecode::EvalScope> scope;  // keeps the key's address unique
    gc::Cell* unit = nullptr;
  };

  RealmState& rs;
  std::unordered_map<gc::Cell*, Unit> units;
  std::vector<std::vector<std::uint32_t>> freeBlocks;  // by size class
  std::unordered_map<std::string, EvalEntry> evals;
  // Dynamic functions by kind, parameters and body.
  std::unordered_map<std::string, gc::Cell*> funcs;
  std::int64_t maxSource = 0;
  bool disabled = false;
  std::uint64_t rootsId = 0;
  std::uint64_t markId = 0;

  // A block of 2^cls cache entries: a recycled one, or new ones at the end of the table.
  std::uint32_t allocBlock(int cls) {
    if (static_cast<std::size_t>(cls) < freeBlocks.size() && !freeBlocks[cls].empty()) {
      const std::uint32_t b = freeBlocks[cls].back();
      freeBlocks[cls].pop_back();
      return b;
    }
    const auto b = static_cast<std::uint32_t>(rs.obj->ic.size());
    rs.obj->ic.resize(rs.obj->ic.size() + (std::size_t(1) << cls));
    return b;
  }

  // After marking: units whose cell died give their block back (cleared) and drop their metadata.
  void sweep(const gc::MarkResult& m) {
    for (auto it = units.begin(); it != units.end();) {
      if (m.IsLive(it->first)) {
        ++it;
        continue;
      }
      const Unit& u = it->second;
      if (u.cls >= 0) {
        std::fill_n(rs.obj->ic.begin() + u.base, std::size_t(1) << u.cls, object::ICEntry{});
        if (freeBlocks.size() <= static_cast<std::size_t>(u.cls)) freeBlocks.resize(u.cls + 1);
        freeBlocks[u.cls].push_back(u.base);
      }
      it = units.erase(it);
    }
  }
};

// Up to four older entries of one cache site, newest first.
struct PolyIC {
  std::array<object::ICEntry, 4> w{};
  std::uint32_t hits = 0;
  std::uint32_t evicts = 0;
  bool mega = false;
};

// The polymorphic table: sites (cache index + 1) to their ways, by linear probing.
struct PolyState {
  explicit PolyState(RealmState& r) : rs(r) {}
  ~PolyState() {
    if (rootsId != 0) rs.heap.RemoveRoots(rootsId);
  }
  PolyState(const PolyState&) = delete;
  PolyState& operator=(const PolyState&) = delete;

  struct Slot {
    std::uint32_t site = 0;
    std::uint32_t way = 0;
  };
  RealmState& rs;
  std::vector<Slot> slots;  // a power of two long once made
  std::vector<PolyIC> ways;
  std::uint32_t warm = 0;  // refused requests before the table is made
  std::uint64_t rootsId = 0;
};

// Allocation sites: what the arrays made at each NewArray of a warm function grew to.
struct AllocSite {
  object::Object* last = nullptr;  // the latest array, until it is observed (traced)
  std::uint16_t fin[2] = {0, 0};   // the last two observed lengths, newest first
  std::uint16_t lit = 0;
  std::uint8_t still = 0;  // 0-3 steady observations; kLargeSite; kSettled
  std::uint8_t gen = 0;
};

struct SiteTable {
  explicit SiteTable(RealmState& r) : rs(r) {}
  ~SiteTable() {
    if (rootsId != 0) rs.heap.RemoveRoots(rootsId);
  }
  SiteTable(const SiteTable&) = delete;
  SiteTable& operator=(const SiteTable&) = delete;

  // A function's warm-up and, once bound, where its sites start.
  struct Binding {
    std::uint32_t epoch = 0;  // up to 16: warm-up count; then 16 + its number of sites
    std::uint32_t loc = 0;    // warm-up: the last pc; bound: its first site
  };
  struct Cand {
    std::uint32_t i = 0;  // site index + 1; 0 free
    std::uint32_t big[2] = {0, 0};
  };

  RealmState& rs;
  std::vector<AllocSite> s;
  std::vector<std::uint32_t> pcs;
  std::vector<std::uint32_t> held;
  std::array<Cand, 4> cands{};
  std::uint32_t next = 0;
  std::uint32_t made = 0;
  std::uint8_t gen = 0;
  std::unordered_map<const FuncMeta*, Binding> bindings;
  std::uint64_t rootsId = 0;
};

}  // namespace zolt::engine
