#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/time.h"
#include "vantu/i18n/date.h"
#include "vantu/i18n/message.h"
#include "vantu/i18n/message_internal.h"
#include "vantu/i18n/pseudo.h"

namespace vantu::i18n {
namespace {

// A stand-in point in time for the date link: a boxed record holding its RFC 3339 text.
struct fakeTime {
  std::string when;
};
BASE_DESCRIBE(fakeTime, BASE_FIELD(when));

const timeSupport kFakeTimes{
    [](const base::Dynamic& v) { return v.is_boxed() && v.type() == base::TypeOf<fakeTime>(); },
    [](const base::Dynamic& v) { return static_cast<const fakeTime*>(v.data())->when; },
    [](std::string_view locale, const base::Dynamic& v, int dateStyle, int timeStyle,
       std::string_view skeleton) {
      return std::string(locale) + ":" + std::to_string(dateStyle) + "/" +
             std::to_string(timeStyle) + "/" + std::string(skeleton) + ":" +
             static_cast<const fakeTime*>(v.data())->when;
    },
};

// A value with its own text form.
struct color {
  int rgb = 0;
  base::Result<std::string> MarshalText() const { return "c" + std::to_string(rgb); }
};
BASE_DESCRIBE(color, BASE_FIELD(rgb));

// Services that recognise fake times and format them with kFakeTimes; services that recognise
// the same values but have neither a date formatter nor currencies.
const formatServices kFake{&kFakeTimes, CurrencyOf};
const timeSupport kFakeTimesNoDates{kFakeTimes.isTime, kFakeTimes.rfc3339, nullptr};
const formatServices kFakeNoDates{&kFakeTimesNoDates, nullptr};
const timeSupport kBaseTimesNoDates{kBaseTimeSupport.isTime, kBaseTimeSupport.rfc3339, nullptr};
const formatServices kNoDates{&kBaseTimesNoDates, nullptr};

std::string run(std::string_view msg, std::string_view locale, const MessageArgs& args,
                const formatServices& services = kStandardServices) {
  auto m = parseMessage(msg);
  if (!m) return "parse error: " + m.error().message();
  return m->format(locale, IsPseudo(locale) ? "en" : locale, &args, services);
}

// The text depends only on the message, the locale, the arguments and the services: formatting
// needs no earlier call (a catalogue made first, say) to show dates and currencies.
TEST(MessageFormat, SameTextWhereverFormatted) {
  auto m = parseMessage("{d, date, long} / {x, number, ::currency/EUR}");
  ASSERT_TRUE(m.has_value());
  MessageArgs args{{"d", base::Dynamic::Box(base::Time::Unix(1700000000))}, {"x", 12.5}};
  EXPECT_EQ(m->Format("de", args), "14. November 2023 / 12,50\u00A0\u20AC");
  EXPECT_EQ(m->format("de", "de", &args, kNoDates), "2023-11-14T22:13:20Z / 12,5");
  EXPECT_EQ(m->Format("de", args), "14. November 2023 / 12,50\u00A0\u20AC");
}

TEST(MessageFormat, WithoutDateOrCurrencyServices) {
  auto t = base::Dynamic::Box(fakeTime{"2024-03-05T14:07:09Z"});
  EXPECT_EQ(run("{d, date}", "en", {{"d", t}}, kFakeNoDates), "2024-03-05T14:07:09Z");
  EXPECT_EQ(run("{d, time, ::Hm}", "en", {{"d", t}}, kFakeNoDates), "2024-03-05T14:07:09Z");
  EXPECT_EQ(run("{x, number, ::currency/EUR}", "en", {{"x", 3}}, kFakeNoDates), "3");
}

TEST(MessageFormat, Table) {
  auto t = base::Dynamic::Box(fakeTime{"T"});
  const std::string items = "{n, plural, =0 {none} one {# item} other {# items}}";
  const std::string offset =
      "{n, plural, offset:1 =1 {just you} one {you and # other} other {you and # others}}";
  Operands ops15;
  ops15.I = 1;
  ops15.V = 2;
  ops15.W = 1;
  ops15.F = 50;
  ops15.T = 5;
  struct Case {
    std::string msg, locale;
    MessageArgs args;
    std::string want;
  } cases[] = {
      {"Hello, {name}!", "en", {{"name", "Ann"}}, "Hello, Ann!"},
      {items, "en", {{"n", 0}}, "none"},
      {items, "en", {{"n", 1}}, "1 item"},
      {items, "en", {{"n", 1.0}}, "1 item"},
      {items, "en", {{"n", 2}}, "2 items"},
      {items, "en", {{"n", "1.0"}}, "1.0 items"},
      {items, "en", {{"n", "0.0"}}, "none"},
      {items, "en", {{"n", 1234567}}, "1,234,567 items"},
      {items, "en", {{"n", 1.0004}}, "1 item"},
      {items, "en", {{"n", 2.5}}, "2.5 items"},
      {items, "en", {{"n", -1}}, "-1 item"},
      {items, "en", {{"n", "-0"}}, "-0 items"},
      {items, "en", {{"n", "abc"}}, "abc items"},
      {items, "en", {{"n", base::Dynamic::Box(ops15)}}, "1.50 items"},
      {offset, "en", {{"n", 1}}, "just you"},
      {offset, "en", {{"n", 2}}, "you and 1 other"},
      {offset, "en", {{"n", 3}}, "you and 2 others"},
      {offset, "en", {{"n", "2.50"}}, "you and 1.50 others"},
      {"{n, plural, =0.5 {half} other {#}}", "en", {{"n", "0.50"}}, "half"},
      {"{n, plural, =0.5 {half} other {#}}", "en", {{"n", "-0.5"}}, "-0.5"},
      {"{n, plural, one {#} few {few #} many {many #} other {other #}}",
       "pl",
       {{"n", 5}},
       "many 5"},
      {"{n, plural, one {#} few {few #} many {many #} other {other #}}",
       "pl",
       {{"n", 22}},
       "few 22"},
      {"{n, selectordinal, one {#st} two {#nd} few {#rd} other {#th}}", "en", {{"n", 23}}, "23rd"},
      {"{n, selectordinal, one {#st} two {#nd} few {#rd} other {#th}}", "en", {{"n", 11}}, "11th"},
      {"{n, plural, one {# Stück} other {# Stücke}}",
       "fr",
       {{"n", 1234.5}},
       "1\u202F234,5 St\u00FCcke"},
      {"{g, select, female {she} male {he} other {they}}", "en", {{"g", "female"}}, "she"},
      {"{g, select, female {she} male {he} other {they}}", "en", {{"g", "x"}}, "they"},
      {"{b, select, true {yes} other {no}}", "en", {{"b", true}}, "yes"},
      {"{n, select, 3 {three} other {?}}", "en", {{"n", 3}}, "three"},
      {"{n, plural, other {{s, select, other {#}}}}", "en", {{"n", 1234}, {"s", "x"}}, "#"},
      {"{missing} and {n, plural, other {#}}", "en", {}, "{missing} and {n}"},
      {"{x, number, .00}", "en", {{"x", 3}}, "3.00"},
      {"{x, number, .0##}", "en", {{"x", 3.14159}}, "3.142"},
      {"{x, number}", "en", {{"x", "2.5"}}, "2.5"},
      {"{x, number}", "en", {{"x", "3.000"}}, "3.000"},
      {"{x, number, ::percent}", "en", {{"x", 0.25}}, "25%"},
      {"{x, number, percent}", "en", {{"x", 0.125}}, "12%"},
      {"{x, number, percent group-off}", "en", {{"x", 12.5}}, "12.5"},
      {"{x, number, ::percent group-off}", "en", {{"x", 12.5}}, "1250%"},
      {"{x, number, ::group-off}", "en", {{"x", 12345}}, "12345"},
      {"{x, number, ::integer}", "en", {{"x", 2.5}}, "2"},
      {"{x, number, ::currency/EUR}", "de", {{"x", 3}}, "3,00\u00A0\u20AC"},
      {"{x, number, ::currency/EUR}", "en", {{"x", "2.5"}}, "\u20AC2.50"},
      {"{x, number}", "en", {{"x", "n/a"}}, "n/a"},
      {"{x}", "en", {{"x", 1234.5}}, "1,234.5"},
      {"{x}", "en", {{"x", "1234.5"}}, "1234.5"},
      {"{x}", "en", {{"x", nullptr}}, ""},
      {"{x}", "en", {{"x", base::Dynamic::Box(color{42})}}, "c42"},
      {"{c, select, c42 {x} other {y}}", "en", {{"c", base::Dynamic::Box(color{42})}}, "x"},
      {"{c, select, red {r} other {y}}", "en", {{"c", base::Dynamic::Box(color{7})}}, "y"},
      {"{x}", "en", {{"x", base::Dynamic::Array{1, "a"}}}, "[1,\"a\"]"},
      {"{when, date, short}", "en", {{"when", "tomorrow"}}, "tomorrow"},
      {"{d, date, short}", "de", {{"d", t}}, "de:1/0/:T"},
      {"{d, date}", "de", {{"d", t}}, "de:2/0/:T"},
      {"{d, date, full}", "de", {{"d", t}}, "de:4/0/:T"},
      {"{d, time, long}", "de", {{"d", t}}, "de:0/3/:T"},
      {"{d, date, :: yMMMd }", "de", {{"d", t}}, "de:0/0/yMMMd:T"},
      {"{d}", "de", {{"d", t}}, "de:1/1/:T"},
      {"{n, plural, one {# день} few {# дня} many {# дней} other {# дня}}",
       "ru",
       {{"n", 21}},
       "21 день"},
      {"{n, number}", "ar-SA", {{"n", 12}}, "\u0661\u0662"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg + " / " + c.locale + " / " + c.want);
    EXPECT_EQ(run(c.msg, c.locale, c.args, kFake), c.want);
  }
}

TEST(MessageFormat, Times) {
  base::Time t = base::Time::Unix(1709647629);  // 2024-03-05 14:07:09 UTC
  base::Time east = t.In(base::FixedZone("IST", 19800));
  base::Time west = t.In(base::FixedZone("X", -(3 * 3600 + 30 * 60)));
  auto date = [&](const base::Time& when, int d, int tm, std::string skeleton) {
    DateOptions o;
    o.Date = static_cast<Style>(d);
    o.Time = static_cast<Style>(tm);
    o.Skeleton = skeleton;
    return FormatDate("de", when, o);
  };
  EXPECT_EQ(run("{d, date}", "de", {{"d", base::Dynamic::Box(t)}}, kNoDates),
            "2024-03-05T14:07:09Z");
  EXPECT_EQ(run("{d}", "de", {{"d", base::Dynamic::Box(east)}}, kNoDates),
            "2024-03-05T19:37:09+05:30");
  EXPECT_EQ(run("{d, time}", "de", {{"d", base::Dynamic::Box(west)}}, kNoDates),
            "2024-03-05T10:37:09-03:30");
  struct Case {
    std::string msg, want;
  } cases[] = {
      {"{d, date}", date(t, 2, 0, "")},
      {"{d, date, short}", date(t, 1, 0, "")},
      {"{d, date, long}", date(t, 3, 0, "")},
      {"{d, date, full}", date(t, 4, 0, "")},
      {"{d, date, medium}", date(t, 2, 0, "")},
      {"{d, time}", date(t, 0, 2, "")},
      {"{d, time, short}", date(t, 0, 1, "")},
      {"{d, time, ::yMMMd}", date(t, 0, 0, "yMMMd")},
      {"{d}", date(t, 1, 1, "")},
      {"{n, select, other {{d}}}", date(t, 1, 1, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_EQ(run(c.msg, "de", {{"d", base::Dynamic::Box(t)}, {"n", 1}}), c.want);
  }
  EXPECT_EQ(run("{d, date, short}", "de", {{"d", base::Dynamic::Box(t)}}), "05.03.24");
}

TEST(MessageFormat, LocalesAndPseudo) {
  auto m = parseMessage("{n, plural, one {# file} other {# files}}");
  ASSERT_TRUE(m.has_value());
  MessageArgs args{{"n", 1.5}};
  // Plural rules of the message's language (en: 1.5 is other), numbers of the caller's (fr).
  EXPECT_EQ(m->format("fr", "en", &args), "1,5 files");
  // fr alone: 1.5 is "one".
  EXPECT_EQ(m->format("fr", "fr", &args), "1,5 file");

  auto p = parseMessage("Hi {name}, {missing}");
  ASSERT_TRUE(p.has_value());
  MessageArgs named{{"name", "Bo"}};
  std::string xa = p->Format("en-XA", named);
  EXPECT_NE(xa.find("{missing}"), std::string::npos);
  EXPECT_NE(xa.find("Bo"), std::string::npos);
  EXPECT_EQ(xa.find("Hi"), std::string::npos);  // literal text is accented
  EXPECT_NE(xa, p->Format("en", named));
}

TEST(MessageFormat, ConcurrentUse) {
  auto m = parseMessage("{n, plural, one {# item} other {# items}} {x, number, ::percent}");
  ASSERT_TRUE(m.has_value());
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      MessageArgs a{{"n", 1234}, {"x", 0.5}};
      for (int k = 0; k < 200; ++k) got[static_cast<std::size_t>(i)] = m->Format("de", a);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, "1.234 items 50\u00A0%");
}

}  // namespace
}  // namespace vantu::i18n
