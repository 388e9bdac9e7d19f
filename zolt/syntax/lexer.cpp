#include "zolt/syntax/lexer.h"

#include <cstring>

#include "base/utf8.h"
#include "zolt/syntax/chars.h"

namespace zolt::syntax {

void LexContext::Fail(std::int64_t pos, std::string_view msg) {
  if (!err) err = file->ErrorAt(pos, msg);
  throw Bailout{};
}

bool IsIDPart(char32_t cp) {
  if (cp < 0x80) return kCharClass[cp] & kCharIDContinue;
  return cp == 0x200C || cp == 0x200D || IsIDContinue(cp);
}

namespace {

inline int hexVal(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
inline bool isLineSep(const char* s, std::int64_t i, std::int64_t len) {
  return i + 2 < len && static_cast<unsigned char>(s[i]) == 0xE2 &&
         static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8;
}

base::utf8::Decoded decodeAt(const char* s, std::int64_t i, std::int64_t len) {
  return base::utf8::DecodeRune(std::string_view(s + i, std::size_t(len - i)));
}

}  // namespace

void Lexer::init(LexContext* c) {
  ctx = c;
  file = c->file;
  std::string_view s = file->Src();
  src = s.data();
  len = std::int64_t(s.size());
  pos = 0;
  end = 0;
  if (len >= 2 && src[0] == '#' && src[1] == '!') {
    std::int64_t p = 2;
    while (p < len && src[p] != '\n' && src[p] != '\r' && !isLineSep(src, p, len)) p++;
    pos = p;
  }
}

void Lexer::skipLine() {
  while (pos < len && src[pos] != '\n' && src[pos] != '\r' && !isLineSep(src, pos, len)) pos++;
}

void Lexer::skipBlockComment() {
  std::int64_t open = pos;
  pos += 2;
  for (;;) {
    if (pos >= len) fail(open, "Unterminated comment");
    unsigned char c = at(pos);
    if (c == '*' && at(pos + 1) == '/') {
      pos += 2;
      return;
    }
    if (c == '\n') {
      newline(++pos);
    } else if (c == '\r') {
      pos += at(pos + 1) == '\n' ? 2 : 1;
      newline(pos);
    } else if (c == 0xE2 && isLineSep(src, pos, len)) {
      pos += 3;
      newline(pos);
    } else {
      pos++;
    }
  }
}

void Lexer::next() {
  nlBefore = false;
  escaped = false;
  legacy = kLegacyNone;
  for (;;) {
    if (pos >= len) break;
    unsigned char c = at(pos);
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      pos++;
    } else if (c == '\n') {
      newline(++pos);
    } else if (c == '\r') {
      pos += at(pos + 1) == '\n' ? 2 : 1;
      newline(pos);
    } else if (c == '/') {
      unsigned char d = at(pos + 1);
      if (d == '*') {
        skipBlockComment();
      } else if (d == '/') {
        skipLine();
      } else {
        break;
      }
    } else if (c == '<' && html && at(pos + 1) == '!' && at(pos + 2) == '-' && at(pos + 3) == '-') {
      skipLine();
    } else if (c == '-' && html && (nlBefore || end == 0) && at(pos + 1) == '-' &&
               at(pos + 2) == '>') {
      skipLine();
    } else if (c >= 0x80) {
      auto d = decodeAt(src, pos, len);
      if (d.rune == 0x2028 || d.rune == 0x2029) {
        pos += 3;
        newline(pos);
      } else if (d.rune == 0xFEFF || IsSpaceSeparator(d.rune)) {
        pos += std::int64_t(d.width);
      } else {
        break;
      }
    } else {
      break;
    }
  }
  start = pos;
  if (pos >= len) {
    tok = Token::EOF_;
    start = end = pos = len;
    return;
  }
  unsigned char c = at(pos);
  if ((kCharClass[c] & kCharIDStart) || c == '\\' || c >= 0x80) {
    scanIdentifier();
  } else if (kCharClass[c] & kCharDigit) {
    scanNumber();
  } else if (c == '.' && (kCharClass[at(pos + 1)] & kCharDigit)) {
    scanNumber();
  } else {
    scanPunctuator();
  }
  end = pos;
}

void Lexer::scanIdentifier() {
  std::int64_t from = pos;
  std::int64_t p = pos;
  while (p < len && (kCharClass[static_cast<unsigned char>(src[p])] & kCharIDContinue)) p++;
  unsigned char stop = at(p);
  if (p < len && (stop == '\\' || stop >= 0x80)) {
    p = scanIdentifierSlow(from, p);
  } else {
    val = std::string_view(src + from, std::size_t(p - from));
  }
  pos = p;
  tok = Token::Ident;
  if (val.size() >= 2 && val.size() <= 10 && val[0] >= 'a' && val[0] <= 'y') {
    Token k = LookupKeyword(val);
    if (k != Token::Ident) tok = escaped ? Token::EscapedKeyword : k;
  }
}

std::int64_t Lexer::scanIdentifierSlow(std::int64_t from, std::int64_t p) {
  std::string& b = ctx->buf;
  b.assign(src + from, std::size_t(p - from));
  for (;;) {
    if (p >= len) break;
    unsigned char c = at(p);
    bool first = p == from;
    if (c == '\\') {
      if (at(p + 1) != 'u') fail(p, "Invalid Unicode escape sequence");
      Escape e = scanUnicodeEscape(p + 2);
      escaped = true;
      if (first ? !IsIDStart(e.cp) : !IsIDPart(e.cp)) {
        fail(p, first ? "Invalid or unexpected token" : "Invalid Unicode escape sequence");
      }
      base::utf8::AppendRune(b, e.cp);
      p = e.end;
    } else if (c >= 0x80) {
      auto d = decodeAt(src, p, len);
      if (d.rune == base::utf8::kRuneError && d.width == 1) fail(p, "Invalid or unexpected token");
      if (first ? !IsIDStart(d.rune) : !IsIDPart(d.rune)) {
        if (first) fail(p, "Invalid or unexpected token");
        break;
      }
      b.append(src + p, d.width);
      p += std::int64_t(d.width);
    } else if (kCharClass[c] & (first ? kCharIDStart : kCharIDContinue)) {
      b.push_back(char(c));
      p++;
    } else {
      if (first) fail(p, "Invalid or unexpected token");
      break;
    }
  }
  val = escaped ? keep(b) : std::string_view(src + from, std::size_t(p - from));
  return p;
}

void Lexer::scanPrivateName() {
  std::int64_t hash = pos;
  unsigned char c = at(pos + 1);
  if (pos + 1 >= len || !((kCharClass[c] & kCharIDStart) || c == '\\' || c >= 0x80)) {
    fail(hash, "Invalid or unexpected token");
  }
  pos++;
  scanIdentifier();
  tok = Token::PrivateName;
  start = hash;
}

Lexer::Escape Lexer::peekUnicodeEscape(std::int64_t p) const {
  constexpr std::string_view kBad = "Invalid Unicode escape sequence";
  if (at(p) == '{' && p < len) {
    std::int64_t q = p + 1;
    std::uint32_t v = 0;
    int digits = 0;
    for (; q < len; q++) {
      int h = hexVal(at(q));
      if (h < 0) break;
      v = v * 16 + std::uint32_t(h);
      digits++;
      if (v > 0x10FFFF) return {0, q, "Undefined Unicode code-point"};
    }
    if (digits == 0 || q >= len || at(q) != '}') return {0, q, kBad};
    return {v, q + 1, {}};
  }
  if (p + 4 > len) return {0, p, kBad};
  std::uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    int h = hexVal(at(p + i));
    if (h < 0) return {0, p, kBad};
    v = v * 16 + std::uint32_t(h);
  }
  return {v, p + 4, {}};
}

