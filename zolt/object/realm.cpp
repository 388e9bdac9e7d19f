// The realm's object-model state, object creation, root and dictionary shapes, and the errors
// the object model raises through the interpreter's hooks.
#include "zolt/object/realm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "zolt/object/object_internal.h"
#include "zolt/object/proxy.h"

namespace zolt::object {

const char* ErrorKindName(ErrorKind kind) {
  static const char* const names[] = {"Error",          "TypeError", "RangeError", "SyntaxError",
                                      "ReferenceError", "EvalError", "URIError"};
  return kind <= KindURIError ? names[kind] : "Error";
}

ThrownValue ExceptionValue(const base::Error& err) {
  if (const Exception* e = base::As<Exception>(err)) return {e->Thrown(), true};
  return {Undefined(), false};
}

Realm::Realm(gc::Heap& heap, RealmHooks& hooks) : heap_(heap), hooks_(hooks), names_(heap) {
  rootsId_ = heap_.AddRoots([this](gc::Visitor& v) { trace(v); });
  lengthKey_ = names_.KeyFromHostString("length");
  nullProtoRoot = allocShape();
  ObjectPrototype = newObject(ClassObject, nullProtoRoot);
  ObjectPrototype->markPrototype();
  plainRoot = allocShape();
  plainRoot->proto = ObjectPrototype;
}

Realm::~Realm() { heap_.RemoveRoots(rootsId_); }

void Realm::trace(gc::Visitor& v) {
  v.VisitCell(ObjectPrototype);
  v.VisitCell(BooleanPrototype);
  v.VisitCell(NumberPrototype);
  v.VisitCell(StringPrototype);
  v.VisitCell(SymbolPrototype);
  v.VisitCell(BigIntPrototype);
  v.VisitCell(Global);
  v.VisitCell(plainRoot);
  v.VisitCell(nullProtoRoot);
  v.VisitCell(arrayRoot);
  v.Visit(lengthKey_.Value());
  for (auto& [proto, root] : rootShapes) {
    v.VisitCell(proto);
    v.VisitCell(root);
  }
  for (const ICEntry& e : ic) v.VisitCell(e.shape);
  guards.trace(v);
  for (Object* t : templates) v.VisitCell(t);
  v.VisitCell(bigintMemo);
  for (const auto& t : objectTemplates) t->trace(v);
  v.Visit(arrayValuesFn);
  v.VisitCell(restrictedAccessor);
  v.VisitCell(argumentsShape);
  v.VisitCell(mappedArgumentsShape);
}

Shape* Realm::allocShape() {
  void* mem = allocObjectCell(heap_, Shape::kKind, sizeof(Shape));
  auto* s = ::new (mem) Shape;
  gc::CellAccess::SetKind(s, &Shape::kKind);
  return s;
}

Object* Realm::newObject(std::uint8_t cls, Shape* shape, std::uint32_t inlineCap) {
  void* mem = allocObjectCell(heap_, Object::kKind,
                              sizeof(Object) + sizeof(Value) * std::size_t{inlineCap});
  auto* o = ::new (mem) Object;
  gc::CellAccess::SetKind(o, &Object::kKind);
  o->shape = shape;
  o->cls = cls;
  o->inlineSlots = inlineCap;
  o->slots = o->inlineSpace();
  o->slotCap = inlineCap;
  return o;
}

Object* Realm::NewObject() { return newObject(ClassObject, plainRoot); }

Object* Realm::NewObjectWithProto(Object* proto) {
  if (proto != nullptr) proto->markPrototype();
  return newObject(ClassObject, rootShapeFor(proto));
}

namespace {

std::uint32_t inlineCapacityFor(std::uint32_t n) {
  if (n == 0 || n == 3 || n == 4) return 4;
  if (n <= 2) return 2;
  if (n <= 6) return 6;
  if (n <= 8) return 8;
  if (n <= 13) return n;
  if (n <= 15) return 15;
  return 17;
}

}  // namespace

Object* Realm::NewObjectCap(std::uint32_t n) {
  if (n <= 17) return newObject(ClassObject, plainRoot, inlineCapacityFor(n));
  Object* o = newObject(ClassObject, plainRoot, 0);
  ValueArray* a = newValueArray(heap_, n);
  o->slotCell = a;
  o->slots = a->data();
  o->slotCap = n;
  return o;
}

Object* Realm::createObject(Object* proto, std::int64_t n) {
  Shape* root = nullProtoRoot;
  if (proto != nullptr) {
    proto->markPrototype();
    root = rootShapeFor(proto);
  }
  if (root != plainRoot && !root->shared) {
    const Shape::Trunk t = root->trunkPast(17);
    if (t.shape != root) {
      const std::int64_t c = t.shape->count;
      if (c <= 17 || (root->tally >= 4 && root->tally <= 2 * t.tally)) {
        n = std::max(n, c);
      } else {
        n = std::max<std::int64_t>(n, 17);
        if (root->tally < 0xFFFF) ++root->tally;
      }
    }
  }
  if (n <= 0) return newObject(ClassObject, root);
  Object* o = NewObjectCap(static_cast<std::uint32_t>(std::min<std::int64_t>(n, 64)));
  o->shape = root;
  return o;
}

Object* Realm::NewArray(std::uint32_t capacity) {
  // The element store sits where inline slots would: an Array keeps its slots out of line.
  void* mem = allocObjectCell(heap_, Object::kKind, sizeof(Object) + sizeof(ElemStore));
  auto* o = ::new (mem) Object;
  gc::CellAccess::SetKind(o, &Object::kKind);
  o->shape = arrayRoot != nullptr ? arrayRoot : plainRoot;
  o->cls = ClassArray;
  o->bits |= BitInlineElements;
  ::new (o->inlineSpace()) ElemStore;
  if (capacity > 0) {
    ValueArray* a = newValueArray(heap_, capacity);
    ElemStore* es = o->elements();
    es->owner = a;
    es->p = a->data();
    es->c = capacity;
  }
  return o;
}

Accessor* Realm::NewAccessor(Object* getter, Object* setter) {
  void* mem = allocObjectCell(heap_, Accessor::kKind, sizeof(Accessor));
  auto* a = ::new (mem) Accessor;
  gc::CellAccess::SetKind(a, &Accessor::kKind);
  a->Get = getter;
  a->Set = setter;
  return a;
}

// --- roots and dictionary shapes ---

Shape* Realm::rootShapeFor(Object* proto) {
  if (proto == nullptr) return nullProtoRoot;
  if (proto == ObjectPrototype) return plainRoot;
  if (ObjectExt* e = proto->Ext(); e != nullptr && e->root != nullptr) return e->root;
  return newLocalRoot(proto);
}

Shape* Realm::newLocalRoot(Object* proto) {
  if (auto it = rootShapes.find(proto); it != rootShapes.end()) return it->second;
  Shape* root = allocShape();
  root->proto = proto;
  if (proto == nullptr || proto->IsShared() || buildingShared || hasBootArena) {
    rootShapes[proto] = root;
  } else {
    proto->ensureExt(*this)->root = root;
  }
  return root;
}

namespace {

const PropertyKey kDictKey{Value{nullptr, kDictTransitionBits}};

Shape* dictTransition(Realm& realm, Shape* shape) {
  if (Shape* d = shape->transition(kDictKey, 0)) return d;
  Shape* d = realm.allocShape();
  d->proto = shape->proto;
  d->isDict = true;
  shape->addTransition(realm, kDictKey, 0, d);
  return d;
}

}  // namespace

Shape* Realm::dictShapeAt(Shape* shape) {
  if (shape->shared) return dictShapeFor(shape->proto);
  return dictTransition(*this, shape);
}

Shape* Realm::dictShapeFor(Object* proto) {
  // Shared roots never change: the dictionary shape hangs off the realm's own root.
  return dictTransition(*this, localRootFor(proto));
}

Shape* Realm::localRootFor(Object* proto) {
  Shape* root = rootShapeFor(proto);
  if (!root->shared) return root;
  if (auto it = rootShapes.find(proto); it != rootShapes.end() && !it->second->shared) {
    return it->second;
  }
  root = allocShape();
  root->proto = proto;
  rootShapes[proto] = root;
  return root;
}

Shape* Realm::localize(Shape* shared) {
  if (shared->isDict) return dictShapeFor(shared->proto);
  Shape* cur = localRootFor(shared->proto);
  const std::uint32_t n = shared->count;
  if (n == 0) return cur;
  const ShapeProp* p = shared->Props(*this);
  for (std::uint32_t i = 0; i < n; ++i) cur = cur->addProperty(*this, p[i].key, p[i].attrs);
  return cur;
}

// --- errors and calls ---

base::Error Realm::NewError(ErrorKind kind, std::string_view format,
                            std::initializer_list<std::string_view> args) {
  if (kind > KindURIError) {
    std::fprintf(stderr, "engine: NewError of unknown kind %d\n", static_cast<int>(kind));
    std::abort();
  }
  std::string msg;
  if (args.size() == 0) {
    msg.assign(format);
  } else {
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
      if (format[i] == '%' && i + 1 < format.size()) {
        if (format[i + 1] == 's') {
          if (next != args.end()) msg.append(*next++);
          ++i;
          continue;
        }
        if (format[i + 1] == '%') {
          msg.push_back('%');
          ++i;
          continue;
        }
      }
      msg.push_back(format[i]);
    }
  }
  const Value v = hooks_.MakeError(*this, kind, msg);
  return base::Error::Typed(Exception{std::make_shared<gc::Persistent<Value>>(heap_, v),
                                      std::string(ErrorKindName(kind)) + ": " + msg});
}

