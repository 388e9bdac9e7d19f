// The latest interrupt value of a realm (host_interrupt.h).
#include "zolt/engine/host_interrupt.h"

namespace zolt::engine {

InterruptValue::~InterruptValue() {
  delete latest_.load();
  for (Record* r = retired_.load(); r != nullptr;) {
    Record* next = r->next;
    delete r;
    r = next;
  }
}

void InterruptValue::Raise(base::Error v) {
  auto* r = new Record{std::move(v)};
  count_.fetch_add(1);
  if (Record* old = latest_.exchange(r)) retire(old);
  reclaim();
}

base::Error InterruptValue::Latest() const {
  readers_.fetch_add(1);
  base::Error out;
  if (const Record* r = latest_.load()) out = r->v;
  readers_.fetch_sub(1);
  return out;
}

void InterruptValue::retire(Record* r) {
  r->next = retired_.load();
  while (!retired_.compare_exchange_weak(r->next, r)) {
  }
}

void InterruptValue::reclaim() {
  Record* list = retired_.exchange(nullptr);
  if (list == nullptr) return;
  // A reader that loaded one of these records announced itself before its load, and its load
  // came before the exchange that retired the record, so it is counted here until it is done.
  if (readers_.load() != 0) {
    Record* tail = list;
    while (tail->next != nullptr) tail = tail->next;
    tail->next = retired_.load();
    while (!retired_.compare_exchange_weak(tail->next, list)) {
    }
    return;
  }
  while (list != nullptr) {
    Record* next = list->next;
    delete list;
    list = next;
  }
}

}  // namespace zolt::engine
