// Unicode character properties from tables generated out of the Unicode Character Database
// (tools/unicode): general categories, identifier and white-space properties, simple case
// mappings and simple case folding. Code points outside 0..0x10FFFF have no property.
#pragma once

#include <cstdint>
#include <span>

namespace base::unicode {

// The Unicode version the tables were generated from.
inline constexpr const char* kVersion = "17.0.0";

// General category; kCn (unassigned) for code points the database does not list.
enum class Category : std::uint8_t {
  kLu,
  kLl,
  kLt,
  kLm,
  kLo,  // letters
  kMn,
  kMc,
  kMe,  // marks
  kNd,
  kNl,
  kNo,  // numbers
  kPc,
  kPd,
  kPs,
  kPe,
  kPi,
  kPf,
  kPo,  // punctuation
  kSm,
  kSc,
  kSk,
  kSo,  // symbols
  kZs,
  kZl,
  kZp,  // separators
  kCc,
  kCf,
  kCs,
  kCo,
  kCn,  // other
};

Category GeneralCategory(char32_t r);

// Printable as the %q rule defines it: letters, marks, numbers, punctuation and symbols
// (general categories L, M, N, P, S) and the ASCII space.
bool IsPrint(char32_t r);
bool IsLetter(char32_t r);     // L
bool IsMark(char32_t r);       // M
bool IsDigit(char32_t r);      // Nd
bool IsNumber(char32_t r);     // N
bool IsPunct(char32_t r);      // P
bool IsSymbol(char32_t r);     // S
bool IsSeparator(char32_t r);  // Z
bool IsUpper(char32_t r);      // Lu
bool IsLower(char32_t r);      // Ll
bool IsTitle(char32_t r);      // Lt
bool IsControl(char32_t r);    // Cc
// The White_Space property (tab, line feed, ..., U+0085, U+00A0, U+2028, Zs, ...).
bool IsSpace(char32_t r);
// The ID_Start and ID_Continue properties.
bool IsIDStart(char32_t r);
bool IsIDContinue(char32_t r);
// The Cased and Case_Ignorable properties, which decide the context of a final sigma.
bool IsCased(char32_t r);
bool IsCaseIgnorable(char32_t r);

// Simple (one code point to one code point) case mappings; r itself when it has none.
char32_t ToUpper(char32_t r);
char32_t ToLower(char32_t r);
// Simple case folding (statuses C and S of CaseFolding.txt): the code point that r and every
// case variant of it fold to.
char32_t FoldCase(char32_t r);
// Iterates over the code points equivalent to r under simple case folding: returns the smallest
// such code point above r, wrapping around to the smallest of all; r itself when it has none.
// Calling it repeatedly from r visits the whole class and returns to r.
char32_t SimpleFold(char32_t r);
// The unconditional upper-case mapping of SpecialCasing when it has two or three code points
// (U+00DF gives "SS"); empty for every other code point.
std::span<const char32_t> UpperExpansion(char32_t r);

}  // namespace base::unicode
