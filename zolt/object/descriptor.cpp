// Property descriptors, their conversion to and from storage cells, and the one routine that
// validates and applies a definition.
#include "zolt/object/descriptor.h"

#include "zolt/object/object.h"
#include "zolt/object/operators.h"
#include "zolt/object/realm.h"

namespace zolt::object {

PropertyDescriptor descriptorFromCell(Value value, std::uint8_t attrs) {
  PropertyDescriptor d;
  if ((attrs & AttrAccessor) != 0) {
    Accessor* a = IsAccessorPair(value) ? AsAccessor(value) : nullptr;
    d.Get = a != nullptr && a->Get != nullptr ? ObjectValue(a->Get) : Undefined();
    d.Set = a != nullptr && a->Set != nullptr ? ObjectValue(a->Set) : Undefined();
    d.present = 0x36;
    d.attrs = static_cast<std::uint8_t>((attrs & ~AttrWritable) | AttrAccessor);
    return d;
  }
  d.Value = value;
  d.present = 0x39;
  d.attrs = static_cast<std::uint8_t>(attrs & ~AttrAccessor);
  return d;
}

PropCell cellFromDescriptor(Realm& realm, const PropertyDescriptor& desc) {
  if (!desc.HasGet() && !desc.HasSet()) {
    return {desc.Value, static_cast<std::uint8_t>(desc.attrs & ~AttrAccessor)};
  }
  Accessor* a = realm.NewAccessor(desc.GetterObject(), desc.SetterObject());
  return {AccessorValue(a), static_cast<std::uint8_t>((desc.attrs & ~AttrWritable) | AttrAccessor)};
}

bool ValidateAndApplyPropertyDescriptor(Realm& realm, Object* o, PropertyKey key, bool extensible,
                                        const PropertyDescriptor* current,
                                        const PropertyDescriptor& desc) {
  constexpr std::uint8_t kEC = AttrEnumerable | AttrConfigurable;
  if (current == nullptr) {
    if (!extensible) return false;
    if (o != nullptr) {
      if (desc.IsAccessorDescriptor()) {
        Accessor* a = realm.NewAccessor(desc.HasGet() ? desc.GetterObject() : nullptr,
                                        desc.HasSet() ? desc.SetterObject() : nullptr);
        o->addProp(realm, key, AccessorValue(a),
                   static_cast<std::uint8_t>((desc.attrs & kEC) | AttrAccessor));
      } else {
        o->addProp(realm, key, desc.HasValue() ? desc.Value : Undefined(),
                   static_cast<std::uint8_t>(desc.attrs & AttrDefault));
      }
    }
    return true;
  }
  if (desc.present == 0) return true;
  const bool curAccessor = current->IsAccessorDescriptor();
  if (!current->Configurable()) {
    if (desc.HasConfigurable() && desc.Configurable()) return false;
    if (desc.HasEnumerable() && desc.Enumerable() != current->Enumerable()) return false;
    if (!desc.IsGenericDescriptor() && desc.IsAccessorDescriptor() != curAccessor) return false;
    if (curAccessor) {
      if (desc.HasGet() && !SameValue(desc.Get, current->Get)) return false;
      if (desc.HasSet() && !SameValue(desc.Set, current->Set)) return false;
    } else if (!current->Writable()) {
      if (desc.HasWritable() && desc.Writable()) return false;
      if (desc.HasValue() && !SameValue(desc.Value, current->Value)) return false;
    }
  }
  if (o != nullptr) {
    PropertyDescriptor next = *current;
    if (desc.IsAccessorDescriptor() && !curAccessor) {
      next = PropertyDescriptor::AccessorDescriptor(Undefined(), Undefined(), current->attrs);
    } else if ((desc.HasValue() || desc.HasWritable()) && curAccessor) {
      next = PropertyDescriptor::DataDescriptor(Undefined(), current->attrs & kEC);
    }
    if (desc.HasValue()) next.Value = desc.Value;
    if (desc.HasGet()) next.Get = desc.Get;
    if (desc.HasSet()) next.Set = desc.Set;
    if (desc.HasWritable()) next.SetWritable(desc.Writable());
    if (desc.HasEnumerable()) next.SetEnumerable(desc.Enumerable());
    if (desc.HasConfigurable()) next.SetConfigurable(desc.Configurable());
    const PropCell cell = cellFromDescriptor(realm, next);
    o->replaceProp(realm, key, cell.value, cell.attrs);
  }
  return true;
}

}  // namespace zolt::object
