// The payload registry and the host-value payloads of objects (Object::SetInternal, Internal).
#include "zolt/object/payload.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>

#include "zolt/object/lazy_props.h"
#include "zolt/object/object.h"
#include "zolt/object/realm.h"
#include "zolt/object/shape.h"

namespace zolt::object {
namespace {

// The engine's fixed kinds, by number (index 0 unused).
constexpr const char* kEngineNames[kLastEnginePayload + 1] = {
    "",
    "FunctionData",
    "proxyData",
    "moduleNamespace",
    "DateData",
    "promiseData",
    "IteratorData",
    "collection",
    "collIterData",
    "dataView",
    "weakColl",
    "weakRefData",
    "typedArray",
    "textDecoder",
    "genFrame",
    "ErrorData",
    "RegExpData",
    "regexpStringIter",
    "arrayBuffer",
    "asyncGenerator",
    "asyncFromSyncIter",
    "argumentsMap",
    "argumentsEnv",
    "primitiveWrapper",
    "String",
    "Symbol",
    "BigInt",
    "lazyProps",
    "lazyKeys",
    "pendingCompile",
    "Realm",
    "intlLocale",
    "intlSegmenter",
    "intlSegments",
    "intlNumberFormat",
    "intlDateTimeFormat",
    "intlPluralRulesData",
    "pendingDescs",
    "hostMap",
    "hostTextMap",
    "hostTextListMap",
    "rawText",
};

struct EngineTypes {
  std::array<PayloadType, kLastEnginePayload + 1> fixed{};
  PayloadType boxed{"boxed host value", nullptr};
  EngineTypes() {
    for (std::size_t k = 0; k < fixed.size(); k++) fixed[k] = PayloadType{kEngineNames[k], nullptr};
  }
};
const EngineTypes& engineTypes() {
  static const EngineTypes t;
  return t;
}

// Kinds past the fixed table that engine packages use for their own records; never handed to a
// host type, so that no check of those packages can take a host record for theirs.
constexpr std::uint8_t kEngineExtraKinds[] = {46, 52, 53, 240, 241};

bool reservedKind(std::size_t k) {
  for (std::uint8_t r : kEngineExtraKinds) {
    if (r == k) return true;
  }
  return false;
}

// Entries from kFirstRegisteredPayload on. Readers load `count` and then the entries without a
// lock: an entry is stored before the count that covers it.
struct Registry {
  std::mutex mu;
  std::array<std::atomic<const PayloadType*>, 256> types{};
  std::atomic<int> count{0};
  std::atomic<std::size_t> top{kFirstRegisteredPayload};  // one past the highest kind in use
};
Registry& registry() {
  static Registry* r = new Registry();  // lives for the process; threads may outlast statics
  return *r;
}

std::uint8_t findRegistered(const PayloadType* type) {
  Registry& r = registry();
  const std::size_t top = r.top.load(std::memory_order_acquire);
  for (std::size_t k = top; k-- > kFirstRegisteredPayload;) {
    if (r.types[k].load(std::memory_order_acquire) == type) return static_cast<std::uint8_t>(k);
  }
  return 0;
}

void finalizeBox(void* cell) {
  auto* b = static_cast<HostBox*>(cell);
  if (b->type != nullptr && b->type->release != nullptr) b->type->release(b->data);
}

}  // namespace

const gc::CellKind HostBox::kKind = {"host value", nullptr, finalizeBox, sizeof(HostBox),
                                     gc::Category::kObject};

const PayloadType* enginePayloadType(std::uint8_t kind) {
  if (kind == kPayloadBoxed) return &engineTypes().boxed;
  if (kind == 0 || kind > kLastEnginePayload) return nullptr;
  return &engineTypes().fixed[kind];
}

const PayloadType* payloadTypeOf(std::uint8_t kind) {
  if (const PayloadType* t = enginePayloadType(kind)) return t;
  if (kind < kFirstRegisteredPayload) return nullptr;
  return registry().types[kind].load(std::memory_order_acquire);
}

std::uint8_t payloadKindOf(const PayloadType* type) {
  if (type == nullptr) return 0;
  const EngineTypes& e = engineTypes();
  if (type >= &e.fixed[1] && type <= &e.fixed[kLastEnginePayload]) {
    return static_cast<std::uint8_t>(type - e.fixed.data());
  }
  if (type == &e.boxed) return kPayloadBoxed;
  if (std::uint8_t k = findRegistered(type)) return k;
  return registerPayload(type);
}

std::uint8_t registerPayload(const PayloadType* type) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (std::uint8_t k = findRegistered(type)) return k;
  if (r.count.load(std::memory_order_relaxed) >= kMaxRegisteredPayloads) return kPayloadBoxed;
  std::size_t k = r.top.load(std::memory_order_relaxed);
  while (k < kPayloadBoxed && reservedKind(k)) k++;
  if (k >= kPayloadBoxed) return kPayloadBoxed;
  r.types[k].store(type, std::memory_order_release);
  r.top.store(k + 1, std::memory_order_release);
  r.count.fetch_add(1, std::memory_order_release);
  return static_cast<std::uint8_t>(k);
}

void Object::setPayload(Realm& realm, HostValue v) {
  if (cls == ClassFunction) {
    fatal("the payload of a function must be its *FunctionData");
  }
  if (!v) {
    SetPayloadCell(this, 0, nullptr);
    return;
  }
  if (v == Internal()) return;  // its own record: nothing changes
  std::uint8_t k = payloadKindOf(v.type);
  if (k > kLastInlinePayload && k <= kLastEnginePayload) {
    // An engine record kept out of line: a cell, stored as it is.
    SetPayloadCell(this, k, v.data);
    return;
  }
  // An inline kind's record that is not this object's own, and every host value: boxed.
  if (k <= kLastInlinePayload) k = kPayloadBoxed;
  void* mem = allocObjectCell(realm.heap(), HostBox::kKind, sizeof(HostBox));
  auto* box = ::new (mem) HostBox;
  gc::CellAccess::SetKind(box, &HostBox::kKind);
  box->type = v.type;
  box->data = v.data;
  SetPayloadCell(this, k, box);
}

void Object::SetInternal(Realm& realm, HostValue v) {
  if (IsShared()) fatal("write to shared intrinsic " + debugString());
  setPayload(realm, v);
}

HostValue Object::Internal() const {
  if (pkind == 0) return {};
  // A plain object made from a host value keeps its host source in the payload slot.
  if (cls == ClassObject && (flags & FlagHost) != 0) return {};
  void* p = PayloadOf(this);
  if (pkind >= kFirstRegisteredPayload) {
    const auto* box = static_cast<const HostBox*>(p);
    return {box->type, box->data};
  }
  return {enginePayloadType(pkind), p};
}

}  // namespace zolt::object
