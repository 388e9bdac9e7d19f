#include "internal/quib/inputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/errorf.h"
#include "internal/quib/quib.h"
#include "internal/quib/testutil_test.h"
#include "pellam/json/json.h"

namespace dorvel::quib {
namespace {

using testing::isParseError;
using testing::parseText;
using testing::readTestdata;
using testing::withRoot;

DashboardDefinition parseOK(std::string_view doc) {
  auto def = parseText(doc);
  EXPECT_TRUE(def) << def.error().message();
  return def ? *def : DashboardDefinition{};
}

TEST(Inputs, EveryTypeWithDefaultsOptionsAndTranslations) {
  DashboardDefinition def = parseOK(readTestdata("inputs.quib"));
  ASSERT_EQ(def.Inputs.size(), 9u);
  const InputDecl& host = def.Inputs[0];
  EXPECT_EQ(host.Name, "host");
  EXPECT_EQ(host.Type, "string");
  EXPECT_TRUE(host.Required);
  EXPECT_EQ(host.Default, base::Dynamic("example.invalid"));
  EXPECT_EQ(host.Label, "Host");
  EXPECT_EQ(host.Help, "Server name");
  EXPECT_EQ(host.Placeholder, "name.example");
  EXPECT_TRUE(host.Options.empty());  // an option under a string input is ignored
  EXPECT_EQ(host.Locales, (std::vector<InputLocale>{{"de", "Server", "Name des Servers", ""},
                                                    {"ja", "", "", "  kept as written  "}}));

  EXPECT_EQ(def.Inputs[1].Name, "api.key-2");
  EXPECT_FALSE(def.Inputs[1].Default.has_value());

  const InputDecl& ratio = def.Inputs[2];
  ASSERT_TRUE(ratio.Default && ratio.Default->is_double());
  EXPECT_EQ(ratio.Default->as_double(), 1000.0);
  const InputDecl& count = def.Inputs[3];
  ASSERT_TRUE(count.Default && count.Default->is_int());
  EXPECT_EQ(count.Default->as_int(), -42);
  EXPECT_EQ(def.Inputs[4].Default, base::Dynamic(false));

  const InputDecl& unit = def.Inputs[5];
  EXPECT_EQ(unit.Default, base::Dynamic("c"));
  ASSERT_EQ(unit.Options.size(), 2u);
  EXPECT_EQ(unit.Options[0], (InputOption{"c", "Celsius", {{"de", "Grad Celsius", "", ""}}}));
  EXPECT_EQ(unit.Options[1], (InputOption{"f", "f", {}}));  // no label: the value

  EXPECT_EQ(def.Inputs[6].Default, base::Dynamic(""));  // not required: empty is a value
  EXPECT_EQ(def.Inputs[7].Default, base::Dynamic("Ctrl+Shift+K"));
  EXPECT_EQ(def.Inputs[8].Name, "Host");  // names are case-sensitive
}

// Contents of the inputs block, each with the ParseError it must give.
void expectInputErrors(std::vector<testing::ErrCase> cases) {
  testing::expectErrorsInRoot(std::move(cases), "inputs");
}

TEST(Inputs, DeclarationErrors) {
  expectInputErrors({
      {R"(<input name="a" type="Text"/>)", "inputs/input@type", "unknown input type \"Text\""},
      {R"(<input name="a"/>)", "inputs/input@type", "unknown input type \"\""},
      {R"(<input type="string"/>)", "inputs/input@name", "required attribute missing"},
      {R"(<input name="" type="string"/>)", "inputs/input@name", "required attribute missing"},
      {R"(<input name="api key" type="string"/>)", "inputs/input@name",
       "input name must contain only ASCII letters, digits, dots, underscores or hyphens"},
      {"<input name=\"\u043a\u043b\u044e\u0447\" type=\"string\"/>", "inputs/input@name",
       "input name must contain only ASCII letters, digits, dots, underscores or hyphens"},
      {R"(<input name="host" type="string"/><input name="host" type="bool"/>)", "inputs/input@name",
       "duplicate input name \"host\""},
      // required is read as it comes, before the name is checked.
      {R"(<input required="yes"/>)", "inputs/input@required", "invalid bool \"yes\""},
      {R"(<input name="k" type="secret" default=""/>)", "inputs/input@default",
       "secret inputs cannot declare a default"},
      {R"(<input name="b" type="bool" default="True"/>)", "inputs/input@default",
       "invalid bool \"True\""},
      {R"(<input name="n" type="number" default=""/>)", "inputs/input@default",
       "invalid number default \"\""},
      {R"(<input name="n" type="number" default="1e400"/>)", "inputs/input@default",
       "invalid number default \"1e400\""},
      {R"(<input name="n" type="number" default="-Infinity"/>)", "inputs/input@default",
       "input \"n\" has wrong type or value (declared number)"},
      {R"(<input name="i" type="integer" default="4.2"/>)", "inputs/input@default",
       "invalid integer default \"4.2\""},
      {R"(<input name="i" type="integer" default="9223372036854775808"/>)", "inputs/input@default",
       "invalid integer default \"9223372036854775808\""},
      {R"(<input name="s" type="string" required="true" default=""/>)", "inputs/input@default",
       "input \"s\" has wrong type or value (declared string)"},
      {R"(<input name="sel" type="select"/>)", "inputs/input",
       "select input requires at least one <option>"},
      {R"(<input name="sel" type="select" default="c"><option value="a"/><option value="b"/></input>)",
       "inputs/input@default", "default \"c\" is not a declared option value"},
      {R"(<input name="sel" type="select" default=""><option value="a"/></input>)",
       "inputs/input@default", "default \"\" is not a declared option value"},
      {R"(<input name="sel" type="select"><option label="A"/></input>)",
       "inputs/input/option@value", "required attribute missing"},
      {R"(<input name="sel" type="select"><option value="a"/><option value="a" label="again"/></input>)",
       "inputs/input/option@value", "duplicate option value \"a\""},
      {R"(<input name="s" type="string"><locale label="x"/></input>)", "inputs/input/locale@lang",
       "required attribute missing"},
      {R"(<input name="s" type="string"><locale lang="en_US"/></input>)",
       "inputs/input/locale@lang", "expected a valid BCP 47 language tag"},
      {R"(<input name="sel" type="select"><option value="a"><locale lang="de"/><locale lang="DE"/></option></input>)",
       "inputs/input/option/locale@lang", "duplicate locale \"de\""},
      {R"(<input name="s" type="string">label</input>)", "inputs/input",
       "unexpected text \"label\""},
      {R"(text<input name="s" type="string"/>)", "inputs", "unexpected text \"text\""},
      // A secret's default is refused before its type would be looked at any further.
      {R"(<input name="k" type="secret" default="x"><bad/></input>)", "inputs/input@default",
       "secret inputs cannot declare a default"},
  });
}

// One file per shape of malformed block, with the complete error text it must give.
TEST(Inputs, MalformedFixtures) {
  struct Case {
    const char* file;
    const char* text;
  } cases[] = {
      {"inputs-select-without-options.quib",
       "inputs/input: select input requires at least one <option>"},
      {"inputs-nan-default.quib",
       "inputs/input@default: input \"ratio\" has wrong type or value (declared number)"},
      {"inputs-duplicate-locale.quib", "inputs/input/locale@lang: duplicate locale \"en-US\""},
      {"inputs-text-in-locale.quib", "locale: <locale> must be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto def = parseText(readTestdata(c.file));
    ASSERT_FALSE(def);
    EXPECT_EQ(def.error().message(), c.text);
  }
}

TEST(Inputs, FloatDefaults) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1e3", 1000.0},
      {"-2.5", -2.5},
      {"+.5", 0.5},
      {"5.", 5.0},
      {"1_000.000_5", 1000.0005},
      {"0x1.8p1", 3.0},
      {"0x_1p-2", 0.25},
      {"-0X1P+4", -16.0},
      {"1e-400", 0.0},  // underflow is zero
      {"inf", inf},
      {"-Infinity", -inf},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"1_.5", std::nullopt},
      {"0x1", std::nullopt},  // a hexadecimal mantissa needs its exponent
      {"0x", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {".", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1e400", std::nullopt},
      {"0x1p99999", std::nullopt},
      {"+nan", std::nullopt},
      {"infinit", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseFloatLiteral(c.text), c.value);
  }
  std::optional<double> nan = parseFloatLiteral("nAn");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Inputs, IntegerDefaults) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"42", 42},
      {"+7", 7},
      {"007", 7},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775809", std::nullopt},
      {"1_000", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parseScalarDefault("p", InputType("integer"), c.text);
    ASSERT_EQ(bool(v), c.value.has_value());
    if (v) {
      EXPECT_EQ(v->as_int(), *c.value);
    }
  }
}

