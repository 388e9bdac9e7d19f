// The conformance host: runs one test file as a classic script or a module in a fresh realm with
// the host functions the shared test suite expects (package zolt/conformance).
#pragma once

#include <ostream>
#include <string>

namespace zolt::conformance {

// Exit codes of a run.
inline constexpr int kExitOK = 0;           // normal completion
inline constexpr int kExitException = 1;    // an uncaught exception (or the run was ended)
inline constexpr int kExitSyntaxError = 2;  // a syntax or early error, or the file is unreadable

// Runs the source text as a classic script (module false) or a module, on a thread with the
// engine's large stack. `print` writes to out; an uncaught exception's text goes to err.
int RunSource(const std::string& name, const std::string& src, bool module, std::ostream& out,
              std::ostream& err);

// RunSource on the file's content.
int RunFile(const std::string& path, bool module, std::ostream& out, std::ostream& err);

}  // namespace zolt::conformance
