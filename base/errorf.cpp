#include "base/errorf.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/unicode.h"
#include "base/utf8.h"

namespace base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

struct Spec {
  bool plus = false, minus = false, sharp = false, space = false, zero = false;
  int width = -1;
  int prec = -1;
  char verb = 0;
};

void AppendEscapedRune(std::string& out, char32_t r, char quote, bool ascii_only) {
  if (r == char32_t(quote) || r == U'\\') {
    out.push_back('\\');
    out.push_back(char(r));
    return;
  }
  if (ascii_only ? (r < 0x80 && unicode::IsPrint(r)) : unicode::IsPrint(r)) {
    utf8::AppendRune(out, r);
    return;
  }
  switch (r) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < U' ' || r == 0x7F) {
    out += "\\x";
    out.push_back(kLowerHex[(r >> 4) & 0xF]);
    out.push_back(kLowerHex[r & 0xF]);
  } else if (r < 0x10000) {
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out.push_back(kLowerHex[(r >> s) & 0xF]);
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out.push_back(kLowerHex[(r >> s) & 0xF]);
  }
}

void AppendQuotedWith(std::string& out, std::string_view s, char quote, bool ascii_only) {
  out.push_back(quote);
  while (!s.empty()) {
    auto d = utf8::DecodeRune(s);
    if (d.width == 1 && d.rune == utf8::kRuneError) {
      unsigned char b = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out.push_back(kLowerHex[b >> 4]);
      out.push_back(kLowerHex[b & 0xF]);
    } else {
      AppendEscapedRune(out, d.rune, quote, ascii_only);
    }
    s.remove_prefix(d.width);
  }
  out.push_back(quote);
}

bool CanBackquote(std::string_view s) {
  while (!s.empty()) {
    auto d = utf8::DecodeRune(s);
    if (d.width == 1 && d.rune == utf8::kRuneError) return false;
    if (d.rune == U'`' || d.rune == 0xFEFF) return false;
    if (d.rune < U' ' && d.rune != U'\t') return false;
    if (d.rune == 0x7F) return false;
    s.remove_prefix(d.width);
  }
  return true;
}

// Pads body to the width: spaces on the left (or right with '-'), or zeros after the sign.
void Pad(std::string& out, std::string_view body, const Spec& sp, bool numeric) {
  int n = 0;
  for (std::string_view t = body; !t.empty();) {
    auto d = utf8::DecodeRune(t);
    t.remove_prefix(d.width);
    ++n;
  }
  int fill = sp.width > n ? sp.width - n : 0;
  if (fill == 0) {
    out += body;
  } else if (sp.minus) {
    out += body;
    out.append(fill, ' ');
  } else if (sp.zero && numeric) {
    std::size_t sign =
        (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) ? 1 : 0;
    out += body.substr(0, sign);
    out.append(fill, '0');
    out += body.substr(sign);
  } else if (sp.zero) {
    out.append(fill, '0');
    out += body;
  } else {
    out.append(fill, ' ');
    out += body;
  }
}

std::string IntText(bool neg, std::uint64_t mag, const Spec& sp) {
  int base = 10;
  const char* digits = kLowerHex;
  switch (sp.verb) {
    case 'x':
      base = 16;
      break;
    case 'X':
      base = 16;
      digits = kUpperHex;
      break;
    case 'o':
      base = 8;
      break;
    case 'b':
      base = 2;
      break;
    default:
      break;
  }
  std::string d;
  if (mag == 0) d = "0";
  while (mag) {
    d.insert(d.begin(), digits[mag % base]);
    mag /= base;
  }
  if (sp.prec >= 0) {
    if (sp.prec == 0 && d == "0") d.clear();
    if (int(d.size()) < sp.prec) d.insert(0, std::size_t(sp.prec) - d.size(), '0');
  }
  std::string prefix;
  if (sp.sharp) {
    if (base == 16) prefix = sp.verb == 'X' ? "0X" : "0x";
    if (base == 8 && (d.empty() || d[0] != '0')) prefix = "0";
    if (base == 2) prefix = "0b";
  }
  std::string sign = neg ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  return sign + prefix + d;
}

// Shortest or fixed-precision decimal digits of |v|: digits without the point, and the position
// of the decimal point relative to the first digit (Go's decimal "dp").
struct Digits {
  std::string d;
  int dp = 0;
};

