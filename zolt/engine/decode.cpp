// The direct decoder: a script value written into a typed host destination without JSON text,
// in script-JSON mode (Unmarshal) or host-export mode (ToHostInto). Each destination type gets a
// decode plan once per process, derived from the JSON library's own decode plan so that member
// names, tags and case-insensitive matching are exactly the library's; the plans are read without
// locks. A pre-pass over the value refuses everything that depends on the value alone before
// anything is written.
#include "zolt/engine/decode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "pellam/json/decode_plan_internal.h"
#include "pellam/json/encode_plan_internal.h"
#include "pellam/json/json.h"
#include "pellam/json/number.h"
#include "zolt/engine/decode_internal.h"
#include "zolt/engine/host_convert.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/engine/json_host.h"
#include "zolt/syntax/numbers.h"

namespace zolt::engine {

namespace {

using base::Kind;
using base::TypeDesc;
using decoding::VKind;
using object::Object;
using pellam::json::DecPlan;
using pellam::json::PlanKind;

// The longest string the engine makes; an estimate past it leaves the text path to report it.
constexpr std::uint64_t kMaxEstimate = 1073741800;
constexpr int kTicks = 4096;

// ---- decode plans ----

enum class Dest : std::uint8_t {
  kDecline,  // the type reads its own JSON, or nothing of it can be written directly
  kBool,
  kInt,
  kUint,
  kFloat32,
  kFloat64,
  kString,
  kNumber,  // JSON number text
  kSlice,
  kArray,
  kMap,
  kStruct,
  kPointer,
  kDynamic,
  kRaw,  // raw JSON text: the value's own text in the mode's writer
};

struct Plan;

struct FieldSlot {
  std::size_t offset = 0;
  const Plan* plan = nullptr;
};

struct Plan {
  Dest kind = Dest::kDecline;
  Kind hk = Kind::kInvalid;  // integers: the width and signedness
  const TypeDesc* typ = nullptr;
  const Plan* elem = nullptr;
  std::size_t esize = 0;
  std::size_t alen = 0;
  // Maps: the keys are plain texts (else objects decline). Records: every field can be reached
  // directly (else objects decline). Either way null still empties or keeps the destination.
  bool open = false;
  // Whether a dynamic slot can be reached from here (host-backed values are then copied in the
  // pre-pass).
  bool holdsAny = false;
  const pellam::json::StructDec* st = nullptr;
  std::vector<FieldSlot> fields;  // by the JSON library's field position
};

// Plans by destination type: buckets of immutable lists, read without locks and extended by
// load-or-store, so that two threads describing one type both use the first stored plan.
class PlanTable {
 public:
  const Plan* load(const TypeDesc* t) const {
    for (const Node* n = bucket(t).load(std::memory_order_acquire); n; n = n->next) {
      if (n->t == t) return n->plan;
    }
    return nullptr;
  }

  const Plan* loadOrStore(const TypeDesc* t, const Plan* plan) {
    auto node = std::make_unique<Node>(Node{t, plan, nullptr});
    std::atomic<const Node*>& b = bucket(t);
    const Node* head = b.load(std::memory_order_acquire);
    for (;;) {
      for (const Node* n = head; n; n = n->next) {
        if (n->t == t) return n->plan;
      }
      node->next = head;
      if (b.compare_exchange_weak(head, node.get(), std::memory_order_acq_rel,
                                  std::memory_order_acquire)) {
        node.release();  // lives for the process: readers may hold it
        return plan;
      }
    }
  }

 private:
  struct Node {
    const TypeDesc* t;
    const Plan* plan;
    const Node* next;
  };
  static constexpr std::size_t kBuckets = 1024;
  std::atomic<const Node*>& bucket(const TypeDesc* t) const {
    const auto a = reinterpret_cast<std::uintptr_t>(t);
    return buckets_[((a >> 4) ^ (a >> 14)) & (kBuckets - 1)];
  }
  mutable std::array<std::atomic<const Node*>, kBuckets> buckets_{};
};

PlanTable& planTable() {
  static auto* t = new PlanTable();
  return *t;
}

// Plans are made under one lock and never freed.
struct PlanArena {
  std::mutex mu;
  std::vector<std::unique_ptr<Plan>> plans;
};
PlanArena& planArena() {
  static auto* a = new PlanArena();
  return *a;
}

// Tag options the decoder ignores: empty ones, "case:ignore", and plain words other than the
// ones that change how a member is read.
bool optionsIgnored(std::string_view options) {
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    const std::string_view o = options.substr(0, comma);
    options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
    if (o.empty() || o == "case:ignore") continue;
    if (o == "case" || o == "embed" || o == "format" || o == "inline" || o == "string" ||
        o == "unknown") {
      return false;
    }
    for (const char c : o) {
      const bool word =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!word) return false;
    }
  }
  return true;
}

// Whether a record's members can all be decoded directly: no embedded record, no quoted
// member, no tag the decoder does not read the library's way.
bool recordEligible(const TypeDesc* t, const pellam::json::StructDec* st) {
  for (const base::FieldDesc& f : t->fields) {
    if (f.embedded) return false;
    if (!f.exported || !f.has_tag || f.tag == "-") continue;
    const pellam::json::TagParts parts = pellam::json::parseTag(f.tag);
    if (!parts.name.empty() && !pellam::json::isValidTag(parts.name)) return false;
    if (!optionsIgnored(parts.options)) return false;
  }
  for (const pellam::json::Field& f : st->fields) {
    if (!f.path.empty() || f.quoted) return false;
  }
  return true;
}

