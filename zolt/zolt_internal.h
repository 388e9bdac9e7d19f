// Helpers shared by the files of package zolt.
#pragma once

#include <string>

#include "base/error.h"
#include "zolt/engine/module.h"

namespace zolt {

// The source name of compiled code.
std::string sourceName(const engine::Template& code);
// An engine link error as SyntaxError (an import name that does not resolve) or ResolveError;
// other errors unchanged.
base::Error linkError(const base::Error& err);

}  // namespace zolt
