#include "zolt/eventloop/timer_heap.h"

#include <utility>

namespace zolt::eventloop {

void timerHeap::swap(std::size_t i, std::size_t j) {
  std::swap(items_[i], items_[j]);
  items_[i]->index = static_cast<std::ptrdiff_t>(i);
  items_[j]->index = static_cast<std::ptrdiff_t>(j);
}

void timerHeap::up(std::size_t i) {
  while (i > 0) {
    std::size_t parent = (i - 1) / 2;
    if (!Less(*items_[i], *items_[parent])) break;
    swap(i, parent);
    i = parent;
  }
}

bool timerHeap::down(std::size_t i) {
  const std::size_t start = i;
  const std::size_t n = items_.size();
  for (;;) {
    std::size_t left = 2 * i + 1;
    if (left >= n) break;
    std::size_t least = left;
    if (left + 1 < n && Less(*items_[left + 1], *items_[left])) least = left + 1;
    if (!Less(*items_[least], *items_[i])) break;
    swap(i, least);
    i = least;
  }
  return i != start;
}

void timerHeap::push(std::shared_ptr<timer> t) {
  t->index = static_cast<std::ptrdiff_t>(items_.size());
  items_.push_back(std::move(t));
  up(items_.size() - 1);
}

std::shared_ptr<timer> timerHeap::pop() {
  std::size_t last = items_.size() - 1;
  if (last != 0) swap(0, last);
  std::shared_ptr<timer> t = std::move(items_.back());
  items_.pop_back();
  t->index = -1;
  if (!items_.empty()) down(0);
  return t;
}

void timerHeap::remove(std::ptrdiff_t pos) {
  auto i = static_cast<std::size_t>(pos);
  std::size_t last = items_.size() - 1;
  if (i != last) swap(i, last);
  items_.back()->index = -1;
  items_.pop_back();
  if (i < items_.size() && !down(i)) up(i);
}

std::vector<std::shared_ptr<timer>> timerHeap::drain() {
  for (auto& t : items_) t->index = -1;
  return std::exchange(items_, {});
}

}  // namespace zolt::eventloop