Lexer::Escape Lexer::scanUnicodeEscape(std::int64_t p) const {
  Escape e = peekUnicodeEscape(p);
  if (!e.err.empty()) fail(p - 2, e.err);
  return e;
}

void Lexer::noteLegacy(std::uint8_t code, std::int64_t offset) {
  if (legacy != kLegacyNone) return;
  legacy = code;
  if (strict) fail(offset, LegacyMessage(code));
}

std::pair<std::int64_t, std::string_view> Lexer::legacyError() const {
  std::int64_t off = start;
  if (tok == Token::String) {
    for (std::int64_t i = start; i + 1 < end; i++) {
      if (src[i] != '\\') continue;
      unsigned char d = at(i + 1);
      if ((d >= '1' && d <= '9') || (d == '0' && (kCharClass[at(i + 2)] & kCharDigit))) {
        off = i;
        break;
      }
      i++;
    }
  }
  return {off, LegacyMessage(legacy)};
}

std::string_view Lexer::templateEscapeError(std::int64_t after) const {
  if (after >= len) return {};
  unsigned char c = at(after);
  if ((c == '0' && (kCharClass[at(after + 1)] & kCharDigit) && after + 1 < len) ||
      (c >= '1' && c <= '7')) {
    return "Octal escape sequences are not allowed in template strings.";
  }
  if (c == '8' || c == '9') return "\\8 and \\9 are not allowed in template strings.";
  if (c == 'u') return peekUnicodeEscape(after + 1).err;
  if (c == 'x' && (hexVal(at(after + 1)) < 0 || hexVal(at(after + 2)) < 0 || after + 2 >= len)) {
    return "Invalid hexadecimal escape sequence";
  }
  return {};
}

