// Objects: the one record of every script object (shape, slots, class, flags, payload kind,
// storage bits, aux and the extension record), named storage in slots or a dictionary table,
// indexed elements in a dense list or a sparse map, and the ordinary internal methods.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/gc/handles.h"
#include "zolt/object/descriptor.h"
#include "zolt/object/key.h"
#include "zolt/object/payload.h"
#include "zolt/object/shape.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Realm;

// Class codes (names in ClassName).
enum Class : std::uint8_t {
  ClassObject = 0,
  ClassArray = 1,
  ClassFunction = 2,
  ClassError = 3,
  ClassBoolean = 4,
  ClassNumber = 5,
  ClassString = 6,
  ClassSymbol = 7,
  ClassBigInt = 8,
  ClassRegExp = 9,
  ClassDate = 10,
  ClassArguments = 11,
  ClassProxy = 24,
  ClassTypedArray = 29,
};
const char* ClassNameOf(std::uint8_t code);

// Object flags.
enum ObjectFlag : std::uint8_t {
  FlagExtensible = 0x01,
  FlagFrozenElements = 0x02,
  FlagSealedElements = 0x04,
  FlagPrototype = 0x08,
  FlagDictionary = 0x10,
  FlagLazy = 0x20,
  FlagShared = 0x40,
  FlagHost = 0x80,
};

// Object storage bits.
enum ObjectBits : std::uint8_t {
  BitKeepShape = 0x01,
  BitInlineElements = 0x02,
  BitLengthReadOnly = 0x04,
  BitExtension = 0x08,
  BitSharedConsts = 0x10,
};

// A list of Values in a cell of its own (slot lists and element lists past the inline space).
struct ValueArray : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t capacity;
  std::uint32_t pad;
  Value* data() { return reinterpret_cast<Value*>(this + 1); }
};

// A dense element list: `p` points at the first element (in `owner`, a ValueArray, or inline
// after the object header), `n` elements are in use, `c` is the capacity.
struct ElemStore {
  Value* p = nullptr;
  std::uint32_t n = 0;
  std::uint32_t c = 0;
  gc::Cell* owner = nullptr;
};

// One named property of a dictionary table; a dead entry has a key without a pointer.
struct DictEntry {
  PropertyKey key;
  PropCell cell;
  bool live() const { return key.Value().ptr != nullptr; }
};

struct DictEntries;  // cell: the entry array
struct DictIndex;    // cell: the hash index over the entries
struct SparseMap;    // cell: index -> PropCell

// Named properties of a dictionary-mode object in insertion order, with a hash index past eight
// entries, plus the sparse elements and the weak-collection side.
struct DictProps {
  DictIndex* index = nullptr;
  DictEntries* entries = nullptr;
  std::uint32_t length = 0;  // entries in use, dead ones included
  SparseMap* sparse = nullptr;
  gc::Cell* weak = nullptr;

  struct Found {
    PropCell* cell;
    bool found;
  };
  Found lookup(PropertyKey key);
  void add(gc::Heap& heap, PropertyKey key, Value value, std::uint8_t attrs);
  bool remove(gc::Heap& heap, PropertyKey key);
  void reindex(gc::Heap& heap);
  void dropShadowed(gc::Heap& heap);
  void compact(gc::Heap& heap);
  std::vector<std::uint32_t> sparseKeys() const;
  std::uint32_t capacity() const;
  std::uint32_t deadCount() const;
  DictEntry* entry(std::uint32_t i);
  void trace(gc::Visitor& visitor) const;
};

// Created on demand; never removed.
struct ObjectExt : gc::Cell {
  static const gc::CellKind kKind;
  DictProps dict;
  Shape* root = nullptr;
  ElemStore elements;
  void* payload = nullptr;  // the out-of-line payload `ext` held before (a cell)
};

struct OwnCell {
  Value value;
  std::uint8_t attrs = 0;
  bool found = false;
};

