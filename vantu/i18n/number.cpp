// Number, percent and currency formatting over decimal digit strings.
#include "vantu/i18n/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "base/unicode.h"
#include "base/utf8.h"
#include "vantu/i18n/localedata.h"
#include "vantu/i18n/message.h"
#include "vantu/i18n/plural.h"

namespace vantu::i18n {

// The currency set-up a Currency value links to; one shared record.
struct currencyLink {};

namespace {

const currencyLink kCurrencyLink;
constexpr std::size_t kMaxCachedFormatters = 512;

bool isNumberChar(char c) { return c == '#' || c == '0' || c == ',' || c == '.' || c == '@'; }

// Splits a sub-pattern into prefix, number part and suffix; apostrophes quote.
void splitAffixes(std::string_view p, std::string_view& prefix, std::string_view& number,
                  std::string_view& suffix) {
  std::size_t first = std::string_view::npos, last = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\'') {
      quoted = !quoted;
    } else if (!quoted && isNumberChar(p[i])) {
      if (first == std::string_view::npos) first = i;
      last = i;
    }
  }
  if (first == std::string_view::npos) {
    prefix = p;
    number = suffix = {};
    return;
  }
  prefix = p.substr(0, first);
  number = p.substr(first, last + 1 - first);
  suffix = p.substr(last + 1);
}

// Resolves quotes and the "%", "-" and "+" symbols of an affix.
std::string affix(std::string_view a, const numberSystem& sys) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c == '\'') {
      if (i + 1 < a.size() && a[i + 1] == '\'') {
        out += '\'';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (!quoted && c == '%') {
      out += sys.percentSign;
    } else if (!quoted && c == '-') {
      out += sys.minus;
    } else if (!quoted && c == '+') {
      out += sys.plus;
    } else {
      out += c;
    }
  }
  return out;
}

int parseMinGrouping(std::string_view s) {
  if (s.empty() || s.size() > 3) return 1;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 1;
    v = v * 10 + (c - '0');
  }
  return v < 1 ? 1 : v;
}

std::unique_ptr<numberSystem> buildSystem(const localeData& d, std::size_t first) {
  auto sys = std::make_unique<numberSystem>();
  std::string_view digits = d.v[first];
  for (std::size_t i = 0; i < 10; ++i) {
    auto r = base::utf8::DecodeRune(digits);
    sys->digits[i] = std::string(digits.substr(0, r.width));
    digits.remove_prefix(r.width);
  }
  sys->latin = d.v[first] == "0123456789";
  sys->decimalSep = d.v[first + 1];
  sys->group = d.v[first + 2];
  sys->minus = d.v[first + 3];
  sys->plus = d.v[first + 4];
  sys->percentSign = d.v[first + 5];
  sys->exponential = d.v[first + 6];
  sys->infinity = d.v[first + 7];
  sys->nan = d.v[first + 8];
  sys->minGrouping = parseMinGrouping(d.v[213]);
  sys->decimal = parseNumberPattern(d.v[first + 9], *sys);
  sys->percent = parseNumberPattern(d.v[first + 10], *sys);
  return sys;
}

struct systemTable {
  std::array<std::once_flag, kLocaleCount> once;
  std::array<std::array<const numberSystem*, 2>, kLocaleCount> systems{};
};

systemTable& systems() {
  static systemTable* t = new systemTable;
  return *t;
}

// The affixes for a sign: negative, plain, or the plus form.
std::pair<std::string, std::string> affixes(const numberPattern& p, const numberSystem& sys,
                                            bool negative, bool plus) {
  if (negative) return {p.negPrefix, p.negSuffix};
  if (!plus) return {p.prefix, p.suffix};
  std::size_t a = sys.minus.empty() ? std::string::npos : p.negPrefix.find(sys.minus);
  std::size_t b = sys.minus.empty() ? std::string::npos : p.negSuffix.find(sys.minus);
  if (a == std::string::npos && b == std::string::npos) return {sys.plus + p.prefix, p.suffix};
  std::string pre = p.negPrefix, suf = p.negSuffix;
  if (a != std::string::npos) pre.replace(a, sys.minus.size(), sys.plus);
  if (b != std::string::npos) suf.replace(b, sys.minus.size(), sys.plus);
  return {pre, suf};
}

void writeDigits(std::string& out, const numberSystem& sys, std::string_view digits) {
  if (sys.latin) {
    out += digits;
    return;
  }
  for (char c : digits) out += sys.digits[static_cast<std::size_t>(c - '0')];
}

