#include "internal/netsafe/netsafe.h"

#include <algorithm>
#include <array>

#include "base/ascii.h"

namespace dorvel::netsafe {

using base::ascii::EqualFold;
using base::ascii::Lower;

namespace {

// The shared address space of carrier-grade NAT counts as local network.
const Prefix kSharedAddressSpace(Addr::V4(100, 64, 0, 0), 10);
// "This network": never public.
const Prefix kThisNetwork(Addr::V4(0, 0, 0, 0), 8);

constexpr std::array<std::string_view, 4> kLocalSuffixes = {".local", ".lan", ".home.arpa",
                                                            ".internal"};

// The address a class is judged on: the IPv4 address inside an IPv4-mapped (::ffff:a.b.c.d) or
// IPv4-compatible (::a.b.c.d) IPv6 address, the address itself otherwise. The compatible form
// is deprecated but still parsed, so "::127.0.0.1" must not pass for a global address; :: and
// ::1 keep their own IPv6 meaning.
Addr carried(const Addr& addr) {
  if (addr.Is4In6()) return addr.Unmap();
  if (!addr.Is6()) return addr;
  const std::uint8_t* b = addr.data();
  if (std::any_of(b, b + 12, [](std::uint8_t x) { return x != 0; })) return addr;
  if (b[12] == 0 && b[13] == 0 && b[14] == 0 && b[15] <= 1) return addr;
  return Addr::V4(b[12], b[13], b[14], b[15]);
}

// A host as the classifiers read it: lower case, without one trailing dot and without the
// brackets of an IPv6 literal ("[::1]." reads as "::1").
std::string bareHost(std::string_view host) {
  std::string h = Lower(host);
  if (h.ends_with('.')) h.pop_back();
  if (h.ends_with(']')) h.pop_back();
  if (h.starts_with('[')) h.erase(0, 1);
  return h;
}

bool isLANAddr(const Addr& addr) {
  Addr ip = carried(addr);
  return ip.IsPrivate() || ip.IsLoopback() || ip.IsLinkLocalUnicast() ||
         ip.IsLinkLocalMulticast() || kSharedAddressSpace.Contains(ip);
}

bool onlyDigitsAndDots(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

// The address a host text denotes when it is written as an address: an IP literal, or one of
// the numeric IPv4 forms that name resolution turns into an address without asking DNS.
std::optional<Addr> hostAddr(std::string_view host) {
  if (auto ip = ParseAddr(host)) return ip;
  return ParseNumericIPv4(host);
}

}  // namespace

bool IsPrivateOrLocal(std::string_view host) {
  if (host.empty()) return false;
  std::string h = bareHost(host);
  if (h == "localhost" || h.ends_with(".localhost")) return true;
  if (auto ip = ParseAddr(h)) return isLANAddr(*ip);
  if (h.find(':') != std::string::npos) return false;
  // "127.1" or "0x7f000001" reach the address they denote: judge that address, never the name.
  if (auto ip = ParseNumericIPv4(h)) return isLANAddr(*ip);
  if (onlyDigitsAndDots(h)) return false;
  for (std::string_view suffix : kLocalSuffixes) {
    if (h.ends_with(suffix)) return true;
  }
  return h.find('.') == std::string::npos;
}

bool IsUnicastIP(const Addr& ip) {
  if (!ip.IsValid() || !ip.Zone().empty()) return false;
  Addr a = ip.Unmap();
  return !a.IsUnspecified() && !a.IsMulticast() && !a.IsBroadcast();
}

bool IsLoopback(std::string_view host) {
  if (EqualFold(host, "localhost")) return true;
  auto ip = ParseAddr(host);
  return ip && ip->Zone().empty() && ip->IsLoopback();
}

bool IsPublicHost(std::string_view host) {
  if (host.empty() || IsPrivateOrLocal(host)) return false;
  auto ip = hostAddr(bareHost(host));
  if (!ip) return true;
  Addr a = carried(*ip);
  return a.IsGlobalUnicast() && !kThisNetwork.Contains(a);
}

std::string NormalizeHost(std::string_view scheme, std::string_view host_port) {
  std::string_view host = host_port;
  std::string_view port;
  if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view tail = host.substr(colon + 1);
    if (std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      host = host.substr(0, colon);
      port = tail;
    }
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if ((scheme == "https" && port == "443") || (scheme == "http" && port == "80")) port = {};
  std::string out = Lower(host);
  if (out.find(':') != std::string::npos) out = "[" + out + "]";
  if (!port.empty()) {
    out += ':';
    out += port;
  }
  return out;
}

}  // namespace dorvel::netsafe
