// Points in time as message arguments: base::Time boxed in a dynamic value, formatted with the
// date formatter (or written as RFC 3339 text by services without one).
#include <cstdio>

#include "base/time.h"
#include "base/type_desc.h"
#include "vantu/i18n/date.h"
#include "vantu/i18n/message_internal.h"

namespace vantu::i18n {
namespace {

bool isBaseTime(const base::Dynamic& v) {
  return v.is_boxed() && v.type() == base::TypeOf<base::Time>();
}

const base::Time& timeOf(const base::Dynamic& v) {
  return *static_cast<const base::Time*>(v.data());
}

// An RFC 3339 date-time with seconds and the numeric offset ("Z" for UTC).
std::string rfc3339(const base::Dynamic& v) {
  base::Civil c = timeOf(v).Fields();
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d",
                        static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
  std::string out(buf, static_cast<std::size_t>(n));
  if (c.offset == 0) return out + "Z";
  std::int32_t off = c.offset < 0 ? -c.offset : c.offset;
  n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", c.offset < 0 ? '-' : '+', off / 3600,
                    off / 60 % 60);
  return out + std::string(buf, static_cast<std::size_t>(n));
}

std::string formatDate(std::string_view locale, const base::Dynamic& v, int dateStyle,
                       int timeStyle, std::string_view skeleton) {
  DateOptions o;
  o.Date = static_cast<Style>(dateStyle);
  o.Time = static_cast<Style>(timeStyle);
  o.Skeleton = std::string(skeleton);
  return FormatDate(locale, timeOf(v), o);
}

}  // namespace

const timeSupport kBaseTimeSupport{isBaseTime, rfc3339, formatDate};

}  // namespace vantu::i18n
