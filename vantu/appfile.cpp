#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "base/errorf.h"
#include "base/file.h"
#include "vantu/appfile_internal.h"

namespace vantu {

namespace {

std::pair<std::string, std::string> splitPath(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return {".", path};
  return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

base::Status status(const FileStatus& st) {
  if (st.err) return std::unexpected(st.err);
  return {};
}

}  // namespace

const Sleeper& realSleeper() {
  static const Sleeper sleeper = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
  return sleeper;
}

FileStatus retryInUse(const std::function<FileStatus()>& op, const Sleeper& sleep) {
  for (int attempt = 1;; ++attempt) {
    FileStatus st = op();
    if (st || attempt == 10 || !st.inUse) return st;
    sleep(std::chrono::milliseconds(100 * attempt));
  }
}

bool beingReplaced(const std::string& path) {
  auto [dir, name] = splitPath(path);
  std::string prefix = "." + name + ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(std::filesystem::u8path(dir), ec), end;
       !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (entry.size() >= prefix.size() + 4 && entry.starts_with(prefix) && entry.ends_with(".tmp")) {
      return true;
    }
  }
  return false;
}

base::Result<std::string> readAppFile(const std::string& path, const Sleeper& sleep) {
  std::string data;
  auto read = [&] {
    data.clear();
    return retryInUse([&] { return sysReadShared(path, data); }, sleep);
  };
  for (int attempt = 1;; ++attempt) {
    FileStatus st = read();
    if (st) return data;
    if (attempt == 5 || !st.notFound) return std::unexpected(st.err);
    if (!beingReplaced(path)) {
      // The replacement may have finished between the read and the listing.
      FileStatus again = read();
      if (again) return data;
      return std::unexpected(again.err);
    }
    sleep(std::chrono::milliseconds(10 * attempt));
  }
}

base::Result<std::unique_ptr<SysFile>> createSibling(const std::string& path) {
  static constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  auto [dir, name] = splitPath(path);
  for (int i = 0; i < 10; ++i) {
    unsigned char random[8];
    if (auto st = base::RandomBytes(random); !st) return std::unexpected(st.error());
    std::string suffix;
    for (unsigned char b : random) suffix.push_back(kBase32[b & 31]);
    std::string tmp = dir + "/." + name + "." + suffix + ".tmp";
    std::unique_ptr<SysFile> file;
    bool exists = false;
    FileStatus st = sysCreateNew(tmp, file, exists);
    if (exists) continue;
    if (!st) return std::unexpected(st.err);
    return file;
  }
  return std::unexpected(base::Errorf("vantu: cannot create a temporary file next to %s", path));
}

base::Status replaceAppFile(const std::string& tmp, const std::string& target,
                            const Sleeper& sleep) {
  return status(retryInUse([&] { return sysRename(tmp, target); }, sleep));
}

base::Status rename(const std::string& from, const std::string& to, const Sleeper& sleep) {
  return replaceAppFile(from, to, sleep);
}

base::Status writeAppFile(const std::string& path, const FileWriter& writer, const Sleeper& sleep) {
  auto file = createSibling(path);
  if (!file) return std::unexpected(file.error());
  std::string tmp = (*file)->Path();
  base::Status result = writer(**file);
  if (result) result = status((*file)->Sync());
  FileStatus closed = (*file)->Close();
  if (result && !closed) result = status(closed);
  if (result) result = replaceAppFile(tmp, path, sleep);
  if (!result) (void)sysRemove(tmp);
  return result;
}

}  // namespace vantu
