// Symbols: the cell, the well-known symbols shared by every realm, and the process-wide registry
// of Symbol.for, which holds its symbols weakly.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/object/value.h"

namespace zolt::gc {
class Heap;
}

namespace zolt::object {

class String;

class Symbol : public gc::Cell {
 public:
  // Symbols of a runtime heap; their description is traced.
  static const gc::CellKind kKind;
  // Well-known symbols (immortal) and registered ones (reclaimable entries of the shared space,
  // which pin their description).
  static const gc::CellKind kSharedKind;

  String* description = nullptr;  // none for Symbol() without an argument
  bool registered = false;
  bool wellKnown = false;
  void* weak = nullptr;  // the side table of weak collections, made on first need
};

inline Symbol* AsSymbol(Value v) { return static_cast<Symbol*>(v.ptr); }
inline Value SymbolValue(const Symbol* s) {
  return Value{const_cast<Symbol*>(s), Value::kTagSymbol};
}

enum class WellKnown : std::uint8_t {
  AsyncIterator,
  HasInstance,
  IsConcatSpreadable,
  Iterator,
  Match,
  MatchAll,
  Replace,
  Search,
  Species,
  Split,
  ToPrimitive,
  ToStringTag,
  Unscopables,
  Count,
};

// The well-known symbol, made with the others on first use (immortal, shared).
Symbol* WellKnownSymbol(WellKnown w);

// A new symbol of the runtime heap; `description` may be null.
Symbol* NewSymbol(gc::Heap& heap, String* description);

// Symbol.for: the registered symbol of an interned key, the same one on every thread while any
// value refers to it.
Symbol* registeredSymbol(String* key);
// How many keys the registry holds (tests).
std::size_t registeredSymbolCount();

// "Symbol(" + description + ")" as host text and as an engine string.
std::string symbolDescriptiveText(const Symbol* s);
String* descriptiveJSString(gc::Heap& heap, const Symbol* s);

// Whether a value may be held weakly (a weak-collection key or target): objects, and symbols that
// are not registered (well-known symbols included; they never die).
bool CanBeHeldWeakly(Value v);

}  // namespace zolt::object
