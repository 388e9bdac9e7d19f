// The inputs block, typed defaults, translations of input texts and the checks of input values.
#include "internal/quib/inputs.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/ascii.h"
#include "base/errorf.h"
#include "internal/quib/blocks_internal.h"
#include "internal/quib/metadata.h"
#include "internal/quib/quib.h"
#include "internal/quib/xml_reader_internal.h"
#include "pellam/json/json.h"

namespace dorvel::quib {

using base::ascii::EqualFold;
using base::ascii::IsDigit;
using base::ascii::IsHexDigit;
using base::ascii::Lower;

namespace {

// Compiled once and shared read-only by every thread.
const RE2& inputNamePattern() {
  static const RE2 re("^[A-Za-z0-9_.-]+$");
  return re;
}

const RE2& inputRefPattern() {
  static const RE2 re(R"(\{\{\s*inputs\.([A-Za-z0-9_.-]+)\s*\}\})");
  return re;
}

constexpr std::string_view kInputTypes[] = {"string", "number", "integer", "bool",
                                            "select", "file",   "secret",  "shortcut"};

bool knownInputType(std::string_view t) {
  return std::find(std::begin(kInputTypes), std::end(kInputTypes), t) != std::end(kInputTypes);
}

std::string_view view(const re2::StringPiece& p) { return {p.data(), p.size()}; }

// Underscores may stand only between two digits, or between a base prefix and a digit.
bool underscoresOK(std::string_view s) {
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) ++i;
  char saw = '^';
  bool hex = false;
  if (s.size() - i >= 2 && s[i] == '0' && Lower(s[i + 1]) == 'x') {
    i += 2;
    saw = '0';
    hex = true;
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (IsDigit(c) || (hex && IsHexDigit(c))) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// The digits of a mantissa with an optional point: how many there are, and the place of the
// first non-zero one (1 for the units digit, 2 for the tens, 0 for the first fraction digit,
// -1 for the second ...), which tells an overflow from an underflow.
struct Mantissa {
  std::size_t digits = 0;
  std::int64_t place = 0;
};

Mantissa scanMantissa(std::string_view s, std::size_t& i, bool hex) {
  Mantissa m;
  bool point = false;
  bool nonzero = false;
  std::int64_t before = 0;  // integer digits from the first non-zero one on
  std::int64_t zeros = 0;   // fraction zeros before the first non-zero digit
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!(hex ? IsHexDigit(c) : IsDigit(c))) break;
    ++m.digits;
    if (c != '0') nonzero = true;
    if (!point && nonzero) ++before;
    if (point && !nonzero) ++zeros;
  }
  m.place = before > 0 ? before : -zeros;
  return m;
}

}  // namespace

