// The property escapes against the conformance suite's generated tables: for every file of
// built-ins/RegExp/property-escapes/generated, each \p{...} spelling it tests parses to exactly
// the code points the file lists, and every property of strings holds exactly the listed strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/file.h"
#include "base/utf8.h"
#include "zolt/regexp/regexp_testing.h"
#include "zolt/regexp/unicode.h"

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

// The code points of a JavaScript string literal's body: \xHH, \uXXXX, \u{...} and UTF-8 text.
std::vector<std::int32_t> literalCodePoints(std::string_view body) {
  std::vector<std::int32_t> units;
  for (std::size_t i = 0; i < body.size();) {
    if (body.substr(i, 3) == "\\u{") {
      std::size_t e = body.find('}', i);
      units.push_back(
          std::int32_t(std::stol(std::string(body.substr(i + 3, e - i - 3)), nullptr, 16)));
      i = e + 1;
    } else if (body.substr(i, 2) == "\\u") {
      units.push_back(std::int32_t(std::stol(std::string(body.substr(i + 2, 4)), nullptr, 16)));
      i += 6;
    } else if (body.substr(i, 2) == "\\x") {
      units.push_back(std::int32_t(std::stol(std::string(body.substr(i + 2, 2)), nullptr, 16)));
      i += 4;
    } else if (body[i] == '\\') {
      units.push_back(body[i + 1]);
      i += 2;
    } else {
      auto d = base::utf8::DecodeRune(body.substr(i));
      units.push_back(std::int32_t(d.rune));
      i += std::max<std::size_t>(d.width, 1);
    }
  }
  // Join surrogate pairs written as two escapes.
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < units.size(); i++) {
    std::int32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    out.push_back(c);
  }
  return out;
}

TEST(PropertyTest262, PropertiesOfStrings) {
  fs::path dir = propertySuite();
  if (dir.empty()) GTEST_SKIP() << "shared/test262 not found";
  int checked = 0;
  for (const auto& e : fs::directory_iterator(dir / "strings")) {
    std::string name = e.path().stem().string();
    if (name.find('-') != std::string::npos) continue;  // the negative syntax tests
    auto src = base::ReadFile(e.path().string());
    ASSERT_TRUE(src);
    const std::string& text = *src;
    std::size_t b = text.find("matchStrings: [");
    std::size_t end = text.find("]", b);
    std::vector<std::vector<std::int32_t>> want;
    for (std::size_t q = text.find('"', b); q < end; q = text.find('"', q + 1)) {
      std::size_t close = q + 1;
      while (text[close] != '"') close += text[close] == '\\' ? 2 : 1;
      want.push_back(literalCodePoints(std::string_view(text).substr(q + 1, close - q - 1)));
      q = close;
    }
    std::sort(want.begin(), want.end());
    auto [prop, ok] = StringPropertySet(name);
    ASSERT_TRUE(ok) << name;
    std::vector<std::vector<std::int32_t>> got = prop->seqs;
    for (std::size_t i = 0; i < prop->chars.Pairs(); i++) {
      for (std::int32_t c = prop->chars.Lo(i); c <= prop->chars.Hi(i); c++) got.push_back({c});
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want) << name;
    checked++;
  }
  EXPECT_EQ(checked, 7);
}

}  // namespace
}  // namespace zolt::regexp
