// The realm's object-model state (prototype epoch, root shapes, inline caches, call depth,
// interrupt flag, name tables) and the narrow interface through which the object model reaches
// the interpreter: calls, construction, error objects, display strings, function prototypes and
// the value stack. The interpreter implements RealmHooks; tests use a double.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "zolt/gc/handles.h"
#include "zolt/gc/heap.h"
#include "zolt/object/bigint.h"
#include "zolt/object/guards.h"
#include "zolt/object/key.h"
#include "zolt/object/object.h"
#include "zolt/object/object_template.h"
#include "zolt/object/shape.h"
#include "zolt/object/value.h"

namespace zolt::object {

class Realm;

// Ends the process on a broken internal invariant of the object model (never a script's fault).
[[noreturn]] void fatal(const std::string& msg);

// Error kinds of NewError.
enum ErrorKind : std::uint8_t {
  KindError = 0,
  KindTypeError = 1,
  KindRangeError = 2,
  KindSyntaxError = 3,
  KindReferenceError = 4,
  KindEvalError = 5,
  KindURIError = 6,
};
const char* ErrorKindName(ErrorKind kind);

// A script exception: the thrown value, held strongly while the error lives. Its text is
// "<Kind>: <message>" for errors made by NewError and the value's display string otherwise.
struct Exception {
  std::shared_ptr<gc::Persistent<Value>> value;
  std::string text;
  std::string Error() const { return text; }
  Value Thrown() const { return value->Get(); }
};

// The error of an operation that stopped because the realm's interrupt word asked it to. It is
// never a script exception: no handler catches it. The interpreter's hook answers its own
// interruption error (with the host's interrupt value) instead.
inline const base::Error ErrInterrupted = base::New("interrupted");

// The thrown value of a script exception, or undefined and false when err is another error.
struct ThrownValue {
  Value value;
  bool ok;
};
ThrownValue ExceptionValue(const base::Error& err);

// What the object model needs from the interpreter.
class RealmHooks {
 public:
  virtual ~RealmHooks() = default;
  // Calls a callable value (getters with no arguments, setters with one). A callee that cannot
  // be called gives the TypeError "%s is not a function" with its display string.
  virtual base::Result<Value> Call(Realm& realm, Value callee, Value thisValue,
                                   std::span<const Value> args) = 0;
  virtual base::Result<Value> Construct(Realm& realm, Value callee, std::span<const Value> args,
                                        Value newTarget) = 0;
  // A new error object of that kind with the realm's error prototype for it and that message.
  virtual Value MakeError(Realm& realm, ErrorKind kind, std::string_view message) = 0;
  // The text that names a value in messages.
  virtual std::string DisplayString(Realm& realm, Value v) = 0;
  // Whether an object has a [[Call]] method (function objects, callable proxies).
  virtual bool IsCallable(Realm& realm, Object* object) = 0;
  // A new prototype object for a function whose `prototype` is still pending: an ordinary
  // object with Object.prototype as prototype and a `constructor` property (writable,
  // configurable, not enumerable) holding the function.
  virtual Value MaterializePrototype(Realm& realm, Object* function) = 0;
  // Grows the realm's value stack so that positions below `top` exist.
  virtual void MoveStack(Realm& realm, std::size_t top) = 0;
  // Whether an object has a [[Construct]] method.
  virtual bool IsConstructor(Realm& realm, Object* object) { return IsCallable(realm, object); }
  // The error that ends an operation stopped by the realm's interrupt word.
  virtual base::Error Interrupted(Realm&) { return ErrInterrupted; }
  // The capacity a dense element store of 128 to 255 elements that needs room for `need` grows
  // to, when the interpreter knows the array will be large (its allocation site's earlier arrays
  // were); 0 for the usual doubling.
  virtual std::uint32_t ElementGrowth(Realm&, const ElemStore&, std::uint32_t /*need*/) { return 0; }
};

// Calls and proxy traps refuse to start at this depth.
inline constexpr std::int32_t kMaxCallDepth = 4096;

class Realm {
 public:
  // Makes the realm's Object.prototype (an ordinary object without prototype) and the two
  // base roots. `hooks` must outlive the realm.
  Realm(gc::Heap& heap, RealmHooks& hooks);
  ~Realm();
  Realm(const Realm&) = delete;
  Realm& operator=(const Realm&) = delete;

  gc::Heap& heap() { return heap_; }
  NameTables& names() { return names_; }
  RealmHooks& hooks() { return hooks_; }

  // --- keys ---
  PropertyKey Key(std::string_view text) { return names_.KeyFromHostString(text); }
  PropertyKey lengthKey() const { return lengthKey_; }

