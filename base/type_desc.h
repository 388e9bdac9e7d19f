// Run-time descriptions of C++ types: what the JSON codec, the engine's host-value conversion and
// the message formatter need to walk a value whose type they only know at run time.
//
// A descriptor is immutable and lives for the process; its address is the type's identity.
// `base::TypeOf<T>()` returns it. Records register once, beside their definition:
//
//   struct Config {
//     std::string name;
//     int port = 0;
//     Inner inner;                       // an embedded record (its fields are promoted)
//   };
//   BASE_DESCRIBE(Config,
//                 BASE_FIELD(name, "name,omitempty"),   // the JSON annotation, as text
//                 BASE_FIELD(port),                     // no annotation
//                 BASE_FIELD(inner, nullptr, base::kFieldEmbedded));
//
// How the kinds map to C++ types:
//   bool                        bool
//   int8/16/32/64              std::int8_t, std::int16_t, int, long and long long (by width)
//   uint8/16/32/64             std::uint8_t, std::uint16_t, unsigned, unsigned long (long)
//                               C++ has no separate machine-width or address-sized integer
//                               type, so those kinds are never produced.
//   float32, float64            float, double
//   complex                     std::complex<float>, std::complex<double> (never encodable)
//   text string                 std::string, and types derived from it without extra state
//                               (their storage is exactly a std::string)
//   sequence                    std::vector<E> (not vector<bool>); it is never absent: wrap it
//                               in std::optional to get an absent ("null") sequence
//   byte sequence               std::vector<std::uint8_t>
//   fixed array                 std::array<E, N>
//   map                         std::map<K, V> and std::unordered_map<K, V>, K a text string,
//                               an integer, or a type with MarshalText; never absent
//   reference                   std::unique_ptr<E>, std::shared_ptr<E>, std::optional<E>, E*;
//                               absent when empty
//   record                      any default-constructible class registered with BASE_DESCRIBE
//   dynamic value               base::Dynamic (its method set is empty)
//   function                    std::function<...> (never encodable)
//
// Hooks are detected with concepts. A const member function is a value hook (callable on any
// value); a non-const one is a reference hook (callable only where the value is addressable):
//   base::Result<std::string> MarshalJSON() [const];
//   base::Result<std::string> MarshalText() [const];
//   bool IsZero() [const];
//   base::Status UnmarshalJSON(std::string_view);
//   base::Status UnmarshalText(std::string_view);
// Every field counts as exported unless registered with kFieldUnexported.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace base {

enum class Kind : std::uint8_t {
  kInvalid,
  kBool,
  kInt8,
  kInt16,
  kInt32,
  kInt64,
  kUint8,
  kUint16,
  kUint32,
  kUint64,
  kFloat32,
  kFloat64,
  kComplex,
  kString,
  kSlice,
  kArray,
  kMap,
  kStruct,
  kPointer,
  kDynamic,
  kFunc,
};

struct TypeDesc;
using TypeFn = const TypeDesc* (*)();

// Field flags of BASE_FIELD.
inline constexpr unsigned kFieldEmbedded = 1;
inline constexpr unsigned kFieldUnexported = 2;

struct FieldDesc {
  std::string name;      // the member's own name
  TypeFn type_fn;        // its declared type
  std::size_t offset;    // byte position within the record
  std::size_t position;  // declaration index
  bool embedded;
  bool exported;
  bool has_tag;      // a JSON annotation was given
  std::string tag;   // the JSON annotation text ("name,omitempty", "-", ...)
  const TypeDesc* type() const { return type_fn(); }
};

// The hooks a type provides. Each is either a value hook (val_*) or a reference hook (ptr_*),
// never both. They take the address of the value.
struct TypeHooks {
  Result<std::string> (*val_marshal_json)(const void*) = nullptr;
  Result<std::string> (*ptr_marshal_json)(void*) = nullptr;
  Result<std::string> (*val_marshal_text)(const void*) = nullptr;
  Result<std::string> (*ptr_marshal_text)(void*) = nullptr;
  bool (*val_is_zero)(const void*) = nullptr;
  bool (*ptr_is_zero)(void*) = nullptr;
  Status (*unmarshal_json)(void*, std::string_view) = nullptr;
  Status (*unmarshal_text)(void*, std::string_view) = nullptr;