base::Error Realm::Throw(Value v) {
  return base::Error::Typed(
      Exception{std::make_shared<gc::Persistent<Value>>(heap_, v), DisplayString(v)});
}

base::Result<Value> Realm::Call(Value callee, Value thisValue, std::span<const Value> args) {
  if (!IsObject(callee) || !hooks_.IsCallable(*this, AsObjectPtr(callee))) {
    return std::unexpected(
        NewError(KindTypeError, "%s is not a function", {DisplayString(callee)}));
  }
  return hooks_.Call(*this, callee, thisValue, args);
}

base::Error Realm::CheckAccessorFunction(Value v, bool isSetter) {
  if (IsUndefined(v)) return {};
  if (IsObject(v) && hooks_.IsCallable(*this, AsObjectPtr(v))) return {};
  const std::string text = IsString(v) ? AsString(v)->HostString() : DisplayString(v);
  return NewError(KindTypeError, "%s must be a function: %s",
                  {isSetter ? "Setter" : "Getter", text});
}

base::Error Realm::sharedWriteError(Object* object, PropertyKey key) {
  return NewError(KindTypeError, "Cannot modify property '%s' of shared intrinsic %s",
                  {key.HostString(), object->debugString()});
}

base::Error Realm::readOnlyError(Object* object, PropertyKey key) {
  if (object->IsShared()) return sharedWriteError(object, key);
  // A write refused by a proxy reports the proxy's set trap, whichever step refused it.
  return FalsishError(*this, object, "set", key, "Cannot assign to read only property '%s' of object",
                      {key.HostString()});
}

}  // namespace zolt::object
