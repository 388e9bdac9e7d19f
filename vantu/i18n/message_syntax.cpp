// The message parser: a recursive descent over the bytes of the text that decodes UTF-8 only
// where it tests pattern white space and syntax characters, plus the Args and Cases queries.
#include <algorithm>
#include <array>

#include "base/errorf.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "vantu/i18n/message.h"
#include "vantu/i18n/message_internal.h"

namespace vantu::i18n {

bool isPatternSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0x200E || r == 0x200F ||
         r == 0x2028 || r == 0x2029;
}

bool isPatternSyntax(char32_t r) {
  if (r < 0x80) {
    return (r >= '!' && r <= '/') || (r >= ':' && r <= '@') || (r >= '[' && r <= '^') || r == '`' ||
           (r >= '{' && r <= '~');
  }
  static constexpr std::array<std::pair<char32_t, char32_t>, 27> kRanges = {{
      {0xA1, 0xA7},     {0xA9, 0xA9},     {0xAB, 0xAC},     {0xAE, 0xAE},     {0xB0, 0xB1},
      {0xB6, 0xB6},     {0xBB, 0xBB},     {0xBF, 0xBF},     {0xD7, 0xD7},     {0xF7, 0xF7},
      {0x2010, 0x2027}, {0x2030, 0x203E}, {0x2041, 0x2053}, {0x2055, 0x205E}, {0x2190, 0x245F},
      {0x2500, 0x2775}, {0x2794, 0x2BFF}, {0x2E00, 0x2E7F}, {0x3001, 0x3003}, {0x3008, 0x3020},
      {0x3030, 0x3030}, {0xFD3E, 0xFD3F}, {0xFE45, 0xFE46},
  }};
  for (auto [lo, hi] : kRanges) {
    if (r >= lo && r <= hi) return true;
  }
  return false;
}

std::string SyntaxError::Error() const {
  return base::Sprintf("i18n: %s at offset %d of %q", Err, Offset, Message);
}

namespace {

constexpr int kMaxDepth = 32;

// Thrown inside the parser only; parseMessage turns it into a SyntaxError.
struct parseFault {
  std::size_t offset;
  std::string err;
};

bool isCategory(std::string_view w) {
  return w == "zero" || w == "one" || w == "two" || w == "few" || w == "many" || w == "other";
}

std::string_view trimPatternSpace(std::string_view s) {
  while (!s.empty()) {
    auto d = base::utf8::DecodeRune(s);
    if (!isPatternSpace(d.rune)) break;
    s.remove_prefix(d.width);
  }
  while (!s.empty()) {
    // Step back over one UTF-8 sequence.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    auto d = base::utf8::DecodeRune(s.substr(start));
    if (d.width != s.size() - start || !isPatternSpace(d.rune)) break;
    s.remove_suffix(d.width);
  }
  return s;
}

bool validArgName(std::string_view w) {
  if (w.empty()) return false;
  if (std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return w.size() == 1 || w[0] != '0';
  }
  char32_t first = base::utf8::DecodeRune(w).rune;
  return first == '_' || base::unicode::IsLetter(first);
}

class parser {
 public:
  explicit parser(std::string_view s) : s_(s) {}

  std::vector<msgNode> top() {
    auto nodes = message(0, false);
    if (pos_ < s_.size()) fail("unmatched }");
    return nodes;
  }

 private:
  [[noreturn]] void fail(std::string err) { throw parseFault{pos_, std::move(err)}; }

  bool atEnd() const { return pos_ >= s_.size(); }
  char cur() const { return s_[pos_]; }

  void space() {
    while (pos_ < s_.size()) {
      auto d = base::utf8::DecodeRune(s_.substr(pos_));
      if (!isPatternSpace(d.rune)) return;
      pos_ += d.width;
    }
  }

  std::string_view word() {
    std::size_t start = pos_;
    while (pos_ < s_.size()) {
      auto d = base::utf8::DecodeRune(s_.substr(pos_));
      if (isPatternSpace(d.rune) || isPatternSyntax(d.rune)) break;
      pos_ += d.width;
    }
    return s_.substr(start, pos_ - start);
  }

