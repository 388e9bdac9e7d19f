// The few file-system calls whose behaviour differs between platforms. Paths are UTF-8; the
// Windows versions convert them to UTF-16 at the API boundary.
#pragma once

#include <cstddef>
#include <cstdio>
#include <limits>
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

// The whole content of the regular file at path. Anything else (a directory, a pipe, a device) is
// refused with "read PATH: is a directory" or "read PATH: not a regular file", without blocking;
// a file holding more than limit bytes is refused with "read PATH: larger than LIMIT bytes".
Result<std::string> ReadFile(const std::string& path,
                             std::size_t limit = std::numeric_limits<std::size_t>::max());

// Fills out with cryptographically secure random bytes.
Status RandomBytes(std::span<unsigned char> out);

}  // namespace base
