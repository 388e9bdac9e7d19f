#include "internal/version/version.h"

#include <gtest/gtest.h>

#include <vector>

namespace dorvel::version {
namespace {

TEST(Valid, SemanticVersionSyntax) {
  for (std::string_view v :
       {"1.2.3", "0.0.0", "1.2.3-rc.1", "1.2.3+build.5", "10.20.30-alpha.beta+exp.7", "1.0.0-0.3.7",
        "1.0.0-x-y-z.--", "1.0.0+001", "99999999999999999999.0.0", "1.0.0-alpha0.01a"}) {
    EXPECT_TRUE(Valid(v)) << v;
  }
  for (std::string_view v :
       {"v1.2.3",    "1.2",       "1",       "01.2.3", "1.02.3", "1.2.03",     "1.2.3-01",
        "1.2.3-",    "1.2.3+",    "",        " 1.2.3", "1.2.3 ", "1.2.3-a..b", "1.2.3+a..b",
        "1.2.3-a_b", "1.2.3+a+b", "1.2.3.4", "a.b.c",  "1..3",   "-1.2.3",     "1.2.3-é"}) {
    EXPECT_FALSE(Valid(v)) << v;
  }
}

TEST(Compare, Precedence) {
  const std::vector<std::string_view> ascending = {"1.0.0-alpha",
                                                   "1.0.0-alpha.1",
                                                   "1.0.0-alpha.beta",
                                                   "1.0.0-beta",
                                                   "1.0.0-beta.2",
                                                   "1.0.0-beta.11",
                                                   "1.0.0-rc.1",
                                                   "1.0.0",
                                                   "1.0.1",
                                                   "1.1.0",
                                                   "2.0.0",
                                                   "10.0.0-rc.1",
                                                   "10.0.0",
                                                   "99999999999999999999.0.0"};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    for (std::size_t j = 0; j < ascending.size(); ++j) {
      auto got = Compare(ascending[i], ascending[j]);
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, i < j ? -1 : i > j ? 1 : 0) << ascending[i] << " vs " << ascending[j];
    }
  }
  EXPECT_EQ(Compare("1.0.0+a", "1.0.0+b"), 0);
  EXPECT_EQ(Compare("1.0.0-rc.1+a", "1.0.0-rc.1"), 0);
  EXPECT_EQ(Compare("1.0.0-A", "1.0.0-a"), -1);  // ASCII order
  EXPECT_EQ(Compare("1.0.0-9", "1.0.0-10"), -1);
  EXPECT_EQ(Compare("1.0.0-9a", "1.0.0-10a"), 1);  // alphanumeric: text order

  for (auto [a, b] : {std::pair{"1.0", "1.0.0"}, std::pair{"1.0.0", "v1.0.0"}}) {
    auto got = Compare(a, b);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(base::Is(got.error(), ErrInvalid));
    EXPECT_EQ(got.error().message(), "invalid semantic version");
  }
}

TEST(FormatWithCodename, MinorKey) {
  const Codenames names = {{"0.4", "Dogwood"}, {"1.0", ""}};
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"0.4.7", "0.4.7 (Dogwood)"},
      {"v0.4.7", "v0.4.7 (Dogwood)"},
      {"0.4", "0.4 (Dogwood)"},
      {"v0.4", "v0.4 (Dogwood)"},
      {"0.4.7-beta.2+5", "0.4.7-beta.2+5 (Dogwood)"},
      {"9.9.9", "9.9.9"},
      {"1.0.0", "1.0.0"},  // an empty name is no name
      {"0.4.07", "0.4.07"},
      {"vv0.4.7", "vv0.4.7"},
      {"0.4.x", "0.4.x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatWithCodename(c.in, names), c.want) << c.in;
}

TEST(Codenames, BuiltinTableHasTheFourReleases) {
  const Codenames& names = BuiltinCodenames();
  ASSERT_EQ(names.size(), 4u);
  for (const char* key : {"0.1", "0.2", "0.3", "0.4"}) {
    ASSERT_TRUE(names.contains(key)) << key;
    EXPECT_FALSE(names.at(key).empty()) << key;
  }
  EXPECT_EQ(FormatWithCodename("0.4.1"), "0.4.1 (" + names.at("0.4") + ")");
}