  bool MarshalJSON() const { return val_marshal_json || ptr_marshal_json; }
  bool MarshalText() const { return val_marshal_text || ptr_marshal_text; }
  bool IsZero() const { return val_is_zero || ptr_is_zero; }
};

// Storage operations; which ones are set depends on the kind.
struct TypeOps {
  void (*construct)(void* at) = nullptr;  // placement-constructs a zero value
  void (*destroy)(void* at) = nullptr;
  void (*reset)(void* p) = nullptr;  // assigns the zero value
  void (*copy)(void* dst, const void* src) = nullptr;
  bool (*is_zero_value)(const void* p) = nullptr;  // equals the zero value
  // Sequences.
  std::size_t (*len)(const void* p) = nullptr;
  const void* (*data)(const void* p) = nullptr;
  void* (*mutable_data)(void* p) = nullptr;
  void (*resize)(void* p, std::size_t n) = nullptr;
  bool (*is_nil)(const void* p) = nullptr;  // absent (sequences and maps that can be)
  // Maps: visit every entry (key address, element address) in the map's own order; store an
  // entry (returns the element's address, created zero when new); remove every entry.
  void (*range)(const void* p, void* ctx, void (*fn)(void* ctx, const void* key, const void* v)) =
      nullptr;
  void* (*store)(void* p, const void* key) = nullptr;
  void (*clear)(void* p) = nullptr;
  // References: the target's address or nullptr; make a zero target and return its address.
  const void* (*deref)(const void* p) = nullptr;
  void* (*alloc)(void* p) = nullptr;
};

struct TypeDesc {
  Kind kind = Kind::kInvalid;
  std::size_t size = 0;
  std::size_t align = 1;
  std::string name;  // display name for messages
  TypeFn elem_fn = nullptr;
  const TypeDesc* elem_ptr = nullptr;  // element of a descriptor made at run time
  TypeFn key_fn = nullptr;
  std::size_t len = 0;  // fixed arrays
  std::vector<FieldDesc> fields;
  TypeHooks hooks;
  TypeOps ops;

  const TypeDesc* elem() const { return elem_fn ? elem_fn() : elem_ptr; }
  const TypeDesc* key() const { return key_fn ? key_fn() : nullptr; }
  bool IsInteger() const { return kind >= Kind::kInt8 && kind <= Kind::kUint64; }
  bool IsSigned() const { return kind >= Kind::kInt8 && kind <= Kind::kInt64; }
  bool IsFloat() const { return kind == Kind::kFloat32 || kind == Kind::kFloat64; }
};

template <typename T>
struct TypeTag {};

template <typename T>
const TypeDesc* TypeOf();

template <typename T>
std::string TypeName();

