// printf-style formatting with the verbs the code base writes its texts in:
//   %v %s %d %x %X %o %b %c %q %U %t %f %F %e %E %g %G %w and %%,
// with the flags + - # space 0, a width and a precision. The output of each verb follows the
// conventional Go-compatible rules (%q quoting, shortest %v/%g floats, "%!d(string=x)" for a
// verb that does not fit its argument, "%!d(MISSING)", "%!(EXTRA ...)").
//
// Errorf builds an error from the text; every %w argument becomes a cause of it, so Is and As
// see through it. Sprintf returns the text alone.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace base {

namespace fmtarg {

// One formatting argument, borrowed for the duration of the call.
struct Arg {
  enum class Kind { kBool, kInt, kUint, kFloat, kString, kError, kPointer, kNull };
  Kind kind = Kind::kNull;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  int float_bits = 64;
  std::string_view s;
  const Error* err = nullptr;
  const void* ptr = nullptr;
  std::string_view type_name;  // shown in "%!verb(type=value)"
  std::string owned;           // text of a value formatted through its String() method
};

template <typename T>
Arg Make(const T& v) {
  Arg a;
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    a.kind = Arg::Kind::kBool;
    a.b = v;
    a.type_name = "bool";
  } else if constexpr (std::is_same_v<D, Error>) {
    a.kind = Arg::Kind::kError;
    a.err = &v;
    a.type_name = "error";
  } else if constexpr (std::is_enum_v<D>) {
    using U = std::underlying_type_t<D>;
    if constexpr (std::is_signed_v<U>) {
      a.kind = Arg::Kind::kInt;
      a.i = static_cast<std::int64_t>(v);
      a.type_name = "int";
    } else {
      a.kind = Arg::Kind::kUint;
      a.u = static_cast<std::uint64_t>(v);
      a.type_name = "uint";
    }
  } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
    a.kind = Arg::Kind::kInt;
    a.i = v;
    a.type_name = sizeof(D) == 8   ? "int64"
                  : sizeof(D) == 4 ? "int32"
                  : sizeof(D) == 2 ? "int16"
                                   : "int8";
  } else if constexpr (std::is_integral_v<D>) {
    a.kind = Arg::Kind::kUint;
    a.u = v;
    a.type_name = sizeof(D) == 8   ? "uint64"
                  : sizeof(D) == 4 ? "uint32"
                  : sizeof(D) == 2 ? "uint16"
                                   : "uint8";
  } else if constexpr (std::is_floating_point_v<D>) {
    a.kind = Arg::Kind::kFloat;
    a.f = static_cast<double>(v);
    a.float_bits = sizeof(D) == 4 ? 32 : 64;
    a.type_name = sizeof(D) == 4 ? "float32" : "float64";
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    a.kind = Arg::Kind::kString;
    a.s = std::string_view(v);
    a.type_name = "string";
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
    a.kind = Arg::Kind::kNull;
    a.type_name = "nil";
  } else if constexpr (std::is_pointer_v<D>) {
    a.kind = Arg::Kind::kPointer;
    a.ptr = static_cast<const void*>(v);
    a.type_name = "pointer";
  } else if constexpr (requires(const D& x) {
                         { x.Error() } -> std::convertible_to<std::string>;
                       }) {
    a.kind = Arg::Kind::kString;
    a.owned = v.Error();
    a.type_name = "error";
  } else if constexpr (requires(const D& x) {
                         { x.String() } -> std::convertible_to<std::string>;
                       }) {
    a.kind = Arg::Kind::kString;
    a.owned = v.String();
    a.type_name = "string";
  } else {
    static_assert(sizeof(D) == 0, "base::Errorf: unsupported argument type");
  }
  return a;
}

// Appends the value as %v prints it.
void AppendValue(std::string& out, const Arg& a);

// Formats into out; collects the %w causes into causes (when not null).
void Format(std::string& out, std::string_view format, std::span<Arg> args,
            std::vector<Error>* causes);

}  // namespace fmtarg

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  fmtarg::Arg list[sizeof...(Args) + 1] = {fmtarg::Make(args)...};
  std::string out;
  fmtarg::Format(out, format, std::span<fmtarg::Arg>(list, sizeof...(Args)), nullptr);
  return out;
}

template <typename... Args>
Error Errorf(std::string_view format, const Args&... args) {
  fmtarg::Arg list[sizeof...(Args) + 1] = {fmtarg::Make(args)...};
  std::string out;
  std::vector<Error> causes;
  fmtarg::Format(out, format, std::span<fmtarg::Arg>(list, sizeof...(Args)), &causes);
  return Error::Make(std::move(out), std::move(causes));
}

// Appends s in double quotes with the %q escapes.
void AppendQuoted(std::string& out, std::string_view s, bool ascii_only = false);
// s in double quotes with the %q escapes.
std::string Quote(std::string_view s);

}  // namespace base
