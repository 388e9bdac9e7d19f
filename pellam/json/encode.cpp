#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "base/errorf.h"
#include "base/utf8.h"
#include "pellam/base64/base64.h"
#include "pellam/internal/jsonsimd/compact.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/escape.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/tables.h"
#include "pellam/internal/jsonsimd/validate.h"
#include "pellam/json/cache.h"
#include "pellam/json/encode_plan_internal.h"
#include "pellam/json/json.h"
#include "pellam/json/number.h"
#include "pellam/json/stamp.h"
#include "pellam/json/strings.h"

namespace pellam::json {

const base::TypeDesc* BaseDescribe(base::TypeTag<RawMessage>) {
  using R = RawMessage;
  static const base::TypeDesc d = [] {
    base::TypeDesc x;
    base::detail::SetCommon<R>(x, base::Kind::kSlice, "json::RawMessage");
    x.hooks = {};
    x.elem_fn = &base::TypeOf<std::uint8_t>;
    x.ops.len = [](const void* p) { return static_cast<const R*>(p)->bytes().size(); };
    x.ops.data = [](const void* p) -> const void* { return static_cast<const R*>(p)->bytes().data(); };
    x.ops.is_nil = [](const void* p) { return static_cast<const R*>(p)->absent(); };
    x.ops.is_zero_value = [](const void* p) { return static_cast<const R*>(p)->absent(); };
    return x;
  }();
  return &d;
}

namespace {

using base::Kind;
using base::TypeDesc;

constexpr int kMaxNest = 10000;
constexpr int kMaxDepth = 1048576;
constexpr int kCycleLevel = 1000;

// The walk's internal abort: carries one error record to marshal.
struct Abort {
  base::Error err;
};

struct StrRef {
  std::size_t pos;  // position in the working buffer
  const char* data;
  std::size_t len;
  bool borrowed = false;
  bool check = false;
  bool escape = false;
  std::string owned;  // the bytes once copied away from their owner
};

struct MapEntry {
  std::string key;
  const void* elem;
};

struct EncodeState {
  std::vector<StrRef> refs;
  std::size_t refBytes = 0;
  int pending = 0;
  bool escapeHTML = true;
  int depth = 0;
  int nest = 0;
  int ptrLevel = 0;
  std::unique_ptr<std::set<std::tuple<const void*, const void*, std::size_t>>> ptrSeen;
  std::vector<MapEntry> keys;
  // Names of dynamic objects being written, with their first eight bytes as a sort key.
  struct Named {
    std::uint64_t prefix;
    const base::DynamicObject::Member* m;
  };
  std::vector<Named> order;
  // Byte orders of recently sorted objects, by the names they held in their own order. Objects of
  // one shape (records of a feed, say) repeat their names, so a later one that holds exactly the
  // same names in the same order takes the remembered order instead of being sorted again. The
  // names are copied, so an entry never points into a tree; it lives as long as the state.
  struct Shape {
    std::uint64_t hash = 0;
    std::string names;             // each name's bytes after its one-byte length, in member order
    std::vector<std::uint32_t> perm;  // member indices in byte order of their names
  };
  static constexpr std::size_t kShapes = 64;  // indexed by a hash's top six bits
  // Larger objects are not remembered, which bounds what a cached state keeps.
  static constexpr std::size_t kShapeMembers = 256, kShapeNameBytes = 4096;
  std::array<Shape, kShapes> shapes;
  std::vector<std::uint32_t> permStack;  // the orders of the objects being written
  std::string buf;
  std::size_t long_ = 0;
  std::uint64_t notes = 0;

  // ---- checks ----
  void tooDeep(const TypeDesc* t) {
    if (depth > kMaxDepth) {
      throw Abort{base::Error::Typed(UnsupportedValueError{
          {}, "value nested more than 1048576 levels deep via " + t->name})};
    }
  }
  void nestingError() {
    if (nest > kMaxNest) {
      throw Abort{base::Error::Typed(newSyntaxError(
          "exceeded max depth", static_cast<std::int64_t>(buf.size() + refBytes + 1)))};
    }
  }
  void seen(const void* tag, const void* addr, std::size_t len, const TypeDesc* t) {
    if (!ptrSeen) ptrSeen = std::make_unique<std::set<std::tuple<const void*, const void*, std::size_t>>>();
    if (!ptrSeen->insert({tag, addr, len}).second) {
      throw Abort{base::Error::Typed(UnsupportedValueError{{}, "encountered a cycle via " + t->name})};
    }
  }
  void unseen(const void* tag, const void* addr, std::size_t len) {
    if (ptrLevel > kCycleLevel && ptrSeen) ptrSeen->erase({tag, addr, len});
  }

  // Enters a container that takes part in cycle detection (sequences and maps): raises depth,
  // nest and ptrLevel with their checks, runs body, and lowers them again.
  template <typename Body>
  void tracked(const TypeDesc* t, const void* tag, const void* addr, std::size_t len, Body body) {
    ++depth;
    ++nest;
    tooDeep(t);
    nestingError();
    ++ptrLevel;
    if (ptrLevel > kCycleLevel) seen(tag, addr, len, t);
    body();
    unseen(tag, addr, len);
    --ptrLevel;
    --depth;
    --nest;
  }

