// The realm's JSON entry points for hosts: a script value's JSON text written as UTF-8 (lenient,
// or strict with the report of the first loss), and host text parsed into a script value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/json_loss.h"

namespace zolt::engine {

// Writes v's JSON text as UTF-8 to out, as JSON.stringify(v) would write it (lone surrogates
// escaped). True when v has a JSON text; false (out unchanged, no error) for undefined, a
// function or a symbol in lenient mode; strict mode fails with a LossyJSONError at the first
// value JSON would lose. Script (toJSON, getters, proxy traps) may run; out is appended to
// only at the end, on success. Runs at the caller's call level. sizeHint, when given, is the
// length of the caller's previous output (the buffer starts a little larger) and receives this
// one's.
base::Result<bool> WriteJSON(Realm& realm, std::string& out, Value v, bool strict,
                             std::size_t* sizeHint = nullptr);

// Parses host JSON text: ASCII and valid UTF-8 are read in place, other text becomes a script
// string (invalid bytes as U+FFFD) first. Errors are JSON.parse's SyntaxError and RangeError
// exceptions, or an interruption.
base::Result<Value> JSONParseHostString(Realm& realm, std::string_view text);
base::Result<Value> JSONParseHostString(RealmState& rs, std::string_view text);

}  // namespace zolt::engine