void writeInteger(std::string& out, const numberSystem& sys, const numberPattern& p,
                  std::string_view digits, bool grouping, int minimum) {
  std::size_t want = static_cast<std::size_t>(std::max({p.minInt, minimum, 0}));
  std::string padded;
  if (digits.size() < want) {
    padded.assign(want - digits.size(), '0');
    padded += digits;
    digits = padded;
  }
  std::size_t n = digits.size();
  std::size_t primary = static_cast<std::size_t>(p.primary);
  std::size_t secondary = static_cast<std::size_t>(p.secondary > 0 ? p.secondary : p.primary);
  if (!grouping || primary == 0 || n < primary + static_cast<std::size_t>(sys.minGrouping)) {
    writeDigits(out, sys, digits);
    return;
  }
  std::size_t first = (n - primary) % secondary;
  if (first == 0) first = secondary;
  if (first > n - primary) first = n - primary;
  writeDigits(out, sys, digits.substr(0, first));
  std::size_t pos = first;
  while (pos < n) {
    std::size_t remaining = n - pos;
    std::size_t size = remaining == primary ? primary : secondary;
    out += sys.group;
    writeDigits(out, sys, digits.substr(pos, size));
    pos += size;
  }
}

bool spacedChar(char32_t r) {
  return !base::unicode::IsSymbol(r) && !base::unicode::IsSeparator(r);
}

// Puts the currency sign at the "¤" of an affix, with CLDR's currency spacing when asked.
std::string place(std::string_view a, std::string_view sign, bool prefix, bool spaced) {
  static constexpr std::string_view kCurrencySign = "\u00A4";
  static constexpr std::string_view kNbsp = "\u00A0";
  std::size_t at = a.find(kCurrencySign);
  if (at == std::string_view::npos) return std::string(a);
  std::string s(sign);
  if (spaced && !sign.empty()) {
    if (prefix && at + kCurrencySign.size() == a.size()) {
      std::size_t start = sign.size() - 1;
      while (start > 0 && (static_cast<unsigned char>(sign[start]) & 0xC0) == 0x80) --start;
      if (spacedChar(base::utf8::DecodeRune(sign.substr(start)).rune)) s += kNbsp;
    } else if (!prefix && at == 0) {
      if (spacedChar(base::utf8::DecodeRune(sign).rune)) s = std::string(kNbsp) + s;
    }
  }
  std::string out(a.substr(0, at));
  out += s;
  out += a.substr(at + kCurrencySign.size());
  return out;
}

numberPattern placed(const numberPattern& p, std::string_view sign, bool spaced) {
  numberPattern q = p;
  q.prefix = place(p.prefix, sign, true, spaced);
  q.suffix = place(p.suffix, sign, false, spaced);
  q.negPrefix = place(p.negPrefix, sign, true, spaced);
  q.negSuffix = place(p.negSuffix, sign, false, spaced);
  return q;
}

std::string withSign(const numberPattern& p, const numberSystem& sys, SignDisplay display,
                     bool negative, std::string_view text) {
  std::pair<std::string, std::string> a;
  if (display == SignNever) {
    a = {p.prefix, p.suffix};
  } else if ((display == SignAlways || display == SignExceptZero) && !negative) {
    a = affixes(p, sys, false, true);
  } else {
    a = affixes(p, sys, negative, false);
  }
  return a.first + std::string(text) + a.second;
}