  // Copies borrowed texts away before a hook may change them.
  void flushBorrowed() {
    for (auto it = refs.rbegin(); it != refs.rend() && pending > 0; ++it) {
      if (!it->borrowed) continue;
      it->owned.assign(it->data, it->len);
      it->data = it->owned.data();
      it->borrowed = false;
      --pending;
    }
  }

  void addRef(const char* data, std::size_t len, std::size_t out_len, bool borrowed, bool check,
              bool escape) {
    StrRef r{buf.size(), data, len, borrowed, check, escape, {}};
    refs.push_back(std::move(r));
    if (borrowed) {
      // A borrowed reference must not dangle when an owned copy moves with the vector.
      ++pending;
    }
    refBytes += out_len;
  }

  // ---- values ----
  void anyValue(const base::Dynamic& d) {
    if (d.is_null()) {
      appendSmall(buf, "null", 4);
      return;
    }
    if (d.is_bool()) {
      if (d.as_bool()) {
        appendSmall(buf, "true", 4);
      } else {
        appendSmall(buf, "false", 5);
      }
      return;
    }
    if (d.is_double()) {
      // Decoded numbers are doubles; most are whole numbers, written here without the float
      // checks (-0 goes the float way).
      const double x = d.as_double();
      if (x > -1e15 && x < 1e15) {
        const auto v = static_cast<std::int64_t>(x);
        if (static_cast<double>(v) == x && (v != 0 || !std::signbit(x))) {
          appendInt(buf, v);
          return;
        }
      }
      floatValue(64, x, base::TypeOf<double>());
      return;
    }
    if (d.is_string()) {
      str(d.as_string());
      return;
    }
    if (d.is_array()) {
      sliceAny(d.as_array());
      return;
    }
    if (d.is_object()) {
      objectAny(d.as_object());
      return;
    }
    typed(d.type(), d.data());
  }

  // Byte order of names, inline: names are short and mostly differ in their first bytes, where
  // a library compare costs more in the call than in the comparing.
  static bool nameLess(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);  // little-endian hosts
    }
    for (; i < n; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }

  // The first eight bytes of a name as a number that orders as the bytes do (zero-padded).
  static std::uint64_t namePrefix(std::string_view v) {
    if (v.size() >= 8) {
      std::uint64_t w;
      std::memcpy(&w, v.data(), 8);
      return __builtin_bswap64(w);  // little-endian hosts
    }
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < v.size(); ++k) {
      w |= static_cast<std::uint64_t>(static_cast<unsigned char>(v[k])) << (56 - 8 * k);
    }
    return w;
  }

