// Helpers shared by the parser's table-driven tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::syntax::testing {

inline const std::string kOk = "ok";

// The bytes of a file.
inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "ok", or "line:col: message" of the syntax error.
inline std::string outcome(const std::string& src, bool module) {
  base::Error err;
  if (module) {
    auto r = ParseModule("t.js", src);
    if (!r) err = r.error();
  } else {
    auto r = ParseScript("t.js", src);
    if (!r) err = r.error();
  }
  if (!err) return kOk;
  const SyntaxError* se = base::As<SyntaxError>(err);
  if (!se) return "not a syntax error: " + err.message();
  return std::to_string(se->Line) + ":" + std::to_string(se->Col) + ": " + se->Message();
}

struct Case {
  std::string src;
  std::string script;       // outcome as a classic script; empty: not parsed as one
  std::string module = {};  // outcome as a module; empty: same as script
};

// Parses every case on one large-stack thread (a thread per parse is slow under sanitizers).
inline void checkAll(std::span<const Case> cases) {
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.src);
      if (!c.script.empty()) {
        EXPECT_EQ(outcome(c.src, false), c.script) << "as script";
      }
      EXPECT_EQ(outcome(c.src, true), c.module.empty() ? c.script : c.module) << "as module";
    }
  });
}

}  // namespace zolt::syntax::testing
