// IP addresses as values: exact parsers for IPv4 and IPv6 text (with zones), address with port
// and prefixes, the canonical text forms, and the address classes of the IANA registries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dorvel::netsafe {

// An IPv4 or IPv6 address, an IPv6 one possibly with a zone. The default value is the invalid
// (zero) address, which belongs to no class.
class Addr {
 public:
  Addr() = default;
  static Addr V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static Addr V6(const std::array<std::uint8_t, 16>& bytes, std::string zone = {});

  bool IsValid() const { return family_ != Family::kInvalid; }
  bool Is4() const { return family_ == Family::k4; }
  bool Is6() const { return family_ == Family::k6; }
  // An IPv6 address of the form ::ffff:a.b.c.d.
  bool Is4In6() const;
  // The IPv4 address of an IPv4-mapped IPv6 address (its zone dropped); any other address
  // unchanged.
  Addr Unmap() const;
  std::string_view Zone() const { return zone_; }
  Addr WithoutZone() const;
  // 32 for IPv4, 128 for IPv6, 0 for the invalid address.
  int BitLen() const;
  // The address bytes: 4 for IPv4, 16 for IPv6.
  const std::uint8_t* data() const { return Is4() ? bytes_.data() + 12 : bytes_.data(); }

  // Canonical text: dotted decimal for IPv4; for IPv6 the RFC 5952 form (lower case, no
  // leading zeros, the longest run of two or more zero groups shortened to "::", mapped IPv4
  // addresses as ::ffff:a.b.c.d), followed by "%" and the zone when there is one. The invalid
  // address prints as "invalid IP".
  std::string String() const;

  // Address classes. Each looks through an IPv4-mapped IPv6 address to its IPv4 address.
  bool IsUnspecified() const;         // 0.0.0.0, ::
  bool IsLoopback() const;            // 127.0.0.0/8, ::1
  bool IsPrivate() const;             // 10/8, 172.16/12, 192.168/16, fc00::/7
  bool IsLinkLocalUnicast() const;    // 169.254/16, fe80::/10
  bool IsLinkLocalMulticast() const;  // 224.0.0.0/24, ff02::/16
  bool IsMulticast() const;           // 224.0.0.0/4, ff00::/8
  bool IsBroadcast() const;           // 255.255.255.255
  // Any valid address that is none of unspecified, broadcast, loopback, multicast and
  // link-local unicast.
  bool IsGlobalUnicast() const;

  friend bool operator==(const Addr&, const Addr&) = default;

 private:
  enum class Family : std::uint8_t { kInvalid, k4, k6 };
  Family family_ = Family::kInvalid;
  // IPv4 addresses are held in the last four bytes, behind the ::ffff: prefix.
  std::array<std::uint8_t, 16> bytes_{};
  std::string zone_;
};

// Parses an IP address literal: four-part dotted-decimal IPv4 without leading zeros, or IPv6
// text (RFC 4291, with an embedded dotted IPv4 tail allowed) with an optional "%zone" suffix.
// No brackets, no surrounding space.
std::optional<Addr> ParseAddr(std::string_view text);

// Parses an IPv4 host text in the lenient numeric forms that resolvers accept besides the
// dotted quad: one to four parts, each decimal, octal (leading 0) or hexadecimal (leading 0x),
// the last part filling the remaining bytes ("127.1", "2130706433", "0x7f.1", "0177.0.0.1").
std::optional<Addr> ParseNumericIPv4(std::string_view text);

// An address with a port.
struct AddrPort {
  Addr addr;
  std::uint16_t port = 0;
  // "a.b.c.d:port" or "[v6]:port".
  std::string String() const;
  friend bool operator==(const AddrPort&, const AddrPort&) = default;
};

// Parses "a.b.c.d:port" or "[v6%zone]:port": brackets are required around IPv6 and not allowed
// around IPv4; the port is decimal digits with a value up to 65535.
std::optional<AddrPort> ParseAddrPort(std::string_view text);

// An address prefix (CIDR block).
class Prefix {
 public:
  Prefix() = default;
  Prefix(Addr addr, int bits) : addr_(std::move(addr)), bits_(bits) {}
  const Addr& addr() const { return addr_; }
  int bits() const { return bits_; }
  // Whether ip has the same family and the same leading bits. Zoned addresses are in no
  // prefix.
  bool Contains(const Addr& ip) const;
  // The address as given and the length: "10.0.0.0/8".
  std::string String() const;
  friend bool operator==(const Prefix&, const Prefix&) = default;

 private:
  Addr addr_;
  int bits_ = -1;
};

// Parses "addr/bits": an address without zone and a decimal length without leading zeros, at
// most 32 for IPv4 and 128 for IPv6.
std::optional<Prefix> ParsePrefix(std::string_view text);

}  // namespace dorvel::netsafe
