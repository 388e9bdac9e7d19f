// Eager conversion between host values (base::Dynamic and described types) and script values:
// FromHost walks a host value and builds the script value, ToHost and ToHostStrict walk a script
// value and build the host value. Both keep a table of the containers met so far: a shared
// container is converted once, a cycle is found at its closing edge.
#include "zolt/engine/host_convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <utility>

#include "base/errorf.h"
#include "base/time.h"
#include "pellam/json/json.h"
#include "zolt/engine/builtin_array.h"
#include "zolt/engine/builtin_binary.h"
#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/builtin_json.h"
#include "zolt/engine/host_lazy.h"
#include "zolt/engine/host_lazy_internal.h"
#include "zolt/engine/json_host.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/memory.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert.h"
#include "zolt/object/module_namespace.h"
#include "zolt/object/proxy.h"
#include "zolt/object/realm_ops.h"
#include "zolt/object/string.h"
#include "zolt/object/symbol.h"
#include "zolt/object/typed_array.h"

namespace zolt::gc {

namespace {

base::Result<std::string> handleHasNoJSON(const void*) {
  return std::unexpected(base::New("zolt: a script value handle has no JSON form"));
}

template <typename T>
base::TypeDesc handleDesc(std::string name) {
  base::TypeDesc x;
  base::detail::SetCommon<T>(x, base::Kind::kStruct, std::move(name));
  x.hooks.val_marshal_json = &handleHasNoJSON;
  return x;
}

}  // namespace

const base::TypeDesc* BaseDescribe(base::TypeTag<Value>) {
  static const base::TypeDesc d = [] {
    base::TypeDesc x = handleDesc<Value>("zolt::Value");
    x.ops.is_zero_value = [](const void*) { return false; };
    return x;
  }();
  return &d;
}

const base::TypeDesc* BaseDescribe(base::TypeTag<Persistent<Value>>) {
  static const base::TypeDesc d = [] {
    base::TypeDesc x = handleDesc<Persistent<Value>>("zolt::gc::Persistent<Value>");
    x.ops.is_zero_value = [](const void* p) { return !*static_cast<const Persistent<Value>*>(p); };
    return x;
  }();
  return &d;
}

}  // namespace zolt::gc