// Appends the value of the escape whose backslash is at p - 1; returns the position after it.
std::int64_t Lexer::scanEscape(std::int64_t p, std::string& out) {
  std::int64_t bs = p - 1;
  if (p >= len) fail(bs, "Unterminated string constant");
  unsigned char c = at(p);
  switch (c) {
    case '\n':
      file->AddLineStart(p + 1);
      return p + 1;
    case '\r': {
      std::int64_t q = p + (at(p + 1) == '\n' ? 2 : 1);
      file->AddLineStart(q);
      return q;
    }
    case 'b':
      out.push_back('\b');
      return p + 1;
    case 'f':
      out.push_back('\f');
      return p + 1;
    case 'n':
      out.push_back('\n');
      return p + 1;
    case 'r':
      out.push_back('\r');
      return p + 1;
    case 't':
      out.push_back('\t');
      return p + 1;
    case 'v':
      out.push_back('\v');
      return p + 1;
    case '8':
    case '9':
      noteLegacy(kLegacyEightNine, bs);
      out.push_back(char(c));
      return p + 1;
    case 'x': {
      int h1 = hexVal(at(p + 1)), h2 = p + 2 < len ? hexVal(at(p + 2)) : -1;
      if (h1 < 0 || h2 < 0 || p + 1 >= len) fail(bs, "Invalid hexadecimal escape sequence");
      AppendWTF8(out, char32_t(h1 * 16 + h2));
      return p + 3;
    }
    case 'u': {
      Escape e = scanUnicodeEscape(p + 1);
      char32_t cp = e.cp;
      std::int64_t q = e.end;
      if (cp >= 0xD800 && cp <= 0xDBFF && at(q) == '\\' && at(q + 1) == 'u') {
        Escape lo = peekUnicodeEscape(q + 2);
        if (lo.err.empty() && lo.cp >= 0xDC00 && lo.cp <= 0xDFFF) {
          cp = 0x10000 + (cp - 0xD800) * 0x400 + (lo.cp - 0xDC00);
          q = lo.end;
        }
      }
      AppendWTF8(out, cp);
      return q;
    }
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    if (c == '0' && !(kCharClass[at(p + 1)] & kCharDigit && p + 1 < len)) {
      out.push_back('\0');
      return p + 1;
    }
    noteLegacy(kLegacyOctalEscape, bs);
    std::uint32_t v = c - '0';
    std::int64_t q = p + 1;
    if (q < len && at(q) >= '0' && at(q) <= '7') {
      v = v * 8 + (at(q) - '0');
      q++;
      if (c <= '3' && q < len && at(q) >= '0' && at(q) <= '7') {
        v = v * 8 + (at(q) - '0');
        q++;
      }
    }
    AppendWTF8(out, v);
    return q;
  }
  if (c >= 0x80) {
    if (isLineSep(src, p, len)) {
      file->AddLineStart(p + 3);
      return p + 3;
    }
    auto d = decodeAt(src, p, len);
    out.append(src + p, d.width);
    return p + std::int64_t(d.width);
  }
  out.push_back(char(c));
  return p + 1;
}

void Lexer::scanString(unsigned char quote) {
  std::int64_t open = pos;
  std::int64_t p = pos + 1;
  for (;;) {
    if (p >= len) fail(open, "Unterminated string constant");
    unsigned char c = at(p);
    if (c == quote) {
      val = std::string_view(src + open + 1, std::size_t(p - open - 1));
      tok = Token::String;
      pos = p + 1;
      return;
    }
    if (c == '\\' || c == '\n' || c == '\r') break;
    if (c == 0xE2 && isLineSep(src, p, len)) {
      file->AddLineStart(p + 3);
      p += 3;
      continue;
    }
    p++;
  }
  std::string& b = ctx->buf;
  b.assign(src + open + 1, std::size_t(p - open - 1));
  for (;;) {
    if (p >= len) fail(open, "Unterminated string constant");
    unsigned char c = at(p);
    if (c == quote) break;
    if (c == '\n' || c == '\r') fail(open, "Unterminated string constant");
    if (c == '\\') {
      p = scanEscape(p + 1, b);
      continue;
    }
    if (c == 0xE2 && isLineSep(src, p, len)) file->AddLineStart(p + 3);
    b.push_back(char(c));
    p++;
  }
  val = keep(b);
  tok = Token::String;
  pos = p + 1;
}

