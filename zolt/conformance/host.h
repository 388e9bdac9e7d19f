// The conformance host: runs one test file as a classic script or a module in a fresh realm with
// the host functions the shared test suite expects (package zolt/conformance).
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace zolt::conformance {

// Exit codes of a run.
inline constexpr int kExitOK = 0;           // normal completion
inline constexpr int kExitException = 1;    // an uncaught exception (or the run was ended)
inline constexpr int kExitSyntaxError = 2;  // a syntax or early error, or the file is unreadable

// The heap limit of a run: far above what any test of the suite needs, low enough that a script
// that only allocates ends with the memory-limit interrupt instead of taking the machine.
inline constexpr std::int64_t kMemoryLimit = std::int64_t(2) << 30;

// The time a test of a suite run may take before it is interrupted.
inline constexpr std::chrono::seconds kTimeLimit{10};

// Runs the source text as a classic script (module false) or a module, on a thread with the
// engine's large stack and a heap of at most memoryLimit bytes. `print` writes to out; an
// uncaught exception's text goes to err. A run longer than a non-zero timeLimit is interrupted.
// A prelude runs first as a classic script of the same realm (the harness of a module test, so
// that every module of its graph sees it).
int RunSource(const std::string& name, const std::string& src, bool module, std::ostream& out,
              std::ostream& err, std::int64_t memoryLimit = kMemoryLimit,
              std::chrono::seconds timeLimit = std::chrono::seconds{0},
              const std::string& prelude = {});

// RunSource on the file's content.
int RunFile(const std::string& path, bool module, std::ostream& out, std::ostream& err);

}  // namespace zolt::conformance
