// Helpers shared by the package's tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "internal/quib/quib.h"

namespace dorvel::quib::testing {

inline base::Result<DashboardDefinition> parseText(std::string_view text) {
  std::istringstream in{std::string(text)};
  return Parse(in);
}

// The bytes of a file in the package's testdata folder; a missing file fails the test.
inline std::string readTestdata(const std::string& name) {
  auto data = base::ReadFile(std::string(DORVEL_TESTDATA) + "/" + name);
  EXPECT_TRUE(data) << data.error().message();
  return data.value_or("");
}

// A minimal valid root around body.
inline std::string withRoot(std::string_view body, std::string_view attrs = "") {
  return "<quib protocol-version=\"0\" id=\"x\"" + std::string(attrs) + ">" + std::string(body) + "</quib>";
}

// Fails unless err holds a ParseError with this path and message.
inline ::testing::AssertionResult isParseError(const base::Error& err, std::string_view path,
                                               std::string_view message) {
  const ParseError* pe = base::As<ParseError>(err);
  if (pe == nullptr) return ::testing::AssertionFailure() << "no ParseError in: " << err.message();
  if (pe->Path != path || pe->Message != message) {
    return ::testing::AssertionFailure() << "got path " << pe->Path << ", message " << pe->Message;
  }
  return ::testing::AssertionSuccess();
}

// A document and the ParseError it must give.
struct ErrCase {
  std::string doc;
  std::string path;
  std::string message;
};

inline void expectErrors(const std::vector<ErrCase>& cases) {
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.doc);
    auto def = parseText(c.doc);
    ASSERT_FALSE(def);
    EXPECT_TRUE(isParseError(def.error(), c.path, c.message));
  }
}

// The same where each doc is what stands inside a minimal root, or inside a block of that name
// within it.
inline void expectErrorsInRoot(std::vector<ErrCase> cases, std::string_view block = "") {
  for (ErrCase& c : cases) {
    c.doc = withRoot(block.empty() ? c.doc
                                   : "<" + std::string(block) + ">" + c.doc + "</" +
                                         std::string(block) + ">");
  }
  expectErrors(cases);
}

}  // namespace dorvel::quib::testing
