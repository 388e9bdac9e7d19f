// The report of strict JSON output: the first value whose JSON text would lose it.
#pragma once

#include <string>

namespace zolt::engine {

// Where the lost value sits ("$" and the steps to it), how it is named, and whether it is an
// object member that JSON leaves out (Omitted) or an object whose contents JSON does not
// write (Object).
struct LossyJSONError {
  std::string Path;
  std::string Value;
  bool Omitted = false;
  bool Object = false;
  std::string Error() const;
};

}  // namespace zolt::engine
