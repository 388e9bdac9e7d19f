#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/dynamic.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pellam/json/cache.h"
#include "pellam/json/encode_plan_internal.h"
#include "pellam/json/json.h"
#include "pellam/json/strings.h"

namespace pellam::json {

std::mutex& planMutex() {
  static std::mutex mu;
  return mu;
}

namespace {

using base::Kind;
using base::TypeDesc;

PlanCache<EncPlan>& encCache() {
  static PlanCache<EncPlan>* c = new PlanCache<EncPlan>();  // lives for the process
  return *c;
}

// Plans and record encoders are owned here for the life of the process.
struct EncodeArena {
  std::vector<std::unique_ptr<EncPlan>> plans;
  std::vector<std::unique_ptr<StructEnc>> structs;
};
EncodeArena& encodeArena() {
  static EncodeArena* a = new EncodeArena();
  return *a;
}

bool isStringOptionKind(const TypeDesc* t) {
  return t->kind == Kind::kBool || t->IsInteger() || t->IsFloat() || t->kind == Kind::kString;
}

bool pointerShaped(const TypeDesc* t) {
  switch (t->kind) {
    case Kind::kPointer:
    case Kind::kMap:
    case Kind::kFunc: return t->size == sizeof(void*);
    default: return false;
  }
}

class EncodeBuilder {
 public:
  EncPlan* plan(const TypeDesc* t) {
    if (auto it = made_.find(t); it != made_.end()) return it->second;
    if (const EncPlan* p = encCache().load(t)) return const_cast<EncPlan*>(p);
    encodeArena().plans.push_back(std::make_unique<EncPlan>());
    EncPlan* p = encodeArena().plans.back().get();
    made_[t] = p;
    order_.push_back(t);
    p->typ = t;
    p->size = t->size;
    p->direct = pointerShaped(t);
    if (t->kind != Kind::kPointer && t->kind != Kind::kDynamic) {
      p->valMarshal = t->hooks.val_marshal_json;
      p->ptrMarshal = t->hooks.ptr_marshal_json;
      p->valText = t->hooks.val_marshal_text;
      p->ptrText = t->hooks.ptr_marshal_text;
    }
    p->methods = p->valMarshal || p->ptrMarshal || p->valText || p->ptrText;
    if (t == base::TypeOf<RawMessage>()) {
      p->kind = PlanKind::kRaw;
      p->methods = false;
      p->valMarshal = nullptr;
      p->ptrMarshal = nullptr;
      p->valText = nullptr;
      p->ptrText = nullptr;
      return p;
    }
    switch (t->kind) {
      case Kind::kBool:
      case Kind::kInt8:
      case Kind::kInt16:
      case Kind::kInt32:
      case Kind::kInt64:
      case Kind::kUint8:
      case Kind::kUint16:
      case Kind::kUint32:
      case Kind::kUint64:
      case Kind::kFloat32:
      case Kind::kFloat64:
        p->kind = scalarPlanKind(t->kind);
        break;
      case Kind::kString:
        p->kind = t == base::TypeOf<Number>() ? PlanKind::kNumber : PlanKind::kString;
        break;
      case Kind::kDynamic: p->kind = PlanKind::kDynamic; break;
      case Kind::kPointer:
        p->kind = PlanKind::kPointer;
        p->elem = plan(t->elem());
        break;
      case Kind::kSlice: {
        const TypeDesc* e = t->elem();
        bool bytes = e->kind == Kind::kUint8 && !e->hooks.MarshalJSON() && !e->hooks.MarshalText();
        p->kind = bytes ? PlanKind::kBytes : PlanKind::kSlice;
        p->elem = plan(e);
        break;
      }
      case Kind::kArray:
        p->kind = PlanKind::kArray;
        p->alen = t->len;
        p->elem = plan(t->elem());
        break;
      case Kind::kMap: {
        const TypeDesc* k = t->key();
        bool ok = k->IsInteger() || k->kind == Kind::kString || k->hooks.MarshalText() ||
                  k->kind == Kind::kBool || k->IsFloat() || k->kind == Kind::kComplex ||
                  k->kind == Kind::kArray || k->kind == Kind::kDynamic ||
                  k->kind == Kind::kPointer || k->kind == Kind::kStruct;
        if (!ok) {
          p->kind = PlanKind::kUnsupported;
          break;
        }
        p->kind = PlanKind::kMap;
        p->keyKind = k->kind;
        // Dynamic objects' names are written and ordered like string keys.
        p->keyText =
            k->kind != Kind::kString && !isTextKey(k) && k->hooks.val_marshal_text != nullptr;
        p->mapFast = mapFastCode(k, t->elem());
        p->elem = plan(t->elem());
        break;
      }
      case Kind::kStruct:
        p->kind = PlanKind::kStruct;
        p->st = structEnc(t);
        break;
      default: p->kind = PlanKind::kUnsupported; break;
    }
    return p;
  }

