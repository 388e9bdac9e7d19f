// Test helpers of the differential tests against node: whether node runs here, the lines node
// prints for a generated batch, the comparison of one batch case by case, and the seed loop (a
// few fixed seeds in CI; new seeds until a time budget is spent when run by hand).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "zolt/engine/builtin_testing.h"

namespace zolt::engine::testing {

#ifdef _WIN32
inline constexpr const char* kNullDevice = "NUL";
#else
inline constexpr const char* kNullDevice = "/dev/null";
#endif

// Whether a `node` runs here (asked once per process).
inline bool NodeAvailable() {
  static const bool have =
      std::system((std::string("node --version > ") + kNullDevice + " 2>&1").c_str()) == 0;
  return have;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The number in the environment variable `name`, or `otherwise` when it is not set.
inline std::uint64_t EnvNumber(const char* name, std::uint64_t otherwise) {
  const char* env = std::getenv(name);
  return env != nullptr ? std::strtoull(env, nullptr, 10) : otherwise;
}

// The lines node prints for a batch script that pushes one line per case onto the global
// `__out`; empty when node fails. The script goes through a temporary file named after `stem`
// and `seed`. status, when given, receives the shell's status as std::system returns it.
inline std::vector<std::string> NodeBatchLines(const std::string& script, const char* stem,
                                               std::uint64_t seed, int* status = nullptr) {
  namespace fs = std::filesystem;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path src = fs::temp_directory_path() / (std::string(stem) + "-" +
                                                    std::to_string(seed) + "-" +
                                                    std::to_string(stamp) + ".js");
  const fs::path out = fs::path(src).replace_extension(".out");
  std::ofstream(src) << script << "\nprocess.stdout.write(__out.join('\\n'));\n";
  const std::string cmd =
      "node \"" + src.string() + "\" > \"" + out.string() + "\" 2> " + kNullDevice;
  std::vector<std::string> lines;
  const int st = std::system(cmd.c_str());
  if (status != nullptr) *status = st;
  if (st == 0) {
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  std::error_code ec;
  fs::remove(src, ec);
  fs::remove(out, ec);
  return lines;
}

// Runs a batch script (see NodeBatchLines) in both engines and compares the lines of the cases
// whose sources are `sources`. Adds a failure per differing case, at most `maxShown`, and
// returns how many it added (1 when either engine ended the batch early).
inline int CompareBatch(const std::string& script, const std::vector<std::string>& sources,
                        const char* stem, std::uint64_t seed, int maxShown) {
  const std::vector<std::string> want = NodeBatchLines(script, stem, seed);
  if (want.size() != sources.size()) {
    ADD_FAILURE() << "seed " << seed << ": node gave " << want.size() << " lines for "
                  << sources.size() << " cases";
    return 1;
  }
  const std::string text = runScriptText(script + "\n__out.join('\\n');\n");
  const std::vector<std::string> got = SplitLines(text);
  if (got.size() != want.size()) {
    ADD_FAILURE() << "seed " << seed << ": the script ended with " << text.substr(0, 400);
    return 1;
  }
  int failures = 0;
  for (std::size_t i = 0; i < got.size() && failures < maxShown; i++) {
    if (got[i] != want[i]) {
      failures++;
      ADD_FAILURE() << "seed " << seed << " case " << i << ":\n"
                    << sources[i] << "\n  zolt: " << got[i] << "\n  node: " << want[i];
    }
  }
  return failures;
}

// How a seeded differential test draws its batches.
struct SeedPlan {
  const char* name;        // for the summary of a long run
  const char* secondsEnv;  // set: draw new seeds until this many seconds have passed
  const char* seedEnv;     // the first seed (1 when unset), to replay a reported batch
  int batches;             // the fixed sample: this many batches of `size` cases
  int size;
  int stressSize;          // one batch of this size when every allocation collects
  int longSize;            // the size of each batch of a long run
  int maxFailures;         // a long run stops after this many failures
};

// Runs `batch(seed, size)` (which returns its failures) over the plan's seeds.
inline void RunSeeds(const SeedPlan& plan,
                     const std::function<int(std::uint64_t seed, int size)>& batch) {
  const bool stress = std::getenv("ZOLT_GC_STRESS") != nullptr;
  const std::uint64_t seconds = EnvNumber(plan.secondsEnv, 0);
  std::uint64_t seed = EnvNumber(plan.seedEnv, 1);
  if (seconds == 0) {
    const int batches = stress ? 1 : plan.batches;
    for (int i = 0; i < batches; i++)
      batch(seed + static_cast<std::uint64_t>(i), stress ? plan.stressSize : plan.size);
    return;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int failures = 0;
  std::uint64_t batches = 0;
  while (std::chrono::steady_clock::now() < end && failures < plan.maxFailures) {
    failures += batch(seed++, plan.longSize);
    batches++;
  }
  std::printf("%s: %llu batches of %d cases, seeds up to %llu\n", plan.name,
              static_cast<unsigned long long>(batches), plan.longSize,
              static_cast<unsigned long long>(seed - 1));
}

}  // namespace zolt::engine::testing
