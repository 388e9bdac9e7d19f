// Shapes: the hidden classes that map an object's named keys to slots and attributes, the
// transition tree between them (strong, map and weak transitions), root and dictionary shapes,
// owned shapes and the inline-cache entry that compares them.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zolt/gc/cell.h"
#include "zolt/gc/handles.h"
#include "zolt/gc/heap.h"
#include "zolt/object/key.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;
class Realm;
class Shape;

// Property attribute bits, stored by shapes, dictionary entries, sparse element cells and
// descriptors.
enum Attr : std::uint8_t {
  AttrWritable = 0x01,
  AttrEnumerable = 0x02,
  AttrConfigurable = 0x04,
  AttrAccessor = 0x08,
  AttrProtoPending = 0x10,
  AttrDefault = AttrWritable | AttrEnumerable | AttrConfigurable,
};

// noFill bits of a shape.
enum NoFill : std::uint8_t {
  NoFillLazy = 1,
  NoFillRegExpStatics = 2,
  NoFillOwned = 4,
};

// The label of a transition: the same key with other attributes leads to another child.
struct TransitionKey {
  PropertyKey key;
  std::uint8_t attrs = 0;
  friend bool operator==(const TransitionKey& a, const TransitionKey& b) {
    return a.key == b.key && a.attrs == b.attrs;
  }
};

struct TransitionKeyHash {
  std::size_t operator()(const TransitionKey& k) const {
    const Value v = k.key.Value();
    std::uint64_t x = (reinterpret_cast<std::uintptr_t>(v.ptr) ^ v.bits) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>((x >> 32) ^ (x << 8) ^ k.attrs);
  }
};

struct Transition {
  PropertyKey key;
  std::uint8_t attrs = 0;
  Shape* shape = nullptr;
};

// One property of a shape chain, indexed by slot.
struct ShapeProp {
  PropertyKey key;
  std::uint8_t attrs = 0;
};

// Side cells of shapes; each kind traces what it holds.
struct TransitionMap;    // transMap: transitionKey -> Shape (strong)
struct WeakTransitions;  // weak transitions of a realm-local shape
struct PropList;         // props: the chain's properties by slot
struct ShapeTable;       // shapeIndex: open-addressing cells over props
struct SharedTransitions;  // the published children of a shared shape

// The reserved key of the transition from a shape to its dictionary shape.
inline constexpr std::uint64_t kDictTransitionBits = 0x7FFA000000000006;

// Most properties a shape of the transition tree describes; past it an object switches to
// dictionary mode or to owned shapes.
inline constexpr std::uint32_t kMaxTreeProperties = 64;

class Shape : public gc::Cell {
 public:
  static const gc::CellKind kKind;

  // --- identity (never changes after creation) ---
  Shape* parent = nullptr;
  Object* proto = nullptr;
  PropertyKey key{Hole()};
  std::uint32_t slot = 0;
  std::uint8_t attrs = 0;
  bool isDict = false;
  bool shared = false;
  bool propsLent = false;
  std::uint32_t count = 0;
  std::uint8_t noFill = 0;
  bool owned = false;
  std::uint16_t tally = 0;

  // --- transitions (grow only) ---
  std::uint8_t nSmall = 0;
  Transition transSmall[4];
  TransitionMap* transMap = nullptr;
  WeakTransitions* weak = nullptr;  // realm-local shapes: weak transitions

  // --- lookup, built on demand ---
  ShapeTable* table = nullptr;
  PropList* props = nullptr;

  // --- shared shapes: the published transitions (replaced whole, never changed in place) ---
  std::atomic<const SharedTransitions*> sharedTrans{nullptr};

  std::uint32_t Count() const { return count; }
  Object* Proto() const { return proto; }
  bool IsDictionary() const { return isDict; }
  bool IsShared() const { return shared; }

  // The chain's properties indexed by slot (Count() entries); filled on first use.
  const ShapeProp* Props(Realm& realm);
  struct Found {
    std::uint32_t slot;
    std::uint8_t attrs;
    bool found;
  };
  Found Lookup(Realm& realm, PropertyKey key);

