// The value side of a realm's interruption: the latest interrupt value, the count of interrupts
// and of clears, published and read without locks from any thread (package zolt/engine).
#pragma once

#include <atomic>
#include <cstdint>

#include "base/error.h"

namespace zolt::engine {

// Holds the value of the latest Interrupt. Raise installs a new immutable record (the old one is
// never changed in place, only retired); readers copy the value out of the record they find.
// Every operation is lock-free and callable from any thread.
//
// Retired records are freed by whichever thread finds, after taking the retired list, that no
// reader is inside Latest: a reader announces itself before it loads the record, and every
// operation on the record, the list and the reader count is sequentially consistent, so a reader
// that could still hold a retired record is always seen.
class InterruptValue {
 public:
  InterruptValue() = default;
  ~InterruptValue();
  InterruptValue(const InterruptValue&) = delete;
  InterruptValue& operator=(const InterruptValue&) = delete;

  // Installs v as the latest value and counts one interrupt.
  void Raise(base::Error v);
  // Counts one clear; the latest value stays until the next Raise.
  void CountClear() { clears_.fetch_add(1); }
  // A copy of the latest value (none before the first Raise).
  base::Error Latest() const;
  // Interrupts raised so far.
  std::int64_t Count() const { return count_.load(); }
  // Clears counted so far.
  std::uint64_t Clears() const { return clears_.load(); }

 private:
  struct Record {
    base::Error v;
    Record* next = nullptr;  // in the retired list
  };
  void retire(Record* r);
  void reclaim();

  std::atomic<Record*> latest_{nullptr};
  std::atomic<Record*> retired_{nullptr};
  mutable std::atomic<std::int32_t> readers_{0};
  std::atomic<std::int64_t> count_{0};
  std::atomic<std::uint64_t> clears_{0};
};

}  // namespace zolt::engine