  // A dynamic object: its names in byte order, as a map keyed by texts writes them. An object
  // that already holds them in order (as a decoded sorted text does) is written as it stands;
  // otherwise its members are sorted by reference, on their names' first eight bytes first, or
  // take the order remembered for an earlier object with the same names.
  void objectAny(const base::DynamicObject& o) {
    if (o.empty()) {
      appendSmall(buf, "{}", 2);
      return;
    }
    tracked(base::TypeOf<base::DynamicObject>(), &kMapTag, &o, 0, [&] {
      const auto& ms = o.members();
      std::size_t k = 1;
      while (k < ms.size() && !nameLess(ms[k].first.view(), ms[k - 1].first.view())) ++k;
      appendByte(buf, '{');
      if (k == ms.size()) {
        for (std::size_t j = 0; j < ms.size(); ++j) {
          if (j > 0) appendByte(buf, ',');
          member(ms[j]);
        }
        appendByte(buf, '}');
        return;
      }
      const std::size_t top = order.size();
      std::uint64_t h = ms.size();
      for (const base::DynamicObject::Member& m : ms) {
        const std::uint64_t p = namePrefix(m.first.view());
        h = (h ^ p ^ m.first.size()) * 0x9E3779B97F4A7C15ull;
        order.push_back({p, &m});
      }
      // The walk below may push onto permStack and replace shape entries: take this object's
      // order onto the stack first, and index it rather than hold an iterator.
      const std::size_t ptop = permStack.size();
      Shape& shape = shapes[h >> 58];
      if (shape.hash == h && shape.perm.size() == ms.size() && sameNames(shape, ms)) {
        permStack.insert(permStack.end(), shape.perm.begin(), shape.perm.end());
      } else {
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                  [](const Named& a, const Named& b) {
                    if (a.prefix != b.prefix) return a.prefix < b.prefix;
                    return nameLess(a.m->first.view(), b.m->first.view());
                  });
        for (std::size_t j = top; j < order.size(); ++j)
          permStack.push_back(static_cast<std::uint32_t>(order[j].m - ms.data()));
        remember(shape, h, ms, ptop);
      }
      order.resize(top);
      for (std::size_t j = ptop; j < ptop + ms.size(); ++j) {
        if (j > ptop) appendByte(buf, ',');
        member(ms[permStack[j]]);
      }
      appendByte(buf, '}');
      permStack.resize(ptop);
    });
  }

  // Whether the n bytes at a and b are equal, inline: names are short, and a library compare of a
  // varying length costs more in the call than in the comparing.
  static bool sameBytes(const char* a, const char* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    for (; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

  // Whether ms holds exactly the names shape was made from, in the same order.
  static bool sameNames(const Shape& shape, const base::DynamicMembers& ms) {
    const char* p = shape.names.data();
    const char* end = p + shape.names.size();
    for (const base::DynamicObject::Member& m : ms) {
      const std::string_view v = m.first.view();
      if (p == end || static_cast<unsigned char>(*p) != v.size()) return false;
      if (!sameBytes(p + 1, v.data(), v.size())) return false;
      p += 1 + v.size();
    }
    return p == end;
  }

  // Keeps the order just sorted onto permStack[ptop..] as shape, when the object and its names
  // are small and every name fits a one-byte length (otherwise the entry is left empty and never
  // matches).
  void remember(Shape& shape, std::uint64_t h, const base::DynamicMembers& ms, std::size_t ptop) {
    shape.hash = h;
    shape.names.clear();
    shape.perm.clear();
    if (ms.size() > kShapeMembers) return;
    for (const base::DynamicObject::Member& m : ms) {
      const std::string_view v = m.first.view();
      if (v.size() > 255) {
        shape.names.clear();
        return;
      }
      shape.names.push_back(static_cast<char>(v.size()));
      shape.names.append(v);
    }
    if (shape.names.size() > kShapeNameBytes) {
      shape.names.clear();
      shape.names.shrink_to_fit();
      return;
    }
    shape.perm.assign(permStack.begin() + static_cast<std::ptrdiff_t>(ptop), permStack.end());
  }

  void member(const base::DynamicObject::Member& m) {
    appendString(buf, m.first.view(), escapeHTML);
    appendByte(buf, ':');
    anyValue(m.second);
  }

  void typed(const TypeDesc* t, const void* p) {
    const EncPlan* plan = encPlanFor(t);
    if (plan->kind == PlanKind::kPointer) {
      pointer(plan, p);
    } else if (plan->kind == PlanKind::kMap) {
      mapAt(plan, p);
    } else {
      value(plan, p, false);
    }
  }

  void value(const EncPlan* plan, const void* p, bool addressable) {
    if (plan->methods && plan->kind != PlanKind::kPointer && plan->kind != PlanKind::kMap &&
        methods(plan, p, addressable)) {
      return;
    }
    switch (plan->kind) {
      case PlanKind::kBool: buf += *static_cast<const bool*>(p) ? "true" : "false"; return;
      case PlanKind::kInt8: appendInt(buf, *static_cast<const std::int8_t*>(p)); return;
      case PlanKind::kInt16: appendInt(buf, *static_cast<const std::int16_t*>(p)); return;
      case PlanKind::kInt32: appendInt(buf, *static_cast<const std::int32_t*>(p)); return;
      case PlanKind::kInt64: appendInt(buf, *static_cast<const std::int64_t*>(p)); return;
      case PlanKind::kUint8: appendUint(buf, *static_cast<const std::uint8_t*>(p)); return;
      case PlanKind::kUint16: appendUint(buf, *static_cast<const std::uint16_t*>(p)); return;
      case PlanKind::kUint32: appendUint(buf, *static_cast<const std::uint32_t*>(p)); return;
      case PlanKind::kUint64: appendUint(buf, *static_cast<const std::uint64_t*>(p)); return;
      case PlanKind::kFloat32: floatValue(32, *static_cast<const float*>(p), plan->typ); return;
      case PlanKind::kFloat64: floatValue(64, *static_cast<const double*>(p), plan->typ); return;
      case PlanKind::kString: str(*static_cast<const std::string*>(p)); return;
      case PlanKind::kNumber: number(*static_cast<const std::string*>(p), false); return;
      case PlanKind::kBytes: {
        const TypeDesc* t = plan->typ;
        if (t->ops.is_nil(p)) {
          buf += "null";
          return;
        }
        std::string_view bytes(static_cast<const char*>(t->ops.data(p)), t->ops.len(p));
        buf.push_back('"');
        base64::StandardPadded.AppendEncode(buf, bytes);
        buf.push_back('"');
        return;
      }
      case PlanKind::kRaw: raw(*static_cast<const RawMessage*>(p)); return;
      case PlanKind::kDynamic: {
        const auto& d = *static_cast<const base::Dynamic*>(p);
        if (d.is_null()) {
          buf += "null";
          return;
        }
        ++depth;
        tooDeep(plan->typ);
        anyValue(d);
        --depth;
        return;
      }
      case PlanKind::kPointer: pointer(plan, p); return;
      case PlanKind::kSlice: slice(plan, p); return;
      case PlanKind::kArray:
        ++depth;
        ++nest;
        tooDeep(plan->typ);
        nestingError();
        elements(plan->elem, p, plan->alen, addressable);
        --depth;
        --nest;
        return;
      case PlanKind::kMap: mapAt(plan, p); return;
      case PlanKind::kStruct: structValue(plan, p, addressable); return;
      case PlanKind::kReader:  // decoding only
      case PlanKind::kUnsupported:
        throw Abort{base::Error::Typed(UnsupportedTypeError{plan->typ})};
    }
  }

  // The type's own writers; false when none applies.
  bool methods(const EncPlan* plan, const void* p, bool addressable) {
    if (addressable && plan->ptrMarshal) {
      callMarshaler(plan, [&] { return plan->ptrMarshal(const_cast<void*>(p)); });
      return true;
    }
    if (plan->valMarshal) {
      callMarshaler(plan, [&] { return plan->valMarshal(p); });
      return true;
    }
    if (addressable && plan->ptrText) {
      callText(plan, [&] { return plan->ptrText(const_cast<void*>(p)); });
      return true;
    }
    if (plan->valText) {
      callText(plan, [&] { return plan->valText(p); });
      return true;
    }
    return false;
  }

  template <typename Call>
  void callMarshaler(const EncPlan* plan, Call call) {
    flushBorrowed();
    base::Result<std::string> r = call();
    const TypeDesc* mt = methodErrType(plan->typ);
    if (!r) throw Abort{base::Error::Typed(newMarshalerError(mt, r.error(), "MarshalJSON"))};
    // The hook's bytes are owned by this frame: keep them alive for deferred copies.
    hookOutputs.push_back(std::move(*r));
    if (base::Error err = appendJSON(hookOutputs.back(), true)) {
      throw Abort{base::Error::Typed(newMarshalerError(mt, err, "MarshalJSON"))};
    }
  }

  template <typename Call>
  void callText(const EncPlan* plan, Call call) {
    flushBorrowed();
    base::Result<std::string> r = call();
    if (!r) {
      throw Abort{
          base::Error::Typed(newMarshalerError(methodErrType(plan->typ), r.error(), "MarshalText"))};
    }
    appendString(buf, *r, escapeHTML);
  }

  // Raw JSON from a hook or a raw message: validated, compacted and HTML-escaped as needed.
  base::Error appendJSON(std::string_view b, bool hook) {
    bool known = false;
    if (b.size() >= 64) {
      StampMatch m = stamped(b);
      if (m.matched && !(m.by_decoder && escapeHTML && jsonsimd::HasHTMLIn(b, 0, b.size()))) {
        known = true;
      }
    }
    if (known) {
      copyOrRef(b);
      return {};
    }
    if (hook && b.size() >= 256) long_ += b.size();
    jsonsimd::SpacedResult v = jsonsimd::ValidateSpaced(b, 10000, escapeHTML);
    if (!v.valid) {
      base::Error se = compactSyntaxError(b);
      const SyntaxError* s = base::As<SyntaxError>(se);
      return base::Error::Typed(newSyntaxError(
          s->Error(), s->Offset + static_cast<std::int64_t>(buf.size() + refBytes)));
    }
    if (v.spaced || (v.has_html && escapeHTML)) {
      appendCompactValid(b);
      return {};
    }
    copyOrRef(b);
    return {};
  }

  void copyOrRef(std::string_view b) {
    if (b.size() < 4096) {
      buf += b;
      return;
    }
    addRef(b.data(), b.size(), b.size(), true, false, false);
  }

  void appendCompactValid(std::string_view b) {
    if (!escapeHTML && jsonsimd::Kernels().escape) {
      jsonsimd::AppendCompact(buf, b);
      return;
    }
    std::size_t i = 0;
    while (i < b.size()) {
      char c = b[i];
      if (static_cast<unsigned char>(c) <= 32) {
        ++i;
        continue;
      }
      if (c == '"') {
        auto end = static_cast<std::size_t>(jsonsimd::StringEnd(b, i + 1));
        std::string_view s = b.substr(i, end + 1 - i);
        if (escapeHTML) {
          appendHTMLEscape(buf, s);
        } else {
          buf += s;
        }
        i = end + 1;
        continue;
      }
      std::size_t start = i;
      while (i < b.size() && b[i] != '"' && static_cast<unsigned char>(b[i]) > 32) ++i;
      buf.append(b.data() + start, i - start);
    }
  }

  void raw(const RawMessage& m) {
    if (m.absent()) {
      buf += "null";
      return;
    }
    if (base::Error err = appendJSON(m.bytes(), false)) {
      throw Abort{base::Error::Typed(
          newMarshalerError(pointerTo(base::TypeOf<RawMessage>()), err, "MarshalJSON"))};
    }
  }

  void floatValue(int bits, double x, const TypeDesc* t) {
    if (std::isnan(x) || std::isinf(x)) {
      std::string s = std::isnan(x) ? "NaN" : x > 0 ? "+Inf" : "-Inf";
      base::Dynamic v = t == base::TypeOf<float>() ? base::Dynamic::Box(static_cast<float>(x))
                                                   : base::Dynamic(x);
      throw Abort{base::Error::Typed(UnsupportedValueError{v, s})};
    }
    appendFloat(buf, bits, x);
  }

  void number(const std::string& text, bool quoted) {
    if (text.empty()) {
      buf += quoted ? "\"0\"" : "0";
      return;
    }
    if (isValidNumber(text)) {
      if (quoted) buf.push_back('"');
      buf += text;
      if (quoted) buf.push_back('"');
      return;
    }
    std::string shown = quoted ? "\"" + text + "\"" : text;
    base::Error cause = base::Errorf("cannot parse %q as JSON number: %w", shown,
                                     base::New("invalid syntax"));
    throw Abort{base::Error::Typed(
        newMarshalerError(pointerTo(base::TypeOf<Number>()), cause, "MarshalJSONTo"))};
  }

  void str(std::string_view s) {
    const std::size_t n = s.size();
    if (n < 256) {
      appendString(buf, s, escapeHTML);
      return;
    }
    if (n > 16383) {
      auto q = jsonsimd::QuoteCountBlocks(std::string_view(s).substr(0, 4096), 0, escapeHTML);
      if (q.end >= 4096 && q.count == 0) {
        buf.push_back('"');
        addRef(s.data(), n, n, false, true, false);
        long_ += n;
        buf.push_back('"');
        return;
      }
    } else {
      auto q = jsonsimd::QuoteCountBlocks(s, 0, escapeHTML);
      bool tail_plain = q.end == n / 64 * 64;
      for (std::size_t i = q.end; tail_plain && i < n; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        tail_plain = escapeHTML ? jsonsimd::kPlainHTML[c] : jsonsimd::kPlain[c];
      }
      if (q.end > 0 && tail_plain) {
        if (q.count > 0) {
          appendString(buf, s, escapeHTML);
        } else if (n < 4096) {
          buf.push_back('"');
          buf += s;
          buf.push_back('"');
        } else {
          buf.push_back('"');
          addRef(s.data(), n, n, false, false, false);
          buf.push_back('"');
        }
        long_ += n;
        return;
      }
    }
    if (jsonsimd::Kernels().escape) {
      std::int64_t e = escapedLen(s, escapeHTML);
      if (e >= 0) {
        buf.push_back('"');
        addRef(s.data(), n, static_cast<std::size_t>(e), false, false, true);
        if (static_cast<std::size_t>(e) == n) long_ += n;
        buf.push_back('"');
        return;
      }
    }
    std::size_t before = buf.size();
    appendString(buf, s, escapeHTML);
    if (buf.size() - before == n + 2) long_ += n;
  }

  // ---- containers ----
  void elements(const EncPlan* elem, const void* data, std::size_t n, bool addressable) {
    buf.push_back('[');
    const char* p = static_cast<const char*>(data);
    bool floats = elem->kind == PlanKind::kFloat64 && !elem->methods;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) buf.push_back(',');
      const void* e = p + i * elem->size;
      if (floats) {
        double x = *static_cast<const double*>(e);
        if (std::isfinite(x) && appendShortDecimal(buf, x)) continue;
        floatValue(64, x, elem->typ);
        continue;
      }
      if (elem->kind == PlanKind::kStruct && !elem->methods) {
        structValue(elem, e, addressable);
      } else {
        value(elem, e, addressable);
      }
    }
    buf.push_back(']');
  }

  void slice(const EncPlan* plan, const void* p) {
    const TypeDesc* t = plan->typ;
    if (t->ops.is_nil(p)) {
      buf += "null";
      return;
    }
    std::size_t n = t->ops.len(p);
    if (n == 0) {
      buf += "[]";
      return;
    }
    const void* data = t->ops.data(p);
    tracked(t, &kSliceTag, data, n, [&] { elements(plan->elem, data, n, true); });
  }

  void sliceAny(const base::Dynamic::Array& a) {
    if (a.empty()) {
      appendSmall(buf, "[]", 2);
      return;
    }
    const TypeDesc* t = base::TypeOf<base::Dynamic::Array>();
    tracked(t, &kSliceTag, a.data(), a.size(), [&] {
      appendByte(buf, '[');
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) appendByte(buf, ',');
        anyValue(a[i]);
      }
      appendByte(buf, ']');
    });
  }

  void pointer(const EncPlan* plan, const void* p) {
    const void* target = plan->typ->ops.deref(p);
    if (!target) {
      buf += "null";
      return;
    }
    ++depth;
    tooDeep(plan->typ);
    ++ptrLevel;
    if (ptrLevel > kCycleLevel) seen(plan->typ, target, 0, plan->typ);
    if (plan->elem->kind == PlanKind::kStruct && !plan->elem->methods) {
      structValue(plan->elem, target, true);
    } else {
      value(plan->elem, target, true);
    }
    unseen(plan->typ, target, 0);
    --ptrLevel;
    --depth;
  }

  // ---- maps ----
  void mapAt(const EncPlan* plan, const void* p) {
    if (plan->methods && methods(plan, p, false)) return;
    const TypeDesc* t = plan->typ;
    if (t->ops.is_nil(p)) {
      buf += "null";
      return;
    }
    if (t->ops.len(p) == 0) {
      buf += "{}";
      return;
    }
    tracked(t, &kMapTag, p, 0, [&] { mapEntries(plan, p); });
  }

  void mapEntries(const EncPlan* plan, const void* p) {
    const TypeDesc* t = plan->typ;
    const std::size_t top = keys.size();
    struct Ctx {
      EncodeState* s;
      const EncPlan* plan;
    } ctx{this, plan};
    t->ops.range(p, &ctx, [](void* c, const void* k, const void* v) {
      auto* x = static_cast<Ctx*>(c);
      x->s->keys.push_back({x->s->resolveKey(x->plan->typ->key(), k), v});
    });
    auto begin = keys.begin() + static_cast<std::ptrdiff_t>(top);
    if (plan->keyText) {
      std::sort(begin, keys.end(), [](const MapEntry& a, const MapEntry& b) {
        return compareText(a.key, b.key) < 0;
      });
    } else {
      std::sort(begin, keys.end(),
                [](const MapEntry& a, const MapEntry& b) { return a.key < b.key; });
    }
    buf.push_back('{');
    for (std::size_t i = top; i < keys.size(); ++i) {
      if (i > top) buf.push_back(',');
      appendString(buf, keys[i].key, escapeHTML);
      buf.push_back(':');
      const void* e = keys[i].elem;
      switch (plan->mapFast) {
        case 1: anyValue(*static_cast<const base::Dynamic*>(e)); break;
        case 2: str(*static_cast<const std::string*>(e)); break;
        case 3: raw(*static_cast<const RawMessage*>(e)); break;
        default: value(plan->elem, e, false); break;
      }
    }
    buf.push_back('}');
    keys.resize(top);
  }

  // Code point order (invalid bytes count as U+FFFD); a prefix sorts first.
  static int compareText(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
      auto x = base::utf8::DecodeRune(a.substr(i));
      auto y = base::utf8::DecodeRune(b.substr(j));
      if (x.rune != y.rune) return x.rune < y.rune ? -1 : 1;
      i += x.width;
      j += y.width;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
  }

  std::string resolveKey(const TypeDesc* kt, const void* k) {
    if (kt->kind == Kind::kString) return *static_cast<const std::string*>(k);
    if (isTextKey(kt)) {
      return std::string(static_cast<const base::DynamicText*>(k)->view());
    }
    if (kt->hooks.val_marshal_text) {
      flushBorrowed();
      auto r = kt->hooks.val_marshal_text(k);
      if (!r) {
        throw Abort{
            base::Error::Typed(newMarshalerError(methodErrType(kt), r.error(), "MarshalText"))};
      }
      return *r;
    }
    std::string out;
    switch (kt->kind) {
      case Kind::kInt8: appendInt(out, *static_cast<const std::int8_t*>(k)); return out;
      case Kind::kInt16: appendInt(out, *static_cast<const std::int16_t*>(k)); return out;
      case Kind::kInt32: appendInt(out, *static_cast<const std::int32_t*>(k)); return out;
      case Kind::kInt64: appendInt(out, *static_cast<const std::int64_t*>(k)); return out;
      case Kind::kUint8: appendUint(out, *static_cast<const std::uint8_t*>(k)); return out;
      case Kind::kUint16: appendUint(out, *static_cast<const std::uint16_t*>(k)); return out;
      case Kind::kUint32: appendUint(out, *static_cast<const std::uint32_t*>(k)); return out;
      case Kind::kUint64: appendUint(out, *static_cast<const std::uint64_t*>(k)); return out;
      default: return keyV2(kt, k);
    }
  }

  std::string keyV2(const TypeDesc* kt, const void* k) {
    if (kt->IsFloat()) {
      double x = kt->kind == Kind::kFloat32 ? *static_cast<const float*>(k)
                                            : *static_cast<const double*>(k);
      if (!std::isfinite(x)) floatValue(kt->kind == Kind::kFloat32 ? 32 : 64, x, kt);
      std::string out;
      appendFloat(out, kt->kind == Kind::kFloat32 ? 32 : 64, x);
      return out;
    }
    if (kt->kind == Kind::kComplex) throw Abort{base::Error::Typed(UnsupportedTypeError{kt})};
    if (kt->kind == Kind::kDynamic || kt->kind == Kind::kPointer) {
      const TypeDesc* ht = nullptr;
      const void* hv = nullptr;
      if (kt->kind == Kind::kDynamic) {
        const auto& d = *static_cast<const base::Dynamic*>(k);
        ht = d.type();
        hv = d.data();
      } else {
        hv = kt->ops.deref(k);
        ht = hv ? kt->elem() : nullptr;
      }
      if (ht) {
        if (ht->kind != Kind::kString && ht->hooks.val_marshal_text) {
          flushBorrowed();
          auto r = ht->hooks.val_marshal_text(hv);
          if (!r) {
            throw Abort{base::Error::Typed(
                newMarshalerError(methodErrType(ht), r.error(), "MarshalText"))};
          }
          return *r;
        }
        return resolveKey(ht, hv);
      }
    }
    std::string msg = "jsontext: object member name must be a string";
    std::string ptr = formatPath(pathTo(buf, buf.size()), '/', true);
    if (!ptr.empty()) msg += " within " + base::Quote(ptr);
    msg += " after offset " + std::to_string(buf.size() + refBytes + 2);
    throw Abort{base::Error::Typed(UnsupportedValueError{{}, msg})};
  }

  // ---- records ----
  void structValue(const EncPlan* plan, const void* p, bool addressable) {
    ++depth;
    ++nest;
    tooDeep(plan->typ);
    nestingError();
    const std::size_t start = buf.size();
    const char* base = static_cast<const char*>(p);
    for (const EncField& f : plan->st->enc) {
      if (f.op == FieldOp::kGeneral) {
        structField(f, base, addressable);
        continue;
      }
      const void* fp = base + f.offset;
      if (f.omit && fastEmpty(f, fp)) continue;
      appendKeyBytes(buf, f.key);
      switch (f.op) {
        case FieldOp::kText: {
          const auto& s = *static_cast<const std::string*>(fp);
          if (s.size() < 64 && appendShortString(buf, s, escapeHTML)) break;
          if (s.size() < 64) {
            appendStringSlow(buf, s, escapeHTML);
          } else {
            str(s);
          }
          break;
        }
        case FieldOp::kTextRef: {
          const void* target = f.plan->typ->ops.deref(fp);
          if (!target) {
            buf += "null";
            break;
          }
          ++depth;
          tooDeep(f.plan->typ);
          str(*static_cast<const std::string*>(target));
          --depth;
          break;
        }
        case FieldOp::kInlineStruct: structValue(f.plan, fp, addressable); break;
        default: value(f.plan, fp, addressable); break;
      }
    }
    --depth;
    --nest;
    if (buf.size() == start) {
      buf += "{}";
    } else {
      buf[start] = '{';
      buf.push_back('}');
    }
  }

  // The omit test of the fast operations: the field's value is zero or empty.
  static bool fastEmpty(const EncField& f, const void* fp) {
    const EncPlan* p = f.plan;
    if (p->kind == PlanKind::kRaw) {
      const auto& m = *static_cast<const RawMessage*>(fp);
      return f.omitEmpty ? m.bytes().empty() : m.absent();
    }
    if (p->kind == PlanKind::kSlice && !f.omitEmpty) return p->typ->ops.is_nil(fp);
    return isEmpty(p, fp);
  }

  void structField(const EncField& f, const char* base, bool addressable) {
    for (const EmbedStep& s : *f.path) {
      const void* next = s.ptr_type->ops.deref(base + s.offset);
      if (!next) return;
      base = static_cast<const char*>(next);
    }
    const void* fp = base + f.offset;
    if (f.omitEmpty && isEmpty(f.plan, fp)) return;
    bool addr = addressable || !f.path->empty();
    if (f.omitZero && isZero(f, fp, addr)) return;
    appendKeyBytes(buf, f.key);
    if (f.quoted) {
      quoted(f.plan, fp, addr);
    } else {
      value(f.plan, fp, addr);
    }
  }

  static bool isEmpty(const EncPlan* plan, const void* p) {
    const TypeDesc* t = plan->typ;
    switch (plan->kind) {
      case PlanKind::kBool: return !*static_cast<const bool*>(p);
      case PlanKind::kInt8: case PlanKind::kInt16: case PlanKind::kInt32: case PlanKind::kInt64:
      case PlanKind::kUint8: case PlanKind::kUint16: case PlanKind::kUint32:
      case PlanKind::kUint64: case PlanKind::kFloat32: case PlanKind::kFloat64:
        return t->ops.is_zero_value(p);
      case PlanKind::kString:
      case PlanKind::kNumber: return static_cast<const std::string*>(p)->empty();
      case PlanKind::kBytes:
      case PlanKind::kSlice:
      case PlanKind::kRaw:
      case PlanKind::kMap: return t->ops.len(p) == 0;
      case PlanKind::kArray: return plan->alen == 0;
      case PlanKind::kDynamic: return static_cast<const base::Dynamic*>(p)->is_null();
      case PlanKind::kPointer: return t->ops.deref(p) == nullptr;
      case PlanKind::kReader:  // decoding only
      case PlanKind::kUnsupported:
        return t->kind == Kind::kMap && t->ops.len(p) == 0;
      case PlanKind::kStruct: return false;
    }
    return false;
  }

  bool isZero(const EncField& f, const void* p, bool addressable) {
    if (f.isZero) {
      flushBorrowed();
      return f.isZero(f.plan->typ, p, addressable);
    }
    const TypeDesc* t = f.plan->typ;
    switch (f.plan->kind) {
      case PlanKind::kBytes:
      case PlanKind::kRaw:
      case PlanKind::kSlice:
      case PlanKind::kMap: return t->ops.is_nil(p);
      case PlanKind::kArray:
      case PlanKind::kStruct:
      case PlanKind::kUnsupported: return base::detail::IsZeroValue(t, p);
      default: return isEmpty(f.plan, p);
    }
  }

  void quoted(const EncPlan* plan, const void* p, bool addressable) {
    if (plan->methods) {
      methods(plan, p, addressable);
      return;
    }
    int raised = 0;
    while (plan->kind == PlanKind::kPointer) {
      const void* target = plan->typ->ops.deref(p);
      if (!target) {
        buf += "null";
        depth -= raised;
        return;
      }
      ++depth;
      ++raised;
      tooDeep(plan->typ);
      p = target;
      plan = plan->elem;
      addressable = true;
    }
    switch (plan->kind) {
      case PlanKind::kString: {
        std::string once;
        appendString(once, *static_cast<const std::string*>(p), escapeHTML);
        appendString(buf, once, false);
        break;
      }
      case PlanKind::kNumber: number(*static_cast<const std::string*>(p), true); break;
      case PlanKind::kBool: case PlanKind::kInt8: case PlanKind::kInt16: case PlanKind::kInt32:
      case PlanKind::kInt64: case PlanKind::kUint8: case PlanKind::kUint16:
      case PlanKind::kUint32: case PlanKind::kUint64: case PlanKind::kFloat32:
      case PlanKind::kFloat64:
        buf.push_back('"');
        value(plan, p, addressable);
        buf.push_back('"');
        break;
      default: value(plan, p, addressable); break;
    }
    depth -= raised;
  }

  // ---- final assembly ----
  std::string result() {
    for (;;) {
      // Slack for the whole-register stores of the escape kernels; cut before returning.
      const std::size_t total = buf.size() + refBytes;
      std::string out(total + 320, '\0');
      if (refs.empty()) {
        std::memcpy(out.data(), buf.data(), buf.size());
        out.resize(total);
        return out;
      }
      std::size_t bi = 0, oi = 0;
      bool restart = false;
      for (StrRef& r : refs) {
        std::memcpy(out.data() + oi, buf.data() + bi, r.pos - bi);
        oi += r.pos - bi;
        bi = r.pos;
        std::string_view text(r.data, r.len);
        if (r.escape) {
          oi = escapeTo(out.data(), out.size(), oi, text, escapeHTML);
        } else if (r.check) {
          if (!copyPlain(out.data() + oi, text, escapeHTML)) {
            escapeRef(r);
            restart = true;
            break;
          }
          r.check = false;
          oi += r.len;
        } else {
          std::memcpy(out.data() + oi, r.data, r.len);
          oi += r.len;
        }
      }
      if (restart) continue;
      std::memcpy(out.data() + oi, buf.data() + bi, buf.size() - bi);
      out.resize(total);
      return out;
    }
  }

  void escapeRef(StrRef& r) {
    r.check = false;
    std::string_view text(r.data, r.len);
    std::int64_t e = escapedLen(text, escapeHTML);
    if (e < 0) {
      std::string esc;
      appendStringSlow(esc, text, escapeHTML);
      r.owned = esc.substr(1, esc.size() - 2);
      r.data = r.owned.data();
      refBytes += r.owned.size();
      refBytes -= r.len;
      r.len = r.owned.size();
      return;
    }
    r.escape = true;
    refBytes += static_cast<std::size_t>(e) - r.len;
  }

  void reset() {
    buf.clear();
    refs.clear();
    hookOutputs.clear();
    refBytes = 0;
    pending = 0;
    depth = nest = ptrLevel = 0;
    ptrSeen.reset();
    keys.clear();
    order.clear();
  }

  std::vector<std::string> hookOutputs;
  static constexpr char kSliceTag = 0;
  static constexpr char kMapTag = 0;
};