TEST(Codenames, Decode) {
  auto ok =
      DecodeCodenames(" { \"0.1\" : \"A\\u00e9\\ud83d\\ude00\\n\", \"0.2\":\"x\",\"0.2\":\"y\" } ");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (Codenames{{"0.1", "A\u00e9\U0001F600\n"}, {"0.2", "y"}}));
  EXPECT_EQ(DecodeCodenames("{}").value(), Codenames{});

  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"{\"a\":\"b", "unexpected end of JSON input"},
      {"[]",
       "json: cannot unmarshal array into Host value of type std::map<std::string, std::string>"},
      {"{a:1}", "invalid character 'a' looking for beginning of object key string"},
      {"{\"a\" \"b\"}", "invalid character '\"' after object key"},
      {"{\"a\":\"b\" \"c\"}", "invalid character '\"' after object key:value pair"},
      {"{\"a\":\"b\"} x", "invalid character 'x' after top-level value"},
      {"{\"a\":1}", "json: cannot unmarshal number into Host struct field .a of type std::string"},
      {"{\"a\":\"\\q\"}", "invalid escape sequence `\\q` in string"},
      {"{\"a\":\"\n\"}", "invalid character '\\n' in string"},
  };
  for (const auto& c : cases) {
    auto got = DecodeCodenames(c.in);
    ASSERT_FALSE(got.has_value()) << c.in;
    EXPECT_EQ(got.error().message(), c.want) << c.in;
  }
}

TEST(CheckCompatibility, ProtocolAndMinimumVersion) {
  struct Case {
    std::string_view protocol, min, app;
    std::string_view want;  // empty: compatible
  } cases[] = {
      {"0", "", "", ""},
      {"0", "0.5.0", "0.5.0", ""},
      {"0", "0.5.0", "0.5.1", ""},
      {"0", "0.5.0-beta.1", "0.5.0-beta.2", ""},
      {"0", "0.5.0", "0.4.7", "requires Dorvel.Quib 0.5.0 or later (current 0.4.7)"},
      {"0", "0.0.1", "", "requires Dorvel.Quib 0.0.1 or later (current 0.0.0)"},
      {"0", "0.5.0", "0.5.0-beta.1", "requires Dorvel.Quib 0.5.0 or later (current 0.5.0-beta.1)"},
      {"1", "0.5.0", "9.0.0", "unsupported dashboard protocol 1"},
      {"00", "", "", "unsupported dashboard protocol 00"},
      {"", "", "", "unsupported dashboard protocol \"\""},
      {"0", "0.5.0", "dev", "dashboard compatibility: invalid semantic version"},
      {"0", "0.5", "1.0.0", "dashboard compatibility: invalid semantic version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + "|" + std::string(c.min) + "|" + std::string(c.app));
    auto st = CheckCompatibility(c.protocol, c.min, c.app);
    if (c.want.empty()) {
      EXPECT_TRUE(st.has_value());
      continue;
    }
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.want);
  }

  auto tooOld = CheckCompatibility("0", "0.0.1", "");
  const auto* ce = base::As<CompatibilityError>(tooOld.error());
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->MinAppVersion, "0.0.1");
  EXPECT_EQ(ce->AppVersion, "0.0.0");
  EXPECT_EQ(ce->ProtocolVersion, "");

  auto protocol = CheckCompatibility("2", "", "");
  ASSERT_NE(base::As<CompatibilityError>(protocol.error()), nullptr);
  EXPECT_EQ(base::As<CompatibilityError>(protocol.error())->ProtocolVersion, "2");

  auto invalid = CheckCompatibility("0", "0.5.0", "dev");
  EXPECT_TRUE(base::Is(invalid.error(), ErrInvalid));
  EXPECT_EQ(base::As<CompatibilityError>(invalid.error()), nullptr);
}

}  // namespace
}  // namespace dorvel::version