void Lexer::scanTemplate(std::int64_t tokStart, std::int64_t chunkStart) {
  start = tokStart;
  badEscape = 0;
  tok = Token::Template;
  std::int64_t p = chunkStart;
  auto finish = [&](std::int64_t stop) {
    if (at(stop) == '`') {
      tail = true;
      pos = stop + 1;
    } else {
      tail = false;
      pos = stop + 2;
    }
    end = pos;
  };
  for (;;) {
    if (p >= len) fail(tokStart, "Unterminated template literal");
    unsigned char c = at(p);
    if (c == '`' || (c == '$' && at(p + 1) == '{')) {
      val = raw = std::string_view(src + chunkStart, std::size_t(p - chunkStart));
      finish(p);
      return;
    }
    if (c == '\r' || c == '\\') break;
    if (c == '\n') {
      file->AddLineStart(p + 1);
    } else if (c == 0xE2 && isLineSep(src, p, len)) {
      file->AddLineStart(p + 3);
    }
    p++;
  }
  std::string& cooked = ctx->buf;
  std::string& rawb = ctx->rawBuf;
  cooked.assign(src + chunkStart, std::size_t(p - chunkStart));
  rawb = cooked;
  for (;;) {
    if (p >= len) fail(tokStart, "Unterminated template literal");
    unsigned char c = at(p);
    if (c == '`' || (c == '$' && at(p + 1) == '{')) break;
    if (c == '\\') {
      if (!templateEscapeError(p + 1).empty()) {
        if (badEscape == 0) badEscape = p + 1;
        rawb.push_back('\\');
        if (p + 1 < len) rawb.push_back(src[p + 1]);
        p += 2;
        continue;
      }
      std::int64_t q = scanEscape(p + 1, cooked);
      for (std::int64_t i = p; i < q; i++) {
        if (src[i] == '\r') {
          rawb.push_back('\n');
          if (i + 1 < q && src[i + 1] == '\n') i++;
        } else {
          rawb.push_back(src[i]);
        }
      }
      p = q;
      continue;
    }
    if (c == '\r') {
      p += at(p + 1) == '\n' ? 2 : 1;
      cooked.push_back('\n');
      rawb.push_back('\n');
      file->AddLineStart(p);
      continue;
    }
    if (c == '\n') {
      file->AddLineStart(p + 1);
    } else if (c == 0xE2 && isLineSep(src, p, len)) {
      file->AddLineStart(p + 3);
    }
    cooked.push_back(char(c));
    rawb.push_back(char(c));
    p++;
  }
  val = badEscape ? std::string_view() : keep(cooked);
  raw = keep(rawb);
  finish(p);
}

void Lexer::rescanRegex() {
  std::int64_t p = start + 1;
  bool inClass = false;
  for (;;) {
    if (p >= len) fail(start, "Invalid regular expression: missing /");
    unsigned char c = at(p);
    if (c == '\n' || c == '\r' || (c == 0xE2 && isLineSep(src, p, len))) {
      fail(start, "Invalid regular expression: missing /");
    }
    if (c == '\\') {
      unsigned char d = at(p + 1);
      if (p + 1 >= len || d == '\n' || d == '\r' || (d == 0xE2 && isLineSep(src, p + 1, len))) {
        fail(start, "Invalid regular expression: missing /");
      }
      p += 2;
      continue;
    }
    if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '/' && !inClass) {
      break;
    }
    p++;
  }
  val = std::string_view(src + start + 1, std::size_t(p - start - 1));
  scanRegexFlags(p + 1);
}

void Lexer::scanRegexFlags(std::int64_t p) {
  std::int64_t from = p;
  unsigned seen = 0;
  bool bad = false;
  for (;;) {
    if (p >= len) break;
    unsigned char c = at(p);
    if (c < 0x80) {
      if (!(kCharClass[c] & kCharIDContinue) && c != '\\') break;
      const char* flags = "dgimsuvy";
      const char* f = c ? std::strchr(flags, c) : nullptr;
      if (!f) {
        bad = true;
      } else {
        unsigned bit = 1u << (f - flags);
        if (seen & bit) bad = true;
        seen |= bit;
      }
      p++;
    } else {
      auto d = decodeAt(src, p, len);
      if (!IsIDPart(d.rune)) break;
      bad = true;
      p += std::int64_t(d.width);
    }
  }
  constexpr unsigned kU = 1u << 5, kV = 1u << 6;
  if (bad || ((seen & kU) && (seen & kV))) fail(from, "Invalid regular expression flags");
  raw = std::string_view(src + from, std::size_t(p - from));
  tok = Token::Regex;
  pos = end = p;
}

