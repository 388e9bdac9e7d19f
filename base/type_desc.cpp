#include "base/type_desc.h"

namespace base::detail {

bool IsZeroValue(const TypeDesc* t, const void* p) {
  switch (t->kind) {
    case Kind::kArray: {
      const TypeDesc* e = t->elem();
      for (std::size_t i = 0; i < t->len; ++i) {
        if (!IsZeroValue(e, static_cast<const char*>(p) + i * e->size)) return false;
      }
      return true;
    }
    case Kind::kStruct:
      for (const FieldDesc& f : t->fields) {
        if (!IsZeroValue(f.type(), static_cast<const char*>(p) + f.offset)) return false;
      }
      return true;
    default:
      return t->ops.is_zero_value != nullptr && t->ops.is_zero_value(p);
  }
}

}  // namespace base::detail

namespace base {

std::string BaseTypeName(TypeTag<Error>) { return "base::Error"; }

const TypeDesc* BaseDescribe(TypeTag<Error>) {
  static const TypeDesc d = [] {
    TypeDesc x;
    detail::SetCommon<Error>(x, Kind::kStruct, "base::Error");
    x.ops.is_zero_value = [](const void* p) { return !*static_cast<const Error*>(p); };
    return x;
  }();
  return &d;
}

}  // namespace base
