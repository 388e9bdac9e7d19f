// Errors as values: base::Error, base::Result<T>, base::Status and the helpers that build,
// wrap, join and inspect them.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace base {

class Error;

namespace internal {
struct ErrorNode;
}

// An error value. A default-constructed Error is "no error" (Go's nil); every other Error
// carries a message, the errors it wraps (none, one or several) and, for typed errors, a payload
// reachable with As<T>. Copies share the same node, so a sentinel keeps its identity through
// copies and Is() compares identities.
class Error {
 public:
  Error() = default;

  // True when this holds an error.
  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The error's text ("" for no error).
  const std::string& message() const;
  // The errors this one wraps directly.
  const std::vector<Error>& causes() const;

  // Identity comparison: the same error value (or a copy of it).
  bool same(const Error& other) const { return node_ == other.node_; }

  // Builds a typed error from a value whose type has `std::string Error() const`. If the type
  // also has `base::Error Unwrap() const`, that error becomes its cause.
  template <typename T>
  static Error Typed(T value);

  // Internal: payload access used by As<T>.
  const void* payload(const std::type_info& type) const;

  static Error Make(std::string message, std::vector<Error> causes = {});

 private:
  friend struct internal::ErrorNode;
  std::shared_ptr<const internal::ErrorNode> node_;
};

namespace internal {
struct ErrorNode {
  std::string message;
  std::vector<Error> causes;
  const std::type_info* type = nullptr;
  std::shared_ptr<const void> payload;
};
}  // namespace internal

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// A new error with exactly this text and no cause.
Error New(std::string message);

// The standard sentinel for an operation that cannot be performed here. Errors of other
// packages wrap it so that callers test for it with Is, whatever the error's own text.
inline const Error ErrUnsupported = New("unsupported operation");

// The error's direct cause when it wraps exactly one error; no error otherwise.
Error Unwrap(const Error& err);

// Whether err or any error it wraps (depth first, every cause) is target.
bool Is(const Error& err, const Error& target);

// The first typed error of type T in err's tree (depth first), or nullptr.
template <typename T>
const T* As(const Error& err);

// Joins the errors that are set into one whose text is their texts on separate lines; no
// error when none is set.
Error Join(std::vector<Error> errs);

// The text of the error, "<nil>" for no error (as %v prints it).
std::string ToString(const Error& err);

// Errors travel in dynamic values (message arguments, host values) as boxed records without
// fields; the description is defined in type_desc.cpp.
struct TypeDesc;
template <typename T>
struct TypeTag;
const TypeDesc* BaseDescribe(TypeTag<Error>);
std::string BaseTypeName(TypeTag<Error>);

// ---- implementation of the templates ----

template <typename T>
Error Error::Typed(T value) {
  auto node = std::make_shared<internal::ErrorNode>();
  node->message = value.Error();
  if constexpr (requires(const T& v) {
                  { v.Unwrap() } -> std::convertible_to<Error>;
                }) {
    Error cause = value.Unwrap();
    if (cause) node->causes.push_back(std::move(cause));
  }
  node->type = &typeid(T);
  node->payload = std::make_shared<const T>(std::move(value));
  Error e;
  e.node_ = std::move(node);
  return e;
}

template <typename T>
const T* As(const Error& err) {
  if (!err) return nullptr;
  if (const void* p = err.payload(typeid(T))) return static_cast<const T*>(p);
  for (const Error& c : err.causes()) {
    if (const T* t = As<T>(c)) return t;
  }
  return nullptr;
}

}  // namespace base
