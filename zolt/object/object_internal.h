// The side cells of shapes and objects (transition maps, weak transitions, property lists,
// lookup tables, dictionary entries and index, sparse element maps) for the package and its
// tests. Every kind traces what it holds.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "zolt/gc/handles.h"
#include "zolt/object/object.h"
#include "zolt/object/shape.h"

namespace zolt::object {

struct TransitionMap : gc::Cell {
  static const gc::CellKind kKind;
  std::unordered_map<TransitionKey, Shape*, TransitionKeyHash>* map;
};

struct WeakTransitions : gc::Cell {
  static const gc::CellKind kKind;
  std::unordered_map<TransitionKey, gc::Weak<Shape>, TransitionKeyHash>* map;
  std::int32_t sweep;
  void sweepWeak();
};

struct PropList : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t len;
  std::uint32_t cap;
  ShapeProp* items() { return reinterpret_cast<ShapeProp*>(this + 1); }
};

struct ShapeTable : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t size;
  std::uint32_t pad;
  std::uint32_t* cells() { return reinterpret_cast<std::uint32_t*>(this + 1); }
  void remove(const ShapeProp* props, std::uint32_t index);
  void insert(const ShapeProp* props, std::uint32_t index);
};

struct DictEntries : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t cap;
  std::uint32_t pad;
  DictEntry* items() { return reinterpret_cast<DictEntry*>(this + 1); }
};

struct DictIndex : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t size;
  std::uint8_t shift;
  std::int32_t dead;
  std::uint32_t* slots() { return reinterpret_cast<std::uint32_t*>(this + 1); }
};

struct SparseMap : gc::Cell {
  static const gc::CellKind kKind;
  std::unordered_map<std::uint32_t, PropCell>* map;
};
// Malloc bytes of one entry of a sparse map (its node and its share of the buckets), as charged
// and reported to the heap's account.
inline constexpr std::int64_t kSparseEntryBytes = 48;

// The home of a key in a shape table of `size` cells.
inline std::uint32_t shapeHash(PropertyKey key, std::uint32_t size) {
  const Value v = key.Value();
  const std::uint64_t x =
      (reinterpret_cast<std::uintptr_t>(v.ptr) ^ v.bits) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::uint32_t>(x >> 32) & (size - 1);
}

ShapeTable* newShapeTable(gc::Heap& heap, const ShapeProp* props, std::uint32_t n);
PropList* newPropList(gc::Heap& heap, std::uint32_t cap);
ValueArray* newValueArray(gc::Heap& heap, std::uint32_t cap);
SparseMap* newSparseMap(gc::Heap& heap);

// The string a String wrapper object holds (its own "length" and one read-only index property
// per code unit come from it), or null for any other object.
String* wrappedString(const Object* o);

}  // namespace zolt::object
