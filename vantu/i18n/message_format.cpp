// Formatting a parsed message: literal text is copied (through the pseudo-locale when one is
// active), argument values become locale-aware text, and plural, selectordinal and select
// arguments choose one of their cases.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/unicode.h"
#include "base/utf8.h"
#include "pellam/json/json.h"
#include "vantu/i18n/message.h"
#include "vantu/i18n/message_internal.h"
#include "vantu/i18n/number.h"
#include "vantu/i18n/pseudo.h"

namespace vantu::i18n {
namespace {

bool isTimeValue(const base::Dynamic& v, const formatServices& sv) {
  const timeSupport* t = sv.time;
  return t != nullptr && t->isTime != nullptr && t->isTime(v);
}

// Shortest text without exponent that reads back as the same value at its width.
template <typename F>
std::string shortestFixed(F v) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  std::string s(buf, end);
  if (s == "-0") s = "0";
  return s;
}

std::string trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto d = base::utf8::DecodeRune(s);
    if (!base::unicode::IsSpace(d.rune)) break;
    s.remove_prefix(d.width);
  }
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    auto d = base::utf8::DecodeRune(s.substr(start));
    if (!base::unicode::IsSpace(d.rune)) break;
    s.remove_suffix(s.size() - start);
  }
  return std::string(s);
}

template <typename T>
std::string intText(const void* p) {
  return std::to_string(*static_cast<const T*>(p));
}

std::optional<std::string> boxedInteger(const base::Dynamic& v) {
  const base::TypeDesc* t = v.type();
  const void* p = v.data();
  switch (t->kind) {
    case base::Kind::kInt8:
      return std::to_string(static_cast<int>(*static_cast<const std::int8_t*>(p)));
    case base::Kind::kInt16:
      return intText<std::int16_t>(p);
    case base::Kind::kInt32:
      return intText<std::int32_t>(p);
    case base::Kind::kInt64:
      return t->size == sizeof(long) ? intText<long>(p) : intText<long long>(p);
    case base::Kind::kUint8:
      return std::to_string(static_cast<unsigned>(*static_cast<const std::uint8_t*>(p)));
    case base::Kind::kUint16:
      return intText<std::uint16_t>(p);
    case base::Kind::kUint32:
      return intText<std::uint32_t>(p);
    case base::Kind::kUint64:
      return t->size == sizeof(unsigned long) ? intText<unsigned long>(p)
                                              : intText<unsigned long long>(p);
    default:
      return std::nullopt;
  }
}

// The text form a boxed value offers through its MarshalText hook.
std::optional<std::string> ownText(const base::Dynamic& v) {
  if (!v.is_boxed() || v.type() == nullptr) return std::nullopt;
  const base::TypeHooks& h = v.type()->hooks;
  base::Result<std::string> r = std::unexpected(base::Error());
  if (h.val_marshal_text) {
    r = h.val_marshal_text(v.data());
  } else if (h.ptr_marshal_text) {
    r = h.ptr_marshal_text(const_cast<void*>(v.data()));
  } else {
    return std::nullopt;
  }
  if (!r) return std::nullopt;
  return *r;
}

// A readable text for values of any other kind: their JSON form where they have one.
std::string genericText(const base::Dynamic& v) {
  if (auto j = pellam::json::Marshal(v)) return *j;
  return v.type() != nullptr ? "<" + v.type()->name + ">" : "<value>";
}

std::string operandsText(const Operands& o) {
  constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000ull;
  std::string s;
  if (o.I >= kTenTo18) {
    std::string tail = std::to_string(o.I - kTenTo18);
    s.assign(18 - std::min<std::size_t>(18, tail.size()), '0');
    s += tail;
  } else {
    s = std::to_string(o.I);
  }
  if (o.V > 0) {
    std::string f = std::to_string(o.F % kTenTo18);
    std::size_t v = static_cast<std::size_t>(std::min<std::int64_t>(o.V, 1000));
    if (f.size() < v) f.insert(0, v - f.size(), '0');
    s += "." + f;
  }
  return s;
}

std::string rfc3339(const base::Dynamic& v, const timeSupport* t) {
  return t != nullptr && t->rfc3339 != nullptr ? t->rfc3339(v) : genericText(v);
}

