// The application-file calls on POSIX systems. Renames replace open files here, so nothing
// is ever reported in use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/errorf.h"
#include "vantu/appfile_internal.h"

namespace vantu {

namespace {

FileStatus sysError(const char* op, const std::string& path, int code) {
  FileStatus st;
  st.err = base::Errorf("%s %s: %s", op, path, std::strerror(code));
  st.notFound = code == ENOENT;
  return st;
}

class PosixFile final : public SysFile {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FileStatus Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return sysError("write", path_, errno);
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  FileStatus Sync() override {
    if (::fsync(fd_) != 0) return sysError("sync", path_, errno);
    return {};
  }
  FileStatus Close() override {
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return sysError("close", path_, errno);
    return {};
  }
  const std::string& Path() const override { return path_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

FileStatus sysReadShared(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", path, errno);
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return sysError("read", path, code);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

FileStatus sysRename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return sysError("rename", from, errno);
  return {};
}

FileStatus sysCreateNew(const std::string& path, std::unique_ptr<SysFile>& out, bool& exists) {
  exists = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    exists = errno == EEXIST;
    return sysError("open", path, errno);
  }
  out = std::make_unique<PosixFile>(fd, path);
  return {};
}

FileStatus sysRemove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return sysError("remove", path, errno);
  return {};
}

FileStatus sysOpenLockFile(const std::string& path, std::unique_ptr<SysFile>& out) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return sysError("open", path, errno);
  out = std::make_unique<PosixFile>(fd, path);
  return {};
}

FileStatus lockFile(SysFile& file, bool& lock_held) {
  lock_held = false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  if (::fcntl(static_cast<PosixFile&>(file).fd(), F_SETLK, &fl) != 0) {
    lock_held = errno == EACCES || errno == EAGAIN;
    return sysError("lock", file.Path(), errno);
  }
  return {};
}

}  // namespace vantu

namespace vantu {
std::string fileIdentity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}
}  // namespace vantu
