// base::Dynamic: the one value of unknown type. Decoded JSON, message arguments and input values
// all use it. It holds null, a boolean, a signed or unsigned 64-bit integer, a double, a text, an
// array of dynamic values, an insertion-ordered object, or a boxed value of any described type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/type_desc.h"

namespace base {

class Dynamic;

// An object of dynamic values whose members keep their insertion order; setting an existing
// name replaces its value in place.
class DynamicObject {
 public:
  using Member = std::pair<std::string, Dynamic>;

  DynamicObject() = default;
  DynamicObject(std::initializer_list<Member> members);

  std::size_t size() const;
  bool empty() const;
  // The value under name, or nullptr.
  const Dynamic* Get(std::string_view name) const;
  Dynamic* Get(std::string_view name);
  // Sets name to value (replacing an earlier value) and returns the stored value.
  Dynamic& Set(std::string name, Dynamic value);
  // The value under name, inserting null when absent.
  Dynamic& operator[](std::string_view name);
  void clear();

  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>::const_iterator begin() const;
  std::vector<Member>::const_iterator end() const;

  friend bool operator==(const DynamicObject&, const DynamicObject&);

 private:
  std::vector<Member> members_;
};

class Dynamic {
 public:
  using Array = std::vector<Dynamic>;
  using Object = DynamicObject;

  // A boxed value: its type and storage (shared between copies of the Dynamic).
  struct Boxed {
    const TypeDesc* type = nullptr;
    std::shared_ptr<void> data;
    friend bool operator==(const Boxed& a, const Boxed& b) {
      return a.type == b.type && a.data == b.data;
    }
  };

  Dynamic() = default;  // null
  Dynamic(std::nullptr_t) {}
  Dynamic(bool b) : v_(b) {}
  Dynamic(int i) : v_(static_cast<std::int64_t>(i)) {}
  Dynamic(long i) : v_(static_cast<std::int64_t>(i)) {}
  Dynamic(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Dynamic(unsigned u) : v_(static_cast<std::uint64_t>(u)) {}
  Dynamic(unsigned long u) : v_(static_cast<std::uint64_t>(u)) {}
  Dynamic(unsigned long long u) : v_(static_cast<std::uint64_t>(u)) {}
  Dynamic(double d) : v_(d) {}
  Dynamic(const char* s) : v_(std::string(s)) {}
  Dynamic(std::string_view s) : v_(std::string(s)) {}
  Dynamic(std::string s) : v_(std::move(s)) {}
  Dynamic(Array a) : v_(std::move(a)) {}
  Dynamic(Object o) : v_(std::move(o)) {}

  // A copy of value boxed with its run-time description.
  template <typename T>
  static Dynamic Box(T value) {
    Dynamic d;
    d.v_ = Boxed{TypeOf<T>(), std::make_shared<T>(std::move(value))};
    return d;
  }
  // A boxed value from storage that already holds a value of type t.
  static Dynamic FromBoxed(const TypeDesc* t, std::shared_ptr<void> data);

  bool is_null() const { return v_.index() == 0; }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_int() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_uint() const { return std::holds_alternative<std::uint64_t>(v_); }
  bool is_double() const { return std::holds_alternative<double>(v_); }
  bool is_string() const { return std::holds_alternative<std::string>(v_); }
  bool is_array() const { return std::holds_alternative<Array>(v_); }
  bool is_object() const { return std::holds_alternative<Object>(v_); }
  bool is_boxed() const { return std::holds_alternative<Boxed>(v_); }

  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }
  const Boxed& as_boxed() const { return std::get<Boxed>(v_); }

  // The held value's type (nullptr for null) and address; what the codecs walk.
  const TypeDesc* type() const;
  const void* data() const;
  void* mutable_data();

  friend bool operator==(const Dynamic& a, const Dynamic& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object, Boxed>
      v_;
};

// Defined here, where Dynamic is complete: the member type needs it.
inline std::size_t DynamicObject::size() const { return members_.size(); }
inline bool DynamicObject::empty() const { return members_.empty(); }
inline void DynamicObject::clear() { members_.clear(); }
inline std::vector<DynamicObject::Member>::const_iterator DynamicObject::begin() const {
  return members_.begin();
}
inline std::vector<DynamicObject::Member>::const_iterator DynamicObject::end() const {
  return members_.end();
}

const TypeDesc* BaseDescribe(TypeTag<Dynamic>);
inline std::string BaseTypeName(TypeTag<Dynamic>) { return "base::Dynamic"; }
const TypeDesc* BaseDescribe(TypeTag<DynamicObject>);
inline std::string BaseTypeName(TypeTag<DynamicObject>) { return "base::DynamicObject"; }

}  // namespace base
