// libFuzzer target: random operations on strings of every kind against a UTF-16 model.
#include <cstdio>
#include <cstdlib>

#include "zolt/object/string_ops_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string err = zolt::object::testing::StringOps(data, size).Run();
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::abort();
  }
  return 0;
}
