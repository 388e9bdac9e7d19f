// JSON.parse and JSON.stringify (the host entry points WriteJSON and JSONParseHostString are
// declared in host.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/json_loss.h"
#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// The deepest nesting of objects and arrays that parse, stringify and the reviver walk accept.
inline constexpr int kMaxJSONDepth = 10000;

void installJSON(RealmState& rs);

// Appends s as a JSON string literal (quotes included), as JSON.stringify writes it.
void AppendJSONQuoted(std::u16string& out, std::u16string_view s);

// JSON.parse (the built-in function).
base::Result<Value> jsonParse(Realm& realm, Value self, std::span<const Value> args);

}  // namespace zolt::engine
