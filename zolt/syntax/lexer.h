// The lexer: turns the bytes of a File into tokens, one at a time, on the parser's demand.
// It is a plain value the parser copies to look ahead and copies back to rewind; state that
// must survive such copies (the first error, scratch buffers) lives in the shared LexContext.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zolt/syntax/arena.h"
#include "zolt/syntax/source.h"
#include "zolt/syntax/tokens.h"

namespace zolt::syntax {

// Thrown after a syntax error has been recorded; the parse entry point catches it.
struct Bailout {};

// What the copies of one parse's lexer share.
struct LexContext {
  File* file = nullptr;
  Arena* arena = nullptr;
  std::optional<SyntaxError> err;  // the first error of the parse
  std::string buf;                 // cooked value of a slow-path token
  std::string rawBuf;              // raw text of a slow-path template chunk

  // Records the error unless one is already recorded, then aborts the parse.
  [[noreturn]] void Fail(std::int64_t pos, std::string_view msg);
};

struct Lexer {
  LexContext* ctx = nullptr;
  File* file = nullptr;
  const char* src = nullptr;
  std::int64_t len = 0;

  std::int64_t pos = 0;
  Token tok = Token::EOF_;
  bool nlBefore = false;
  bool escaped = false;
  bool tail = false;
  std::uint8_t legacy = kLegacyNone;
  bool html = false;
  bool strict = false;
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string_view val;
  std::string_view raw;
  double num = 0;
  std::int64_t badEscape = 0;

  // Binds the lexer to the context's file and skips a hashbang line.
  void init(LexContext* c);
  // Scans the next token.
  void next();
  // Re-reads the current "/" or "/=" token as a regular-expression literal.
  void rescanRegex();
  // Scans one template chunk starting at chunkStart; the token starts at tokStart.
  void scanTemplate(std::int64_t tokStart, std::int64_t chunkStart);
  // Records a legacy octal form of the current token (fails at once in strict mode).
  void noteLegacy(std::uint8_t code, std::int64_t offset);
  // Where and how to report the current token's legacy form.
  std::pair<std::int64_t, std::string_view> legacyError() const;
  // The message for an invalid template escape whose backslash ends just before `after`;
  // empty for a valid one.
  std::string_view templateEscapeError(std::int64_t after) const;

  // The current token's source text.
  std::string_view text() const { return {src + start, std::size_t(end - start)}; }

  [[noreturn]] void fail(std::int64_t at, std::string_view msg) const { ctx->Fail(at, msg); }

 private:
  unsigned char at(std::int64_t i) const { return i < len ? static_cast<unsigned char>(src[i]) : 0; }
  void newline(std::int64_t after) {
    nlBefore = true;
    file->AddLineStart(after);
  }
  void skipLine();
  void skipBlockComment();
  void scanIdentifier();
  std::int64_t scanIdentifierSlow(std::int64_t from, std::int64_t p);
  void scanPrivateName();
  void scanPunctuator();
  void scanString(unsigned char quote);
  std::int64_t scanEscape(std::int64_t p, std::string& out);
  struct Escape {
    char32_t cp;
    std::int64_t end;
    std::string_view err;
  };
  Escape peekUnicodeEscape(std::int64_t p) const;
  Escape scanUnicodeEscape(std::int64_t p) const;
  void scanRegexFlags(std::int64_t p);
  std::string_view keep(const std::string& s) const { return ctx->arena->Copy(s); }

  // Numeric literals (numbers.cpp).
  void scanNumber();
  std::int64_t scanDigits(std::int64_t p, bool& sep);
  void scanRadix(std::int64_t digits, int base);
  void scanLegacyNumber();
  void checkAfterNumber(std::int64_t p);
  std::int64_t scanFractionExponent(std::int64_t p, bool& sep, bool& frac);
  void finishDecimal(std::int64_t p, bool sep);
};

// Whether a code point may continue an identifier (after the first character).
bool IsIDPart(char32_t cp);

}  // namespace zolt::syntax