namespace detail {

// ---- hook detection ----
template <typename T>
concept ValMarshalJSON = requires(const T& v) {
  { v.MarshalJSON() } -> std::same_as<Result<std::string>>;
};
template <typename T>
concept AnyMarshalJSON = requires(T& v) {
  { v.MarshalJSON() } -> std::same_as<Result<std::string>>;
};
template <typename T>
concept ValMarshalText = requires(const T& v) {
  { v.MarshalText() } -> std::same_as<Result<std::string>>;
};
template <typename T>
concept AnyMarshalText = requires(T& v) {
  { v.MarshalText() } -> std::same_as<Result<std::string>>;
};
template <typename T>
concept ValIsZero = requires(const T& v) {
  { v.IsZero() } -> std::same_as<bool>;
};
template <typename T>
concept AnyIsZero = requires(T& v) {
  { v.IsZero() } -> std::same_as<bool>;
};
template <typename T>
concept HasUnmarshalJSON = requires(T& v, std::string_view s) {
  { v.UnmarshalJSON(s) } -> std::same_as<Status>;
};
template <typename T>
concept HasUnmarshalText = requires(T& v, std::string_view s) {
  { v.UnmarshalText(s) } -> std::same_as<Status>;
};

template <typename T>
TypeHooks HooksOf() {
  TypeHooks h;
  if constexpr (std::is_class_v<T>) {
    if constexpr (ValMarshalJSON<T>) {
      h.val_marshal_json = [](const void* p) { return static_cast<const T*>(p)->MarshalJSON(); };
    } else if constexpr (AnyMarshalJSON<T>) {
      h.ptr_marshal_json = [](void* p) { return static_cast<T*>(p)->MarshalJSON(); };
    }
    if constexpr (ValMarshalText<T>) {
      h.val_marshal_text = [](const void* p) { return static_cast<const T*>(p)->MarshalText(); };
    } else if constexpr (AnyMarshalText<T>) {
      h.ptr_marshal_text = [](void* p) { return static_cast<T*>(p)->MarshalText(); };
    }
    if constexpr (ValIsZero<T>) {
      h.val_is_zero = [](const void* p) { return static_cast<const T*>(p)->IsZero(); };
    } else if constexpr (AnyIsZero<T>) {
      h.ptr_is_zero = [](void* p) { return static_cast<T*>(p)->IsZero(); };
    }
    if constexpr (HasUnmarshalJSON<T>) {
      h.unmarshal_json = [](void* p, std::string_view s) {
        return static_cast<T*>(p)->UnmarshalJSON(s);
      };
    }
    if constexpr (HasUnmarshalText<T>) {
      h.unmarshal_text = [](void* p, std::string_view s) {
        return static_cast<T*>(p)->UnmarshalText(s);
      };
    }
  }
  return h;
}

// Whether a value equals the zero value of its type, by kind (records field by field).
bool IsZeroValue(const TypeDesc* t, const void* p);

template <typename T>
void SetCommon(TypeDesc& d, Kind kind, std::string name) {
  d.kind = kind;
  d.size = sizeof(T);
  d.align = alignof(T);
  d.name = std::move(name);
  d.hooks = HooksOf<T>();
  if constexpr (std::is_default_constructible_v<T>) {
    d.ops.construct = [](void* at) { ::new (at) T(); };
    d.ops.reset = [](void* p) { *static_cast<T*>(p) = T(); };
  }
  d.ops.destroy = [](void* at) { static_cast<T*>(at)->~T(); };
  if constexpr (std::is_copy_assignable_v<T>) {
    d.ops.copy = [](void* dst, const void* src) {
      *static_cast<T*>(dst) = *static_cast<const T*>(src);
    };
  }
}

template <typename T>
struct IsStdVector : std::false_type {};
template <typename E, typename A>
struct IsStdVector<std::vector<E, A>> : std::true_type {};

// The describer of a type; specialised per family below. The primary template serves
// registered records and types derived from std::string.
template <typename T, typename = void>
struct Describer {
  static std::string Name() {
    if constexpr (requires { BaseTypeName(TypeTag<T>{}); }) {
      return BaseTypeName(TypeTag<T>{});
    } else {
      static_assert(sizeof(T) == 0,
                    "type has no run-time description: register it with BASE_DESCRIBE");
      return {};
    }
  }
  static const TypeDesc* Make() { return BaseDescribe(TypeTag<T>{}); }
};

#define BASE_DETAIL_SCALAR(T, KIND, NAME)                        \
  template <>                                                    \
  struct Describer<T> {                                          \
    static std::string Name() { return NAME; }                   \
    static const TypeDesc* Make() {                              \
      static const TypeDesc d = [] {                             \
        TypeDesc x;                                              \
        SetCommon<T>(x, KIND, NAME);                             \
        x.ops.is_zero_value = [](const void* p) {                \
          using Self = T;                                        \
          return *static_cast<const Self*>(p) == Self{};         \
        };                                                       \
        return x;                                                \
      }();                                                       \
      return &d;                                                 \
    }                                                            \
  };

BASE_DETAIL_SCALAR(bool, Kind::kBool, "bool")
BASE_DETAIL_SCALAR(signed char, Kind::kInt8, "int8_t")
BASE_DETAIL_SCALAR(short, Kind::kInt16, "int16_t")
BASE_DETAIL_SCALAR(int, Kind::kInt32, "int")
BASE_DETAIL_SCALAR(long, sizeof(long) == 8 ? Kind::kInt64 : Kind::kInt32,
                   sizeof(long) == 8 ? "int64_t" : "long")
BASE_DETAIL_SCALAR(long long, Kind::kInt64, "int64_t")
BASE_DETAIL_SCALAR(unsigned char, Kind::kUint8, "uint8_t")
BASE_DETAIL_SCALAR(unsigned short, Kind::kUint16, "uint16_t")
BASE_DETAIL_SCALAR(unsigned, Kind::kUint32, "unsigned")
BASE_DETAIL_SCALAR(unsigned long, sizeof(long) == 8 ? Kind::kUint64 : Kind::kUint32,
                   sizeof(long) == 8 ? "uint64_t" : "unsigned long")
BASE_DETAIL_SCALAR(unsigned long long, Kind::kUint64, "uint64_t")
BASE_DETAIL_SCALAR(float, Kind::kFloat32, "float")
BASE_DETAIL_SCALAR(double, Kind::kFloat64, "double")
BASE_DETAIL_SCALAR(std::string, Kind::kString, "std::string")
BASE_DETAIL_SCALAR(std::complex<float>, Kind::kComplex, "std::complex<float>")
BASE_DETAIL_SCALAR(std::complex<double>, Kind::kComplex, "std::complex<double>")
#undef BASE_DETAIL_SCALAR

template <typename R, typename... A>
struct Describer<std::function<R(A...)>> {
  static std::string Name() { return "std::function"; }
  static const TypeDesc* Make() {
    static const TypeDesc d = [] {
      TypeDesc x;
      SetCommon<std::function<R(A...)>>(x, Kind::kFunc, Name());
      return x;
    }();
    return &d;
  }
};

// The description of a sequence type V with a vector's size, data and resize, holding E.
template <typename V, typename E>
TypeDesc SliceDesc(std::string name) {
  TypeDesc x;
  SetCommon<V>(x, Kind::kSlice, std::move(name));
  x.elem_fn = &TypeOf<E>;
  x.ops.len = [](const void* p) { return static_cast<const V*>(p)->size(); };
  x.ops.data = [](const void* p) -> const void* { return static_cast<const V*>(p)->data(); };
  x.ops.mutable_data = [](void* p) -> void* { return static_cast<V*>(p)->data(); };
  x.ops.resize = [](void* p, std::size_t n) { static_cast<V*>(p)->resize(n); };
  x.ops.is_nil = [](const void*) { return false; };
  x.ops.is_zero_value = [](const void* p) { return static_cast<const V*>(p)->empty(); };
  return x;
}

template <typename E>
struct Describer<std::vector<E>> {
  static_assert(!std::is_same_v<E, bool>, "std::vector<bool> has no element storage");
  static std::string Name() { return "std::vector<" + TypeName<E>() + ">"; }
  static const TypeDesc* Make() {
    static const TypeDesc d = SliceDesc<std::vector<E>, E>(Name());
    return &d;
  }
};

template <typename E, std::size_t N>
struct Describer<std::array<E, N>> {
  using A = std::array<E, N>;
  static std::string Name() {
    return "std::array<" + TypeName<E>() + ", " + std::to_string(N) + ">";
  }
  static const TypeDesc* Make() {
    static const TypeDesc d = [] {
      TypeDesc x;
      SetCommon<A>(x, Kind::kArray, Name());
      x.elem_fn = &TypeOf<E>;
      x.len = N;
      x.ops.is_zero_value = [](const void* p) { return IsZeroValue(TypeOf<A>(), p); };
      return x;
    }();
    return &d;
  }
};

template <typename M>
const TypeDesc* MakeMapDesc(std::string name) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  static const TypeDesc d = [&] {
    TypeDesc x;
    SetCommon<M>(x, Kind::kMap, std::move(name));
    x.key_fn = &TypeOf<K>;
    x.elem_fn = &TypeOf<V>;
    x.ops.len = [](const void* p) { return static_cast<const M*>(p)->size(); };
    x.ops.is_nil = [](const void*) { return false; };
    x.ops.range = [](const void* p, void* ctx, void (*fn)(void*, const void*, const void*)) {
      for (const auto& [k, v] : *static_cast<const M*>(p)) fn(ctx, &k, &v);
    };
    x.ops.store = [](void* p, const void* key) -> void* {
      return &(*static_cast<M*>(p))[*static_cast<const K*>(key)];
    };
    x.ops.clear = [](void* p) { static_cast<M*>(p)->clear(); };
    x.ops.is_zero_value = [](const void* p) { return static_cast<const M*>(p)->empty(); };
    return x;
  }();
  return &d;
}

