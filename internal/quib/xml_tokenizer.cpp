#include "internal/quib/xml_tokenizer.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "base/errorf.h"
#include "base/utf8.h"

namespace dorvel::quib {

using base::ascii::EqualFold;

const base::Error ErrXMLEOF = base::New("EOF");

std::string XMLSyntaxError::Error() const {
  return base::Sprintf("XML syntax error on line %d: %s", Line, Msg);
}

namespace {

bool isXMLChar(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

bool isNameStart(char32_t r) {
  if (r < 0x80) {
    return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r == '_' || r == ':';
  }
  return (r >= 0xC0 && r <= 0xD6) || (r >= 0xD8 && r <= 0xF6) || (r >= 0xF8 && r <= 0x2FF) ||
         (r >= 0x370 && r <= 0x37D) || (r >= 0x37F && r <= 0x1FFF) ||
         (r >= 0x200C && r <= 0x200D) || (r >= 0x2070 && r <= 0x218F) ||
         (r >= 0x2C00 && r <= 0x2FEF) || (r >= 0x3001 && r <= 0xD7FF) ||
         (r >= 0xF900 && r <= 0xFDCF) || (r >= 0xFDF0 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0xEFFFF);
}

bool isNameChar(char32_t r) {
  if (isNameStart(r)) return true;
  return (r >= '0' && r <= '9') || r == '-' || r == '.' || r == 0xB7 ||
         (r >= 0x300 && r <= 0x36F) || (r >= 0x203F && r <= 0x2040);
}

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits a qualified name at its first colon when both sides are non-empty.
void splitName(std::string_view raw, std::string_view& prefix, std::string_view& local) {
  std::size_t colon = raw.find(':');
  if (colon != std::string_view::npos && colon > 0 && colon + 1 < raw.size()) {
    prefix = raw.substr(0, colon);
    local = raw.substr(colon + 1);
  } else {
    prefix = {};
    local = raw;
  }
}

// The value of the pseudo-attribute name in an XML declaration's content, or nullopt-like
// found=false.
bool declValue(std::string_view content, std::string_view name, std::string_view& value) {
  std::size_t i = 0;
  while (i < content.size()) {
    std::size_t at = content.find(name, i);
    if (at == std::string_view::npos) return false;
    std::size_t j = at + name.size();
    bool starts_word = at == 0 || isSpaceByte(content[at - 1]);
    while (j < content.size() && isSpaceByte(content[j])) ++j;
    if (starts_word && j < content.size() && content[j] == '=') {
      ++j;
      while (j < content.size() && isSpaceByte(content[j])) ++j;
      if (j < content.size() && (content[j] == '"' || content[j] == '\'')) {
        char q = content[j];
        std::size_t end = content.find(q, j + 1);
        if (end == std::string_view::npos) return false;
        value = content.substr(j + 1, end - j - 1);
        return true;
      }
      return false;
    }
    i = at + 1;
  }
  return false;
}

}  // namespace

XMLTokenizer::XMLTokenizer(std::string_view data) : data_(data) {}

base::Error XMLTokenizer::fail(std::string msg) {
  std::size_t upto = std::min(pos_, data_.size());
  std::int64_t line = 1 + std::count(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(upto), '\n');
  err_ = base::Error::Typed(XMLSyntaxError{line, std::move(msg)});
  return err_;
}

base::Error XMLTokenizer::failAtEnd(std::string msg) {
  pos_ = data_.size();
  return fail(std::move(msg));
}

XMLToken XMLTokenizer::popElement() {
  XMLToken t;
  t.Kind = XMLTokenKind::kEndElement;
  t.Name = std::move(stack_.back().name);
  for (std::size_t n = stack_.back().declared; declared_.size() > n; declared_.pop_back()) {
    auto it = scopes_.find(declared_.back());
    it->second.pop_back();
    if (it->second.empty()) scopes_.erase(it);
  }
  stack_.pop_back();
  return t;
}

base::Result<XMLToken> XMLTokenizer::Next() {
  if (err_) return std::unexpected(err_);
  if (pending_end_) {
    pending_end_ = false;
    return popElement();
  }
  if (pos_ >= data_.size()) {
    if (!stack_.empty()) return std::unexpected(fail("unexpected EOF"));
    err_ = ErrXMLEOF;
    return std::unexpected(err_);
  }
  if (data_[pos_] != '<') return charData();
  if (pos_ + 1 >= data_.size()) {
    ++pos_;
    return std::unexpected(fail("unexpected EOF"));
  }
  switch (data_[pos_ + 1]) {
    case '/':
      return endTag();
    case '!':
      return markup();
    case '?':
      return procInst();
    default:
      return startTag();
  }
}

bool XMLTokenizer::skipSpace() {
  std::size_t start = pos_;
  while (pos_ < data_.size() && isSpaceByte(data_[pos_])) ++pos_;
  return pos_ != start;
}

bool XMLTokenizer::readName(std::string_view& name) {
  std::size_t start = pos_;
  bool first = true;
  while (pos_ < data_.size()) {
    unsigned char c = static_cast<unsigned char>(data_[pos_]);
    char32_t r;
    std::size_t width = 1;
    if (c < 0x80) {
      r = c;
    } else {
      auto d = base::utf8::DecodeRune(data_.substr(pos_));
      r = d.rune;
      width = d.width;
      if (r == base::utf8::kRuneError && width == 1) break;
    }
    if (first ? !isNameStart(r) : !isNameChar(r)) break;
    first = false;
    pos_ += width;
  }
  name = data_.substr(start, pos_ - start);
  return !name.empty();
}

base::Status XMLTokenizer::checkChars(std::string_view raw) {
  std::size_t base_pos = pos_;
  for (std::size_t i = 0; i < raw.size();) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        pos_ = base_pos + i;
        return std::unexpected(fail(base::Sprintf("illegal character code %U", c)));
      }
      ++i;
      continue;
    }
    auto d = base::utf8::DecodeRune(raw.substr(i));
    if (d.rune == base::utf8::kRuneError && d.width == 1) {
      pos_ = base_pos + i;
      return std::unexpected(fail("invalid UTF-8"));
    }
    if (!isXMLChar(d.rune)) {
      pos_ = base_pos + i;
      return std::unexpected(fail(base::Sprintf("illegal character code %U", static_cast<std::uint32_t>(d.rune))));
    }
    i += d.width;
  }
  pos_ = base_pos;
  return {};
}

