// The Function built-ins: Function.prototype apply, bind, call and toString, the restricted
// "caller" and "arguments" accessor, bound functions and native constructors, and the text by
// which functions show themselves.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// A bound function over target (a function object) with the bound this and leading arguments.
base::Result<Value> newBoundFunction(RealmState& rs, object::Object* target, Value boundThis,
                                     std::span<const Value> args);
// Calls and constructs a bound function: the bound arguments come first; a new.target that is
// the bound function itself becomes its target.
Value callBound(RealmState& rs, FunctionCell* f, std::span<const Value> args);
Value constructBound(RealmState& rs, FunctionCell* f, std::span<const Value> args, Value newTarget);
// Whether a function object can be constructed.
bool isConstructor(const FunctionCell* f);

base::Result<Value> functionProtoApply(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> functionProtoCall(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> functionProtoBind(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> functionProtoToString(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> throwTypeError(Realm& realm, Value self, std::span<const Value> args);

// The Function constructor (kind 0) and its generator (1), async (2) and async generator (3)
// variants: the parameters and the body from the arguments' strings, compiled at run time; the
// prototype from newTarget (null for a plain call).
base::Result<Value> createDynamicFunction(RealmState& rs, object::Object* newTarget, int kind,
                                          std::span<const Value> args);
base::Result<Value> functionCall(Realm& realm, Value self, std::span<const Value> args);
base::Result<Value> functionConstruct(Realm& realm, std::span<const Value> args, Value newTarget);

// A function's name as its native text shows it: unchanged when empty, symbol-like or an
// identifier (after a "get " or "set " prefix), else the rest as a bracketed JSON string.
std::u16string nativeName(std::u16string_view name);
// The source text of a script function (WTF-8), or the empty text.
std::string_view functionSourceText(object::Object* fn);

// The Function.prototype methods and the restricted accessor.
void installFunction(RealmState& rs);

}  // namespace zolt::engine