std::optional<double> parseFloatLiteral(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view s = text;
  bool negative = false;
  bool signed_ = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    signed_ = true;
    s.remove_prefix(1);
  }
  if (EqualFold(s, "inf") || EqualFold(s, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (!signed_ && EqualFold(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  if (s.find('_') != std::string_view::npos && !underscoresOK(text)) return std::nullopt;
  std::string clean;
  clean.reserve(s.size());
  for (char c : s) {
    if (c != '_') clean.push_back(c);
  }
  bool hex = clean.size() > 2 && clean[0] == '0' && Lower(clean[1]) == 'x';
  std::size_t i = hex ? 2 : 0;
  const std::size_t mant_start = i;
  Mantissa m = scanMantissa(clean, i, hex);
  if (m.digits == 0) return std::nullopt;
  std::int64_t exponent = 0;
  bool has_exponent = false;
  if (i < clean.size() && Lower(clean[i]) == (hex ? 'p' : 'e')) {
    ++i;
    bool eneg = false;
    if (i < clean.size() && (clean[i] == '+' || clean[i] == '-')) eneg = clean[i++] == '-';
    std::size_t e0 = i;
    for (; i < clean.size() && IsDigit(clean[i]); ++i) {
      if (exponent < 100000000) exponent = exponent * 10 + (clean[i] - '0');
    }
    if (i == e0) return std::nullopt;
    if (eneg) exponent = -exponent;
    has_exponent = true;
  }
  if (i != clean.size()) return std::nullopt;
  // A hexadecimal mantissa needs its binary exponent.
  if (hex && !has_exponent) return std::nullopt;
  double v = 0;
  const char* b = clean.data() + mant_start;
  const char* e = clean.data() + clean.size();
  auto r = std::from_chars(b, e, v, hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ptr != e && r.ec != std::errc::result_out_of_range) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // The value is too large (refused) or too small (zero): the first significant digit's place
    // value decides which.
    std::int64_t place = hex ? 4 * m.place + exponent : m.place + exponent;
    if (place > 0) return std::nullopt;
    v = 0;
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  if (std::isinf(v)) return std::nullopt;
  return negative ? -v : v;
}

namespace {

// A decimal 64-bit signed integer with an optional sign.
std::optional<std::int64_t> parseInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || !std::all_of(s.begin(), s.end(), IsDigit)) return std::nullopt;
  std::uint64_t mag = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (r.ec != std::errc()) return std::nullopt;
  constexpr std::uint64_t kMaxNeg = std::uint64_t{1} << 63;
  if (negative) {
    if (mag > kMaxNeg) return std::nullopt;
    return mag == kMaxNeg ? std::numeric_limits<std::int64_t>::min()
                          : -static_cast<std::int64_t>(mag);
  }
  if (mag >= kMaxNeg) return std::nullopt;
  return static_cast<std::int64_t>(mag);
}

// The value as a double when it is one of the numeric kinds input values may hold: the integers
// and floats a Dynamic holds, boxed 32- and 64-bit signed integers, unsigned 64-bit integers,
// 32- and 64-bit floats, and a JSON number kept as its text.
std::optional<double> numericValue(const base::Dynamic& v) {
  if (v.is_int()) return static_cast<double>(v.as_int());
  if (v.is_uint()) return static_cast<double>(v.as_uint());
  if (v.is_double()) return v.as_double();
  if (!v.is_boxed()) return std::nullopt;
  const base::TypeDesc* t = v.type();
  const void* p = v.data();
  if (t == nullptr || p == nullptr) return std::nullopt;
  if (t == base::TypeOf<pellam::json::Number>()) {
    return parseFloatLiteral(*static_cast<const std::string*>(p));
  }
  switch (t->kind) {
    case base::Kind::kInt32:
      return static_cast<double>(*static_cast<const std::int32_t*>(p));
    case base::Kind::kInt64:
      return static_cast<double>(*static_cast<const std::int64_t*>(p));
    case base::Kind::kUint64:
      return static_cast<double>(*static_cast<const std::uint64_t*>(p));
    case base::Kind::kFloat32:
      return static_cast<double>(*static_cast<const float*>(p));
    case base::Kind::kFloat64:
      return *static_cast<const double*>(p);
    default:
      return std::nullopt;
  }
}

bool acceptsValue(const base::Dynamic& value, const InputDecl& decl) {
  const std::string& type = decl.Type.str();
  if (type == "number" || type == "integer") {
    if (value.is_null() && !decl.Required) return true;
    std::optional<double> f = numericValue(value);
    if (!f || !std::isfinite(*f)) return false;
    return type == "number" || std::trunc(*f) == *f;
  }
  if (type == "string" || type == "file" || type == "shortcut") {
    return value.is_string() && !(decl.Required && value.as_string().empty());
  }
  if (type == "select") {
    if (!value.is_string()) return false;
    std::string_view s = value.as_string();
    return std::any_of(decl.Options.begin(), decl.Options.end(),
                       [&](const InputOption& o) { return o.Value == s; });
  }
  if (type == "bool") return value.is_bool();
  return false;
}

template <typename List>
bool hasLocale(const List& list, std::string_view lang) {
  return std::any_of(list.begin(), list.end(),
                     [&](const InputLocale& l) { return l.Lang == lang; });
}

InputLocale pickLocale(const std::vector<InputLocale>& locales, std::string_view language) {
  return matchLocale(locales, language,
                     [](const InputLocale& l) -> const std::string& { return l.Lang; });
}

std::string firstNonEmpty(std::initializer_list<const std::string*> texts) {
  for (const std::string* t : texts) {
    if (!t->empty()) return *t;
  }
  return {};
}

base::Error parseError(std::string path, std::string message) {
  return newParseError(std::move(path), std::move(message));
}

base::Status parseOption(xmlDecoder& d, XMLToken el, std::vector<InputOption>& options) {
  filterAttrs(el, {"value", "label"});
  const std::string* value = attrValue(el, "value");
  if (value == nullptr || value->empty()) {
    return std::unexpected(parseError("inputs/input/option@value", "required attribute missing"));
  }
  InputOption opt;
  opt.Value = *value;
  const std::string* label = attrValue(el, "label");
  opt.Label = label != nullptr && !label->empty() ? *label : *value;
  if (std::any_of(options.begin(), options.end(),
                  [&](const InputOption& o) { return o.Value == opt.Value; })) {
    return std::unexpected(parseError("inputs/input/option@value",
                                      base::Sprintf("duplicate option value %q", opt.Value)));
  }
  auto st = eachChild(d, "inputs/input/option",
                      [&opt](xmlDecoder& dd, const XMLToken& child) -> base::Status {
                        if (child.Name.Local == "locale") {
                          return parseInputLocale(dd, child, "inputs/input/option/locale",
                                                  {"lang", "label"}, opt.Locales);
                        }
                        return dd.Skip();
                      });
  if (!st) return st;
  options.push_back(std::move(opt));
  return {};
}

base::Status parseInput(xmlDecoder& d, XMLToken el, std::vector<InputDecl>& inputs) {
  filterAttrs(el, {"name", "type", "required", "default", "label", "help", "placeholder"});
  InputDecl decl;
  const std::string* name = nullptr;
  const std::string* type = nullptr;
  const std::string* dflt = nullptr;
  for (const XMLAttr& a : el.Attrs) {
    const std::string& n = a.Name.Local;
    if (n == "required") {
      auto b = parseBoolAttr("inputs/input@required", a.Value);
      if (!b) return std::unexpected(b.error());
      decl.Required = *b;
    } else if (n == "name") {
      name = &a.Value;
    } else if (n == "type") {
      type = &a.Value;
    } else if (n == "default") {
      dflt = &a.Value;
    } else if (n == "label") {
      decl.Label = a.Value;
    } else if (n == "help") {
      decl.Help = a.Value;
    } else {
      decl.Placeholder = a.Value;
    }
  }
  if (name == nullptr || name->empty()) {
    return std::unexpected(parseError("inputs/input@name", "required attribute missing"));
  }
  if (!validInputName(*name)) {
    return std::unexpected(parseError(
        "inputs/input@name",
        "input name must contain only ASCII letters, digits, dots, underscores or hyphens"));
  }
  if (std::any_of(inputs.begin(), inputs.end(),
                  [&](const InputDecl& i) { return i.Name == *name; })) {
    return std::unexpected(
        parseError("inputs/input@name", base::Sprintf("duplicate input name %q", *name)));
  }
  decl.Name = *name;
  std::string type_text = type != nullptr ? *type : std::string();
  if (!knownInputType(type_text)) {
    return std::unexpected(
        parseError("inputs/input@type", base::Sprintf("unknown input type %q", type_text)));
  }
  decl.Type = InputType(type_text);
  const bool select = decl.Type == "select";
  if (dflt != nullptr) {
    if (decl.Type == "secret") {
      return std::unexpected(
          parseError("inputs/input@default", "secret inputs cannot declare a default"));
    }
    auto v = parseScalarDefault("inputs/input@default", decl.Type, *dflt);
    if (!v) return std::unexpected(v.error());
    decl.Default = std::move(*v);
  }
  auto st = eachChild(
      d, "inputs/input", [&decl, select](xmlDecoder& dd, const XMLToken& child) -> base::Status {
        if (child.Name.Local == "locale") {
          return parseInputLocale(dd, child, "inputs/input/locale",
                                  {"lang", "label", "help", "placeholder"}, decl.Locales);
        }
        if (select && child.Name.Local == "option") return parseOption(dd, child, decl.Options);
        return dd.Skip();
      });
  if (!st) return st;
  if (select) {
    if (decl.Options.empty()) {
      return std::unexpected(
          parseError("inputs/input", "select input requires at least one <option>"));
    }
    if (decl.Default) {
      const std::string v(decl.Default->as_string());
      if (std::none_of(decl.Options.begin(), decl.Options.end(),
                       [&](const InputOption& o) { return o.Value == v; })) {
        return std::unexpected(parseError(
            "inputs/input@default", base::Sprintf("default %q is not a declared option value", v)));
      }
    }
  } else if (decl.Default) {
    if (auto ok = CheckInputValue(*decl.Default, decl); !ok) {
      return std::unexpected(parseError("inputs/input@default", ok.error().message()));
    }
  }
  inputs.push_back(std::move(decl));
  return {};
}

}  // namespace

bool validInputName(std::string_view name) {
  return RE2::FullMatch(re2::StringPiece(name.data(), name.size()), inputNamePattern());
}

void forEachInputRef(std::string_view text,
                     const std::function<void(std::string_view ref, std::string_view name)>& fn) {
  const RE2& re = inputRefPattern();
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece m[2];
  std::size_t pos = 0;
  // Every match is at least "{{inputs.x}}" long, so the loop always moves on.
  while (pos < text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, m, 2)) {
    fn(view(m[0]), view(m[1]));
    pos = static_cast<std::size_t>(m[0].data() + m[0].size() - text.data());
  }
}

