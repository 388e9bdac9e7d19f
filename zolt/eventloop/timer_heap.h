// The timer records of an event loop and the min-heap that orders them by due time, then by the
// sequence number of their last push (package-internal).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zolt/object/value.h"

namespace zolt::eventloop {

struct loopState;

// One setTimeout or setInterval. Shared by the loop (while scheduled) and by its Timeout object's
// payload, so a Timeout that outlives its loop still finds its record, and the record still finds
// the loop's state, which then reports the loop as terminated. Fields other than fn and args are
// guarded by the loop's mu; fn and args change only on the loop's thread.
struct timer {
  std::shared_ptr<loopState> loop;
  std::int64_t id = 0;
  object::Value fn = object::Undefined();
  object::Value self = object::Undefined();  // the Timeout object
  std::vector<object::Value> args;
  std::int64_t delay = 0;  // nanoseconds, a whole number of milliseconds
  bool repeat = false;
  std::int64_t when = 0;  // nanoseconds since the loop's epoch
  std::uint64_t seq = 0;
  std::ptrdiff_t index = -1;  // position in the heap, -1 when not in it
  bool ref = true;
  bool active = false;
  bool cleared = false;
  bool registered = false;
};

// One setImmediate; shared like a timer. Guarded by the loop's mu except fn and args.
struct immediate {
  std::shared_ptr<loopState> loop;
  object::Value fn = object::Undefined();
  object::Value self = object::Undefined();  // the Immediate object
  std::vector<object::Value> args;
  bool pending = true;
  bool ref = true;
};

// Timers ordered as a min-heap; every timer keeps its own position in `index`, so removing one
// anywhere costs logarithmic time.
class timerHeap {
 public:
  std::size_t Len() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::shared_ptr<timer>& top() const { return items_.front(); }
  const std::vector<std::shared_ptr<timer>>& items() const { return items_; }

  // a fires before b.
  static bool Less(const timer& a, const timer& b) {
    return a.when < b.when || (a.when == b.when && a.seq < b.seq);
  }
  // Inserts t (whose index must be -1).
  void push(std::shared_ptr<timer> t);
  // Removes and returns the earliest timer; its index becomes -1.
  std::shared_ptr<timer> pop();
  // Removes the timer at position i; its index becomes -1.
  void remove(std::ptrdiff_t i);
  // Empties the heap, giving every timer index -1; returns the timers it held.
  std::vector<std::shared_ptr<timer>> drain();

 private:
  void swap(std::size_t i, std::size_t j);
  void up(std::size_t i);
  // Whether the entry moved.
  bool down(std::size_t i);
  std::vector<std::shared_ptr<timer>> items_;
};

}  // namespace zolt::eventloop
