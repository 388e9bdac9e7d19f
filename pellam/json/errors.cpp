#include "pellam/json/errors.h"

#include <map>
#include <memory>
#include <mutex>

#include "base/errorf.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pellam/internal/jsonsimd/tables.h"
#include "pellam/internal/jsonsimd/validate.h"
#include "pellam/json/strings.h"

namespace pellam::json {

SyntaxError newSyntaxError(std::string msg, std::int64_t offset) {
  SyntaxError e;
  e.msg_ = std::move(msg);
  e.Offset = offset;
  return e;
}

MarshalerError newMarshalerError(const base::TypeDesc* type, base::Error cause,
                                 std::string_view source) {
  MarshalerError e;
  e.Type = type;
  e.Err = std::move(cause);
  if (source != "MarshalJSON") e.source_ = source;
  return e;
}

std::string MarshalerError::Error() const {
  return "json: error calling " + (source_.empty() ? std::string("MarshalJSON") : source_) +
         " for type " + Type->name + ": " + base::ToString(Err);
}

std::string UnmarshalTypeError::Error() const {
  std::string s = "json: cannot unmarshal " + Value + " into ";
  if (Struct.empty() && Field.empty()) {
    s += "Host value of type " + Type->name;
  } else {
    std::string_view last = Field;
    if (auto dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(dot + 1);
    bool index = !last.empty();
    for (char c : last) index &= c >= '0' && c <= '9';
    if (!index) s += "Host struct field ";
    s += Struct + "." + Field + " of type " + Type->name;
  }
  if (Err) s += ": " + Err.message();
  return s;
}

std::string InvalidUnmarshalError::Error() const {
  if (!Type) return "json: Unmarshal(nil)";
  if (Type->kind != base::Kind::kPointer) return "json: Unmarshal(non-pointer " + Type->name + ")";
  return "json: Unmarshal(nil " + Type->name + ")";
}

const base::TypeDesc* pointerTo(const base::TypeDesc* t) {
  static std::mutex mu;
  static std::map<const base::TypeDesc*, std::unique_ptr<base::TypeDesc>> made;
  std::lock_guard lock(mu);
  auto& slot = made[t];
  if (!slot) {
    slot = std::make_unique<base::TypeDesc>();
    slot->kind = base::Kind::kPointer;
    slot->size = sizeof(void*);
    slot->align = alignof(void*);
    slot->name = t->name + "*";
    slot->elem_ptr = t;
  }
  return slot.get();
}

const base::TypeDesc* methodErrType(const base::TypeDesc* t) {
  return t->kind == base::Kind::kPointer ? t : pointerTo(t);
}

// ---- display quoting ----

std::string quoteSingle(std::string_view s) {
  std::string q = base::Quote(s);
  // Re-quote: \" becomes ", and ' gets a backslash.
  std::string out = "'";
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] == '\\' && q[i + 1] == '"') {
      out.push_back('"');
      ++i;
    } else if (q[i] == '\\') {
      out.push_back('\\');
      out.push_back(q[++i]);
    } else if (q[i] == '\'') {
      out += "\\'";
    } else {
      out.push_back(q[i]);
    }
  }
  out.push_back('\'');
  return out;
}

std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string s;
  base::utf8::AppendRune(s, c);
  return quoteSingle(s);
}

QuotedChar quoteCharV2(std::string_view data, std::size_t pos) {
  auto c = static_cast<unsigned char>(data[pos]);
  if (c < 0x80) return {quoteChar(c), 1};
  auto [r, w] = base::utf8::DecodeRune(data.substr(pos));
  if (r == base::utf8::kRuneError && w == 1) {
    static constexpr char kHex[] = "0123456789abcdef";
    return {std::string("'\\x") + kHex[c >> 4] + kHex[c & 15] + "'", 1};
  }
  return {quoteSingle(data.substr(pos, w)), w};
}

std::string quoteSeq(std::string_view seq) {
  bool plain = base::utf8::Valid(seq);
  for (std::size_t i = 0; plain && i < seq.size();) {
    auto [r, w] = base::utf8::DecodeRune(seq.substr(i));
    if (r == '`' || r == ' ' || !base::unicode::IsPrint(r)) plain = false;
    i += w;
  }
  if (plain) return "`" + std::string(seq) + "`";
  return base::Quote(seq);
}

// ---- the syntax-error finder ----

