// Code compiled while a realm runs: direct and indirect eval and scripts given as text, through
// the installed compiler, under the realm's limits on run-time source. Each compiled unit gets
// metadata of its own and a block of cache entries; both go back when its last closure dies.
#include <atomic>
#include <bit>

#include "base/utf16.h"
#include "zolt/engine/interp_internal.h"
#include "zolt/engine/intrinsics.h"
#include "zolt/engine/memory.h"
#include "zolt/engine/realm_lazy.h"
#include "zolt/syntax/source.h"

namespace zolt::engine {

namespace {

std::atomic<Compiler*> installedCompiler{nullptr};

// The default and the cap of the run-time source limit.
constexpr std::int64_t kDefaultMaxSource = 0x100000;
// The eval cache is replaced wholesale when it reaches this many units.
constexpr std::size_t kEvalCacheSize = 64;

// A unit compiled at run time, as the heap sees it: a cell that every closure of the unit traces.
// Its compiled code and metadata live in malloc memory: charged when the unit is made and reported
// while the cell lives.
struct DynUnitCell : gc::Cell {
  static const gc::CellKind kKind;
  std::int64_t bytes = 0;
};
void traceDynUnit(void* cell, gc::Visitor& v) { v.ReportBytes(static_cast<DynUnitCell*>(cell)->bytes); }
const gc::CellKind DynUnitCell::kKind{"engine.DynUnit", &traceDynUnit, nullptr, sizeof(DynUnitCell),
                                      gc::Category::kOther};

// The malloc memory of a compiled tree and its metadata (an estimate from the containers' sizes).
std::int64_t compiledBytes(const bytecode::Function& f) {
  std::size_t n = sizeof(bytecode::Function) + sizeof(FuncMeta) + f.Name.capacity() +
                  f.Code.capacity() * sizeof(std::uint32_t) +
                  f.Consts.capacity() * (sizeof(bytecode::Const) + sizeof(Value)) +
                  f.Children.capacity() * (sizeof(f.Children[0]) + sizeof(FuncMeta*)) +
                  f.Handlers.capacity() * sizeof(bytecode::Handler) +
                  f.CaptureLayout.capacity() * sizeof(std::uint16_t) +
                  f.LineTable.capacity() * sizeof(bytecode::LineEntry);
  for (const bytecode::Const& c : f.Consts) {
    n += c.Str.capacity() + c.Units.capacity() * sizeof(std::uint16_t);
    for (const std::string& t : c.Cooked) n += sizeof(t) + t.capacity();
    for (const std::string& t : c.Raw) n += sizeof(t) + t.capacity();
  }
  auto total = static_cast<std::int64_t>(n);
  for (const auto& child : f.Children) total += compiledBytes(*child);
  return total;
}

bool hasTemplate(const bytecode::Function& f) {
  for (const bytecode::Const& c : f.Consts) {
    if (c.Kind == bytecode::ConstKind::Template) return true;
  }
  for (const auto& child : f.Children) {
    if (hasTemplate(*child)) return true;
  }
  return false;
}

}  // namespace

RealmState::RealmState(gc::Heap& h) : heap(h) {}
RealmState::~RealmState() = default;

namespace {

DynState& dynOf(RealmState& rs) {
  if (!rs.dyn) {
    rs.dyn = std::make_unique<DynState>(rs);
    DynState* d = rs.dyn.get();
    d->rootsId = rs.heap.AddRoots([d](gc::Visitor& v) {
      for (auto& [key, e] : d->evals) v.VisitCell(e.unit);
      for (auto& [key, unit] : d->funcs) v.VisitCell(unit);
    });
    d->markId = rs.heap.AddPostMarkHook([d](const gc::MarkResult& m) { d->sweep(m); });
  }
  return *rs.dyn;
}

Value evalError(RealmState& rs, std::string_view text) {
  return rs.throwError(ErrorKind::KindEvalError, text);
}

// The refusals that come before any compilation: disabled run-time code and oversized source
// (code units checked first, so that a huge string is refused before it is converted).
bool canCompile(RealmState& rs, std::int64_t units, std::int64_t bytes) {
  const std::int64_t limit = rs.dyn && rs.dyn->maxSource != 0 ? rs.dyn->maxSource : kDefaultMaxSource;
  if (rs.dyn && rs.dyn->disabled) {
    evalError(rs, "code generation from strings is disabled for this realm (DisableDynamicCode)");
    return false;
  }
  if (limit < 0) return true;
  if (units > limit) {
    rs.throwError(ErrorKind::KindRangeError,
                  "Source text of " + std::to_string(units) + " code units is longer than the " +
                      std::to_string(limit) + " bytes this realm compiles at run time (MaxDynamicSource)");
    return false;
  }
  if (bytes > limit) {
    rs.throwError(ErrorKind::KindRangeError,
                  "Source text of " + std::to_string(bytes) + " bytes is longer than the " +
                      std::to_string(limit) + " this realm compiles at run time (MaxDynamicSource)");
    return false;
  }
  return true;
}

Compiler* compilerOf(RealmState& rs) {
  Compiler* c = installedCompiler.load(std::memory_order_acquire);
  if (c == nullptr) {
    evalError(rs, "code generation from strings is not available: no compiler is installed (engine.SetCompiler)");
  }
  return c;
}

// A failed compilation: interrupts pass through; everything else is a SyntaxError with the
// compiler's message.
Value compileError(RealmState& rs, const base::Error& err) {
  if (base::As<InterruptedError>(err) != nullptr || base::Is(err, gc::ErrOutOfMemory)) {
    return rs.fromError(err);
  }
  std::string msg;
  if (const auto* se = base::As<syntax::SyntaxError>(err)) {
    msg = se->Message();
  } else {
    msg = err.message();
    static constexpr std::string_view kPrefix = "SyntaxError: ";
    if (const std::size_t at = msg.find(kPrefix); at != std::string::npos) {
      msg = msg.substr(at + kPrefix.size());
    }
  }
  return rs.throwError(ErrorKind::KindSyntaxError, msg);
}

// The source name of the innermost running script function (empty without one).
std::string activeSource(RealmState& rs) {
  for (std::uint32_t i = rs.nframes; i-- > 0;) {
    const FunctionCell* f = rs.frames[i].fn;
    if (f != nullptr && f->data.kind == FuncKind::Script && f->data.code->Source) {
      return f->data.code->Source->Name;
    }
  }
  return {};
}

Compiler::Stop stopFor(RealmState& rs) {
  return [&rs]() -> base::Error {
    if (rs.interrupt.load(std::memory_order_relaxed) < 0) return base::Error::Typed(InterruptedError{memoryCause(rs)});
    return {};
  };
}

// The unit of a compiled template: its own metadata, a block of cache entries and the cell that
// its closures keep alive. Null with an abrupt completion on failure.
FuncMeta* newUnit(RealmState& rs, const std::shared_ptr<const bytecode::Function>& t, gc::Cell*& cell) {
  auto meta = buildMeta(t);
  if (!meta) {
    rs.fromError(meta.error());
    return nullptr;
  }
  DynState& d = dynOf(rs);
  auto mem = rs.heap.New<DynUnitCell>();
  if (!mem) {
    rs.throwHost(mem.error());
    return nullptr;
  }
  cell = *mem;
  FuncMeta* root = meta->get();
  const std::int64_t bytes =
      compiledBytes(*t) + (t->Source && t->Source->Src ? static_cast<std::int64_t>(t->Source->Src->size()) : 0);
  static_cast<DynUnitCell*>(cell)->bytes = bytes;
  DynState::Unit u;
  const std::uint32_t total = root->totalICs;
  if (total > 0) {
    u.cls = std::bit_width(total - 1);
    u.base = d.allocBlock(u.cls);
  }
  root->dynCell = cell;
  root->dynBase = u.base;
  u.meta = std::move(*meta);
  d.units.emplace(cell, std::move(u));
  // Like an allocation: may collect and may hit the memory limit.
  if (auto st = rs.heap.ChargeMalloc(bytes); !st) {
    rs.fromError(st.error());
    return nullptr;
  }
  return root;
}

// The unit of a compilation's result, held by keep; cache(cell) stores it unless the code has
// template-literal constants (their objects belong to one unit). Null with an abrupt completion.
template <typename Cache>
FuncMeta* unitOf(RealmState& rs, const Compiler::Result& t, gc::Rooted<gc::Cell*>& keep, Cache&& cache) {
  if (!t) {
    compileError(rs, t.error());
    return nullptr;
  }
  gc::Cell* cell = nullptr;
  FuncMeta* m = newUnit(rs, *t, cell);
  if (m == nullptr) return nullptr;
  keep.Set(cell);
  if (!hasTemplate(**t)) cache(cell);
  return m;
}

// Compiles eval code, from the realm's cache when the same text was compiled for the same site.
FuncMeta* compileEval(RealmState& rs, String* source, std::shared_ptr<const bytecode::EvalScope> scope,
                      gc::Rooted<gc::Cell*>& keep) {
  // WTF-8, so that a lone surrogate in a literal or comment of the code reaches the lexer as
  // itself rather than as U+FFFD.
  const std::string text = source->WTF8();
  if (!canCompile(rs, source->Len(), static_cast<std::int64_t>(text.size()))) return nullptr;
  DynState& d = dynOf(rs);
  const void* site = scope.get();
  std::string key(reinterpret_cast<const char*>(&site), sizeof site);
  key += text;
  if (auto it = d.evals.find(key); it != d.evals.end()) {
    keep.Set(it->second.unit);
    return d.units.at(it->second.unit).meta.get();
  }
  Compiler* c = compilerOf(rs);
  if (c == nullptr) return nullptr;
  auto t = c->CompileEval(activeSource(rs), std::make_shared<const std::string>(text), scope, stopFor(rs));
  return unitOf(rs, t, keep, [&](gc::Cell* cell) {
    if (d.evals.size() >= kEvalCacheSize) d.evals.clear();
    d.evals.emplace(std::move(key), DynState::EvalEntry{std::move(scope), cell});
  });
}

}  // namespace

Value RealmState::evalCode(Value source, std::shared_ptr<const bytecode::EvalScope> scope, Env* env,
                           Value self) {
  gc::Rooted<gc::Cell*> keep(heap, nullptr);
  FuncMeta* m = compileEval(*this, object::AsString(source), std::move(scope), keep);
  if (m == nullptr) return kAbrupt;
  if (IsAbrupt(declareGlobals(*m))) return kAbrupt;
  const Value fn = newClosure(m, env, self);
  if (IsAbrupt(fn)) return fn;
  return callValue(fn, self, {});
}

std::int64_t RealmState::callEval(FunctionCell* fn, std::uint32_t base, Env* env, Value self,
                                  std::uint32_t pc) {
  const bytecode::Function& code = *fn->data.code;
  const std::uint32_t w = code.Code[pc];
  const std::uint32_t a = bytecode::FieldA(w), argc = bytecode::FieldB(w);
  const bool spread = bytecode::FieldC(w) != 0;
  const std::uint32_t site = code.Code[pc + 1];
  auto R = [&](std::uint32_t i) -> Value& { return stack->v[base + i]; };
  const std::int64_t next = pc + 2;
  const Value callee = R(a);
  if (spread) {
    // The arguments are the elements of the array in R[A+2]: copied above the stack top.
    const Value list = R(a + 2);
    object::Object* arr = asObject(list);
    if (arr == nullptr) {
      throwError(ErrorKind::KindTypeError, "internal: CallEval expects an array");
      return -1;
    }
    auto len = arr->Get(*obj, obj->Key("length"), list);
    if (!len) {
      fromError(len.error());
      return -1;
    }
    const auto n = static_cast<std::uint32_t>(object::IsNumber(*len) ? object::AsNumber(*len) : 0);
    const std::uint32_t at = sp;
    if (!ensureStack(at + n)) return -1;
    sp = at + n;
    for (std::uint32_t i = 0; i < n; i++) {
      auto v = asObject(stack->v[base + a + 2])->Get(*obj, object::IndexKey(i), stack->v[base + a + 2]);
      if (!v) {
        sp = at;
        fromError(v.error());
        return -1;
      }
      stack->v[at + i] = *v;
    }
    const std::span<const Value> args(stack->v + at, n);
    Value r;
    if (callee == intrinsics.EvalFunction) {
      r = n == 0 ? object::Undefined() : args[0];
      if (n > 0 && object::IsString(args[0])) {
        const Value src = args[0];
        sp = at;
        if (site >= (code.Extra ? code.Extra->Evals.size() : 0)) {
          throwError(ErrorKind::KindTypeError, "internal: CallEval expects an eval site");
          return -1;
        }
        r = evalCode(src, code.Extra->Evals[site], env, self);
      }
    } else {
      r = callValue(callee, stack->v[base + a + 1], args);
    }
    sp = at;
    if (IsAbrupt(r)) return -1;
    stack->v[base + a] = r;
    return next;
  }
  if (callee == intrinsics.EvalFunction) {
    Value r = argc == 0 ? object::Undefined() : R(a + 2);
    if (argc > 0 && object::IsString(r)) {
      if (site >= (code.Extra ? code.Extra->Evals.size() : 0)) {
        throwError(ErrorKind::KindTypeError, "internal: CallEval expects an eval site");
        return -1;
      }
      r = evalCode(r, code.Extra->Evals[site], env, self);
      if (IsAbrupt(r)) return -1;
    }
    stack->v[base + a] = r;
    return next;
  }
  // Another function, even one named eval: an ordinary call.
  const Value r = callAt(callee, R(a + 1), base + a + 2, w & 0x00FFFFFF);
  if (IsAbrupt(r)) return -1;
  stack->v[base + a] = r;
  return next;
}

base::Result<Value> GlobalEval(Realm& realm, Value, std::span<const Value> args) {
  RealmState& rs = realm.state();
  const Value src = object::Arg(args, 0);
  if (!object::IsString(src)) return src;
  const Value r = rs.evalCode(src, nullptr, nullptr, rs.intrinsics.GlobalObject);
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  return r;
}

FuncMeta* compileDynamicFunction(RealmState& rs, const DynamicSource& src, gc::Rooted<gc::Cell*>& keep) {
  if (!canCompile(rs, src.units, src.bytes)) return nullptr;
  // The compiler is fetched before the cache lookup: without one, even cached text fails.
  Compiler* c = compilerOf(rs);
  if (c == nullptr) return nullptr;
  DynState& d = dynOf(rs);
  std::string key(1, static_cast<char>('0' + src.kind));
  key.append(std::to_string(src.params.size())).push_back(':');
  key.append(src.params).append(src.body);
  if (auto it = d.funcs.find(key); it != d.funcs.end()) {
    keep.Set(it->second);
    return d.units.at(it->second).meta.get();
  }
  const bool generator = src.kind == 1 || src.kind == 3;
  const bool async = src.kind >= 2;
  auto t = c->CompileFunction(activeSource(rs), src.params, src.body, generator, async, stopFor(rs));
  return unitOf(rs, t, keep, [&](gc::Cell* cell) {
    if (d.funcs.size() >= kEvalCacheSize) d.funcs.clear();
    d.funcs.emplace(std::move(key), cell);
  });
}

Value runDynamicUnit(RealmState& rs, FuncMeta* m) {
  Env* env = rs.newEnv(nullptr, static_cast<std::uint32_t>(m->code->CaptureLayout.size()));
  if (env == nullptr) return kAbrupt;
  const Value fn = rs.newClosure(m, env, object::Undefined());
  if (IsAbrupt(fn)) return fn;
  return rs.callValue(fn, rs.intrinsics.GlobalObject, {});
}

void installEval(RealmState& rs) {
  object::Object* fn = newNativeFunctionObject(rs, builtinAtom("eval"), 1, &GlobalEval);
  rs.intrinsics.EvalFunction = object::ObjectValue(fn);
  bindGlobal(rs, "eval", rs.intrinsics.EvalFunction);
}

void SetCompiler(Compiler* c) { installedCompiler.store(c, std::memory_order_release); }

base::Result<Value> EvalScript(Realm& realm, std::string_view name, std::string_view source) {
  RealmState& rs = realm.state();
  return hostEntry(rs, [&]() -> base::Result<Value> {
    const std::int64_t units = static_cast<std::int64_t>(base::utf16::FromUTF8(source).size());
    if (!canCompile(rs, units, static_cast<std::int64_t>(source.size()))) return std::unexpected(rs.takeError());
    Compiler* c = compilerOf(rs);
    if (c == nullptr) return std::unexpected(rs.takeError());
    auto t = c->CompileScript(std::string(name), std::make_shared<const std::string>(source), stopFor(rs));
    if (!t) {
      compileError(rs, t.error());
      return std::unexpected(rs.takeError());
    }
    if ((*t)->Kind != bytecode::Kind::Script) {
      return std::unexpected(base::New("engine: EvalScript requires a script template"));
    }
    gc::Cell* cell = nullptr;
    FuncMeta* m = newUnit(rs, *t, cell);
    if (m == nullptr) return std::unexpected(rs.takeError());
    gc::Rooted<gc::Cell*> keep(rs.heap, cell);
    if (IsAbrupt(rs.declareGlobals(*m))) return std::unexpected(rs.takeError());
    Env* env = rs.newEnv(nullptr, static_cast<std::uint32_t>((*t)->CaptureLayout.size()));
    if (env == nullptr) return std::unexpected(rs.takeError());
    const Value fn = rs.newClosure(m, env, object::Undefined());
    if (IsAbrupt(fn)) return std::unexpected(rs.takeError());
    const Value r = rs.callValue(fn, rs.intrinsics.GlobalObject, {});
    if (IsAbrupt(r)) return std::unexpected(rs.takeError());
    return r;
  });
}

std::int64_t Realm::MaxDynamicSource() const {
  return state_->dyn && state_->dyn->maxSource != 0 ? state_->dyn->maxSource : kDefaultMaxSource;
}

void Realm::SetMaxDynamicSource(std::int64_t n) {
  if (n == 0 && !state_->dyn) return;
  n = std::clamp<std::int64_t>(n, -1, 2147483647);
  dynOf(*state_).maxSource = n;
}

bool Realm::DynamicCodeDisabled() const { return state_->dyn && state_->dyn->disabled; }

void Realm::SetDynamicCodeDisabled(bool off) {
  if (!off && !state_->dyn) return;
  dynOf(*state_).disabled = off;
}

}  // namespace zolt::engine
