// For tests: runs an oracle script under node with a library from an npm group under
// tools/npm (scripts/deps.sh test); without the library, or without node, the test skips.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantu::testing_oracle {

// Runs SCRIPT (relative to the source root) with the source root, the extra arguments and an
// output file in the test's temporary folder, and returns that file; nullopt with *why set when
// the oracle cannot run here. MODULE is the library's folder relative to the root, LIBRARY its
// description for the skip message.
inline std::optional<std::filesystem::path> RunNodeOracle(
    const std::filesystem::path& root, const std::string& module, const std::string& library,
    const std::string& script, const std::vector<std::string>& args, const std::string& outName,
    const std::string& tempDir, std::string* why) {
  namespace fs = std::filesystem;
  if (!fs::exists(root / module)) {
    *why = library + " is not installed (scripts/deps.sh test)";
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
  std::string cmd = "node \"" + (root / script).string() + "\"";
  for (const auto& a : args) cmd += " \"" + a + "\"";
  cmd += " \"" + out.string() + "\"";
  if (std::system(cmd.c_str()) != 0) {
    *why = "the oracle script failed: " + cmd;
    return std::nullopt;
  }
  return out;
}

// The colour-library oracles: SCRIPT gets only the output file.
inline std::optional<std::filesystem::path> RunColourOracle(const std::filesystem::path& root,
                                                            const std::string& script,
                                                            const std::string& outName,
                                                            const std::string& tempDir,
                                                            std::string* why) {
  return RunNodeOracle(root, "tools/npm/colorjs/node_modules/colorjs.io", "the colour library",
                       script, {}, outName, tempDir, why);
}

}  // namespace vantu::testing_oracle
