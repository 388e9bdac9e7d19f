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