// The keys an enumeration lists, rooted while the list lives.
class KeyList {
 public:
  explicit KeyList(gc::Heap& heap) : v_(heap) {}
  void push_back(PropertyKey k) { v_.push_back(k.Value()); }
  std::size_t size() const { return v_.size(); }
  PropertyKey operator[](std::size_t i) const { return PropertyKey(v_[i]); }
  void reserve(std::size_t n) { v_.reserve(n); }
  void clear() { v_.clear(); }

 private:
  gc::RootedVector<Value> v_;
};

class Object : public gc::Cell {
 public:
  static const gc::CellKind kKind;

  // --- fields ---
  object::Shape* shape = nullptr;
  object::Value* slots = nullptr;
  std::uint32_t nslots = 0;
  std::uint32_t slotCap = 0;
  std::uint8_t cls = ClassObject;
  std::uint8_t flags = FlagExtensible;
  std::uint8_t pkind = 0;
  std::uint8_t bits = 0;
  std::uint32_t aux = 0;
  void* ext = nullptr;             // ObjectExt when BitExtension, else the payload (a cell)
  ValueArray* slotCell = nullptr;  // the slot list once it left the inline space
  std::uint32_t inlineSlots = 0;   // Values of inline slot space after the header (or the store)

  // --- accessors ---
  std::uint8_t Class() const { return cls; }
  const char* ClassName() const { return ClassNameOf(cls); }
  object::Shape* Shape() const { return shape; }
  Object* Proto() const { return shape->proto; }
  object::Value Slot(std::uint32_t i) const;
  void SetSlot(std::uint32_t i, object::Value v);
  bool IsExtensible() const { return (flags & FlagExtensible) != 0; }
  bool IsPrototypeObject() const { return (flags & FlagPrototype) != 0; }
  bool IsShared() const { return (flags & FlagShared) != 0; }
  bool IsDictionaryMode() const { return (flags & FlagDictionary) != 0; }
  bool IsArray() const { return cls == ClassArray; }
  void KeepShape() { bits |= BitKeepShape; }
  ObjectExt* Ext() const {
    return (bits & BitExtension) != 0 ? static_cast<ObjectExt*>(ext) : nullptr;
  }
  ObjectExt* ensureExt(Realm& realm);
  ElemStore* elements();  // the dense store, or null when there is none
  std::uint8_t denseAttrs() const {
    return (flags & FlagFrozenElements) != 0   ? AttrEnumerable
           : (flags & FlagSealedElements) != 0 ? AttrWritable | AttrEnumerable
                                               : AttrDefault;
  }
  object::Value AsValue() const { return ObjectValue(const_cast<Object*>(this)); }

  // --- named storage ---
  struct NamedCell {
    object::Value* value;
    std::uint8_t attrs;
    bool found;
  };
  NamedCell lookupNamed(Realm& realm, PropertyKey key);
  void addNamed(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs);
  void growSlots(Realm& realm);
  void addOwnedNamed(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs);
  void replaceNamed(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs);
  void removeNamed(Realm& realm, PropertyKey key);
  void toDictionary(Realm& realm, std::uint32_t extra);
  void toDictionaryIn(Realm& realm, object::Shape* dict, std::uint32_t extra);
  void markPrototype();
  void bumpEpoch(Realm& realm) const;

  // --- elements ---
  OwnCell lookupIndex(std::uint32_t index);
  void addIndex(Realm& realm, std::uint32_t index, object::Value value, std::uint8_t attrs);
  void replaceIndex(Realm& realm, std::uint32_t index, object::Value value, std::uint8_t attrs);
  void removeIndex(Realm& realm, std::uint32_t index);
  void trimTrailingHoles();
  bool hasSparse() const;

