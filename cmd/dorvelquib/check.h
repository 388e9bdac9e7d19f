// The check command: parses and validates one definition file and prints a summary of it.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace dorvel::cmd {

// "dorvelquib check FILE.quib": 0 with a one-line summary on out ("FILE: id=... name=..."), 1
// with the error on err ("FILE: error"), 2 for a usage error.
int RunCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// How the worker script is written, as far as a look at its text tells: "none", "javascript" or
// "typescript" (type declarations, annotations with built-in types, or "as" assertions).
std::string_view scriptKind(std::string_view source);

}  // namespace dorvel::cmd
