// Bluetooth UUIDs in one canonical form, so that permissions, script arguments and device scans
// compare services by plain text equality.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace dorvel::bluetooth::uuid {

// The one error of Normalize.
inline const base::Error ErrInvalid = base::New("invalid Bluetooth UUID");

// The UUID in lower-case 8-4-4-4-12 form. A 16-bit (4 hex digits) or 32-bit (8 hex digits)
// short form is completed with the Bluetooth base UUID; a 36-character UUID must have hyphens
// at the 8-4-4-4-12 positions and hex digits elsewhere. Nothing is trimmed: braces, "0x" and
// the 32-digit form without hyphens fail with ErrInvalid.
base::Result<std::string> Normalize(std::string_view text);

}  // namespace dorvel::bluetooth::uuid
