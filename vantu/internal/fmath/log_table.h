// The natural logarithms of the points 3/4 + j/128 of [3/4, 3/2], as double-doubles.
#pragma once

namespace vantu::fmath::internal {

struct LogEntry {
  double hi, lo;
};

// kLogTable[j] is log(3/4 + j/128); entry 32 is log(1) = 0.
extern const LogEntry kLogTable[97];

}  // namespace vantu::fmath::internal
