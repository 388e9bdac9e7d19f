// The application's small files (recent documents, window states, the chosen locale, the
// updater's records): writers build the new content in a uniquely named temporary sibling,
// force it to disk and rename it over the target; readers open with full sharing. Both retry
// while another process holds the file, with waits taken from an injected sleeper so that the
// schedule can be checked without timing it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vantu {

using Sleeper = std::function<void(std::chrono::milliseconds)>;
// Sleeps on the calling thread.
const Sleeper& realSleeper();

// The outcome of one system file call.
struct FileStatus {
  base::Error err;     // none on success
  bool inUse = false;  // a sharing violation or access denied: worth retrying
  bool notFound = false;
  explicit operator bool() const { return !err; }
};

// An open file of this layer (a descriptor or a handle).
class SysFile {
 public:
  virtual ~SysFile() = default;
  virtual FileStatus Write(std::string_view data) = 0;
  virtual FileStatus Sync() = 0;
  virtual FileStatus Close() = 0;
  virtual const std::string& Path() const = 0;
};

// ---- the platform's calls (appfile_posix.cpp, appfile_windows.cpp) ----
// Opens an existing file for reading, sharing read, write and delete; reads it to the end.
FileStatus sysReadShared(const std::string& path, std::string& out);
// Renames from over to, replacing an existing target.
FileStatus sysRename(const std::string& from, const std::string& to);
// Creates path new (failing with exists set when it is there), write-only, mode 0666.
FileStatus sysCreateNew(const std::string& path, std::unique_ptr<SysFile>& out, bool& exists);
FileStatus sysRemove(const std::string& path);
// Locks one byte at offset 0 exclusively without waiting; lockHeld when another holds it.
FileStatus lockFile(SysFile& file, bool& lock_held);
// Opens (creating when missing) a file to hold a lock on.
FileStatus sysOpenLockFile(const std::string& path, std::unique_ptr<SysFile>& out);

// The identity of the file at path (device and file number); empty when it cannot be read.
std::string fileIdentity(const std::string& path);

// ---- the protocol ----
// Runs op up to 10 times while it reports the file in use, sleeping 100 ms × attempt between.
FileStatus retryInUse(const std::function<FileStatus()>& op, const Sleeper& sleep);
// Whether the path's folder shows a replacement of it in progress.
bool beingReplaced(const std::string& path);
base::Result<std::string> readAppFile(const std::string& path,
                                      const Sleeper& sleep = realSleeper());
// The temporary sibling ".name.XXXXXXXX.tmp" of path, created new.
base::Result<std::unique_ptr<SysFile>> createSibling(const std::string& path);
using FileWriter = std::function<base::Status(SysFile&)>;
base::Status writeAppFile(const std::string& path, const FileWriter& writer,
                          const Sleeper& sleep = realSleeper());
base::Status replaceAppFile(const std::string& tmp, const std::string& target,
                            const Sleeper& sleep = realSleeper());
// The platform's rename under the in-use retry (the updater's file swaps).
base::Status rename(const std::string& from, const std::string& to,
                    const Sleeper& sleep = realSleeper());

}  // namespace vantu
