// structuredClone: a deep copy of a value inside the realm, driven by a work list of frames
// instead of native recursion, keeping shared references and cycles through a source-to-copy
// table. Plain objects, arrays, errors, primitive wrappers, Maps, Sets, buffers and their views
// are copied; everything else is refused with a "DataCloneError: " TypeError. ArrayBuffers listed
// for transfer get an empty placeholder first; their storage moves only once the whole copy
// succeeded.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/builtin_object.h"
#include "zolt/engine/builtin_regexp.h"
#include "zolt/engine/interp_stack.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/iter_internal.h"
#include "zolt/object/convert.h"
#include "zolt/object/lazy_props.h"
#include "zolt/object/string.h"
#include "zolt/object/typed_array.h"

namespace zolt::engine {

using object::Object;

namespace {

// Payloads an ordinary object may carry and still be copied: the engine's deferred-property
// records and realm references.
bool plainPayload(const Object* o) {
  switch (o->pkind) {
    case 0:
    case object::kPayloadLazyProps:
    case object::kPayloadLazyKeys:
    case object::kPayloadPendingCompile:
    case object::kPayloadRealm:
    case object::kPayloadPendingDescs:
      return true;
    default:
      return (o->flags & object::FlagHost) != 0;
  }
}

constexpr int kMaxHostFrames = 10000;

class Cloner {
 public:
  explicit Cloner(Realm& realm)
      : realm_(realm), rs_(realm.state()), memory_(rs_.heap, newCollCell(rs_.heap)) {
    rootsId_ = rs_.heap.AddRoots([this](gc::Visitor& v) {
      for (const Frame& f : stack_) {
        v.Visit(f.src);
        v.Visit(f.dst);
        v.Visit(f.key);
      }
    });
  }
  ~Cloner() { rs_.heap.RemoveRoots(rootsId_); }
  Cloner(const Cloner&) = delete;
  Cloner& operator=(const Cloner&) = delete;

  base::Result<Value> run(Value v) {
    auto root = clone(v);
    if (!root) return root;
    gc::Rooted<Value> keep(rs_.heap, *root);
    while (!stack_.empty()) {
      if (auto st = interruptAt(realm_, ++steps_); !st) return std::unexpected(st.error());
      if (auto st = step(); !st) return std::unexpected(st.error());
    }
    return keep.Get();
  }

  // Checks the transfer list and maps every listed buffer to an empty placeholder, so that the
  // copy refers to the placeholder wherever it reaches the buffer. Nothing visible changes.
  base::Status reserveTransfer(const gc::RootedVector<Value>& list) {
    for (std::size_t i = 0; i < list.size(); i++) {
      const Value v = list[i];
      Object* o = asObject(v);
      object::BufferRecord* b =
          o->cls == object::ClassArrayBuffer ? object::bufferRecordOf(o) : nullptr;
      if (b == nullptr) {
        return std::unexpected(TypeError(
            realm_, "DataCloneError: " + DisplayString(v) + " could not be transferred"));
      }
      if (b->detachKey != nullptr) {
        return std::unexpected(TypeError(
            realm_,
            "DataCloneError: an ArrayBuffer with a host detach key could not be transferred"));
      }
      Value seen;
      if (memory_.Get()->c.get(v, seen)) {
        return std::unexpected(TypeError(
            realm_, "DataCloneError: an ArrayBuffer is listed twice in the transfer list"));
      }
      ensureBinary(rs_);
      Object* placeholder = newBufferObject(rs_, asObject(rs_.intrinsics.ArrayBufferPrototype),
                                            object::ClassArrayBuffer, nullptr, 0, -1);
      if (!record(v, object::ObjectValue(placeholder))) {
        return std::unexpected(collectionFull(realm_));
      }
    }
    return {};
  }

  // Moves the storage of every listed buffer into its placeholder and detaches the source.
  base::Status transfer(const gc::RootedVector<Value>& list) {
    for (std::size_t i = 0; i < list.size(); i++) {
      object::BufferRecord* src = object::bufferRecordOf(asObject(list[i]));
      if (src->detached) {
        return std::unexpected(
            TypeError(realm_, "DataCloneError: a detached ArrayBuffer could not be transferred"));
      }
      Value copy;
      memory_.Get()->c.get(list[i], copy);
      object::BufferRecord* dst = object::bufferRecordOf(asObject(copy));
      dst->dropStorage();
      dst->store = src->store;
      dst->hostData = src->hostData;
      dst->host = src->host;  // the reference moves with the storage
      dst->length = src->length;
      dst->capacity = src->capacity;
      dst->max = src->max;
      dst->detached = false;
      dst->detachKey = nullptr;
      dst->externallyAccounted = false;
      src->store = nullptr;
      src->hostData = nullptr;
      src->host = nullptr;
      src->length = 0;
      src->capacity = 0;
      src->detached = true;
    }
    return {};
  }

