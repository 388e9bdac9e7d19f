// The steps of Parse, for the package's tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vantu/internal/accelerator/accelerator.h"

namespace vantu::accelerator {

// The text without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);
// The text split at "+", where a trailing "++" and a lone "+" name the "+" key.
std::vector<std::string_view> splitParts(std::string_view text);
// The bit of a modifier name, nullopt when the part names none.
std::optional<Modifiers> modifier(std::string_view part, std::string_view os);
// The canonical name of a key, or "unknown key %q".
base::Result<std::string> parseKey(std::string_view part);

}  // namespace vantu::accelerator
