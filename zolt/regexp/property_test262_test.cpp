// The property escapes against the conformance suite's generated tables: for every file of
// built-ins/RegExp/property-escapes/generated, each \p{...} spelling it tests parses to exactly
// the code points the file lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/file.h"
#include "zolt/regexp/regexp_testing.h"

namespace zolt::regexp {
namespace {

namespace fs = std::filesystem;
using testing::F;
using testing::U;

fs::path propertySuite() {
  for (fs::path p = fs::path(DORVEL_SOURCE_ROOT); !p.empty(); p = p.parent_path()) {
    fs::path d = p / "shared/test262/test/built-ins/RegExp/property-escapes/generated";
    if (fs::exists(d)) return d;
    if (p == p.parent_path()) break;
  }
  return {};
}

// Every 0x... number of the text, in order.
std::vector<std::int32_t> hexNumbers(const std::string& text) {
  std::vector<std::int32_t> out;
  for (std::size_t p = text.find("0x"); p != std::string::npos; p = text.find("0x", p)) {
    std::size_t used = 0;
    out.push_back(std::int32_t(std::stol(text.substr(p + 2, 8), &used, 16)));
    p += 2 + used;
  }
  return out;
}

// The set that the file's first buildString call (matchSymbols) describes.
Set matchSymbols(const std::string& src) {
  std::size_t b = src.find("const matchSymbols = buildString({");
  std::size_t e = src.find("});", b);
  std::string block = src.substr(b, e - b);
  std::size_t ranges = block.find("ranges:");
  Set s;
  std::vector<std::int32_t> lone = hexNumbers(block.substr(0, ranges));
  std::vector<std::int32_t> bounds = hexNumbers(block.substr(ranges));
  for (std::int32_t c : lone) s.Add(c, c);
  for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) s.Add(bounds[i], bounds[i + 1]);
  return s.Normalize();
}

TEST(PropertyTest262, GeneratedTables) {
  fs::path dir = propertySuite();
  if (dir.empty()) GTEST_SKIP() << "shared/test262 not found";
  int files = 0, spellings = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".js") continue;
    auto src = base::ReadFile(e.path().string());
    ASSERT_TRUE(src) << e.path();
    const std::string& text = *src;
    if (text.find("const matchSymbols = buildString({") == std::string::npos) continue;
    files++;
    Set want = matchSymbols(text);
    // Each spelling is tested as /^\p{NAME}+$/u.
    const std::string open = "/^\\p{";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
      std::size_t close = text.find("}+$/u", at);
      if (close == std::string::npos) break;
      std::string p = text.substr(at + 2, close + 1 - (at + 2));
      auto ast = Parse(U(p), F("u"));
      ASSERT_TRUE(ast) << p << ": " << ast.error().message();
      EXPECT_EQ(ast->Root->Set, want) << p << " (" << e.path().filename().string() << ")";
      spellings++;
    }
  }
  EXPECT_GT(files, 400);
  RecordProperty("spellings", spellings);
}

}  // namespace
}  // namespace zolt::regexp
