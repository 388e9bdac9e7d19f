// Zones from the system's zoneinfo directory, and the local zone from /etc/localtime.
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "base/time.h"
#include "base/time_internal.h"

namespace base {

namespace {
constexpr std::string_view kZoneDir = "/usr/share/zoneinfo";

Zone readLocal() {
  std::string name = "Local";
  char target[PATH_MAX];
  ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    std::string_view t(target, static_cast<std::size_t>(n));
    auto at = t.find("zoneinfo/");
    if (at != std::string_view::npos) {
      std::string_view zone = t.substr(at + 9);
      if (internal::ValidZoneName(zone)) name = std::string(zone);
    }
  }
  std::ifstream in("/etc/localtime", std::ios::binary);
  if (!in) return UTC();
  std::ostringstream buf;
  buf << in.rdbuf();
  auto z = ParseTZif(name, buf.str());
  return z ? *z : UTC();
}
}  // namespace

Result<Zone> LoadZone(std::string_view name) { return LoadZoneFrom(kZoneDir, name); }

Zone Local() {
  static const Zone local = readLocal();
  return local;
}

}  // namespace base