  StructEnc* structEnc(const TypeDesc* t) {
    encodeArena().structs.push_back(std::make_unique<StructEnc>());
    StructEnc* st = encodeArena().structs.back().get();
    st->fields = structFields(t);
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const Field& f : st->fields) {
      EncField ef;
      ef.offset = f.offset;
      ef.path = &f.path;
      ef.omitEmpty = f.omitEmpty;
      ef.omitZero = f.omitZero;
      ef.quoted = f.quoted;
      ef.field = &f;
      ef.plan = plan(f.typ);
      if (f.omitZero) ef.isZero = isZeroFunc(f.typ);
      // The plain key is made for readers that do not escape; the encoder uses the escaped one.
      std::string plain = ",\"" + f.name + "\":";
      st->keys.append(plain);
      st->keys.append(24, '\0');
      std::size_t at = st->keys.size();
      st->keys.append(",\"");
      appendHTMLEscape(st->keys, f.name);
      st->keys.append("\":");
      spans.emplace_back(at, st->keys.size() - at);
      st->keys.append(24, '\0');
      st->enc.push_back(ef);
    }
    for (std::size_t i = 0; i < st->enc.size(); ++i) {
      st->enc[i].key = std::string_view(st->keys).substr(spans[i].first, spans[i].second);
    }
    return st;
  }

  // Field operations are set once every plan of the build exists.
  void setOps() {
    for (const TypeDesc* t : order_) {
      EncPlan* p = made_[t];
      if (p->kind != PlanKind::kStruct) continue;
      for (EncField& f : p->st->enc) setOp(f);
    }
  }

  void publish() {
    std::vector<std::pair<const TypeDesc*, const EncPlan*>> list;
    for (const TypeDesc* t : order_) list.emplace_back(t, made_[t]);
    encCache().publish(list);
  }

 private:
  static void setOp(EncField& f) {
    const bool omit = f.omitEmpty || f.omitZero;
    const EncPlan* p = f.plan;
    if (!f.path->empty()) {
      f.op = FieldOp::kGeneral;
      return;
    }
    if (f.quoted || f.isZero || p->methods) {
      f.op = omit || f.quoted ? FieldOp::kGeneral : FieldOp::kPlain;
      return;
    }
    f.omit = omit;
    switch (p->kind) {
      case PlanKind::kBool: f.op = FieldOp::kBool; return;
      case PlanKind::kInt8:
      case PlanKind::kInt16:
      case PlanKind::kInt32:
      case PlanKind::kInt64: f.op = FieldOp::kInt; return;
      case PlanKind::kString: f.op = FieldOp::kText; return;
      case PlanKind::kRaw: f.op = FieldOp::kRaw; return;
      case PlanKind::kDynamic: f.op = FieldOp::kDynamic; return;
      case PlanKind::kPointer:
        f.op = p->elem->kind == PlanKind::kString && !p->elem->methods ? FieldOp::kTextRef
                                                                        : FieldOp::kRef;
        return;
      case PlanKind::kSlice: f.op = FieldOp::kSlice; return;
      case PlanKind::kStruct:
        f.omit = false;
        f.op = omit ? FieldOp::kGeneral : FieldOp::kInlineStruct;
        return;
      default:
        f.omit = false;
        f.op = omit ? FieldOp::kGeneral : FieldOp::kPlain;
        return;
    }
  }

