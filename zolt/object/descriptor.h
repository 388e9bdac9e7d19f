// Property descriptors: the record [[GetOwnProperty]] returns and [[DefineOwnProperty]] takes, the
// accessor pair cell, and the conversions between descriptors and storage cells.
#pragma once

#include <cstdint>

#include "zolt/gc/cell.h"
#include "zolt/object/shape.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Object;

// The getter and setter of an accessor property (a Value with tag kTagAccessor refers to it).
class Accessor : public gc::Cell {
 public:
  static const gc::CellKind kKind;
  Object* Get = nullptr;
  Object* Set = nullptr;
};

inline bool IsAccessorPair(Value v) { return v.ptr != nullptr && v.bits == Value::kTagAccessor; }
inline Accessor* AsAccessor(Value v) { return static_cast<Accessor*>(v.ptr); }
inline Value AccessorValue(Accessor* a) { return Value{a, Value::kTagAccessor}; }

// Present bits of a descriptor.
enum DescPresent : std::uint8_t {
  HasValueBit = 1,
  HasGetBit = 2,
  HasSetBit = 4,
  HasWritableBit = 8,
  HasEnumerableBit = 16,
  HasConfigurableBit = 32,
};

struct PropertyDescriptor {
  object::Value Value = Undefined();
  object::Value Get = Undefined();
  object::Value Set = Undefined();
  std::uint8_t present = 0;
  std::uint8_t attrs = 0;

  static PropertyDescriptor DataDescriptor(object::Value v, std::uint8_t attrs) {
    PropertyDescriptor d;
    d.Value = v;
    d.present = 0x39;
    d.attrs = attrs & AttrDefault;
    return d;
  }
  static PropertyDescriptor AccessorDescriptor(object::Value get, object::Value set,
                                               std::uint8_t attrs) {
    PropertyDescriptor d;
    d.Get = get;
    d.Set = set;
    d.present = 0x36;
    d.attrs =
        static_cast<std::uint8_t>((attrs & (AttrEnumerable | AttrConfigurable)) | AttrAccessor);
    return d;
  }

  void SetValue(object::Value v) {
    Value = v;
    present |= HasValueBit;
  }
  void SetGet(object::Value v) {
    Get = v;
    present |= HasGetBit;
  }
  void SetSet(object::Value v) {
    Set = v;
    present |= HasSetBit;
  }
  void SetWritable(bool b) { setFlag(HasWritableBit, AttrWritable, b); }
  void SetEnumerable(bool b) { setFlag(HasEnumerableBit, AttrEnumerable, b); }
  void SetConfigurable(bool b) { setFlag(HasConfigurableBit, AttrConfigurable, b); }

  bool HasValue() const { return (present & HasValueBit) != 0; }
  bool HasGet() const { return (present & HasGetBit) != 0; }
  bool HasSet() const { return (present & HasSetBit) != 0; }
  bool HasWritable() const { return (present & HasWritableBit) != 0; }
  bool HasEnumerable() const { return (present & HasEnumerableBit) != 0; }
  bool HasConfigurable() const { return (present & HasConfigurableBit) != 0; }
  bool Writable() const { return (attrs & AttrWritable) != 0; }
  bool Enumerable() const { return (attrs & AttrEnumerable) != 0; }
  bool Configurable() const { return (attrs & AttrConfigurable) != 0; }
  bool IsAccessorDescriptor() const { return (present & 6) != 0; }
  bool IsDataDescriptor() const { return (present & 9) != 0; }
  bool IsGenericDescriptor() const { return (present & 15) == 0; }
  std::uint8_t Attrs() const { return attrs; }
  Object* GetterObject() const { return IsObject(Get) ? static_cast<Object*>(Get.ptr) : nullptr; }
  Object* SetterObject() const { return IsObject(Set) ? static_cast<Object*>(Set.ptr) : nullptr; }

  void setFlag(std::uint8_t presentBit, std::uint8_t attrBit, bool b) {
    present |= presentBit;
    attrs = b ? static_cast<std::uint8_t>(attrs | attrBit)
              : static_cast<std::uint8_t>(attrs & ~attrBit);
  }
};

// A stored property: its value (an accessor pair for accessors) and attribute byte.
struct PropCell {
  Value value;
  std::uint8_t attrs = 0;
};

PropertyDescriptor descriptorFromCell(Value value, std::uint8_t attrs);
// Makes an Accessor cell for accessor descriptors.
PropCell cellFromDescriptor(Realm& realm, const PropertyDescriptor& desc);

// Whether a definition is allowed; with an object, applies it through addProp/replaceProp.
// `current` is null when the property does not exist.
bool ValidateAndApplyPropertyDescriptor(Realm& realm, Object* object, PropertyKey key,
                                        bool extensible, const PropertyDescriptor* current,
                                        const PropertyDescriptor& desc);

}  // namespace zolt::object
