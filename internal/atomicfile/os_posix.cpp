// The POSIX file system under the atomic writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "internal/atomicfile/fs.h"

namespace dorvel::atomicfile {
namespace {

base::Status sysError(std::string op, std::string path, int code) {
  return std::unexpected(base::Error::Typed(PathError{.op = std::move(op),
                                                      .path = std::move(path),
                                                      .text = std::generic_category().message(code),
                                                      .errno_code = code}));
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  base::Status Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return sysError("write", path_, errno);
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

  base::Status Sync() override {
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return sysError("sync", path_, errno);
    }
    return {};
  }

  base::Status Close() override {
    int fd = fd_;
    fd_ = -1;
    // The descriptor is gone whatever close reports, so it is never retried.
    if (::close(fd) != 0) return sysError("close", path_, errno);
    return {};
  }

 private:
  int fd_;
  std::string path_;
};

class PosixFileSystem final : public FileSystem {
 public:
  base::Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(sysError("open", path, errno).error());
    return std::make_unique<PosixFile>(fd, path);
  }

  base::Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return sysError("remove", path, errno);
    return {};
  }

  base::Status Chmod(const std::string& path, std::uint32_t perm) override {
    if (::chmod(path.c_str(), static_cast<mode_t>(perm & 07777)) != 0) {
      return sysError("chmod", path, errno);
    }
    return {};
  }

  base::Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return sysError("rename", from + " " + to, errno);
    return {};
  }

  void SyncDir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
  }

  std::string_view Separators() const override { return "/"; }
};

}  // namespace

FileSystem& OS() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace dorvel::atomicfile
