#include "pellam/json/stamp.h"

#include <array>
#include <atomic>

#include "pellam/internal/jsonsimd/compact.h"
#include "pellam/internal/jsonsimd/cpu.h"

namespace pellam::json {
namespace {

struct alignas(64) Slot {
  std::atomic<std::uint64_t> tag{0};
  std::atomic<std::uint64_t> sum{0};
  std::atomic<std::uint64_t> kind{0};
};

class Table {
 public:
  Table() : key_(jsonsimd::NewHashKey()) {}

  static std::uint64_t tagOf(std::string_view r) {
    return reinterpret_cast<std::uintptr_t>(r.data()) ^ (r.size() * 0x9E3779B97F4A7C15ull);
  }
  static std::size_t slotOf(std::string_view r) {
    return static_cast<std::size_t>(
        ((reinterpret_cast<std::uintptr_t>(r.data()) >> 4) * 0xFF51AFD7ED558CCDull) >> 56);
  }

  void put(std::string_view r, std::uint64_t bucket, bool hashed, bool probe, bool by_decoder) {
    Slot& s = slots_[slotOf(r)];
    std::uint64_t tag = tagOf(r);
    std::uint64_t sum = 0;
    if (hashed) {
      sum = (key_.Sum(r) | 1) & ~std::uint64_t{2};
      if (by_decoder) sum |= 2;
    } else if (!probe) {
      if (s.tag.load(std::memory_order_relaxed) == tag) s.tag.exchange(0);
      return;
    }
    s.tag.exchange(tag);
    s.sum.exchange(sum);
    s.kind.exchange(bucket + 1);
  }

  StampMatch get(std::string_view r) const {
    const Slot& s = slots_[slotOf(r)];
    StampMatch m;
    if (s.tag.load() != tagOf(r)) return m;
    m.kind = s.kind.load();
    std::uint64_t sum = s.sum.load();
    if (sum != 0) {
      std::uint64_t h = (key_.Sum(r) | 1) & ~std::uint64_t{2};
      m.matched = h == (sum & ~std::uint64_t{2});
      m.by_decoder = m.matched && (sum & 2);
    }
    return m;
  }

  std::atomic<int>& mode(std::uint64_t bucket) { return modes_[bucket % 1024]; }

 private:
  std::array<Slot, 256> slots_;
  std::array<std::atomic<int>, 1024> modes_{};
  jsonsimd::HashKey key_;
};

Table& output() {
  static Table* t = new Table();
  return *t;
}

std::uint64_t bucketOf(const void* identity) {
  return (reinterpret_cast<std::uintptr_t>(identity) * 0xC4CEB9FE1A85EC53ull) >> 54;
}

const char kRawBucketAnchor = 0;

Table& input() {
  static Table* t = new Table();
  return *t;
}

}  // namespace

void stamp(std::string_view out, const base::TypeDesc* t, std::size_t long_bytes,
           std::uint64_t& notes) {
  std::uint64_t bucket = bucketOf(t);
  Table& tab = output();
  if (tab.mode(bucket).load() == 0) {
    if (++notes % 16 == 0) tab.put(out, bucket, false, true, false);
    return;
  }
  bool hashed = (jsonsimd::HashMode() != 0 && out.size() < 262144) ||
                (out.size() - long_bytes) * 4 >= out.size();
  tab.put(out, bucket, hashed, false, false);
}

StampMatch stamped(std::string_view range) {
  Table& tab = output();
  StampMatch m = tab.get(range);
  if (m.kind != 0 && !m.matched) tab.mode((m.kind - 1) % 1024).store(1);
  return m;
}

void stampRaw(std::string_view range, bool worthy, std::uint64_t& notes) {
  std::uint64_t bucket = bucketOf(&kRawBucketAnchor);
  Table& tab = output();
  if (tab.mode(bucket).load() != 0) {
    tab.put(range, bucket, worthy, false, true);
    return;
  }
  if (++notes % 16 == 0) tab.put(range, bucket, false, true, true);
}

void stampInput(std::string_view range, const void* hook, std::uint64_t& notes) {
  std::uint64_t bucket = bucketOf(hook);
  Table& tab = input();
  int mode = tab.mode(bucket).load();
  if (mode == 1) {
    tab.put(range, bucket, true, false, false);
  } else if (mode != 0 || ++notes % 16 == 0) {
    tab.put(range, bucket, false, true, false);
  }
}

StampMatch inputStamped(std::string_view range) { return input().get(range); }

void noteInput(std::uint64_t kind, bool mostlyLong) {
  std::atomic<int>& mode = input().mode((kind - 1) % 1024);
  int want = mostlyLong ? 2 : 1;
  if (mode.load() != want) mode.store(want);
}

int rawMode() { return output().mode(bucketOf(&kRawBucketAnchor)).load(); }

namespace stamps_internal {
int outputMode(const base::TypeDesc* t) { return output().mode(bucketOf(t)).load(); }
}  // namespace stamps_internal

}  // namespace pellam::json