  std::vector<msgNode> message(int depth, bool hashSpecial) {
    if (depth > kMaxDepth) fail("arguments nest too deep");
    std::vector<msgNode> nodes;
    std::string lit;
    auto flush = [&] {
      if (lit.empty()) return;
      msgNode n;
      n.kind = nodeKind::Text;
      n.text = std::move(lit);
      lit.clear();
      nodes.push_back(std::move(n));
    };
    while (!atEnd()) {
      char c = cur();
      if (c == '\'') {
        quoted(lit, hashSpecial);
      } else if (c == '{') {
        flush();
        nodes.push_back(argument(depth));
      } else if (c == '}') {
        break;
      } else if (c == '#' && hashSpecial) {
        flush();
        msgNode n;
        n.kind = nodeKind::Pound;
        nodes.push_back(std::move(n));
        ++pos_;
      } else {
        lit.push_back(c);
        ++pos_;
      }
    }
    flush();
    return nodes;
  }

  void quoted(std::string& lit, bool hashSpecial) {
    char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
    if (next == '\'') {
      lit.push_back('\'');
      pos_ += 2;
      return;
    }
    if (next != '{' && next != '}' && !(next == '#' && hashSpecial)) {
      lit.push_back('\'');
      ++pos_;
      return;
    }
    ++pos_;  // the opening apostrophe
    while (!atEnd()) {
      if (cur() == '\'') {
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
          lit.push_back('\'');
          pos_ += 2;
          continue;
        }
        ++pos_;
        return;
      }
      lit.push_back(cur());
      ++pos_;
    }
  }