class PlanBuilder {
 public:
  std::vector<Plan*> made;

  const Plan* build(const DecPlan* dp) {
    if (auto it = memo_.find(dp); it != memo_.end()) return it->second;
    if (const Plan* p = planTable().load(dp->typ)) return p;
    auto owned = std::make_unique<Plan>();
    Plan* p = owned.get();
    planArena().plans.push_back(std::move(owned));
    memo_[dp] = p;
    made.push_back(p);
    const TypeDesc* t = dp->typ;
    p->typ = t;
    if (t->kind != Kind::kPointer && (t->hooks.unmarshal_json || t->hooks.unmarshal_text)) {
      return p;  // reads its own JSON or text
    }
    switch (dp->kind) {
      case PlanKind::kBool:
        p->kind = Dest::kBool;
        break;
      case PlanKind::kInt8:
      case PlanKind::kInt16:
      case PlanKind::kInt32:
      case PlanKind::kInt64:
        p->kind = Dest::kInt;
        p->hk = t->kind;
        break;
      case PlanKind::kUint8:
      case PlanKind::kUint16:
      case PlanKind::kUint32:
      case PlanKind::kUint64:
        p->kind = Dest::kUint;
        p->hk = t->kind;
        break;
      case PlanKind::kFloat32:
        p->kind = Dest::kFloat32;
        break;
      case PlanKind::kFloat64:
        p->kind = Dest::kFloat64;
        break;
      case PlanKind::kString:
        // Only texts stored as a std::string (the kinds the library writes through one).
        if (t->size == sizeof(std::string) && !pellam::json::isTextKey(t)) p->kind = Dest::kString;
        break;
      case PlanKind::kNumber:
        p->kind = Dest::kNumber;
        break;
      case PlanKind::kBytes:
      case PlanKind::kSlice:
        // Byte lists read a string as base64: only arrays are decoded into them here.
        if (t->ops.resize && t->ops.len && t->ops.mutable_data) {
          p->kind = Dest::kSlice;
          p->elem = build(dp->elem);
          p->esize = dp->elem->size;
        }
        break;
      case PlanKind::kArray:
        p->kind = Dest::kArray;
        p->elem = build(dp->elem);
        p->esize = dp->elem->size;
        p->alen = dp->alen;
        break;
      case PlanKind::kMap: {
        const TypeDesc* k = dp->key;
        p->kind = Dest::kMap;
        p->open = dp->keyKind == Kind::kString && k != nullptr && k->kind == Kind::kString &&
                  k->size == sizeof(std::string) && !dp->keyText && !dp->keyJSON &&
                  k != base::TypeOf<pellam::json::Number>() && t->ops.store && t->ops.clear;
        p->elem = build(dp->elem);
        break;
      }
      case PlanKind::kStruct:
        p->kind = Dest::kStruct;
        p->st = dp->st;
        p->open = recordEligible(t, dp->st);
        if (p->open) {
          p->fields.resize(dp->st->fields.size());
          for (std::size_t f = 0; f < p->fields.size(); ++f) {
            p->fields[f].offset = dp->st->fields[f].offset;
            p->fields[f].plan = build(dp->st->plans[f]);
          }
        }
        break;
      case PlanKind::kPointer:
        // A target with its own reader, or a reference that cannot make its target: the text
        // path decides.
        if (!dp->unm && !dp->text && t->ops.alloc && t->ops.deref && t->ops.reset) {
          p->kind = Dest::kPointer;
          p->elem = build(dp->elem);
        }
        break;
      case PlanKind::kDynamic:
        p->kind = Dest::kDynamic;
        break;
      case PlanKind::kRaw:
        if (t == base::TypeOf<pellam::json::RawMessage>()) p->kind = Dest::kRaw;
        break;
      default:
        break;  // readers, unsupported kinds
    }
    return p;
  }

 private:
  std::unordered_map<const DecPlan*, Plan*> memo_;
};

// Sets holdsAny on new plans; they may refer to each other in cycles, and to finished plans.
void markHoldsAny(const std::vector<Plan*>& made) {
  for (bool changed = true; changed;) {
    changed = false;
    for (Plan* p : made) {
      if (p->holdsAny) continue;
      bool any = p->kind == Dest::kDynamic || (p->elem != nullptr && p->elem->holdsAny);
      for (const FieldSlot& f : p->fields) any = any || f.plan->holdsAny;
      if (any) {
        p->holdsAny = true;
        changed = true;
      }
    }
  }
}

// The plan of the value a reference type t points to, or nullptr when t is not a reference.
const Plan* planFor(const TypeDesc* t) {
  if (t == nullptr || t->kind != Kind::kPointer) return nullptr;
  const TypeDesc* et = t->elem();
  if (const Plan* p = planTable().load(et)) return p;
  const DecPlan* root = pellam::json::rootDecPlan(t);
  std::lock_guard lock(planArena().mu);
  if (const Plan* p = planTable().load(et)) return p;
  PlanBuilder b;
  const Plan* p = b.build(root->elem);
  if (root->unm || root->text) {
    // The target reads its own JSON; rootDecPlan gave its plain plan.
    auto owned = std::make_unique<Plan>();
    owned->typ = et;
    p = owned.get();
    planArena().plans.push_back(std::move(owned));
    return planTable().loadOrStore(et, p);
  }
  markHoldsAny(b.made);
  for (Plan* m : b.made) planTable().loadOrStore(m->typ, m);
  return planTable().load(et);
}

// ---- numbers ----