base::Result<base::Dynamic> parseScalarDefault(std::string_view path, const InputType& type,
                                               std::string_view text) {
  const std::string& t = type.str();
  if (t == "bool") {
    auto b = parseBoolAttr(path, text);
    if (!b) return std::unexpected(b.error());
    return base::Dynamic(*b);
  }
  if (t == "number") {
    std::optional<double> f = parseFloatLiteral(text);
    if (!f)
      return std::unexpected(
          newParseError(std::string(path), base::Sprintf("invalid number default %q", text)));
    return base::Dynamic(*f);
  }
  if (t == "integer") {
    std::optional<std::int64_t> i = parseInt64(text);
    if (!i)
      return std::unexpected(
          newParseError(std::string(path), base::Sprintf("invalid integer default %q", text)));
    return base::Dynamic(static_cast<long long>(*i));
  }
  if (t == "string" || t == "select" || t == "file" || t == "shortcut") return base::Dynamic(text);
  return std::unexpected(
      newParseError(std::string(path), base::Sprintf("type %q has no scalar default", t)));
}

base::Status parseInputLocale(xmlDecoder& d, const XMLToken& start, std::string_view path,
                              std::initializer_list<std::string_view> allowed,
                              std::vector<InputLocale>& list) {
  XMLToken el = start;
  filterAttrs(el, allowed);
  auto lang = localeLang(el, path);
  if (!lang) return std::unexpected(lang.error());
  if (hasLocale(list, *lang)) {
    return std::unexpected(
        newParseError(std::string(path) + "@lang", base::Sprintf("duplicate locale %q", *lang)));
  }
  InputLocale loc;
  loc.Lang = std::move(*lang);
  if (const std::string* v = attrValue(el, "label")) loc.Label = *v;
  if (const std::string* v = attrValue(el, "help")) loc.Help = *v;
  if (const std::string* v = attrValue(el, "placeholder")) loc.Placeholder = *v;
  if (auto st = expectEmpty(d, el); !st) return st;
  list.push_back(std::move(loc));
  return {};
}