InputDecl decl(std::string type, bool required = false) {
  InputDecl d;
  d.Name = "in";
  d.Type = InputType(std::move(type));
  d.Required = required;
  d.Options = {{"a", "A", {}}, {"b", "B", {}}};
  return d;
}

TEST(Inputs, CheckInputValue) {
  struct Case {
    const char* type;
    bool required;
    base::Dynamic value;
    bool ok;
  } cases[] = {
      {"integer", false, base::Dynamic(), true},  // absent
      {"integer", true, base::Dynamic(), false},
      {"number", false, base::Dynamic(), true},
      {"string", false, base::Dynamic(), false},
      {"integer", false, base::Dynamic(3.0), true},
      {"integer", false, base::Dynamic(2.5), false},
      {"integer", false, base::Dynamic(1.5f), false},
      {"integer", false, base::Dynamic::Box(pellam::json::Number("3")), true},
      {"integer", false, base::Dynamic::Box(pellam::json::Number("3.5")), false},
      {"number", false, base::Dynamic::Box(pellam::json::Number("1e999")), false},
      {"number", false, base::Dynamic::Box(std::int32_t{-7}), true},
      {"number", false, base::Dynamic::Box(std::uint64_t{7}), true},
      {"number", false, base::Dynamic::Box(0.5f), true},
      // Small integer kinds are not among the numeric kinds of input values.
      {"number", false, base::Dynamic::Box(std::uint16_t{7}), false},
      {"number", false, base::Dynamic(std::numeric_limits<double>::infinity()), false},
      {"number", false, base::Dynamic(std::nan("")), false},
      {"number", false, base::Dynamic("1"), false},
      {"integer", false, base::Dynamic(std::uint64_t{UINT64_MAX}), true},
      {"string", false, base::Dynamic(""), true},
      {"string", true, base::Dynamic(""), false},
      {"string", true, base::Dynamic(1), false},
      {"file", true, base::Dynamic("C:\\x"), true},
      {"shortcut", false, base::Dynamic(true), false},
      {"select", false, base::Dynamic("a"), true},
      {"select", false, base::Dynamic("A"), false},
      {"select", false, base::Dynamic(""), false},
      {"bool", false, base::Dynamic(false), true},
      {"bool", false, base::Dynamic("true"), false},
      {"secret", false, base::Dynamic("s3cret"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.required ? " required " : " ") +
                 std::to_string(&c - cases));
    auto st = CheckInputValue(c.value, decl(c.type, c.required));
    EXPECT_EQ(bool(st), c.ok);
    if (!st) {
      EXPECT_EQ(st.error().message(),
                "input \"in\" has wrong type or value (declared " + std::string(c.type) + ")");
    }
  }
}

