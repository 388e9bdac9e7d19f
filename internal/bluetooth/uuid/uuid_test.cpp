#include "internal/bluetooth/uuid/uuid.h"

#include <gtest/gtest.h>

#include <optional>

namespace dorvel::bluetooth::uuid {
namespace {

TEST(Normalize, CanonicalFormOrError) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> want;
  } cases[] = {
      {"180F", "0000180f-0000-1000-8000-00805f9b34fb"},
      {"0000180F", "0000180f-0000-1000-8000-00805f9b34fb"},
      {"ABCD1234", "abcd1234-0000-1000-8000-00805f9b34fb"},
      {"6E400001-B5A3-F393-E0A9-E50E24DCCA9E", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"},
      {"6e400001-b5a3-f393-e0a9-e50e24dcca9e", "6e400001-b5a3-f393-e0a9-e50e24dcca9e"},
      {"180G", std::nullopt},
      {" 180F", std::nullopt},
      {"180F ", std::nullopt},
      {"0x180F", std::nullopt},
      {"18-F", std::nullopt},
      {"{6e400001-b5a3-f393-e0a9-e50e24dcca9e}", std::nullopt},
      {"6e400001b5a3f393e0a9e50e24dcca9e", std::nullopt},
      {"6e400001-b5a3-f393-e0a9_e50e24dcca9e", std::nullopt},
      {"6e400001-b5a3-f393-e0a9-e50e24dcca9g", std::nullopt},
      {"6e4000011b5a3-f393-e0a9-e50e24dcca9e", std::nullopt},
      {"180", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = Normalize(c.in);
    if (c.want) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(base::Is(got.error(), ErrInvalid));
      EXPECT_EQ(got.error().message(), "invalid Bluetooth UUID");
    }
  }
}

}  // namespace
}  // namespace dorvel::bluetooth::uuid