namespace zolt::engine {

using base::Dynamic;
using base::DynamicArray;
using base::DynamicObject;
using base::DynamicText;
using base::Kind;
using base::TypeDesc;
using object::Object;

// ---- the host types of the model ----

std::string BigInteger::String() const {
  // Repeated division by 10^9 over 32-bit halves of the words, least significant first.
  std::vector<std::uint32_t> n;
  n.reserve(2 * magnitude.size());
  for (std::uint64_t w : magnitude) {
    n.push_back(static_cast<std::uint32_t>(w));
    n.push_back(static_cast<std::uint32_t>(w >> 32));
  }
  while (!n.empty() && n.back() == 0) n.pop_back();
  if (n.empty()) return "0";
  constexpr std::uint32_t kChunk = 1000000000;
  std::vector<std::uint32_t> chunks;
  while (!n.empty()) {
    std::uint64_t rem = 0;
    for (std::size_t i = n.size(); i-- > 0;) {
      const std::uint64_t cur = (rem << 32) | n[i];
      n[i] = static_cast<std::uint32_t>(cur / kChunk);
      rem = cur % kChunk;
    }
    chunks.push_back(static_cast<std::uint32_t>(rem));
    while (!n.empty() && n.back() == 0) n.pop_back();
  }
  std::string out = negative ? "-" : "";
  out += std::to_string(chunks.back());
  for (std::size_t i = chunks.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(chunks[i]);
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

const base::TypeDesc* BaseDescribe(base::TypeTag<BigInteger>) {
  static const TypeDesc d = [] {
    TypeDesc x;
    base::detail::SetCommon<BigInteger>(x, Kind::kStruct, "zolt::BigInteger");
    x.ops.is_zero_value = [](const void* p) {
      return static_cast<const BigInteger*>(p)->magnitude.empty();
    };
    return x;
  }();
  return &d;
}

const base::TypeDesc* BaseDescribe(base::TypeTag<SymbolRef>) {
  using BaseSelf_ = SymbolRef;
  static const TypeDesc d = base::detail::MakeRecord<SymbolRef>(
      "zolt::SymbolRef", {BASE_FIELD(handle, nullptr, base::kFieldUnexported)});
  return &d;
}

base::Error TooDeepError(Realm& realm, std::string_view format) {
  RealmState& rs = realm.state();
  std::string msg(format);
  if (const auto at = msg.find("%d"); at != std::string::npos) {
    msg.replace(at, 2, std::to_string(kMaxHostDepth));
  }
  const Value e = rs.newErrorObject(ErrorKind::KindRangeError, msg);
  if (IsAbrupt(e)) return rs.takeError();
  const base::Error thrown = Throw(realm, e);
  base::Error out = base::Error::Make(thrown.message(), {thrown, ErrTooDeep});
  // The object stands for the whole error: rethrown to the host, it gives the same error back.
  rs.hostErrors[asObject(e)] = out;
  return out;
}

namespace {

// Every interrupt check comes after this many steps (elements, members, values).
constexpr std::uint64_t kPollEvery = 4096;
// Produced host bytes are reported to the memory account in batches of this size.
constexpr std::int64_t kChargeBatch = 64 * 1024;
// Texts at least this long are produced once per script string and shared.
constexpr std::int32_t kSharedTextUnits = 64;
// An array converts to a host list of its full length when that length is at most this, or at
// most twice the elements it holds; a longer, mostly empty array is refused.
constexpr std::int64_t kFreeListLength = std::int64_t{1} << 20;
// The longest host list an array-like proxy may give (the longest array).
constexpr std::int64_t kMaxProxyList = 4294967295;

const char kExportTooDeep[] = "Nesting is too deep to export to the host (more than %d levels)";
const char kImportTooDeep[] = "Nesting is too deep to import from the host (more than %d levels)";

bool isInterrupt(const base::Error& err) { return base::As<InterruptedError>(err) != nullptr; }

// ============================================================================================
// Script to host
// ============================================================================================

class Exporter {
 public:
  Exporter(RealmState& rs, bool strict) : rs_(rs), strict_(strict), keep_(rs.heap), held_(rs, 0) {}

  base::Status run(Value v, Dynamic& out) {
    if (auto st = value(v, out, 0); !st) return st;
    return flushCharge();
  }

 private:
  // A container met during the walk: where its host value was written and, once a second
  // reference made it shared, the shared form both places hold.
  struct Seen {
    Dynamic* slot;
    bool open;
    Dynamic shared;
  };

  // An error of one part: strict mode ends the conversion, lenient mode goes on with null in
  // that place. An interruption (a memory-limit hit included) ends it in both modes.
  base::Status soft(base::Error err) {
    if (strict_ || isInterrupt(err)) return std::unexpected(std::move(err));
    return {};
  }

  base::Status poll() {
    if ((++steps_ % kPollEvery) == 0 && rs_.interrupt.load(std::memory_order_relaxed) < 0) {
      return std::unexpected(rs_.realm->CheckInterrupt());
    }
    return {};
  }

  // The host memory produced so far counts as memory the realm holds until the conversion
  // ends (a measurement meanwhile sees it), raised in batches.
  base::Status charge(std::int64_t bytes) {
    produced_ += bytes;
    if (produced_ - held_at_ < kChargeBatch) return {};
    return flushCharge();
  }
  base::Status flushCharge() {
    if (produced_ == held_at_) return {};
    held_at_ = produced_;
    if (auto st = held_.Set(produced_); !st) {
      if (rs_.realm->Interrupted()) {
        return std::unexpected(base::Error::Typed(InterruptedError{memoryCause(rs_)}));
      }
      return st;
    }
    return {};
  }

  base::Status value(Value v, Dynamic& out, int depth) {
    if (v.ptr == nullptr) {
      if (object::IsNumber(v)) {
        const double d = object::AsNumber(v);
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && d == std::trunc(d) &&
            !(d == 0 && std::signbit(d))) {
          out = Dynamic(static_cast<long long>(d));
        } else {
          out = Dynamic(d);
        }
      } else if (object::IsBool(v)) {
        out = Dynamic(object::AsBool(v));
      } else {
        out = Dynamic();
      }
      return {};
    }
    switch (v.bits) {
      case Value::kTagString:
        return text(object::AsString(v), out);
      case Value::kTagSymbol:
        out = Dynamic::Box(SymbolRef{gc::Persistent<Value>(rs_.heap, v)});
        return {};
      case Value::kTagBigInt: {
        const object::BigInt* b = object::AsBigInt(v);
        BigInteger big;
        big.negative = b->Negative();
        big.magnitude.assign(b->Words().begin(), b->Words().end());
        if (auto st = charge(static_cast<std::int64_t>(8 * big.magnitude.size())); !st) return st;
        out = Dynamic::Box(std::move(big));
        return {};
      }
      case Value::kTagObject:
        return objectOf(static_cast<Object*>(v.ptr), out, depth);
      default:
        out = Dynamic();
        return {};
    }
  }

  base::Status text(object::String* s, Dynamic& out) {
    const bool shared = s->Len() >= kSharedTextUnits;
    if (shared) {
      if (auto it = texts_.find(s); it != texts_.end()) {
        out = Dynamic(it->second);
        return {};
      }
    }
    DynamicText t;
    if (auto [bytes, ascii] = s->ASCII(); ascii) {
      if (auto st = charge(static_cast<std::int64_t>(bytes.size())); !st) return st;
      t = DynamicText(bytes);
    } else {
      // At most three bytes per unit; charged before the copy is made.
      if (auto st = charge(3 * static_cast<std::int64_t>(s->Len())); !st) return st;
      t = DynamicText(s->HostString());
    }
    if (shared) texts_.emplace(s, t);
    out = Dynamic(std::move(t));
    return {};
  }

  // The text of a property key.
  static DynamicText keyText(object::PropertyKey k) {
    if (k.IsString()) {
      if (auto [bytes, ascii] = k.String()->ASCII(); ascii) return DynamicText(bytes);
    }
    return DynamicText(k.HostString());
  }

  base::Status objectOf(Object* o, Dynamic& out, int depth) {
    const Value ov = object::ObjectValue(o);
    if (object::IsCallable(o)) {
      out = Dynamic::Box(gc::Persistent<Value>(rs_.heap, ov));
      return {};
    }
    switch (o->cls) {
      case object::ClassBoolean:
      case object::ClassNumber:
      case object::ClassString:
      case object::ClassBigInt: {
        const Value p = object::PrimitiveValue(o);
        if (!object::IsUndefined(p)) return value(p, out, depth);
        break;
      }
      case object::ClassArrayBuffer:
      case object::ClassSharedArrayBuffer:
      case object::ClassDataView:
      case object::ClassTypedArray:
        return bytes(o, out);
      default:
        break;
    }
    if ((o->flags & object::FlagHost) != 0) {
      // An unchanged host-backed object gives the host its own map or list back.
      if (HostValue(rs_, o, out)) return {};
      materializeHost(rs_, o);
    }
    if (Seen* s = find(o)) return again(*s, out);
    if (depth >= kMaxHostDepth) {
      out = Dynamic();
      return soft(TooDeepError(*rs_.realm, kExportTooDeep));
    }
    if (!rs_.nativeStackOK()) {
      out = Dynamic();
      return soft(rs_.takeError());
    }
    const std::size_t at = remember(o, out);
    base::Status st;
    if (o->cls == object::ClassArray) {
      st = array(o, out, depth);
    } else if (Collection* c = collectionOf(ov, kClassMap)) {
      st = collection(c, true, out, depth);
    } else if (Collection* c = collectionOf(ov, kClassSet)) {
      st = collection(c, false, out, depth);
    } else if (o->cls == object::ClassProxy) {
      st = proxy(o, out, depth);
    } else {
      st = properties(o, out, depth);
    }
    seen_[at].open = false;
    return st;
  }

  // ---- the table of containers ----

  Seen* find(Object* o) {
    for (std::size_t i = 0; i < inlineN_; i++) {
      if (inline_[i] == o) return &seen_[i];
    }
    if (overflow_.empty()) return nullptr;
    auto it = overflow_.find(o);
    return it == overflow_.end() ? nullptr : &seen_[it->second];
  }

  std::size_t remember(Object* o, Dynamic& slot) {
    const std::size_t at = seen_.size();
    seen_.push_back(Seen{&slot, true, Dynamic()});
    keep_.push_back(object::ObjectValue(o));  // no other object takes its address meanwhile
    if (inlineN_ < inline_.size()) {
      inline_[inlineN_++] = o;
    } else {
      overflow_.emplace(o, at);
    }
    return at;
  }

  // A container met again: a cycle while it is open, else the shared form of its host value
  // (made from the first one on the first repeat, which then holds it too).
  base::Status again(Seen& s, Dynamic& out) {
    if (s.open) {
      out = Dynamic();
      return soft(base::New("zolt: ToHost: the value contains a cycle (an object refers to itself)"));
    }
    if (s.shared.is_null()) {
      Dynamic& first = *s.slot;
      if (first.is_object()) {
        auto p = std::make_shared<DynamicObject>(std::move(first.as_object()));
        s.shared = Dynamic::FromBoxed(base::TypeOf<DynamicObject>(), std::move(p));
      } else if (first.is_array()) {
        auto p = std::make_shared<DynamicArray>(std::move(first.as_array()));
        s.shared = Dynamic::FromBoxed(base::TypeOf<DynamicArray>(), std::move(p));
      } else {
        s.shared = first;  // null (a lenient failure) or already shared
      }
      first = s.shared;
    }
    out = s.shared;
    return {};
  }

  // ---- containers ----

  base::Status array(Object* o, Dynamic& out, int depth) {
    const std::int64_t len = o->aux;
    const auto present = static_cast<std::int64_t>(o->keyCountHint());
    if (len > kFreeListLength && len > 2 * present) return tooLarge(len, present, out);
    if (auto st = charge(len * static_cast<std::int64_t>(sizeof(Dynamic))); !st) return st;
    out = Dynamic(DynamicArray());
    DynamicArray& list = out.as_array();
    list.resize(static_cast<std::size_t>(len));
    for (std::int64_t i = 0; i < len; i++) {
      if (auto st = poll(); !st) return st;
      Value e = object::Hole();
      if (object::ElemStore* es = o->elements(); es != nullptr && i < es->n) e = es->p[i];
      if (object::IsHole(e) || (e.ptr != nullptr && e.bits > Value::kTagBigInt)) {
        auto r = getIndex(rs_, o, i);
        if (!r) {
          if (auto st = soft(r.error()); !st) return st;
          continue;
        }
        e = *r;
      }
      if (auto st = value(e, list[static_cast<std::size_t>(i)], depth + 1); !st) return st;
    }
    return {};
  }

  base::Status tooLarge(std::int64_t len, std::int64_t present, Dynamic& out) {
    out = Dynamic();
    return soft(base::Errorf("zolt: ToHost: an array of length %d with at most %d elements: %w",
                             len, present, ErrValueTooLarge));
  }

  base::Status collection(Collection* c, bool isMap, Dynamic& out, int depth) {
    const std::int64_t n = c->size();
    const std::int64_t per = isMap ? 3 : 1;
    if (auto st = charge(n * per * static_cast<std::int64_t>(sizeof(Dynamic))); !st) return st;
    out = Dynamic(DynamicArray());
    DynamicArray& list = out.as_array();
    list.resize(static_cast<std::size_t>(n));
    CollCursor cur = CollCursor::Open(rs_.heap, *c);
    Value k, v;
    for (std::int64_t i = 0; i < n && cur.next(k, v); i++) {
      if (auto st = poll(); !st) return st;
      gc::Rooted<Value> val(rs_.heap, v);  // a getter below may delete the entry
      Dynamic& at = list[static_cast<std::size_t>(i)];
      if (!isMap) {
        if (auto st = value(k, at, depth + 1); !st) return st;
        continue;
      }
      at = Dynamic(DynamicArray());
      DynamicArray& pair = at.as_array();
      pair.resize(2);
      if (auto st = value(k, pair[0], depth + 1); !st) return st;
      if (auto st = value(val.Get(), pair[1], depth + 1); !st) return st;
    }
    return {};
  }

  base::Status proxy(Object* o, Dynamic& out, int depth) {
    const Value ov = object::ObjectValue(o);
    auto isArr = isArrayValue(rs_, ov);
    if (!isArr) return failWhole(isArr.error(), out);
    if (!*isArr) return properties(o, out, depth);
    auto len = object::LengthOfArrayLike(*rs_.obj, o);
    if (!len) return failWhole(len.error(), out);
    if (*len > kMaxProxyList) return tooLarge(*len, 0, out);
    // The trapped length is not known to be backed by elements: the list grows with the reads
    // (in a deque, whose places stay put for the table), and moves to its final form at the end.
    std::deque<Dynamic> items;
    std::vector<std::pair<std::size_t, std::size_t>> direct;  // (item, table entry)
    for (std::int64_t i = 0; i < *len; i++) {
      if (auto st = poll(); !st) return st;
      auto e = o->Get(*rs_.obj, indexKey(rs_, i), ov);
      if (!e) return failWhole(e.error(), out);
      if (auto st = charge(sizeof(Dynamic)); !st) return st;
      Dynamic& slot = items.emplace_back();
      const std::size_t mark = seen_.size();
      if (auto st = value(*e, slot, depth + 1); !st) return st;
      if (seen_.size() > mark && seen_[mark].slot == &slot) direct.emplace_back(items.size() - 1, mark);
    }
    out = Dynamic(DynamicArray());
    DynamicArray& list = out.as_array();
    list.resize(items.size());
    for (std::size_t i = 0; i < items.size(); i++) list[i] = std::move(items[i]);
    for (auto [item, entry] : direct) seen_[entry].slot = &list[item];
    return {};
  }

  // A failure that gives null for the whole container in lenient mode.
  base::Status failWhole(base::Error err, Dynamic& out) {
    out = Dynamic();
    return soft(std::move(err));
  }

  // Plain objects and every other object: a map of the own enumerable string keys. A plain
  // object whose properties all live in its shape is read slot by slot.
  base::Status properties(Object* o, Dynamic& out, int depth) {
    const Value ov = object::ObjectValue(o);
    object::Shape* sh = o->shape;
    const object::ElemStore* es = o->elements();
    const bool plain = o->cls == object::ClassObject && o->pkind == 0 &&
                       (o->flags & (object::FlagDictionary | object::FlagLazy |
                                    object::FlagHost)) == 0 &&
                       o->Ext() == nullptr && (es == nullptr || es->n == 0);
    object::KeyList keys(rs_.heap);
    std::vector<std::uint32_t> slots;  // plain objects: the slot of each key
    if (plain) {
      const object::ShapeProp* props = sh->Props(*rs_.obj);
      for (std::uint32_t i = 0; i < sh->Count(); i++) {
        if ((props[i].attrs & object::AttrEnumerable) == 0 || !props[i].key.IsString()) continue;
        keys.push_back(props[i].key);
        slots.push_back(i);
      }
    } else if (auto st = object::EnumerableOwnKeys(*rs_.obj, o, keys); !st) {
      return failWhole(st.error(), out);
    }
    const std::size_t n = keys.size();
    // Texts first: distinct keys may share a text (lone surrogates become U+FFFD), and then the
    // last one's value wins, in the first one's place.
    std::vector<DynamicText> texts;
    texts.reserve(n);
    std::int64_t bytes = static_cast<std::int64_t>(n * sizeof(base::DynamicMember));
    bool mayRepeat = false;
    for (std::size_t i = 0; i < n; i++) {
      texts.push_back(keyText(keys[i]));
      const std::string_view t = texts.back().view();
      if (t.size() > DynamicText::kInline) bytes += static_cast<std::int64_t>(t.size());
      mayRepeat = mayRepeat || !object::isASCII(t);
    }
    std::vector<bool> shadowed;
    if (mayRepeat) {
      shadowed.assign(n, false);
      std::unordered_map<std::string_view, std::size_t> last;
      for (std::size_t i = 0; i < n; i++) {
        auto [it, fresh] = last.emplace(texts[i].view(), i);
        if (!fresh) {
          shadowed[it->second] = true;
          it->second = i;
        }
      }
    }
    if (auto st = charge(bytes); !st) return st;
    out = Dynamic(DynamicObject());
    DynamicObject& map = out.as_object();
    map.reserve(n);
    for (std::size_t i = 0; i < n; i++) {
      if (auto st = poll(); !st) return st;
      const object::PropertyKey key = keys[i];
      Value v = object::Undefined();
      bool read = false;
      if (plain && o->shape == sh) {
        const object::ShapeProp& p = sh->Props(*rs_.obj)[slots[i]];
        if ((p.attrs & object::AttrAccessor) == 0) {
          v = o->Slot(slots[i]);
          read = true;
        }
      }
      if (!read) {
        auto got = o->Get(*rs_.obj, key, ov);
        if (!got) {
          if (auto st = soft(got.error()); !st) return st;
        } else {
          v = *got;
        }
      }
      Dynamic& place = map.Slot(texts[i]);
      Dynamic& slot = mayRepeat && shadowed[i] ? spare_.emplace_back() : place;
      if (auto st = value(v, slot, depth + 1); !st) return st;
    }
    return {};
  }

  // The bytes a buffer or view shows, copied; null when it has none (detached, out of range).
  base::Status bytes(Object* o, Dynamic& out) {
    const Value ov = object::ObjectValue(o);
    bool none = false;
    if (object::BufferRecord* b = object::bufferRecordOf(o)) {
      none = b->detached;
    } else if (object::ViewRecord* view = object::viewRecordOf(o)) {
      none = view->byteLength() < 0;
    }
    const BufferBytes b = BufferData(ov);
    if (none || !b.ok) {
      out = Dynamic();
      return {};
    }
    if (auto st = charge(static_cast<std::int64_t>(b.bytes.size())); !st) return st;
    out = Dynamic::Box(std::vector<std::uint8_t>(b.bytes.begin(), b.bytes.end()));
    return {};
  }

  RealmState& rs_;
  bool strict_;
  gc::RootedVector<Value> keep_;
  std::vector<Seen> seen_;
  std::array<Object*, 32> inline_{};
  std::size_t inlineN_ = 0;
  std::unordered_map<Object*, std::size_t> overflow_;
  // Values of keys whose text a later key repeats: converted (getters run, containers are
  // registered) but placed nowhere. A deque keeps their places for the table.
  std::deque<Dynamic> spare_;
  std::unordered_map<object::String*, DynamicText> texts_;
  HeldBytes held_;
  std::int64_t produced_ = 0;
  std::int64_t held_at_ = 0;
  std::uint64_t steps_ = 0;
};

// ============================================================================================
// Host to script
// ============================================================================================

// Go's rule for a JSON tag name: letters, digits and the punctuation JSON keys may carry.
bool validTagName(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c != 0 && std::strchr("!#$%&()*+-./:;<=>?@[]^_{|}~ ", c) != nullptr) continue;
    if (c >= 0x80 || std::isalnum(c) != 0) continue;
    return false;
  }
  return true;
}

const TypeDesc* derefType(const TypeDesc* t) {
  while (t != nullptr && t->kind == Kind::kPointer) t = t->elem();
  return t;
}

// Whether a record has a field the JSON library would write.
bool jsonHasFields(const TypeDesc* t, int depth) {
  if (depth > 8) return true;
  for (const base::FieldDesc& f : t->fields) {
    if (f.has_tag && f.tag == "-") continue;
    if (f.embedded) {
      const TypeDesc* ft = derefType(f.type());
      const std::string_view tag = f.tag;
      const std::string_view name = tag.substr(0, tag.find(','));
      const bool isRecord = ft != nullptr && ft->kind == Kind::kStruct;
      if (validTagName(name) && (isRecord || f.exported)) return true;
      if (isRecord ? jsonHasFields(ft, depth + 1) : f.exported) return true;
      continue;
    }
    if (f.exported) return true;
  }
  return false;
}

// The text of a point in time as its JSON form writes it: RFC 3339 with the fraction's trailing
// zeros dropped and the zone's offset ("Z" for UTC).
base::Result<std::string> timeText(const base::Time& t) {
  const base::Civil c = t.Fields();
  if (c.year < 0 || c.year > 9999) {
    return std::unexpected(base::New("Time.MarshalJSON: year outside of range [0,9999]"));
  }
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(c.year),
                        c.month, c.day, c.hour, c.minute, c.second);
  std::string out(buf, static_cast<std::size_t>(n));
  if (c.nanosecond != 0) {
    n = std::snprintf(buf, sizeof buf, ".%09d", c.nanosecond);
    std::string frac(buf, static_cast<std::size_t>(n));
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  if (c.offset == 0) {
    out += 'Z';
  } else {
    const int off = c.offset < 0 ? -c.offset : c.offset;
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", c.offset < 0 ? '-' : '+', off / 3600,
                      (off / 60) % 60);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

base::Result<Value> absentHostFunction(Realm& realm, Value, std::span<const Value>) {
  return std::unexpected(TypeError(realm, "host function is not set"));
}

class Importer {
 public:
  explicit Importer(RealmState& rs) : rs_(rs), keep_(rs.heap) {}

  base::Result<Value> dynamic(const Dynamic& d, int depth) {
    if (d.is_null()) return object::Null();
    if (d.is_bool()) return object::Bool(d.as_bool());
    if (d.is_int()) return object::IntValue(d.as_int());
    if (d.is_uint()) return object::NumberValue(static_cast<double>(d.as_uint()));
    if (d.is_double()) return object::NumberValue(d.as_double());
    if (d.is_string()) return text(d.as_string());
    if (d.is_array()) return elements(d.as_array(), depth, {});
    if (d.is_object()) return members(d.as_object(), depth, {});
    const Dynamic::Boxed& b = d.as_boxed();
    return typed(b.type, b.data.get(), depth, Id{b.data.get(), b.type});
  }

 private:
  // The identity of a value that other places may share (the storage of a boxed value or of a
  // reference's target): its containers are converted once.
  struct Id {
    const void* p = nullptr;
    const TypeDesc* t = nullptr;
  };
  struct IdHash {
    std::size_t operator()(const std::pair<const void*, const TypeDesc*>& k) const {
      return std::hash<const void*>()(k.first) * 31 + std::hash<const void*>()(k.second);
    }
  };

  Value remembered(Id id) {
    if (id.p == nullptr || memo_.empty()) return object::Hole();
    auto it = memo_.find({id.p, id.t});
    return it == memo_.end() ? object::Hole() : keep_[it->second];
  }
  void remember(Id id, Value v) {
    if (id.p == nullptr) return;
    memo_.emplace(std::make_pair(id.p, id.t), keep_.size());
    keep_.push_back(v);
  }

  base::Status enter(int depth) {
    if (depth >= kMaxHostDepth) return std::unexpected(TooDeepError(*rs_.realm, kImportTooDeep));
    if (!rs_.nativeStackOK()) return std::unexpected(rs_.takeError());
    if ((++steps_ % kPollEvery) == 0 && rs_.interrupt.load(std::memory_order_relaxed) < 0) {
      return std::unexpected(rs_.realm->CheckInterrupt());
    }
    return {};
  }

  base::Error unsupported(const TypeDesc* t, std::string_view why = {}) {
    std::string msg = "engine: FromHost: unsupported host type " + t->name;
    if (!why.empty()) msg += " (" + std::string(why) + ")";
    return base::New(std::move(msg));
  }

  base::Result<Value> text(std::string_view s) {
    // Host text is copied into the heap, which charges it; a copy that cannot fit is refused
    // before it is made.
    if (s.size() > 4 * static_cast<std::size_t>(object::kMaxStringLength) ||
        (static_cast<std::int64_t>(s.size()) >= kBudgetChecked &&
         overBudget(rs_, 2 * static_cast<std::int64_t>(s.size())))) {
      return std::unexpected(RangeError(*rs_.realm, object::ErrInvalidStringLength.message()));
    }
    auto str = object::FromHostUTF8(rs_.heap, s);
    if (!str) {
      if (base::Is(str.error(), object::ErrInvalidStringLength)) {
        return std::unexpected(RangeError(*rs_.realm, object::ErrInvalidStringLength.message()));
      }
      return std::unexpected(str.error());
    }
    return object::StringValue(*str);
  }

  base::Result<Value> handle(Value v) {
    if (IsForeign(*rs_.realm, v)) return std::unexpected(ErrForeignFunction);
    return v;
  }

  // Each element through `one`, into a new array made before the first one.
  template <typename One>
  base::Result<Value> list(std::size_t n, int depth, Id id, One&& one) {
    if (auto st = enter(depth); !st) return std::unexpected(st.error());
    Object* a = rs_.obj->NewArray(static_cast<std::uint32_t>(std::min<std::size_t>(n, 1u << 16)));
    const Value av = object::ObjectValue(a);
    remember(id, av);
    for (std::size_t i = 0; i < n; i++) {
      auto e = one(i);
      if (!e) return e;
      if (IsAbrupt(rs_.arrayAppend(av, *e))) return std::unexpected(rs_.takeError());
    }
    return av;
  }

  base::Result<Value> elements(const DynamicArray& items, int depth, Id id) {
    return list(items.size(), depth, id,
                [&](std::size_t i) { return dynamic(items[i], depth + 1); });
  }

  // An object of (key text, value) pairs in the given order; a later key with an earlier key's
  // script text replaces its value.
  template <typename Pairs, typename One>
  base::Result<Value> makeObject(const Pairs& pairs, int depth, Id id, One&& one) {
    if (auto st = enter(depth); !st) return std::unexpected(st.error());
    Object* o = rs_.obj->NewObjectCap(static_cast<std::uint32_t>(std::min<std::size_t>(pairs.size(), 64)));
    const Value ov = object::ObjectValue(o);
    remember(id, ov);
    for (const auto& p : pairs) {
      auto v = one(p);
      if (!v) return v;
      gc::Rooted<Value> keepValue(rs_.heap, *v);
      const object::PropertyKey key = rs_.obj->Key(std::string_view(p.first));
      auto ok = o->CreateDataProperty(*rs_.obj, key, keepValue.Get());
      if (!ok) return std::unexpected(ok.error());
    }
    return ov;
  }

  base::Result<Value> members(const DynamicObject& m, int depth, Id id) {
    return makeObject(m, depth, id, [&](const base::DynamicMember& p) { return dynamic(p.second, depth + 1); });
  }

  base::Result<Value> typed(const TypeDesc* t, const void* p, int depth, Id id) {
    if (t == nullptr) return object::Null();
    if (const Value seen = remembered(id); !object::IsHole(seen)) return seen;
    if (const HostRootResult lazy = hostRoot(rs_, t, p); lazy.handled) {
      remember(id, lazy.value);
      return lazy.value;
    }
    // Engine handles.
    if (t == base::TypeOf<Value>()) return handle(*static_cast<const Value*>(p));
    if (t == base::TypeOf<gc::Persistent<Value>>()) {
      const auto& h = *static_cast<const gc::Persistent<Value>*>(p);
      if (!h) return object::Null();
      return handle(h.Get());
    }
    if (t == base::TypeOf<HostFunc>()) {
      const auto& fn = *static_cast<const HostFunc*>(p);
      if (!fn) return NewNativeFunction(*rs_.realm, &absentHostFunction, "", 0);
      return NewHostFunction(*rs_.realm, fn, "", 0);
    }
    if (t == base::TypeOf<BigInteger>()) return bigint(*static_cast<const BigInteger*>(p));
    if (t == base::TypeOf<pellam::json::RawMessage>()) {
      const auto& raw = *static_cast<const pellam::json::RawMessage*>(p);
      if (raw.absent()) return object::Null();
      return fromRawJSON(rs_, raw.bytes());
    }
    if (t == base::TypeOf<pellam::json::Number>()) {
      return number(*static_cast<const pellam::json::Number*>(p));
    }
    if (t == base::TypeOf<base::Time>()) {
      auto s = timeText(*static_cast<const base::Time*>(p));
      if (!s) return std::unexpected(base::Errorf("engine: FromHost: %s: %w", t->name, s.error()));
      return text(*s);
    }
    if (t == base::TypeOf<base::Error>()) {
      return std::unexpected(unsupported(t, "an error: pass its message text"));
    }
    if (t == base::TypeOf<Dynamic>() || t->kind == Kind::kDynamic) {
      // A boxed dynamic value may hold its own box: each step counts as a level.
      if (auto st = enter(depth); !st) return std::unexpected(st.error());
      return dynamic(*static_cast<const Dynamic*>(p), depth + 1);
    }
    if (t == base::TypeOf<DynamicText>()) return text(static_cast<const DynamicText*>(p)->view());
    if (t == base::TypeOf<DynamicObject>()) {
      return members(*static_cast<const DynamicObject*>(p), depth, id);
    }
    if (t == base::TypeOf<DynamicArray>()) {
      return elements(*static_cast<const DynamicArray*>(p), depth, id);
    }
    if (t == base::TypeOf<std::shared_ptr<std::vector<std::uint8_t>>>()) {
      return sharedBytes(*static_cast<const std::shared_ptr<std::vector<std::uint8_t>>*>(p));
    }
    if (t->hooks.MarshalJSON() || t->hooks.MarshalText()) return viaJSON(t, p, id);
    switch (t->kind) {
      case Kind::kBool:
        return object::Bool(*static_cast<const bool*>(p));
      case Kind::kInt8:
        return object::IntValue(*static_cast<const std::int8_t*>(p));
      case Kind::kInt16:
        return object::IntValue(*static_cast<const std::int16_t*>(p));
      case Kind::kInt32:
        return object::IntValue(*static_cast<const std::int32_t*>(p));
      case Kind::kInt64:
        return object::IntValue(*static_cast<const std::int64_t*>(p));
      case Kind::kUint8:
        return object::NumberValue(*static_cast<const std::uint8_t*>(p));
      case Kind::kUint16:
        return object::NumberValue(*static_cast<const std::uint16_t*>(p));
      case Kind::kUint32:
        return object::NumberValue(*static_cast<const std::uint32_t*>(p));
      case Kind::kUint64:
        return object::NumberValue(static_cast<double>(*static_cast<const std::uint64_t*>(p)));
      case Kind::kFloat32:
        return object::NumberValue(*static_cast<const float*>(p));
      case Kind::kFloat64:
        return object::NumberValue(*static_cast<const double*>(p));
      case Kind::kString:
        return text(*static_cast<const std::string*>(p));
      case Kind::kSlice: {
        const TypeDesc* e = t->elem();
        const std::size_t n = t->ops.len(p);
        const auto* data = static_cast<const char*>(t->ops.data(p));
        if (e->kind == Kind::kUint8) return copiedBytes(reinterpret_cast<const std::uint8_t*>(data), n);
        return list(n, depth, id, [&](std::size_t i) {
          return typed(e, data + i * e->size, depth + 1, Id{});
        });
      }
      case Kind::kArray: {
        const TypeDesc* e = t->elem();
        const auto* data = static_cast<const char*>(p);
        return list(t->len, depth, id, [&](std::size_t i) {
          return typed(e, data + i * e->size, depth + 1, Id{});
        });
      }
      case Kind::kMap:
        return map(t, p, depth, id);
      case Kind::kStruct:
        if (!t->fields.empty() && !jsonHasFields(t, 0)) {
          return std::unexpected(unsupported(t, "no exported fields"));
        }
        return viaJSON(t, p, id);
      case Kind::kPointer: {
        const void* target = t->ops.deref(p);
        if (target == nullptr) return object::Null();
        if (t == base::TypeOf<std::shared_ptr<const std::vector<std::uint8_t>>>()) {
          const auto* v = static_cast<const std::vector<std::uint8_t>*>(target);
          return copiedBytes(v->data(), v->size());
        }
        if (auto st = enter(depth); !st) return std::unexpected(st.error());
        return typed(t->elem(), target, depth + 1, Id{target, t->elem()});
      }
      default:
        return std::unexpected(unsupported(t));
    }
  }

  // Through the JSON library's text of the value.
  base::Result<Value> viaJSON(const TypeDesc* t, const void* p, Id id) {
    auto json = pellam::json::MarshalValue(t, p);
    if (!json) return std::unexpected(base::Errorf("engine: FromHost: %s: %w", t->name, json.error()));
    auto v = JSONParseHostString(rs_, *json);
    if (v) remember(id, *v);
    return v;
  }

  base::Result<Value> map(const TypeDesc* t, const void* p, int depth, Id id) {
    const TypeDesc* kt = t->key();
    const TypeDesc* vt = t->elem();
    struct Ctx {
      const TypeDesc* kt;
      std::vector<std::pair<std::string, const void*>> pairs;
      base::Error err;
    } ctx{kt, {}, {}};
    ctx.pairs.reserve(t->ops.len(p));
    t->ops.range(p, &ctx, [](void* c, const void* k, const void* v) {
      auto* x = static_cast<Ctx*>(c);
      if (x->err) return;
      std::string key;
      const TypeDesc* kt = x->kt;
      if (kt->hooks.MarshalText()) {
        auto r = kt->hooks.val_marshal_text ? kt->hooks.val_marshal_text(k)
                                            : kt->hooks.ptr_marshal_text(const_cast<void*>(k));
        if (!r) {
          x->err = r.error();
          return;
        }
        key = std::move(*r);
      } else if (kt->kind == Kind::kString) {
        key = *static_cast<const std::string*>(k);
      } else if (kt->IsInteger()) {
        char buf[24];
        std::to_chars_result end{};
        switch (kt->kind) {
          case Kind::kInt8: end = std::to_chars(buf, buf + 24, *static_cast<const std::int8_t*>(k)); break;
          case Kind::kInt16: end = std::to_chars(buf, buf + 24, *static_cast<const std::int16_t*>(k)); break;
          case Kind::kInt32: end = std::to_chars(buf, buf + 24, *static_cast<const std::int32_t*>(k)); break;
          case Kind::kInt64: end = std::to_chars(buf, buf + 24, *static_cast<const std::int64_t*>(k)); break;
          case Kind::kUint8: end = std::to_chars(buf, buf + 24, *static_cast<const std::uint8_t*>(k)); break;
          case Kind::kUint16: end = std::to_chars(buf, buf + 24, *static_cast<const std::uint16_t*>(k)); break;
          case Kind::kUint32: end = std::to_chars(buf, buf + 24, *static_cast<const std::uint32_t*>(k)); break;
          default: end = std::to_chars(buf, buf + 24, *static_cast<const std::uint64_t*>(k)); break;
        }
        key.assign(buf, end.ptr);
      } else {
        x->err = base::New("engine: FromHost: unsupported map key type " + kt->name);
        return;
      }
      x->pairs.emplace_back(std::move(key), v);
    });
    if (ctx.err) return std::unexpected(ctx.err);
    // Maps have no order of their own: keys in byte order (index keys become elements anyway).
    std::sort(ctx.pairs.begin(), ctx.pairs.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return makeObject(ctx.pairs, depth, id, [&](const std::pair<std::string, const void*>& e) {
      return typed(vt, e.second, depth + 1, Id{});
    });
  }

  base::Result<Value> bigint(const BigInteger& b) {
    std::size_t words = b.magnitude.size();
    while (words > 0 && b.magnitude[words - 1] == 0) words--;
    const std::int64_t bits = words == 0 ? 0
                                          : static_cast<std::int64_t>(words - 1) * 64 +
                                                (64 - std::countl_zero(b.magnitude[words - 1]));
    if (bits > object::kMaxBigIntBits) {
      return std::unexpected(RangeError(*rs_.realm, "Maximum BigInt size exceeded"));
    }
    return object::BigIntValue(
        object::newBigInt(rs_.heap, b.negative, std::span(b.magnitude.data(), words)));
  }

  base::Result<Value> number(std::string_view s) {
    std::int64_t i = 0;
    const char* end = s.data() + s.size();
    if (auto r = std::from_chars(s.data(), end, i); r.ec == std::errc() && r.ptr == end) {
      return object::IntValue(i);
    }
    double d = 0;
    auto r = std::from_chars(s.data(), end, d);
    if (r.ptr == end && !s.empty()) {
      if (r.ec == std::errc()) return object::NumberValue(d);
      if (r.ec == std::errc::result_out_of_range) {
        // Saturated: an exponent too large gives an infinity, too small a zero.
        const bool neg = s.front() == '-';
        const auto e = s.find_first_of("eE");
        const bool big = e == std::string_view::npos || s[e + 1] != '-';
        if (big) return object::NumberValue(neg ? -HUGE_VAL : HUGE_VAL);
        return object::NumberValue(neg ? -0.0 : 0.0);
      }
    }
    return std::unexpected(base::Errorf("engine: FromHost: invalid JSON number %q", s));
  }

  base::Result<Value> copiedBytes(const std::uint8_t* data, std::size_t n) {
    if (n > 2147483647u) return std::unexpected(RangeError(*rs_.realm, "Array buffer allocation failed"));
    ensureBinary(rs_);
    auto store = newBytes(rs_, static_cast<std::int64_t>(n));
    if (!store) return std::unexpected(store.error());
    if (n > 0) std::memcpy((*store)->bytes(), data, n);
    Object* buf = newBufferObject(rs_, asObject(rs_.intrinsics.ArrayBufferPrototype),
                                  object::ClassArrayBuffer, *store, static_cast<std::int64_t>(n), -1);
    return object::ObjectValue(buf);
  }

  // Storage handed over as mutable and shared: the buffer uses the host's bytes, and keeps them
  // alive until the buffer goes.
  base::Result<Value> sharedBytes(const std::shared_ptr<std::vector<std::uint8_t>>& v) {
    if (!v) return copiedBytes(nullptr, 0);
    auto* hold = new std::shared_ptr<std::vector<std::uint8_t>>(v);
    HostBytes hb;
    hb.data = v->data();
    hb.length = static_cast<std::int64_t>(v->size());
    hb.context = hold;
    hb.release = [](void* c) { delete static_cast<std::shared_ptr<std::vector<std::uint8_t>>*>(c); };
    return NewArrayBuffer(*rs_.realm, hb);
  }

  RealmState& rs_;
  gc::RootedVector<Value> keep_;
  std::unordered_map<std::pair<const void*, const TypeDesc*>, std::size_t, IdHash> memo_;
  std::uint64_t steps_ = 0;
};

}  // namespace

base::Result<Value> FromHost(Realm& realm, const base::Dynamic& v) {
  Importer in(realm.state());
  return in.dynamic(v, 0);
}

base::Dynamic ToHost(Realm& realm, Value v) {
  Exporter ex(realm.state(), false);
  Dynamic out;
  if (!ex.run(v, out)) return Dynamic();
  return out;
}

base::Result<base::Dynamic> ToHostStrict(Realm& realm, Value v) {
  Exporter ex(realm.state(), true);
  Dynamic out;
  if (auto st = ex.run(v, out); !st) return std::unexpected(st.error());
  return out;
}

}  // namespace zolt::engine