// x's JavaScript text.
std::string_view jsText(double x, char (&buf)[syntax::kNumberTextMax]) {
  char* end = syntax::FormatNumber(x, buf);
  return {buf, static_cast<std::size_t>(end - buf)};
}

// A whole number into an integer of kind k, with the library's range check.
bool storeWhole(Kind k, std::int64_t n, void* dst) {
  pellam::json::IntScan scan;
  scan.literal = true;
  scan.digits = 1;  // the magnitude is exact
  scan.negative = n < 0;
  scan.magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  return pellam::json::storeScannedInt(scan, {}, k, dst);
}

// A number text read as a 32-bit float the library's way (false: out of range).
bool storeFloat32(std::string_view text, void* dst) {
  double d = 0;
  if (!pellam::json::parseFloatAt(text, 32, &d)) return false;
  *static_cast<float*>(dst) = static_cast<float>(d);
  return true;
}

constexpr double kTwo53 = 9007199254740992.0;
constexpr double kTwo63 = 9223372036854775808.0;

// ---- the decoder ----

class Decoder {
 public:
  // copyHosts: the destination holds a dynamic slot, so the pre-pass copies host-backed values.
  Decoder(RealmState& rs, bool hostExport, bool copyHosts)
      : rs_(rs), probe_(rs), host_(hostExport), copyHosts_(copyHosts) {}

  base::Error err;
  std::uint64_t estimate = 0;

  VKind kind(Value v) {
    return host_ ? decoding::hostKind(rs_, v) : decoding::scriptKind(rs_, probe_, v);
  }

  void restart() {
    ticks_ = kTicks;
    estimate = 0;
  }

  // ---- the pre-pass ----

  bool plain(Value v, int depth) {
    if (depth >= kMaxDirectDepth || !tick()) return false;
    switch (kind(v)) {
      case VKind::kNone:
        return false;
      case VKind::kHost: {
        Object* o = asObject(v);
        if (!copyHosts_) return hostPlain(hostSrc(o), depth);
        base::Dynamic copy;
        if (!hostCopy(hostSrc(o), depth, copy)) return false;
        copies_.push_back({o, std::move(copy)});
        return true;
      }
      case VKind::kString:
        estimate += quotedMax(object::AsString(v));
        return true;
      case VKind::kObject: {
        estimate += 2;
        if (estimate > kMaxEstimate) return false;
        return decoding::eachMember(rs_, asObject(v), [&](object::String* k, Value m) {
          estimate += 6 * static_cast<std::uint64_t>(k->Len()) + 4;
          return plain(m, depth + 1);
        });
      }
      case VKind::kArray: {
        Object* a = asObject(v);
        if (!decoding::denseArray(a)) return false;
        estimate += a->aux + 2;
        if (estimate > kMaxEstimate) return false;
        const object::ElemStore* es = a->elements();
        for (std::uint32_t i = 0; i < a->aux; ++i) {
          if (object::IsHole(es->p[i]) || !plain(es->p[i], depth + 1)) return false;
        }
        return true;
      }
      default:
        estimate += 25;
        return true;
    }
  }

  // ---- the decode ----

  bool value(Value v, const Plan* p, void* dst, int depth) {
    if (depth >= kMaxDirectDepth || !tick()) return false;
    const VKind k = kind(v);
    if (k == VKind::kNone) return false;
    return valueAs(v, k, p, dst, depth);
  }

 private:
  bool tick() { return --ticks_ > 0 || checkpoint(); }
  bool spend(std::uint64_t n) {
    ticks_ -= static_cast<std::int64_t>(std::min<std::uint64_t>(n, 1u << 30));
    return ticks_ > 0 || checkpoint();
  }
  bool checkpoint() {
    ticks_ = kTicks;
    if (!host_) {
      err = rs_.interrupt.load(std::memory_order_relaxed) < 0 ? rs_.realm->CheckInterrupt()
                                                              : base::Error();
    }
    return !err && estimate <= kMaxEstimate;
  }

  static std::uint64_t quotedMax(object::String* s) {
    const auto n = static_cast<std::uint64_t>(s->Len());
    return (s->json == 1 ? n : 6 * n) + 2;
  }

  static std::string_view hostText(object::String* s, std::string& scratch) {
    if (auto [bytes, ascii] = s->ASCII(); ascii) return bytes;
    scratch = s->HostString();
    return scratch;
  }

