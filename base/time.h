// Points in time with their location: base::Time (an instant, seconds and nanoseconds since
// 1970-01-01 UTC) and base::Zone (a time zone read from a compiled time-zone file, RFC 8536),
// with the conversion of an instant to the civil fields of its zone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// One local time type of a zone: offset east of UTC in seconds, daylight flag, abbreviation.
struct ZoneType {
  std::int32_t offset = 0;
  bool isDst = false;
  std::string abbrev;
};

// A time zone: immutable, cheap to copy (copies share the data). The default zone is UTC.
class Zone {
 public:
  Zone();

  // The zone's name ("UTC", "America/New_York", "Local", or the name it was loaded under).
  const std::string& Name() const;
  // Whether this is the UTC zone returned by UTC() (a loaded "Etc/UTC" is not).
  bool IsUTC() const;
  // The local time type in force at an instant (seconds since 1970-01-01 UTC).
  const ZoneType& Lookup(std::int64_t unixSeconds) const;

  struct Data;
  explicit Zone(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

 private:
  std::shared_ptr<const Data> data_;
};

// The UTC zone.
Zone UTC();
// A zone with a fixed offset (seconds east of UTC) and no daylight saving time.
Zone FixedZone(std::string name, std::int32_t offset);
// The system's local zone, read once (from /etc/localtime here, from the system's time-zone
// settings on Windows); UTC when it cannot be read. Never taken from the TZ variable.
Zone Local();

// Loads a zone by its IANA name ("Europe/Berlin"): from the system's zoneinfo directory here,
// from the copy of the same data built into the program on Windows. Names with empty or ".."
// components, absolute names and names with characters outside [A-Za-z0-9._+-] are refused.
Result<Zone> LoadZone(std::string_view name);
// Loads a zone from a zoneinfo directory of one's own choosing.
Result<Zone> LoadZoneFrom(std::string_view dir, std::string_view name);
// Parses the bytes of a compiled time-zone file (versions 1 to 4); name is kept as the zone's
// name and quoted in errors.
Result<Zone> ParseTZif(std::string_view name, std::string_view data);
// Parses a POSIX TZ rule text such as "CET-1CEST,M3.5.0,M10.5.0/3" into a zone.
Result<Zone> ParseTZRule(std::string_view name, std::string_view rule);

// The fields of an instant in its zone (proleptic Gregorian calendar; year 0 is 1 BC).
struct Civil {
  std::int64_t year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0, minute = 0, second = 0;
  int nanosecond = 0;
  int weekday = 4;  // 0 Sunday to 6 Saturday
  int yearDay = 1;  // 1 to 366
  std::int32_t offset = 0;
  bool isDst = false;
  std::string_view abbrev;  // borrowed from the zone
};

// An instant with its location.
class Time {
 public:
  // The instants a Time holds: about 146 billion years either side of 1970, so that the civil
  // fields and zone rules computed from any of them fit in 64 bits. Unix and FromCivil saturate
  // to this range.
  static constexpr std::int64_t kMinSeconds = -(std::int64_t{1} << 62);
  static constexpr std::int64_t kMaxSeconds = std::int64_t{1} << 62;

  Time() = default;
  // Seconds and nanoseconds since 1970-01-01 UTC (nanoseconds are normalised into 0..999999999).
  static Time Unix(std::int64_t seconds, std::int64_t nanoseconds = 0, Zone zone = Zone());
  // The current time in the given zone.
  static Time Now(Zone zone = Zone());
  // The instant whose civil fields in zone are the given ones. A local time skipped by a
  // forward transition is read with the offset before it, one repeated by a backward
  // transition takes its first occurrence. Out-of-range fields carry over (month 13 is January
  // of the next year).
  static Time FromCivil(std::int64_t year, int month, int day, int hour, int minute, int second,
                        int nanosecond, Zone zone);

  std::int64_t UnixSeconds() const { return sec_; }
  int Nanosecond() const { return nsec_; }
  const Zone& Location() const { return zone_; }
  // The same instant in another zone.
  Time In(Zone zone) const { return Time(sec_, nsec_, std::move(zone)); }
  // The civil fields of this instant in its zone.
  Civil Fields() const;

  friend bool operator==(const Time& a, const Time& b) {
    return a.sec_ == b.sec_ && a.nsec_ == b.nsec_;
  }

 private:
  Time(std::int64_t s, int ns, Zone z) : sec_(s), nsec_(ns), zone_(std::move(z)) {}
  std::int64_t sec_ = 0;
  int nsec_ = 0;
  Zone zone_;
};

// Times travel in dynamic values (message arguments, decoded inputs) as boxed records; the
// description is defined in time.cpp.
struct TypeDesc;
template <typename T>
struct TypeTag;
const TypeDesc* BaseDescribe(TypeTag<Time>);
std::string BaseTypeName(TypeTag<Time>);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day);

}  // namespace base
