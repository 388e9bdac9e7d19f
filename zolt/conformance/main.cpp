// test262: runs one file of the shared conformance suite.
//   test262 --script FILE   as a classic script
//   test262 --module FILE   as a module
//   test262 --suite ROOT [--sample N] [--depth N] [--unsupported FILE] [--expectations FILE]
//           [--failures] DIR...
//                           the tests under ROOT/test/DIR..., with pass rates per directory
//   test262 --generate SEED [BLOCKS]
//                           prints the program fuzzer's program of that seed (progfuzz.h); the
//                           differential run (progfuzz_diff.js) compares its traces with node's
// Exit status of a file run: 0 normal completion, 1 an uncaught exception, 2 a syntax or early
// error. A suite run exits 1 on any unexpected failure or pass.
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "zolt/conformance/host.h"
#include "zolt/conformance/progfuzz.h"
#include "zolt/conformance/runner.h"

#if defined(__SANITIZE_ADDRESS__)
// The collector scans the real stack: no fake frames for use-after-return detection.
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }
#endif

namespace {

int suiteMain(int argc, char** argv) {
  zolt::conformance::SuiteOptions o;
  bool listFailures = false;
  for (int i = 2; i < argc; i++) {
    const std::string_view a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--sample" && hasValue) {
      o.sample = static_cast<std::uint32_t>(std::atoi(argv[++i]));
    } else if (a == "--depth" && hasValue) {
      o.depth = std::atoi(argv[++i]);
    } else if (a == "--unsupported" && hasValue) {
      o.unsupportedFeatures = argv[++i];
    } else if (a == "--expectations" && hasValue) {
      o.expectations = argv[++i];
    } else if (a == "--failures") {
      listFailures = true;
    } else if (o.root.empty()) {
      o.root = a;
    } else {
      o.dirs.emplace_back(a);
    }
  }
  if (o.root.empty() || o.dirs.empty()) {
    std::cerr << "usage: test262 --suite ROOT [options] DIR...\n";
    return 2;
  }
  auto r = zolt::conformance::RunSuite(o, std::cerr);
  if (!r) {
    std::cerr << r.error().message() << '\n';
    return 2;
  }
  zolt::conformance::PrintSuiteResult(*r, std::cout);
  if (listFailures) {
    for (const std::string& f : r->unexpectedFailures) std::cout << "FAIL " << f << '\n';
    for (const std::string& f : r->unexpectedPasses) std::cout << "PASS " << f << '\n';
  }
  return r->unexpectedFailures.empty() && r->unexpectedPasses.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--suite") return suiteMain(argc, argv);
  if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "--generate") {
    zolt::conformance::progfuzz::Choices c(std::strtoull(argv[2], nullptr, 10));
    std::cout << zolt::conformance::progfuzz::Generate(c, argc == 4 ? std::atoi(argv[3]) : 8);
    return 0;
  }
  if (argc != 3 || (std::string_view(argv[1]) != "--script" && std::string_view(argv[1]) != "--module")) {
    std::cerr << "usage: test262 --script FILE | --module FILE\n";
    return 2;
  }
  const bool module = std::string_view(argv[1]) == "--module";
  return zolt::conformance::RunFile(argv[2], module, std::cout, std::cerr);
}