StateCache<EncodeState>& encodeStates() {
  static auto* c = new StateCache<EncodeState>();
  return *c;
}

void putEncodeState(std::unique_ptr<EncodeState> s) {
  if (s->buf.capacity() > 16777216 || s->keys.capacity() > 4096 || s->order.capacity() > 4096) {
    return;
  }
  s->reset();
  std::size_t footprint = s->buf.capacity() + 32 * s->refs.capacity() + 24 * s->keys.capacity();
  encodeStates().put(std::move(s), footprint <= 4096);
}

template <typename Walk>
base::Result<std::string> marshal(const TypeDesc* t, Walk walk) {
  std::unique_ptr<EncodeState> s = encodeStates().get();
  s->escapeHTML = true;
  s->long_ = 0;
  s->buf.clear();
  base::Error err;
  try {
    walk(*s);
  } catch (Abort& a) {
    err = std::move(a.err);
    s->keys.clear();
    s->order.clear();
  }
  std::string out;
  if (!err) {
    out = s->result();
    if (out.size() >= 64 && t) stamp(out, t, s->long_, s->notes);
  }
  putEncodeState(std::move(s));
  if (err) return std::unexpected(std::move(err));
  return out;
}

}  // namespace

base::Result<std::string> Marshal(const base::Dynamic& v) {
  return marshal(v.type(), [&](EncodeState& s) { s.anyValue(v); });
}

base::Result<std::string> MarshalValue(const base::TypeDesc* type, const void* value) {
  return marshal(type, [&](EncodeState& s) { s.typed(type, value); });
}

}  // namespace pellam::json
