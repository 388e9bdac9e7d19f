// The program fuzzer's generator and a short seeded run: every generated program runs to its
// end in a fresh realm under the fuzzer's limits, with a trace that is the same on every run.
#include "zolt/conformance/progfuzz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>

#include "zolt/conformance/host.h"

namespace zolt::conformance {
namespace {

struct PfRun {
  int code;
  std::string out, err;
};

PfRun pfRun(const std::string& src) {
  std::ostringstream out, err;
  const int code = RunSource("prog.js", src, false, out, err, std::int64_t(256) << 20, std::chrono::seconds{20});
  return {code, out.str(), err.str()};
}

TEST(ProgFuzz, GeneratesTheSameProgramForASeedAndDifferentOnesForOthers) {
  EXPECT_EQ(progfuzz::GenerateSeed(7), progfuzz::GenerateSeed(7));
  EXPECT_NE(progfuzz::GenerateSeed(7), progfuzz::GenerateSeed(8));
  // Fuzz input drives the choices while it lasts; an empty input still makes a program.
  const std::uint8_t a[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::uint8_t b[] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  progfuzz::Choices ca(a, sizeof a), cb(b, sizeof b), cn(nullptr, 0);
  EXPECT_NE(progfuzz::Generate(ca, 3), progfuzz::Generate(cb, 3));
  EXPECT_NE(progfuzz::Generate(cn, 2).find("print_('end');"), std::string::npos);
}

TEST(ProgFuzz, SeededProgramsRunToTheirEnd) {
  for (std::uint64_t seed = 1; seed <= 16; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string src = progfuzz::GenerateSeed(seed);
    const PfRun r = pfRun(src);
    EXPECT_EQ(r.code, kExitOK) << r.err << "\n" << src;
    EXPECT_TRUE(r.out.ends_with("end\n")) << r.out;
    EXPECT_EQ(r.out.find("internal: "), std::string::npos) << r.out;
    if (seed % 8 == 0) {
      EXPECT_EQ(pfRun(src).out, r.out);
    }
  }
}

}  // namespace
}  // namespace zolt::conformance
