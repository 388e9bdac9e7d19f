// File trees for catalogues (a folder on disk, files in memory) and the reader of a catalogue
// file's JSON object.
#include <algorithm>
#include <filesystem>

#include "base/errorf.h"
#include "base/file.h"
#include "pellam/json/json.h"
#include "vantu/i18n/catalog.h"

namespace vantu::i18n {

base::Result<catalogFile> decodeCatalogFile(std::string_view data) {
  base::Dynamic v;
  if (auto st = pellam::json::Unmarshal(data, &v); !st) {
    return std::unexpected(base::Errorf("i18n: the file is not JSON: %w", st.error()));
  }
  if (!v.is_object()) return std::unexpected(base::New("i18n: the file is not a JSON object"));
  catalogFile out;
  for (auto& [key, value] : v.as_object()) {
    std::string_view name = key;
    if (name.starts_with('@')) continue;
    if (value.is_string()) {
      out.messages.emplace_back(name, value.as_string());
    } else {
      out.skipped.emplace_back(name);
    }
  }
  return out;
}

std::shared_ptr<const FileTree> DirTree(std::string dir) {
  auto t = std::make_shared<FileTree>();
  t->root = dir;
  t->names = [dir] {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.is_regular_file(ec)) out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  t->read = [dir](const std::string& name) -> base::Result<std::string> {
    // Paths stay UTF-8 text: std::filesystem would read a char string in the ANSI code page on
    // Windows.
    std::u8string rel = std::filesystem::path(std::u8string(name.begin(), name.end()))
                            .lexically_normal()
                            .generic_u8string();
    auto data = base::ReadFile(dir + "/" + std::string(rel.begin(), rel.end()));
    if (!data) return std::unexpected(base::Errorf("i18n: %w", data.error()));
    return std::move(*data);
  };
  return t;
}

std::shared_ptr<const FileTree> MemTree(std::vector<std::pair<std::string, std::string>> files,
                                        std::string root) {
  auto shared =
      std::make_shared<const std::vector<std::pair<std::string, std::string>>>(std::move(files));
  auto t = std::make_shared<FileTree>();
  t->root = std::move(root);
  t->names = [shared] {
    std::vector<std::string> out;
    for (const auto& [name, data] : *shared) {
      if (name.find('/') == std::string::npos) out.push_back(name);
    }
    return out;
  };
  t->read = [shared](const std::string& name) -> base::Result<std::string> {
    for (const auto& [n, data] : *shared) {
      if (n == name) return data;
    }
    return std::unexpected(base::Errorf("i18n: %s does not exist", name));
  };
  return t;
}

base::Result<std::shared_ptr<const FileTree>> SubTree(
    std::vector<std::pair<std::string, std::string>> files, std::string_view dir,
    std::string root) {
  std::string prefix = std::string(dir) + "/";
  std::vector<std::pair<std::string, std::string>> sub;
  for (auto& [name, data] : files) {
    if (name.starts_with(prefix)) sub.emplace_back(name.substr(prefix.size()), std::move(data));
  }
  if (sub.empty()) return std::unexpected(base::Errorf("i18n: %s: no such folder", dir));
  return MemTree(std::move(sub), root + "/" + std::string(dir));
}

}  // namespace vantu::i18n
