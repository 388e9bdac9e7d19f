// Messages in the ICU-style message syntax: literal text with named arguments, number, date
// and time arguments with a style, and plural, selectordinal and select arguments whose cases
// hold nested messages. A message is parsed once into an immutable tree and formatted for a
// locale with a map of named argument values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dynamic.h"
#include "base/error.h"
#include "base/type_desc.h"
#include "vantu/i18n/plural.h"

namespace vantu::i18n {

// Operand records are message argument values too (exact numbers).
BASE_DESCRIBE(Operands, BASE_FIELD(I), BASE_FIELD(V), BASE_FIELD(W), BASE_FIELD(F), BASE_FIELD(T),
              BASE_FIELD(C));

struct msgNode;
struct formatServices;

// An argument of a message and the kind of its first typed use: "" for a simple argument,
// else "number", "date", "time", "plural", "selectordinal" or "select".
struct Arg {
  std::string Name;
  std::string Kind;
  friend bool operator==(const Arg&, const Arg&) = default;
};

// A fault in a message text at a byte offset.
struct SyntaxError {
  std::string Message;  // the whole message text
  std::int64_t Offset = 0;
  std::string Err;  // the description
  std::string Error() const;
};

// Named argument values of one formatting call.
using MessageArgs = base::DynamicObject;

class Message {
 public:
  // The text as written.
  const std::string& String() const { return text_; }
  // Each argument once, in depth-first order of first occurrence.
  std::vector<Arg> Args() const;
  // The case keys of every plural, selectordinal or select argument of that name, each once.
  std::vector<std::string> Cases(std::string_view name) const;
  // The text for a locale; a pseudo-locale formats with English plural rules.
  std::string Format(std::string_view locale, const MessageArgs* args) const;
  std::string Format(std::string_view locale, const MessageArgs& args) const {
    return Format(locale, &args);
  }

  // Formats with numbers and dates for formatLocale and plural cases chosen by pluralLang.
  std::string format(std::string_view formatLocale, std::string_view pluralLang,
                     const MessageArgs* args) const;
  // The same with the given date and currency services (message_internal.h) in place of the
  // standard ones.
  std::string format(std::string_view formatLocale, std::string_view pluralLang,
                     const MessageArgs* args, const formatServices& services) const;

  // The parsed tree (message_internal.h).
  const std::vector<msgNode>& nodes() const;

 private:
  friend base::Result<Message> parseMessage(std::string_view text);
  std::string text_;
  // The parsed tree, immutable once built and shared by copies.
  std::shared_ptr<const std::vector<msgNode>> nodes_;
};

// Parses a message; the error is a typed SyntaxError.
base::Result<Message> parseMessage(std::string_view text);

// A value's plain decimal text (digits, optional "-", optional "." and digits) and whether its
// fraction digits are meaningful (decimal strings and operand records are exact).
struct decimalNumber {
  std::string text;
  bool exact = false;
};
// The decimal text of a number value; nullopt for anything else (NaN and infinities included).
std::optional<decimalNumber> toNumber(const base::Dynamic& v);
// An optional "-", digits, and optionally "." and digits.
bool isDecimal(std::string_view s);
// A value as text: numbers formatted for the locale, times in their short date-time form.
std::string valueString(const base::Dynamic& v, std::string_view locale);

// Unicode Pattern_White_Space and Pattern_Syntax.
bool isPatternSpace(char32_t r);
bool isPatternSyntax(char32_t r);

}  // namespace vantu::i18n
