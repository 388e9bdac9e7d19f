// File-system calls and random bytes on Windows. Paths arrive as UTF-8 and are converted to
// UTF-16 for the wide API.
// windows.h first: the other system headers use its types.
#include <windows.h>

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>

#include "base/errorf.h"
#include "base/file.h"
#include "base/retry.h"
#include "base/utf16.h"

namespace base {

namespace {

Error lastError(std::string_view op, const std::string& path, DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string msg;
  if (n > 0 && text) {
    msg = utf16::FromWide(std::wstring_view(text, n));
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == '.')) {
      msg.pop_back();
    }
  }
  if (text) LocalFree(text);
  if (msg.empty()) msg = Sprintf("error %d", unsigned(code));
  return Errorf("%s %s: %s", op, path, msg);
}

// Another process (a virus scanner, an indexer, a reader without FILE_SHARE_DELETE) may hold
// the target open for a moment; these codes mean "try again shortly".
bool transient(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION;
}

}  // namespace

Status RenameFile(const std::string& from, const std::string& to) {
  std::wstring wfrom = utf16::ToWide(from), wto = utf16::ToWide(to);
  // About two seconds in all, backing off from 1 ms.
  auto moved = RetryWithBackoff(
      {.attempts = 16,
       .first = std::chrono::milliseconds(1),
       .cap = std::chrono::milliseconds(256)},
      [&]() -> std::expected<void, DWORD> {
        if (MoveFileExW(wfrom.c_str(), wto.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
          return {};
        }
        return std::unexpected(GetLastError());
      },
      transient, [](std::chrono::milliseconds d) { Sleep(static_cast<DWORD>(d.count())); });
  if (!moved) return std::unexpected(lastError("rename", from, moved.error()));
  return {};
}

Status MakePrivateDirs(const std::string& dir) {
  if (dir.empty()) return {};
  std::wstring w = utf16::ToWide(dir);
  DWORD attrs = GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return std::unexpected(Errorf("mkdir %s: not a directory", dir));
  }
  std::size_t slash = dir.find_last_of("/\\");
  // "C:" and "\\server\share" have no parent to create.
  if (slash != std::string::npos && slash > 0 && dir[slash - 1] != ':' && dir[slash - 1] != '\\') {
    if (auto s = MakePrivateDirs(dir.substr(0, slash)); !s) return s;
  }
  // New folders inherit the parent's access list: under the user's profile, private to them.
  if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(lastError("mkdir", dir, GetLastError()));
  }
  return {};
}

Result<std::FILE*> OpenPrivateAppend(const std::string& path) {
  std::wstring w = utf16::ToWide(path);
  // Readers and renames (log rotation by another handle) are allowed while the file is open.
  // A link planted at the path is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT), not
  // followed, and refused below.
  HANDLE h =
      CreateFileW(w.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(lastError("open", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return std::unexpected(Errorf("open %s: not a regular file", path));
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return std::unexpected(Errorf("open %s: no file descriptor", path));
  }
  std::FILE* f = _fdopen(fd, "ab");
  if (!f) {
    _close(fd);
    return std::unexpected(Errorf("open %s: no stream", path));
  }
  return f;
}

Status RandomBytes(std::span<unsigned char> out) {
  while (!out.empty()) {
    ULONG n = out.size() > 0x10000000 ? 0x10000000 : ULONG(out.size());
    NTSTATUS st = BCryptGenRandom(nullptr, out.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st < 0) return std::unexpected(Errorf("base: random bytes: status %x", unsigned(st)));
    out = out.subspan(n);
  }
  return {};
}

Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
  std::wstring w = utf16::ToWide(path);
  // Backup semantics let a folder be opened, so that it is named as such below.
  HANDLE h = CreateFileW(
      w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(lastError("read", path, GetLastError()));
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{h};
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
    return std::unexpected(Errorf("read %s: not a regular file", path));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return std::unexpected(Errorf("read %s: is a directory", path));
  }
  std::string out;
  std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.reserve(std::size_t(size < limit ? size : limit));
  char buf[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      return std::unexpected(lastError("read", path, GetLastError()));
    }
    if (n == 0) break;
    if (n > limit - out.size())
      return std::unexpected(Errorf("read %s: larger than %d bytes", path, limit));
    out.append(buf, n);
  }
  return out;
}

}  // namespace base
