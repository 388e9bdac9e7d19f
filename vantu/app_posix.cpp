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

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/errorf.h"

namespace vantu {

std::vector<std::string> processArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    out.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

UserFolders userFolders() {
  UserFolders f;
  auto env = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v ? v : "";
  };
  f.home = env("HOME");
  if (f.home.empty()) f.homeErr = base::Errorf("vantu: $HOME is not defined");
  auto under = [&](const char* var, const char* rel, std::string& out, base::Error& err) {
    out = env(var);
    if (!out.empty() && out.front() == '/') return;
    if (f.home.empty()) {
      out.clear();
      err = base::Errorf("vantu: neither $%s nor $HOME are defined", var);
      return;
    }
    out = f.home + "/" + rel;
  };
  under("XDG_CONFIG_HOME", ".config", f.config, f.configErr);
  under("XDG_CACHE_HOME", ".cache", f.cache, f.cacheErr);
  return f;
}

}  // namespace vantu

namespace vantu {
void quickExit(int status) { std::quick_exit(status); }
}  // namespace vantu

namespace vantu {
const char* systemName() { return "linux"; }
unsigned userID() { return static_cast<unsigned>(::getuid()); }
void unsetEnv(const char* name) { ::unsetenv(name); }
}  // namespace vantu
