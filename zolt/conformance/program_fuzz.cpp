// libFuzzer target: the fuzz input drives the program generator (progfuzz.h), and the generated
// program runs as a classic script in a fresh realm under a memory limit and a time limit.
// Whatever the program does, the run ends with normal completion or an exception, never a crash
// or a sanitizer report.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "zolt/conformance/host.h"
#include "zolt/conformance/progfuzz.h"

// The collector scans the real stack: no fake frames for use-after-return detection.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zolt::conformance::progfuzz::Choices c(data, size);
  const std::string src = zolt::conformance::progfuzz::Generate(c, 6);
  std::ostringstream out, err;
  (void)zolt::conformance::RunSource("fuzz.js", src, false, out, err, std::int64_t(256) << 20,
                                     std::chrono::seconds{2});
  return 0;
}
