// libFuzzer target: random property operations against the ordered reference model.
#include <cstdio>
#include <cstdlib>

#include "zolt/object/object_ops_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string err = zolt::object::testing::ObjectOps(data, size).Run();
  if (!err.empty()) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::abort();
  }
  return 0;
}