const char* const kTranslated = R"(<inputs>
  <input name="host" type="string" label="Host" help="Server name">
    <locale lang="de" label="Server"/>
    <locale lang="fr" help="Nom du serveur" placeholder="nom"/>
  </input>
  <input name="port" type="integer" default="8080"/>
  <input name="token" type="secret"/>
  <input name="unit" type="select" default="c">
    <option value="c" label="Celsius"><locale lang="de" label="Grad Celsius"/></option>
    <option value="f"/>
  </input>
</inputs>)";

TEST(Inputs, LocalizedTexts) {
  DashboardDefinition def = parseOK(withRoot(kTranslated));
  const InputDecl host = def.InputField("host").value();
  EXPECT_EQ(host.DisplayLabel("de"), "Server");
  EXPECT_EQ(host.DisplayLabel("de-AT"), "Server");  // the best language match
  EXPECT_EQ(host.DisplayLabel("fr"), "Host");       // translation without a label
  EXPECT_EQ(host.DisplayLabel("ja"), "Host");
  EXPECT_EQ(def.InputField("port")->DisplayLabel("de"), "port");  // no label at all: the name

  InputDecl fr = host.Localized("fr");
  EXPECT_EQ(fr.Label, "Host");
  EXPECT_EQ(fr.Help, "Nom du serveur");
  EXPECT_EQ(fr.Placeholder, "nom");
  EXPECT_EQ(host.Help, "Server name");  // the declaration itself is unchanged

  const InputDecl unit = def.InputField("unit").value();
  InputDecl de = unit.Localized("de");
  EXPECT_EQ(de.Options[0].Label, "Grad Celsius");
  EXPECT_EQ(de.Options[1].Label, "f");
  EXPECT_EQ(unit.Localized("en").Options[0].Label, "Celsius");
  EXPECT_EQ(unit.Options[0].Label, "Celsius");
  EXPECT_FALSE(def.InputField("Unit").has_value());
}

