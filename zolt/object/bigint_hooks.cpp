// Placeholders of the BigInt hooks. No BigInt value can be made yet, so none of these is reached
// by script; the BigInt implementation replaces this file.
#include "zolt/object/bigint_hooks.h"

namespace zolt::object {

bool bigintEquals(Value a, Value b) { return a.ptr == b.ptr; }

int bigintCompare(Value a, Value b) { return a.ptr == b.ptr ? 0 : a.ptr < b.ptr ? -1 : 1; }

bool bigIntEqualsNumber(Value, double) { return false; }

std::uint8_t lessBigIntNumber(Value, bool, double) { return 255; }

bool bigintIsZero(Value) { return false; }

}  // namespace zolt::object