namespace {

enum class St {
  kBeginValue,
  kBeginValueOrEmpty,
  kBeginNameOrEmpty,
  kBeginName,
  kInString,
  kAfterBackslash,
  kInHex,
  kAfterMinus,
  kInInteger,
  kAfterZero,
  kAfterPoint,
  kInFraction,
  kAfterExpMark,
  kAfterExpSign,
  kInExponent,
  kLiteral,
  kEndValue,
  kEndTop,
  kError,
};

enum class Frame : std::uint8_t { kObjName, kObjValue, kArray };

constexpr int kMaxDepth = 10000;

struct Scanner {
  St state = St::kBeginValue;
  std::vector<Frame> stack;
  std::string context;  // the error's context text
  bool whole = false;   // context is the whole message
  unsigned char offending = 0;
  St at_error = St::kBeginValue;
  int hex = 0;                 // hex digits read in \u
  std::string_view literal;    // the literal being read
  std::size_t literal_at = 0;  // next expected letter

  static bool space(unsigned char c) { return jsonsimd::IsSpace(c); }

  void fail(unsigned char c, std::string ctx) {
    at_error = state;
    offending = c;
    context = std::move(ctx);
    state = St::kError;
  }

  void push(unsigned char c, Frame f, St next) {
    if (stack.size() >= kMaxDepth) {
      fail(c, "exceeded max depth");
      whole = true;
      return;
    }
    stack.push_back(f);
    state = next;
  }

  void pop() {
    stack.pop_back();
    state = stack.empty() ? St::kEndTop : St::kEndValue;
  }

  void endValue(unsigned char c) {
    if (stack.empty()) {
      state = St::kEndTop;
      if (!space(c)) fail(c, "after top-level value");
      return;
    }
    if (space(c)) {
      state = St::kEndValue;
      return;
    }
    Frame& top = stack.back();
    switch (top) {
      case Frame::kObjName:
        if (c == ':') {
          top = Frame::kObjValue;
          state = St::kBeginValue;
        } else {
          fail(c, "after object key");
        }
        return;
      case Frame::kObjValue:
        if (c == ',') {
          top = Frame::kObjName;
          state = St::kBeginName;
        } else if (c == '}') {
          pop();
        } else {
          fail(c, "after object key:value pair");
        }
        return;
      case Frame::kArray:
        if (c == ',') {
          state = St::kBeginValue;
        } else if (c == ']') {
          pop();
        } else {
          fail(c, "after array element");
        }
        return;
    }
  }

  void beginValue(unsigned char c) {
    if (space(c)) return;
    switch (c) {
      case '"': state = St::kInString; return;
      case '-': state = St::kAfterMinus; return;
      case '0': state = St::kAfterZero; return;
      case '[': push(c, Frame::kArray, St::kBeginValueOrEmpty); return;
      case '{': push(c, Frame::kObjName, St::kBeginNameOrEmpty); return;
      case 't': startLiteral("true"); return;
      case 'f': startLiteral("false"); return;
      case 'n': startLiteral("null"); return;
      default:
        if (c >= '1' && c <= '9') {
          state = St::kInInteger;
          return;
        }
        fail(c, "looking for beginning of value");
    }
  }

  void startLiteral(std::string_view word) {
    literal = word;
    literal_at = 1;
    state = St::kLiteral;
  }

  void beginName(unsigned char c) {
    if (space(c)) return;
    if (c == '"') {
      state = St::kInString;
      return;
    }
    fail(c, "looking for beginning of object key string");
  }

  void afterZero(unsigned char c) {
    if (c == '.') {
      state = St::kAfterPoint;
    } else if (c == 'e' || c == 'E') {
      state = St::kAfterExpMark;
    } else {
      endValue(c);
    }
  }

