// String concatenation: short results are copied, longer ones extend a shared append buffer in
// place when the left operand is its current end, and otherwise become ropes.
#pragma once

#include <cstdint>
#include <utility>

#include "base/error.h"
#include "zolt/object/string.h"

namespace zolt::object {

// The concatenation of a and b (any kinds). Fails with ErrInvalidStringLength past
// kMaxStringLength; neither operand changes.
base::Result<String*> Concat(gc::Heap& heap, String* a, String* b);

// The concatenation of a and b when a.n + b.n < 64: a fresh short string.
String* concatShort(gc::Heap& heap, String* a, String* b);

// An append-buffer string of length `used` (kind ASCII or UTF-16, with flagAppend) and its
// writable data, with capacity for at least `used` units aiming at `want`: the record and the
// buffer share one cell from a ladder of 17 block sizes up to 32704 data bytes; beyond, the
// buffer is a cell of its own. Also returns the capacity granted, in units.
struct AppendString {
  String* s;
  void* data;
  std::int32_t cap;
};
AppendString newAppendASCII(gc::Heap& heap, std::int32_t used, std::int32_t want);
AppendString newAppendUTF16(gc::Heap& heap, std::int32_t used, std::int32_t want);

// The capacity in units of the append buffer behind an append string.
std::int32_t appendCapacity(const String* s);

}  // namespace zolt::object
