// Function metadata shared by every realm, closures and native functions.
#include <mutex>
#include <unordered_map>

#include "base/errorf.h"
#include "base/utf16.h"
#include "zolt/bytecode/verify.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/gc/shared_space.h"
#include "zolt/object/atoms.h"
#include "zolt/object/number_text.h"

namespace zolt::engine {

namespace {

void traceFunction(void* cell, gc::Visitor& v) {
  auto* f = static_cast<FunctionCell*>(cell);
  v.VisitCell(f->data.env);
  v.Visit(f->data.thisValue);
  v.VisitCell(f->data.name);
  v.VisitCell(f->data.self);
  v.VisitCell(f->data.boundTarget);
  v.VisitCell(f->data.boundArgs);
  v.VisitCell(f->data.unit);
}

// A pinned atom of the shared space for constant text of compiled code: it outlives every realm
// that runs the code, as the metadata does.
String* pinnedAtom(const bytecode::Const& c) {
  String* s = nullptr;
  if (c.IsASCII || c.Units.empty()) {
    if (c.Str.empty()) return object::EmptyString();
    s = object::lookupStaticAtom(c.Str);
    if (s == nullptr) s = object::constASCIIAtom(c.Str);
    if (s == nullptr) s = object::globalASCIIAtom(c.Str);
  } else {
    s = object::globalUTF16Atom(
        std::u16string_view(reinterpret_cast<const char16_t*>(c.Units.data()), c.Units.size()));
  }
  gc::SharedSpace::Pin(s);
  return s;
}

String* pinnedName(const std::string& name) {
  bytecode::Const c;
  c.Str = name;
  c.IsASCII = object::isASCII(name);
  if (!c.IsASCII) {
    const std::u16string units = base::utf16::FromUTF8(name);
    c.Units.assign(units.begin(), units.end());
  }
  return pinnedAtom(c);
}

base::Status fillMeta(FuncMeta& m, const bytecode::Function& fn, FuncMeta& root,
                      std::uint32_t& counter) {
  if (base::Status st = bytecode::VerifyRegisters(fn); !st) {
    return std::unexpected(base::Errorf("engine: %w", st.error()));
  }
  m.code = &fn;
  m.root = &root;
  m.index = counter++;
  m.icOffset = root.totalICs;
  root.totalICs += fn.ICCount;
  std::uint32_t lazy = 0;
  m.name = fn.Name.empty() ? object::EmptyString() : pinnedName(fn.Name);
  m.consts.resize(fn.Consts.size());
  for (std::size_t i = 0; i < fn.Consts.size(); i++) {
    const bytecode::Const& c = fn.Consts[i];
    switch (c.Kind) {
      case bytecode::ConstKind::Number:
        m.consts[i] = object::NumberValue(c.Num);
        break;
      case bytecode::ConstKind::String:
        m.consts[i] = object::StringValue(pinnedAtom(c));
        break;
      case bytecode::ConstKind::Null:
        m.consts[i] = object::Null();
        break;
      case bytecode::ConstKind::Undefined:
        m.consts[i] = object::Undefined();
        break;
      case bytecode::ConstKind::BigInt:
        // A cell of each realm's own heap: made on first use, in the entry after the function's
        // own cache entries.
        m.consts[i] = Value{nullptr, kLazyConstBits};
        if (m.lazyIC.empty()) m.lazyIC.resize(fn.Consts.size());
        m.lazyIC[i] = fn.ICCount + lazy++;
        break;
      case bytecode::ConstKind::RegExp:
        m.consts[i] = object::NumberValue(0);
        if (m.regexps.empty()) m.regexps.resize(fn.Consts.size());
        m.regexps[i] = newRegExpSite();
        break;
      default:
        // Regular expressions and templates are read from the compiled constant by the
        // operations that use them.
        m.consts[i] = object::NumberValue(0);
        break;
    }
  }
  root.totalICs += lazy;
  m.children.reserve(fn.Children.size());
  for (const auto& child : fn.Children) {
    root.owned.push_back(std::make_unique<FuncMeta>());
    FuncMeta* cm = root.owned.back().get();
    m.children.push_back(cm);
    if (base::Status st = fillMeta(*cm, *child, root, counter); !st) return st;
  }
  return {};
}

// The process-wide metadata cache: compiled function → its tree's root metadata. An entry lives
// as long as its compiled function: the root keeps the template alive, and entries whose only
// owner left is the cache are dropped as the map grows.
struct MetaCache {
  std::mutex mu;
  std::unordered_map<const bytecode::Function*, std::unique_ptr<FuncMeta>> map;
  std::size_t pruneAt = 64;
};

MetaCache& metaCache() {
  static MetaCache* cache = new MetaCache();  // lives for the process
  return *cache;
}

}  // namespace

const gc::CellKind FunctionCell::kKind{"engine.Function", &traceFunction, nullptr,
                                       sizeof(FunctionCell), gc::Category::kObject};

base::Result<std::unique_ptr<FuncMeta>> buildMeta(const std::shared_ptr<const bytecode::Function>& fn) {
  auto root = std::make_unique<FuncMeta>();
  std::uint32_t counter = 0;
  if (base::Status st = fillMeta(*root, *fn, *root, counter); !st) {
    return std::unexpected(st.error());
  }
  root->nfuncs = counter;
  root->keep = fn;
  return root;
}

base::Result<FuncMeta*> metaFor(const std::shared_ptr<const bytecode::Function>& fn) {
  MetaCache& c = metaCache();
  std::lock_guard lock(c.mu);
  if (auto it = c.map.find(fn.get()); it != c.map.end()) return it->second.get();
  auto root = buildMeta(fn);
  if (!root) return std::unexpected(root.error());
  if (c.map.size() >= c.pruneAt) {
    std::erase_if(c.map, [](const auto& e) { return e.second->keep.use_count() == 1; });
    c.pruneAt = std::max<std::size_t>(64, 2 * c.map.size());
  }
  FuncMeta* out = root->get();
  c.map.emplace(fn.get(), std::move(*root));
  return out;
}

Value RealmState::newFunction(FunctionCell* f) {
  // On the function shape: `length` and `name` in slots 0 and 1, room for `prototype`.
  object::Object* o = obj->newObject(object::ClassFunction, funcShape, 3);
  o->pkind = 1;
  o->ext = f;
  f->data.self = o;
  o->slots[0] = object::NumberValue(f->data.length);
  o->slots[1] = object::StringValue(f->data.name != nullptr ? f->data.name : object::EmptyString());
  o->nslots = 2;
  return object::ObjectValue(o);
}

Value RealmState::newClosure(FuncMeta* meta, Env* env, Value self) {
  auto mem = heap.New<FunctionCell>();
  if (!mem) return throwHost(mem.error());
  FunctionCell* f = *mem;
  const bytecode::Function& code = *meta->code;
  FunctionData& d = f->data;
  d.kind = FuncKind::Script;
  d.code = &code;
  d.meta = meta;
  d.numParams = code.NumParams;
  d.numRegs = code.NumRegs;
  d.words = code.Code.data();
  d.consts = meta->consts.data();
  d.env = env;
  d.realm = this;
  d.name = meta->name;
  d.icBase = icBaseFor(*meta);
  d.unit = (meta->root != nullptr ? meta->root : meta)->dynCell;
  d.length = static_cast<std::int32_t>(code.Length);
  d.isArrow = code.Kind == bytecode::Kind::Arrow;
  if (d.isArrow) d.thisValue = self;
  d.plain = !code.HasRest && !code.HasArguments && !code.ForwardArguments &&
            (code.CaptureLayout.empty() || code.Kind == bytecode::Kind::Module ||
             code.Kind == bytecode::Kind::Script);
  d.flat = d.plain && !code.Generator && !code.Async &&
           (code.Kind == bytecode::Kind::Normal || code.Kind == bytecode::Kind::Arrow ||
            code.Kind == bytecode::Kind::Method);
  const Value fv = newFunction(f);
  if (code.Kind == bytecode::Kind::Normal && !code.Generator && !code.Async) {
    // Constructors get their prototype object on first use.
    asObject(fv)->addNamed(*obj, obj->Key("prototype"), object::Hole(),
                           object::AttrWritable | object::AttrProtoPending);
  }
  return fv;
}

base::Result<Value> NewNativeFunction(Realm& realm, NativeFunc fn, std::string_view name,
                                      int length) {
  RealmState& rs = realm.state();
  auto nameStr = object::FromHostUTF8(rs.heap, name);
  if (!nameStr) return std::unexpected(nameStr.error());
  return object::ObjectValue(newNativeFunctionObject(rs, *nameStr, length, fn));
}

}  // namespace zolt::engine
