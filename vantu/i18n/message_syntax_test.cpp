#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantu/i18n/message.h"
#include "vantu/i18n/message_internal.h"

namespace vantu::i18n {
namespace {

// A compact picture of a tree: text as "t:..", arguments as "{name/kind/style/offset [key: ..]}".
std::string dump(const std::vector<msgNode>& nodes) {
  std::string out;
  for (const auto& n : nodes) {
    switch (n.kind) {
      case nodeKind::Text:
        out += "t:" + n.text + "|";
        break;
      case nodeKind::Pound:
        out += "#|";
        break;
      default:
        out += "{" + n.text + "/" + std::to_string(static_cast<int>(n.kind));
        if (!n.style.empty()) out += "/" + n.style;
        if (n.offset != 0) out += "/off" + std::to_string(n.offset);
        for (const auto& c : n.cases) out += " [" + c.key + ": " + dump(c.nodes) + "]";
        out += "}|";
    }
  }
  return out;
}

TEST(MessageSyntax, Trees) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"Hello, {name}!", "t:Hello, |{name/1}|t:!|"},
      {"{n, plural, offset:1 =0 {none} one {# other} other {#}}",
       "{n/6/off1 [=0: t:none|] [one: #|t: other|] [other: #|]}|"},
      {"# and {s, select, a {#} other {x}}", "t:# and |{s/8 [a: t:#|] [other: t:x|]}|"},
      {"{n, plural, other {{s, select, other {#}}}}", "{n/6 [other: {s/8 [other: t:#|]}|]}|"},
      {"{n, plural, other {'#'}}", "{n/6 [other: t:#|]}|"},
      {"'{", "t:{|"},
      {"it''s", "t:it's|"},
      {"'x'", "t:'x'|"},
      {"don't", "t:don't|"},
      {"'{name}'", "t:{name}|"},
      {"'{a''b}' c", "t:{a'b} c|"},
      {"end'", "t:end'|"},
      {"{n, number, ::percent}", "{n/3/::percent}|"},
      {"{n, number}", "{n/3}|"},
      {"{d, date, short}{t, time}", "{d/4/short}|{t/5}|"},
      {"{n,number,'{'x}", "{n/3/'{'x}|"},
      {"{n, number, a{b}c }", "{n/3/a{b}c}|"},
      {"{ n , select , a {x} other {y} }", "{n/8 [a: t:x|] [other: t:y|]}|"},
      {"{n, plural, =1.5 {x} other {y}}", "{n/6 [=1.5: t:x|] [other: t:y|]}|"},
      {"{n, plural, =1 {a} =1.0 {b} other {c}}", "{n/6 [=1: t:a|] [=1.0: t:b|] [other: t:c|]}|"},
      {"{n, selectordinal, one {#st} other {#th}}", "{n/7 [one: #|t:st|] [other: #|t:th|]}|"},
      {"{名前} {_x} {item3} {0} {12}", "{名前/1}|t: |{_x/1}|t: |{item3/1}|t: |{0/1}|t: |{12/1}|"},
      {"{n, plural, offset: 3 other {x}}", "{n/6/off3 [other: t:x|]}|"},
      {"\u200E{n}\u2028", "t:\u200E|{n/1}|t:\u2028|"},
      {"{\u2028n\u2029}", "{n/1}|"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto m = parseMessage(c.in);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    EXPECT_EQ(dump(m->nodes()), c.want);
    EXPECT_EQ(m->String(), c.in);
  }
}