base::Status parseInputs(xmlDecoder& d, const XMLToken&, DashboardDefinition& def) {
  return eachChild(d, "inputs", [&def](xmlDecoder& dd, const XMLToken& child) -> base::Status {
    if (child.Name.Local == "input") return parseInput(dd, child, def.Inputs);
    return dd.Skip();
  });
}

base::Status CheckInputValue(const base::Dynamic& value, const InputDecl& decl) {
  if (acceptsValue(value, decl)) return {};
  return std::unexpected(
      base::Errorf("input %q has wrong type or value (declared %s)", decl.Name, decl.Type.str()));
}

std::string InputDecl::DisplayLabel(std::string_view language) const {
  InputLocale tr = pickLocale(Locales, language);
  return firstNonEmpty({&tr.Label, &Label, &Name});
}

InputDecl InputDecl::Localized(std::string_view language) const {
  InputLocale tr = pickLocale(Locales, language);
  InputDecl out = *this;
  out.Label = firstNonEmpty({&tr.Label, &Label, &Name});
  out.Help = firstNonEmpty({&tr.Help, &Help});
  out.Placeholder = firstNonEmpty({&tr.Placeholder, &Placeholder});
  for (InputOption& o : out.Options) {
    InputLocale otr = pickLocale(o.Locales, language);
    o.Label = firstNonEmpty({&otr.Label, &o.Label, &o.Value});
  }
  return out;
}

std::optional<InputDecl> Definition::InputField(std::string_view name) const {
  for (const InputDecl& i : Inputs) {
    if (i.Name == name) return i;
  }
  return std::nullopt;
}

InputValues Definition::DefaultInputs() const {
  InputValues out;
  for (const InputDecl& i : Inputs) {
    if (i.Default && i.Type != "secret") out.emplace(i.Name, *i.Default);
  }
  return out;
}

std::string Definition::DescribeInputReferences(std::string_view text,
                                                std::string_view language) const {
  std::string out;
  std::size_t done = 0;
  forEachInputRef(text, [&](std::string_view ref, std::string_view name) {
    out.append(text.substr(done, static_cast<std::size_t>(ref.data() - text.data()) - done));
    const InputDecl* decl = nullptr;
    for (const InputDecl& i : Inputs) {
      if (i.Name == name) {
        decl = &i;
        break;
      }
    }
    out += '<';
    out += decl != nullptr ? decl->DisplayLabel(language) : std::string(name);
    out += '>';
    done = static_cast<std::size_t>(ref.data() + ref.size() - text.data());
  });
  out.append(text.substr(done));
  return out;
}

base::Status Definition::ValidateInputs(const InputValues& values) const {
  for (const auto& [name, value] : values) {
    const InputDecl* decl = nullptr;
    for (const InputDecl& i : Inputs) {
      if (i.Name == name) {
        decl = &i;
        break;
      }
    }
    if (decl == nullptr) return std::unexpected(base::Errorf("undeclared input %q", name));
    if (decl->Type == "secret") {
      return std::unexpected(base::Errorf("input %q is secret; use PUT /secrets/:name", name));
    }
    if (auto st = CheckInputValue(value, *decl); !st) return st;
  }
  return {};
}

}  // namespace dorvel::quib
