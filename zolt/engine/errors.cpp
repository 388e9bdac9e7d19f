// Errors and exceptions: error objects of this stage, the internal completion's conversions to
// and from base::Error, and the texts that show values in messages.
#include <cstdio>

#include "base/utf8.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/gc/handles.h"
#include "zolt/object/string.h"

namespace zolt::engine {

namespace {

void traceError(void* cell, gc::Visitor& v) { v.VisitCell(static_cast<ErrorCell*>(cell)->message); }
void finalizeError(void* cell) { static_cast<ErrorCell*>(cell)->~ErrorCell(); }

std::string quote(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const base::utf8::Decoded d = base::utf8::DecodeRune(std::string_view(text).substr(i));
    const char32_t r = d.rune;
    char buf[16];
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (r < 0x20 || r == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r));
          out += buf;
        } else if (r >= 0x80 && r < 0xA0) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          out += buf;
        } else {
          out.append(text, i, d.width);
        }
    }
    i += d.width > 0 ? d.width : 1;
  }
  out += '"';
  return out;
}

std::string functionDebug(const FunctionCell* f) {
  const std::string name = f->data.name != nullptr ? f->data.name->HostString() : "";
  return "function " + name + "() { [native code] }";
}

}  // namespace

const gc::CellKind ErrorCell::kKind{"engine.Error", &traceError, &finalizeError,
                                    sizeof(ErrorCell), gc::Category::kObject};

const char* ErrorName(ErrorKind kind) {
  static const char* const kNames[] = {"Error",          "TypeError", "RangeError", "SyntaxError",
                                       "ReferenceError", "EvalError", "URIError"};
  return kNames[static_cast<int>(kind)];
}

void panic(std::string text) { throw Panic{std::move(text)}; }

std::string ValueText(Value v) {
  if (object::IsString(v)) return object::AsString(v)->HostString();
  if (FunctionCell* f = asFunction(v)) return functionDebug(f);
  if (ErrorCell* e = asError(v)) return ErrorDisplayString(object::ObjectValue(e));
  if (object::IsObject(v)) return "[object Object]";
  if (object::IsHole(v)) return "undefined";
  return object::ValueString(v);
}

std::string DisplayString(Value v) {
  if (object::IsString(v)) return quote(object::AsString(v)->HostString());
  if (FunctionCell* f = asFunction(v)) return functionDebug(f);
  if (asError(v) != nullptr) return "[object Error]";
  if (object::IsObject(v)) return "[object Object]";
  return object::ValueString(v);
}

std::string ErrorDisplayString(Value v) {
  if (ErrorCell* e = asError(v)) {
    const std::string name = ErrorName(e->errKind);
    const std::string msg = e->message != nullptr ? e->message->HostString() : "";
    if (msg.empty()) return name;
    return name + ": " + msg;
  }
  return ValueText(v);
}

// An error object of the kind; a failed allocation becomes the abrupt completion instead.
static Value newErrorObject(RealmState& rs, ErrorKind kind, std::string_view message,
                            base::Error hostErr = {}) {
  auto msg = object::FromHostUTF8(rs.heap, message);
  if (!msg) return rs.throwHost(msg.error());
  gc::Rooted<String*> keep(rs.heap, *msg);
  auto mem = rs.heap.New<ErrorCell>();
  if (!mem) return rs.throwHost(mem.error());
  (*mem)->errKind = kind;
  (*mem)->message = keep.Get();
  (*mem)->hostErr = std::move(hostErr);
  return object::ObjectValue(*mem);
}

Value RealmState::throwError(ErrorKind kind, std::string_view message) {
  const Value e = newErrorObject(*this, kind, message);
  if (IsAbrupt(e)) return e;
  return throwValue(e);
}

Value RealmState::interrupted() {
  abrupt = Completion::Interrupt;
  return kAbrupt;
}

Value RealmState::fromError(const base::Error& err) {
  if (const Exception* ex = base::As<Exception>(err)) return throwValue(ex->Value());
  if (const InterruptedError* ie = base::As<InterruptedError>(err)) {
    interruptCause = ie->cause;
    return interrupted();
  }
  if (base::Is(err, gc::ErrOutOfMemory)) {
    // Out of memory ends the run; script cannot catch it.
    interruptCause = err;
    return interrupted();
  }
  const base::Error keep = err;  // err may be hostError itself
  const Value e = newErrorObject(*this, ErrorKind::Error, keep.message(), keep);
  if (IsAbrupt(e)) return e;
  hostError = {};
  return throwValue(e);
}

base::Error RealmState::takeError() {
  const Completion c = abrupt;
  abrupt = Completion::Normal;
  switch (c) {
    case Completion::Throw: {
      const Value v = thrown;
      thrown = object::Undefined();
      if (ErrorCell* e = asError(v); e != nullptr && e->hostErr) return e->hostErr;
      Exception ex;
      ex.held = std::make_shared<gc::Persistent<gc::Value>>(heap, v);
      ex.text = ErrorDisplayString(v);
      return base::Error::Typed(std::move(ex));
    }
    case Completion::Interrupt: {
      base::Error cause = std::move(interruptCause);
      interruptCause = {};
      return base::Error::Typed(InterruptedError{std::move(cause)});
    }
    case Completion::Host: {
      base::Error e = std::move(hostError);
      hostError = {};
      return e;
    }
    default:
      return base::New("engine: internal error: an abrupt completion of an unknown kind");
  }
}

base::Error Throw(Realm& realm, Value v) {
  RealmState& rs = realm.state();
  rs.throwValue(v);
  return rs.takeError();
}

base::Error ThrowError(Realm& realm, ErrorKind kind, std::string_view message) {
  RealmState& rs = realm.state();
  rs.throwError(kind, message);
  return rs.takeError();
}

base::Error TypeError(Realm& realm, std::string_view message) {
  return ThrowError(realm, ErrorKind::TypeError, message);
}

base::Error RangeError(Realm& realm, std::string_view message) {
  return ThrowError(realm, ErrorKind::RangeError, message);
}

std::pair<Value, bool> ThrownValue(Realm& realm, const base::Error& err) {
  if (!err) return {object::Undefined(), false};
  if (const Exception* ex = base::As<Exception>(err)) return {ex->Value(), true};
  if (base::As<InterruptedError>(err) != nullptr) return {object::Undefined(), false};
  RealmState& rs = realm.state();
  const Value e = newErrorObject(rs, ErrorKind::Error, err.message(), err);
  if (IsAbrupt(e)) {
    rs.abrupt = Completion::Normal;
    return {object::Undefined(), false};
  }
  return {e, true};
}

}  // namespace zolt::engine
