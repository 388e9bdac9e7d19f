#include "internal/netsafe/ip.h"

#include <algorithm>
#include <charconv>

#include "base/ascii.h"

namespace dorvel::netsafe {

using base::ascii::IsDigit;

namespace {

constexpr std::array<std::uint8_t, 12> kV4InV6Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a decimal number of at most max without leading zeros ("0" itself is fine).
std::optional<unsigned> parseDecimal(std::string_view s, unsigned max) {
  if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > max) return std::nullopt;
  return static_cast<unsigned>(v);
}

// Strict dotted quad into out[0..3]: four decimal parts up to 255 without leading zeros.
bool parse4(std::string_view s, std::uint8_t* out) {
  int part = 0, digits = 0;
  unsigned v = 0;
  for (char c : s) {
    if (IsDigit(c)) {
      if (digits == 1 && v == 0) return false;
      v = v * 10 + static_cast<unsigned>(c - '0');
      if (v > 255) return false;
      ++digits;
    } else if (c == '.' && digits > 0 && part < 3) {
      out[part++] = static_cast<std::uint8_t>(v);
      v = 0;
      digits = 0;
    } else {
      return false;
    }
  }
  if (part != 3 || digits == 0) return false;
  out[3] = static_cast<std::uint8_t>(v);
  return true;
}

// IPv6 text without zone into out.
bool parse6(std::string_view s, std::array<std::uint8_t, 16>& out) {
  std::array<std::uint16_t, 8> groups{};
  int n = 0;
  int ellipsis = -1;  // group index where "::" stands
  std::size_t i = 0;
  if (s.starts_with("::")) {
    ellipsis = 0;
    i = 2;
  }
  while (i < s.size()) {
    std::size_t j = i;
    unsigned value = 0;
    while (j < s.size() && hexValue(s[j]) >= 0 && j - i < 5) value = value * 16 + hexValue(s[j++]);
    if (j < s.size() && s[j] == '.') {
      // An embedded IPv4 tail takes the last two groups.
      std::uint8_t v4[4];
      if (n > 6 || !parse4(s.substr(i), v4)) return false;
      groups[n++] = static_cast<std::uint16_t>(v4[0] << 8 | v4[1]);
      groups[n++] = static_cast<std::uint16_t>(v4[2] << 8 | v4[3]);
      i = s.size();
      break;
    }
    if (j == i || j - i > 4 || n == 8) return false;
    groups[n++] = static_cast<std::uint16_t>(value);
    i = j;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = n;
      ++i;
    } else if (i == s.size()) {
      return false;  // a single trailing colon
    }
  }
  if (ellipsis < 0) {
    if (n != 8) return false;
  } else {
    if (n == 8) return false;  // "::" must stand for at least one group
    int tail = n - ellipsis;
    std::move_backward(groups.begin() + ellipsis, groups.begin() + n, groups.end());
    std::fill(groups.begin() + ellipsis, groups.end() - tail, 0);
  }
  for (int k = 0; k < 8; ++k) {
    out[2 * k] = static_cast<std::uint8_t>(groups[k] >> 8);
    out[2 * k + 1] = static_cast<std::uint8_t>(groups[k]);
  }
  return true;
}