  bool valueAs(Value v, VKind k, const Plan* p, void* dst, int depth) {
    if (p->kind == Dest::kDecline) return false;
    if (p->kind == Dest::kRaw) return rawInto(v, k, static_cast<pellam::json::RawMessage*>(dst));
    // A host-backed object reaches only dynamic slots (and raw text) directly.
    if (k == VKind::kHost && p->kind != Dest::kDynamic && p->kind != Dest::kPointer) return false;
    if (k == VKind::kAbsent || k == VKind::kNull) {
      switch (p->kind) {
        case Dest::kSlice:
          p->typ->ops.resize(dst, 0);
          break;
        case Dest::kMap:
          p->typ->ops.clear(dst);
          break;
        case Dest::kPointer:
          p->typ->ops.reset(dst);
          break;
        case Dest::kDynamic: {
          auto* d = static_cast<base::Dynamic*>(dst);
          if (d->is_boxed()) return false;  // the library may decode into what it refers to
          *d = base::Dynamic();
          break;
        }
        default:
          break;  // everything else keeps its value
      }
      return true;
    }
    switch (p->kind) {
      case Dest::kPointer: {
        void* target = const_cast<void*>(p->typ->ops.deref(dst));
        if (target == nullptr) target = p->typ->ops.alloc(dst);
        return valueAs(v, k, p->elem, target, depth);
      }
      case Dest::kDynamic: {
        auto* d = static_cast<base::Dynamic*>(dst);
        if (d->is_boxed()) return false;
        base::Dynamic out;
        if (!any(v, k, depth, out)) return false;
        *d = std::move(out);
        return true;
      }
      case Dest::kBool:
        if (k != VKind::kBool) return false;
        *static_cast<bool*>(dst) = object::AsBool(v);
        return true;
      case Dest::kString: {
        if (k != VKind::kString) return false;
        std::string scratch;
        const std::string_view t = hostText(object::AsString(v), scratch);
        if (t.data() == scratch.data()) {
          *static_cast<std::string*>(dst) = std::move(scratch);
        } else {
          static_cast<std::string*>(dst)->assign(t);
        }
        return true;
      }
      case Dest::kMap:
      case Dest::kStruct:
        if (k != VKind::kObject || !p->open) return false;
        return host_ ? hostObject(asObject(v), p, dst, depth)
                     : scriptObject(asObject(v), p, dst, depth);
      case Dest::kSlice:
      case Dest::kArray:
        if (k != VKind::kArray) return false;
        return array(asObject(v), p, dst, depth);
      default:
        if (k != VKind::kNumber) return false;
        return host_ ? hostNumber(object::AsNumber(v), p, dst)
                     : scriptNumber(object::AsNumber(v), p, dst);
    }
  }

  // Raw JSON text receives the value's text as the mode's writer writes it (null for absent and
  // null values): the library copies exactly that text out of the whole value's. The pre-pass
  // made sure no script runs on the way.
  bool rawInto(Value v, VKind k, pellam::json::RawMessage* dst) {
    std::string text;
    if (k == VKind::kAbsent || k == VKind::kNull) {
      text = "null";
    } else if (host_) {
      auto h = ToHostStrict(*rs_.realm, v);
      if (!h) return false;
      auto t = pellam::json::Marshal(*h);
      if (!t) return false;
      text = std::move(*t);
    } else {
      auto wrote = WriteJSON(*rs_.realm, text, v, false);
      if (!wrote) {
        err = std::move(wrote.error());
        return false;
      }
      if (!*wrote) text = "null";
    }
    *dst = pellam::json::RawMessage(base::DynamicText(text));
    return true;
  }

  // Numbers as the library reads JSON.stringify's text of them.
  static bool scriptNumber(double x, const Plan* p, void* dst) {
    char buf[syntax::kNumberTextMax];
    switch (p->kind) {
      case Dest::kInt:
      case Dest::kUint:
        if (x != std::trunc(x)) return false;
        if (std::fabs(x) < kTwo53) return storeWhole(p->hk, static_cast<std::int64_t>(x), dst);
        return pellam::json::storeInt(jsText(x, buf), p->hk, dst);
      case Dest::kFloat32:
        return storeFloat32(jsText(x, buf), dst);
      case Dest::kFloat64:
        *static_cast<double*>(dst) = x + 0.0;
        return true;
      case Dest::kNumber:
        static_cast<std::string*>(dst)->assign(jsText(x, buf));
        return true;
      default:
        return false;
    }
  }

  // Numbers as the library reads its own text of ToHostStrict's host number: a 64-bit integer
  // for whole numbers in range (not -0), else a double, whose text is JavaScript's except that
  // -0 keeps its sign.
  static bool hostNumber(double x, const Plan* p, void* dst) {
    char buf[syntax::kNumberTextMax];
    const bool whole =
        x == std::trunc(x) && x >= -kTwo63 && x < kTwo63 && !(x == 0 && std::signbit(x));
    if (whole) {
      const auto n = static_cast<std::int64_t>(x);
      switch (p->kind) {
        case Dest::kInt:
        case Dest::kUint:
          return storeWhole(p->hk, n, dst);
        case Dest::kFloat32:
          *static_cast<float*>(dst) = static_cast<float>(x);
          return true;
        case Dest::kFloat64:
          *static_cast<double*>(dst) = x;
          return true;
        case Dest::kNumber:
          static_cast<std::string*>(dst)->assign(std::to_string(n));
          return true;
        default:
          return false;
      }
    }
    if (p->kind == Dest::kFloat64) {
      *static_cast<double*>(dst) = x;
      return true;
    }
    const std::string_view t = x == 0 ? std::string_view("-0") : jsText(x, buf);
    switch (p->kind) {
      case Dest::kInt:
      case Dest::kUint:
        return pellam::json::storeInt(t, p->hk, dst);
      case Dest::kFloat32:
        return storeFloat32(t, dst);
      case Dest::kNumber:
        static_cast<std::string*>(dst)->assign(t);
        return true;
      default:
        return false;
    }
  }

  // Script-JSON mode: members in property order, absent ones left out.
  bool scriptObject(Object* o, const Plan* p, void* dst, int depth) {
    std::string scratch;
    return decoding::eachMember(rs_, o, [&](object::String* key, Value m) {
      const VKind k = kind(m);
      if (k == VKind::kNone) return false;
      if (k == VKind::kAbsent) return true;
      return member(hostText(key, scratch), m, k, p, dst, depth);
    });
  }

  bool member(std::string_view key, Value m, VKind k, const Plan* p, void* dst, int depth) {
    if (p->kind == Dest::kStruct) {
      const int f = pellam::json::lookup(p->st, key);
      if (f < 0) return true;
      const FieldSlot& fs = p->fields[static_cast<std::size_t>(f)];
      return memberValue(m, k, fs.plan, static_cast<char*>(dst) + fs.offset, depth + 1);
    }
    const std::string keyText(key);
    void* e = p->typ->ops.store(dst, &keyText);
    p->elem->typ->ops.reset(e);
    return memberValue(m, k, p->elem, e, depth + 1);
  }

