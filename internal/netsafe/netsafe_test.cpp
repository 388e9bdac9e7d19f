#include "internal/netsafe/netsafe.h"

#include <gtest/gtest.h>

namespace dorvel::netsafe {
namespace {

struct HostCase {
  std::string_view host;
  bool want;
};

TEST(IsPrivateOrLocal, Hosts) {
  const HostCase cases[] = {
      {"LOCALHOST", true},
      {"localhost.", true},
      {"app.localhost", true},
      {"printer", true},
      {"nas.local.", true},
      {"nas.LAN", true},
      {"router.home.arpa", true},
      {"db.internal", true},
      {"[fe80::1]", true},
      {"fe80::1%eth0", true},
      {"[::1]", true},
      {"100.64.0.1", true},
      {"100.127.255.255", true},
      {"::ffff:192.168.1.1", true},
      {"224.0.0.251", true},
      {"ff02::fb", true},
      {"fd12::1", true},
      {"::127.0.0.1", true},
      {"[::192.168.1.1]", true},
      {"example.com", false},
      {"example.local.com", false},
      {"1.2.3.4", false},
      {"100.128.0.1", false},
      {"224.0.1.1", false},
      {"2001:db8::1", false},
      {"::8.8.8.8", false},
      {"printer:8080", false},
      {"[::1]:80", false},
      {"300.1.1.1", false},
      {"1.2.3.4.5", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrivateOrLocal(c.host), c.want) << c.host;
}

// Numeric IPv4 texts other than the dotted quad reach an address without DNS; they are judged
// as that address, so "10.1.1" is the private 10.1.0.1, never a public name.
TEST(IsPrivateOrLocal, NumericIPv4FormsAreTheirAddress) {
  const HostCase cases[] = {
      {"127.1", true},       {"2130706433", true}, {"0x7f.1", true},      {"0177.0.0.1", true},
      {"10.1.1", true},      {"0x0a000001", true}, {"192.168.257", true}, {"010.0.0.1", false},
      {"0x08080808", false}, {"134744072", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrivateOrLocal(c.host), c.want) << c.host;
}

TEST(IsPublicHost, Hosts) {
  const HostCase cases[] = {
      {"example.com", true},
      {"example.com.", true},
      {"1.2.3.4", true},
      {"2001:db8::1", true},
      {"::ffff:8.8.8.8", true},
      {"300.1.1.1", true},  // no address can be read from it: a name like any other
      {"10.0.0.1", false},
      {"0.1.2.3", false},
      {"0.0.0.0", false},
      {"::", false},
      {"169.254.1.1", false},
      {"224.1.1.1", false},
      {"ff05::1", false},
      {"255.255.255.255", false},
      {"printer", false},
      {"nas.local", false},
      {"", false},
      // Numeric IPv4 forms of non-public addresses.
      {"127.1", false},
      {"2130706433", false},
      {"0x7f.1", false},
      {"10.1.1", false},
      {"0177.0.0.1", false},
      {"0.1", false},
      {"0xffffffff", false},
      {"010.0.0.1", true},  // octal: 8.0.0.1
      {"0x08080808", true},
      // Bracketed literals are judged like the bare address.
      {"[::]", false},
      {"[::ffff:0.0.0.0]", false},
      {"[ff05::1]", false},
      {"[::1]", false},
      {"[::1].", false},
      {"[FE80::1]", false},
      {"[2001:DB8::1]", true},
      {"[::ffff:8.8.8.8]", true},
      // IPv4-compatible forms carry their IPv4 address.
      {"::127.0.0.1", false},
      {"[::127.0.0.1]", false},
      {"::10.0.0.1", false},
      {"::0.1.2.3", false},
      {"::224.0.0.1", false},
      {"::8.8.8.8", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPublicHost(c.host), c.want) << c.host;
}

TEST(IsUnicastIP, Addresses) {
  const HostCase cases[] = {
      {"127.0.0.1", true},
      {"10.0.0.1", true},
      {"fe80::1", true},
      {"2001:db8::1", true},
      {"::ffff:10.0.0.1", true},
      {"0.0.0.0", false},
      {"::", false},
      {"239.1.1.1", false},
      {"ff02::1", false},
      {"255.255.255.255", false},
      {"::ffff:255.255.255.255", false},
      {"fe80::1%eth0", false},
      {"::ffff:224.0.0.1", false},
  };
  for (const auto& c : cases) {
    auto ip = ParseAddr(c.host);
    ASSERT_TRUE(ip.has_value()) << c.host;
    EXPECT_EQ(IsUnicastIP(*ip), c.want) << c.host;
  }
  EXPECT_FALSE(IsUnicastIP(Addr()));
}

TEST(IsLoopback, Hosts) {
  const HostCase cases[] = {
      {"LocalHost", true},        {"127.8.9.10", true},      {"::1", true},
      {"::ffff:127.0.0.1", true}, {"0:0:0:0:0:0:0:1", true}, {"localhost.", false},
      {"[::1]", false},           {"foo.localhost", false},  {"::1%lo", false},
      {"127.1", false},           {"128.0.0.1", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopback(c.host), c.want) << c.host;
}

TEST(NormalizeHost, DropsOnlyTheSchemeDefaultPort) {
  struct Case {
    std::string_view scheme, host, want;
  } cases[] = {
      {"https", "Printer:443", "printer"},
      {"https", "printer:8443", "printer:8443"},
      {"http", "printer:443", "printer:443"},
      {"http", "Printer:80", "printer"},
      {"https", "printer:80", "printer:80"},
      {"wss", "printer:443", "printer:443"},
      {"https", "[2001:DB8::1]:443", "[2001:db8::1]"},
      {"http", "[::1]:8080", "[::1]:8080"},
      {"http", "[::1]", "[::1]"},
      {"https", "printer:", "printer"},
      {"https", "Example.COM.", "example.com."},
      {"https", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeHost(c.scheme, c.host), c.want) << c.scheme << " " << c.host;
  }
}

}  // namespace
}  // namespace dorvel::netsafe