Digits DigitsOf(double v, int bits, int sig /* -1 for shortest */) {
  // Room for the requested digits, the point and the exponent.
  std::string buf(std::size_t(sig < 0 ? 0 : sig) + 32, '\0');
  char* first = buf.data();
  char* last = first + buf.size();
  std::to_chars_result r;
  if (sig < 0) {
    r = bits == 32 ? std::to_chars(first, last, float(v), std::chars_format::scientific)
                   : std::to_chars(first, last, v, std::chars_format::scientific);
  } else {
    r = std::to_chars(first, last, v, std::chars_format::scientific, sig > 0 ? sig - 1 : 0);
  }
  std::string_view t(first, r.ptr - first);
  Digits out;
  std::size_t e = t.find('e');
  for (char c : t.substr(0, e)) {
    if (c >= '0' && c <= '9') out.d.push_back(c);
  }
  int exp = 0;
  std::from_chars(t.data() + e + (t[e + 1] == '+' ? 2 : 1), t.data() + t.size(), exp);
  out.dp = exp + 1;
  if (out.d == "0") out.dp = 1;
  return out;
}

std::string FormatE(const Digits& g, int prec, char e) {
  std::string s;
  s.push_back(g.d.empty() ? '0' : g.d[0]);
  if (prec > 0) {
    s.push_back('.');
    for (int i = 1; i <= prec; ++i) s.push_back(i < int(g.d.size()) ? g.d[i] : '0');
  }
  s.push_back(e);
  int exp = g.d == "0" ? 0 : g.dp - 1;
  s.push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  if (exp < 10) s.push_back('0');
  s += std::to_string(exp);
  return s;
}

std::string FormatF(const Digits& g, int prec) {
  std::string s;
  if (g.dp > 0) {
    for (int i = 0; i < g.dp; ++i) s.push_back(i < int(g.d.size()) ? g.d[i] : '0');
  } else {
    s.push_back('0');
  }
  if (prec > 0) {
    s.push_back('.');
    for (int i = 0; i < prec; ++i) {
      int j = g.dp + i;
      s.push_back(j < 0 || j >= int(g.d.size()) ? '0' : g.d[j]);
    }
  }
  return s;
}

std::string FloatText(double v, int bits, const Spec& sp) {
  char verb = sp.verb == 'v' ? 'g' : sp.verb;
  std::string sign = std::signbit(v) ? "-" : sp.plus ? "+" : sp.space ? " " : "";
  if (std::isnan(v)) return sp.plus ? "+NaN" : sp.space ? " NaN" : "NaN";
  if (std::isinf(v)) return (v < 0 ? "-" : sp.space && !sp.plus ? " " : "+") + std::string("Inf");
  double a = std::fabs(v);
  std::string body;
  switch (verb) {
    case 'e':
    case 'E': {
      int prec = sp.prec < 0 ? 6 : sp.prec;
      body = FormatE(DigitsOf(a, bits, prec + 1), prec, verb);
      break;
    }
    case 'f':
    case 'F': {
      int prec = sp.prec < 0 ? 6 : sp.prec;
      // Up to 309 integer digits, the point and the requested fraction digits.
      body.resize(std::size_t(prec) + 320);
      auto r =
          std::to_chars(body.data(), body.data() + body.size(), a, std::chars_format::fixed, prec);
      body.resize(std::size_t(r.ptr - body.data()));
      break;
    }
    default: {  // g, G
      bool shortest = sp.prec < 0;
      Digits g = DigitsOf(a, bits, shortest ? -1 : (sp.prec == 0 ? 1 : sp.prec));
      while (g.d.size() > 1 && g.d.back() == '0') g.d.pop_back();
      int nd = int(g.d.size());
      int prec = shortest ? nd : (sp.prec == 0 ? 1 : sp.prec);
      int eprec = prec;
      if (eprec > nd && nd >= g.dp) eprec = nd;
      if (shortest) eprec = 6;
      if (sp.sharp && !shortest) eprec = prec;
      int exp = g.dp - 1;
      char e = verb == 'G' ? 'E' : 'e';
      if (exp < -4 || exp >= eprec) {
        int p = prec > nd ? nd : prec;
        body = FormatE(g, p - 1, e);
      } else {
        int p = prec > g.dp ? nd : prec;
        body = FormatF(g, std::max(p - g.dp, 0));
      }
      break;
    }
  }
  return sign + body;
}

