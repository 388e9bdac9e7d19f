// The numeric global functions parseInt, parseFloat, isNaN and isFinite, and the parsers behind
// them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/error.h"
#include "zolt/object/string.h"
#include "zolt/object/value.h"

namespace zolt::engine {

class Realm;
struct RealmState;

// The number that parseInt reads from s with radix (0: decimal, or hexadecimal after "0x").
double parseIntString(object::String* s, std::int32_t radix);
// The value of the digits [start, end) of s in radix, which the caller has checked: exact up to
// 2^53 - 1, rounded to the nearest double beyond.
double radixDigitsToFloat(object::String* s, std::int32_t start, std::int32_t end, int radix);
// The number that parseFloat reads from s.
double parseFloatString(object::String* s);
// Whether s holds the ASCII text at position pos (code-unit comparison).
bool hasASCIIPrefixAt(object::String* s, std::int32_t pos, std::string_view text);

base::Result<object::Value> globalParseInt(Realm& realm, object::Value self,
                                           std::span<const object::Value> args);
base::Result<object::Value> globalParseFloat(Realm& realm, object::Value self,
                                             std::span<const object::Value> args);
base::Result<object::Value> globalIsNaN(Realm& realm, object::Value self,
                                        std::span<const object::Value> args);
base::Result<object::Value> globalIsFinite(Realm& realm, object::Value self,
                                           std::span<const object::Value> args);

// Defines the four functions on the realm's global object.
void installGlobal(RealmState& rs);

}  // namespace zolt::engine
