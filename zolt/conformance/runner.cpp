#include "zolt/conformance/runner.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

#include "base/file.h"
#include "zolt/conformance/host.h"

namespace zolt::conformance {

namespace {

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// "[a, b, c]" or a block list of "- a" lines starting at line i; advances i past the block.
std::vector<std::string> listValue(const std::vector<std::string>& lines, std::size_t& i,
                                   std::string_view rest) {
  std::vector<std::string> out;
  const std::string r = trim(rest);
  if (!r.empty() && r.front() == '[') {
    const auto close = r.find(']');
    std::stringstream items(r.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    for (std::string item; std::getline(items, item, ',');) {
      if (std::string t = trim(item); !t.empty()) out.push_back(t);
    }
    return out;
  }
  while (i + 1 < lines.size()) {
    const std::string t = trim(lines[i + 1]);
    if (!t.starts_with("- ")) break;
    out.push_back(trim(t.substr(2)));
    i++;
  }
  return out;
}

// Reads "key  reason" lines (# starts a comment) into a set of keys.
std::set<std::string> readList(const std::string& path) {
  std::set<std::string> out;
  if (path.empty()) return out;
  auto text = base::ReadFile(path);
  if (!text) return out;
  std::stringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    const std::string t = trim(line);
    if (t.empty() || t.front() == '#') continue;
    out.insert(t.substr(0, t.find_first_of(" \t")));
  }
  return out;
}

// The harness files, read once per process.
const std::string* harnessFile(const std::string& dir, const std::string& name) {
  static std::mutex mu;
  static auto* cache = new std::unordered_map<std::string, std::string>();
  std::lock_guard lock(mu);
  const std::string path = dir + "/" + name;
  if (auto it = cache->find(path); it != cache->end()) return &it->second;
  auto text = base::ReadFile(path);
  if (!text) return nullptr;
  return &cache->emplace(path, std::move(*text)).first->second;
}

// One run in one mode; empty when it behaved as the test expects.
std::string runOnce(const std::string& harnessDir, const std::string& path, const std::string& src,
                    const TestMeta& meta, bool strict) {
  std::string text;
  if (strict) text = "\"use strict\";\n";
  // A module test's harness runs as a script before it, so that the other modules of its graph
  // see the harness too.
  const bool module = meta.Has("module");
  std::string harness;
  std::string& pre = module ? harness : text;
  if (!meta.Has("raw")) {
    std::vector<std::string> inc = {"assert.js", "sta.js"};
    if (meta.Has("async")) inc.push_back("doneprintHandle.js");
    inc.insert(inc.end(), meta.includes.begin(), meta.includes.end());
    for (const std::string& name : inc) {
      const std::string* h = harnessFile(harnessDir, name);
      if (h == nullptr) return "include " + name + " does not load";
      pre += *h;
      pre += '\n';
    }
  }
  text += src;
  std::ostringstream out, err;
  const int code = RunSource(path, text, module, out, err, kMemoryLimit, kTimeLimit, harness);
  const std::string errText = err.str();
  if (!meta.negativePhase.empty()) {
    const bool early = meta.negativePhase != "runtime";
    const int want = early ? kExitSyntaxError : kExitException;
    // The host exits with the syntax-error status for any uncaught SyntaxError, also one thrown
    // while the script runs (eval, a clashing global declaration).
    const bool thrownSyntax = !early && code == kExitSyntaxError && meta.negativeType == "SyntaxError";
    if (code != want && !thrownSyntax) return "expected " + meta.negativePhase + " " + meta.negativeType + ", got exit " + std::to_string(code) + " " + trim(errText);
    if (errText.find(meta.negativeType) == std::string::npos) {
      return "expected " + meta.negativeType + ", got " + trim(errText);
    }
    return {};
  }
  if (code != kExitOK) return trim(errText);
  if (meta.Has("async") && out.str().find("Test262:AsyncTestComplete") == std::string::npos) {
    return "async test did not complete: " + trim(out.str());
  }
  return {};
}

}  // namespace

bool TestMeta::Has(std::string_view flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

TestMeta ParseMeta(const std::string& src) {
  TestMeta m;
  const auto b = src.find("/*---");
  const auto e = src.find("---*/");
  if (b == std::string::npos || e == std::string::npos || e < b) return m;
  std::vector<std::string> lines;
  // Lines may end in CR LF or in CR alone (tests of line terminators).
  std::string block;
  for (std::size_t i = b + 5; i < e; i++) {
    if (src[i] != '\r') {
      block += src[i];
    } else if (src[i + 1] != '\n') {
      block += '\n';
    }
  }
  std::stringstream in(block);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  bool inNegative = false;
  for (std::size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = trim(line.substr(0, colon));
    const std::string_view rest = std::string_view(line).substr(colon + 1);
    if (!indented) inNegative = false;
    if (inNegative && indented) {
      if (key == "phase") m.negativePhase = trim(rest);
      if (key == "type") m.negativeType = trim(rest);
      continue;
    }
    if (indented) continue;
    if (key == "includes") m.includes = listValue(lines, i, rest);
    else if (key == "flags") m.flags = listValue(lines, i, rest);
    else if (key == "features") m.features = listValue(lines, i, rest);
    else if (key == "negative") inNegative = true;
  }
  return m;
}

std::string RunTest(const std::string& harnessDir, const std::string& path, const std::string& src,
                    const TestMeta& meta) {
  const bool onlyStrict = meta.Has("onlyStrict");
  const bool sloppyOnly = meta.Has("noStrict") || meta.Has("raw") || meta.Has("module");
  if (!onlyStrict) {
    if (std::string f = runOnce(harnessDir, path, src, meta, false); !f.empty()) return "(sloppy) " + f;
  }
  if (!sloppyOnly) {
    if (std::string f = runOnce(harnessDir, path, src, meta, true); !f.empty()) return "(strict) " + f;
  }
  return {};
}

base::Result<SuiteResult> RunSuite(const SuiteOptions& o, std::ostream& progress) {
  namespace fs = std::filesystem;
  const fs::path testRoot = fs::path(o.root) / "test";
  const std::string harnessDir = (fs::path(o.root) / "harness").string();
  const std::set<std::string> unsupported = readList(o.unsupportedFeatures);
  const std::set<std::string> expected = readList(o.expectations);
  std::vector<std::string> files;
  for (const std::string& d : o.dirs) {
    std::error_code ec;
    const fs::path dir = testRoot / d;
    if (!fs::exists(dir, ec)) return std::unexpected(base::New("no test folder " + dir.string()));
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (ec) break;
      const fs::path& p = it->path();
      if (p.extension() != ".js" || p.filename().string().find("_FIXTURE") != std::string::npos) continue;
      files.push_back(fs::relative(p, testRoot).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  SuiteResult r;
  for (std::size_t n = 0; n < files.size(); n++) {
    if (o.sample > 1 && n % o.sample != 0) continue;
    const std::string& rel = files[n];
    auto src = base::ReadFile((testRoot / rel).string());
    if (!src) return std::unexpected(src.error());
    const TestMeta meta = ParseMeta(*src);
    if (std::any_of(meta.features.begin(), meta.features.end(),
                    [&](const std::string& f) { return unsupported.contains(f); })) {
      r.skipped++;
      continue;
    }
    // No agents: tests that block the main thread or start agents are out of scope.
    if (meta.Has("CanBlockIsTrue") || src->find("$262.agent") != std::string::npos) {
      r.skipped++;
      continue;
    }
    std::string dir;
    {
      std::stringstream parts(rel);
      std::string part;
      for (int i = 0; i < o.depth && std::getline(parts, part, '/'); i++) {
        if (part.ends_with(".js")) break;
        dir += (dir.empty() ? "" : "/") + part;
      }
    }
    const std::string failure = RunTest(harnessDir, (testRoot / rel).string(), *src, meta);
    DirCount& c = r.dirs[dir];
    c.total++;
    if (failure.empty()) {
      c.pass++;
      r.pass++;
      if (expected.contains(rel)) r.unexpectedPasses.push_back(rel);
    } else {
      r.fail++;
      if (!expected.contains(rel)) r.unexpectedFailures.push_back(rel + " " + failure.substr(0, 200));
    }
    if ((r.pass + r.fail) % 500 == 0) progress << (r.pass + r.fail) << " tests run\n" << std::flush;
  }
  return r;
}

void PrintSuiteResult(const SuiteResult& r, std::ostream& out) {
  for (const auto& [dir, c] : r.dirs) {
    out << dir << ": " << c.pass << "/" << c.total << " ("
        << (c.total == 0 ? 0 : 100 * c.pass / c.total) << "%)\n";
  }
  const std::uint32_t total = r.pass + r.fail;
  out << "total: " << r.pass << "/" << total << " (" << (total == 0 ? 0 : 100 * r.pass / total)
      << "%), " << r.skipped << " out of scope\n";
  out << r.unexpectedFailures.size() << " unexpected failures, " << r.unexpectedPasses.size()
      << " unexpected passes\n";
}

}  // namespace zolt::conformance