 private:
  // The pending work of one copied container.
  struct Frame {
    Value src;
    Value dst;
    std::unique_ptr<gc::RootedVector<Value>> items;  // keys, or a Map's or Set's entries
    Collection* coll = nullptr;                      // the copy's table (Map or Set frames)
    bool isMap = false;
    bool host = false;
    Value key;  // a Map frame's copied key waiting for its value
    std::size_t i = 0;
  };

  base::Error uncloneable(Value v) {
    return TypeError(realm_, "DataCloneError: " + DisplayString(v) + " could not be cloned");
  }

  base::Result<Value> clone(Value v) {
    if (object::IsSymbol(v)) return std::unexpected(uncloneable(v));
    Object* o = asObject(v);
    if (o == nullptr) return v;
    Value seen;
    if (memory_.Get()->c.get(v, seen)) return seen;
    Frame f;
    f.src = v;
    switch (o->cls) {
      case object::ClassObject:
        if (!plainPayload(o)) return std::unexpected(uncloneable(v));
        f.dst = object::ObjectValue(rs_.obj->NewObject());
        break;
      case object::ClassArray: {
        auto a = arrayCreate(rs_, o->aux);
        if (!a) return std::unexpected(a.error());
        f.dst = object::ObjectValue(*a);
        break;
      }
      case object::ClassError:
        if (o->pkind != kPayloadError) return std::unexpected(uncloneable(v));
        return recordCopy(v, cloneError(o));
      case object::ClassBoolean:
      case object::ClassNumber:
      case object::ClassString:
      case object::ClassBigInt: {
        auto w = object::ToObject(*rs_.obj, object::PrimitiveValue(o));
        if (!w) return std::unexpected(w.error());
        return recordCopy(v, object::ObjectValue(*w));
      }
      case kClassMap:
      case kClassSet: {
        Collection* src = collectionOf(v, o->cls);
        if (src == nullptr) return std::unexpected(uncloneable(v));
        f.isMap = o->cls == kClassMap;
        Object* proto =
            asObject(f.isMap ? rs_.intrinsics.MapPrototype : rs_.intrinsics.SetPrototype);
        f.dst = object::ObjectValue(newCollectionObject(rs_, proto, o->cls, f.coll));
        f.items = std::make_unique<gc::RootedVector<Value>>(rs_.heap);
        f.items->reserve(static_cast<std::size_t>(src->size()) * (f.isMap ? 2 : 1));
        CollCursor cur = CollCursor::Open(rs_.heap, *src);
        Value k, val;
        while (cur.next(k, val)) {
          f.items->push_back(k);
          if (f.isMap) f.items->push_back(val);
        }
        break;
      }
      case object::ClassArrayBuffer:
      case object::ClassSharedArrayBuffer:
      case object::ClassDataView:
      case object::ClassTypedArray:
        return cloneBinary(v, o);
      case object::ClassRegExp: {
        // Source and flags only: lastIndex starts at 0 and own properties stay behind.
        const RegExpData* d = regexpDataOf(v);
        if (d == nullptr) return std::unexpected(uncloneable(v));
        return recordCopy(v, regexpFromStrings(rs_, asObject(rs_.intrinsics.RegExpPrototype), d->source, d->flags));
      }
      default:
        return std::unexpected(uncloneable(v));
    }
    if (f.items == nullptr) {
      object::KeyList keys(rs_.heap);
      if (auto st = ownPropertyKeys(realm_, o, keys); !st) return std::unexpected(st.error());
      f.items = std::make_unique<gc::RootedVector<Value>>(rs_.heap);
      for (std::size_t i = 0; i < keys.size(); i++) {
        const PropertyKey k = keys[i];
        if (object::IsSymbol(k.Value())) continue;
        object::PropertyDescriptor d;
        auto has = getOwnProperty(realm_, o, k, d);
        if (!has) return std::unexpected(has.error());
        if (*has && d.Enumerable()) f.items->push_back(k.Value());
      }
    }
    const Value dst = f.dst;
    if (!record(v, dst)) return std::unexpected(collectionFull(realm_));
    if (f.items->empty()) return dst;
    if ((o->flags & object::FlagHost) != 0) {
      if (hostDepth_ >= kMaxHostFrames) {
        return std::unexpected(RangeError(realm_, "Maximum call stack size exceeded"));
      }
      hostDepth_++;
      f.host = true;
    }
    stack_.push_back(std::move(f));
    return dst;
  }

