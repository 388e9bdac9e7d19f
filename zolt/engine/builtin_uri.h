// The URI and text-coding global functions: encodeURIComponent, encodeURI, decodeURIComponent,
// decodeURI, escape, unescape, atob and btoa.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// A set of ASCII characters as a 128-bit map.
struct URISet {
  std::uint64_t lo = 0, hi = 0;
  constexpr bool has(char16_t c) const {
    return c < 64 ? ((lo >> c) & 1) != 0 : c < 128 && ((hi >> (c - 64)) & 1) != 0;
  }
};

// The set of the characters of `members`.
constexpr URISet makeURISet(std::string_view members) {
  URISet s;
  for (const char ch : members) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 64) {
      s.lo |= std::uint64_t{1} << c;
    } else {
      s.hi |= std::uint64_t{1} << (c - 64);
    }
  }
  return s;
}

// The error atob and btoa throw: an Error named "InvalidCharacterError" with code 5.
base::Error invalidCharacterError(RealmState& rs, std::string_view message);
// A URIError with the message, thrown.
base::Error uriError(RealmState& rs, std::string_view message);

base::Result<Value> globalEncodeURIComponent(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> globalEncodeURI(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> globalDecodeURIComponent(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> globalDecodeURI(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> globalEscape(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> globalUnescape(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> globalAtob(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> globalBtoa(Realm& realm, Value self, std::span<const Value> args);

// Defines the eight functions on the realm's global object (one of installers.def).
void installGlobalFunctions(RealmState& rs);

}  // namespace zolt::engine
