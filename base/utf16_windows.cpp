// UTF-8 <-> UTF-16 for the Windows API.
#include "base/utf16.h"

namespace base::utf16 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is a UTF-16 code unit on Windows");

std::wstring ToWide(std::string_view s) {
  std::u16string u = FromUTF8(s);
  return std::wstring(u.begin(), u.end());
}

std::string FromWide(std::wstring_view s) {
  return ToUTF8(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

}  // namespace base::utf16
