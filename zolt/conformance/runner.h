// The suite runner: reads the shared conformance suite in place, runs every in-scope test in a
// fresh realm as its front matter says, and counts passes per directory.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace zolt::conformance {

// A test file's front matter.
struct TestMeta {
  std::vector<std::string> includes;
  std::vector<std::string> flags;
  std::vector<std::string> features;
  std::string negativePhase;  // parse, resolution or runtime; empty for positive tests
  std::string negativeType;   // the error constructor's name
  bool Has(std::string_view flag) const;
};

// Parses the /*--- ... ---*/ block of a test's source.
TestMeta ParseMeta(const std::string& src);

struct SuiteOptions {
  std::string root;                    // the suite's folder (holding harness/ and test/)
  std::vector<std::string> dirs;       // folders under test/ to run ("language/expressions")
  std::uint32_t sample = 1;            // run one test in `sample` (by position in sorted order)
  int depth = 2;                       // path components below test/ that name a directory row
  std::string unsupportedFeatures;     // file: feature per line, "name  reason"
  std::string expectations;            // file: expected failure per line, "path  reason"
};

struct DirCount {
  std::uint32_t pass = 0;
  std::uint32_t total = 0;
};

struct SuiteResult {
  std::map<std::string, DirCount> dirs;
  std::uint32_t pass = 0, fail = 0, skipped = 0;
  std::vector<std::string> unexpectedFailures;  // "path (mode): text"
  std::vector<std::string> unexpectedPasses;
};

// Runs one test file in each mode its flags ask for; the empty string when all runs pass,
// else the first failure's description.
std::string RunTest(const std::string& harnessDir, const std::string& path, const std::string& src,
                    const TestMeta& meta);

base::Result<SuiteResult> RunSuite(const SuiteOptions& options, std::ostream& progress);

// Per-directory pass rates, the totals and the unexpected results.
void PrintSuiteResult(const SuiteResult& r, std::ostream& out);

}  // namespace zolt::conformance