std::string BadVerb(const Spec& sp, const fmtarg::Arg& a);

std::string ValueText(const fmtarg::Arg& a) {
  using K = fmtarg::Arg::Kind;
  Spec v;
  v.verb = 'v';
  switch (a.kind) {
    case K::kBool:
      return a.b ? "true" : "false";
    case K::kInt:
      return IntText(a.i < 0, a.i < 0 ? 0 - std::uint64_t(a.i) : std::uint64_t(a.i), v);
    case K::kUint:
      return IntText(false, a.u, v);
    case K::kFloat:
      return FloatText(a.f, a.float_bits, v);
    case K::kString:
      return std::string(a.owned.empty() ? a.s : std::string_view(a.owned));
    case K::kError:
      return ToString(*a.err);
    case K::kPointer: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)(std::uintptr_t)a.ptr);
      return a.ptr ? buf : "<nil>";
    }
    case K::kNull:
      return "<nil>";
  }
  return "";
}

std::string BadVerb(const Spec& sp, const fmtarg::Arg& a) {
  std::string s = "%!";
  s.push_back(sp.verb);
  s.push_back('(');
  if (a.kind == fmtarg::Arg::Kind::kNull) {
    s += "<nil>";
  } else {
    s += a.type_name;
    s += '=';
    s += ValueText(a);
  }
  s.push_back(')');
  return s;
}

std::string_view TextOf(const fmtarg::Arg& a) {
  return a.owned.empty() ? a.s : std::string_view(a.owned);
}

void FormatOne(std::string& out, const Spec& sp, const fmtarg::Arg& a, std::vector<Error>* causes) {
  using K = fmtarg::Arg::Kind;
  char verb = sp.verb;
  if (verb == 'w') {
    if (a.kind != K::kError || causes == nullptr) {
      out += BadVerb(sp, a);
      return;
    }
    if (*a.err) causes->push_back(*a.err);
    Spec s2 = sp;
    Pad(out, ToString(*a.err), s2, false);
    return;
  }
  switch (a.kind) {
    case K::kBool:
      if (verb == 'v' || verb == 't') return Pad(out, a.b ? "true" : "false", sp, false);
      break;
    case K::kInt:
    case K::kUint: {
      bool neg = a.kind == K::kInt && a.i < 0;
      std::uint64_t mag = a.kind == K::kUint ? a.u
                          : neg              ? 0 - std::uint64_t(a.i)
                                             : std::uint64_t(a.i);
      switch (verb) {
        case 'v':
        case 'd':
        case 'x':
        case 'X':
        case 'o':
        case 'b': {
          Spec s2 = sp;
          if (verb == 'v') s2.verb = 'd';
          bool zero_ok = s2.prec < 0;
          if (!zero_ok) s2.zero = false;
          return Pad(out, IntText(neg, mag, s2), s2, true);
        }
        case 'c': {
          std::string t;
          utf8::AppendRune(t, neg || mag > utf8::kMaxRune ? utf8::kRuneError : char32_t(mag));
          return Pad(out, t, sp, false);
        }
        case 'q': {
          char32_t r = neg || mag > utf8::kMaxRune ? utf8::kRuneError : char32_t(mag);
          std::string t = "'";
          AppendEscapedRune(t, r, '\'', sp.plus);
          t += "'";
          return Pad(out, t, sp, false);
        }
        case 'U': {
          std::string t = "U+";
          std::string h;
          for (std::uint64_t m = mag; m; m >>= 4) h.insert(h.begin(), kUpperHex[m & 0xF]);
          while (h.size() < 4) h.insert(h.begin(), '0');
          t += h;
          if (sp.sharp && mag <= utf8::kMaxRune && unicode::IsPrint(char32_t(mag))) {
            t += " '";
            utf8::AppendRune(t, char32_t(mag));
            t += "'";
          }
          return Pad(out, t, sp, false);
        }
        default:
          break;
      }
      break;
    }
    case K::kFloat:
      switch (verb) {
        case 'v':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
          return Pad(out, FloatText(a.f, a.float_bits, sp), sp, true);
        default:
          break;
      }
      break;
    case K::kString:
    case K::kError: {
      std::string holder;
      std::string_view text;
      if (a.kind == K::kError) {
        holder = ToString(*a.err);
        text = holder;
      } else {
        text = TextOf(a);
      }
      switch (verb) {
        case 'v':
        case 's': {
          std::string_view t = text;
          if (sp.prec >= 0) {
            std::size_t pos = 0;
            for (int n = 0; n < sp.prec && pos < t.size(); ++n)
              pos += utf8::DecodeRune(t.substr(pos)).width;
            t = t.substr(0, pos);
          }
          return Pad(out, t, sp, false);
        }
        case 'q': {
          std::string t;
          if (sp.sharp && CanBackquote(text)) {
            t = "`";
            t += text;
            t += "`";
          } else {
            AppendQuotedWith(t, text, '"', sp.plus);
          }
          return Pad(out, t, sp, false);
        }
        case 'x':
        case 'X': {
          const char* digits = verb == 'x' ? kLowerHex : kUpperHex;
          std::string t;
          for (std::size_t i = 0; i < text.size(); ++i) {
            if (sp.space && i > 0) t.push_back(' ');
            if (sp.sharp && (sp.space || i == 0)) t += verb == 'x' ? "0x" : "0X";
            unsigned char b = static_cast<unsigned char>(text[i]);
            t.push_back(digits[b >> 4]);
            t.push_back(digits[b & 0xF]);
          }
          return Pad(out, t, sp, false);
        }
        default:
          break;
      }
      break;
    }
    case K::kPointer:
      if (verb == 'v' || verb == 'p') return Pad(out, ValueText(a), sp, false);
      break;
    case K::kNull:
      if (verb == 'v' || verb == 's') return Pad(out, "<nil>", sp, false);
      break;
  }
  out += BadVerb(sp, a);
}

}  // namespace

