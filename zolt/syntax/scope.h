// Scopes and bindings of a resolved tree, and the module's linking records. The scope resolver
// fills them after a successful parse; afterwards they are read-only and may be shared.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zolt/syntax/ast.h"

namespace zolt::syntax {

enum class ScopeKind : std::uint8_t {
  ScopeModule = 0,
  ScopeScript = 1,
  ScopeFunction = 2,
  ScopeBlock = 3,
  ScopeCatch = 4,
  ScopeFor = 5,
  ScopeClass = 6,
  ScopeWith = 7,
};
std::string_view String(ScopeKind k);

enum class BindKind : std::uint8_t {
  BindVar = 0,
  BindLet = 1,
  BindConst = 2,
  BindParam = 3,
  BindFunction = 4,
  BindCatch = 5,
  BindClass = 6,
  BindFuncName = 7,
  BindImport = 8,
  BindNamespace = 9,
  BindPrivate = 10,
  BindHidden = 11,
  BindArguments = 12,
};
std::string_view String(BindKind k);
// let, const and class declarations.
bool IsLexical(BindKind k);

struct Binding {
  std::string_view Name;
  BindKind Kind = BindKind::BindVar;
  syntax::Scope* Scope = nullptr;
  std::int64_t Slot = 0;
  std::int64_t Pos = 0;
  bool Captured = false;
  bool NeedsTDZ = false;
  bool Exported = false;
  bool AnnexB = false;
  bool Assigned = false;
  bool NonNullInit = false;
  bool Reassigned = false;
  bool EvalReach = false;
  // Offset from which the binding counts as initialised; 0: on entry to its scope.
  std::int64_t initEnd = 0;
  // Resolver bookkeeping: the interned name, and for a function binding the 1-based index of
  // its early-use record in its function's frame.
  std::uint32_t nameId = 0;
  std::uint32_t hoist = 0;
};

// A cheap hash for identifier names (short strings hashed at every scope they are looked up in).
struct NameHash {
  std::size_t operator()(std::string_view s) const {
    std::uint64_t h = 0xcbf29ce484222325ull ^ s.size();
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return std::size_t(h ^ (h >> 29));
  }
};
using NameIndex = std::unordered_map<std::string_view, Binding*, NameHash>;

struct Scope {
  ScopeKind Kind = ScopeKind::ScopeBlock;
  bool heritage = false;
  bool evalDone = false;
  Scope* Parent = nullptr;
  Function* Func = nullptr;
  syntax::Node* Node = nullptr;
  std::vector<Binding*> Bindings;
  std::vector<FuncDecl*> Funcs;
  std::vector<Scope*> Children;
  // Name index, present once the scope holds more than 8 bindings.
  std::unique_ptr<NameIndex> names;
  // Resolver bookkeeping: the frame index of Func while it is resolved, and the number of
  // ancestors.
  std::int32_t frame = 0;
  std::int32_t depth = 0;
  bool open = false;  // on the resolver's current scope chain

  // The binding of the name in this scope only, or null.
  Binding* Lookup(std::string_view name) const;
  // The first binding of the name in this scope or its ancestors, or null.
  Binding* Resolve(std::string_view name) const;
  // Appends a binding (setting its Scope and Slot) and keeps the name index.
  void Add(Binding* b);
  // Rebuilds the name index after bindings were removed.
  void Reindex();
};

// The implicit arguments object of a function, or null.
Binding* ArgumentsBinding(const Function* fn);

// ---- module linking records ----

struct ModuleRequest {
  std::string_view Specifier;
  std::int64_t Pos = 0;
};
struct ImportEntry {
  std::int64_t Request = 0;
  std::string_view Name;  // "default", the imported name, or empty for a namespace import
  bool Namespace = false;
  syntax::Binding* Binding = nullptr;
  std::int64_t Pos = 0;
};
struct ExportEntry {
  std::string_view Name;
  std::string_view Local;
  syntax::Binding* Binding = nullptr;
  std::int64_t Pos = 0;
};
struct ReexportEntry {
  std::string_view Name;
  std::int64_t Request = 0;
  std::string_view Import;  // empty when All
  bool All = false;
  std::int64_t Pos = 0;
};
struct StarExport {
  std::int64_t Request = 0;
  std::int64_t Pos = 0;
};

// Owns the scopes of one tree (bindings and records live in the tree's arena).
struct ScopeStore {
  std::deque<Scope> scopes;
  Scope* New() { return &scopes.emplace_back(); }
};

}  // namespace zolt::syntax