void Lexer::scanPunctuator() {
  unsigned char c = at(pos);
  unsigned char c1 = at(pos + 1);
  unsigned char c2 = at(pos + 2);
  auto take = [&](Token t, int n) {
    tok = t;
    pos += n;
  };
  switch (c) {
    case '{':
      return take(Token::LBrace, 1);
    case '}':
      return take(Token::RBrace, 1);
    case '(':
      return take(Token::LParen, 1);
    case ')':
      return take(Token::RParen, 1);
    case '[':
      return take(Token::LBrack, 1);
    case ']':
      return take(Token::RBrack, 1);
    case ';':
      return take(Token::Semi, 1);
    case ',':
      return take(Token::Comma, 1);
    case ':':
      return take(Token::Colon, 1);
    case '~':
      return take(Token::BitNot, 1);
    case '.':
      if (c1 == '.' && c2 == '.') return take(Token::Ellipsis, 3);
      return take(Token::Dot, 1);
    case '<':
      if (c1 == '<') return c2 == '=' ? take(Token::ShlAssign, 3) : take(Token::Shl, 2);
      if (c1 == '=') return take(Token::Le, 2);
      return take(Token::Lt, 1);
    case '>':
      if (c1 == '>') {
        if (c2 == '>') return at(pos + 3) == '=' ? take(Token::UShrAssign, 4) : take(Token::UShr, 3);
        if (c2 == '=') return take(Token::ShrAssign, 3);
        return take(Token::Shr, 2);
      }
      if (c1 == '=') return take(Token::Ge, 2);
      return take(Token::Gt, 1);
    case '=':
      if (c1 == '=') return c2 == '=' ? take(Token::StrictEq, 3) : take(Token::Eq, 2);
      if (c1 == '>') return take(Token::Arrow, 2);
      return take(Token::Assign, 1);
    case '!':
      if (c1 == '=') return c2 == '=' ? take(Token::StrictNe, 3) : take(Token::Ne, 2);
      return take(Token::Not, 1);
    case '+':
      if (c1 == '+') return take(Token::Inc, 2);
      if (c1 == '=') return take(Token::AddAssign, 2);
      return take(Token::Add, 1);
    case '-':
      if (c1 == '-') return take(Token::Dec, 2);
      if (c1 == '=') return take(Token::SubAssign, 2);
      return take(Token::Sub, 1);
    case '*':
      if (c1 == '*') return c2 == '=' ? take(Token::ExpAssign, 3) : take(Token::Exp, 2);
      if (c1 == '=') return take(Token::MulAssign, 2);
      return take(Token::Mul, 1);
    case '/':
      if (c1 == '=') return take(Token::DivAssign, 2);
      return take(Token::Div, 1);
    case '%':
      if (c1 == '=') return take(Token::ModAssign, 2);
      return take(Token::Mod, 1);
    case '&':
      if (c1 == '&') return c2 == '=' ? take(Token::AndAssign, 3) : take(Token::And, 2);
      if (c1 == '=') return take(Token::BitAndAssign, 2);
      return take(Token::BitAnd, 1);
    case '|':
      if (c1 == '|') return c2 == '=' ? take(Token::OrAssign, 3) : take(Token::Or, 2);
      if (c1 == '=') return take(Token::BitOrAssign, 2);
      return take(Token::BitOr, 1);
    case '^':
      if (c1 == '=') return take(Token::BitXorAssign, 2);
      return take(Token::BitXor, 1);
    case '?':
      if (c1 == '?') return c2 == '=' ? take(Token::NullishAssign, 3) : take(Token::Nullish, 2);
      if (c1 == '.' && !(kCharClass[c2] & kCharDigit)) return take(Token::QuestionDot, 2);
      return take(Token::Question, 1);
    case '"':
    case '\'':
      return scanString(c);
    case '`':
      scanTemplate(pos, pos + 1);
      return;
    case '#':
      return scanPrivateName();
    default:
      fail(pos, "Invalid or unexpected token");
  }
}

}  // namespace zolt::syntax
