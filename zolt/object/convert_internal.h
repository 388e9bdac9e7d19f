// Package-internal helpers shared by the conversions and the operators.
#pragma once

#include <string_view>

#include "base/error.h"
#include "zolt/object/string.h"

namespace zolt::object {

class Realm;

// The process-wide atom with this ASCII text, kept for the life of the process: the static atom
// when there is one, else the shared atom, pinned.
String* processAtom(std::string_view text);

// TypeError "<name>.prototype is not installed yet", for a wrapper whose prototype is missing.
base::Error missingPrototype(Realm& realm, const char* name);

// The interruption error when the realm's interrupt flag is raised, else no error.
base::Status pollInterrupt(Realm& realm);

}  // namespace zolt::object
