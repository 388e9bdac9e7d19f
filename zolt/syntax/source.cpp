#include "zolt/syntax/source.h"

#include <algorithm>

#include "base/utf8.h"

namespace zolt::syntax {

namespace {
constexpr std::string_view kSyntaxPrefix = "SyntaxError: ";

inline bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string SyntaxError::Error() const {
  return Name + ":" + std::to_string(Line) + ":" + std::to_string(Col) + ": " + Msg;
}

std::string SyntaxError::Message() const {
  if (Msg.size() >= kSyntaxPrefix.size() && Msg.starts_with(kSyntaxPrefix)) {
    return Msg.substr(kSyntaxPrefix.size());
  }
  return Msg;
}

File::File(std::string name, std::shared_ptr<const std::string> src)
    : name_(std::move(name)), src_(std::move(src)) {
  const std::string& s = *src_;
  line_starts_.reserve(s.size() / 32 + 1);
  line_starts_.push_back(0);
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::size_t first = 0;
  while (first < n && p[first] < 0x80) first++;
  if (first == n) return;
  rune_counts_.resize(n / 64 + 1);
  std::int32_t count = 0;
  for (std::size_t j = 1; j < rune_counts_.size(); j++) {
    for (std::size_t i = (j - 1) * 64; i < j * 64; i++) count += !isContinuation(p[i]);
    rune_counts_[j] = count;
  }
}

std::int64_t File::Line(std::int64_t offset) const {
  return std::upper_bound(line_starts_.begin(), line_starts_.end(), offset) - line_starts_.begin();
}

std::int64_t File::runeIndex(std::int64_t x) const {
  auto* p = reinterpret_cast<const unsigned char*>(src_->data());
  std::int64_t idx = rune_counts_[x / 64];
  for (std::int64_t i = x - x % 64; i < x; i++) idx += !isContinuation(p[i]);
  return idx;
}

std::pair<std::int64_t, std::int64_t> File::Position(std::int64_t offset) const {
  offset = std::clamp<std::int64_t>(offset, 0, std::int64_t(src_->size()));
  std::int64_t line = Line(offset);
  std::int64_t line_start = line_starts_[line - 1];
  if (rune_counts_.empty()) return {line, offset - line_start + 1};
  return {line, runeIndex(offset) - runeIndex(line_start) + 1};
}

SyntaxError File::ErrorAt(std::int64_t offset, std::string_view message) const {
  auto [line, col] = Position(offset);
  SyntaxError e;
  e.Name = name_;
  e.Pos = offset;
  e.Line = line;
  e.Col = col;
  e.Msg.reserve(kSyntaxPrefix.size() + message.size());
  e.Msg.append(kSyntaxPrefix).append(message);
  return e;
}

void AppendWTF8(std::string& out, char32_t cp) {
  if (cp >= 0xD800 && cp <= 0xDFFF) {
    out.push_back(char(0xED));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
    return;
  }
  base::utf8::AppendRune(out, cp);
}

void AppendWTF8Units(std::u16string& out, std::string_view s) {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(c);
      i++;
      continue;
    }
    if (c == 0xED && i + 2 < n && p[i + 1] >= 0xA0 && p[i + 1] <= 0xBF && isContinuation(p[i + 2])) {
      out.push_back(char16_t(0xD000 | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F)));
      i += 3;
      continue;
    }
    auto d = base::utf8::DecodeRune(s.substr(i));
    if (d.rune < 0x10000) {
      out.push_back(char16_t(d.rune));
    } else {
      out.push_back(char16_t(0xD7C0 + (d.rune >> 10)));
      out.push_back(char16_t(0xDC00 | (d.rune & 0x3FF)));
    }
    i += d.width;
  }
}

}  // namespace zolt::syntax
