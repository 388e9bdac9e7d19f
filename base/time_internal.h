// Helpers of the time-zone code shared by the platform files.
#pragma once

#include <string_view>

#include "base/time.h"

namespace base::internal {

// Whether a zone name is safe to turn into a path: relative, components of [A-Za-z0-9._+-],
// none empty, "." or "..".
bool ValidZoneName(std::string_view name);

}  // namespace base::internal