  // value() for a member already classified.
  bool memberValue(Value m, VKind k, const Plan* p, void* dst, int depth) {
    if (depth >= kMaxDirectDepth || !tick()) return false;
    return valueAs(m, k, p, dst, depth);
  }

  // The members of an object as ToHostStrict and the library's writer give them: sorted by the
  // bytes of their host texts; of equal texts (lone surrogates become U+FFFD) the last one. They
  // are gathered on one stack per decode (nested objects above their parent's), so that objects
  // cost no allocation of their own; a Members range gives them back and drops them.
  struct HostMember {
    std::string key;
    Value v;
  };
  class Members {
   public:
    Members(std::vector<HostMember>& stack) : stack_(stack), begin_(stack.size()) {}
    ~Members() { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(begin_), stack_.end()); }
    Members(const Members&) = delete;
    Members& operator=(const Members&) = delete;
    std::size_t begin() const { return begin_; }
    std::size_t end = 0;
    // Member i, moved out: decoding it may push onto the stack and move its storage.
    HostMember take(std::size_t i) { return std::move(stack_[i]); }

   private:
    std::vector<HostMember>& stack_;
    std::size_t begin_;
  };

  bool hostMembers(Object* o, Members& ms) {
    std::vector<HostMember>& out = memberStack_;
    const auto first = static_cast<std::ptrdiff_t>(ms.begin());
    bool sorted = true;
    if (!decoding::eachMember(rs_, o, [&](object::String* key, Value m) {
          std::string scratch;
          std::string_view t = hostText(key, scratch);
          out.push_back(
              HostMember{t.data() == scratch.data() ? std::move(scratch) : std::string(t), m});
          if (out.size() > ms.begin() + 1 && !(out[out.size() - 2].key < out.back().key)) {
            sorted = false;
          }
          return true;
        })) {
      return false;
    }
    if (!sorted) {
      std::stable_sort(out.begin() + first, out.end(),
                       [](const HostMember& a, const HostMember& b) { return a.key < b.key; });
      std::size_t w = ms.begin();
      for (std::size_t i = ms.begin(); i < out.size(); ++i) {
        if (i + 1 < out.size() && out[i + 1].key == out[i].key) continue;
        if (w != i) out[w] = std::move(out[i]);
        ++w;
      }
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(w), out.end());
    }
    ms.end = out.size();
    return true;
  }

  bool hostObject(Object* o, const Plan* p, void* dst, int depth) {
    Members ms(memberStack_);
    if (!hostMembers(o, ms)) return false;
    for (std::size_t i = ms.begin(); i < ms.end; ++i) {
      if (p->kind == Dest::kStruct && pellam::json::lookup(p->st, memberStack_[i].key) < 0) {
        continue;
      }
      const HostMember m = ms.take(i);
      const VKind k = kind(m.v);
      if (k == VKind::kNone || !member(m.key, m.v, k, p, dst, depth)) return false;
    }
    return true;
  }

  bool array(Object* a, const Plan* p, void* dst, int depth) {
    if (!decoding::denseArray(a)) return false;
    const std::size_t n = a->aux;
    const object::ElemStore* es = a->elements();
    if (p->kind == Dest::kArray) {
      for (std::size_t i = 0; i < n && i < p->alen; ++i) {
        if (object::IsHole(es->p[i])) return false;
        if (!value(es->p[i], p->elem, static_cast<char*>(dst) + i * p->esize, depth + 1)) {
          return false;
        }
      }
      for (std::size_t j = n; j < p->alen; ++j) {
        p->elem->typ->ops.reset(static_cast<char*>(dst) + j * p->esize);
      }
      return true;
    }
    const TypeDesc* t = p->typ;
    const std::size_t had = t->ops.len(dst);
    if (n > had || n == 0) t->ops.resize(dst, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (object::IsHole(es->p[i])) return false;
      void* at = static_cast<char*>(t->ops.mutable_data(dst)) + i * p->esize;
      if (!value(es->p[i], p->elem, at, depth + 1)) return false;
    }
    if (had > n) t->ops.resize(dst, n);
    return true;
  }

  // A value for a dynamic slot, as the library decodes JSON into one.
  bool any(Value v, VKind k, int depth, base::Dynamic& out) {
    switch (k) {
      case VKind::kAbsent:
      case VKind::kNull:
        out = base::Dynamic();
        return true;
      case VKind::kBool:
        out = base::Dynamic(object::AsBool(v));
        return true;
      case VKind::kNumber: {
        const double x = object::AsNumber(v);
        out = base::Dynamic(host_ ? x : x + 0.0);
        return true;
      }
      case VKind::kString: {
        std::string scratch;
        out = base::Dynamic(base::DynamicText(hostText(object::AsString(v), scratch)));
        return true;
      }
      case VKind::kArray: {
        if (depth >= kMaxDirectDepth) return false;
        Object* a = asObject(v);
        if (!decoding::denseArray(a) || !spend(a->aux + 1)) return false;
        const object::ElemStore* es = a->elements();
        base::DynamicArray list;
        list.resize(a->aux);
        for (std::uint32_t i = 0; i < a->aux; ++i) {
          const Value e = es->p[i];
          const VKind ek = object::IsHole(e) ? VKind::kNone : kind(e);
          if (ek == VKind::kNone || !any(e, ek, depth + 1, list[i])) return false;
        }
        out = base::Dynamic(std::move(list));
        return true;
      }
      case VKind::kObject: {
        if (depth >= kMaxDirectDepth) return false;
        Object* o = asObject(v);
        if (!spend(o->keyCountHint() + 1)) return false;
        base::DynamicObject map;
        auto put = [&](std::string_view key, Value m) {
          const VKind mk = kind(m);
          if (mk == VKind::kNone) return false;
          if (mk == VKind::kAbsent && !host_) return true;
          base::Dynamic e;
          if (!any(m, mk, depth + 1, e)) return false;
          map.Set(base::DynamicText(key), std::move(e));
          return true;
        };
        if (host_) {
          Members ms(memberStack_);
          if (!hostMembers(o, ms)) return false;
          map.reserve(ms.end - ms.begin());
          for (std::size_t i = ms.begin(); i < ms.end; ++i) {
            const HostMember m = ms.take(i);
            if (!put(m.key, m.v)) return false;
          }
        } else {
          std::string scratch;
          if (!decoding::eachMember(rs_, o, [&](object::String* key, Value m) {
                return put(hostText(key, scratch), m);
              })) {
            return false;
          }
        }
        out = base::Dynamic(std::move(map));
        return true;
      }
      case VKind::kHost:
        return hostAny(asObject(v), depth, out);
      default:
        return false;
    }
  }

  // ---- host-backed values ----
  //
  // An untouched (script-JSON mode) or unchanged (host-export mode) host-backed object is read
  // from its host source, never materialised. hostPlain checks a source for a destination without
  // dynamic slots (only raw text can take it there); hostCopy makes the dynamic value the mode's
  // text would decode to. Both count the text's estimate and ticks as the walk of script values
  // does, and fail on anything whose text could come out otherwise.

  // Opening a container of n entries.
  bool open(std::size_t n) { return spend(n + 1) && estimate <= kMaxEstimate; }
  // A long text costs a tick per 4096 bytes.
  bool longText(std::size_t len) { return len < kTicks || spend(len / kTicks); }

  template <typename T>
  static bool boxedAs(const base::Dynamic::Boxed& b, double& x) {
    if (b.type != base::TypeOf<T>()) return false;
    x = static_cast<double>(*static_cast<const T*>(b.data.get()));
    return true;
  }

  // The number a boxed integer of a plain integer type stands for (narrow: also the types below
  // 64 bits, which the pre-pass of a destination without dynamic slots refuses).
  static bool boxedInteger(const base::Dynamic::Boxed& b, bool narrow, double& x) {
    if (b.data == nullptr) return false;
    if (boxedAs<std::int64_t>(b, x) || boxedAs<std::uint64_t>(b, x)) return true;
    return narrow && (boxedAs<std::int8_t>(b, x) || boxedAs<std::int16_t>(b, x) ||
                      boxedAs<std::int32_t>(b, x) || boxedAs<std::uint8_t>(b, x) ||
                      boxedAs<std::uint16_t>(b, x) || boxedAs<std::uint32_t>(b, x));
  }

  // The container a boxed value of a host kind holds (the box keeps it alive), or nullptr.
  static const void* hostContainer(std::uint8_t kind, const base::Dynamic::Boxed& b) {
    return b.data == nullptr ? nullptr : hostPeek(kind, b.data.get());
  }

  bool hostPlain(const base::Dynamic& d, int depth) {
    if (depth >= kMaxDirectDepth) return false;
    if (d.is_null() || d.is_bool() || d.is_int() || d.is_uint()) {
      estimate += 25;
      return true;
    }
    if (d.is_double()) {
      estimate += 25;
      return !host_ || std::isfinite(d.as_double());
    }
    if (d.is_string()) {
      estimate += 6 * static_cast<std::uint64_t>(d.as_string().size()) + 2;
      return true;
    }
    if (!d.is_boxed()) return false;
    const base::Dynamic::Boxed& b = d.as_boxed();
    double x = 0;
    if (boxedInteger(b, false, x)) {
      estimate += 25;
      return true;
    }
    const std::uint8_t kind = hostKindOf(b.type);
    if (kind == 0) return false;
    const void* src = hostContainer(kind, b);
    if (src == nullptr) {
      estimate += 4;
      return true;
    }
    auto keyed = [&](std::string_view key) {
      estimate += 6 * static_cast<std::uint64_t>(key.size()) + 4;
    };
    switch (kind) {
      case kHostAnyMap: {
        const auto& m = *static_cast<const HostAnyMap*>(src);
        estimate += 4;
        if (!open(m.size())) return false;
        for (const auto& [k, v] : m) {
          keyed(k);
          if (!hostPlain(v, depth + 1)) return false;
        }
        return true;
      }
      case kHostTextMap: {
        const auto& m = *static_cast<const HostTextMap*>(src);
        estimate += 4;
        if (!open(m.size())) return false;
        for (const auto& [k, v] : m) {
          estimate += 6 * static_cast<std::uint64_t>(k.size() + v.size()) + 6;
        }
        return true;
      }
      case kHostListMap: {
        const auto& m = *static_cast<const HostListMap*>(src);
        estimate += 4;
        if (!open(m.size())) return false;
        for (const auto& [k, v] : m) {
          keyed(k);
          if (!stringsPlain(v)) return false;
        }
        return true;
      }
      case kHostTextList:
        return stringsPlain(*static_cast<const HostTextList*>(src));
      case kHostAnyList: {
        const auto& l = *static_cast<const HostAnyList*>(src);
        estimate += l.size() + 2;
        if (!open(l.size())) return false;
        for (const base::Dynamic& e : l) {
          if (!hostPlain(e, depth + 1)) return false;
        }
        return true;
      }
      default: {
        const auto& l = *static_cast<const HostMapList*>(src);
        estimate += l.size() + 2;
        if (!open(l.size())) return false;
        for (const auto& m : l) {
          if (!hostPlain(base::Dynamic::Box(m), depth + 1)) return false;
        }
        return true;
      }
    }
  }

  bool stringsPlain(const HostTextList& l) {
    estimate += l.size() + 2;
    if (!open(l.size())) return false;
    for (const std::string& t : l) estimate += 6 * static_cast<std::uint64_t>(t.size()) + 2;
    return true;
  }

  static bool validText(std::string_view t) {
    for (const char c : t) {
      if (static_cast<unsigned char>(c) >= 0x80) return base::utf8::Valid(t);
    }
    return true;
  }

  // A host text as a dynamic value: valid UTF-8 only (elsewhere the two modes replace bytes).
  bool hostString(std::string_view t, base::Dynamic& out) {
    if (!longText(t.size()) || !validText(t)) return false;
    estimate += 6 * static_cast<std::uint64_t>(t.size()) + 2;
    out = base::Dynamic(base::DynamicText(t));
    return true;
  }

  // A number as the mode's text reads back into a dynamic slot: script-JSON mode writes NaN and
  // the infinities as null and -0 as 0; the JSON library refuses the former and keeps the sign.
  bool hostNumberCopy(double x, base::Dynamic& out) {
    estimate += 25;
    if (!std::isfinite(x)) {
      if (host_) return false;
      out = base::Dynamic();
      return true;
    }
    out = base::Dynamic(host_ ? x : x + 0.0);
    return true;
  }

  bool hostCopy(const base::Dynamic& d, int depth, base::Dynamic& out) {
    if (depth >= kMaxDirectDepth) return false;
    if (d.is_null() || d.is_bool()) {
      estimate += 25;
      out = d.is_null() ? base::Dynamic() : base::Dynamic(d.as_bool());
      return true;
    }
    if (d.is_int()) return hostNumberCopy(static_cast<double>(d.as_int()), out);
    if (d.is_uint()) return hostNumberCopy(static_cast<double>(d.as_uint()), out);
    if (d.is_double()) return hostNumberCopy(d.as_double(), out);
    if (d.is_string()) return hostString(d.as_string(), out);
    if (!d.is_boxed()) return false;
    const base::Dynamic::Boxed& b = d.as_boxed();
    if (const std::uint8_t kind = hostKindOf(b.type); kind != 0) {
      return hostContainerCopy(kind, b, depth, out);
    }
    double x = 0;
    if (boxedInteger(b, true, x)) return hostNumberCopy(x, out);
    if (b.data == nullptr) return false;
    if (b.type == base::TypeOf<float>()) {
      const float f = *static_cast<const float*>(b.data.get());
      if (!std::isfinite(f) || !host_) return hostNumberCopy(f, out);
      // The JSON library writes the shortest text that reads back as the same float.
      auto text = pellam::json::Marshal(d);
      double y = 0;
      if (!text || !pellam::json::parseFloatAt(*text, 64, &y)) return false;
      return hostNumberCopy(y, out);
    }
    if (boxedAs<double>(b, x)) return hostNumberCopy(x, out);
    if (b.type == base::TypeOf<std::string>()) {
      return hostString(*static_cast<const std::string*>(b.data.get()), out);
    }
    return false;
  }

  bool hostContainerCopy(std::uint8_t kind, const base::Dynamic::Boxed& b, int depth,
                         base::Dynamic& out) {
    const void* src = hostContainer(kind, b);
    if (src == nullptr) {
      // An absent map is null in both modes; an absent list is [] to scripts, null to the host.
      if (!hostKindIsList(kind) || host_) {
        estimate += 4;
        out = base::Dynamic();
        return true;
      }
      estimate += 2;
      out = base::Dynamic(base::DynamicArray());
      return open(0);
    }
    switch (kind) {
      case kHostAnyMap:
        return hostMap(*static_cast<const HostAnyMap*>(src), depth, out,
                       [&](const base::Dynamic& v, base::Dynamic& o) { return hostCopy(v, depth + 1, o); });
      case kHostTextMap:
        return hostMap(*static_cast<const HostTextMap*>(src), depth, out,
                       [&](const std::string& v, base::Dynamic& o) { return hostString(v, o); });
      case kHostListMap:
        return hostMap(*static_cast<const HostListMap*>(src), depth, out,
                       [&](const HostTextList& v, base::Dynamic& o) { return hostStrings(v, o); });
      case kHostTextList:
        return hostStrings(*static_cast<const HostTextList*>(src), out);
      case kHostAnyList:
        return hostList(*static_cast<const HostAnyList*>(src), out,
                        [&](const base::Dynamic& e, base::Dynamic& o) { return hostCopy(e, depth + 1, o); });
      default:
        return hostList(*static_cast<const HostMapList*>(src), out,
                        [&](const std::shared_ptr<const HostAnyMap>& m, base::Dynamic& o) {
                          return hostCopy(base::Dynamic::Box(m), depth + 1, o);
                        });
    }
  }

  template <typename List, typename Copy>
  bool hostList(const List& l, base::Dynamic& out, Copy&& copy) {
    estimate += l.size() + 2;
    if (!open(l.size())) return false;
    base::DynamicArray list;
    list.resize(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (!copy(l[i], list[i])) return false;
    }
    out = base::Dynamic(std::move(list));
    return true;
  }

  bool hostStrings(const HostTextList& l, base::Dynamic& out) {
    return hostList(l, out, [&](const std::string& t, base::Dynamic& o) { return hostString(t, o); });
  }

  // A host map as a dynamic object, its members in the order of the mode's text: the script
  // JSON writer puts array-index keys first (in index order, as the materialised object holds
  // them) and the others in byte order; the JSON library sorts all keys by their bytes.
  template <typename Map, typename Copy>
  bool hostMap(const Map& m, int depth, base::Dynamic& out, Copy&& copy) {
    if (depth >= kMaxDirectDepth - 1) return false;
    estimate += 4;
    if (!open(m.size())) return false;
    // The entries in order, on one stack per decode (nested maps above their parent's); read by
    // position, as copying a value may push onto the stack and move it.
    const std::size_t first = keyStack_.size();
    for (const auto& e : m) {
      if (!validText(e.first)) {
        keyStack_.resize(first);
        return false;
      }
      keyStack_.push_back({host_ ? -1 : hostIndexKey(e.first), e.first, &e.second});
    }
    std::sort(keyStack_.begin() + static_cast<std::ptrdiff_t>(first), keyStack_.end(),
              [](const HostKey& a, const HostKey& b) {
                if ((a.index < 0) != (b.index < 0)) return a.index >= 0;
                if (a.index >= 0) return a.index < b.index;
                return a.key < b.key;
              });
    base::DynamicMembers members;
    members.reserve(m.size());
    bool ok = true;
    for (std::size_t i = first; ok && i < first + m.size(); ++i) {
      const HostKey k = keyStack_[i];
      estimate += 6 * static_cast<std::uint64_t>(k.key.size()) + 4;
      base::Dynamic v;
      ok = copy(*static_cast<const typename Map::mapped_type*>(k.value), v);
      if (ok) members.emplace_back(base::DynamicText(k.key), std::move(v));
    }
    keyStack_.resize(first);
    if (!ok) return false;
    out = base::Dynamic(base::DynamicObject::Adopt(std::move(members)));
    return true;
  }

  // A dynamic slot's value for a host-backed object: the pre-pass's copy, else a copy made now.
  // Copies are mostly met in the order the pre-pass made them; any other order (a writer that
  // sorts members) finds them through an index by object, made on the first miss. Copies of one
  // object are equal, so any one not yet taken will do.
  bool hostAny(Object* o, int depth, base::Dynamic& out) {
    if (nextCopy_ < copies_.size() && copies_[nextCopy_].o == o && !copies_[nextCopy_].taken) {
      take(nextCopy_++, out);
      return true;
    }
    for (std::size_t i = copies_.size(); i-- > indexed_;) {
      if (!copies_[i].taken) copyIndex_[copies_[i].o].push_back(i);
    }
    indexed_ = copies_.size();
    if (auto it = copyIndex_.find(o); it != copyIndex_.end()) {
      while (!it->second.empty()) {
        const std::size_t i = it->second.back();
        it->second.pop_back();
        if (!copies_[i].taken) {
          take(i, out);
          return true;
        }
      }
    }
    return hostCopy(hostSrc(o), depth, out);
  }

  void take(std::size_t i, base::Dynamic& out) {
    copies_[i].taken = true;
    out = std::move(copies_[i].g);
  }

  struct HostCopy {
    Object* o;
    base::Dynamic g;
    bool taken = false;
  };
  struct HostKey {
    std::int64_t index;  // script-JSON mode: the array index the key names, else -1
    std::string_view key;
    const void* value;
  };

  RealmState& rs_;
  decoding::ToJSONProbe probe_;
  bool host_;
  std::vector<HostMember> memberStack_;
  std::int64_t ticks_ = kTicks;
  bool copyHosts_;
  std::vector<HostCopy> copies_;
  std::size_t nextCopy_ = 0;
  std::unordered_map<Object*, std::vector<std::size_t>> copyIndex_;
  std::size_t indexed_ = 0;  // copies_ below this are in copyIndex_
  std::vector<HostKey> keyStack_;
};

