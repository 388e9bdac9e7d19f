// The module operations code performs at run time: reading import bindings, import.meta and
// import(), and the host hooks and values they rely on.
#include "zolt/engine/module_internal.h"
#include "zolt/object/module_namespace.h"

namespace zolt::engine {

namespace {

// The top-level metadata of the running function: the key of its script or module.
const FuncMeta* rootMeta(const FuncMeta* m) { return m->root != nullptr ? m->root : m; }

std::string constName(const FuncMeta& meta, std::uint32_t i) {
  if (i < meta.consts.size() && object::IsString(meta.consts[i])) {
    return object::AsString(meta.consts[i])->HostString();
  }
  return "binding";
}

Value importMeta(RealmState& rs, const FuncMeta* root) {
  ModuleState& ms = modulesOf(rs);
  ScriptOrModuleRef& ref = ms.refs[root];
  if (object::IsObject(ref.meta)) return ref.meta;
  object::Object* o = rs.obj->newObject(object::ClassObject, rs.obj->nullProtoRoot);
  const Value v = object::ObjectValue(o);
  if (ms.hooks && ms.hooks->Meta) {
    const std::any host = ref.host;
    if (auto st = ms.hooks->Meta(*rs.realm, host, v); !st) return rs.fromError(st.error());
  }
  // The hook may have run script that touched the map.
  ms.refs[root].meta = v;
  return v;
}

}  // namespace

Value importCall(RealmState& rs, const FuncMeta* root, Value specifier);

std::int64_t moduleOp(RealmState& rs, FunctionCell* fn, std::uint32_t base, Env* env,
                      std::uint32_t pc) {
  const bytecode::Function& code = *fn->data.code;
  const FuncMeta& meta = *fn->data.meta;
  const std::uint32_t w = code.Code[pc];
  const bytecode::Op op = bytecode::OpOf(w);
  const int a = bytecode::FieldA(w), b = bytecode::FieldB(w), c = bytecode::FieldC(w);
  const std::int64_t next = pc + 1 + bytecode::ExtraWords(op);
  auto R = [&](int i) -> Value& { return rs.stack->v[base + static_cast<std::uint32_t>(i)]; };
  switch (op) {
    case bytecode::Op::GetImport:
    case bytecode::Op::GetImportW: {
      const bool wide = op == bytecode::Op::GetImportW;
      const std::uint32_t slot = wide ? code.Code[pc + 1] : static_cast<std::uint32_t>(c);
      const std::uint32_t name = code.Code[pc + (wide ? 2 : 1)];
      Env* e = envAt(env, static_cast<std::uint32_t>(b));
      if (e == nullptr || slot >= e->n) {
        rs.throwError(ErrorKind::KindTypeError,
                      "internal: " + bytecode::String(op) + " expects an environment slot");
        return -1;
      }
      const Value v = object::ReadBindingCell(e->slots[slot]);
      if (object::IsHole(v)) {
        rs.throwError(ErrorKind::KindReferenceError,
                      "Cannot access '" + constName(meta, name) + "' before initialization");
        return -1;
      }
      R(a) = v;
      return next;
    }
    case bytecode::Op::ImportMeta: {
      const Value v = importMeta(rs, rootMeta(&meta));
      if (IsAbrupt(v)) return -1;
      R(a) = v;
      return next;
    }
    case bytecode::Op::ImportCall: {
      const Value v = importCall(rs, rootMeta(&meta), R(b));
      if (IsAbrupt(v)) return -1;
      R(a) = v;
      return next;
    }
    default:
      break;
  }
  return kUnhandled;
}

void SetImportHooks(Realm& realm, std::shared_ptr<const ImportHooks> hooks) {
  RealmState& rs = realm.state();
  if (!hooks && !rs.modules) return;
  modulesOf(rs).hooks = std::move(hooks);
}

std::shared_ptr<const ImportHooks> GetImportHooks(Realm& realm) {
  RealmState& rs = realm.state();
  return rs.modules ? rs.modules->hooks : nullptr;
}

base::Status SetHostDefined(Realm& realm, const Template& script, std::any value) {
  if (!script || !script->ScriptOrModule) return {};
  auto meta = metaFor(script);
  if (!meta) return std::unexpected(meta.error());
  RealmState& rs = realm.state();
  rs.ranCode.try_emplace(script.get(), script);
  modulesOf(rs).refs[*meta].host = std::move(value);
  return {};
}

}  // namespace zolt::engine
