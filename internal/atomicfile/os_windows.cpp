// The Windows file system under the atomic writer.
#include <string>

#include "base/utf16.h"
#include "base/utf8.h"
#include "internal/atomicfile/fs.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace dorvel::atomicfile {
namespace {

// The UTF-16 form of a UTF-8 path; empty for a path that is not valid UTF-8 (it names no file).
std::wstring widen(const std::string& s) {
  if (!base::utf8::Valid(s)) return {};
  return base::utf16::ToWide(s);
}

std::string systemText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) out = base::utf16::FromWide(std::wstring_view(buf, n));
  if (buf != nullptr) LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
    out.pop_back();
  }
  if (out.empty()) out = "Windows error " + std::to_string(code);
  return out;
}

base::Error winError(std::string op, std::string path, DWORD code) {
  return base::Error::Typed(PathError{.op = std::move(op),
                                      .path = std::move(path),
                                      .text = systemText(code),
                                      .windows_code = static_cast<std::uint32_t>(code)});
}

base::Status fail(std::string op, std::string path, DWORD code) {
  return std::unexpected(winError(std::move(op), std::move(path), code));
}

// attrs with the read-only attribute set or cleared. FILE_ATTRIBUTE_NORMAL stands only alone.
DWORD withReadOnly(DWORD attrs, bool readOnly) {
  attrs &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_READONLY);
  if (readOnly) attrs |= FILE_ATTRIBUTE_READONLY;
  return attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
}

// A path that is not valid UTF-8 names no file.
constexpr DWORD kInvalidName = ERROR_INVALID_NAME;

class WinFile final : public File {
 public:
  WinFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~WinFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  base::Status Write(std::string_view data) override {
    while (!data.empty()) {
      DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
      DWORD written = 0;
      if (!WriteFile(h_, data.data(), chunk, &written, nullptr)) {
        return fail("write", path_, GetLastError());
      }
      data.remove_prefix(written);
    }
    return {};
  }

  base::Status Sync() override {
    if (!FlushFileBuffers(h_)) return fail("sync", path_, GetLastError());
    return {};
  }

  base::Status Close() override {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return fail("close", path_, GetLastError());
    return {};
  }

 private:
  HANDLE h_;
  std::string path_;
};

class WinFileSystem final : public FileSystem {
 public:
  base::Result<std::unique_ptr<File>> CreateExclusive(const std::string& path) override {
    std::wstring w = widen(path);
    if (w.empty()) return std::unexpected(winError("open", path, kInvalidName));
    HANDLE h =
        CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::unexpected(winError("open", path, GetLastError()));
    return std::make_unique<WinFile>(h, path);
  }

  base::Status Remove(const std::string& path) override {
    std::wstring w = widen(path);
    if (w.empty()) return fail("remove", path, kInvalidName);
    if (DeleteFileW(w.c_str())) return {};
    DWORD code = GetLastError();
    // A read-only file (a temporary file after Chmod without owner-write) cannot be deleted
    // until the attribute is cleared.
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (code == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES &&
        (attrs & FILE_ATTRIBUTE_READONLY) &&
        SetFileAttributesW(w.c_str(), withReadOnly(attrs, false))) {
      if (DeleteFileW(w.c_str())) return {};
      code = GetLastError();
      SetFileAttributesW(w.c_str(), attrs);
    }
    return fail("remove", path, code);
  }

  base::Status Chmod(const std::string& path, std::uint32_t perm) override {
    std::wstring w = widen(path);
    DWORD attrs = w.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
      return fail("chmod", path, w.empty() ? kInvalidName : GetLastError());
    }
    if (!SetFileAttributesW(w.c_str(), withReadOnly(attrs, (perm & 0200) == 0))) {
      return fail("chmod", path, GetLastError());
    }
    return {};
  }

  base::Status Rename(const std::string& from, const std::string& to) override {
    std::wstring wf = widen(from), wt = widen(to);
    if (wf.empty() || wt.empty()) return fail("rename", from + " " + to, kInvalidName);
    // Write-through: the call returns once the rename is on disk, as SyncDir promises.
    if (!MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return fail("rename", from + " " + to, GetLastError());
    }
    return {};
  }

  // A completed MoveFileExW needs no folder flush.
  void SyncDir(const std::string&) override {}

  std::string_view Separators() const override { return "\\/:"; }
};

}  // namespace

FileSystem& OS() {
  static WinFileSystem fs;
  return fs;
}

}  // namespace dorvel::atomicfile
