// One source text with its line table, the parser's error value, and the WTF-8 helpers for
// string values that may hold lone UTF-16 surrogates.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zolt::syntax {

// A syntax error (the parser's one error value): file name, byte offset, 1-based line and column (in code points) and a
// message that begins "SyntaxError: ". Carried inside base::Error as a typed error.
struct SyntaxError {
  std::string Name;
  std::int64_t Pos = 0;
  std::int64_t Line = 0;
  std::int64_t Col = 0;
  std::string Msg;

  // "name:line:col: SyntaxError: message".
  std::string Error() const;
  // Msg without its leading "SyntaxError: ".
  std::string Message() const;
};

// A source text being parsed (or already parsed): its name, its bytes, the line starts the
// lexer has passed and, for non-ASCII sources, a coarse index of code-point counts.
class File {
 public:
  File(std::string name, std::shared_ptr<const std::string> src);

  const std::string& Name() const { return name_; }
  std::string_view Src() const { return *src_; }
  const std::shared_ptr<const std::string>& SharedSrc() const { return src_; }

  // 1-based line of an offset among the line starts recorded so far.
  std::int64_t Line(std::int64_t offset) const;
  // 1-based (line, column) of an offset clamped into the source; columns count code points.
  std::pair<std::int64_t, std::int64_t> Position(std::int64_t offset) const;
  // Number of line starts recorded so far.
  std::int64_t LineCount() const { return std::int64_t(line_starts_.size()); }

  // Builds the error for a message at an offset ("SyntaxError: " is prepended).
  SyntaxError ErrorAt(std::int64_t offset, std::string_view message) const;

  // Records the start of a line; ignored unless beyond the last one recorded.
  void AddLineStart(std::int64_t offset) {
    if (offset > line_starts_.back()) line_starts_.push_back(offset);
  }

 private:
  std::int64_t runeIndex(std::int64_t offset) const;

  std::string name_;
  std::shared_ptr<const std::string> src_;
  std::vector<std::int64_t> line_starts_;
  std::vector<std::int32_t> rune_counts_;  // empty for pure ASCII sources
};

// Appends a code point in WTF-8: lone surrogates as their three-byte form.
void AppendWTF8(std::string& out, char32_t cp);
// Appends the UTF-16 code units of a WTF-8 string.
void AppendWTF8Units(std::u16string& out, std::string_view s);

}  // namespace zolt::syntax