// Appends raw to out with line ends normalised (CR LF and a lone CR become LF) and references
// replaced; raw must already hold only XML characters.
base::Status XMLTokenizer::appendText(std::string& out, std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t j = i;
    while (j < raw.size() && raw[j] != '&' && raw[j] != '\r') ++j;
    out.append(raw.substr(i, j - i));
    if (j == raw.size()) break;
    if (raw[j] == '\r') {
      out.push_back('\n');
      i = j + 1;
      if (i < raw.size() && raw[i] == '\n') ++i;
      continue;
    }
    i = j;
    if (auto st = appendReference(out, raw, i); !st) return st;
  }
  return {};
}

// Replaces the reference at raw[i] ('&') and advances i past its ';'.
base::Status XMLTokenizer::appendReference(std::string& out, std::string_view raw, std::size_t& i) {
  std::size_t semi = raw.find(';', i + 1);
  std::string_view body =
      semi == std::string_view::npos ? raw.substr(i + 1) : raw.substr(i + 1, semi - i - 1);
  if (semi == std::string_view::npos || body.empty() || body.size() > 32) {
    return std::unexpected(fail("invalid character entity &" +
                                std::string(body.substr(0, std::min<std::size_t>(body.size(), 32))) +
                                " (no semicolon)"));
  }
  if (body[0] == '#') {
    std::uint32_t v = 0;
    std::string_view digits = body.substr(1);
    int base_ = 10;
    if (!digits.empty() && digits[0] == 'x') {
      base_ = 16;
      digits.remove_prefix(1);
    }
    bool ok = !digits.empty();
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (base_ == 16 && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (base_ == 16 && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        ok = false;
        break;
      }
      v = v * static_cast<std::uint32_t>(base_) + static_cast<std::uint32_t>(d);
      if (v > 0x10FFFF) {
        ok = false;
        break;
      }
    }
    if (!ok || !isXMLChar(v)) {
      return std::unexpected(fail("invalid character entity &" + std::string(body) + ";"));
    }
    base::utf8::AppendRune(out, v);
  } else if (body == "lt") {
    out.push_back('<');
  } else if (body == "gt") {
    out.push_back('>');
  } else if (body == "amp") {
    out.push_back('&');
  } else if (body == "apos") {
    out.push_back('\'');
  } else if (body == "quot") {
    out.push_back('"');
  } else {
    return std::unexpected(fail("invalid character entity &" + std::string(body) + ";"));
  }
  i = semi + 1;
  return {};
}

void XMLTokenizer::translate(std::string_view raw, XMLName& out, bool is_attr) const {
  std::string_view prefix, local;
  splitName(raw, prefix, local);
  if (is_attr) {
    if (prefix.empty()) {
      out.Space.clear();
      out.Local.assign(local);
      return;
    }
    if (prefix == "xmlns") {
      out.Space.assign("xmlns");
      out.Local.assign(local);
      return;
    }
  }
  out.Local.assign(local);
  if (prefix == "xml") {
    out.Space.assign(kXMLNamespace);
    return;
  }
  // The innermost binding of the prefix ("" is the default namespace) wins.
  if (auto it = scopes_.find(prefix); it != scopes_.end()) {
    out.Space.assign(it->second.back());
    return;
  }
  out.Space.assign(prefix);  // unbound prefix (or no default namespace): kept as written
}

