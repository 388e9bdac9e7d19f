// Replaces files atomically: the new content goes to a temporary file in the target's folder,
// is flushed to disk and then renamed over the target, so a reader sees the complete old or the
// complete new content and a crash leaves at most a stray temporary file.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "internal/atomicfile/fs.h"

namespace dorvel::atomicfile {

// WritePattern with the temporary-name pattern "." + the target's base name + ".tmp-*".
base::Status Write(std::string_view path, std::string_view data, std::uint32_t perm);

// Writes data to path through a temporary file named by pattern in the same folder: the last
// "*" of the pattern (or its end, without one) takes a random number. perm, when not 0, is
// applied before the rename. The errors are the file system's, unchanged; on error the target
// is untouched and the temporary file is removed.
base::Status WritePattern(std::string_view path, std::string_view pattern, std::string_view data,
                          std::uint32_t perm);

// The same on a given file system.
base::Status WritePattern(FileSystem& fs, std::string_view path, std::string_view pattern,
                          std::string_view data, std::uint32_t perm);
base::Status Write(FileSystem& fs, std::string_view path, std::string_view data,
                   std::uint32_t perm);

}  // namespace dorvel::atomicfile
