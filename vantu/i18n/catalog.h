// Message catalogues: translated texts of one component, one JSON file per language keyed by
// message key, looked up through a locale's fallback order and formatted with named arguments.
// A root catalogue (the application's) is registered process-wide and may override any message
// of a library catalogue by holding the key prefixed with the library's namespace and a dot.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "vantu/i18n/message.h"

namespace vantu::i18n {

// A read-only tree of files: a top-level listing and reading a file by name.
struct FileTree {
  std::string root;  // where the files come from, for log lines
  // Names of the files at the top level (no folders), in the tree's own order.
  std::function<std::vector<std::string>()> names;
  std::function<base::Result<std::string>(const std::string& name)> read;
};

// A folder on disk.
std::shared_ptr<const FileTree> DirTree(std::string dir);
// Files held in memory; names may contain "/" to form folders.
std::shared_ptr<const FileTree> MemTree(std::vector<std::pair<std::string, std::string>> files,
                                        std::string root = "memory");
// The files under a folder of a memory tree (names relative to it); an error when the folder
// holds no file.
base::Result<std::shared_ptr<const FileTree>> SubTree(
    std::vector<std::pair<std::string, std::string>> files, std::string_view dir,
    std::string root = "memory");

// The message keys and texts of one catalogue file, in file order; members whose names begin
// with "@" are left out, and members whose values are not strings are reported in skipped.
struct catalogFile {
  std::vector<std::pair<std::string, std::string>> messages;
  std::vector<std::string> skipped;
};
// Reads the content of a catalogue file; an error when it is not one JSON object.
base::Result<catalogFile> decodeCatalogFile(std::string_view data);

class Catalog {
 public:
  const std::string& Source() const { return source_; }
  const std::string& Namespace() const { return namespace_; }
  // The source language first, then the others sorted.
  std::vector<std::string> Languages() const;

  // Adds the language files of another tree (translations shipped separately).
  base::Status Add(std::shared_ptr<const FileTree> fsys);

  // The formatted text of a key for a locale; the key itself when no language has it. Results
  // without arguments are cached until the next registration or Add of any catalogue.
  std::string Format(std::string_view locale, std::string_view key,
                     const MessageArgs* args = nullptr);

  struct Found {
    const i18n::Message* message = nullptr;
    std::string tag;
    bool ok = false;
  };
  // The parsed message Format would use and the language it was found in.
  Found Message(std::string_view locale, std::string_view key);

  // Internal.
  struct stringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <typename V>
  using stringMap = std::unordered_map<std::string, V, stringHash, std::equal_to<>>;
  struct langMsgs {
    std::shared_ptr<const FileTree> fsys;
    std::string file;
    std::once_flag once;
    stringMap<i18n::Message> msgs;
    void load();
  };
  struct langSet {
    std::vector<std::string> langs;
    stringMap<std::shared_ptr<langMsgs>> data;
  };
  struct lookupSource {
    Catalog* catalog;
    std::string prefix;
    std::shared_ptr<Catalog> keep;  // holds a registered root for the lookup's duration
  };
  const i18n::Message* message(std::string_view tag, std::string_view key) const;
  std::shared_ptr<const std::vector<std::string>> candidates(
      std::string_view locale, const std::vector<lookupSource>& sources);
  std::vector<lookupSource> sources();
  Found lookup(std::string_view locale, std::string_view key);
  std::string format(std::string_view locale, std::string_view key, const MessageArgs* args);

  std::string source_;
  std::string namespace_;
  std::atomic<std::shared_ptr<const langSet>> set_;
  std::mutex writeMu_;

  struct candEntry {
    std::uint64_t generation = 0;
    std::shared_ptr<const std::vector<std::string>> tags;
  };
  std::mutex candMu_;  // guards cands_
  stringMap<candEntry> cands_;

  std::shared_mutex textMu_;  // guards texts_, textCount_ and textsVersion_
  stringMap<stringMap<std::string>> texts_;
  std::size_t textCount_ = 0;
  std::uint64_t textsVersion_ = 0;
  bool hasTexts_ = false;
};

// A root catalogue over a file tree whose source-language file must be present.
base::Result<std::shared_ptr<Catalog>> NewCatalog(std::shared_ptr<const FileTree> fsys,
                                                  std::string_view source);
// A library catalogue with a namespace (for the framework's own packages).
base::Result<std::shared_ptr<Catalog>> newLibraryCatalog(std::shared_ptr<const FileTree> fsys,
                                                         std::string_view source,
                                                         std::string_view ns);

// Registers a root catalogue process-wide and declares its languages. A library catalogue is a
// programming error and stops the process.
void Register(std::shared_ptr<Catalog> c);

// Installs the function that reports the application's locale (nullptr removes it).
void SetLocaleFunc(std::function<std::string()> f);
// What the installed function returns, or "" when none is installed.
std::string Locale();

// Empties the registry of root catalogues (tests).
void resetCatalogRegistry();

// The process-wide catalogue generation; moves on at every registration and successful Add.
std::uint64_t catalogGeneration();

}  // namespace vantu::i18n
