// Transfer data, the one type shared by the clipboard, drag and drop and the platform contract:
// an ordered list of items, each offering its content in several formats (MIME types). A
// representation is eager (bytes given up front) or lazy (a provider that produces them on the
// first read, exactly once however many threads read at the same time). Data, Item and
// Representation are small values; copies share the value cells, which never change after
// they have resolved. Also the drag-operation bit set and the records of drag offers and drops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace vantu::transfer {

// A MIME type such as "text/plain"; compared byte for byte. Valid when non-empty and free of
// NUL, CR and LF.
using Format = std::string;

inline constexpr std::string_view FormatText = "text/plain";
inline constexpr std::string_view FormatURIList = "text/uri-list";  // CR LF lines, "#" comments
inline constexpr std::string_view FormatFileList = "application/x-vantu-file-list";

// Bytes of one representation; nullopt (no bytes) is distinct from an empty string.
using Blob = std::optional<std::string>;
// Produces a lazy representation's bytes.
using Provider = std::function<base::Result<Blob>()>;

// Reading a format that nothing offers.
extern const base::Error ErrUnavailable;  // "transfer: representation unavailable"
// A provider that threw; the error wraps it with the thrown value's text.
extern const base::Error ErrProviderPanicked;  // "transfer: provider panicked"

namespace internal {
struct Cell;
}
class Item;

// One format of one item; made only by Bytes and Lazy.
class Representation {
 public:
  Representation() = default;  // the zero value, refused where items are built
  const Format& format() const { return format_; }

 private:
  friend class Item;
  friend class Data;
  friend Representation Bytes(Format format, Blob bytes);
  friend Representation Lazy(Format format, Provider provider);
  friend Item NewItem(std::vector<Representation> reps);
  Format format_;
  std::shared_ptr<internal::Cell> value_;
};

// An eager representation holding a private copy of bytes. An invalid format is a fatal
// programming error.
Representation Bytes(Format format, Blob bytes);
// A lazy representation; the provider runs on the first read, on the reading thread. An invalid
// format or an empty provider is a fatal programming error.
Representation Lazy(Format format, Provider provider);

class Item {
 public:
  Item() = default;
  std::vector<Format> Formats() const;
  // A fresh copy of the bytes of the first representation of format (running its provider on
  // the first read), or its error; ErrUnavailable when the item does not offer it.
  base::Result<Blob> Read(std::string_view format) const;

 private:
  friend class Data;
  friend Item NewItem(std::vector<Representation> reps);
  std::vector<Representation> reps_;
};

// An item of these representations; a zero representation or a repeated format is a fatal
// programming error.
Item NewItem(std::vector<Representation> reps);

class Data {
 public:
  Data() = default;
  bool empty() const { return items_.empty(); }
  // A copy of the item list; the items' cells are shared.
  std::vector<Item> Items() const { return items_; }
  // Every format of every item, each once, in order of first appearance.
  std::vector<Format> Formats() const;
  // The first of the wanted formats that the data offers.
  std::optional<Format> Preferred(const std::vector<Format>& wanted) const;
  // Text, URI lists and file lists join every item's piece (URI and file lists with CR LF, text
  // with LF); other formats come from the first item that offers them.
  base::Result<Blob> Read(std::string_view format) const;
  // New data holding only the given formats, every provider run now, every cell eager.
  base::Result<Data> Materialize(const std::vector<Format>& formats) const;
  // A deep copy: eager bytes copied, lazy cells made again unresolved with the same provider.
  Data Snapshot() const;
  // The URLs of the URI list: trimmed lines, without empty and comment lines.
  base::Result<std::vector<std::string>> URLs() const;
  // The local files the data names (file list, else URI list), as Windows paths.
  base::Result<std::vector<std::string>> Files() const;

 private:
  friend Data NewData(std::vector<Item> items);
  std::vector<Item> items_;
};

Data NewData(std::vector<Item> items);
// One item with one text representation.
Data TextData(std::string text);
// One item per absolute Windows path, each with the file list and the URI list holding its
// file URL; the first path that is not absolute fails the whole call.
base::Result<Data> FileData(const std::vector<std::string>& paths);
// The Windows path of a local file URL and whether it is absolute; ("", false) when the URL is
// not a local file URL (other scheme or host, user information, query, fragment, NUL).
std::pair<std::string, bool> LocalFilePath(std::string_view url);

// Drag operations, a bit set.
using Operation = std::uint8_t;
inline constexpr Operation OperationCopy = 1;
inline constexpr Operation OperationMove = 2;
// 0 allows copying; otherwise the value masked to the known operations.
Operation Allowed(Operation op);

// What a drag source offers to a drop target.
struct Offer {
  std::vector<Format> Formats;
  Operation Operations = 0;  // the operations the source allows
  Operation Suggested = 0;   // the operation the user's modifier keys ask for; 0 for none
  std::optional<Format> Preferred(const std::vector<Format>& wanted) const;
};

// A completed drop as the program receives it.
struct Drop {
  transfer::Data Data;
  transfer::Operation Operation = 0;  // the agreed operation
};

// What a drop target accepts.
struct DropOptions {
  std::vector<Format> Formats;
  Operation Operations = 0;
};

struct Point {
  int X = 0;
  int Y = 0;
};

// How a drag ended.
struct Result {
  transfer::Operation Operation = 0;  // performed; 0 when none
  bool Canceled = false;
  bool Escaped = false;
  transfer::Point Point;
  base::Error Err;
};

// How the program starts a drag.
struct DragOptions {
  Operation Operations = 0;
  std::string Preview;  // PNG shown under the pointer; empty for none
  transfer::Point Hotspot;
  std::function<void(const Result&)> Done;
};

}  // namespace vantu::transfer
