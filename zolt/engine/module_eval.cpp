// Module evaluation: the realm's module map, instantiation of a linked graph (environments,
// top-level closures, hoisted declarations, import cells) and the depth-first evaluation over
// strongly connected components. The walks keep their own stacks, so a long chain of modules
// costs no native stack.
#include <algorithm>

#include "zolt/engine/module_internal.h"
#include "zolt/object/module_namespace.h"

namespace zolt::engine {

namespace {

constexpr std::int64_t kMaxPrologue = 0x1000000;

base::Error abruptError(RealmState& rs) { return rs.takeError(); }

// Runs the instructions before the body: closures of hoisted functions and the holes of lexical
// bindings, stored into the module environment.
base::Status runModulePrologue(RealmState& rs, ModuleInstance* m) {
  FunctionCell* fn = asFunction(m->fn);
  const bytecode::Function& code = *m->code;
  const auto end = static_cast<std::uint32_t>(code.Module->BodyPC);
  const std::uint32_t base = rs.sp;
  if (!rs.ensureStack(base + code.NumRegs)) return std::unexpected(abruptError(rs));
  undefRegs(rs.stack->v + base, code.NumRegs);
  rs.sp = base + code.NumRegs;
  struct Release {
    RealmState& rs;
    std::uint32_t base, n;
    ~Release() {
      undefRegs(rs.stack->v + base, n);
      rs.sp = base;
    }
  } release{rs, base, code.NumRegs};
  auto bad = [] {
    return std::unexpected(
        base::New("engine: internal error: unexpected instruction in a module prologue"));
  };
  Env* env = m->env;
  for (std::uint32_t pc = 0; pc < end;) {
    const std::uint32_t w = code.Code[pc];
    const bytecode::Op op = bytecode::OpOf(w);
    const int a = bytecode::FieldA(w), b = bytecode::FieldB(w), c = bytecode::FieldC(w);
    auto R = [&](int i) -> Value& { return rs.stack->v[base + static_cast<std::uint32_t>(i)]; };
    switch (op) {
      case bytecode::Op::Closure: {
        const Value f = rs.newClosure(m->meta->children[bytecode::FieldBx(w)], env, object::Undefined());
        if (IsAbrupt(f)) return std::unexpected(abruptError(rs));
        R(a) = f;
        pc++;
        break;
      }
      case bytecode::Op::LoadHole:
        R(a) = object::Hole();
        pc++;
        break;
      case bytecode::Op::SetEnv:
        if (b != 0 || static_cast<std::uint32_t>(c) >= env->n) return bad();
        env->slots[c] = R(a);
        pc++;
        break;
      case bytecode::Op::SetEnvW: {
        const std::uint32_t slot = pc + 1 < end ? code.Code[pc + 1] : env->n;
        if (b != 0 || slot >= env->n) return bad();
        env->slots[slot] = R(a);
        pc += 2;
        break;
      }
      case bytecode::Op::GenFunc:
      case bytecode::Op::AsyncFunc: {
        std::uint32_t depth = 0;
        Env* e = env;
        const std::int64_t next = rs.coldOp(fn, base, e, depth, object::Undefined(), pc);
        if (next < 0) return std::unexpected(abruptError(rs));
        pc = static_cast<std::uint32_t>(next);
        break;
      }
      default:
        return bad();
    }
  }
  return {};
}

// Enters the module's frame at its body and runs it.
Value enterModuleFrame(RealmState& rs, ModuleInstance* m) {
  if (rs.interrupt.load(std::memory_order_relaxed) < 0) return rs.interrupted();
  FunctionCell* fn = asFunction(m->fn);
  const bytecode::Function& code = *m->code;
  const std::uint32_t base = rs.sp;
  if (!rs.ensureStack(base + code.NumRegs)) return kAbrupt;
  if (rs.nframes == rs.frames.size() && !rs.growFrames()) return kAbrupt;
  undefRegs(rs.stack->v + base, code.NumRegs);
  rs.sp = base + code.NumRegs;
  const std::uint32_t saved = rs.nframes;
  rs.frames[rs.nframes++] = FrameInfo{fn, static_cast<std::uint32_t>(code.Module->BodyPC), base};
  const Value r = rs.run(saved, fn, base, m->env, object::Undefined());
  rs.sp = base;
  rs.nframes = saved;
  return r;
}

}  // namespace

// Runs a module's body with one more call level.
base::Result<Value> runModuleBody(RealmState& rs, ModuleInstance* m) {
  if (rs.obj->callDepth > kMaxCallDepth - 1) {
    rs.throwError(ErrorKind::KindRangeError, "Maximum call stack size exceeded");
    return std::unexpected(rs.takeError());
  }
  rs.obj->callDepth++;
  const Value r = enterModuleFrame(rs, m);
  rs.obj->callDepth--;
  if (IsAbrupt(r)) return std::unexpected(rs.takeError());
  if (!m->code->Async) m->ran = true;
  return r;
}

ModuleState::ModuleState(RealmState& s) : rs(s) {
  rootsId = rs.heap.AddRoots([this](gc::Visitor& v) {
    for (auto& [key, m] : instances) {
      v.Visit(m->fn);
      v.VisitCell(m->env);
      v.Visit(m->ns);
      v.Visit(m->capability);
      v.Visit(m->body);
    }
    for (auto& [meta, ref] : refs) v.Visit(ref.meta);
  });
}

ModuleState::~ModuleState() { rs.heap.RemoveRoots(rootsId); }

ModuleState& modulesOf(RealmState& rs) {
  if (!rs.modules) rs.modules = std::make_shared<ModuleState>(rs);
  return *rs.modules;
}

ModuleInstance* instanceOf(RealmState& rs, const GraphData& graph, std::int32_t index) {
  if (!rs.modules || index < 0 || static_cast<std::size_t>(index) >= graph.records.size()) return nullptr;
  auto it = rs.modules->instances.find(graph.records[index].key.get());
  return it == rs.modules->instances.end() ? nullptr : it->second.get();
}

Value namespaceOf(RealmState& rs, const GraphData& graph, std::int32_t index) {
  ModuleInstance* first = instanceOf(rs, graph, index);
  if (first == nullptr) return object::Undefined();
  if (object::IsObject(first->ns)) return first->ns;
  // Makes every namespace object the names lead to first (cells that name a namespace hold the
  // object itself), then fills the cells of the new ones.
  std::vector<std::int32_t> made, work{index};
  while (!work.empty()) {
    const std::int32_t r = work.back();
    work.pop_back();
    ModuleInstance* m = instanceOf(rs, graph, r);
    const NsLayout* layout = graph.records[r].ns.get();
    if (m == nullptr || object::IsObject(m->ns) || layout == nullptr) continue;
    std::vector<PropertyKey> keys;
    keys.reserve(layout->names.size());
    for (const std::string& n : layout->names) keys.push_back(object::InternKey(n));
    m->ns = object::ObjectValue(object::NewModuleNamespace(*rs.obj, keys));
    made.push_back(r);
    for (const ModuleBinding& t : layout->targets) {
      if (t.Slot == -1) work.push_back(t.Module);
    }
  }
  for (std::int32_t r : made) {
    ModuleInstance* m = instanceOf(rs, graph, r);
    const NsLayout& layout = *graph.records[r].ns;
    object::Object* ns = asObject(m->ns);
    for (std::size_t i = 0; i < layout.targets.size(); i++) {
      const ModuleBinding t = layout.targets[i];
      ModuleInstance* target = instanceOf(rs, graph, t.Module);
      Value cell = object::Undefined();
      if (t.Slot == -1) {
        cell = target->ns;
      } else {
        cell = object::BindingCell(reinterpret_cast<object::EnvRecord*>(target->env),
                                   static_cast<std::uint32_t>(t.Slot));
      }
      object::SetNamespaceCell(ns, static_cast<std::uint32_t>(i), cell);
    }
  }
  return first->ns;
}

base::Result<ModuleInstance*> instantiateGraph(RealmState& rs, const GraphData& graph) {
  ModuleState& ms = modulesOf(rs);
  const std::size_t n = graph.records.size();
  std::vector<ModuleInstance*> existing(n);
  std::vector<FuncMeta*> metas(n);
  for (std::size_t i = 0; i < n; i++) {
    const ModuleRecord& rec = graph.records[i];
    auto it = ms.instances.find(rec.key.get());
    ModuleInstance* m = it == ms.instances.end() ? nullptr : it->second.get();
    existing[i] = m;
    if (m != nullptr && m->code == rec.code) continue;
    if (rec.code->Module->BodyPC >= kMaxPrologue) {
      return std::unexpected(base::New("engine: module prologue too large"));
    }
    auto meta = metaFor(rec.code);
    if (!meta) return std::unexpected(meta.error());
    metas[i] = *meta;
  }
  // An instance made by an earlier graph must see the same modules behind its requests.
  for (std::size_t i = 0; i < n; i++) {
    ModuleInstance* m = existing[i];
    if (m == nullptr) continue;
    const ModuleRecord& rec = graph.records[i];
    const std::size_t both = std::min(m->deps.size(), rec.deps.size());
    for (std::size_t j = 0; j < both; j++) {
      const ModuleRecord& want = graph.records[rec.deps[j]];
      if (m->deps[j]->key == want.key) continue;
      const bytecode::Request& rq = rec.key->Module->Links->Requests[j];
      auto file = [](const Template& t) { return t && t->Source ? t->Source->Name : std::string(); };
      return std::unexpected(base::Error::Typed(LinkError{
          rec.key, rq.Line, rq.Col, rq.Specifier,
          base::New("the graph resolves it to " + file(want.key) + ", but the realm instantiated " +
                    file(rec.key) + " with " + file(m->deps[j]->key)),
          {}}));
    }
  }
  std::vector<std::size_t> setup;
  for (std::size_t i = 0; i < n; i++) {
    const ModuleRecord& rec = graph.records[i];
    ModuleInstance* m = existing[i];
    if (m == nullptr) {
      Env* env = rs.newEnv(nullptr, static_cast<std::uint32_t>(rec.code->CaptureLayout.size()));
      if (env == nullptr) return std::unexpected(rs.takeError());
      auto inst = std::make_unique<ModuleInstance>();
      inst->env = env;
      const Value fn = rs.newClosure(metas[i], env, object::Undefined());
      if (IsAbrupt(fn)) return std::unexpected(rs.takeError());
      inst->key = rec.key;
      inst->code = rec.code;
      inst->meta = metas[i];
      inst->fn = fn;
      if (rec.code->ScriptOrModule) ms.refs[metas[i]].host = rec.host;
      ms.instances.emplace(rec.key.get(), std::move(inst));
      setup.push_back(i);
      continue;
    }
    if (m->code == rec.code) continue;
    if (m->code == rec.key && m->status == ModuleStatus::Linked) {
      if (rec.key->ScriptOrModule) {
        ms.refs.erase(m->meta);
        ms.refs[metas[i]].host = rec.host;
      }
      const Value fn = rs.newClosure(metas[i], m->env, object::Undefined());
      if (IsAbrupt(fn)) return std::unexpected(rs.takeError());
      m->code = rec.code;
      m->meta = metas[i];
      m->fn = fn;
      undefRegs(m->env->slots, m->env->n);
      setup.push_back(i);
    }
  }
  for (std::size_t i : setup) {
    const ModuleRecord& rec = graph.records[i];
    ModuleInstance* m = instanceOf(rs, graph, static_cast<std::int32_t>(i));
    if (auto st = runModulePrologue(rs, m); !st) return std::unexpected(st.error());
    const bytecode::Links* links = rec.key->Module->Links.get();
    if (links == nullptr) continue;
    m->deps.clear();
    for (std::int32_t d : rec.deps) m->deps.push_back(instanceOf(rs, graph, d));
    for (std::size_t j = 0; j < links->Imports.size(); j++) {
      const bytecode::Import& im = links->Imports[j];
      const ModuleBinding b = rec.imports[j];
      Value v;
      if (b.Slot == -1) {
        v = namespaceOf(rs, graph, b.Module);
      } else {
        ModuleInstance* target = instanceOf(rs, graph, b.Module);
        v = object::BindingCell(reinterpret_cast<object::EnvRecord*>(target->env),
                                static_cast<std::uint32_t>(b.Slot));
      }
      if (im.Slot < 0 || static_cast<std::uint64_t>(im.Slot) >= m->env->n) {
        return std::unexpected(base::New("engine: internal error: an import slot outside the module environment"));
      }
      m->env->slots[im.Slot] = v;
    }
  }
  return instanceOf(rs, graph, 0);
}

namespace {

// One module's walk, after its dependencies: runs its body (or starts its asynchronous
// evaluation) and closes its component when it is the component's root.
base::Status finishModule(RealmState& rs, ModuleInstance* m, std::vector<ModuleInstance*>& stack);

}  // namespace

base::Status startAsyncModule(RealmState& rs, ModuleInstance* m);

namespace {

// The standard depth-first evaluation from m: the first error ends it (the caller marks the
// modules left on the stack).
base::Status innerModuleEvaluation(RealmState& rs, ModuleInstance* first,
                                   std::vector<ModuleInstance*>& stack) {
  std::uint32_t index = 0;
  struct Frame {
    ModuleInstance* m;
    std::size_t next;
  };
  std::vector<Frame> frames;
  // Starts the walk of m; false with err set when it already failed, or the walk is over.
  auto enter = [&](ModuleInstance* m) -> base::Status {
    if (m->status == ModuleStatus::Evaluating) return {};
    if (m->status != ModuleStatus::Linked) {
      if (m->err) return std::unexpected(m->err);
      return {};
    }
    if (rs.interrupt.load(std::memory_order_relaxed) < 0) {
      rs.interrupted();
      return std::unexpected(rs.takeError());
    }
    m->status = ModuleStatus::Evaluating;
    m->dfsIndex = m->dfsAncestor = index++;
    m->pending = 0;
    stack.push_back(m);
    frames.push_back({m, 0});
    return {};
  };
  if (auto st = enter(first); !st) return st;
  while (!frames.empty()) {
    Frame& f = frames.back();
    ModuleInstance* m = f.m;
    if (f.next > 0) {
      ModuleInstance* d = m->deps[f.next - 1];
      if (d->status == ModuleStatus::Evaluating) {
        m->dfsAncestor = std::min(m->dfsAncestor, d->dfsAncestor);
      } else {
        d = d->cycleRoot != nullptr ? d->cycleRoot : d;
        if (d->err) return std::unexpected(d->err);
      }
      if (d->asyncOrder > 0) {
        m->pending++;
        d->asyncParents.push_back(m);
      }
    }
    if (f.next < m->deps.size()) {
      ModuleInstance* d = m->deps[f.next++];
      if (auto st = enter(d); !st) return st;
      continue;
    }
    frames.pop_back();
    if (auto st = finishModule(rs, m, stack); !st) return st;
  }
  return {};
}

base::Status finishModule(RealmState& rs, ModuleInstance* m, std::vector<ModuleInstance*>& stack) {
  if (m->pending > 0 || m->code->Async) {
    m->asyncOrder = ++modulesOf(rs).asyncOrder;
    if (m->pending == 0) {
      if (auto st = startAsyncModule(rs, m); !st) return st;
    }
  } else {
    auto r = runModuleBody(rs, m);
    if (!r) return std::unexpected(r.error());
  }
  if (m->dfsAncestor == m->dfsIndex) {
    for (;;) {
      ModuleInstance* x = stack.back();
      stack.pop_back();
      x->status = x->asyncOrder != 0 ? ModuleStatus::EvaluatingAsync : ModuleStatus::Evaluated;
      x->cycleRoot = m;
      if (x == m) break;
    }
  }
  return {};
}

}  // namespace

base::Result<Value> evaluateModule(RealmState& rs, ModuleInstance* m) {
  if (m->status == ModuleStatus::Evaluating) {
    return std::unexpected(base::New("engine: a module graph is evaluated while one of its modules evaluates"));
  }
  if (m->status != ModuleStatus::Linked && m->cycleRoot != nullptr) m = m->cycleRoot;
  if (object::IsObject(m->capability)) {
    if (base::As<InterruptedError>(m->err) != nullptr) return std::unexpected(m->err);
    return m->capability;
  }
  std::vector<ModuleInstance*> stack;
  if (auto st = innerModuleEvaluation(rs, m, stack); !st) {
    for (ModuleInstance* x : stack) {
      x->status = ModuleStatus::Evaluated;
      x->err = st.error();
    }
    return std::unexpected(st.error());
  }
  if (m->status != ModuleStatus::EvaluatingAsync) return object::Undefined();
  return asyncCapability(rs, m);
}

base::Result<GraphResult> EvaluateGraph(Realm& realm, const ModuleGraph& graph) {
  RealmState& rs = realm.state();
  if (rs.interrupt.load(std::memory_order_relaxed) < 0) {
    rs.interrupted();
    return std::unexpected(rs.takeError());
  }
  GraphResult out;
  auto r = hostEntry(rs, [&]() -> base::Result<Value> {
    rs.obj->callDepth++;
    struct Lower {
      RealmState& rs;
      ~Lower() { rs.obj->callDepth--; }
    } lower{rs};
    auto root = instantiateGraph(rs, graph.data());
    if (!root) return std::unexpected(root.error());
    out.env.env = std::make_shared<gc::Persistent<Env*>>(rs.heap, (*root)->env);
    out.env.module = (*root)->key->Module;
    auto p = evaluateModule(rs, *root);
    if (!p) return std::unexpected(p.error());
    if (object::IsObject(*p)) {
      out.promise = *p;
      if (promiseRejected((*root)->body)) out.promise = (*root)->body;
    }
    return object::Undefined();
  });
  const base::Status ended = endModuleEntry(rs);
  if (!r) return std::unexpected(r.error());
  if (!ended) return std::unexpected(ended.error());
  return out;
}

std::pair<Value, bool> GraphBinding(Realm& realm, const ModuleGraph& graph, std::int32_t module,
                                    std::int32_t slot) {
  RealmState& rs = realm.state();
  ModuleInstance* m = instanceOf(rs, graph.data(), module);
  if (m == nullptr) return {object::Undefined(), false};
  if (slot == -1) return {namespaceOf(rs, graph.data(), module), true};
  if (slot < 0 || static_cast<std::uint32_t>(slot) >= m->env->n) return {object::Undefined(), false};
  const Value v = object::ReadBindingCell(m->env->slots[slot]);
  if (object::IsHole(v)) return {object::Undefined(), false};
  return {v, true};
}

bool GraphRan(Realm& realm, const ModuleGraph& graph) {
  ModuleInstance* m = instanceOf(realm.state(), graph.data(), 0);
  return m != nullptr && m->ran;
}

}  // namespace zolt::engine
