// White space as the definition format trims and splits it: the Unicode White_Space characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvel::quib {

bool isSpace(char32_t r);

// s without white space at both ends.
std::string_view trimSpace(std::string_view s);

// s split at runs of white space; leading and trailing white space gives no empty fields.
std::vector<std::string> splitFields(std::string_view s);

}  // namespace dorvel::quib