TEST(Inputs, DefaultsAndReferences) {
  DashboardDefinition def = parseOK(withRoot(kTranslated));
  InputValues defaults = def.DefaultInputs();
  EXPECT_EQ(defaults, (InputValues{{"port", base::Dynamic(8080)}, {"unit", base::Dynamic("c")}}));
  // A secret input never contributes a default, even one set outside the parser.
  def.Inputs[2].Default = base::Dynamic("s3cret");
  EXPECT_EQ(def.DefaultInputs().count("token"), 0u);

  struct Case {
    const char* text;
    const char* lang;
    const char* want;
  } cases[] = {
      {"{{ inputs.host }}:8080", "de", "<Server>:8080"},
      {"{{inputs.host}}:{{ inputs.port }}", "en", "<Host>:<port>"},
      {"http://{{ inputs.nope }}/", "en", "http://<nope>/"},
      {"{{ inputs.host", "en", "{{ inputs.host"},
      {"{{\t inputs.host\n}}", "en", "<Host>"},
      {"{{ inputs. host }}", "en", "{{ inputs. host }}"},
      {"no references", "en", "no references"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(def.DescribeInputReferences(c.text, c.lang), c.want);
  }
}

TEST(Inputs, ValidateInputs) {
  DashboardDefinition def = parseOK(withRoot(kTranslated));
  EXPECT_TRUE(def.ValidateInputs({}));
  EXPECT_TRUE(def.ValidateInputs({{"host", base::Dynamic("h")}, {"port", base::Dynamic(1)}}));
  struct Case {
    InputValues values;
    const char* text;
  } cases[] = {
      {{{"nope", base::Dynamic("x")}}, "undeclared input \"nope\""},
      {{{"token", base::Dynamic("valid text")}},
       "input \"token\" is secret; use PUT /secrets/:name"},
      {{{"port", base::Dynamic("80")}},
       "input \"port\" has wrong type or value (declared integer)"},
      {{{"unit", base::Dynamic("k")}}, "input \"unit\" has wrong type or value (declared select)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto st = def.ValidateInputs(c.values);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.text);
    EXPECT_EQ(base::As<ParseError>(st.error()), nullptr);  // plain errors, no path
  }
}

TEST(Inputs, NamePattern) {
  for (const char* ok : {"a", "api.key-2", "A_b.C-9", "..."}) EXPECT_TRUE(validInputName(ok)) << ok;
  for (const char* bad : {"", "a b", "a\n", "a/b", "\u00e9", "a{"})
    EXPECT_FALSE(validInputName(bad)) << bad;
}

}  // namespace
}  // namespace dorvel::quib
