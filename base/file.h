// The few file-system calls whose behaviour differs between platforms. Paths are UTF-8; the
// Windows versions convert them to UTF-16 at the API boundary.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "base/error.h"

namespace base {

// Renames from to to, replacing to if it exists, as one step where the platform allows it. On
// Windows a target held open by another process (a sharing violation) is retried for a while.
// (Not "ReplaceFile": the Windows headers define that name as a macro.)
Status RenameFile(const std::string& from, const std::string& to);

// Creates dir and its missing parents; the folders created are private to the user (0700).
Status MakePrivateDirs(const std::string& dir);

// Opens path for appending, creating it private to the user (0600) when it does not exist.
Result<std::FILE*> OpenPrivateAppend(const std::string& path);

// Fills out with cryptographically secure random bytes.
Status RandomBytes(std::span<unsigned char> out);

}  // namespace base