void initCurrency(NumberFormatter& f, const std::string& code) {
  const localeKey& key = *f.key;
  std::size_t index = key.data;
  auto slots = currencySlots(index);
  auto cf = std::make_shared<currencyFormat>();
  cf->base = *f.sys;
  cf->sys = *f.sys;
  std::size_t first = f.sys == numbersAt(index)[0] ? 0 : 4;
  if (!slots[first + 2].empty()) cf->sys.decimalSep = slots[first + 2];
  if (!slots[first + 3].empty()) cf->sys.group = slots[first + 3];
  std::string patText = f.o.Accounting ? slots[first + 1] : slots[first];

  std::string_view over;
  if (int oi = overrideIndex(code); oi >= 0 && !slots[14 + static_cast<std::size_t>(oi)].empty()) {
    over = slots[14 + static_cast<std::size_t>(oi)];
  } else if (auto rc = regionCurrency(key.tagRegion); !key.tagRegion.empty() && !rc.empty()) {
    if (int ri = overrideIndex(rc); ri >= 0 && !slots[14 + static_cast<std::size_t>(ri)].empty()) {
      over = slots[14 + static_cast<std::size_t>(ri)];
    }
  }
  if (!over.empty()) {
    std::size_t a = over.find('\0');
    std::size_t b = a == std::string_view::npos ? a : over.find('\0', a + 1);
    if (b != std::string_view::npos) {
      patText = std::string(over.substr(0, a));
      cf->sys.decimalSep = std::string(over.substr(a + 1, b - a - 1));
      cf->sys.group = std::string(over.substr(b + 1));
    }
  }
  f.o.Percent = false;

  const CurrencyDisplay* display = f.o.CurrencyDisplay;
  char kind = display ? display->kind : 's';
  cf->sign = code;
  if (kind != 'c') {
    auto [symbol, narrow] = currencySymbols(index, code);
    if (!symbol.empty()) cf->sign = symbol;
    if (kind == 'n' && !narrow.empty()) cf->sign = narrow;
  }
  bool longNames = display && display->names && over.empty();
  if (!longNames) {
    numberPattern p = parseNumberPattern(patText, cf->sys);
    cf->bare = placed(p, cf->sign, false);
    cf->pat = placed(p, cf->sign, true);
    cf->inner = cf->pat;
  } else {
    cf->inner = cf->sys.decimal;
    cf->longNames = true;
    std::array<std::string, 6> names;
    display->names(key, code, names);
    for (std::size_t i = 0; i < 6; ++i) {
      std::string unit = slots[8 + i].empty() ? slots[13] : slots[8 + i];
      std::size_t at = unit.find("{0}");
      std::string before = at == std::string::npos ? unit : unit.substr(0, at);
      std::string after = at == std::string::npos ? "" : unit.substr(at + 3);
      for (std::string* s : {&before, &after}) {
        if (std::size_t n = s->find("{1}"); n != std::string::npos) s->replace(n, 3, names[i]);
      }
      cf->units[i] = {before, after};
      numberPattern form = cf->inner;
      form.prefix = before + form.prefix;
      form.suffix = form.suffix + after;
      form.negPrefix = before + form.negPrefix;
      form.negSuffix = form.negSuffix + after;
      cf->forms[i] = form;
    }
    cf->pat = cf->bare = cf->forms[5];
  }
  f.pat = cf->pat;
  f.sys = &cf->sys;
  f.cur = cf;

  if (!f.o.Integer && f.o.Notation == nullptr) {
    int d = currencyDigits(code);
    bool minSet = f.o.MinFractionDigits > 0, maxSet = f.o.MaxFractionDigits > 0;
    if (!minSet && !maxSet) {
      f.min = f.max = d;
    } else if (!minSet) {
      f.min = std::min(f.max, d);
    } else if (!maxSet) {
      f.max = std::max(f.min, d);
    }
  }
}

void appendInt(std::string& k, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  k.append(buf, r.ptr);
  k += ',';
}

// The cache key of a (locale, options) pair, written into a reused per-thread buffer.
std::string_view cacheKey(std::string_view locale, const NumberOptions& o) {
  thread_local std::string k;
  k.assign(locale);
  k += '\x1f';
  k += static_cast<char>('0' + (o.Percent ? 1 : 0) + (o.Integer ? 2 : 0) + (o.NoGrouping ? 4 : 0) +
                         (o.HalfEven ? 8 : 0) + (o.Accounting ? 16 : 0));
  appendInt(k, o.MinFractionDigits);
  appendInt(k, o.MaxFractionDigits);
  appendInt(k, o.MinIntegerDigits);
  appendInt(k, static_cast<int>(o.Sign));
  k += o.Currency.code;
  k += ',';
  appendInt(k, static_cast<long long>(reinterpret_cast<std::uintptr_t>(o.Notation)));
  appendInt(k, static_cast<long long>(reinterpret_cast<std::uintptr_t>(o.CurrencyDisplay)));
  return k;
}

struct keyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct formatterCache {
  std::shared_mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const NumberFormatter>, keyHash, std::equal_to<>>
      m;
};

formatterCache& cache() {
  static formatterCache* c = new formatterCache;
  return *c;
}

}  // namespace

// Splits a decimal text: sign, integer digits without leading zeros ("0" when none), fraction.
void splitDecimal(std::string_view s, bool& negative, std::string& intDigits,
                  std::string& fracDigits) {
  negative = s.starts_with('-');
  if (s.starts_with('-') || s.starts_with('+')) s.remove_prefix(1);
  std::size_t dot = s.find('.');
  std::string_view ip = s.substr(0, dot);
  fracDigits = dot == std::string_view::npos ? std::string() : std::string(s.substr(dot + 1));
  std::size_t nz = ip.find_first_not_of('0');
  intDigits = nz == std::string_view::npos ? "0" : std::string(ip.substr(nz));
}

