// The running executable's path on Windows.
#include <windows.h>

#include <string>

#include "base/utf16.h"
#include "vantu/app_internal.h"

namespace vantu {

std::string executablePath() {
  std::wstring buf(32768, L'\0');
  DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return {};
  return base::utf16::FromWide(std::wstring_view(buf.data(), n));
}

}  // namespace vantu

#include <shellapi.h>

#include "base/errorf.h"

namespace vantu {

std::vector<std::string> processArguments() {
  int n = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  std::vector<std::string> out;
  if (!argv) return out;
  for (int i = 0; i < n; ++i) out.push_back(base::utf16::FromWide(argv[i]));
  ::LocalFree(argv);
  return out;
}

UserFolders userFolders() {
  UserFolders f;
  auto env = [](const wchar_t* name) -> std::string {
    const wchar_t* v = ::_wgetenv(name);
    return v ? base::utf16::FromWide(v) : std::string();
  };
  f.home = env(L"USERPROFILE");
  if (f.home.empty()) f.homeErr = base::Errorf("vantu: %%USERPROFILE%% is not defined");
  f.config = env(L"AppData");
  if (f.config.empty()) f.configErr = base::Errorf("vantu: %%AppData%% is not defined");
  f.cache = env(L"LocalAppData");
  if (f.cache.empty()) f.cacheErr = base::Errorf("vantu: %%LocalAppData%% is not defined");
  return f;
}

}  // namespace vantu

#include <cstdlib>

namespace vantu {
// The C runtime here has no quick_exit; _exit likewise skips destructors and atexit handlers.
void quickExit(int status) { ::_exit(status); }
}  // namespace vantu

namespace vantu {
const char* systemName() { return "windows"; }
unsigned userID() { return 0; }
void unsetEnv(const char* name) { ::_putenv_s(name, ""); }
}  // namespace vantu