  std::unordered_map<const TypeDesc*, EncPlan*> made_;
  std::vector<const TypeDesc*> order_;
};

}  // namespace

bool isTextKey(const TypeDesc* key) { return key == base::TypeOf<base::DynamicText>(); }

int mapFastCode(const TypeDesc* key, const TypeDesc* elem) {
  if (key != base::TypeOf<std::string>() && !isTextKey(key)) return 0;
  if (elem == base::TypeOf<base::Dynamic>()) return 1;
  if (elem == base::TypeOf<std::string>()) return 2;
  if (elem == base::TypeOf<RawMessage>()) return 3;
  return 0;
}

const EncPlan* encPlanFor(const TypeDesc* t) {
  if (const EncPlan* p = encCache().load(t)) return p;
  std::lock_guard lock(planMutex());
  if (const EncPlan* p = encCache().load(t)) return p;
  EncodeBuilder b;
  EncPlan* p = b.plan(t);
  b.setOps();
  b.publish();
  return p;
}

// ---- annotations ----

TagParts parseTag(std::string_view tag) {
  auto comma = tag.find(',');
  if (comma == std::string_view::npos) return {tag, {}};
  return {tag.substr(0, comma), tag.substr(comma + 1)};
}

bool tagContains(std::string_view options, std::string_view word) {
  while (!options.empty()) {
    auto comma = options.find(',');
    std::string_view o = options.substr(0, comma);
    if (o == word) return true;
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

bool isValidTag(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view kAllowed = "!#$%&()*+-./:;<=>?@[]^_{|}~ ";
  for (std::size_t i = 0; i < name.size();) {
    auto [r, w] = base::utf8::DecodeRune(name.substr(i));
    i += w;
    if (r < 0x80) {
      char c = static_cast<char>(r);
      bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!alnum && kAllowed.find(c) == std::string_view::npos) return false;
      continue;
    }
    // Non-ASCII letters and digits; printable stands in for them.
    if (r == base::utf8::kRuneError || !base::unicode::IsPrint(r)) return false;
  }
  return true;
}

void appendFold(std::string& buf, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      buf.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
      ++i;
      continue;
    }
    auto [r, w] = base::utf8::DecodeRune(s.substr(i));
    // The smallest code point of the simple case-folding orbit (the Kelvin sign folds to K).
    char32_t least = r;
    for (char32_t x = base::unicode::SimpleFold(r); x != r; x = base::unicode::SimpleFold(x)) {
      least = std::min(least, x);
    }
    base::utf8::AppendRune(buf, least);
    i += w;
  }
}

// ---- fields ----

