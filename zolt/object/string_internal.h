// Package-internal parts of the string machinery shared by its files: storage cells, lazy
// decoding, rope walking and search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "zolt/gc/shared_space.h"
#include "zolt/object/string.h"

namespace zolt::object::internal {

// A cell of raw string data (bytes or units) or an append buffer, owned by the strings that
// view it. The data start 16 bytes into the cell.
struct DataCell : gc::Cell {
  static const gc::CellKind kKind;
  std::uint64_t pad;
  char* data() { return reinterpret_cast<char*>(this + 1); }
};
static_assert(sizeof(DataCell) == 16);

// The header in front of an append buffer's data.
struct AppendBuf {
  std::int32_t used;  // units written so far
  std::int32_t cap;   // capacity in units
};
inline AppendBuf* appendHeader(const void* data) {
  return reinterpret_cast<AppendBuf*>(const_cast<void*>(data)) - 1;
}

// A data cell of `bytes` bytes; returns the cell and its data.
std::pair<DataCell*, char*> newDataCell(gc::Heap& heap, std::size_t bytes);
// A string record with `extra` bytes behind it.
String* newRecord(gc::Heap& heap, std::size_t extra = 0);
// A record in the shared space with `extra` bytes behind it: immortal, or with `entry` a
// reclaimable entry of the shared space (dynamic atoms).
String* newSharedRecord(std::size_t extra, bool entry = false);
// A flat string of the shared space over a copy of ASCII bytes, hash computed.
String* sharedASCII(std::string_view bytes, std::uint32_t hash, bool entry = false);

// The cell that owns the storage of flat string s's data (s itself for data behind the record).
inline gc::Cell* storageOwner(String* s) { return s->owner != nullptr ? s->owner : s; }

// Lazy strings (lazy.cpp).
String* resolved(String* s);
bool validLazyUTF8(String* s);
bool sameLazyContent(String* a, String* b);
std::uint32_t lazyHash(String* s);

// Rope walking and search (search.cpp).
String* ropeSubstring(gc::Heap& heap, String* s, std::int32_t start, std::int32_t end);
struct Settled {
  std::int32_t result;
  bool settled;
};
Settled ropeIndexOf(String* s, String* pattern, std::int32_t from);
// Whether flat t occurs in rope s at pos (result 1 or 0), without flattening.
Settled ropeHasAt(String* s, String* t, std::int32_t pos);
std::int32_t flatIndexOf(const FlatView& s, const FlatView& t, std::int32_t from);
std::int32_t searchFlatUnits(const FlatView& s, const FlatView& t, std::int32_t pos, bool last);
std::pair<std::string, bool> ropeHostString(String* s);

}  // namespace zolt::object::internal
