// Direct decoding of script values into typed host destinations, and the measurement of a
// decode's size against byte and value limits (package zolt/engine).
//
// The reference meaning of a decode goes through JSON text, in one of two modes:
//   script-JSON mode (Unmarshal): the destination receives what the JSON library's reader makes
//     of the value's JSON.stringify text;
//   host-export mode (ToHostInto): it receives what the reader makes of the JSON library's text
//     of the value's strict host conversion (ToHostStrict).
// The direct decoder walks the script value and writes the destination without any text. It acts
// only where its result is exactly the reference result and declines everywhere else (a toJSON
// method, an accessor, a hole, index properties, a destination type with its own JSON reading, a
// number that does not fit, nesting of 64 levels, ...). A decline is no error: the caller takes
// the text path, which reads over whatever the direct walk wrote before it declined. No script
// runs on the direct path.
//
// The measurement sizes the reference text exactly, without writing it, wherever the value is
// plain data; elsewhere it answers "not exact" and the caller measures the text or host value it
// produces anyway. Limit errors wrap ErrValueTooLarge.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/dynamic.h"
#include "base/error.h"
#include "base/type_desc.h"
#include "zolt/engine/engine.h"

namespace zolt::engine {

// The deepest container nesting the direct decoder walks; deeper values decline.
inline constexpr int kMaxDirectDepth = 64;

// The decoded flag and error of a script-JSON decode.
struct DirectResult {
  bool decoded = false;
  base::Error err;  // set only for errors that end the decode (no text path follows)
};

// Script-JSON mode into *target, whose reference type is t (a pointer type, as the JSON library's
// UnmarshalValue takes it). Errors: an interruption met at a checkpoint (every 4096 values), or the
// JSON writer's error for a raw JSON text destination.
DirectResult Unmarshal(Realm& realm, Value v, const base::TypeDesc* t, void* target);
// Host-export mode; never an error, only decoded or not.
bool ToHostInto(Realm& realm, Value v, const base::TypeDesc* t, void* target);
// Whether the direct path would accept v at all (the pre-pass alone); nothing is written.
bool CanUnmarshalDirect(Realm& realm, Value v);
bool CanToHostIntoDirect(Realm& realm, Value v);

// ---- decode size measurement ----

// Bounds of a measured decode: bytes of JSON text and JSON values (objects, arrays, strings,
// numbers, booleans, nulls; keys do not count). 0 or less: no bound of that kind.
struct DecodeOptions {
  std::int64_t MaxBytes = 0;
  std::int64_t MaxNodes = 0;
  bool Unbounded() const { return MaxBytes <= 0 && MaxNodes <= 0; }
};

// The nesting a measurement accepts.
inline constexpr int kMaxMeasureDepth = 10000;

// Measures v's reference text in script-JSON mode (MeasureUnmarshal) or host-export mode
// (MeasureToHost). true: measured exactly and within the bounds; false without error: v holds
// something only its text can size; an error: a bound passed (wrapping ErrValueTooLarge) or, in
// script-JSON mode, an interruption.
base::Result<bool> MeasureUnmarshal(Realm& realm, Value v, DecodeOptions b);
base::Result<bool> MeasureToHost(Realm& realm, Value v, DecodeOptions b);
// JSON text, and the JSON library's text of a host value, against the bounds (any thread).
base::Status MeasureDecodeText(std::string_view json, DecodeOptions b);
base::Status MeasureDecodeHost(const base::Dynamic& v, DecodeOptions b);

}  // namespace zolt::engine