  bool record(Value src, Value copy) { return memory_.Get()->c.set(rs_.heap, src, copy); }
  base::Result<Value> recordCopy(Value src, base::Result<Value> copy) {
    if (!copy) return copy;
    if (!record(src, *copy)) return std::unexpected(collectionFull(realm_));
    return copy;
  }

  // A buffer (its bytes copied, or its memory shared for a SharedArrayBuffer) or a view over the
  // copy of its buffer with the same offset and length (a length-tracking view keeps tracking).
  base::Result<Value> cloneBinary(Value v, Object* o) {
    gc::Rooted<Value> hold(rs_.heap, v);  // a getter's result may be held nowhere else
    if (object::BufferRecord* b = object::bufferRecordOf(o)) {
      ensureBinary(rs_);
      if (o->cls == object::ClassSharedArrayBuffer) {
        return recordCopy(v, object::ObjectValue(shareBuffer(rs_, b)));
      }
      if (b->detached) {
        return std::unexpected(
            TypeError(realm_, "DataCloneError: a detached ArrayBuffer could not be cloned"));
      }
      auto store = newBytes(rs_, b->length);
      if (!store) return std::unexpected(store.error());
      if (b->length > 0) {
        std::memcpy((*store)->bytes(), b->data(), static_cast<std::size_t>(b->length));
      }
      Object* copy = newBufferObject(rs_, asObject(rs_.intrinsics.ArrayBufferPrototype),
                                     object::ClassArrayBuffer, *store, b->length, b->max);
      return recordCopy(v, object::ObjectValue(copy));
    }
    object::ViewRecord* view = object::viewRecordOf(o);
    if (view == nullptr) return std::unexpected(uncloneable(v));
    const bool typed = o->cls == object::ClassTypedArray;
    if (view->byteLength() < 0) {
      const std::string name = typed ? object::kTypedArrayNames[view->kind] : "DataView";
      return std::unexpected(
          TypeError(realm_, "DataCloneError: an out-of-bounds " + name + " could not be cloned"));
    }
    auto buf = clone(object::ObjectValue(view->buf));
    if (!buf) return buf;
    ensureBinary(rs_);
    view = object::viewRecordOf(o);  // the buffer's copy may have collected garbage
    Object* copyBuf = asObject(*buf);
    Object* copy = nullptr;
    if (typed) {
      copy = newTypedArrayObject(rs_, typedArrayProto(rs_, view->kind), view->kind, copyBuf,
                                 view->offset, view->length);
    } else {
      auto dv = newDataViewObject(rs_, asObject(rs_.intrinsics.DataViewPrototype), copyBuf,
                                  view->offset, view->length);
      if (!dv) return std::unexpected(dv.error());
      copy = *dv;
    }
    return recordCopy(v, object::ObjectValue(copy));
  }

  base::Result<Value> cloneError(Object* o) {
    const Value src = object::ObjectValue(o);
    const Value name = rs_.getNamed(src, builtinKey("name"));
    if (IsAbrupt(name)) return std::unexpected(rs_.takeError());
    static constexpr const char* kNames[] = {"Error",       "TypeError",      "RangeError",
                                             "SyntaxError", "ReferenceError", "EvalError",
                                             "URIError"};
    int kind = 0;
    if (object::IsString(name)) {
      for (int k = 0; k < 7; k++) {
        if (object::AsString(name)->EqualsHostString(kNames[k])) kind = k;
      }
    }
    Value message = object::Undefined();
    object::PropertyDescriptor d;
    auto has = getOwnProperty(realm_, o, builtinKey("message"), d);
    if (!has) return std::unexpected(has.error());
    if (*has && !d.IsAccessorDescriptor()) {
      auto s = object::ToString(*rs_.obj, d.Value);
      if (!s) return std::unexpected(s.error());
      message = object::StringValue(*s);
    }
    const Value proto = rs_.intrinsics.*kErrorProtoFields[kind];
    const Value e = newErrorObjectSkip(rs_, asObject(proto), message, nullptr);
    if (IsAbrupt(e)) return std::unexpected(rs_.takeError());
    return e;
  }

