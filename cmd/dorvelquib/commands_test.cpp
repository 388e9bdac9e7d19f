#include "cmd/dorvelquib/commands.h"

#include <gtest/gtest.h>

#include <sstream>

namespace dorvel::cmd {
namespace {

TEST(Dispatch, EmptyAndUnknownPrintUsageAndExit2) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {{{}, 2}, {{"no-such-command"}, 2}, {{"help"}, 0}};
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(Dispatch(c.args, out, err), c.code);
    EXPECT_NE((out.str() + err.str()).find("usage: dorvelquib"), std::string::npos);
  }
}

}  // namespace
}  // namespace dorvel::cmd