  // --- object creation ---
  Object* newObject(std::uint8_t cls, Shape* shape, std::uint32_t inlineCap = 4);
  Object* NewObject();
  Object* NewObjectWithProto(Object* proto);
  Object* NewObjectCap(std::uint32_t n);
  Object* createObject(Object* proto, std::int64_t expected);
  // An Array of length 0 with an inline element store (the array built-ins own the rest).
  Object* NewArray(std::uint32_t capacity = 0);
  Accessor* NewAccessor(Object* getter, Object* setter);

  // --- shapes ---
  Shape* allocShape();
  Shape* rootShapeFor(Object* proto);
  Shape* newLocalRoot(Object* proto);
  Shape* dictShapeAt(Shape* shape);
  Shape* dictShapeFor(Object* proto);
  // The realm-local shape with the same properties, attributes and slots as a shared shape.
  Shape* localize(Shape* shared);
  // A root for proto that this realm may extend (never a shared one).
  Shape* localRootFor(Object* proto);
  std::uint64_t ProtoEpoch() const { return protoEpoch; }

  // --- errors ---
  // A TypeError (or other kind) exception made through the hooks; the format is filled
  // printf-style, `%s` taking each argument's text; with no arguments it is used unchanged.
  base::Error NewError(ErrorKind kind, std::string_view format,
                       std::initializer_list<std::string_view> args = {});
  base::Error Throw(Value v);
  std::string DisplayString(Value v) { return hooks_.DisplayString(*this, v); }
  base::Result<Value> Call(Value callee, Value thisValue, std::span<const Value> args);
  base::Error CheckAccessorFunction(Value v, bool isSetter);
  base::Error sharedWriteError(Object* object, PropertyKey key);
  // Whether the interrupt word asks running work to stop, and the error that stops it.
  bool InterruptRequested() const { return interruptWord->load(std::memory_order_relaxed) < 0; }
  base::Error InterruptError() { return hooks_.Interrupted(*this); }
  base::Error readOnlyError(Object* object, PropertyKey key);

  // --- state (the interpreter reads and writes these directly) ---
  Object* ObjectPrototype = nullptr;
  // The prototypes of primitive values' properties and of their wrapper objects (set when the
  // built-ins are installed; the conversions refuse primitives whose prototype is missing).
  Object* BooleanPrototype = nullptr;
  Object* NumberPrototype = nullptr;
  Object* StringPrototype = nullptr;
  Object* SymbolPrototype = nullptr;
  Object* BigIntPrototype = nullptr;
  Object* Global = nullptr;
  Shape* plainRoot = nullptr;
  Shape* nullProtoRoot = nullptr;
  // Root shape of arrays (prototype Array.prototype) once the built-ins made it; until then arrays
  // start on plainRoot.
  Shape* arrayRoot = nullptr;
  std::unordered_map<Object*, Shape*> rootShapes;
  // Always even; grows by 2 at every change of a prototype object that can affect a lookup.
  std::uint64_t protoEpoch = 0;
  std::vector<ICEntry> ic;
  std::int32_t callDepth = 0;
  // The interrupt word that long operations poll (negative: stop): the interpreter points it at
  // its own word, so that both poll one request; a realm on its own uses `interrupt`.
  std::atomic<std::int32_t> interrupt{0};
  const std::atomic<std::int32_t>* interruptWord = &interrupt;
  std::uint8_t globalRebuilds = 0;
  bool buildingShared = false;
  bool hasBootArena = false;
  // The species and concat-spreading guards and the intrinsics they compare against.
  IntrinsicGuards guards;
  // Template objects of tagged-template sites, in creation order; a site's inline-cache entry
  // holds its position + 1. Only appended to.
  std::vector<Object*> templates;
  // Object templates made in this realm (NewObjectTemplate); they live as long as the realm.
  std::vector<std::unique_ptr<ObjectTemplate>> objectTemplates;
  // Recently made small BigInts (bigintOf) and the gate that can bypass them.
  BigIntMemo* bigintMemo = nullptr;
  BigIntMemoGate bigintGate;
  // Intrinsics the object model reads (set by the interpreter; undefined or null until then):
  // Array.prototype.values and the accessor pair whose getter and setter throw the
  // restricted-property TypeError.
  Value arrayValuesFn = Undefined();
  Accessor* restrictedAccessor = nullptr;
  // The shapes of unmapped and mapped arguments objects, built on first use.
  Shape* argumentsShape = nullptr;
  Shape* mappedArgumentsShape = nullptr;
  // The lowest safe native stack address of the thread running the realm (0: unguarded); proxy
  // traps that forward to proxies recurse natively and stop here.
  std::uintptr_t stackFloor = 0;

 private:
  void trace(gc::Visitor& visitor);

  gc::Heap& heap_;
  RealmHooks& hooks_;
  NameTables names_;
  std::uint64_t rootsId_ = 0;
  PropertyKey lengthKey_;
};

}  // namespace zolt::object