namespace {

void locate(const TypeDesc* outer, Field& f) {
  const TypeDesc* t = outer;
  std::size_t off = 0;
  for (std::size_t k = 0; k < f.index.size(); ++k) {
    const base::FieldDesc& sf = t->fields[static_cast<std::size_t>(f.index[k])];
    off += sf.offset;
    if (k + 1 == f.index.size()) break;
    const TypeDesc* ft = sf.type();
    if (ft->kind == Kind::kPointer) {
      f.path.push_back({off, ft, ft->elem(), sf.exported});
      t = ft->elem();
      off = 0;
    } else {
      t = ft;
    }
  }
  f.offset = off;
}

int compareIndex(const std::vector<int>& a, const std::vector<int>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

std::vector<Field> structFields(const TypeDesc* t) {
  struct Queued {
    const TypeDesc* typ;
    std::vector<int> index;
  };
  std::vector<Queued> current, next{{t, {}}};
  std::map<const TypeDesc*, int> count, next_count;
  std::unordered_set<const TypeDesc*> visited;
  std::vector<Field> fields;
  while (!next.empty()) {
    current = std::move(next);
    next.clear();
    count = std::move(next_count);
    next_count.clear();
    for (const Queued& q : current) {
      if (!visited.insert(q.typ).second) continue;
      for (std::size_t i = 0; i < q.typ->fields.size(); ++i) {
        const base::FieldDesc& sf = q.typ->fields[i];
        if (sf.embedded) {
          const TypeDesc* et = sf.type();
          if (et->kind == Kind::kPointer) et = et->elem();
          if (!sf.exported && et->kind != Kind::kStruct) continue;
        } else if (!sf.exported) {
          continue;
        }
        std::string_view tag = sf.has_tag ? std::string_view(sf.tag) : std::string_view();
        if (tag == "-") continue;
        TagParts parts = parseTag(tag);
        std::string_view name = isValidTag(parts.name) ? parts.name : std::string_view();
        std::vector<int> index = q.index;
        index.push_back(static_cast<int>(i));
        const TypeDesc* ft = sf.type();
        if (ft->kind == Kind::kPointer) ft = ft->elem();
        bool quoted = tagContains(parts.options, "string") && isStringOptionKind(ft);
        if (!name.empty() || !sf.embedded || ft->kind != Kind::kStruct) {
          Field f;
          f.tagged = !name.empty();
          f.name = name.empty() ? sf.name : std::string(name);
          f.index = index;
          f.typ = sf.type();
          f.omitEmpty = tagContains(parts.options, "omitempty");
          f.omitZero = tagContains(parts.options, "omitzero");
          f.quoted = quoted;
          fields.push_back(f);
          if (count[q.typ] > 1) fields.push_back(fields.back());
          continue;
        }
        if (++next_count[ft] == 1) next.push_back({ft, index});
      }
    }
  }
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) {
    if (a.name != b.name) return a.name < b.name;
    if (a.index.size() != b.index.size()) return a.index.size() < b.index.size();
    if (a.tagged != b.tagged) return a.tagged;
    return compareIndex(a.index, b.index) < 0;
  });
  std::vector<Field> out;
  for (std::size_t i = 0; i < fields.size();) {
    std::size_t j = i + 1;
    while (j < fields.size() && fields[j].name == fields[i].name) ++j;
    if (j - i == 1) {
      out.push_back(fields[i]);
    } else if (fields[i].index.size() != fields[i + 1].index.size() ||
               fields[i].tagged != fields[i + 1].tagged) {
      out.push_back(fields[i]);
    }
    i = j;
  }
  std::stable_sort(out.begin(), out.end(), [](const Field& a, const Field& b) {
    return compareIndex(a.index, b.index) < 0;
  });
  for (Field& f : out) locate(t, f);
  return out;
}

// ---- omitzero closures ----

IsZeroFn isZeroFunc(const TypeDesc* t) {
  if (t->kind == Kind::kPointer) {
    const TypeDesc* e = t->elem();
    if (!e->hooks.IsZero()) return nullptr;
    return [](const TypeDesc* tt, const void* p, bool) {
      const void* target = tt->ops.deref(p);
      if (!target) return true;
      const TypeDesc* et = tt->elem();
      if (et->hooks.val_is_zero) return et->hooks.val_is_zero(target);
      return et->hooks.ptr_is_zero(const_cast<void*>(target));
    };
  }
  if (t->hooks.val_is_zero) {
    return [](const TypeDesc* tt, const void* p, bool) { return tt->hooks.val_is_zero(p); };
  }
  if (t->hooks.ptr_is_zero) {
    return [](const TypeDesc* tt, const void* p, bool addressable) {
      if (addressable) return tt->hooks.ptr_is_zero(const_cast<void*>(p));
      // Through a fresh copy of the value.
      alignas(std::max_align_t) unsigned char small[256];
      std::unique_ptr<unsigned char[]> big;
      unsigned char* at = small;
      if (tt->size > sizeof small || tt->align > alignof(std::max_align_t)) {
        big.reset(new unsigned char[tt->size + tt->align]);
        at = big.get();
      }
      tt->ops.construct(at);
      tt->ops.copy(at, p);
      bool z = tt->hooks.ptr_is_zero(at);
      tt->ops.destroy(at);
      return z;
    };
  }
  return nullptr;
}

}  // namespace pellam::json
