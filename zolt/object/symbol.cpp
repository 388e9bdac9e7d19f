// Symbol cells, the well-known symbols and the Symbol.for registry.
#include "zolt/object/symbol.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "zolt/gc/heap.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/shape.h"
#include "zolt/object/string.h"

namespace zolt::object {

namespace {

void traceSymbol(void* cell, gc::Visitor& v) {
  auto* s = static_cast<Symbol*>(cell);
  if (String* d = s->description) v.VisitCell(d);
  v.VisitCell(s->weak);
}

void finalizeShared(void* cell) {
  auto* s = static_cast<Symbol*>(cell);
  if (s->registered && s->description != nullptr &&
      gc::SharedSpace::Process().IsEntry(s->description)) {
    gc::SharedSpace::Unpin(s->description);
  }
}

constexpr std::array<const char*, static_cast<std::size_t>(WellKnown::Count)> kWellKnownNames = {
    "Symbol.asyncIterator", "Symbol.hasInstance", "Symbol.isConcatSpreadable",
    "Symbol.iterator",      "Symbol.match",       "Symbol.matchAll",
    "Symbol.replace",       "Symbol.search",      "Symbol.species",
    "Symbol.split",         "Symbol.toPrimitive", "Symbol.toStringTag",
    "Symbol.unscopables"};

Symbol* sharedSymbol(base::Result<void*> mem) {
  if (!mem) {
    std::fprintf(stderr, "engine: out of memory making a shared symbol\n");
    std::abort();
  }
  auto* s = ::new (*mem) Symbol;
  gc::CellAccess::SetKind(s, &Symbol::kSharedKind);
  return s;
}

// The registry: interned key to the registered symbol. Lookups revive what they find under the
// lock; the sweep hook drops the symbols the shared space condemned, under the same lock, so a
// key's entry goes with its symbol and a later Symbol.for makes a new one.
struct Registry {
  Registry() {
    gc::SharedSpace::Process().AddSweepHook([this] {
      std::lock_guard lock(mu);
      for (auto it = map.begin(); it != map.end();) {
        it = gc::SharedSpace::IsReclaimed(it->second) ? map.erase(it) : std::next(it);
      }
    });
  }
  std::mutex mu;
  std::unordered_map<const String*, Symbol*> map;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

}  // namespace

const gc::CellKind Symbol::kKind = {"symbol", traceSymbol, nullptr, sizeof(Symbol),
                                    gc::Category::kOther};
const gc::CellKind Symbol::kSharedKind = {"shared symbol", nullptr, finalizeShared,
                                          sizeof(Symbol), gc::Category::kOther};

Symbol* WellKnownSymbol(WellKnown w) {
  static const auto* table = [] {
    auto* t = new std::array<Symbol*, static_cast<std::size_t>(WellKnown::Count)>();
    for (std::size_t i = 0; i < t->size(); ++i) {
      Symbol* s = sharedSymbol(
          gc::SharedSpace::Process().Allocate(Symbol::kSharedKind, sizeof(Symbol)));
      s->description = staticAtom(kWellKnownNames[i]);
      s->wellKnown = true;
      (*t)[i] = s;
    }
    return t;
  }();
  return (*table)[static_cast<std::size_t>(w)];
}

Symbol* NewSymbol(gc::Heap& heap, String* description) {
  void* mem = allocObjectCell(heap, Symbol::kKind, sizeof(Symbol));
  auto* s = ::new (mem) Symbol;
  gc::CellAccess::SetKind(s, &Symbol::kKind);
  s->description = description;
  return s;
}

Symbol* registeredSymbol(String* key) {
  gc::SharedSpace& space = gc::SharedSpace::Process();
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (auto it = r.map.find(key); it != r.map.end()) {
    if (space.Revive(it->second)) return it->second;
    r.map.erase(it);
  }
  Symbol* s = sharedSymbol(space.AllocateEntry(Symbol::kSharedKind, sizeof(Symbol)));
  s->description = key;
  s->registered = true;
  // An entry keeps alive what it refers to by pinning it.
  if (space.IsEntry(key)) gc::SharedSpace::Pin(key);
  r.map.emplace(key, s);
  return s;
}

std::size_t registeredSymbolCount() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  return r.map.size();
}

std::string symbolDescriptiveText(const Symbol* s) {
  return "Symbol(" + (s->description != nullptr ? const_cast<String*>(s->description)->HostString() : "") + ")";
}

String* descriptiveJSString(gc::Heap& heap, const Symbol* s) {
  auto r = FromHostUTF8(heap, symbolDescriptiveText(s));
  if (!r) {
    std::fprintf(stderr, "engine: %s\n", r.error().message().c_str());
    std::abort();
  }
  return *r;
}

bool CanBeHeldWeakly(Value v) {
  if (IsObject(v)) return true;
  if (!IsSymbol(v)) return false;
  return !AsSymbol(v)->registered;
}

}  // namespace zolt::object