template <typename K, typename V, typename C, typename A>
struct Describer<std::map<K, V, C, A>> {
  static std::string Name() { return "std::map<" + TypeName<K>() + ", " + TypeName<V>() + ">"; }
  static const TypeDesc* Make() { return MakeMapDesc<std::map<K, V, C, A>>(Name()); }
};

template <typename K, typename V, typename H, typename E, typename A>
struct Describer<std::unordered_map<K, V, H, E, A>> {
  static std::string Name() {
    return "std::unordered_map<" + TypeName<K>() + ", " + TypeName<V>() + ">";
  }
  static const TypeDesc* Make() { return MakeMapDesc<std::unordered_map<K, V, H, E, A>>(Name()); }
};

// References: Get returns the target or nullptr; Make creates a zero target (nullptr when the
// reference cannot own one).
template <typename P, typename E>
const TypeDesc* MakePointerDesc(std::string name, const E* (*get)(const P&), E* (*make)(P&)) {
  static const TypeDesc d = [&] {
    TypeDesc x;
    SetCommon<P>(x, Kind::kPointer, std::move(name));
    x.elem_fn = &TypeOf<E>;
    static const E* (*g)(const P&) = get;
    static E* (*m)(P&) = make;
    x.ops.deref = [](const void* p) -> const void* { return g(*static_cast<const P*>(p)); };
    // A reference to an immutable target (std::shared_ptr<const T>) offers no storage to fill.
    if constexpr (!std::is_const_v<E>) {
      if (make) x.ops.alloc = [](void* p) -> void* { return m(*static_cast<P*>(p)); };
    } else {
      (void)m;
    }
    x.ops.is_zero_value = [](const void* p) { return g(*static_cast<const P*>(p)) == nullptr; };
    return x;
  }();
  return &d;
}

