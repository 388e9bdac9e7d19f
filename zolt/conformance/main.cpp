// test262: runs one file of the shared conformance suite.
//   test262 --script FILE   as a classic script
//   test262 --module FILE   as a module
// Exit status: 0 normal completion, 1 an uncaught exception, 2 a syntax or early error.
#include <iostream>
#include <string_view>

#include "zolt/conformance/host.h"

#if defined(__SANITIZE_ADDRESS__)
// The collector scans the real stack: no fake frames for use-after-return detection.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }
#endif

int main(int argc, char** argv) {
  if (argc != 3 || (std::string_view(argv[1]) != "--script" && std::string_view(argv[1]) != "--module")) {
    std::cerr << "usage: test262 --script FILE | --module FILE\n";
    return 2;
  }
  const bool module = std::string_view(argv[1]) == "--module";
  return zolt::conformance::RunFile(argv[2], module, std::cout, std::cerr);
}
