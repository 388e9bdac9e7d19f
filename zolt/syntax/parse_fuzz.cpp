// libFuzzer target: parses and resolves arbitrary bytes as a script, as a module, as indirect
// eval code and as direct eval code inside a made-up caller, then walks the tree and checks that
// every node's span lies inside the source, that every binding sits at its slot in its scope,
// and that every resolved identifier names its binding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zolt/syntax/eval.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/scope.h"
#include "zolt/syntax/walk.h"

namespace {

void checkScopes(const zolt::syntax::Scope* s) {
  for (const zolt::syntax::Scope* child : s->Children) {
    if (child->Parent != s) std::abort();
    checkScopes(child);
  }
  for (std::size_t i = 0; i < s->Bindings.size(); i++) {
    const zolt::syntax::Binding* b = s->Bindings[i];
    if (b->Scope != s || b->Slot != std::int64_t(i)) std::abort();
    if (s->Lookup(b->Name) == nullptr) std::abort();
  }
}

void check(zolt::syntax::Program* root, std::int64_t len) {
  zolt::syntax::Inspect(root, [&](zolt::syntax::Node* n) {
    if (n->Pos < 0 || n->End < n->Pos || n->End > len) std::abort();
    auto* id = zolt::syntax::As<zolt::syntax::Ident>(n);
    if (id && id->Binding && id->Binding->Name != id->Name) std::abort();
    return true;
  });
  if (!root->Scope) std::abort();
  checkScopes(root->Scope);
}

// A caller environment level with fixed slots.
class Level final : public zolt::syntax::EvalLevel {
 public:
  Level(zolt::syntax::ScopeKind kind, std::vector<zolt::syntax::LevelSlot> slots)
      : kind_(kind), slots_(std::move(slots)) {}
  zolt::syntax::LevelSlot Binding(std::int64_t slot) const override {
    return slots_[std::size_t(slot)];
  }
  zolt::syntax::ScopeKind Kind() const override { return kind_; }
  std::int64_t Len() const override { return std::int64_t(slots_.size()); }
  std::int64_t Slot(std::string_view name) const override {
    for (std::size_t i = 0; i < slots_.size(); i++) {
      if (!name.empty() && slots_[i].name == name) return std::int64_t(i);
    }
    return -1;
  }

 private:
  zolt::syntax::ScopeKind kind_;
  std::vector<zolt::syntax::LevelSlot> slots_;
};

// A sloppy or strict method of a derived class with a block and a catch clause around the call.
const zolt::syntax::EvalEnv& callerEnv(bool strict, bool inParams) {
  using zolt::syntax::BindKind;
  using zolt::syntax::ScopeKind;
  static const Level block(ScopeKind::ScopeBlock,
                           {{"x", BindKind::BindLet, true}, {"C", BindKind::BindClass, false}});
  static const Level handler(ScopeKind::ScopeCatch, {{"e", BindKind::BindCatch, false}});
  static const Level fn(ScopeKind::ScopeFunction, {{"p", BindKind::BindParam, false},
                                                   {"f", BindKind::BindFuncName, false},
                                                   {"v", BindKind::BindVar, false},
                                                   {"%this", BindKind::BindHidden, true},
                                                   {"%newtarget", BindKind::BindHidden, false},
                                                   {"%home", BindKind::BindHidden, false},
                                                   {"%callee", BindKind::BindHidden, false},
                                                   {"%evalvars", BindKind::BindHidden, false},
                                                   {"arguments", BindKind::BindArguments, false}});
  static const Level cls(ScopeKind::ScopeClass, {{"#p", BindKind::BindPrivate, false},
                                                 {"%fields", BindKind::BindHidden, false},
                                                 {"%key", BindKind::BindHidden, false}});
  static zolt::syntax::EvalEnv env = [] {
    zolt::syntax::EvalEnv e;
    e.Levels = {&block, &handler, &fn, &cls};
    e.Var = 2;
    e.This = 2;
    e.Fields = 3;
    e.FuncKind = zolt::syntax::FuncKind::FuncClassCtor;
    e.Derived = true;
    return e;
  }();
  env.Strict = strict;
  env.InParams = inParams;
  return env;
}

template <typename R>
void verdict(R& r, std::int64_t len) {
  if (r) {
    check(r->get(), len);
  } else if (!base::As<zolt::syntax::SyntaxError>(r.error())) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto src = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  auto len = std::int64_t(size);
  auto s = zolt::syntax::ParseScript("fuzz.js", src);
  verdict(s, len);
  auto m = zolt::syntax::ParseModule("fuzz.js", src);
  verdict(m, len);
  auto e = zolt::syntax::ParseEval("fuzz.js", src);
  verdict(e, len);
  bool strict = size > 0 && (data[0] & 1) != 0;
  bool inParams = size > 0 && (data[0] & 2) != 0;
  auto d = zolt::syntax::ParseEval("fuzz.js", src, &callerEnv(strict, inParams));
  verdict(d, len);
  return 0;
}