  base::Status step() {
    Frame& f = stack_.back();
    if (f.i >= f.items->size()) {
      if (f.host) hostDepth_--;
      stack_.pop_back();
      return {};
    }
    if (f.coll != nullptr) {
      const std::size_t at = f.i++;
      const Value dst = f.dst;
      auto c = clone((*f.items)[at]);
      if (!c) return std::unexpected(c.error());
      // clone may have pushed frames (and moved this one): find it again.
      Frame& g = *frameOf(dst);
      if (!g.isMap) {
        bool added = false;
        if (!g.coll->add(rs_.heap, *c, added)) return std::unexpected(collectionFull(realm_));
      } else if (at % 2 == 0) {
        g.key = *c;
      } else if (!g.coll->set(rs_.heap, g.key, *c)) {
        return std::unexpected(collectionFull(realm_));
      }
      return {};
    }
    const PropertyKey key((*f.items)[f.i++]);
    Object* src = asObject(f.src);
    const Value dst = f.dst;
    object::PropertyDescriptor d;
    auto has = getOwnProperty(realm_, src, key, d);
    if (!has) return std::unexpected(has.error());
    if (!*has) return {};
    Value v = d.Value;
    if (d.IsAccessorDescriptor()) {
      auto got = src->Get(*rs_.obj, key, f.src);
      if (!got) return std::unexpected(got.error());
      v = *got;
    }
    auto c = clone(v);
    if (!c) return std::unexpected(c.error());
    return asObject(dst)->CreateDataPropertyOrThrow(*rs_.obj, key, *c);
  }

  // The frame copying into dst (the top one, or one below the frames pushed since).
  Frame* frameOf(Value dst) {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      if (stack_[i].dst == dst) return &stack_[i];
    }
    return nullptr;
  }

  Realm& realm_;
  RealmState& rs_;
  gc::Rooted<CollCell*> memory_;  // source object -> its copy
  std::vector<Frame> stack_;
  std::uint64_t steps_ = 0;
  int hostDepth_ = 0;
  std::uint64_t rootsId_ = 0;
};

// The transfer list of the options, in order.
base::Status transferList(Realm& realm, Value options, gc::RootedVector<Value>& out) {
  RealmState& rs = realm.state();
  if (object::IsNullish(options)) return {};
  if (!object::IsObject(options)) {
    return std::unexpected(TypeError(realm, "structuredClone: options must be an object"));
  }
  const Value transfer = rs.getNamed(options, builtinKey("transfer"));
  if (IsAbrupt(transfer)) return std::unexpected(rs.takeError());
  if (object::IsUndefined(transfer)) return {};
  if (!object::IsObject(transfer)) {
    return std::unexpected(TypeError(realm, "structuredClone: transfer must be a sequence"));
  }
  IterRecord rec;
  if (IsAbrupt(iterInit(rs, transfer, rec))) return std::unexpected(rs.takeError());
  for (std::uint64_t n = 0;; n++) {
    if (auto st = interruptAt(realm, n); !st) return st;
    bool done = false;
    const Value v = iterStep(rs, rec, done);
    if (IsAbrupt(v)) return std::unexpected(rs.takeError());
    if (done) return {};
    if (!object::IsObject(v)) {
      return std::unexpected(
          TypeError(realm, "structuredClone: transfer list elements must be objects"));
    }
    out.push_back(v);
  }
}

base::Result<Value> globalStructuredClone(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  if (args.empty()) return std::unexpected(TypeError(realm, "structuredClone requires 1 argument"));
  gc::RootedVector<Value> transfer(rs.heap);
  if (auto st = transferList(realm, object::Arg(args, 1), transfer); !st) {
    return std::unexpected(st.error());
  }
  Cloner cloner(realm);
  if (auto st = cloner.reserveTransfer(transfer); !st) return std::unexpected(st.error());
  auto copy = cloner.run(args[0]);
  if (!copy) return copy;
  gc::Rooted<Value> keep(rs.heap, *copy);
  if (auto st = cloner.transfer(transfer); !st) return std::unexpected(st.error());
  return keep.Get();
}

}  // namespace

void installStructuredClone(RealmState& rs) {
  Object* fn =
      newNativeFunctionObject(rs, builtinAtom("structuredClone"), 1, &globalStructuredClone);
  bindGlobal(rs, "structuredClone", object::ObjectValue(fn));
}

}  // namespace zolt::engine
