// Parses arbitrary text as an address, an address with port and a prefix; whatever parses must
// print a canonical text that parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/netsafe/ip.h"
#include "internal/netsafe/netsafe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorvel::netsafe;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto ip = ParseAddr(text)) {
    if (ParseAddr(ip->String()) != ip) std::abort();
  }
  if (auto ap = ParseAddrPort(text)) {
    if (ParseAddrPort(ap->String()) != ap) std::abort();
  }
  if (auto p = ParsePrefix(text)) {
    if (ParsePrefix(p->String()) != p) std::abort();
  }
  if (auto ip = ParseNumericIPv4(text)) {
    if (!ip->Is4()) std::abort();
  }
  (void)IsPrivateOrLocal(text);
  (void)IsPublicHost(text);
  (void)IsLoopback(text);
  (void)NormalizeHost("https", text);
  return 0;
}
