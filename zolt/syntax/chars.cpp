#include "zolt/syntax/chars.h"

#include "base/unicode.h"

namespace zolt::syntax {

bool IsIDStart(char32_t cp) {
  if (cp < 0x80) return kCharClass[cp] & kCharIDStart;
  return base::unicode::IsIDStart(cp);
}

bool IsIDContinue(char32_t cp) {
  if (cp < 0x80) return kCharClass[cp] & kCharIDContinue;
  return base::unicode::IsIDContinue(cp);
}

bool IsSpaceSeparator(char32_t cp) {
  if (cp < 0x80) return cp == 0x20;
  return base::unicode::GeneralCategory(cp) == base::unicode::Category::kZs;
}

}  // namespace zolt::syntax
