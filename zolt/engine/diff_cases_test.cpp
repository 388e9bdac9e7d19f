// Cases where the program fuzzer's differential run found this engine apart from the reference
// answers; each script logs the observable steps and yields them as JSON text.
#include <gtest/gtest.h>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine {
namespace {

using testing::checkScripts;

// An iterable whose steps log their next, done and value reads.
constexpr const char* kDiffLoggingIterable =
    "var log = [];"
    "var it = { [Symbol.iterator]() { var i = 0; return {"
    "  next() { log.push('n' + i); return {"
    "    get value() { log.push('v'); return i; },"
    "    get done() { log.push('d'); return i++ >= 3; } }; },"
    "  return() { log.push('r'); return {}; } }; } };";

TEST(DiffCases, ArrayPatternElisionsStepWithoutReadingTheValue) {
  const std::string pre = kDiffLoggingIterable;
  const std::string s1 = pre + "var [, a] = it; JSON.stringify([a, log])";
  const std::string s2 = pre + "var [, , ...r] = it; JSON.stringify([r, log])";
  const std::string s3 = pre + "var a; [, a, ,] = it; JSON.stringify([a, log])";
  const std::string s4 = "var g = 0; var arr = [1, 2];"
                         "Object.defineProperty(arr, 0, { get() { g++; return 1; } });"
                         "var [, b] = arr; [b, g].join()";
  checkScripts({
      {"elision then a binding", s1.c_str(),
       R"([2,["n0","d","n1","d","v","r"]])"},
      {"elisions then rest", s2.c_str(),
       R"([[3],["n0","d","n1","d","n2","d","v","n3","d"]])"},
      {"assignment pattern with a trailing elision", s3.c_str(),
       R"([2,["n0","d","n1","d","v","n2","d","r"]])"},
      {"an array's own iterator still reads the element under an elision", s4.c_str(), "2,1"},
  });
}

}  // namespace
}  // namespace zolt::engine