  std::string style() {
    std::size_t start = pos_;
    int depth = 0;
    while (true) {
      if (atEnd()) fail("unclosed style");
      char c = cur();
      if (c == '\'') {
        std::size_t close = s_.find('\'', pos_ + 1);
        if (close == std::string_view::npos) fail("unclosed quote in a style");
        pos_ = close + 1;
        continue;
      }
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (depth == 0) break;
        --depth;
      }
      ++pos_;
    }
    return std::string(trimPatternSpace(s_.substr(start, pos_ - start)));
  }

  msgNode argument(int depth) {
    ++pos_;  // "{"
    space();
    std::string_view name = word();
    if (name.empty()) fail("an argument has no name");
    if (!validArgName(name)) fail(base::Sprintf("%q is not an argument name", name));
    msgNode n;
    n.text = std::string(name);
    space();
    if (atEnd()) fail(base::Sprintf("unclosed argument {%s", name));
    if (cur() == '}') {
      ++pos_;
      n.kind = nodeKind::Simple;
      return n;
    }
    if (cur() != ',') fail(base::Sprintf("expected , or } after the argument name %q", name));
    ++pos_;
    space();
    std::string_view type = word();
    space();
    if (type.empty()) fail(base::Sprintf("the argument %q has no type", name));
    if (type == "number" || type == "date" || type == "time") {
      n.kind = type == "number" ? nodeKind::Number
               : type == "date" ? nodeKind::Date
                                : nodeKind::Time;
      if (!atEnd() && cur() == ',') {
        ++pos_;
        n.style = style();
        if (n.style.empty())
          fail(base::Sprintf("the %s argument %q has an empty style", type, name));
      }
      if (atEnd() || cur() != '}') fail(base::Sprintf("unclosed argument {%s, %s", name, type));
      ++pos_;
      return n;
    }
    bool plural = type == "plural" || type == "selectordinal";
    if (type == "plural") {
      n.kind = nodeKind::Plural;
    } else if (type == "selectordinal") {
      n.kind = nodeKind::SelectOrdinal;
    } else if (type == "select") {
      n.kind = nodeKind::Select;
    } else {
      fail(base::Sprintf(
          "unknown argument type %q (want number, date, time, plural, selectordinal or select)",
          type));
    }
    if (atEnd() || cur() != ',') fail(base::Sprintf("expected , after %s", type));
    ++pos_;
    space();
    if (plural && s_.size() - pos_ >= 7 && s_.substr(pos_, 7) == "offset:") {
      pos_ += 7;
      space();
      std::size_t start = pos_;
      while (!atEnd() && cur() >= '0' && cur() <= '9') ++pos_;
      std::size_t count = pos_ - start;
      if (count == 0 || count > 15) fail("offset: needs a number");
      std::int64_t v = 0;
      for (std::size_t i = start; i < pos_; ++i) v = v * 10 + (s_[i] - '0');
      n.offset = v;
    }
    cases(n, type, name, plural, depth);
    return n;
  }

  void cases(msgNode& n, std::string_view type, std::string_view name, bool plural, int depth) {
    while (true) {
      space();
      if (atEnd()) fail(base::Sprintf("unclosed %s argument %q", type, name));
      if (cur() == '}') {
        ++pos_;
        bool hasOther = std::any_of(n.cases.begin(), n.cases.end(),
                                    [](const msgCase& c) { return c.key == "other"; });
        if (!hasOther) fail(base::Sprintf("the %s argument %q has no other case", type, name));
        return;
      }
      msgCase c;
      if (plural && cur() == '=') {
        ++pos_;
        std::size_t start = pos_;
        while (!atEnd() && ((cur() >= '0' && cur() <= '9') || cur() == '.')) ++pos_;
        std::string_view run = s_.substr(start, pos_ - start);
        base::Result<Operands> ops = std::unexpected(base::New("empty"));
        if (!run.empty() && run.front() != '.' && run.back() != '.') ops = parseOperands(run);
        if (!ops) fail(base::Sprintf("=%s is not a number", run));
        c.key = "=" + std::string(run);
        c.exact = true;
        c.ops = *ops;
      } else {
        std::string_view key = word();
        if (key.empty()) fail(base::Sprintf("expected a case of the %s argument %q", type, name));
        if (plural && !isCategory(key)) {
          fail(
              base::Sprintf("%q is not a plural category (zero, one, two, few, many, other)", key));
        }
        c.key = std::string(key);
      }
      for (const auto& other : n.cases) {
        if (other.key == c.key) {
          fail(base::Sprintf("the %s argument %q has the case %s twice", type, name, c.key));
        }
      }
      space();
      if (atEnd() || cur() != '{') fail(base::Sprintf("expected { after the case %s", c.key));
      ++pos_;
      c.nodes = message(depth + 1, plural);
      if (atEnd()) fail(base::Sprintf("unclosed case %s", c.key));
      ++pos_;
      n.cases.push_back(std::move(c));
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

std::string_view kindName(nodeKind k) {
  switch (k) {
    case nodeKind::Number:
      return "number";
    case nodeKind::Date:
      return "date";
    case nodeKind::Time:
      return "time";
    case nodeKind::Plural:
      return "plural";
    case nodeKind::SelectOrdinal:
      return "selectordinal";
    case nodeKind::Select:
      return "select";
    default:
      return "";
  }
}

void collectArgs(const std::vector<msgNode>& nodes, std::vector<Arg>& out) {
  for (const auto& n : nodes) {
    if (n.kind == nodeKind::Text || n.kind == nodeKind::Pound) continue;
    std::string_view kind = kindName(n.kind);
    auto it = std::find_if(out.begin(), out.end(), [&](const Arg& a) { return a.Name == n.text; });
    if (it == out.end()) {
      out.push_back(Arg{n.text, std::string(kind)});
    } else if (it->Kind.empty()) {
      it->Kind = std::string(kind);
    }
    for (const auto& c : n.cases) collectArgs(c.nodes, out);
  }
}

void collectCases(const std::vector<msgNode>& nodes, std::string_view name,
                  std::vector<std::string>& out) {
  for (const auto& n : nodes) {
    for (const auto& c : n.cases) {
      if (n.text == name && std::find(out.begin(), out.end(), c.key) == out.end()) {
        out.push_back(c.key);
      }
      collectCases(c.nodes, name, out);
    }
  }
}

}  // namespace

base::Result<Message> parseMessage(std::string_view text) {
  Message m;
  m.text_ = std::string(text);
  try {
    m.nodes_ = std::make_shared<const std::vector<msgNode>>(parser(m.text_).top());
  } catch (parseFault& f) {
    return std::unexpected(base::Error::Typed(
        SyntaxError{std::string(text), static_cast<std::int64_t>(f.offset), std::move(f.err)}));
  }
  return m;
}

const std::vector<msgNode>& Message::nodes() const {
  static const std::vector<msgNode> kNone;
  return nodes_ ? *nodes_ : kNone;
}

std::vector<Arg> Message::Args() const {
  std::vector<Arg> out;
  collectArgs(nodes(), out);
  return out;
}

std::vector<std::string> Message::Cases(std::string_view name) const {
  std::vector<std::string> out;
  collectCases(nodes(), name, out);
  return out;
}

}  // namespace vantu::i18n