  // --- internal methods ---
  OwnCell getOwnCell(Realm& realm, PropertyKey key);
  bool GetOwnProperty(Realm& realm, PropertyKey key, PropertyDescriptor& out);
  bool HasOwnProperty(Realm& realm, PropertyKey key);
  bool HasProperty(Realm& realm, PropertyKey key);
  struct DataValue {
    object::Value value;
    bool found;
  };
  DataValue GetOwnDataValue(Realm& realm, PropertyKey key);
  base::Result<object::Value> Get(Realm& realm, PropertyKey key, object::Value receiver);
  base::Result<object::Value> GetProp(Realm& realm, PropertyKey key);
  struct LookupResult {
    object::Value value;
    bool found;
  };
  base::Result<LookupResult> Lookup(Realm& realm, PropertyKey key);
  base::Result<LookupResult> lookup(Realm& realm, PropertyKey key, object::Value receiver);
  base::Result<object::Value> GetIndex(Realm& realm, std::uint32_t index);
  base::Result<bool> Set(Realm& realm, PropertyKey key, object::Value value,
                         object::Value receiver);
  base::Status SetProp(Realm& realm, PropertyKey key, object::Value value);
  base::Result<bool> CreateDataProperty(Realm& realm, PropertyKey key, object::Value value);
  base::Status CreateDataPropertyOrThrow(Realm& realm, PropertyKey key, object::Value value);
  base::Result<bool> DefineOwnProperty(Realm& realm, PropertyKey key,
                                       const PropertyDescriptor& desc);
  base::Status DefinePropertyOrThrow(Realm& realm, PropertyKey key, const PropertyDescriptor& desc);
  bool Delete(Realm& realm, PropertyKey key);
  base::Status DeletePropertyOrThrow(Realm& realm, PropertyKey key);
  void DefineOwnDataFast(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs);
  void DefineOwnAccessorFast(Realm& realm, PropertyKey key, Object* getter, Object* setter,
                             std::uint8_t attrs);
  void addProp(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs);
  void replaceProp(Realm& realm, PropertyKey key, object::Value value, std::uint8_t attrs);
  base::Result<bool> createAbsent(Realm& realm, PropertyKey key, object::Value value);
  bool setAbsentIndex(Realm& realm, std::uint32_t index, object::Value value);

  // --- own keys ---
  void OwnPropertyKeys(Realm& realm, KeyList& out);
  void ownStringKeys(Realm& realm, KeyList& out);
  void OwnEnumerableStringKeys(Realm& realm, KeyList& out);
  void appendIndexKeys(KeyList& out);
  void appendEnumerableIndexKeys(Realm& realm, KeyList& out);
  void appendNamedKeys(Realm& realm, KeyList& out, bool strings);
  std::size_t keyCountHint();

  // --- prototype and integrity ---
  bool SetPrototypeOf(Realm& realm, Object* proto);
  void PreventExtensions(Realm& realm);
  void Seal(Realm& realm);
  void Freeze(Realm& realm);
  void rewriteAttrs(Realm& realm, const std::function<std::uint8_t(std::uint8_t)>& f);
  bool IsSealed(Realm& realm);
  bool IsFrozen(Realm& realm);

  // --- payload (payload.h) ---
  // Attaches a host value (no type: clears the payload). Fatal on shared intrinsics and on
  // functions, whose payload is always their own function record.
  void SetInternal(Realm& realm, HostValue v);
  void setPayload(Realm& realm, HostValue v);
  // The payload with its type; none for no payload and for a plain object made from a host
  // value (its payload slot holds the host source).
  HostValue Internal() const;

  // Text for engine messages: "[object <ClassName>]".
  std::string debugString() const;

  object::Value* inlineSpace() { return reinterpret_cast<object::Value*>(this + 1); }
};

inline Object* AsObjectPtr(Value v) { return static_cast<Object*>(v.ptr); }

// Payload trace functions by payload kind, filled by the packages that define payloads: an
// object's trace calls the one of its `pkind` (with the object) when it is set.
using PayloadTrace = void (*)(Object* object, gc::Visitor& visitor);
void RegisterPayloadTrace(std::uint8_t pkind, PayloadTrace trace);

}  // namespace zolt::object
