// The suite runner: front matter, the modes a test runs in and how negative tests are judged.
#include "zolt/conformance/runner.h"

#include <gtest/gtest.h>

namespace zolt::conformance {
namespace {

TEST(Runner, ParsesFrontMatter) {
  const TestMeta m = ParseMeta(
      "// header\n/*---\ndescription: >\n  text: with colon\nincludes: [compareArray.js, "
      "propertyHelper.js]\nflags:\n  - onlyStrict\n  - async\nnegative:\n  phase: parse\n  type: "
      "SyntaxError\nfeatures: [let]\n---*/\nbody();\n");
  EXPECT_EQ(m.includes, (std::vector<std::string>{"compareArray.js", "propertyHelper.js"}));
  EXPECT_EQ(m.flags, (std::vector<std::string>{"onlyStrict", "async"}));
  EXPECT_EQ(m.features, (std::vector<std::string>{"let"}));
  EXPECT_EQ(m.negativePhase, "parse");
  EXPECT_EQ(m.negativeType, "SyntaxError");
  EXPECT_TRUE(m.Has("async"));
  EXPECT_FALSE(m.Has("raw"));
  EXPECT_TRUE(ParseMeta("no front matter").flags.empty());
  EXPECT_EQ(ParseMeta("/*---\rincludes: [a.js]\rflags: [raw]\r---*/").includes,
            (std::vector<std::string>{"a.js"}));
  EXPECT_EQ(ParseMeta("/*---\r\nflags:\r\n  - raw\r\n  - async\r\n---*/").flags,
            (std::vector<std::string>{"raw", "async"}));
}

TEST(Runner, JudgesRunsByFlagsAndPhase) {
  struct Case {
    const char* name;
    const char* src;
    bool pass;
  };
  const Case cases[] = {
      {"raw pass", "/*---\nflags: [raw]\n---*/\nvar a = 1;", true},
      {"raw throw", "/*---\nflags: [raw]\n---*/\nthrow 1;", false},
      // Sloppy only: an undeclared store passes; in both modes the strict run fails.
      {"sloppy only", "/*---\nflags: [raw, noStrict]\n---*/\nundeclared = 1;", true},
      {"parse negative", "/*---\nflags: [raw]\nnegative:\n  phase: parse\n  type: SyntaxError\n---*/\nvar = ;",
       true},
      {"parse negative that parses", "/*---\nflags: [raw]\nnegative:\n  phase: parse\n  type: SyntaxError\n---*/\n1;",
       false},
      {"runtime negative",
       "/*---\nflags: [raw]\nnegative:\n  phase: runtime\n  type: ReferenceError\n---*/\nnothing;", true},
      {"runtime negative of the wrong type",
       "/*---\nflags: [raw]\nnegative:\n  phase: runtime\n  type: TypeError\n---*/\nnothing;", false},
      {"runtime SyntaxError thrown by eval",
       "/*---\nflags: [raw]\nnegative:\n  phase: runtime\n  type: SyntaxError\n---*/\neval('var = ;');", true},
      {"runtime SyntaxError negative that throws nothing",
       "/*---\nflags: [raw]\nnegative:\n  phase: runtime\n  type: SyntaxError\n---*/\n1;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string failure = RunTest("/nonexistent", "t.js", c.src, ParseMeta(c.src));
    EXPECT_EQ(failure.empty(), c.pass) << failure;
  }
  // A thrown object that is no error is described by its String() text, as the harness's
  // Test262Error is.
  const char* custom =
      "/*---\nflags: [raw]\n---*/\nthrow { toString() { return 'MyError: what went wrong'; } };";
  EXPECT_NE(RunTest("/nonexistent", "t.js", custom, ParseMeta(custom)).find("MyError: what went wrong"),
            std::string::npos);
  // Without the raw flag the harness must load; a missing one fails the test.
  const std::string missing = RunTest("/nonexistent", "t.js", "1;", ParseMeta("1;"));
  EXPECT_NE(missing.find("does not load"), std::string::npos) << missing;
}

}  // namespace
}  // namespace zolt::conformance
