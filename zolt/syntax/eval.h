// Eval code: parsing the source of a direct or indirect eval against a description of the
// caller's environments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zolt/syntax/ast.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/scope.h"

namespace zolt::syntax {

// One slot of an eval caller's environment level.
struct LevelSlot {
  std::string_view name;  // empty: no binding in this slot
  BindKind kind = BindKind::BindVar;
  bool uninitialised = false;
};

// One environment level of an eval caller, as the compiler recorded it.
class EvalLevel {
 public:
  virtual ~EvalLevel() = default;
  virtual LevelSlot Binding(std::int64_t slot) const = 0;
  virtual ScopeKind Kind() const = 0;
  virtual std::int64_t Len() const = 0;
  // The slot of a name, or -1.
  virtual std::int64_t Slot(std::string_view name) const = 0;
};

// The caller's environments seen from a direct eval call site.
struct EvalEnv {
  std::vector<const EvalLevel*> Levels;  // innermost first
  std::int64_t Var = -1;     // level receiving sloppy var and function declarations; -1: global
  std::int64_t This = -1;    // level of the nearest enclosing non-arrow function
  std::int64_t Fields = -1;  // level holding "%fields" in a derived constructor
  syntax::FuncKind FuncKind = syntax::FuncKind::FuncNormal;
  bool Derived = false;
  bool Strict = false;
  bool InParams = false;
  bool Module = false;
};

// Parsed and resolved eval code.
struct Eval : Program {
  static constexpr NodeKind kKind = NodeKind::Eval;
  static constexpr bool Matches(NodeKind k) { return k == NodeKind::Eval; }
  Eval() : Program(NodeKind::Eval) {}
  bool Strict = false;
  bool Module = false;
  bool HasDirectEval = false;
  Function* Func = nullptr;
  const EvalEnv* Env = nullptr;
  std::vector<syntax::Scope*> Levels;
  Function* This = nullptr;
  syntax::Binding* FieldsBinding = nullptr;
  std::vector<std::string_view> Vars;
  std::vector<FuncDecl*> Funcs;
  std::vector<std::string_view> AnnexB;
};

// Parses eval code as a classic script resolved against env (null: indirect eval, global
// code). The environment must outlive the returned tree. The flags are accepted and ignored.
base::Result<std::shared_ptr<Eval>> ParseEval(std::string name,
                                              std::shared_ptr<const std::string> src,
                                              const EvalEnv* env = nullptr, bool reserved = false,
                                              bool exportsEarly = false, bool ts = false,
                                              StopFunc stop = nullptr);

}  // namespace zolt::syntax