// One part of a lenient numeric IPv4 text: decimal, octal after "0", hexadecimal after "0x".
std::optional<std::uint32_t> parseNumericPart(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  for (char c : s) {
    int d = hexValue(c);
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    v = v * base + static_cast<unsigned>(d);
    if (v > 0xffffffffu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

void appendHex16(std::string& out, unsigned v) {
  char buf[4];
  auto [end, ec] = std::to_chars(buf, buf + 4, v, 16);
  out.append(buf, end);
}

void appendDotted(std::string& out, const std::uint8_t* b) {
  for (int i = 0; i < 4; ++i) {
    if (i) out += '.';
    out += std::to_string(b[i]);
  }
}

}  // namespace

Addr Addr::V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  Addr ip;
  ip.family_ = Family::k4;
  std::copy(kV4InV6Prefix.begin(), kV4InV6Prefix.end(), ip.bytes_.begin());
  ip.bytes_[12] = a;
  ip.bytes_[13] = b;
  ip.bytes_[14] = c;
  ip.bytes_[15] = d;
  return ip;
}

Addr Addr::V6(const std::array<std::uint8_t, 16>& bytes, std::string zone) {
  Addr ip;
  ip.family_ = Family::k6;
  ip.bytes_ = bytes;
  ip.zone_ = std::move(zone);
  return ip;
}

bool Addr::Is4In6() const {
  return Is6() && std::equal(kV4InV6Prefix.begin(), kV4InV6Prefix.end(), bytes_.begin());
}

Addr Addr::Unmap() const {
  if (!Is4In6()) return *this;
  return V4(bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
}

Addr Addr::WithoutZone() const {
  Addr ip = *this;
  ip.zone_.clear();
  return ip;
}

int Addr::BitLen() const { return Is4() ? 32 : Is6() ? 128 : 0; }

std::string Addr::String() const {
  std::string out;
  if (Is4()) {
    appendDotted(out, data());
    return out;
  }
  if (!Is6()) return "invalid IP";
  if (Is4In6()) {
    out = "::ffff:";
    appendDotted(out, bytes_.data() + 12);
  } else {
    unsigned g[8];
    for (int k = 0; k < 8; ++k) g[k] = unsigned(bytes_[2 * k]) << 8 | bytes_[2 * k + 1];
    // The first longest run of at least two zero groups becomes "::".
    int best = -1, bestLen = 1;
    for (int k = 0; k < 8;) {
      if (g[k] != 0) {
        ++k;
        continue;
      }
      int e = k;
      while (e < 8 && g[e] == 0) ++e;
      if (e - k > bestLen) best = k, bestLen = e - k;
      k = e;
    }
    for (int k = 0; k < 8; ++k) {
      if (k == best) {
        out += "::";
        k += bestLen - 1;
        continue;
      }
      if (k > 0 && k != best + bestLen) out += ':';
      appendHex16(out, g[k]);
    }
  }
  if (!zone_.empty()) {
    out += '%';
    out += zone_;
  }
  return out;
}

bool Addr::IsUnspecified() const {
  Addr ip = Unmap();
  if (!ip.IsValid()) return false;
  const std::uint8_t* b = ip.data();
  return std::all_of(b, b + ip.BitLen() / 8, [](std::uint8_t x) { return x == 0; });
}

bool Addr::IsLoopback() const {
  Addr ip = Unmap();
  if (ip.Is4()) return ip.data()[0] == 127;
  if (!ip.Is6()) return false;
  return std::all_of(ip.bytes_.begin(), ip.bytes_.end() - 1,
                     [](std::uint8_t x) { return x == 0; }) &&
         ip.bytes_[15] == 1;
}

bool Addr::IsPrivate() const {
  Addr ip = Unmap();
  const std::uint8_t* b = ip.data();
  if (ip.Is4()) {
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
  }
  return ip.Is6() && (b[0] & 0xfe) == 0xfc;
}

bool Addr::IsLinkLocalUnicast() const {
  Addr ip = Unmap();
  const std::uint8_t* b = ip.data();
  if (ip.Is4()) return b[0] == 169 && b[1] == 254;
  return ip.Is6() && b[0] == 0xfe && (b[1] & 0xc0) == 0x80;
}

bool Addr::IsLinkLocalMulticast() const {
  Addr ip = Unmap();
  const std::uint8_t* b = ip.data();
  if (ip.Is4()) return b[0] == 224 && b[1] == 0 && b[2] == 0;
  return ip.Is6() && b[0] == 0xff && b[1] == 0x02;
}

bool Addr::IsMulticast() const {
  Addr ip = Unmap();
  const std::uint8_t* b = ip.data();
  if (ip.Is4()) return (b[0] & 0xf0) == 0xe0;
  return ip.Is6() && b[0] == 0xff;
}

bool Addr::IsBroadcast() const {
  Addr ip = Unmap();
  const std::uint8_t* b = ip.data();
  return ip.Is4() && b[0] == 255 && b[1] == 255 && b[2] == 255 && b[3] == 255;
}

bool Addr::IsGlobalUnicast() const {
  return IsValid() && !IsUnspecified() && !IsBroadcast() && !IsLoopback() && !IsMulticast() &&
         !IsLinkLocalUnicast();
}

std::optional<Addr> ParseAddr(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    std::uint8_t b[4];
    if (!parse4(text, b)) return std::nullopt;
    return Addr::V4(b[0], b[1], b[2], b[3]);
  }
  std::string_view zone;
  if (std::size_t pct = text.find('%'); pct != std::string_view::npos) {
    zone = text.substr(pct + 1);
    text = text.substr(0, pct);
    if (zone.empty()) return std::nullopt;
  }
  std::array<std::uint8_t, 16> bytes;
  if (!parse6(text, bytes)) return std::nullopt;
  return Addr::V6(bytes, std::string(zone));
}

std::optional<Addr> ParseNumericIPv4(std::string_view text) {
  std::uint32_t parts[4];
  int n = 0;
  for (std::size_t start = 0;;) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    auto v = parseNumericPart(part);
    if (!v || n == 4) return std::nullopt;
    parts[n++] = *v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Every part but the last is one byte; the last fills the bytes that remain.
  for (int i = 0; i < n - 1; ++i) {
    if (parts[i] > 255) return std::nullopt;
  }
  int lastBytes = 4 - (n - 1);
  if (lastBytes < 4 && parts[n - 1] >> (8 * lastBytes) != 0) return std::nullopt;
  std::uint32_t v = parts[n - 1];
  for (int i = 0; i < n - 1; ++i) v |= parts[i] << (8 * (3 - i));
  return Addr::V4(static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                  static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
}

std::string AddrPort::String() const {
  std::string out = addr.Is6() ? "[" + addr.String() + "]" : addr.String();
  out += ':';
  out += std::to_string(port);
  return out;
}

std::optional<AddrPort> ParseAddrPort(std::string_view text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  std::string_view portText = text.substr(colon + 1);
  if (portText.empty()) return std::nullopt;
  unsigned port = 0;
  for (char c : portText) {
    if (!IsDigit(c)) return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
    if (port > 65535) return std::nullopt;
  }
  bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  auto addr = ParseAddr(host);
  if (!addr || addr->Is6() != bracketed) return std::nullopt;
  return AddrPort{std::move(*addr), static_cast<std::uint16_t>(port)};
}

bool Prefix::Contains(const Addr& ip) const {
  if (!addr_.IsValid() || ip.Is4() != addr_.Is4() || ip.Is6() != addr_.Is6() ||
      !ip.Zone().empty()) {
    return false;
  }
  const std::uint8_t* a = addr_.data();
  const std::uint8_t* b = ip.data();
  int full = bits_ / 8;
  if (!std::equal(a, a + full, b)) return false;
  int rest = bits_ % 8;
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (a[full] & mask) == (b[full] & mask);
}

std::string Prefix::String() const {
  if (!addr_.IsValid()) return "invalid Prefix";
  return addr_.String() + "/" + std::to_string(bits_);
}

std::optional<Prefix> ParsePrefix(std::string_view text) {
  std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto addr = ParseAddr(text.substr(0, slash));
  if (!addr || !addr->Zone().empty()) return std::nullopt;
  auto bits = parseDecimal(text.substr(slash + 1), static_cast<unsigned>(addr->BitLen()));
  if (!bits) return std::nullopt;
  return Prefix(std::move(*addr), static_cast<int>(*bits));
}

}  // namespace dorvel::netsafe
