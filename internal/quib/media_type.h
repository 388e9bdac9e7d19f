// Media types in the syntax of RFC 2045 section 5.1: type "/" subtype, each a token, optionally
// followed by ";" parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dorvel::quib {

struct MediaType {
  std::string Type;     // lower case
  std::string Subtype;  // lower case
  bool HasParams = false;
};

// The media type in text (white space allowed before it and around the parameters), or nullopt
// when text is not one.
std::optional<MediaType> parseMediaType(std::string_view text);

}  // namespace dorvel::quib