  Shape* child(PropertyKey key, std::uint8_t attrs) const;
  Shape* transition(PropertyKey key, std::uint8_t attrs) const;
  Shape* addProperty(Realm& realm, PropertyKey key, std::uint8_t attrs);
  Shape* addChain(Realm& realm, const PropertyKey* keys, std::size_t n, std::uint8_t attrs);
  Shape* addWeakProperty(Realm& realm, PropertyKey key, std::uint8_t attrs);
  Shape* weakTransition(PropertyKey key, std::uint8_t attrs) const;
  // Transitions strongly held (list or map).
  std::size_t strongTransitions() const;

  struct Trunk {
    Shape* shape;
    std::uint16_t tally;
  };
  Trunk trunkPast(std::uint32_t past);
  std::uint32_t room();
  std::uint32_t trunkSlots(std::uint32_t n);
  // The room and tally a constructor sizes its objects by: (0, 0) when `past` exceeds the trunk.
  struct CtorRoom {
    std::uint32_t room;
    std::uint16_t tally;
  };
  CtorRoom ctorRoom(std::uint32_t past);

  // --- owned shapes and rebuilding ---
  Shape* addOwned(Realm& realm, PropertyKey key, std::uint8_t attrs);
  Shape* ownedPop(Realm& realm);
  Shape* ownedCopy(Realm& realm);
  Shape* without(Realm& realm, std::uint32_t slot);
  Shape* replaceAttrs(Realm& realm, PropertyKey key, std::uint8_t attrs);
  Shape* mapAttrs(Realm& realm, const std::function<std::uint8_t(std::uint8_t)>& fn);
  Shape* rebase(Realm& realm, Shape* root);

  // Makes this shape and its ancestors shareable across realms and threads: property lists and
  // lookup tables are filled now (readers never fill them later), then the shapes are marked
  // shared. A shared shape is never changed again; adding to it goes through a realm-local
  // equivalent (Realm::localize).
  void prepareShared(Realm& realm);
  // The shared child that adds key with attrs, found or made and published for every realm of
  // the process; null when the addition may not be shared (budgets, keys not worth sharing).
  Shape* publish(PropertyKey key, std::uint8_t attrs);
  // The child that adds the string key with this text as a writable, enumerable, configurable
  // data property, without interning the text; null when there is none. Searches a shared
  // shape's published children (by the name table past eight) and a realm-local shape's listed
  // transitions only.
  Shape* childNamed(std::string_view text) const;
  // A shared shape's published child for key and attrs, or null (no lock).
  Shape* publishedChild(PropertyKey key, std::uint8_t attrs) const;

  // Internals shared with the package.
  void addTransition(Realm& realm, PropertyKey key, std::uint8_t attrs, Shape* child);
  void buildTable(Realm& realm);
  ShapeTable* tableCell() const { return table; }
  std::size_t tableSize() const;
};

// An inline-cache entry. Epochs are 64-bit: a 32-bit epoch growing by 2 wraps within minutes of
// a script that keeps changing prototypes, and a stale entry would then validate again.
struct ICEntry {
  Shape* shape = nullptr;
  std::uint64_t epoch = 0;
  std::uint32_t loc = 0;

  static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

  std::uint32_t Slot() const { return loc & 0xFFFFFF; }
  std::uint32_t HolderDepth() const { return loc >> 24; }
  bool Near() const { return HolderDepth() < 3; }
  bool Valid(const Realm& realm, const Object* obj) const;
  Object* Holder(Object* obj) const;
  Object* HolderNear(Object* obj) const;
};

// A host record's field names and the shared shape whose chain adds them, published for every
// realm of the process (at most 4096 entries); entries of one hash are chained.
struct HostShapeEntry {
  std::vector<std::string> keys;
  Shape* shape = nullptr;
  const HostShapeEntry* next = nullptr;
};
// The published entry for these keys under the caller's 64-bit hash of them, without a lock.
const HostShapeEntry* sharedHostShape(std::uint64_t hash, std::span<const std::string_view> keys);
// Publishes `shape` (built by the caller from a shared root) for these keys; returns the entry
// already there for the same keys, or null when the table is full or the shape is not shared.
const HostShapeEntry* publishHostShape(std::uint64_t hash, std::span<const std::string_view> keys,
                                       Shape* shape);

// Allocates a zeroed cell in the realm's heap; past the heap's hard ceiling the runtime ends.
void* allocObjectCell(gc::Heap& heap, const gc::CellKind& kind, std::size_t bytes);

}  // namespace zolt::object
