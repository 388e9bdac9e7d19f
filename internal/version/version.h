// Semantic versions (checking, ordering, display with the release name) and the compatibility
// check of a definition against the running application.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dorvel::version {

// The error of Compare for a text that is not a semantic version.
inline const base::Error ErrInvalid = base::New("invalid semantic version");

// Whether text is a Semantic Versioning 2.0.0 version: MAJOR.MINOR.PATCH without leading zeros,
// an optional "-" pre-release and an optional "+" build, identifiers of ASCII letters, digits and
// hyphens, none empty, numeric pre-release identifiers without leading zeros. No "v", no spaces.
bool Valid(std::string_view text);

// The precedence order of two valid versions: -1, 0 or +1 for a before, equal to or after b.
// Build metadata is ignored. ErrInvalid when either is not Valid.
base::Result<int> Compare(std::string_view a, std::string_view b);

// Release names by MAJOR.MINOR key ("0.4").
using Codenames = std::map<std::string, std::string, std::less<>>;

// The release names built into the program, decoded on first use. A build whose table cannot be
// decoded stops the process with "version: invalid embedded codenames.json: " and the reason.
const Codenames& BuiltinCodenames();

// Decodes a JSON object of texts into a table.
base::Result<Codenames> DecodeCodenames(std::string_view json);

// text followed by " (name)" when the table has a non-empty release name for its MAJOR.MINOR;
// otherwise text unchanged. The key is found after dropping one leading "v" and completing a
// MAJOR.MINOR text with ".0", so "0.4", "v0.4.7" and "0.4.7-beta.2+5" all use "0.4".
std::string FormatWithCodename(std::string_view text, const Codenames& names);
std::string FormatWithCodename(std::string_view text);

// Why a definition cannot run on this application.
struct CompatibilityError {
  std::string ProtocolVersion = {};  // set when the protocol version is not supported
  std::string MinAppVersion = {};    // set when the application is too old
  std::string AppVersion = {};       // the application version compared, set with MinAppVersion

  std::string Error() const;
};

// The only definition protocol this application runs.
inline constexpr std::string_view kProtocolVersion = "0";

// Checks a definition's protocol version and minimum application version against the
// application's version (empty counts as "0.0.0"). Fails with a CompatibilityError, or with
// "dashboard compatibility: " around ErrInvalid when a version cannot be compared.
base::Status CheckCompatibility(std::string_view protocol_version, std::string_view min_app_version,
                                std::string_view app_version);

}  // namespace dorvel::version
