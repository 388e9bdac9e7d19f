// Semantic-version syntax as definitions use it (MAJOR.MINOR.PATCH, optional pre-release and
// build parts, no leading "v").
#pragma once

#include <string_view>

namespace dorvel::quib {

bool validSemver(std::string_view v);

}  // namespace dorvel::quib
