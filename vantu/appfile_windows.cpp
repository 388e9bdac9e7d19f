// The application-file calls on Windows: readers open with read, write and delete sharing, so
// that a writer's rename can replace the file under them; a target another process holds open
// reports a sharing violation (32) or access denied (5), which the callers retry.
#include <windows.h>

#include <string>

#include "base/errorf.h"
#include "base/utf16.h"
#include "vantu/appfile_internal.h"

namespace vantu {

namespace {

FileStatus sysError(const char* op, const std::string& path, DWORD code) {
  FileStatus st;
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string msg;
  if (n > 0 && text) msg = base::utf16::FromWide(std::wstring_view(text, n));
  if (text) LocalFree(text);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == '.')) {
    msg.pop_back();
  }
  if (msg.empty()) msg = "error " + std::to_string(code);
  st.err = base::Errorf("%s %s: %s", op, path, msg);
  st.inUse = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
  st.notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  return st;
}

class WinFile final : public SysFile {
 public:
  WinFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~WinFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  FileStatus Write(std::string_view data) override {
    while (!data.empty()) {
      DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
      DWORD written = 0;
      if (!WriteFile(h_, data.data(), chunk, &written, nullptr)) {
        return sysError("write", path_, GetLastError());
      }
      data.remove_prefix(written);
    }
    return {};
  }
  FileStatus Sync() override {
    if (!FlushFileBuffers(h_)) return sysError("sync", path_, GetLastError());
    return {};
  }
  FileStatus Close() override {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (h != INVALID_HANDLE_VALUE && !CloseHandle(h)) {
      return sysError("close", path_, GetLastError());
    }
    return {};
  }
  const std::string& Path() const override { return path_; }
  HANDLE handle() const { return h_; }

 private:
  HANDLE h_;
  std::string path_;
};

}  // namespace

FileStatus sysReadShared(const std::string& path, std::string& out) {
  HANDLE h = CreateFileW(base::utf16::ToWide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  char buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(h);
      return sysError("read", path, code);
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  CloseHandle(h);
  return {};
}

FileStatus sysRename(const std::string& from, const std::string& to) {
  if (!MoveFileExW(base::utf16::ToWide(from).c_str(), base::utf16::ToWide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    return sysError("rename", from, GetLastError());
  }
  return {};
}

FileStatus sysCreateNew(const std::string& path, std::unique_ptr<SysFile>& out, bool& exists) {
  exists = false;
  HANDLE h = CreateFileW(base::utf16::ToWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return sysError("open", path, code);
  }
  out = std::make_unique<WinFile>(h, path);
  return {};
}

FileStatus sysRemove(const std::string& path) {
  if (!DeleteFileW(base::utf16::ToWide(path).c_str())) {
    return sysError("remove", path, GetLastError());
  }
  return {};
}

FileStatus sysOpenLockFile(const std::string& path, std::unique_ptr<SysFile>& out) {
  HANDLE h = CreateFileW(base::utf16::ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return sysError("open", path, GetLastError());
  out = std::make_unique<WinFile>(h, path);
  return {};
}

FileStatus lockFile(SysFile& file, bool& lock_held) {
  lock_held = false;
  OVERLAPPED ov{};
  if (!LockFileEx(static_cast<WinFile&>(file).handle(),
                  LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    DWORD code = GetLastError();
    lock_held = code == ERROR_LOCK_VIOLATION;
    return sysError("lock", file.Path(), code);
  }
  return {};
}

}  // namespace vantu

namespace vantu {
std::string fileIdentity(const std::string& path) {
  HANDLE h = CreateFileW(
      base::utf16::ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  if (!ok) return {};
  return std::to_string(info.dwVolumeSerialNumber) + ":" +
         std::to_string((std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}
}  // namespace vantu
