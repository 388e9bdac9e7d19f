#include "pellam/json/stamp.h"

#include <gtest/gtest.h>

#include "pellam/json/json.h"

namespace stamptest {

struct Big {
  std::string s = std::string(100, 'b');
};
BASE_DESCRIBE(Big, BASE_FIELD(s))

// A type whose own writer returns the encoder's output.
struct Wrapper {
  base::Result<std::string> MarshalJSON() const { return pellam::json::Marshal(Big{}); }
};
BASE_DESCRIBE(Wrapper)

}  // namespace stamptest

namespace pellam::json {
namespace {

TEST(Stamps, LearnFromProbesThenVouch) {
  const std::string want = "{\"s\":\"" + std::string(100, 'b') + "\"}";
  EXPECT_EQ(stamps_internal::outputMode(base::TypeOf<stamptest::Big>()), 0);
  for (int i = 0; i < 40; ++i) {
    auto r = Marshal(stamptest::Wrapper{});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, want);
  }
  EXPECT_EQ(stamps_internal::outputMode(base::TypeOf<stamptest::Big>()), 1);

  auto out = Marshal(stamptest::Big{});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(stamped(*out).matched);
  (*out)[10] = 'c';  // changed in place: the content hash no longer matches
  EXPECT_FALSE(stamped(*out).matched);
  EXPECT_FALSE(stamped(std::string_view(*out).substr(0, 63)).matched);
}

}  // namespace
}  // namespace pellam::json
