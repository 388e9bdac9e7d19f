// File-system calls and random bytes on POSIX systems.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/errorf.h"
#include "base/file.h"

namespace base {

namespace {

Error errnoError(std::string_view op, const std::string& path, int err) {
  return Errorf("%s %s: %s", op, path, std::string_view(std::strerror(err)));
}

}  // namespace

Status RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return std::unexpected(errnoError("rename", from, errno));
  return {};
}

Status MakePrivateDirs(const std::string& dir) {
  if (dir.empty()) return {};
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(Errorf("mkdir %s: not a directory", dir));
  }
  std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto s = MakePrivateDirs(dir.substr(0, slash)); !s) return s;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errnoError("mkdir", dir, errno));
  }
  return {};
}

Result<std::FILE*> OpenPrivateAppend(const std::string& path) {
  // A link planted at the path is refused, not followed (O_NOFOLLOW); O_NONBLOCK keeps a FIFO
  // there from blocking the open until it is refused below.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                  0600);
  if (fd < 0) return std::unexpected(errnoError("open", path, errno));
  auto fail = [&](int err) -> Result<std::FILE*> {
    ::close(fd);
    return std::unexpected(errnoError("open", path, err));
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(Errorf("open %s: not a regular file", path));
  }
  // The mode given to open applies only to a file it creates: an existing one is made private
  // here.
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return fail(errno);
  if (int fl = ::fcntl(fd, F_GETFL); fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
    return fail(errno);
  }
  std::FILE* f = ::fdopen(fd, "a");
  if (!f) return fail(errno);
  return f;
}

Status RandomBytes(std::span<unsigned char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(
          Errorf("base: random bytes: %s", std::string_view(std::strerror(errno))));
    }
    done += std::size_t(n);
  }
  return {};
}

Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
  // Non-blocking, so that a pipe or a device at the path cannot hold the open; the type is
  // checked on the descriptor itself, so nothing can be swapped in between.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(errnoError("read", path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(errnoError("read", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(
        Errorf("read %s: %s", path, S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file"));
  }
  std::string out;
  if (st.st_size > 0) out.reserve(std::min<std::size_t>(std::size_t(st.st_size), limit));
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(errnoError("read", path, err));
    }
    if (n == 0) break;
    if (std::size_t(n) > limit - out.size()) {
      ::close(fd);
      return std::unexpected(Errorf("read %s: larger than %d bytes", path, limit));
    }
    out.append(buf, std::size_t(n));
  }
  ::close(fd);
  return out;
}

}  // namespace base
