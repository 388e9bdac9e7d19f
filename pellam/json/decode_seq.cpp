// Arrays into sequences and fixed arrays. A sequence is sized once where the element count is
// known: from the validation tables, else from a bounded scan ahead, else by doubling.
#include <array>
#include <cstring>

#include "pellam/internal/jsonsimd/count.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/json/decode_internal.h"

namespace pellam::json {

namespace {

// A refused estimate: unvalidated input may not cause allocations above this.
constexpr std::size_t kUncheckedAlloc = 1u << 20;

}  // namespace

void DecodeState::slice(const DecPlan* p, void* dst) {
  const base::TypeDesc* t = p->typ;
  const DecPlan* ep = p->elem;
  const std::size_t esize = ep->size;
  std::int64_t c = containerAt(i);
  if (openEmpty(false)) {
    t->ops.resize(dst, 0);
    return;
  }
  std::size_t have = t->ops.len(dst);
  bool known = c >= 0;
  if (known && static_cast<std::size_t>(c) > have) {
    t->ops.resize(dst, static_cast<std::size_t>(c));
    have = static_cast<std::size_t>(c);
  }
  std::size_t k = 0;
  for (;;) {
    if (k == have) {
      std::size_t g = std::max<std::size_t>(2 * have, 4);
      if (!known && k >= 4) {
        std::int64_t r = presize(k, ep);
        if (r > 0) g = k + static_cast<std::size_t>(r);
        known = true;
      }
      t->ops.resize(dst, g);
      have = g;
    }
    void* at = static_cast<char*>(t->ops.mutable_data(dst)) + k * esize;
    if (ep->kind == PlanKind::kStruct && cur() == '{') {
      object(ep->st, at);
    } else {
      value(ep, at);
    }
    ++k;
    if (!more(']')) break;
  }
  --depth;
  if (have > k) t->ops.resize(dst, k);
}

void DecodeState::array(const DecPlan* p, void* dst) {
  const DecPlan* ep = p->elem;
  const std::size_t esize = ep->size;
  containerAt(i);
  std::size_t k = 0;
  if (!openEmpty(false)) {
    do {
      if (k < p->alen) {
        value(ep, static_cast<char*>(dst) + k * esize);
      } else {
        skip();
      }
      ++k;
    } while (more(']'));
    --depth;
  }
  for (std::size_t j = k; j < p->alen; ++j) ep->typ->ops.reset(static_cast<char*>(dst) + j * esize);
}

std::int64_t DecodeState::presize(std::size_t k, const DecPlan* elem) {
  std::int64_t r = isNumberKind(elem->kind) ? countNumbers(i) : countFrom(i);
  if (r > 0 && fused && !checked && elem->size * (k + static_cast<std::size_t>(r)) > kUncheckedAlloc) {
    return -1;
  }
  return r;
}

std::int64_t DecodeState::countNumbers(std::size_t p) {
  if (budget <= 0 || p >= s.size()) return -1;
  std::size_t span = std::min<std::size_t>(static_cast<std::size_t>(budget), s.size() - p);
  const void* hit = std::memchr(s.data() + p, ']', span);
  if (!hit) {
    budget -= static_cast<std::int64_t>(span);
    return -1;
  }
  std::size_t d = static_cast<std::size_t>(static_cast<const char*>(hit) - (s.data() + p));
  budget -= static_cast<std::int64_t>(d);
  std::int64_t commas = 0;
  for (std::size_t j = p; j < p + d; ++j) commas += s[j] == ',';
  return commas + 1;
}

// The remaining element count of the array whose element starts at p, within the decode's
// budget: a scan that stops only at the bytes that matter for counting, handing long rests to
// the block-wise element counter when the kernels are on.
std::int64_t DecodeState::countFrom(std::size_t p) {
  static constexpr auto kind = [] {
    std::array<std::uint8_t, 256> t{};
    t[static_cast<unsigned char>('"')] = 1;
    t[static_cast<unsigned char>('[')] = t[static_cast<unsigned char>('{')] = 2;
    t[static_cast<unsigned char>(']')] = t[static_cast<unsigned char>('}')] = 3;
    t[static_cast<unsigned char>(',')] = 4;
    return t;
  }();
  if (budget <= 0) return -1;
  const std::size_t limit = std::min<std::size_t>(s.size(), p + static_cast<std::size_t>(budget));
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  std::int64_t commas = 0;
  int level = 0;
  std::size_t j = p;
  std::int64_t result = -1;
  const bool counter = jsonsimd::Kernels().counting;
  while (j < limit) {
    if (counter && j - p >= 64 && limit - j >= 64) {
      jsonsimd::CountResult r = jsonsimd::CountElements(s.substr(j, limit - j), level, 65536);
      budget -= static_cast<std::int64_t>(j - p) + std::max<std::int64_t>(r.end, 0);
      return r.count < 0 ? -1 : commas + r.count;
    }
    const std::uint8_t k = kind[b[j]];
    if (k == 0) {
      ++j;
      continue;
    }
    if (k == 1) {
      std::size_t end = std::min(s.size(), j + 1 + 65537);
      std::int64_t e = jsonsimd::StringEnd(s.substr(0, end), j + 1);
      if (e < 0) break;
      j = static_cast<std::size_t>(e) + 1;
      continue;
    }
    ++j;
    if (k == 2) {
      ++level;
    } else if (k == 3) {
      if (level == 0) {
        result = commas + 1;
        break;
      }
      --level;
    } else if (level == 0) {
      ++commas;
    }
  }
  budget -= static_cast<std::int64_t>(j - p);
  return result;
}

}  // namespace pellam::json