base::Result<XMLToken> XMLTokenizer::startTag() {
  ++pos_;  // '<'
  std::string_view raw_name;
  if (!readName(raw_name)) return std::unexpected(fail("expected element name after <"));
  struct RawAttr {
    std::string_view name;
    std::string value;
  };
  std::vector<RawAttr> raw_attrs;
  bool empty = false;
  for (;;) {
    bool spaced = skipSpace();
    if (pos_ >= data_.size()) return std::unexpected(fail("unexpected EOF"));
    char c = data_[pos_];
    if (c == '/') {
      ++pos_;
      if (pos_ >= data_.size()) return std::unexpected(fail("unexpected EOF"));
      if (data_[pos_] != '>') return std::unexpected(fail("expected /> in element"));
      ++pos_;
      empty = true;
      break;
    }
    if (c == '>') {
      ++pos_;
      break;
    }
    if (!spaced) return std::unexpected(fail("expected white space before attribute name"));
    if (raw_attrs.size() == kMaxXMLAttributes) {
      return std::unexpected(fail(
          base::Sprintf("element <%s> has more than %d attributes", raw_name, kMaxXMLAttributes)));
    }
    std::string_view attr_name;
    if (!readName(attr_name)) return std::unexpected(fail("expected attribute name in element"));
    skipSpace();
    if (pos_ >= data_.size()) return std::unexpected(fail("unexpected EOF"));
    if (data_[pos_] != '=') return std::unexpected(fail("attribute name without = in element"));
    ++pos_;
    skipSpace();
    if (pos_ >= data_.size()) return std::unexpected(fail("unexpected EOF"));
    char q = data_[pos_];
    if (q != '"' && q != '\'') return std::unexpected(fail("unquoted or missing attribute value in element"));
    ++pos_;
    std::size_t end = data_.find(q, pos_);
    if (end == std::string_view::npos) {
      return std::unexpected(failAtEnd("unexpected EOF"));
    }
    std::string_view raw_value = data_.substr(pos_, end - pos_);
    if (std::size_t lt = raw_value.find('<'); lt != std::string_view::npos) {
      pos_ += lt;
      return std::unexpected(fail("unescaped < inside attribute value"));
    }
    if (auto st = checkChars(raw_value); !st) return std::unexpected(st.error());
    RawAttr a{attr_name, {}};
    a.value.reserve(raw_value.size());
    if (auto st = appendText(a.value, raw_value); !st) return std::unexpected(st.error());
    pos_ = end + 1;
    raw_attrs.push_back(std::move(a));
  }

  OpenElement open{std::string(raw_name), {}, declared_.size()};
  for (const RawAttr& a : raw_attrs) {
    std::string_view prefix;
    if (a.name == "xmlns") {
      prefix = "";
    } else if (a.name.size() > 6 && a.name.starts_with("xmlns:")) {
      prefix = a.name.substr(6);
    } else {
      continue;
    }
    declared_.emplace_back(prefix);
    scopes_[declared_.back()].push_back(a.value);
  }
  XMLToken t;
  t.Kind = XMLTokenKind::kStartElement;
  translate(raw_name, t.Name, false);
  t.Attrs.resize(raw_attrs.size());
  for (std::size_t i = 0; i < raw_attrs.size(); ++i) {
    translate(raw_attrs[i].name, t.Attrs[i].Name, true);
    t.Attrs[i].Value = std::move(raw_attrs[i].value);
  }
  open.name = t.Name;
  stack_.push_back(std::move(open));
  pending_end_ = empty;
  return t;
}

base::Result<XMLToken> XMLTokenizer::endTag() {
  pos_ += 2;  // "</"
  std::string_view raw_name;
  if (!readName(raw_name)) return std::unexpected(fail("expected element name after </"));
  skipSpace();
  if (pos_ >= data_.size()) return std::unexpected(fail("unexpected EOF"));
  if (data_[pos_] != '>') return std::unexpected(fail("invalid characters between </" + std::string(raw_name) + " and >"));
  ++pos_;
  if (stack_.empty()) return std::unexpected(fail("unexpected end element </" + std::string(raw_name) + ">"));
  if (stack_.back().raw != raw_name) {
    return std::unexpected(fail("element <" + stack_.back().raw + "> closed by </" + std::string(raw_name) + ">"));
  }
  return popElement();
}

