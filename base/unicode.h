// Unicode character classes that the runtime library needs.
#pragma once

namespace base::unicode {

// Printable as the %q rule defines it: letters, marks, numbers, punctuation and symbols
// (general categories L, M, N, P, S) and the ASCII space.
bool IsPrint(char32_t r);

}  // namespace base::unicode