namespace fmtarg {

void AppendValue(std::string& out, const Arg& a) {
  Spec sp;
  sp.verb = 'v';
  FormatOne(out, sp, a, nullptr);
}

void Format(std::string& out, std::string_view f, std::span<Arg> args, std::vector<Error>* causes) {
  std::size_t argi = 0;
  std::size_t i = 0;
  while (i < f.size()) {
    std::size_t next = f.find('%', i);
    if (next == std::string_view::npos) {
      out += f.substr(i);
      break;
    }
    out += f.substr(i, next - i);
    i = next + 1;
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec sp;
    for (; i < f.size(); ++i) {
      char c = f[i];
      if (c == '+')
        sp.plus = true;
      else if (c == '-')
        sp.minus = true;
      else if (c == '#')
        sp.sharp = true;
      else if (c == ' ')
        sp.space = true;
      else if (c == '0')
        sp.zero = !sp.minus;
      else
        break;
    }
    if (sp.minus) sp.zero = false;
    // A width or precision above a million is taken for garbage: like an overlong number
    // elsewhere in the format, it consumes the rest of the format, which then has no verb.
    auto read_num = [&](int& dst) {
      int n = 0;
      bool any = false;
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
        if (n > 1000000) {
          i = f.size();
          return false;
        }
        n = n * 10 + (f[i] - '0');
        ++i;
        any = true;
      }
      if (any) dst = n;
      return any;
    };
    read_num(sp.width);
    if (i < f.size() && f[i] == '.') {
      ++i;
      sp.prec = 0;
      read_num(sp.prec);
    }
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    auto d = utf8::DecodeRune(f.substr(i));
    i += d.width;
    if (d.rune == U'%') {
      out.push_back('%');
      continue;
    }
    sp.verb = d.rune < 0x80 ? char(d.rune) : '?';
    if (argi >= args.size()) {
      out += "%!";
      utf8::AppendRune(out, d.rune);
      out += "(MISSING)";
      continue;
    }
    FormatOne(out, sp, args[argi++], causes);
  }
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      out += args[k].type_name;
      out += '=';
      out += ValueText(args[k]);
    }
    out += ')';
  }
}

}  // namespace fmtarg

void AppendQuoted(std::string& out, std::string_view s, bool ascii_only) {
  AppendQuotedWith(out, s, '"', ascii_only);
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

}  // namespace base
