// The package's own view of messages: the parsed tree that the parser builds and the formatter
// walks, and the date and currency services a formatting call uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/dynamic.h"
#include "vantu/i18n/message.h"
#include "vantu/i18n/number.h"

namespace vantu::i18n {

// Node kinds; the order is fixed (kinds 3 to 5 carry a style, 6 to 8 carry cases).
enum class nodeKind : std::uint8_t {
  Text = 0,           // literal text, quotes resolved
  Simple = 1,         // {name}
  Pound = 2,          // "#" inside a plural or selectordinal case
  Number = 3,         // {name, number, style}
  Date = 4,           // {name, date, style}
  Time = 5,           // {name, time, style}
  Plural = 6,         // {name, plural, ...}
  SelectOrdinal = 7,  // {name, selectordinal, ...}
  Select = 8,         // {name, select, ...}
};

struct msgCase;

struct msgNode {
  nodeKind kind = nodeKind::Text;
  std::string text;         // literal text or argument name
  std::string style;        // kinds 3 to 5: trimmed style text, possibly empty
  std::int64_t offset = 0;  // kinds 6 and 7: the value after "offset:"
  std::vector<msgCase> cases;
};

struct msgCase {
  std::string key;     // "one", "=0", "female", ...
  bool exact = false;  // the key is "=" and a number
  Operands ops;        // the exact key's operands
  std::vector<msgNode> nodes;
};

// Points in time as message arguments: how one is recognised in a dynamic value, its RFC 3339
// text, and how it is formatted for a locale with date and time styles (0 none, 1 short,
// 2 medium, 3 long, 4 full) or a skeleton. Without formatDate, times are written as RFC 3339.
struct timeSupport {
  bool (*isTime)(const base::Dynamic& v) = nullptr;
  std::string (*rfc3339)(const base::Dynamic& v) = nullptr;
  std::string (*formatDate)(std::string_view locale, const base::Dynamic& t, int dateStyle,
                            int timeStyle, std::string_view skeleton) = nullptr;
};
// Boxed base::Time values, formatted with FormatDate.
extern const timeSupport kBaseTimeSupport;

// What a formatting call formats dates and currencies with, handed down the call rather than
// kept in process state, so that a message gives the same text wherever it is formatted.
struct formatServices {
  const timeSupport* time = &kBaseTimeSupport;  // nullptr: no value is a point in time
  // The currency of a "currency/XXX" number style; nullptr: the style has no effect.
  Currency (*currency)(std::string_view code) = CurrencyOf;
};
// Dates through FormatDate, currencies through CurrencyOf.
inline const formatServices kStandardServices{};

}  // namespace vantu::i18n
