// Compiling modules and scripts, linking module graphs through the host's resolver, hooks, and
// the importer that serves import() and import.meta.
#include <algorithm>
#include <mutex>

#include "base/errorf.h"
#include "zolt/compiler/compiler.h"
#include "zolt/object/key.h"
#include "zolt/syntax/parser.h"
#include "zolt/zolt.h"
#include "zolt/zolt_internal.h"

namespace zolt {

namespace {

// A module value as the host value of its code: a linked graph holds it strongly; the graph of
// a module alone (kept in the module itself) holds it weakly, so that the two do not keep each
// other alive.
struct WeakModule {
  std::weak_ptr<const Module> m;
};

ModulePtr moduleOf(const std::any& v) {
  if (const auto* m = std::any_cast<ModulePtr>(&v)) return *m;
  if (const auto* w = std::any_cast<WeakModule>(&v)) return w->m.lock();
  return nullptr;
}

// Parser and compiler errors become SyntaxError; anything else (a cancellation) is unchanged.
base::Error syntaxError(const base::Error& err) {
  const syntax::SyntaxError* se = base::As<compiler::CompileError>(err);
  if (se == nullptr) se = base::As<syntax::SyntaxError>(err);
  if (se == nullptr) return err;
  std::string msg = se->Msg;
  if (msg.starts_with("SyntaxError: ")) msg.erase(0, 13);
  return base::Error::Typed(SyntaxError{se->Name, static_cast<int>(se->Line),
                                        static_cast<int>(se->Col), std::move(msg)});
}

// Errors that reach script from import(): exceptions as themselves, syntax errors as thrown
// SyntaxError objects, anything else unchanged.
base::Error importError(engine::Realm& realm, const base::Error& err) {
  if (const Exception* ex = base::As<Exception>(err)) return base::Error::Typed(*ex);
  if (const SyntaxError* se = base::As<SyntaxError>(err)) {
    return engine::ThrowError(realm, object::KindSyntaxError,
                              base::Errorf("%s:%d:%d: %s", se->File, se->Line, se->Column,
                                           se->Message)
                                  .message());
  }
  return err;
}

base::Result<std::shared_ptr<const engine::ModuleGraph>> linkSelf(const Module& m) {
  engine::LinkOptions opts;
  std::weak_ptr<const Module> self = m.weak_from_this();
  opts.HostDefined = [self](const engine::Template&) -> std::any { return WeakModule{self}; };
  return engine::LinkModules(m.Code(), opts);
}

}  // namespace

std::string sourceName(const engine::Template& code) {
  if (!code) return {};
  return code->Source ? code->Source->Name : code->Name;
}

base::Error linkError(const base::Error& err) {
  const engine::LinkError* le = base::As<engine::LinkError>(err);
  if (le == nullptr) return err;
  const std::string file = sourceName(le->Module);
  if (!le->Err && !le->Msg.empty()) {
    return base::Error::Typed(SyntaxError{file, le->Line, le->Col, le->Msg});
  }
  return base::Error::Typed(ResolveError{file, le->Line, le->Col, le->Specifier, le->Err});
}

std::string SyntaxError::Error() const {
  return File + ":" + std::to_string(Line) + ":" + std::to_string(Column) + ": SyntaxError: " +
         Message;
}

std::string ResolveError::Error() const {
  return base::Errorf("%s:%d:%d: cannot resolve module %q: %s", File, Line, Column, Specifier,
                      base::ToString(Err))
      .message();
}

// ---- compiling ----

void InstallCompiler() {
  static std::once_flag once;
  std::call_once(once, [] {
    static compiler::Context ctx;
    static engine::HookCompiler<compiler::Hook> hook{compiler::Hook(ctx)};
    engine::SetCompiler(&hook);
  });
}

// The stop function of a compile under ctx (none without one), or the error of a context that
// has already ended.
base::Result<syntax::StopFunc> stopOf(const base::Context* ctx) {
  InstallCompiler();
  if (ctx == nullptr) return syntax::StopFunc();
  if (base::Error e = ctx->Err()) return std::unexpected(e);
  return syntax::StopFunc([c = *ctx] { return c.Err(); });
}

base::Result<ModulePtr> CompileWith(std::string name, std::string_view src, bool ts,
                                    const base::Context* ctx) {
  auto stopped = stopOf(ctx);
  if (!stopped) return std::unexpected(stopped.error());
  const syntax::StopFunc& stop = *stopped;
  auto text = std::make_shared<const std::string>(src);
  auto tree = syntax::ParseModule(std::move(name), text, false, false, ts, stop);
  if (!tree) return std::unexpected(syntaxError(tree.error()));
  auto code = compiler::CompileModuleStop(**tree, stop);
  if (!code) return std::unexpected(syntaxError(code.error()));
  return std::make_shared<const Module>(std::move(*code), ts, nullptr);
}

base::Result<ScriptPtr> CompileScriptWith(std::string name, std::string_view src, bool ts,
                                          const base::Context* ctx) {
  auto stopped = stopOf(ctx);
  if (!stopped) return std::unexpected(stopped.error());
  const syntax::StopFunc& stop = *stopped;
  auto text = std::make_shared<const std::string>(src);
  auto tree = syntax::ParseScript(name, text, false, false, ts, stop);
  if (!tree) return std::unexpected(syntaxError(tree.error()));
  auto code = compiler::CompileScriptStop(**tree, stop);
  if (!code) return std::unexpected(syntaxError(code.error()));
  return std::make_shared<const Script>(std::move(name), std::move(*code));
}

// ---- modules ----

Module::Module(engine::Template code, bool ts, std::shared_ptr<const Linked> linked)
    : code_(std::move(code)), ts_(ts), linked_(std::move(linked)) {}

std::string Module::Name() const { return sourceName(code_); }

std::vector<std::string> Module::Exports() const {
  if (linked_) return linked_->exports;
  std::vector<std::string> out;
  if (code_->Module) {
    for (const auto& e : code_->Module->Exports) out.push_back(e.Name);
  }
  return out;
}

std::vector<std::string> Module::Requests() const {
  std::vector<std::string> out;
  if (code_->Module && code_->Module->Links) {
    for (const auto& r : code_->Module->Links->Requests) out.push_back(r.Specifier);
  }
  return out;
}

base::Result<zolt::Hook> Module::Hook(std::string_view name,
                                      std::initializer_list<std::string_view> path) const {
  zolt::Hook h;
  if (auto slot = code_->Module ? code_->Module->Export(name) : std::nullopt) {
    h.slot_ = *slot;
  } else if (linked_) {
    auto it = std::lower_bound(linked_->exports.begin(), linked_->exports.end(), name);
    if (it == linked_->exports.end() || *it != name) {
      return std::unexpected(base::New("zolt: hook not found"));
    }
    h.slot_ = -(it - linked_->exports.begin()) - 1;
  } else {
    return std::unexpected(base::New("zolt: hook not found"));
  }
  h.mod_ = shared_from_this();
  h.name_ = std::string(name);
  for (std::string_view p : path) {
    h.keys_.push_back(object::InternKey(p));
    h.name_ += '.';
    h.name_ += p;
  }
  return h;
}

base::Result<std::shared_ptr<const engine::ModuleGraph>> Module::SelfGraph() const {
  if (auto g = self_.load(std::memory_order_acquire)) return g;
  auto g = linkSelf(*this);
  if (!g) return std::unexpected(linkError(g.error()));
  std::shared_ptr<const engine::ModuleGraph> none;
  if (!self_.compare_exchange_strong(none, *g, std::memory_order_acq_rel)) return none;
  return *g;
}

base::Result<engine::Template> Module::EarlyExports() const {
  if (auto e = early_.load(std::memory_order_acquire)) return e;
  auto tree = syntax::ParseModule(Name(), code_->Source ? code_->Source->Src : nullptr, false,
                                  true, ts_);
  if (!tree) return std::unexpected(syntaxError(tree.error()));
  auto code = compiler::CompileModule(**tree);
  if (!code) return std::unexpected(syntaxError(code.error()));
  std::shared_ptr<const bytecode::Function> none;
  if (!early_.compare_exchange_strong(none, *code, std::memory_order_acq_rel)) return none;
  return *code;
}

base::Result<ModulePtr> Link(const ModulePtr& m, const Resolver& resolve) {
  if (!m) return std::unexpected(base::New("zolt: Link of a nil *Module"));
  if (!m->Code()->Module || !m->Code()->Module->Links) return m;
  std::unordered_map<const bytecode::Function*, ModulePtr> byCode{{m->Code().get(), m}};
  engine::LinkOptions opts;
  if (resolve) {
    opts.Resolve = [&](const engine::Template& importer,
                       std::size_t i) -> base::Result<engine::Template> {
      const ModulePtr& from = byCode[importer.get()];
      auto r = resolve(from.get(), importer->Module->Links->Requests[i].Specifier);
      if (!r) return std::unexpected(r.error());
      if (!*r) return engine::Template();
      auto [it, added] = byCode.try_emplace((*r)->Code().get(), *r);
      return it->second->Code();
    };
  }
  opts.EarlyExports = [&](const engine::Template& code) -> base::Result<engine::Template> {
    auto it = byCode.find(code.get());
    if (it == byCode.end()) return code;
    return it->second->EarlyExports();
  };
  opts.HostDefined = [&](const engine::Template& code) -> std::any {
    auto it = byCode.find(code.get());
    return it == byCode.end() ? std::any() : std::any(it->second);
  };
  auto g = engine::LinkModules(m->Code(), opts);
  if (!g) return std::unexpected(linkError(g.error()));
  auto linked = std::make_shared<Module::Linked>();
  linked->g = *g;
  linked->exports = (*g)->Exports();
  for (const std::string& name : linked->exports) linked->bindings.push_back((*g)->Binding(name).first);
  return std::make_shared<const Module>(m->Code(), m->TypeScript(), std::move(linked));
}

// ---- the importer ----

base::Result<std::shared_ptr<const engine::ModuleGraph>> Importer::linkOnDemand(const ModulePtr& m) {
  if (m->LinkedGraph()) return m->LinkedGraph()->g;
  if (m->Requests().empty()) return m->SelfGraph();
  {
    std::lock_guard lock(mu_);
    if (auto it = links_.find(m.get()); it != links_.end()) return it->second.second;
  }
  auto l = Link(m, Resolve);
  if (!l) return std::unexpected(l.error());
  std::lock_guard lock(mu_);
  auto [it, added] = links_.try_emplace(m.get(), m, (*l)->LinkedGraph()->g);
  return it->second.second;
}

std::shared_ptr<const engine::ImportHooks> Importer::EngineHooks() {
  std::call_once(once_, [this] {
    auto h = std::make_shared<engine::ImportHooks>();
    if (Resolve) {
      h->Load = [this](engine::Realm& realm, const std::any& referrer,
                       const std::string& specifier) -> base::Result<engine::HostModule> {
        const Referrer* from = nullptr;
        ModulePtr keep = moduleOf(referrer);
        if (keep) {
          from = keep.get();
        } else if (const auto* s = std::any_cast<ScriptPtr>(&referrer)) {
          from = s->get();
        }
        auto r = Resolve(from, specifier);
        if (!r) return std::unexpected(importError(realm, r.error()));
        if (!*r) return engine::HostModule{};
        return engine::HostModule::Of(*r);
      };
      h->Link = [this](engine::Realm& realm, const std::any& module)
          -> base::Result<std::shared_ptr<const engine::ModuleGraph>> {
        ModulePtr m = moduleOf(module);
        if (!m) engine::Fault("zolt: the importer was handed a value that is not a module");
        auto g = linkOnDemand(m);
        if (!g) return std::unexpected(importError(realm, g.error()));
        return g;
      };
    }
    if (Meta) {
      h->Meta = [this](engine::Realm& realm, const std::any& module, Value meta) -> base::Status {
        ModulePtr m = moduleOf(module);
        return Meta(realm, m.get(), meta);
      };
    }
    hooks_ = std::move(h);
  });
  return hooks_;
}

}  // namespace zolt