// Moves the decimal point two places to the right.
void shiftLeft(std::string& intDigits, std::string& fracDigits) {
  std::size_t moved = std::min<std::size_t>(2, fracDigits.size());
  intDigits += fracDigits.substr(0, moved);
  fracDigits.erase(0, moved);
  intDigits.append(2 - moved, '0');
  std::size_t nz = intDigits.find_first_not_of('0');
  intDigits = nz == std::string::npos ? "0" : intDigits.substr(nz);
}

// Rounds to p fraction digits, then trims trailing zeros down to min and pads up to it.
void roundDigits(std::string& intDigits, std::string& fracDigits, std::size_t p, std::size_t min,
                 bool halfEven) {
  if (fracDigits.size() > p) {
    char d = fracDigits[p];
    bool up = d > '5';
    if (d == '5') {
      up = true;
      if (halfEven && fracDigits.find_first_not_of('0', p + 1) == std::string::npos) {
        char before = p > 0 ? fracDigits[p - 1] : intDigits.back();
        up = (before - '0') % 2 == 1;
      }
    }
    std::string s = intDigits + fracDigits.substr(0, p);
    if (up) {
      std::size_t i = s.size();
      while (i > 0) {
        --i;
        if (s[i] == '9') {
          s[i] = '0';
          if (i == 0) s.insert(s.begin(), '1');
        } else {
          ++s[i];
          break;
        }
      }
    }
    intDigits = s.substr(0, s.size() - p);
    fracDigits = s.substr(s.size() - p);
  }
  while (fracDigits.size() > min && fracDigits.back() == '0') fracDigits.pop_back();
  if (fracDigits.size() < min) fracDigits.append(min - fracDigits.size(), '0');
}

numberPattern parseNumberPattern(std::string_view pattern, const numberSystem& sys) {
  numberPattern p;
  std::string_view pos = pattern, neg;
  bool hasNeg = false;
  if (std::size_t semi = pattern.find(';'); semi != std::string_view::npos) {
    pos = pattern.substr(0, semi);
    neg = pattern.substr(semi + 1);
    hasNeg = true;
  }
  std::string_view prefix, number, suffix;
  splitAffixes(pos, prefix, number, suffix);
  p.prefix = affix(prefix, sys);
  p.suffix = affix(suffix, sys);
  if (hasNeg) {
    std::string_view np, nn, ns;
    splitAffixes(neg, np, nn, ns);
    p.negPrefix = affix(np, sys);
    p.negSuffix = affix(ns, sys);
  } else {
    p.negPrefix = sys.minus + p.prefix;
    p.negSuffix = p.suffix;
  }
  std::size_t dot = number.find('.');
  std::string_view ip = number.substr(0, dot);
  std::string_view fp = dot == std::string_view::npos ? std::string_view() : number.substr(dot + 1);
  p.minInt = static_cast<int>(std::count(ip.begin(), ip.end(), '0'));
  p.maxFrac = static_cast<int>(fp.size());
  p.minFrac = static_cast<int>(std::count(fp.begin(), fp.end(), '0'));
  if (std::size_t last = ip.rfind(','); last != std::string_view::npos) {
    p.primary = p.secondary = static_cast<int>(ip.size() - last - 1);
    if (last > 0) {
      if (std::size_t prev = ip.rfind(',', last - 1); prev != std::string_view::npos) {
        p.secondary = static_cast<int>(last - prev - 1);
      }
    }
  }
  return p;
}

const std::array<const numberSystem*, 2>& numbersAt(std::size_t index) {
  systemTable& t = systems();
  std::call_once(t.once.at(index), [&] {
    const localeData& d = dataAt(index);
    const numberSystem* def = d.v[191].empty() ? nullptr : buildSystem(d, 191).release();
    const numberSystem* lat = d.v[202].empty() ? nullptr : buildSystem(d, 202).release();
    if (def == nullptr) def = lat;
    if (def == nullptr) def = buildSystem(dataAt(0), 191).release();
    t.systems[index] = {def, lat ? lat : def};
  });
  return t.systems[index];
}

Currency CurrencyOf(std::string_view code) {
  if (code.size() != 3) return {};
  Currency c;
  for (char ch : code) {
    if (ch >= 'a' && ch <= 'z') {
      ch = static_cast<char>(ch - 'a' + 'A');
    } else if (ch < 'A' || ch > 'Z') {
      return {};
    }
    c.code += ch;
  }
  c.link = &kCurrencyLink;
  return c;
}

