// The structured logger. Records are logfmt lines:
//   time=2026-01-02T15:04:05.000Z level=INFO msg="saved dashboard" path=/x/y.quib
// INFO and above go to standard error, DEBUG and above to the log file once one is opened. The
// file is appended to, private to the user, and rotated when it reaches a size.
//
//   base::log::Info("listening", "addr", addr);
//   base::log::Error("load failed", "path", path, "error", err);
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/errorf.h"

namespace base::log {

enum class Level { kDebug, kInfo, kWarn, kError };

struct FileOptions {
  std::size_t max_bytes = std::size_t(5) << 20;  // rotate before the file grows past this
  int backups = 3;                               // path.1 (newest) .. path.<backups>
};

class Logger {
 public:
  Logger() = default;
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;
  ~Logger() { CloseFile(); }

  // Opens path for appending (0600), creating its folder (0700) when missing. Replaces the
  // file opened before.
  Status OpenFile(const std::string& path, FileOptions options = {});
  void CloseFile();

  // Where INFO+ lines go instead of standard error (tests); an empty function restores it.
  void SetConsole(std::function<void(std::string_view line)> sink);

  // Key-value arguments alternate a key (text) and a value formatted as %v formats it.
  template <typename... KV>
  void Log(Level level, std::string_view msg, const KV&... kv) {
    static_assert(sizeof...(KV) % 2 == 0, "base::log: keys and values come in pairs");
    fmtarg::Arg args[sizeof...(KV) + 1] = {fmtarg::Make(kv)...};
    Write(level, msg, std::span<const fmtarg::Arg>(args, sizeof...(KV)));
  }
  template <typename... KV>
  void Debug(std::string_view msg, const KV&... kv) {
    Log(Level::kDebug, msg, kv...);
  }
  template <typename... KV>
  void Info(std::string_view msg, const KV&... kv) {
    Log(Level::kInfo, msg, kv...);
  }
  template <typename... KV>
  void Warn(std::string_view msg, const KV&... kv) {
    Log(Level::kWarn, msg, kv...);
  }
  template <typename... KV>
  void Error(std::string_view msg, const KV&... kv) {
    Log(Level::kError, msg, kv...);
  }

  void Write(Level level, std::string_view msg, std::span<const fmtarg::Arg> kv);

 private:
  void RotateLocked();

  std::mutex mu_;  // guards every field below and serialises the lines
  std::function<void(std::string_view)> console_;
  std::string path_;
  FileOptions options_;
  std::FILE* file_ = nullptr;
  std::size_t file_size_ = 0;
};

// The process's logger.
Logger& Default();

template <typename... KV>
void Debug(std::string_view msg, const KV&... kv) {
  Default().Log(Level::kDebug, msg, kv...);
}
template <typename... KV>
void Info(std::string_view msg, const KV&... kv) {
  Default().Log(Level::kInfo, msg, kv...);
}
template <typename... KV>
void Warn(std::string_view msg, const KV&... kv) {
  Default().Log(Level::kWarn, msg, kv...);
}
template <typename... KV>
void Error(std::string_view msg, const KV&... kv) {
  Default().Log(Level::kError, msg, kv...);
}

// Appends s as a logfmt value: bare when it has no space, '=', '"' or unprintable character,
// quoted with the %q escapes otherwise.
void AppendValue(std::string& out, std::string_view s);

}  // namespace base::log
