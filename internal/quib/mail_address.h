// A single mail address as RFC 5322 writes one bare: a dot-atom local part, "@" and a
// dot-atom domain, with no display name, comment, quoting or folding white space.
#pragma once

#include <string_view>

namespace dorvel::quib {

// Whether text is exactly one such address (nothing before or after it).
bool isAddrSpec(std::string_view text);

}  // namespace dorvel::quib
