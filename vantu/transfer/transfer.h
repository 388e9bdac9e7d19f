// The vocabulary of transfer data shared by the clipboard, drag and drop and the platform
// contract: formats, the drag-operation bit set, drag offers and outcomes, and the Data value.
// The operations on Data (building items, reading, materialising) are added with the clipboard
// work; the platform contract needs only the types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace vantu::transfer {

// A MIME type such as "text/plain"; compared byte for byte.
using Format = std::string;

// Drag operations, a bit set.
using Operation = std::uint8_t;
inline constexpr Operation OperationCopy = 1;
inline constexpr Operation OperationMove = 2;

// What a drag source offers to a drop target.
struct Offer {
  std::vector<Format> Formats;
  Operation Operations = 0;  // the operations the source allows
  Operation Suggested = 0;   // the operation the user's modifier keys ask for; 0 for none
};

// How a drag ended.
struct Point {
  int X = 0;
  int Y = 0;
};
struct Result {
  transfer::Operation Operation = 0;  // performed; 0 when none
  bool Canceled = false;
  bool Escaped = false;
  transfer::Point Point;
  base::Error Err;
};

// Data in several representations, an ordered list of items. A small value passed by value;
// the zero Data holds no items.
class Data {
 public:
  Data() = default;
  bool empty() const { return items_.empty(); }

 private:
  struct Item {
    std::vector<Format> formats;
  };
  std::vector<Item> items_;
};

}  // namespace vantu::transfer
