// Classification of host names and IP addresses (local network, loopback, unicast, public) and
// normalisation of a URL's host for comparisons. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "internal/netsafe/ip.h"

namespace dorvel::netsafe {

// Whether host names the local machine or the local network: "localhost" and names under
// ".localhost", names under ".local", ".lan", ".home.arpa" or ".internal", single-label names,
// and addresses that are private, loopback, link-local or in 100.64.0.0/10. The host may carry
// brackets around an IPv6 literal and a trailing dot, but no port. Numeric IPv4 texts that
// resolvers accept ("127.1", "2130706433", "0x7f.1") and the IPv4-mapped and IPv4-compatible
// IPv6 forms (::ffff:a.b.c.d, ::a.b.c.d) are judged as the IPv4 address they denote.
bool IsPrivateOrLocal(std::string_view host);

// Whether ip is a unicast address: false for the invalid address, a zoned address, the
// unspecified addresses, multicast and 255.255.255.255 (IPv4-mapped forms included).
bool IsUnicastIP(const Addr& ip);

// Whether host is "localhost" (any letter case) or a loopback address literal without zone
// (127.0.0.0/8, its IPv4-mapped form, ::1). Names other than "localhost" are not loopback.
bool IsLoopback(std::string_view host);

// Whether host (without port, as a URL's host name gives it) is a public name or a global
// unicast address outside 0.0.0.0/8. Brackets around an IPv6 literal and a trailing dot are read
// as in IsPrivateOrLocal. Local hosts, numeric IPv4 texts that denote a non-public address and
// IPv4-mapped or IPv4-compatible IPv6 forms of one (::ffff:a.b.c.d, ::a.b.c.d) are not public.
bool IsPublicHost(std::string_view host);

// The host part of a URL ("Printer:443", "[2001:DB8::1]:8080") lower-cased, without brackets
// and without the scheme's default port ("443" for https, "80" for http), rejoined with IPv6
// hosts in brackets: "printer", "printer:8443", "[2001:db8::1]", "[::1]:8080". scheme is the
// URL's scheme in lower case.
std::string NormalizeHost(std::string_view scheme, std::string_view host_port);

}  // namespace dorvel::netsafe
