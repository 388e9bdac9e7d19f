#include "base/log.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "base/file.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace base::log {

namespace {

constexpr std::string_view kLevelNames[] = {"DEBUG", "INFO", "WARN", "ERROR"};

bool needsQuoting(std::string_view s) {
  if (s.empty()) return true;
  while (!s.empty()) {
    auto d = utf8::DecodeRune(s);
    if (d.rune == U'=' || d.rune == U'"' || d.rune == U' ') return true;
    if (d.width == 1 && d.rune == utf8::kRuneError) return true;
    if (!unicode::IsPrint(d.rune)) return true;
    s.remove_prefix(d.width);
  }
  return false;
}

void appendTime(std::string& out, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto ms = time_point_cast<milliseconds>(now);
  auto day = floor<days>(ms);
  year_month_day ymd(day);
  hh_mm_ss hms(ms - day);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                int(hms.minutes().count()), int(hms.seconds().count()),
                int(hms.subseconds().count()));
  out += buf;
}

std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The size of a file opened for appending.
std::size_t sizeOf(std::FILE* f) {
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  return size > 0 ? std::size_t(size) : 0;
}

}  // namespace

void AppendValue(std::string& out, std::string_view s) {
  if (needsQuoting(s)) {
    AppendQuoted(out, s);
  } else {
    out += s;
  }
}

Status Logger::OpenFile(const std::string& path, FileOptions options) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) {
    if (auto s = MakePrivateDirs(path.substr(0, slash)); !s) {
      return std::unexpected(Errorf("log: %w", s.error()));
    }
  }
  auto f = OpenPrivateAppend(path);
  if (!f) return std::unexpected(Errorf("log: %w", f.error()));
  std::size_t size = sizeOf(*f);
  std::lock_guard lock(mu_);
  if (file_) std::fclose(file_);
  file_ = *f;
  file_size_ = size;
  path_ = path;
  options_ = options;
  return {};
}

void Logger::CloseFile() {
  std::lock_guard lock(mu_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void Logger::SetConsole(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(mu_);
  console_ = std::move(sink);
}

void Logger::Write(Level level, std::string_view msg, std::span<const fmtarg::Arg> kv) {
  std::string line;
  line.reserve(64 + msg.size());
  line += "time=";
  appendTime(line, std::chrono::system_clock::now());
  line += " level=";
  line += kLevelNames[int(level)];
  line += " msg=";
  AppendQuoted(line, msg);
  std::string text;
  for (std::size_t i = 0; i + 1 < kv.size(); i += 2) {
    line += ' ';
    text.clear();
    fmtarg::AppendValue(text, kv[i]);
    line += text.empty() ? std::string_view("!BADKEY") : std::string_view(text);
    line += '=';
    text.clear();
    fmtarg::AppendValue(text, kv[i + 1]);
    AppendValue(line, text);
  }
  line += '\n';

  std::lock_guard lock(mu_);
  if (level >= Level::kInfo) {
    if (console_) {
      console_(line);
    } else {
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }
  if (file_) {
    if (file_size_ > 0 && file_size_ + line.size() > options_.max_bytes) RotateLocked();
    if (file_) {
      std::fwrite(line.data(), 1, line.size(), file_);
      std::fflush(file_);
      file_size_ += line.size();
    }
  }
}

// Shifts path.N-1 to path.N ... path to path.1 (the oldest backup is replaced) and starts an
// empty file. When the file cannot be moved aside, it stays open with its size counted, so the
// next line tries again; when the new file cannot be opened, logging to the file stops.
void Logger::RotateLocked() {
  if (options_.backups > 0) {
    // After a failed attempt path.1 is already free: shifting again would push the backups out.
    std::error_code ec;
    if (std::filesystem::exists(fsPath(path_ + ".1"), ec)) {
      for (int i = options_.backups - 1; i >= 1; --i) {
        (void)RenameFile(path_ + "." + std::to_string(i), path_ + "." + std::to_string(i + 1));
      }
    }
    // The open file may be renamed (it is opened sharing deletion on Windows).
    if (!RenameFile(path_, path_ + "." + std::to_string(1))) return;
    std::fclose(file_);
    file_ = nullptr;
  } else {
    std::fclose(file_);
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::remove(fsPath(path_), ec);
  }
  if (auto f = OpenPrivateAppend(path_)) {
    file_ = *f;
    file_size_ = sizeOf(file_);
  }
}

Logger& Default() {
  static Logger logger;
  return logger;
}

}  // namespace base::log
