// TypeScript modules in the scope resolver: `import X = A.B` aliases get bindings, default
// exports of type names are recognised, and once the module is resolved the imports and exports
// that only name types are removed and the module's requests renumbered.
#include <unordered_set>

#include "zolt/syntax/resolver.h"
#include "zolt/syntax/ts_info.h"
#include "zolt/syntax/walk.h"

namespace zolt::syntax {

void Resolver::declareAliases(Scope* s) {
  TsInfo* ts = mod ? mod->ts : nullptr;
  if (!ts) return;
  for (Ident* id : ts->aliases) {
    Binding* b = declare(s, id, BindKind::BindConst, 0);
    id->Binding = b;
    ts->aliasBindings[b] = id;
  }
}

bool Resolver::tsTypeDefault(Node* node) {
  if (!mod || !mod->ts) return false;
  auto* id = As<Ident>(node);
  if (!id) return false;
  for (Scope* s = scope; s; s = s->Parent) {
    if (s->Lookup(id->Name)) return false;
  }
  return mod->ts->Flags(id->Name) == kTsTypeName;
}

namespace {

// Keeps the entries of a list that pass keep, in order, and shortens the list.
template <typename T, typename F>
void filterList(std::span<T*>& list, F keep) {
  std::size_t n = 0;
  for (T* x : list) {
    if (keep(x)) list[n++] = x;
  }
  for (std::size_t i = n; i < list.size(); i++) list[i] = nullptr;
  list = list.first(n);
}

}  // namespace

void Resolver::elideTypeImports() {
  TsInfo* ts = mod ? mod->ts : nullptr;
  if (!ts) return;
  auto dropped = [&](const Node* n) { return ts->drop.contains(n); };

  // Bindings of imports and aliases that a kept statement uses as a value.
  std::unordered_set<Binding*> used;
  Inspector uses([&](Node* n) {
    if (auto* id = As<Ident>(n); id && id->Binding) {
      Binding* b = id->Binding;
      if (b->Kind == BindKind::BindImport || b->Kind == BindKind::BindNamespace ||
          ts->aliasBindings.contains(b)) {
        used.insert(b);
      }
    }
    return true;
  });
  for (Stmt* st : mod->Body) {
    if (Is<ImportDecl>(st) || dropped(st)) continue;
    Walk(&uses, st);
  }
  for (Ident* id : ts->aliases) {
    if (id->Binding && used.contains(id->Binding)) {
      fail(id->Pos,
           "An import alias used as a value is not supported: only erasable TypeScript is");
    }
  }

  std::unordered_set<Binding*> elided;
  for (auto& [b, id] : ts->aliasBindings) elided.insert(b);
  for (ImportEntry* e : mod->Imports) {
    if (!used.contains(e->Binding)) elided.insert(e->Binding);
  }
  auto gone = [&](const Ident* id) { return id && elided.contains(id->Binding); };

  filterList(mod->Body, [&](Stmt* st) {
    if (auto* d = As<ExportDefault>(st); d && dropped(d)) {
      if (Binding* b = mod->Scope->Lookup("*default*")) elided.insert(b);
      return false;
    }
    if (auto* d = As<ImportDecl>(st)) {
      bool had = d->Default || d->Namespace || !d->Specs.empty();
      if (gone(d->Default)) d->Default = nullptr;
      if (gone(d->Namespace)) d->Namespace = nullptr;
      filterList(d->Specs, [&](ImportSpec* s) { return !gone(s->Local); });
      if (d->Specs.empty()) d->Specs = {};
      return !had || d->Default || d->Namespace || !d->Specs.empty();
    }
    if (auto* d = As<ExportNamed>(st); d && !d->Source) {
      filterList(d->Specs, [&](ExportSpec* s) { return !dropped(s); });
      return !d->Specs.empty();
    }
    return true;
  });
  if (elided.empty()) return;

  Scope* s = mod->Scope;
  std::size_t n = 0;
  for (Binding* b : s->Bindings) {
    if (elided.contains(b)) continue;
    b->Slot = std::int64_t(n);
    s->Bindings[n++] = b;
  }
  s->Bindings.resize(n);
  if (s->names) s->Reindex();

  filterList(mod->Imports, [&](ImportEntry* e) { return !elided.contains(e->Binding); });

  // Requests: the specifiers the kept statements still name, in order of appearance.
  std::vector<ModuleRequest*> kept;
  auto need = [&](StringLit* src) {
    if (!src) return;
    for (ModuleRequest* r : kept) {
      if (r->Specifier == src->Value) return;
    }
    auto* r = arena->New<ModuleRequest>();
    r->Specifier = src->Value;
    r->Pos = src->Pos;
    kept.push_back(r);
  };
  for (Stmt* st : mod->Body) {
    if (auto* d = As<ImportDecl>(st)) need(d->Source);
    if (auto* d = As<ExportNamed>(st)) need(d->Source);
    if (auto* d = As<ExportAll>(st)) need(d->Source);
  }
  auto remap = [&](std::int64_t& r) {
    if (r < 0 || r >= std::int64_t(mod->Requests.size())) return;
    std::string_view spec = mod->Requests[std::size_t(r)]->Specifier;
    r = -1;
    for (std::size_t i = 0; i < kept.size(); i++) {
      if (kept[i]->Specifier == spec) {
        r = std::int64_t(i);
        break;
      }
    }
  };
  for (ImportEntry* e : mod->Imports) remap(e->Request);
  for (ReexportEntry* e : mod->Reexports) remap(e->Request);
  for (StarExport* e : mod->Stars) remap(e->Request);
  mod->Requests = arena->CopyList<ModuleRequest*>(std::span<ModuleRequest* const>(kept));
}

}  // namespace zolt::syntax