  void step(unsigned char c) {
    auto digit = [c] { return c >= '0' && c <= '9'; };
    switch (state) {
      case St::kBeginValue: beginValue(c); return;
      case St::kBeginValueOrEmpty:
        if (space(c)) return;
        if (c == ']') {
          endValue(c);
          return;
        }
        beginValue(c);
        return;
      case St::kBeginNameOrEmpty:
        if (space(c)) return;
        if (c == '}') {
          stack.back() = Frame::kObjValue;
          endValue(c);
          return;
        }
        beginName(c);
        return;
      case St::kBeginName: beginName(c); return;
      case St::kInString:
        if (c == '"') {
          state = St::kEndValue;
        } else if (c == '\\') {
          state = St::kAfterBackslash;
        } else if (c < 0x20) {
          fail(c, "in string");
        }
        return;
      case St::kAfterBackslash:
        if (c == 'u') {
          state = St::kInHex;
          hex = 0;
        } else if (jsonsimd::kUnescapeLetter[c]) {
          state = St::kInString;
        } else {
          fail(c, "in string escape code");
        }
        return;
      case St::kInHex:
        if (jsonsimd::kHexDigit[c] & 0x80) {
          fail(c, "in \\u hexadecimal character escape");
        } else if (++hex == 4) {
          state = St::kInString;
        }
        return;
      case St::kAfterMinus:
        if (c == '0') {
          state = St::kAfterZero;
        } else if (c >= '1' && c <= '9') {
          state = St::kInInteger;
        } else {
          fail(c, "in numeric literal");
        }
        return;
      case St::kInInteger:
        if (!digit()) afterZero(c);
        return;
      case St::kAfterZero: afterZero(c); return;
      case St::kAfterPoint:
        if (digit()) {
          state = St::kInFraction;
        } else {
          fail(c, "in numeric literal");
        }
        return;
      case St::kInFraction:
        if (digit()) return;
        if (c == 'e' || c == 'E') {
          state = St::kAfterExpMark;
        } else {
          endValue(c);
        }
        return;
      case St::kAfterExpMark:
        if (c == '+' || c == '-') {
          state = St::kAfterExpSign;
          return;
        }
        [[fallthrough]];
      case St::kAfterExpSign:
        if (digit()) {
          state = St::kInExponent;
        } else {
          fail(c, "in numeric literal");
        }
        return;
      case St::kInExponent:
        if (!digit()) endValue(c);
        return;
      case St::kLiteral:
        if (c == static_cast<unsigned char>(literal[literal_at])) {
          if (++literal_at == literal.size()) state = St::kEndValue;
        } else {
          fail(c, "in literal " + std::string(literal) + " (expecting " +
                      quoteChar(static_cast<unsigned char>(literal[literal_at])) + ")");
        }
        return;
      case St::kEndValue: endValue(c); return;
      case St::kEndTop:
        if (!space(c)) fail(c, "after top-level value");
        return;
      case St::kError: return;
    }
  }
};

bool numberChar(char c) {
  return c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9');
}

// The offset of an input that ends inside a string: a lead byte whose character is cut short.
std::int64_t endInString(std::string_view d) {
  const std::size_t n = d.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    std::size_t i = n - back;
    auto c = static_cast<unsigned char>(d[i]);
    if (c >= 0x80 && c < 0xC0) continue;  // continuation byte
    std::size_t need = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3
                       : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (need == 0 || back >= need) return static_cast<std::int64_t>(n);
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
    if (back >= 2) {
      auto c1 = static_cast<unsigned char>(d[i + 1]);
      if (c1 < lo || c1 > hi) return static_cast<std::int64_t>(n);
    }
    return static_cast<std::int64_t>(i);
  }
  return static_cast<std::int64_t>(n);
}

}  // namespace

SyntaxFound firstSyntaxError(std::string_view d, bool compact) {
  Scanner s;
  std::size_t n = 0;
  std::size_t backslash = 0;
  for (; n < d.size(); ++n) {
    auto c = static_cast<unsigned char>(d[n]);
    if (s.state == St::kInString && c == '\\') backslash = n;
    s.step(c);
    if (s.state == St::kError) break;
  }
  if (n == d.size()) {
    std::int64_t off = static_cast<std::int64_t>(n);
    switch (s.state) {
      case St::kInString: off = endInString(d); break;
      case St::kAfterBackslash:
      case St::kInHex: off = static_cast<std::int64_t>(backslash); break;
      case St::kAfterMinus:
      case St::kAfterPoint:
      case St::kAfterExpMark:
      case St::kAfterExpSign:
        if (compact) {
          off = static_cast<std::int64_t>(n) - (s.state == St::kAfterExpSign ? 2 : 1);
        } else {
          std::size_t k = n;
          while (k > 0 && numberChar(d[k - 1])) --k;
          off = static_cast<std::int64_t>(k);
        }
        break;
      default: break;
    }
    return {"unexpected end of JSON input", off};
  }
  if (s.at_error == St::kAfterBackslash) {
    return {"invalid escape sequence " + quoteSeq(d.substr(n - 1, 2)) + " in string",
            static_cast<std::int64_t>(n + 1)};
  }
  if (s.at_error == St::kInHex) {
    std::size_t start = n - static_cast<std::size_t>(s.hex) - 2;
    std::string_view seq = d.substr(start, 6);
    return {"invalid escape sequence " + quoteSeq(seq) + " in string",
            static_cast<std::int64_t>(start + seq.size())};
  }
  std::string msg = s.whole ? s.context
                            : "invalid character " + quoteChar(s.offending) + " " + s.context;
  constexpr std::string_view kElem = " after array element";
  if (compact && msg.ends_with(kElem)) {
    msg.replace(msg.size() - kElem.size(), kElem.size(), " after array value");
  }
  if (s.offending < 0x80 || s.at_error == St::kInString) {
    return {msg, static_cast<std::int64_t>(n + 1)};
  }
  QuotedChar q = quoteCharV2(d, n);
  std::string from = quoteChar(s.offending);
  if (auto at = msg.find(from); at != std::string::npos) msg.replace(at, from.size(), q.text);
  return {msg, static_cast<std::int64_t>(n + q.width)};
}