TEST(MessageSyntax, Errors) {
  struct Case {
    std::string in, err;
    std::int64_t offset;
  } cases[] = {
      {"{}", "an argument has no name", 1},
      {"{n, plural, one {x}}", "the plural argument \"n\" has no other case", 20},
      {"a}b", "unmatched }", 1},
      {"{2n}", "\"2n\" is not an argument name", 3},
      {"{07}", "\"07\" is not an argument name", 3},
      {"{n", "unclosed argument {n", 2},
      {"{n x}", "expected , or } after the argument name \"n\"", 3},
      {"{n,}", "the argument \"n\" has no type", 3},
      {"{n, money}",
       "unknown argument type \"money\" (want number, date, time, plural, "
       "selectordinal or select)",
       9},
      {"{n, number,  }", "the number argument \"n\" has an empty style", 13},
      {"{n, number", "unclosed argument {n, number", 10},
      {"{n, date x}", "unclosed argument {n, date", 9},
      {"{n, plural}", "expected , after plural", 10},
      {"{n, plural, offset:x other {}}", "offset: needs a number", 19},
      {"{n, plural, offset:1234567890123456 other {}}", "offset: needs a number", 35},
      {"{n, plural, ", "unclosed plural argument \"n\"", 12},
      {"{n, plural, one{x} other{y} one{z}}", "the plural argument \"n\" has the case one twice",
       31},
      {"{n, plural, =.5 {x} other {y}}", "=.5 is not a number", 15},
      {"{n, plural, =5. {x} other {y}}", "=5. is not a number", 15},
      {"{n, plural, =1.2.3 {x} other {y}}", "=1.2.3 is not a number", 18},
      {"{n, plural, = {x} other {y}}", "= is not a number", 13},
      {"{n, select, =1 {x} other {y}}", "expected a case of the select argument \"n\"", 12},
      {"{n, plural, few {x} lots {y}}",
       "\"lots\" is not a plural category (zero, one, two, "
       "few, many, other)",
       24},
      {"{n, select, a x}", "expected { after the case a", 14},
      {"{n, select, a {x", "unclosed case a", 16},
      {"{n, number, x", "unclosed style", 13},
      {"{n, number, 'x}", "unclosed quote in a style", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto m = parseMessage(c.in);
    ASSERT_FALSE(m.has_value());
    const SyntaxError* se = base::As<SyntaxError>(m.error());
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->Err, c.err);
    EXPECT_EQ(se->Offset, c.offset);
    EXPECT_EQ(se->Message, c.in);
  }
  auto m = parseMessage("a}b");
  EXPECT_EQ(m.error().message(), "i18n: unmatched } at offset 1 of \"a}b\"");
}

TEST(MessageSyntax, NestingLimit) {
  auto nest = [](int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "{n, plural, other {";
    s += "x";
    for (int i = 0; i < levels; ++i) s += "}}";
    return s;
  };
  EXPECT_TRUE(parseMessage(nest(32)).has_value());
  auto deep = parseMessage(nest(33));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(base::As<SyntaxError>(deep.error())->Err, "arguments nest too deep");
}

TEST(MessageSyntax, ArgsAndCases) {
  auto m = parseMessage("{a} {b, number} {a, plural, other {{c, date}}}");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Args(), (std::vector<Arg>{{"a", "plural"}, {"b", "number"}, {"c", "date"}}));

  auto n = parseMessage(
      "{g, select, f {{n, plural, =0 {x} one {y} other {z}}} other {{n, plural, one {w} "
      "many {v} other {u}}}} {n, selectordinal, few {t} other {s}}");
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->Cases("n"), (std::vector<std::string>{"=0", "one", "other", "many", "few"}));
  EXPECT_EQ(n->Cases("g"), (std::vector<std::string>{"f", "other"}));
  EXPECT_TRUE(n->Cases("missing").empty());
  EXPECT_EQ(n->Args(), (std::vector<Arg>{{"g", "select"}, {"n", "plural"}}));
}

TEST(MessageSyntax, PatternProperties) {
  for (char32_t r : {U'\t', U'\r', U' ', U'\u0085', U'\u200E', U'\u2029'})
    EXPECT_TRUE(isPatternSpace(r));
  for (char32_t r : {U'a', U'\u00A0', U'\u3000'}) EXPECT_FALSE(isPatternSpace(r));
  for (char32_t r :
       {U'!', U'/', U'@', U'`', U'~', U'\u00A7', U'\u00D7', U'\u2190', U'\u3008', U'\uFE46'}) {
    EXPECT_TRUE(isPatternSyntax(r)) << static_cast<int>(r);
  }
  for (char32_t r : {U'0', U'_', U'a', U'\u00A8', U'\u2054', U'\u3004', U'\u540D'}) {
    EXPECT_FALSE(isPatternSyntax(r)) << static_cast<int>(r);
  }
}

}  // namespace
}  // namespace vantu::i18n
