// For tests: runs one of the colour-library oracle scripts under node. The library lives in the
// npm group tools/npm/colorjs (scripts/deps.sh test); without it, or without node, the test skips.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace vantu::testing_oracle {

// Runs SCRIPT (relative to the source root) with an output file in the test's temporary folder
// and returns that file; nullopt with *why set when the oracle cannot run here.
inline std::optional<std::filesystem::path> RunColourOracle(const std::filesystem::path& root,
                                                            const std::string& script,
                                                            const std::string& outName,
                                                            const std::string& tempDir,
                                                            std::string* why) {
  namespace fs = std::filesystem;
  if (!fs::exists(root / "tools/npm/colorjs/node_modules/colorjs.io")) {
    *why = "the colour library is not installed (scripts/deps.sh test)";
    return std::nullopt;
  }
#ifdef _WIN32
  const char* probe = "node --version > NUL 2>&1";
#else
  const char* probe = "node --version > /dev/null 2>&1";
#endif
  if (std::system(probe) != 0) {
    *why = "node is not available";
    return std::nullopt;
  }
  fs::path out = fs::path(tempDir) / outName;
  std::string cmd = "node \"" + (root / script).string() + "\" \"" + out.string() + "\"";
  if (std::system(cmd.c_str()) != 0) {
    *why = "the oracle script failed: " + cmd;
    return std::nullopt;
  }
  return out;
}

}  // namespace vantu::testing_oracle
