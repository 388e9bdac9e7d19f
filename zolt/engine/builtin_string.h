// The String built-ins: the statics and String.prototype methods, and the receiver checks,
// argument conversions and string pieces that the string method files share.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/object/builder.h"

namespace zolt::engine {

// The receiver of a String.prototype method as a string: TypeError "String.prototype.<method>
// called on null or undefined" for those two, ToString for every other value.
base::Result<String*> thisStringValue(RealmState& rs, Value self, const char* method);
// Argument i as ToIntegerOrInfinity, or def when it is missing or undefined.
base::Result<double> argIntegerOrInfinity(RealmState& rs, std::span<const Value> args,
                                          std::size_t i, double def);
// The one-unit string of u: the shared interned string below 128, a new string otherwise.
String* unitString(gc::Heap& heap, char16_t u);
// Appends units [from, to) of s to b.
void writeSlice(object::StringBuilder& b, String* s, std::int32_t from, std::int32_t to);
// The code point at index i of a flat string and the number of units it takes (a lone surrogate
// is its own value, one unit).
std::pair<char32_t, int> decodeUnitAt(const object::FlatView& v, std::int32_t i);
// The builder's string, or the RangeError "Invalid string length".
base::Result<Value> builtString(RealmState& rs, object::StringBuilder& b);
// The RangeError "Invalid string length".
base::Error invalidStringLength(RealmState& rs);
// The interruption error when the realm has been interrupted.
bool interruptPending(RealmState& rs);
base::Error interruptError(RealmState& rs);
// A number's JavaScript text, as error messages quote it.
std::string numberText(double x);

// Whether t occurs in s at index at (ropes are walked without flattening where they can be).
bool hasSubstringAt(String* s, String* t, std::int32_t at);
// The same for flat strings; 0 <= at and at + |t| <= |s|.
bool substringAt(const object::FlatView& s, const object::FlatView& t, std::int32_t at);
// The largest index i <= from at which t occurs in s, or -1.
std::int32_t lastIndexOfString(String* s, String* t, std::int32_t from);

// IsRegExp: an object whose Symbol.match is truthy, or a RegExp object when it is undefined.
base::Result<bool> isRegExp(RealmState& rs, Value v);

// The methods defined in the other string files, for the installation table.
#define ZOLT_STRING_NATIVE(name) \
  base::Result<Value> name(Realm& realm, Value self, std::span<const Value> args);
// builtin_string_case.cpp
ZOLT_STRING_NATIVE(stringProtoToLowerCase)
ZOLT_STRING_NATIVE(stringProtoToUpperCase)
ZOLT_STRING_NATIVE(stringProtoTrim)
ZOLT_STRING_NATIVE(stringProtoTrimStart)
ZOLT_STRING_NATIVE(stringProtoTrimEnd)
ZOLT_STRING_NATIVE(stringProtoRepeat)
ZOLT_STRING_NATIVE(stringProtoPadStart)
ZOLT_STRING_NATIVE(stringProtoPadEnd)
// builtin_string_search.cpp
ZOLT_STRING_NATIVE(stringProtoIndexOf)
ZOLT_STRING_NATIVE(stringProtoLastIndexOf)
ZOLT_STRING_NATIVE(stringProtoIncludes)
ZOLT_STRING_NATIVE(stringProtoStartsWith)
ZOLT_STRING_NATIVE(stringProtoEndsWith)
// builtin_string_pattern.cpp
ZOLT_STRING_NATIVE(stringProtoMatch)
ZOLT_STRING_NATIVE(stringProtoMatchAll)
ZOLT_STRING_NATIVE(stringProtoSearch)
ZOLT_STRING_NATIVE(stringProtoSplit)
ZOLT_STRING_NATIVE(stringProtoReplace)
ZOLT_STRING_NATIVE(stringProtoReplaceAll)
ZOLT_STRING_NATIVE(stringProtoAnchor)
ZOLT_STRING_NATIVE(stringProtoBig)
ZOLT_STRING_NATIVE(stringProtoBlink)
ZOLT_STRING_NATIVE(stringProtoBold)
ZOLT_STRING_NATIVE(stringProtoFixed)
ZOLT_STRING_NATIVE(stringProtoFontcolor)
ZOLT_STRING_NATIVE(stringProtoFontsize)
ZOLT_STRING_NATIVE(stringProtoItalics)
ZOLT_STRING_NATIVE(stringProtoLink)
ZOLT_STRING_NATIVE(stringProtoSmall)
ZOLT_STRING_NATIVE(stringProtoStrike)
ZOLT_STRING_NATIVE(stringProtoSub)
ZOLT_STRING_NATIVE(stringProtoSup)
#undef ZOLT_STRING_NATIVE

}  // namespace zolt::engine
