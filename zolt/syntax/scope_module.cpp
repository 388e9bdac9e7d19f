// Module records in the scope resolver: requests numbered by first appearance, import
// bindings and entries, local exports, re-exports and star exports, with the duplicate-export
// and undefined-export errors.
#include <cstdio>
#include <cstdlib>

#include "zolt/syntax/resolver.h"
#include "zolt/syntax/ts_info.h"

namespace zolt::syntax {

std::int64_t Resolver::request(StringLit* src) {
  auto [it, fresh] = requestIndex.try_emplace(src->Value, std::int64_t(requests.size()));
  if (fresh) {
    auto* r = arena->New<ModuleRequest>();
    r->Specifier = src->Value;
    r->Pos = src->Pos;
    requests.push_back(r);
  }
  return it->second;
}

void Resolver::importDecl(Scope* s, ImportDecl* d) {
  std::int64_t r = request(d->Source);
  auto add = [&](Ident* local, BindKind kind, std::string_view name, bool ns, std::int64_t pos) {
    Binding* b = declare(s, local, kind, 0);
    local->Binding = b;
    auto* e = arena->New<ImportEntry>();
    e->Request = r;
    e->Name = name;
    e->Namespace = ns;
    e->Binding = b;
    e->Pos = pos;
    imports.push_back(e);
    importOf[b] = e;
  };
  if (d->Default) add(d->Default, BindKind::BindImport, "default", false, d->Default->Pos);
  if (d->Namespace) add(d->Namespace, BindKind::BindNamespace, {}, true, d->Namespace->Pos);
  for (ImportSpec* spec : d->Specs) {
    add(spec->Local, BindKind::BindImport, spec->Imported->Name, false, spec->Pos);
  }
}

void Resolver::addExport(std::string_view name, std::string_view local, Binding* b,
                         std::int64_t pos) {
  if (!exported.insert(name).second) {
    fail(pos, "Duplicate export of '" + std::string(name) + "'");
  }
  if (b) b->Exported = true;
  auto* e = arena->New<ExportEntry>();
  e->Name = name;
  e->Local = local;
  e->Binding = b;
  e->Pos = pos;
  exports.push_back(e);
}

void Resolver::addReexport(ReexportEntry* e) {
  if (!exported.insert(e->Name).second) {
    fail(e->Pos, "Duplicate export of '" + std::string(e->Name) + "'");
  }
  reexports.push_back(e);
}

void Resolver::exportAll(ExportAll* d) {
  std::int64_t r = request(d->Source);
  if (d->As) {
    auto* e = arena->New<ReexportEntry>();
    e->Name = d->As->Name;
    e->Request = r;
    e->All = true;
    e->Pos = d->As->Pos;
    addReexport(e);
    return;
  }
  auto* st = arena->New<StarExport>();
  st->Request = r;
  st->Pos = d->Pos;
  stars.push_back(st);
}

void Resolver::exportNamed(ExportNamed* d) {
  if (d->Source) {
    std::int64_t r = request(d->Source);
    for (ExportSpec* spec : d->Specs) {
      auto* e = arena->New<ReexportEntry>();
      e->Name = spec->Exported->Name;
      e->Request = r;
      e->Import = spec->Local->Name;
      e->Pos = spec->Pos;
      addReexport(e);
    }
    return;
  }
  Scope* top = mod->Scope;
  for (ExportSpec* spec : d->Specs) {
    Ident* local = spec->Local;
    Binding* b = top->Lookup(local->Name);
    if (!b && mod->ts && mod->ts->Flags(local->Name) != 0) {
      // Names only a type or an ambient declaration: the export disappears with the types.
      mod->ts->drop[spec] = true;
      continue;
    }
    if (!b) fail(local->Pos, "Export '" + std::string(local->Name) + "' is not defined");
    local->Binding = b;
    if (b->Kind == BindKind::BindImport || b->Kind == BindKind::BindNamespace) {
      auto it = importOf.find(b);
      if (it == importOf.end()) {
        std::fputs("syntax: import binding without an import entry\n", stderr);
        std::abort();
      }
      auto* e = arena->New<ReexportEntry>();
      e->Name = spec->Exported->Name;
      e->Request = it->second->Request;
      if (b->Kind == BindKind::BindImport) {
        e->Import = it->second->Name;
      } else {
        e->All = true;
      }
      e->Pos = spec->Pos;
      addReexport(e);
      continue;
    }
    addExport(spec->Exported->Name, local->Name, b, spec->Pos);
  }
}

void Resolver::exportDecl(ExportDecl* d) {
  Stmt* decl = d->Decl;
  if (auto* v = As<VarDecl>(decl)) {
    for (Declarator* x : v->Decls) {
      std::vector<Ident*> bound;
      BoundNames(x->Target, bound);
      for (Ident* id : bound) addExport(id->Name, id->Name, id->Binding, id->Pos);
    }
  } else if (auto* f = As<FuncDecl>(decl)) {
    Ident* id = f->Func->Name;
    addExport(id->Name, id->Name, id->Binding, id->Pos);
  } else if (auto* c = As<ClassDecl>(decl)) {
    Ident* id = c->Class->Name;
    addExport(id->Name, id->Name, id->Binding, id->Pos);
  }
}

void Resolver::exportDefault(ExportDefault* d) {
  if (tsTypeDefault(d->Decl)) {
    mod->ts->drop[d] = true;  // `export default I` of an interface or type alias
    return;
  }
  std::string_view local = "*default*";
  if (auto* cd = As<ClassDecl>(d->Decl)) {
    Class* c = cd->Class;
    classNode(c);
    if (c->Name) {
      local = c->Name->Name;
      c->Name->Binding = plainLookup(local);
    }
  } else if (auto* f = As<FuncDecl>(d->Decl)) {
    funcDecl(f);
    if (f->Func->Name) local = f->Func->Name->Name;
  } else {
    expr(d->Decl);
  }
  addExport("default", local, mod->Scope->Lookup(local), d->Pos);
}

void Resolver::finishModuleRecords() {
  auto copy = [&](auto& v) {
    using T = std::remove_reference_t<decltype(v)>::value_type;
    return arena->CopyList<T>(std::span<const T>(v.data(), v.size()));
  };
  mod->Requests = copy(requests);
  mod->Imports = copy(imports);
  mod->Exports = copy(exports);
  mod->Reexports = copy(reexports);
  mod->Stars = copy(stars);
}

}  // namespace zolt::syntax
