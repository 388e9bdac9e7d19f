// JSON.parse and JSON.stringify.
#pragma once

#include <string>
#include <string_view>

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// The deepest nesting of objects and arrays that parse, stringify and the reviver walk accept.
inline constexpr int kMaxJSONDepth = 10000;

void installJSON(RealmState& rs);

// Parses host JSON text (UTF-8; invalid bytes read as U+FFFD) as JSON.parse does, without a
// reviver. Errors are the parser's SyntaxError and RangeError exceptions.
base::Result<Value> ParseJSONHostText(RealmState& rs, std::string_view text);

// Appends s as a JSON string literal (quotes included), as JSON.stringify writes it.
void AppendJSONQuoted(std::u16string& out, std::u16string_view s);

}  // namespace zolt::engine