template <typename E>
struct Describer<std::unique_ptr<E>> {
  using P = std::unique_ptr<E>;
  static std::string Name() { return "std::unique_ptr<" + TypeName<E>() + ">"; }
  static const TypeDesc* Make() {
    return MakePointerDesc<P, E>(
        Name(), [](const P& p) -> const E* { return p.get(); },
        [](P& p) -> E* {
          if (!p) p = std::make_unique<E>();
          return p.get();
        });
  }
};

template <typename E>
struct Describer<std::shared_ptr<E>> {
  using P = std::shared_ptr<E>;
  static std::string Name() { return "std::shared_ptr<" + TypeName<E>() + ">"; }
  static const TypeDesc* Make() {
    return MakePointerDesc<P, E>(
        Name(), [](const P& p) -> const E* { return p.get(); },
        [](P& p) -> E* {
          if (!p) p = std::make_shared<E>();
          return p.get();
        });
  }
};

template <typename E>
struct Describer<std::optional<E>> {
  using P = std::optional<E>;
  static std::string Name() { return "std::optional<" + TypeName<E>() + ">"; }
  static const TypeDesc* Make() {
    return MakePointerDesc<P, E>(
        Name(), [](const P& p) -> const E* { return p ? &*p : nullptr; },
        [](P& p) -> E* {
          if (!p) p.emplace();
          return &*p;
        });
  }
};

template <typename E>
struct Describer<E*> {
  using P = E*;
  static std::string Name() { return TypeName<E>() + "*"; }
  static const TypeDesc* Make() {
    return MakePointerDesc<P, E>(
        Name(), [](const P& p) -> const E* { return p; }, nullptr);
  }
};

