#include "internal/netsafe/ip.h"

#include <gtest/gtest.h>

namespace dorvel::netsafe {
namespace {

TEST(ParseAddr, CanonicalText) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"0.0.0.0", "0.0.0.0"},
      {"192.168.1.255", "192.168.1.255"},
      {"::", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1"},  // first longest run
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},                  // one zero group stays
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
      {"0:0:1:0:0:0:0:0", "0:0:1::"},
      {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
      {"0:0:0:0:0:FFFF:c000:0201", "::ffff:192.0.2.1"},
      {"::192.0.2.1", "::c000:201"},
      {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
      {"fe80::1%eth0", "fe80::1%eth0"},
      {"fe80::1%25", "fe80::1%25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto ip = ParseAddr(c.in);
    ASSERT_TRUE(ip.has_value());
    EXPECT_EQ(ip->String(), c.want);
    EXPECT_EQ(ParseAddr(ip->String()), ip);  // the canonical text reads back the same
  }
}

TEST(ParseAddr, Rejects) {
  for (std::string_view in : {
           "",
           "1.2.3",
           "1.2.3.4.5",
           "01.2.3.4",
           "1.2.3.04",
           "256.1.1.1",
           "1.2.3.-4",
           "1.2.3.4 ",
           " ::1",
           "[::1]",
           "1.2.3.4%eth0",
           "fe80::1%",
           ":",
           ":::",
           "1:::2",
           "1::2::3",
           ":1::",
           "1:2:3:4:5:6:7:8:9",
           "1:2:3:4:5:6:7",
           "1:2:3:4:5:6:7:8::",
           "::1:2:3:4:5:6:7:8",
           "12345::",
           "g::",
           "1:",
           "::1.2.3",
           "::1.2.3.4:5",
           "1:2:3:4:5:6:7:1.2.3.4",
           "::01.2.3.4",
           "0x7f.0.0.1",
           "127.1",
       }) {
    EXPECT_FALSE(ParseAddr(in).has_value()) << in;
  }
}

TEST(ParseNumericIPv4, LegacyForms) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> want;
  } cases[] = {
      {"127.1", "127.0.0.1"},
      {"2130706433", "127.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"0X7F000001", "127.0.0.1"},
      {"0177.0.0.1", "127.0.0.1"},
      {"10.1.1", "10.1.0.1"},
      {"192.168.257", "192.168.1.1"},
      {"1.2.3.4", "1.2.3.4"},
      {"010.0.0.1", "8.0.0.1"},
      {"0", "0.0.0.0"},
      {"0x", "0.0.0.0"},
      {"4294967295", "255.255.255.255"},
      {"4294967296", std::nullopt},
      {"1.16777216", std::nullopt},
      {"1.2.65536", std::nullopt},
      {"256.1", std::nullopt},
      {"08.1.1.1", std::nullopt},
      {"0xg", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
      {"printer", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto ip = ParseNumericIPv4(c.in);
    ASSERT_EQ(ip.has_value(), c.want.has_value());
    if (ip) {
      EXPECT_EQ(ip->String(), *c.want);
    }
  }
}

TEST(Addr, Classes) {
  // Columns: unspecified, loopback, private, link-local unicast, link-local multicast,
  // multicast, broadcast, global unicast.
  struct Case {
    std::string_view in;
    std::string_view classes;
  } cases[] = {
      {"0.0.0.0", "U......."},
      {"::", "U......."},
      {"::ffff:0.0.0.0", "U......."},
      {"127.0.0.1", ".L......"},
      {"127.255.0.9", ".L......"},
      {"::1", ".L......"},
      {"::ffff:127.0.0.1", ".L......"},
      {"::2", ".......G"},
      {"10.0.0.1", "..P....G"},
      {"172.16.0.1", "..P....G"},
      {"172.31.255.255", "..P....G"},
      {"172.32.0.1", ".......G"},
      {"192.168.0.1", "..P....G"},
      {"fc00::1", "..P....G"},
      {"fdff::1", "..P....G"},
      {"fe00::1", ".......G"},
      {"169.254.1.1", "...l...."},
      {"fe80::1", "...l...."},
      {"febf::1", "...l...."},
      {"fec0::1", ".......G"},
      {"224.0.0.251", "....mM.."},
      {"224.0.1.1", ".....M.."},
      {"239.1.1.1", ".....M.."},
      {"ff02::1", "....mM.."},
      {"ff05::1", ".....M.."},
      {"255.255.255.255", "......B."},
      {"::ffff:255.255.255.255", "......B."},
      {"8.8.8.8", ".......G"},
      {"2001:db8::1", ".......G"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto ip = ParseAddr(c.in);
    ASSERT_TRUE(ip.has_value());
    std::string got = "........";
    if (ip->IsUnspecified()) got[0] = 'U';
    if (ip->IsLoopback()) got[1] = 'L';
    if (ip->IsPrivate()) got[2] = 'P';
    if (ip->IsLinkLocalUnicast()) got[3] = 'l';
    if (ip->IsLinkLocalMulticast()) got[4] = 'm';
    if (ip->IsMulticast()) got[5] = 'M';
    if (ip->IsBroadcast()) got[6] = 'B';
    if (ip->IsGlobalUnicast()) got[7] = 'G';
    EXPECT_EQ(got, c.classes);
  }
  EXPECT_EQ(Addr().String(), "invalid IP");
  EXPECT_FALSE(Addr().IsGlobalUnicast());
  EXPECT_FALSE(Addr().IsUnspecified());
}

TEST(ParseAddrPort, Forms) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> want;
  } cases[] = {
      {"1.2.3.4:53", "1.2.3.4:53"},
      {"[2001:DB8::1]:853", "[2001:db8::1]:853"},
      {"[::ffff:1.2.3.4]:53", "[::ffff:1.2.3.4]:53"},
      {"[fe80::1%eth0]:80", "[fe80::1%eth0]:80"},
      {"1.2.3.4:0", "1.2.3.4:0"},
      {"1.2.3.4:065535", "1.2.3.4:65535"},
      {"1.2.3.4:65536", std::nullopt},
      {"1.2.3.4:", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.4:+5", std::nullopt},
      {"[1.2.3.4]:53", std::nullopt},
      {"2001:db8::1:53", std::nullopt},
      {"[2001:db8::1]", std::nullopt},
      {"[::1:53", std::nullopt},
      {"host:53", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto ap = ParseAddrPort(c.in);
    ASSERT_EQ(ap.has_value(), c.want.has_value());
    if (ap) {
      EXPECT_EQ(ap->String(), *c.want);
    }
  }
}

TEST(ParsePrefix, ParseAndContains) {
  auto p = ParsePrefix("100.64.0.0/10");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->String(), "100.64.0.0/10");
  EXPECT_TRUE(p->Contains(*ParseAddr("100.64.0.1")));
  EXPECT_TRUE(p->Contains(*ParseAddr("100.127.255.255")));
  EXPECT_FALSE(p->Contains(*ParseAddr("100.128.0.1")));
  EXPECT_FALSE(p->Contains(*ParseAddr("::ffff:100.64.0.1")));  // families never mix

  auto v6 = ParsePrefix("2001:db8::/32");
  ASSERT_TRUE(v6.has_value());
  EXPECT_TRUE(v6->Contains(*ParseAddr("2001:db8:ffff::1")));
  EXPECT_FALSE(v6->Contains(*ParseAddr("2001:db9::1")));
  EXPECT_FALSE(v6->Contains(*ParseAddr("2001:db8::1%eth0")));
  EXPECT_TRUE(ParsePrefix("0.0.0.0/0")->Contains(*ParseAddr("9.9.9.9")));

  for (std::string_view in : {"10.0.0.0", "10.0.0.0/33", "10.0.0.0/08", "10.0.0.0/", "::/129",
                              "fe80::%eth0/64", "10.0.0.0/-1", "/8"}) {
    EXPECT_FALSE(ParsePrefix(in).has_value()) << in;
  }
}

}  // namespace
}  // namespace dorvel::netsafe