// Dates and times: a style "::skeleton", else a level from the style word.
std::string formatTime(std::string_view locale, const base::Dynamic& v, std::string_view kind,
                       std::string_view style, const formatServices& sv) {
  const timeSupport* t = sv.time;
  if (t == nullptr || t->formatDate == nullptr) return rfc3339(v, t);
  if (style.size() >= 2 && style.starts_with("::")) {
    return t->formatDate(locale, v, 0, 0, trimSpace(style.substr(2)));
  }
  int level = style == "full" ? 4 : style == "long" ? 3 : style == "short" ? 1 : 2;
  if (kind == "time") return t->formatDate(locale, v, 0, level, "");
  if (kind == "datetime") return t->formatDate(locale, v, 1, 1, "");
  return t->formatDate(locale, v, level, 0, "");
}

bool isFractionWord(std::string_view w) {
  return w.size() >= 2 && w[0] == '.' &&
         std::all_of(w.begin() + 1, w.end(), [](char c) { return c == '0' || c == '#'; });
}

std::string formatNumber(std::string_view locale, std::string_view text, bool exact,
                         std::string_view style, const formatServices& sv) {
  NumberOptions o;
  bool fixed = false;
  auto apply = [&](std::string_view w) {
    if (w == "integer" || w == "precision-integer") {
      o.Integer = o.HalfEven = true;
      fixed = true;
    } else if (w == "percent") {
      o.Percent = o.HalfEven = true;
      fixed = true;
    } else if (w == "group-off") {
      o.NoGrouping = true;
    } else if (w.size() >= 9 && w.starts_with("currency/")) {
      if (sv.currency != nullptr) {
        o.Currency = sv.currency(w.substr(9));
        fixed = true;
      }
    } else if (isFractionWord(w)) {
      o.MinFractionDigits = static_cast<int>(std::count(w.begin(), w.end(), '0'));
      o.MaxFractionDigits = static_cast<int>(w.size() - 1);
      fixed = true;
    }
  };
  if (style.starts_with("::")) {
    std::string_view rest = style.substr(2);
    std::size_t i = 0;
    while (i < rest.size()) {
      while (i < rest.size() && base::unicode::IsSpace(static_cast<unsigned char>(rest[i]))) ++i;
      std::size_t j = i;
      while (j < rest.size() && !base::unicode::IsSpace(static_cast<unsigned char>(rest[j]))) ++j;
      if (j > i) apply(rest.substr(i, j - i));
      i = j;
    }
  } else {
    apply(style);
  }
  if (exact && !fixed) {
    std::size_t dot = text.find('.');
    int digits = dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
    o.MinFractionDigits = o.MaxFractionDigits = std::min(digits, 100);
  }
  return NewNumberFormatter(locale, o)->formatDecimal(text);
}

std::string selectKey(const base::Dynamic& v) {
  if (v.is_bool()) return v.as_bool() ? "true" : "false";
  if (v.is_string()) return std::string(v.as_string());
  if (auto t = ownText(v)) return *t;
  if (auto n = toNumber(v)) return n->text;
  return genericText(v);
}

// The numeric value handed to the cases of a plural argument.
struct number {
  std::string text;
  bool exact = false;

  // The value less the offset, written as the text was.
  number minus(std::int64_t offset) const {
    if (offset == 0) return *this;
    number out = *this;
    if (text.find('.') == std::string::npos) {
      std::int64_t i = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
      if (ec == std::errc() && end == text.data() + text.size() &&
          i >= std::numeric_limits<std::int64_t>::min() + offset) {
        out.text = std::to_string(i - offset);
        return out;
      }
    }
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || end != text.data() + text.size()) return out;
    std::size_t dot = text.find('.');
    int digits = dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, d - static_cast<double>(offset),
                           std::chars_format::fixed, digits);
    if (r.ec == std::errc()) out.text.assign(buf, r.ptr);
    return out;
  }

  // Operands as the value would be shown by default (non-exact values rounded to three
  // fraction digits, half up, trailing zeros dropped).
  Operands shownOperands() const {
    if (exact) {
      auto o = parseOperands(text);
      return o ? *o : Operands{};
    }
    bool negative = false;
    std::string ip, fp;
    splitDecimal(text, negative, ip, fp);
    roundDigits(ip, fp, 3, 0, false);
    auto o = parseOperands(fp.empty() ? ip : ip + "." + fp);
    return o ? *o : Operands{};
  }
};

