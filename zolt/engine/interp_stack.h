// Stack traces: the call sites captured when an error object is made, the error payload that
// keeps them until the stack text is first read, and the default text of a stack.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zolt/engine/interp_internal.h"

namespace zolt::engine {

// Call-site flags: bit 0 construct call, bit 1 a receiver, bit 2 a primitive receiver, bits
// 8-15 the primitive's class code.
enum StackFlag : std::uint32_t {
  kSiteConstruct = 1,
  kSiteReceiver = 2,
  kSitePrimitive = 4,
};

// More captured frames than an error object holds inline.
struct StackFrameList : gc::Cell {
  static const gc::CellKind kKind;
  std::uint32_t n = 0;
  StackFrame f[1];
};

// The payload of error objects (payload kind kPayloadError), also made stand-alone for the
// captured stack of other objects. Until the stack is first read it holds the call sites;
// afterwards the final stack value.
struct ErrorCell : gc::Cell {
  static const gc::CellKind kKind;
  Value stack = object::Undefined();
  bool materialized = false;
  std::uint32_t nframes = 0;
  StackFrame inlineFrames[2];
  StackFrameList* more = nullptr;    // the frames when there are more than two
  object::Object* target = nullptr;  // stand-alone records: the object whose stack this is

  std::span<const StackFrame> frames() const {
    return more != nullptr ? std::span<const StackFrame>(more->f, more->n)
                           : std::span<const StackFrame>(inlineFrames, nframes);
  }
  void setFrames(RealmState& rs, std::span<const StackFrame> frames);
  void dropFrames() {
    nframes = 0;
    more = nullptr;
  }
};

inline constexpr std::uint8_t kPayloadError = 2;

// The error payload of an object, else null.
inline ErrorCell* errorData(const object::Object* o) {
  if (o == nullptr || o->pkind != kPayloadError) return nullptr;
  return static_cast<ErrorCell*>(o->Ext() != nullptr ? o->Ext()->payload : o->ext);
}

// The call site that frame i's current instruction is calling.
struct CallSite {
  object::Object* fn = nullptr;
  object::Object* recv = nullptr;
  std::uint32_t flags = 0;
  bool ok = false;
};

// Error.stackTraceLimit as a capture limit; false when it is not usable (no data property, or
// not a number).
std::pair<std::int32_t, bool> stackTraceLimit(RealmState& rs);
CallSite callSite(RealmState& rs, std::uint32_t frameIndex);
// The receiver recorded for a this value: (object or none, flags).
std::pair<object::Object*, std::uint32_t> stackReceiver(RealmState& rs, Value v);
// The call sites of the running frames, innermost first, cut at skip (when it is on the stack)
// and at most limit of them.
std::vector<StackFrame> captureStackInto(RealmState& rs, object::Object* skip, std::int32_t limit);
std::vector<StackFrame> captureStack(RealmState& rs);
// One "    at ..." line per call site, joined by line feeds.
std::string formatStack(RealmState& rs, std::span<const StackFrame> frames);
// The name a stack line shows for a function: its "name" data property when that is a string,
// else the name it was created with.
std::string stackFunctionName(RealmState& rs, object::Object* fn);
std::string initialFunctionName(object::Object* fn);
bool isIdentifierName(std::string_view text);

// A data property along the prototype chain, read without running script; not found at an
// accessor.
std::pair<Value, bool> lookupDataNoThrow(RealmState& rs, object::Object* o, PropertyKey key);
// "Name: message" of an error-like object, from its data properties.
std::string errorHeader(RealmState& rs, object::Object* o);
// The stack value of a payload, built from its call sites on first use.
Value stackValue(RealmState& rs, ErrorCell* e, object::Object* owner);

// A new error object with prototype proto, own "message" when message is not undefined, the
// "stack" accessor and the call sites cut at skip.
Value newErrorObjectSkip(RealmState& rs, object::Object* proto, Value message,
                         object::Object* skip);
// Attaches a new error payload to o (an object of class Error without one).
ErrorCell* attachErrorData(RealmState& rs, object::Object* o);
// Fills a payload's call sites from the running frames, or from the host's capture hook (or
// marks it without stack when the limit is unusable). A host capture consults the limit only
// for Error.captureStackTrace (limitAlways).
void captureInto(RealmState& rs, ErrorCell* e, object::Object* skip, bool limitAlways = false);

}  // namespace zolt::engine