// Steps shared by both modes: the plan, the pre-pass, the estimate, the decode.
DirectResult decode(Realm& realm, Value v, const TypeDesc* t, void* target, bool hostExport) {
  if (target == nullptr) return {};
  const Plan* p = planFor(t);
  if (p == nullptr || p->kind == Dest::kDecline) return {};
  Decoder d(realm.state(), hostExport, p->holdsAny);
  if (!d.plain(v, 0)) return {false, std::move(d.err)};
  if (d.estimate > kMaxEstimate) return {};
  d.restart();
  const bool ok = d.value(v, p, target, 0);
  if (d.err) return {false, std::move(d.err)};
  return {ok, {}};
}

bool prePass(Realm& realm, Value v, bool hostExport) {
  Decoder d(realm.state(), hostExport, false);
  return d.plain(v, 0) && d.estimate <= kMaxEstimate;
}

}  // namespace

DirectResult Unmarshal(Realm& realm, Value v, const TypeDesc* t, void* target) {
  return decode(realm, v, t, target, false);
}

bool ToHostInto(Realm& realm, Value v, const TypeDesc* t, void* target) {
  return decode(realm, v, t, target, true).decoded;
}

bool CanUnmarshalDirect(Realm& realm, Value v) { return prePass(realm, v, false); }
bool CanToHostIntoDirect(Realm& realm, Value v) { return prePass(realm, v, true); }

}  // namespace zolt::engine
