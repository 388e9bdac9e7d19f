// Our zone reader against the C library's over every zone of the system's zoneinfo, from 1900
// to past 2100 (where the footer's TZ rule decides).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/time.h"

namespace base {
namespace {

std::vector<std::string> systemZones() {
  namespace fs = std::filesystem;
  const fs::path root = "/usr/share/zoneinfo";
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    if (it->is_directory() && (rel == "posix" || rel == "right")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || rel.find('.') != std::string::npos || rel == "leapseconds" ||
        rel == "localtime" || rel == "posixrules") {
      continue;
    }
    out.push_back(rel);
  }
  return out;
}

TEST(TimePosixTest, AgreesWithCLibrary) {
  auto zones = systemZones();
  ASSERT_GT(zones.size(), 300u);
  std::string saved = std::getenv("TZ") ? std::getenv("TZ") : "";
  int failures = 0;
  for (const auto& name : zones) {
    auto z = LoadZone(name);
    ASSERT_TRUE(z.has_value()) << z.error().message();
    setenv("TZ", (":" + name).c_str(), 1);
    tzset();
    for (long long t = -2208988800LL; t < 4200000000LL && failures < 10; t += 86400LL * 29 + 3607) {
      std::time_t tt = static_cast<std::time_t>(t);
      std::tm tm{};
      localtime_r(&tt, &tm);
      Civil f = Time::Unix(t, 0, *z).Fields();
      if (f.offset != tm.tm_gmtoff || f.abbrev != tm.tm_zone || f.isDst != (tm.tm_isdst > 0) ||
          f.hour != tm.tm_hour || f.day != tm.tm_mday || f.weekday != tm.tm_wday ||
          f.yearDay != tm.tm_yday + 1) {
        ADD_FAILURE() << name << " at " << t << ": ours " << f.offset << " " << f.abbrev
                      << ", C library " << tm.tm_gmtoff << " " << tm.tm_zone;
        ++failures;
      }
    }
  }
  if (saved.empty()) {
    unsetenv("TZ");
  } else {
    setenv("TZ", saved.c_str(), 1);
  }
  tzset();
}

}  // namespace
}  // namespace base