struct pluralContext {
  bool numeric = false;
  number num;
  const base::Dynamic* value = nullptr;
};

constexpr std::string_view kCategoryKeys[] = {"zero", "one", "two", "few", "many", "other"};

const msgCase* findCase(const msgNode& n, std::string_view key) {
  for (const auto& c : n.cases) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

std::string valueString(const base::Dynamic& v, std::string_view locale, const formatServices& sv);

class formatter {
 public:
  formatter(std::string_view locale, std::string_view pluralLang, const MessageArgs* args,
            const formatServices& services)
      : locale_(locale),
        pluralLang_(pluralLang),
        args_(args),
        services_(services),
        pseudo_(pseudoFor(locale)) {
    if (pseudo_) locale_ = pluralLang_;
  }

  std::string run(const std::vector<msgNode>& nodes) {
    walk(nodes, nullptr);
    if (pseudo_) return pseudo_->wrap(out_);
    return std::move(out_);
  }

 private:
  void walk(const std::vector<msgNode>& nodes, const pluralContext* ctx) {
    for (const auto& n : nodes) {
      switch (n.kind) {
        case nodeKind::Text:
          if (pseudo_) {
            out_ += pseudo_->text(n.text);
          } else {
            out_ += n.text;
          }
          break;
        case nodeKind::Pound:
          if (ctx == nullptr) {
            out_ += '#';
          } else if (ctx->numeric) {
            placeholder(formatNumber(locale_, ctx->num.text, ctx->num.exact, "", services_));
          } else {
            placeholder(valueString(*ctx->value, locale_, services_));
          }
          break;
        default:
          argument(n, ctx);
      }
    }
  }

  void placeholder(std::string_view s) {
    if (pseudo_) {
      out_ += pseudo_->placeholder(s);
    } else {
      out_ += s;
    }
  }

  void argument(const msgNode& n, const pluralContext* ctx) {
    const base::Dynamic* v = args_ ? args_->Get(n.text) : nullptr;
    if (v == nullptr) {
      out_ += '{';
      out_ += n.text;
      out_ += '}';
      return;
    }
    switch (n.kind) {
      case nodeKind::Simple:
        placeholder(valueString(*v, locale_, services_));
        return;
      case nodeKind::Number:
        if (auto num = toNumber(*v)) {
          placeholder(formatNumber(locale_, num->text, num->exact, n.style, services_));
        } else {
          placeholder(valueString(*v, locale_, services_));
        }
        return;
      case nodeKind::Date:
      case nodeKind::Time:
        if (isTimeValue(*v, services_)) {
          placeholder(formatTime(locale_, *v, n.kind == nodeKind::Date ? "date" : "time", n.style,
                                 services_));
        } else {
          placeholder(valueString(*v, locale_, services_));
        }
        return;
      case nodeKind::Plural:
      case nodeKind::SelectOrdinal:
        plural(n, *v);
        return;
      case nodeKind::Select: {
        std::string key = selectKey(*v);
        const msgCase* c = findCase(n, key);
        if (c == nullptr) c = findCase(n, "other");
        if (c != nullptr) walk(c->nodes, ctx);
        return;
      }
      default:
        return;
    }
  }

  void plural(const msgNode& n, const base::Dynamic& v) {
    auto num = toNumber(v);
    if (!num) {
      pluralContext ctx{false, {}, &v};
      if (const msgCase* c = findCase(n, "other")) walk(c->nodes, &ctx);
      return;
    }
    const msgCase* chosen = nullptr;
    if (!num->text.starts_with('-')) {
      if (auto ops = parseOperands(num->text)) {
        for (const auto& c : n.cases) {
          if (c.exact && c.ops.I == ops->I && c.ops.W == ops->W && c.ops.T == ops->T) {
            chosen = &c;
            break;
          }
        }
      }
    }
    number shown = number{num->text, num->exact}.minus(n.offset);
    if (chosen == nullptr) {
      Operands ops = shown.shownOperands();
      int cat = n.kind == nodeKind::Plural ? PluralCategory(pluralLang_, ops)
                                           : OrdinalCategory(pluralLang_, ops);
      std::string_view key = cat >= 0 && cat <= 5 ? kCategoryKeys[cat] : "other";
      chosen = findCase(n, key);
      if (chosen == nullptr) chosen = findCase(n, "other");
    }
    if (chosen == nullptr) return;
    pluralContext ctx{true, shown, nullptr};
    walk(chosen->nodes, &ctx);
  }

  std::string_view locale_;
  std::string_view pluralLang_;
  const MessageArgs* args_;
  const formatServices& services_;
  std::optional<pseudoMethod> pseudo_;
  std::string out_;
};

std::string valueString(const base::Dynamic& v, std::string_view locale, const formatServices& sv) {
  if (v.is_null()) return "";
  if (v.is_bool()) return v.as_bool() ? "true" : "false";
  if (isTimeValue(v, sv)) return formatTime(locale, v, "datetime", "short", sv);
  if (v.is_string()) return std::string(v.as_string());
  if (v.is_boxed() && v.type() != nullptr && v.type()->kind == base::Kind::kString) {
    return *static_cast<const std::string*>(v.data());
  }
  if (auto t = ownText(v)) return *t;
  if (auto n = toNumber(v)) return formatNumber(locale, n->text, n->exact, "", sv);
  return genericText(v);
}

}  // namespace

