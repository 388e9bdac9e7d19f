// Errors and exceptions: error objects of this stage, the internal completion's conversions to
// and from base::Error, and the texts that show values in messages.
#include <cstdio>

#include "base/utf8.h"
#include "zolt/engine/builtin_function.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/interp_stack.h"
#include "zolt/engine/memory.h"
#include "zolt/gc/handles.h"
#include "zolt/object/string.h"

namespace zolt::engine {

namespace {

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

void panic(std::string text) { throw Panic{std::move(text)}; }

namespace {

std::string errorDisplay(RealmState& rs, Value v) {
  if (object::Object* e = asError(v)) return errorHeader(rs, e);
  if (object::Object* o = asObject(v)) {
    if (const std::string_view src = functionSourceText(o); !src.empty()) return std::string(src);
  }
  if (object::IsString(v)) return object::AsString(v)->HostString();
  return DisplayString(v);
}

}  // namespace

std::string ValueText(Realm& realm, Value v) {
  if (object::IsString(v)) return object::AsString(v)->HostString();
  if (object::Object* e = asError(v)) return errorHeader(realm.state(), e);
  if (object::IsHole(v)) return "undefined";
  return DisplayString(v);
}

std::string DisplayString(Value v) {
  if (object::IsString(v)) return quote(object::AsString(v)->HostString());
  if (FunctionCell* f = asFunction(v)) return functionDebug(f);
  if (object::Object* o = asObject(v)) return std::string("[object ") + o->ClassName() + "]";
  if (object::IsHole(v)) return "undefined";
  return object::ValueString(v);
}

std::string ErrorDisplayString(Realm& realm, Value v) { return errorDisplay(realm.state(), v); }

Value RealmState::newErrorObject(ErrorKind kind, std::string_view message) {
  auto msg = object::FromHostUTF8(heap, message);
  if (!msg) return throwHost(msg.error());
  const Value proto = intrinsics.*kErrorProtoFields[kind <= object::KindURIError ? kind : 0];
  return newErrorObjectSkip(*this, asObject(proto), object::StringValue(*msg), nullptr);
}

ErrorCell* attachErrorData(RealmState& rs, object::Object* o) {
  auto cell = rs.heap.New<ErrorCell>();
  if (!cell) {
    rs.throwHost(cell.error());
    return nullptr;
  }
  o->pkind = kPayloadError;
  if (object::ObjectExt* x = o->Ext()) {
    x->payload = *cell;
  } else {
    o->ext = *cell;
  }
  return *cell;
}

void captureInto(RealmState& rs, ErrorCell* e, object::Object* skip, bool limitAlways) {
  e->dropFrames();
  e->materialized = false;
  e->stack = object::Undefined();
  const bool host = rs.stackHooks.replaced;
  if (host && !limitAlways) {
    if (rs.stackHooks.capture) e->setFrames(rs, rs.stackHooks.capture(*rs.realm));
    return;
  }
  const auto [limit, usable] = stackTraceLimit(rs);
  if (!usable) {
    e->materialized = true;
    return;
  }
  if (host) {
    if (rs.stackHooks.capture) e->setFrames(rs, rs.stackHooks.capture(*rs.realm));
    return;
  }
  e->setFrames(rs, captureStackInto(rs, skip, limit));
}

void SetStackHooks(Realm& realm, StackCaptureHook capture, StackFormatHook format) {
  RealmState::StackHooks& h = realm.state().stackHooks;
  h.replaced = true;
  h.capture = std::move(capture);
  h.format = std::move(format);
}

Value newErrorObjectSkip(RealmState& rs, object::Object* proto, Value message,
                         object::Object* skip) {
  object::Realm& r = *rs.obj;
  if (proto == nullptr) proto = r.ObjectPrototype;
  object::Object* o = r.newObject(object::ClassError, r.rootShapeFor(proto), 2);
  ErrorCell* e = attachErrorData(rs, o);
  if (e == nullptr) return kAbrupt;
  if (!object::IsUndefined(message)) {
    o->addNamed(r, r.Key("message"), message, object::AttrWritable | object::AttrConfigurable);
  }
  object::Object* get = asObject(rs.intrinsics.ErrorStackGet);
  object::Object* set = asObject(rs.intrinsics.ErrorStackSet);
  if (get != nullptr && set != nullptr) {
    o->DefineOwnAccessorFast(r, r.Key("stack"), get, set, object::AttrConfigurable);
  }
  captureInto(rs, e, skip);
  if (!proto->IsPrototypeObject() && !proto->IsShared()) proto->markPrototype();
  return object::ObjectValue(o);
}

Value stackValue(RealmState& rs, ErrorCell* e, object::Object* owner) {
  if (e->materialized) return e->stack;
  std::string text = errorHeader(rs, owner);
  if (e->nframes > 0) {
    std::string lines;
    if (!rs.stackHooks.replaced) {
      lines = formatStack(rs, e->frames());
    } else if (rs.stackHooks.format) {
      lines = rs.stackHooks.format(*rs.realm, e->frames());
    }
    if (!lines.empty()) text += "\n" + lines;
  }
  auto s = object::FromHostUTF8(rs.heap, text);
  if (!s) return rs.throwHost(s.error());
  e->stack = object::StringValue(*s);
  e->materialized = true;
  e->dropFrames();
  return e->stack;
}

std::string StackTrace(Realm& realm, Value v) {
  RealmState& rs = realm.state();
  object::Object* o = asObject(v);
  ErrorCell* e = errorData(o);
  if (e == nullptr) return {};
  const Value s = stackValue(rs, e, o);
  if (IsAbrupt(s)) {
    rs.abrupt = Completion::Normal;
    return {};
  }
  return object::IsString(s) ? object::AsString(s)->HostString() : std::string();
}

Value RealmState::throwError(ErrorKind kind, std::string_view message) {
  const Value e = newErrorObject(kind, message);
  if (IsAbrupt(e)) return e;
  return throwValue(e);
}

Value RealmState::interrupted() {
  abrupt = Completion::Interrupt;
  // A limit hit carries its error.
  if (!interruptCause && mem) interruptCause = memoryCause(*this);
  return kAbrupt;
}

Value RealmState::fromError(const base::Error& err) {
  if (const Exception* ex = base::As<Exception>(err)) return throwValue(ex->Thrown());
  if (const InterruptedError* ie = base::As<InterruptedError>(err)) {
    interruptCause = ie->cause;
    return interrupted();
  }
  // The object model's own interruption (a realm without the interpreter's hook never gets here).
  if (base::Is(err, object::ErrInterrupted)) return interrupted();
  if (base::Is(err, gc::ErrOutOfMemory)) {
    // Out of memory ends the run; script cannot catch it. Under a limit, the ceiling was hit:
    // the realm is interrupted with its limit error.
    memoryLimitHit(*this);
    interruptCause = memoryCause(*this);
    if (!interruptCause) interruptCause = err;
    return interrupted();
  }
  const base::Error keep = err;  // err may be hostError itself
  const Value e = newErrorObject(ErrorKind::KindError, keep.message());
  if (IsAbrupt(e)) return e;
  hostErrors[asObject(e)] = keep;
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
      if (object::Object* o = asObject(v); o != nullptr) {
        if (auto it = hostErrors.find(o); it != hostErrors.end()) return it->second;
      }
      return base::Error::Typed(
          Exception{std::make_shared<gc::Persistent<gc::Value>>(heap, v), errorDisplay(*this, v)});
    }
    case Completion::Interrupt: {
      base::Error cause = std::move(interruptCause);
      interruptCause = {};
      // Else the host's value while the realm is still interrupted: the latest Interrupt's.
      if (!cause && interrupt.load() < 0) cause = interruptValue.Latest();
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
  return ThrowError(realm, ErrorKind::KindTypeError, message);
}

base::Error RangeError(Realm& realm, std::string_view message) {
  return ThrowError(realm, ErrorKind::KindRangeError, message);
}

std::pair<Value, bool> ThrownValue(Realm& realm, const base::Error& err) {
  if (!err) return {object::Undefined(), false};
  if (const Exception* ex = base::As<Exception>(err)) return {ex->Thrown(), true};
  if (base::As<InterruptedError>(err) != nullptr) return {object::Undefined(), false};
  RealmState& rs = realm.state();
  const Value e = rs.newErrorObject(ErrorKind::KindError, err.message());
  if (IsAbrupt(e)) {
    rs.abrupt = Completion::Normal;
    return {object::Undefined(), false};
  }
  rs.hostErrors[asObject(e)] = err;
  return {e, true};
}

}  // namespace zolt::engine
