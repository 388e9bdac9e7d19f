// The stable merge sort shared by the array sorts and the comparator sort of typed arrays: one
// algorithm over any element type with a comparison that may fail.
#pragma once

#include <cstddef>
#include <utility>

#include "base/error.h"

namespace zolt::engine {

// Sorts items[0, n) stably with scratch[0, n) as merge space; cmp(a, b) gives a negative number
// when a sorts before b, a positive one when after, 0 when equal, or an error. The first error
// comes back at once and leaves items in some order. Every path permutes the input, so an
// inconsistent comparison still keeps each item exactly once, and the number of comparisons is
// bounded by the input size whatever it answers.
template <typename T, typename Cmp>
base::Status mergeSort(T* items, T* scratch, std::size_t n, Cmp& cmp) {
  if (n <= 12) {
    for (std::size_t i = 1; i < n; i++) {
      T x = items[i];
      std::size_t j = i;
      while (j > 0) {
        auto r = cmp(items[j - 1], x);
        if (!r) return std::unexpected(r.error());
        if (*r <= 0) break;
        items[j] = items[j - 1];
        j--;
      }
      items[j] = x;
    }
    return {};
  }
  const std::size_t half = n / 2;
  if (auto st = mergeSort(items, scratch, half, cmp); !st) return st;
  if (auto st = mergeSort(items + half, scratch + half, n - half, cmp); !st) return st;
  auto r = cmp(items[half - 1], items[half]);
  if (!r) return std::unexpected(r.error());
  if (*r <= 0) return {};
  for (std::size_t k = 0; k < n; k++) scratch[k] = items[k];
  std::size_t i = 0;
  std::size_t j = half;
  std::size_t k = 0;
  while (i < half && j < n) {
    auto c = cmp(scratch[j], scratch[i]);
    if (!c) {
      // Keep every item: copy back what is not merged yet.
      while (i < half) items[k++] = scratch[i++];
      while (j < n) items[k++] = scratch[j++];
      return std::unexpected(c.error());
    }
    items[k++] = *c < 0 ? scratch[j++] : scratch[i++];
  }
  while (i < half) items[k++] = scratch[i++];
  while (j < n) items[k++] = scratch[j++];
  return {};
}

}  // namespace zolt::engine