bool isDecimal(std::string_view s) {
  if (s.starts_with('-')) s.remove_prefix(1);
  auto digits = [](std::string_view d) {
    return !d.empty() &&
           std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::size_t dot = s.find('.');
  if (dot == std::string_view::npos) return digits(s);
  return digits(s.substr(0, dot)) && digits(s.substr(dot + 1));
}

std::optional<decimalNumber> toNumber(const base::Dynamic& v) {
  if (v.is_int()) return decimalNumber{std::to_string(v.as_int()), false};
  if (v.is_uint()) return decimalNumber{std::to_string(v.as_uint()), false};
  if (v.is_double()) {
    double d = v.as_double();
    if (!std::isfinite(d)) return std::nullopt;
    return decimalNumber{shortestFixed(d), false};
  }
  if (v.is_string()) {
    std::string t = trimSpace(v.as_string());
    if (!isDecimal(t)) return std::nullopt;
    return decimalNumber{std::move(t), true};
  }
  if (v.is_boxed() && v.type() != nullptr) {
    const base::TypeDesc* t = v.type();
    if (t == base::TypeOf<Operands>()) {
      return decimalNumber{operandsText(*static_cast<const Operands*>(v.data())), true};
    }
    if (t->IsInteger()) return decimalNumber{*boxedInteger(v), false};
    if (t->kind == base::Kind::kFloat32) {
      float f = *static_cast<const float*>(v.data());
      if (!std::isfinite(f)) return std::nullopt;
      return decimalNumber{shortestFixed(f), false};
    }
    if (t->kind == base::Kind::kFloat64) {
      double d = *static_cast<const double*>(v.data());
      if (!std::isfinite(d)) return std::nullopt;
      return decimalNumber{shortestFixed(d), false};
    }
  }
  return std::nullopt;
}

std::string valueString(const base::Dynamic& v, std::string_view locale) {
  return valueString(v, locale, kStandardServices);
}

std::string Message::Format(std::string_view locale, const MessageArgs* args) const {
  return format(locale, IsPseudo(locale) ? "en" : locale, args);
}

std::string Message::format(std::string_view formatLocale, std::string_view pluralLang,
                            const MessageArgs* args) const {
  return format(formatLocale, pluralLang, args, kStandardServices);
}

std::string Message::format(std::string_view formatLocale, std::string_view pluralLang,
                            const MessageArgs* args, const formatServices& services) const {
  return formatter(formatLocale, pluralLang, args, services).run(nodes());
}

}  // namespace vantu::i18n