std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view locale,
                                                          const NumberOptions& o) {
  formatterCache& c = cache();
  std::string_view k = cacheKey(locale, o);
  {
    std::shared_lock lock(c.mu);
    if (auto it = c.m.find(k); it != c.m.end()) return it->second;
  }
  auto f = std::make_shared<NumberFormatter>();
  f->key = &keyOf(locale);
  f->o = o;
  f->sys = numbersAt(f->key->data)[f->key->latn ? 1 : 0];
  f->pat = o.Percent ? f->sys->percent : f->sys->decimal;
  f->min = std::max(o.MinFractionDigits, 0);
  f->max = o.MaxFractionDigits;
  if (o.Integer) {
    f->min = f->max = 0;
  } else if (f->max <= 0) {
    f->max = f->pat.maxFrac;
  }
  if (f->max < f->min) f->max = f->min;
  if (o.Currency) initCurrency(*f, o.Currency.code);
  if (o.Notation != nullptr && o.Notation->init) o.Notation->init(*f);
  std::shared_ptr<const NumberFormatter> out = std::move(f);
  std::unique_lock lock(c.mu);
  if (c.m.size() > kMaxCachedFormatters) c.m.clear();
  c.m.insert_or_assign(std::string(cacheKey(locale, o)), out);
  return out;
}

std::size_t numberCacheSize() {
  formatterCache& c = cache();
  std::shared_lock lock(c.mu);
  return c.m.size();
}

std::string FormatNumber(std::string_view locale, const base::Dynamic& v, const NumberOptions& o) {
  return NewNumberFormatter(locale, o)->Format(v);
}

std::string NumberFormatter::Format(const base::Dynamic& v) const {
  double d = 0;
  bool isFloat = false;
  if (v.is_double()) {
    d = v.as_double();
    isFloat = true;
  } else if (v.is_boxed() && v.type() != nullptr && v.type()->kind == base::Kind::kFloat32) {
    d = *static_cast<const float*>(v.data());
    isFloat = true;
  }
  if (isFloat && !std::isfinite(d)) {
    const numberPattern& p = cur ? cur->bare : pat;
    if (std::isnan(d)) return withSign(p, *sys, o.Sign, false, sys->nan);
    return withSign(p, *sys, o.Sign, d < 0, sys->infinity);
  }
  auto n = toNumber(v);
  if (!n) return valueString(v, "");
  return formatDecimal(n->text);
}

std::string NumberFormatter::formatDecimal(std::string_view text) const {
  bool negative = false;
  std::string ip, fp;
  splitDecimal(text, negative, ip, fp);
  if (o.Percent) shiftLeft(ip, fp);
  if (o.Notation != nullptr && o.Notation->format) {
    return o.Notation->format(*this, *o.Notation, negative, ip, fp);
  }
  roundDigits(ip, fp, static_cast<std::size_t>(std::max(max, 0)),
              static_cast<std::size_t>(std::max(min, 0)), o.HalfEven);
  bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
  bool plus = false;
  switch (o.Sign) {
    case SignAuto:
      break;
    case SignNegative:
      negative = negative && !zero;
      break;
    case SignAlways:
      plus = !negative;
      break;
    case SignExceptZero:
      if (zero) {
        negative = false;
      } else {
        plus = !negative;
      }
      break;
    case SignNever:
      negative = false;
      break;
  }
  const numberPattern* p = &pat;
  if (cur && cur->longNames) {
    int c = pluralForm(ip, fp, 0);
    p = &cur->forms[static_cast<std::size_t>(c >= 0 && c <= 5 ? c : 5)];
  }
  auto [prefix, suffix] = affixes(*p, *sys, negative, plus);
  std::string out;
  out.reserve(ip.size() + fp.size() + 16);
  out += prefix;
  writeInteger(out, *sys, *p, ip, !o.NoGrouping, o.MinIntegerDigits);
  if (!fp.empty()) {
    out += sys->decimalSep;
    writeDigits(out, *sys, fp);
  }
  out += suffix;
  return out;
}

int NumberFormatter::pluralForm(std::string_view intDigits, std::string_view fracDigits,
                                int exponent) const {
  std::string s(intDigits);
  if (!fracDigits.empty()) {
    s += '.';
    s += fracDigits;
  }
  if (exponent != 0) s += "c" + std::to_string(exponent);
  auto ops = parseOperands(s);
  return PluralCategory(dataAt(key->data).tag, ops ? *ops : Operands{});
}

}  // namespace vantu::i18n