// Records, from BASE_DESCRIBE.
template <typename T>
struct FieldSpec {
  const char* name;
  void* (*addr)(void*);
  TypeFn type_fn;
  const char* tag = nullptr;
  unsigned flags = 0;
};

template <typename T, typename F>
FieldSpec<T> Field(const char* name, void* (*addr)(void*), const char* tag = nullptr,
                   unsigned flags = 0) {
  return FieldSpec<T>{name, addr, &TypeOf<std::remove_cv_t<F>>, tag, flags};
}

template <typename T>
TypeDesc MakeRecord(const char* name, std::initializer_list<FieldSpec<T>> specs) {
  static_assert(std::is_default_constructible_v<T>, "records must be default-constructible");
  TypeDesc x;
  SetCommon<T>(x, Kind::kStruct, name);
  T probe{};
  std::size_t i = 0;
  for (const FieldSpec<T>& s : specs) {
    FieldDesc f;
    f.name = s.name;
    f.type_fn = s.type_fn;
    f.offset = static_cast<std::size_t>(static_cast<char*>(s.addr(&probe)) -
                                        reinterpret_cast<char*>(&probe));
    f.position = i++;
    f.embedded = (s.flags & kFieldEmbedded) != 0;
    f.exported = (s.flags & kFieldUnexported) == 0;
    f.has_tag = s.tag != nullptr;
    if (s.tag) f.tag = s.tag;
    x.fields.push_back(std::move(f));
  }
  x.ops.is_zero_value = [](const void* p) { return IsZeroValue(TypeOf<T>(), p); };
  return x;
}

}  // namespace detail

template <typename T>
const TypeDesc* TypeOf() {
  using D = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<D, char>) {
    return detail::Describer<std::conditional_t<std::is_signed_v<char>, signed char,
                                                unsigned char>>::Make();
  } else {
    static const TypeDesc* const d = detail::Describer<D>::Make();
    return d;
  }
}

template <typename T>
std::string TypeName() {
  using D = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<D, char>) {
    return TypeOf<char>()->name;
  } else {
    return detail::Describer<D>::Name();
  }
}

}  // namespace base

// Registers a record type; place it in the type's namespace, after its definition.
#define BASE_DESCRIBE(Type, ...)                                                   \
  [[maybe_unused]] inline std::string BaseTypeName(::base::TypeTag<Type>) {        \
    return #Type;                                                                  \
  }                                                                                \
  [[maybe_unused]] inline const ::base::TypeDesc* BaseDescribe(::base::TypeTag<Type>) { \
    using BaseSelf_ = Type;                                                        \
    static const ::base::TypeDesc d =                                              \
        ::base::detail::MakeRecord<BaseSelf_>(#Type, {__VA_ARGS__});               \
    return &d;                                                                     \
  }

// Registers a type whose storage is exactly a std::string (derived from it, no extra state) as
// a text string with its own identity and name.
#define BASE_DESCRIBE_STRING(Type)                                                   \
  [[maybe_unused]] inline std::string BaseTypeName(::base::TypeTag<Type>) {          \
    return #Type;                                                                    \
  }                                                                                  \
  [[maybe_unused]] inline const ::base::TypeDesc* BaseDescribe(::base::TypeTag<Type>) { \
    static_assert(sizeof(Type) == sizeof(std::string));                              \
    static const ::base::TypeDesc d = [] {                                           \
      ::base::TypeDesc x;                                                            \
      ::base::detail::SetCommon<Type>(x, ::base::Kind::kString, #Type);              \
      x.ops.is_zero_value = [](const void* p) {                                      \
        return static_cast<const std::string*>(p)->empty();                         \
      };                                                                             \
      return x;                                                                      \
    }();                                                                             \
    return &d;                                                                       \
  }

// One field of BASE_DESCRIBE: BASE_FIELD(member [, "json annotation" or nullptr [, flags]]).
#define BASE_FIELD(member, ...)                                                         \
  ::base::detail::Field<BaseSelf_, decltype(BaseSelf_::member)>(                        \
      #member, [](void* o) -> void* { return &static_cast<BaseSelf_*>(o)->member; }     \
      __VA_OPT__(, ) __VA_ARGS__)