base::Error syntaxErrorFor(std::string_view data) {
  SyntaxFound f = firstSyntaxError(data, false);
  return base::Error::Typed(newSyntaxError(std::move(f.msg), f.offset));
}

base::Error compactSyntaxError(std::string_view data) {
  SyntaxFound f = firstSyntaxError(data, true);
  return base::Error::Typed(newSyntaxError(std::move(f.msg), f.offset));
}

// ---- paths ----

std::vector<PathLevel> pathTo(std::string_view in, std::size_t end) {
  std::vector<PathLevel> levels;
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n && i < end) {
    char c = in[i];
    switch (c) {
      case '{': levels.push_back({true, true, {}, 0}); break;
      case '[': levels.push_back({false, false, {}, 0}); break;
      case '}':
      case ']':
        if (!levels.empty()) levels.pop_back();
        break;
      case ',':
        if (!levels.empty()) {
          if (levels.back().object) {
            levels.back().expect_name = true;
          } else {
            ++levels.back().index;
          }
        }
        break;
      case '"': {
        std::size_t j = i + 1;
        while (j < n && in[j] != '"') j += in[j] == '\\' ? 2 : 1;
        if (!levels.empty() && levels.back().object && levels.back().expect_name) {
          std::string name;
          unquote(name, in.substr(i + 1, std::min(j, n) - i - 1));
          levels.back().name = std::move(name);
          levels.back().expect_name = false;
        }
        if (j >= end) return levels;
        i = j;
        break;
      }
      default: break;
    }
    ++i;
  }
  return levels;
}

std::string formatPath(const std::vector<PathLevel>& levels, char sep, bool leading) {
  std::string out;
  bool first = true;
  for (const PathLevel& l : levels) {
    if (!first || leading) out.push_back(sep);
    first = false;
    if (!l.object) {
      out += std::to_string(l.index);
      continue;
    }
    if (l.name.find_first_of("~/") == std::string::npos) {
      out += l.name;
      continue;
    }
    for (std::size_t i = 0; i < l.name.size();) {
      auto [r, w] = base::utf8::DecodeRune(std::string_view(l.name).substr(i));
      if (r == '~') {
        out += "~0";
      } else if (r == '/') {
        out += "~1";
      } else {
        base::utf8::AppendRune(out, r);
      }
      i += w;
    }
  }
  return out;
}

std::string quotedStringError(std::string_view content) {
  if (content.empty()) return "unexpected end of JSON input";
  if (content[0] != '"') {
    return "invalid character " + quoteCharV2(content, 0).text +
           " looking for beginning of object key string";
  }
  if (jsonsimd::Validate(content, 10000, nullptr)) {
    std::size_t last = content.size();
    while (last > 0 && jsonsimd::IsSpace(static_cast<unsigned char>(content[last - 1]))) --last;
    if (last == content.size()) return {};
    return "invalid character " + quoteChar(static_cast<unsigned char>(content[last])) +
           " after string value";
  }
  std::string msg = firstSyntaxError(content, false).msg;
  constexpr std::string_view kTop = "after top-level value";
  if (msg.ends_with(kTop)) msg.replace(msg.size() - kTop.size(), kTop.size(), "after string value");
  return msg;
}

}  // namespace pellam::json
