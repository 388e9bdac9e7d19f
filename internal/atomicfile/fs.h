// The file-system calls the atomic writer is built on, one implementation per platform, and the
// error they report. Tests substitute their own FileSystem to inject faults.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace dorvel::atomicfile {

// The failure of one file-system call: "op path: text".
struct PathError {
  std::string op;                  // "open", "write", "sync", "close", "chmod", "rename", "remove"
  std::string path;                // for a rename: "from to"
  std::string text;                // the system's description of the failure
  int errno_code = 0;              // the POSIX error number, 0 for other systems
  std::uint32_t windows_code = 0;  // the Windows error code, 0 for other systems

  std::string Error() const { return op + " " + path + ": " + text; }
};

// Windows error codes the writer reacts to.
inline constexpr std::uint32_t kWinAccessDenied = 5;
inline constexpr std::uint32_t kWinSharingViolation = 32;
inline constexpr std::uint32_t kWinFileExists = 80;
inline constexpr std::uint32_t kWinAlreadyExists = 183;

// Whether err, or an error it wraps, says that a name exists already.
bool IsExist(const base::Error& err);

// Whether err, or an error it wraps, is a Windows sharing violation or access denial: the
// transient failures of replacing a file that another process holds open for a moment.
bool IsSharingFailure(const base::Error& err);

// An open file being written.
class File {
 public:
  virtual ~File() = default;
  // Writes all of data.
  virtual base::Status Write(std::string_view data) = 0;
  // Flushes the written data to stable storage.
  virtual base::Status Sync() = 0;
  // Closes the file; called once.
  virtual base::Status Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates path for reading and writing, with owner read and write permission only; fails
  // with an error IsExist recognises when the name exists.
  virtual base::Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) = 0;
  virtual base::Status Remove(const std::string& path) = 0;
  // Applies permission bits; on Windows only the read-only attribute (set unless perm has the
  // owner-write bit 0200).
  virtual base::Status Chmod(const std::string& path, std::uint32_t perm) = 0;
  // Renames from to to, replacing an existing to; both are in one folder.
  virtual base::Status Rename(const std::string& from, const std::string& to) = 0;
  // Makes the entries of dir durable after a rename where the system needs it; best effort.
  virtual void SyncDir(const std::string& dir) = 0;
  // The characters that end a folder part of a path.
  virtual std::string_view Separators() const = 0;

  // Pauses the calling thread.
  virtual void Sleep(std::chrono::milliseconds d);
  // A random number for temporary names.
  virtual std::uint32_t Random();
};

// The operating system's file system.
FileSystem& OS();

}  // namespace dorvel::atomicfile
