#include "internal/atomicfile/atomicfile.h"

#include <cerrno>
#include <random>
#include <string>
#include <thread>

#include "base/retry.h"

namespace dorvel::atomicfile {
namespace {

// Name clashes tolerated while looking for a free temporary name.
constexpr int kCreateAttempts = 10000;
// Rename attempts; the pauses between them double from the first.
constexpr int kReplaceAttempts = 6;
constexpr std::chrono::milliseconds kFirstReplacePause{5};

// Whether any PathError in err's tree satisfies pred.
template <typename Pred>
bool anyPathError(const base::Error& err, Pred pred) {
  if (!err) return false;
  if (const auto* pe = static_cast<const PathError*>(err.payload(typeid(PathError)));
      pe && pred(*pe)) {
    return true;
  }
  for (const base::Error& c : err.causes()) {
    if (anyPathError(c, pred)) return true;
  }
  return false;
}

base::Status fail(base::Error err) { return std::unexpected(std::move(err)); }

// Renames, retrying while another process briefly holds the target open.
base::Status replaceFile(FileSystem& fs, const std::string& from, const std::string& to) {
  return base::RetryWithBackoff(
      {.attempts = kReplaceAttempts, .first = kFirstReplacePause},
      [&] { return fs.Rename(from, to); }, IsSharingFailure,
      [&](std::chrono::milliseconds d) { fs.Sleep(d); });
}

}  // namespace

bool IsExist(const base::Error& err) {
  return anyPathError(err, [](const PathError& e) {
    return e.errno_code == EEXIST || e.windows_code == kWinFileExists ||
           e.windows_code == kWinAlreadyExists;
  });
}

bool IsSharingFailure(const base::Error& err) {
  return anyPathError(err, [](const PathError& e) {
    return e.windows_code == kWinSharingViolation || e.windows_code == kWinAccessDenied;
  });
}

void FileSystem::Sleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

std::uint32_t FileSystem::Random() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<std::uint32_t>(gen());
}

base::Status WritePattern(FileSystem& fs, std::string_view path, std::string_view pattern,
                          std::string_view data, std::uint32_t perm) {
  std::string_view seps = fs.Separators();
  if (pattern.find_first_of(seps) != std::string_view::npos) {
    return fail(base::Error::Typed(PathError{.op = "createtemp",
                                             .path = std::string(pattern),
                                             .text = "pattern contains path separator"}));
  }
  std::size_t sep = path.find_last_of(seps);
  std::string_view folder =
      sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
  std::size_t star = pattern.rfind('*');
  std::string_view before = star == std::string_view::npos ? pattern : pattern.substr(0, star);
  std::string_view after =
      star == std::string_view::npos ? std::string_view() : pattern.substr(star + 1);
  const std::string target(path);

  std::string tmp;
  std::unique_ptr<File> file;
  for (int attempt = 1;; ++attempt) {
    tmp = std::string(folder) + std::string(before) + std::to_string(fs.Random()) +
          std::string(after);
    auto created = fs.CreateExclusive(tmp);
    if (created) {
      file = std::move(*created);
      break;
    }
    if (!IsExist(created.error()) || attempt == kCreateAttempts) return fail(created.error());
  }

  // From here every way out but success removes the temporary file; a failed removal changes
  // nothing for the caller.
  struct RemoveUnlessKept {
    FileSystem& fs;
    const std::string& tmp;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) (void)fs.Remove(tmp);
    }
  } cleanup{fs, tmp};

  base::Error writeErr, syncErr, closeErr;
  if (auto st = file->Write(data); !st) writeErr = st.error();
  if (!writeErr) {
    if (auto st = file->Sync(); !st) syncErr = st.error();
  }
  if (auto st = file->Close(); !st) closeErr = st.error();
  file.reset();
  if (writeErr || syncErr || closeErr) return fail(base::Join({writeErr, syncErr, closeErr}));

  if (perm != 0) {
    if (auto st = fs.Chmod(tmp, perm); !st) return st;
  }
  if (auto st = replaceFile(fs, tmp, target); !st) return st;
  cleanup.keep = true;
  fs.SyncDir(folder.empty() ? std::string(".") : std::string(folder));
  return {};
}

base::Status Write(FileSystem& fs, std::string_view path, std::string_view data,
                   std::uint32_t perm) {
  std::size_t sep = path.find_last_of(fs.Separators());
  std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
  return WritePattern(fs, path, "." + std::string(base) + ".tmp-*", data, perm);
}

base::Status Write(std::string_view path, std::string_view data, std::uint32_t perm) {
  return Write(OS(), path, data, perm);
}

base::Status WritePattern(std::string_view path, std::string_view pattern, std::string_view data,
                          std::uint32_t perm) {
  return WritePattern(OS(), path, pattern, data, perm);
}

}  // namespace dorvel::atomicfile