base::Result<XMLToken> XMLTokenizer::markup() {
  std::string_view rest = data_.substr(pos_);
  XMLToken t;
  if (rest.starts_with("<!--")) {
    std::size_t body = pos_ + 4;
    std::size_t dash = data_.find("--", body);
    if (dash == std::string_view::npos || dash + 2 >= data_.size()) {
      return std::unexpected(failAtEnd("unexpected EOF"));
    }
    if (data_[dash + 2] != '>') {
      pos_ = dash;
      return std::unexpected(fail("invalid sequence \"--\" not allowed in comments"));
    }
    std::string_view text = data_.substr(body, dash - body);
    pos_ = body;
    if (auto st = checkChars(text); !st) return std::unexpected(st.error());
    t.Kind = XMLTokenKind::kComment;
    t.Data.assign(text);
    pos_ = dash + 3;
    return t;
  }
  if (rest.starts_with("<![CDATA[")) {
    std::size_t body = pos_ + 9;
    std::size_t end = data_.find("]]>", body);
    if (end == std::string_view::npos) {
      return std::unexpected(failAtEnd("unexpected EOF in CDATA section"));
    }
    std::string_view text = data_.substr(body, end - body);
    pos_ = body;
    if (auto st = checkChars(text); !st) return std::unexpected(st.error());
    t.Kind = XMLTokenKind::kCharData;
    t.Data.reserve(text.size());
    // Line ends are normalised here too; there are no references inside CDATA.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        t.Data.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        t.Data.push_back(text[i]);
      }
    }
    pos_ = end + 3;
    return t;
  }
  if (rest.size() < 3 || !isNameStart(static_cast<unsigned char>(rest[2]))) {
    pos_ += 2;
    return std::unexpected(fail("expected comment, CDATA section or declaration after <!"));
  }
  // A declaration such as a document type: skipped as a whole, honouring quotes, nested
  // markup and comments, and returned without effect.
  std::size_t i = pos_ + 2;
  int depth = 1;
  char quote = 0;
  while (i < data_.size()) {
    char c = data_[i];
    if (quote) {
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      ++i;
      continue;
    }
    if (c == '<' && data_.substr(i).starts_with("<!--")) {
      std::size_t end = data_.find("-->", i + 4);
      if (end == std::string_view::npos) {
        i = data_.size();  // an unterminated comment runs to the end: the declaration never closes
        break;
      }
      i = end + 3;
      continue;
    }
    if (c == '<') ++depth;
    if (c == '>' && --depth == 0) break;
    ++i;
  }
  if (i >= data_.size()) {
    return std::unexpected(failAtEnd("unexpected EOF"));
  }
  std::string_view text = data_.substr(pos_ + 2, i - pos_ - 2);
  pos_ += 2;
  if (auto st = checkChars(text); !st) return std::unexpected(st.error());
  t.Kind = XMLTokenKind::kDirective;
  t.Data.assign(text);
  pos_ = i + 1;
  return t;
}

base::Result<XMLToken> XMLTokenizer::procInst() {
  pos_ += 2;  // "<?"
  std::string_view target;
  if (!readName(target)) return std::unexpected(fail("expected target name after <?"));
  std::size_t end = data_.find("?>", pos_);
  if (end == std::string_view::npos) {
    return std::unexpected(failAtEnd("unexpected EOF"));
  }
  std::string_view content = data_.substr(pos_, end - pos_);
  if (!content.empty() && !isSpaceByte(content[0])) {
    return std::unexpected(fail("expected white space after processing instruction target"));
  }
  if (auto st = checkChars(content); !st) return std::unexpected(st.error());
  std::size_t lead = 0;
  while (lead < content.size() && isSpaceByte(content[lead])) ++lead;
  content.remove_prefix(lead);
  if (target == "xml") {
    std::string_view value;
    if (declValue(content, "version", value) && value != "1.0") {
      return std::unexpected(fail("unsupported version " + base::Quote(value) + "; only version 1.0 is supported"));
    }
    if (declValue(content, "encoding", value) && !EqualFold(value, "utf-8") &&
        !EqualFold(value, "utf8")) {
      return std::unexpected(fail("unsupported encoding " + base::Quote(value)));
    }
  }
  XMLToken t;
  t.Kind = XMLTokenKind::kProcInst;
  t.Name.Local.assign(target);
  t.Data.assign(content);
  pos_ = end + 2;
  return t;
}

base::Result<XMLToken> XMLTokenizer::charData() {
  std::size_t start = pos_;
  std::size_t end = data_.find('<', pos_);
  if (end == std::string_view::npos) end = data_.size();
  std::string_view raw = data_.substr(start, end - start);
  if (std::size_t bad = raw.find("]]>"); bad != std::string_view::npos) {
    pos_ = start + bad;
    return std::unexpected(fail("unescaped ]]> not in CDATA section"));
  }
  if (auto st = checkChars(raw); !st) return std::unexpected(st.error());
  XMLToken t;
  t.Kind = XMLTokenKind::kCharData;
  t.Data.reserve(raw.size());
  if (auto st = appendText(t.Data, raw); !st) return std::unexpected(st.error());
  pos_ = end;
  return t;
}

}  // namespace dorvel::quib
