// The running executable's path on POSIX systems.
#include <unistd.h>

#include <string>

#include "vantu/app_internal.h"

namespace vantu {

std::string executablePath() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return {};
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

}  // namespace vantu
