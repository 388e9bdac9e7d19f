// Zones from the copy of the system's zoneinfo built into the program, and the local zone from
// the Windows time-zone settings.
#include <windows.h>

#include <string>

#include "base/errorf.h"
#include "base/time.h"
#include "base/time_internal.h"
#include "embed/base_embed_gen.h"

namespace base {

namespace {

// One "name target" line per alias of another zone, written by the build.
constexpr std::string_view kLinks =
#include "tz_links.inc"
    ;

std::string_view linkTarget(std::string_view name) {
  std::string_view s = kLinks;
  while (!s.empty()) {
    std::size_t nl = s.find('\n');
    std::string_view line = s.substr(0, nl);
    s = nl == std::string_view::npos ? std::string_view() : s.substr(nl + 1);
    std::size_t sp = line.find(' ');
    if (sp != std::string_view::npos && line.substr(0, sp) == name) return line.substr(sp + 1);
  }
  return {};
}

std::string clockText(long minutesWest) {
  std::string out;
  if (minutesWest < 0) {
    out += '-';
    minutesWest = -minutesWest;
  }
  out += std::to_string(minutesWest / 60);
  if (minutesWest % 60 != 0) out += ":" + std::to_string(minutesWest % 60);
  return out;
}

std::string dateText(const SYSTEMTIME& t) {
  return "M" + std::to_string(t.wMonth) + "." + std::to_string(t.wDay) + "." +
         std::to_string(t.wDayOfWeek) + "/" + std::to_string(t.wHour) + ":" +
         std::to_string(t.wMinute) + ":" + std::to_string(t.wSecond);
}

// The settings' rule written as a TZ rule text: the yearly change dates of Windows are the
// same month, week and weekday form.
Zone readLocal() {
  DYNAMIC_TIME_ZONE_INFORMATION info{};
  if (GetDynamicTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) return UTC();
  std::string rule = "<LST>" + clockText(info.Bias + info.StandardBias);
  if (info.DaylightDate.wMonth != 0 && info.StandardDate.wMonth != 0 &&
      info.DaylightDate.wYear == 0 && info.StandardDate.wYear == 0) {
    rule += "<LDT>" + clockText(info.Bias + info.DaylightBias) + "," + dateText(info.DaylightDate) +
            "," + dateText(info.StandardDate);
  }
  auto z = ParseTZRule("Local", rule);
  return z ? *z : UTC();
}

}  // namespace

Result<Zone> LoadZone(std::string_view name) {
  if (!internal::ValidZoneName(name)) {
    return std::unexpected(Errorf("base: invalid zone name %q", std::string(name)));
  }
  if (name == "UTC") return UTC();
  std::string_view file = name;
  if (std::string_view target = linkTarget(name); !target.empty()) file = target;
  const auto* f = tzdata::FindEmbeddedFile(file);
  if (f == nullptr) {
    return std::unexpected(Errorf("base: unknown zone %q", std::string(name)));
  }
  return ParseTZif(name, f->data);
}

Zone Local() {
  static const Zone local = readLocal();
  return local;
}

}  // namespace base
