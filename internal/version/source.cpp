#include "internal/version/source.h"

#include "base/utf8.h"
#include "base/sha256.h"

namespace dorvel::version {
namespace {

// White space as the attribute pattern reads it.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool isNameChar(char c) { return !isSpace(c) && c != '=' && c != '<' && c != '>'; }

bool isXMLChar(char32_t r) {
  return r == 0x9 || r == 0xA || r == 0xD || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

std::string SourceHash(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto digest = base::Sha256(data);
  std::string out;
  for (int i = 0; i < 8; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

std::string EscapeAttribute(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    auto [rune, width] = base::utf8::DecodeRune(text);
    text.remove_prefix(width);
    switch (rune) {
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        base::utf8::AppendRune(out, isXMLChar(rune) ? rune : base::utf8::kRuneError);
    }
  }
  return out;
}

std::optional<std::string> ReplaceStartTagID(std::string_view data, std::size_t tag_begin,
                                             std::size_t tag_end, std::string_view new_id) {
  std::string_view tag = data.substr(tag_begin, tag_end - tag_begin);
  // Leftmost matches of: name [ws] "=" [ws] quoted value. A name runs to the first white space,
  // "=", "<" or ">", so when no match starts at a name's first byte none starts inside it.
  for (std::size_t i = 0; i < tag.size();) {
    if (!isNameChar(tag[i])) {
      ++i;
      continue;
    }
    std::size_t nameEnd = i;
    while (nameEnd < tag.size() && isNameChar(tag[nameEnd])) ++nameEnd;
    std::size_t k = nameEnd;
    while (k < tag.size() && isSpace(tag[k])) ++k;
    if (k < tag.size() && tag[k] == '=') {
      ++k;
      while (k < tag.size() && isSpace(tag[k])) ++k;
      if (k < tag.size() && (tag[k] == '"' || tag[k] == '\'')) {
        std::size_t close = tag.find(tag[k], k + 1);
        if (close != std::string_view::npos) {
          if (tag.substr(i, nameEnd - i) == "id") {
            std::string out(data.substr(0, tag_begin + i));
            out += "id=\"";
            out += EscapeAttribute(new_id);
            out += '"';
            out += data.substr(tag_begin + close + 1);
            return out;
          }
          i = close + 1;
          continue;
        }
      }
    }
    i = nameEnd;
  }
  return std::nullopt;
}

}  // namespace dorvel::version
