// Errors and exceptions: error objects of this stage, the internal completion's conversions to
// and from base::Error, and the texts that show values in messages.
#include <cstdio>

#include "base/utf8.h"
#include "zolt/engine/interp_internal.h"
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

// A data property found along the prototype chain without running script; none for accessors.
std::pair<Value, bool> lookupData(object::Realm& realm, object::Object* o, object::PropertyKey key) {
  for (int hops = 0; o != nullptr && hops < 10000; o = o->Proto(), hops++) {
    const object::OwnCell c = o->getOwnCell(realm, key);
    if (c.found) {
      if ((c.attrs & object::AttrAccessor) != 0) return {object::Undefined(), false};
      return {c.value, true};
    }
  }
  return {object::Undefined(), false};
}

// "Name: message" of an error object, with the defaults of a missing or non-string part.
std::string errorHeader(RealmState& rs, object::Object* e) {
  std::string name = "Error", msg;
  if (auto [v, ok] = lookupData(*rs.obj, e, rs.obj->Key("name")); ok && object::IsString(v)) {
    name = object::AsString(v)->HostString();
  }
  if (auto [v, ok] = lookupData(*rs.obj, e, rs.obj->Key("message")); ok && object::IsString(v)) {
    msg = object::AsString(v)->HostString();
  }
  if (name.empty()) return msg;
  if (msg.empty()) return name;
  return name + ": " + msg;
}

std::string errorDisplay(RealmState& rs, Value v) {
  if (object::Object* e = asError(v)) return errorHeader(rs, e);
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
  gc::Rooted<String*> keep(heap, *msg);
  object::Object* e = obj->newObject(object::ClassError, obj->rootShapeFor(asObject(proto)), 2);
  e->addNamed(*obj, obj->Key("message"), object::StringValue(keep.Get()),
              object::AttrWritable | object::AttrConfigurable);
  return object::ObjectValue(e);
}

Value RealmState::throwError(ErrorKind kind, std::string_view message) {
  const Value e = newErrorObject(kind, message);
  if (IsAbrupt(e)) return e;
  return throwValue(e);
}

Value RealmState::interrupted() {
  abrupt = Completion::Interrupt;
  return kAbrupt;
}

Value RealmState::fromError(const base::Error& err) {
  if (const Exception* ex = base::As<Exception>(err)) return throwValue(ex->Thrown());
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
