// The scope resolver shared by scope.cpp (records, declarations, hoisting, lookup),
// resolve.cpp (the walk over statements, functions and expressions, TDZ and arguments),
// scope_class.cpp (classes, private names, super, new.target, await and yield),
// scope_module.cpp (module records) and eval.cpp (eval code). Internal to the package.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zolt/syntax/arena.h"
#include "zolt/syntax/ast.h"
#include "zolt/syntax/eval.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/scope.h"
#include "zolt/syntax/source.h"
#include "zolt/syntax/ts_info.h"

namespace zolt::syntax {

// Owns everything a tree refers to; the returned tree pointer shares its lifetime.
struct TreeOwner {
  File file;
  Arena arena;
  ScopeStore scopes;
  std::unique_ptr<Eval> eval;
  std::unique_ptr<TsInfo> ts;
  TreeOwner(std::string name, std::shared_ptr<const std::string> src)
      : file(std::move(name), std::move(src)) {}
};

// Entry points called after a successful parse, on the parser's thread. They return the
// first error (a SyntaxError, or the stop function's error unchanged) or an empty error.
base::Error ResolveModule(Module* mod, TreeOwner* owner, bool exportsEarly, const StopFunc* stop);
base::Error ResolveScript(Script* script, TreeOwner* owner, const StopFunc* stop);
base::Error ResolveEval(Eval* ev, const EvalEnv* env, TreeOwner* owner, const StopFunc* stop);

// The abort values of a resolution: a recorded syntax error, or the stop function's error.
struct ResolveFailed {
  SyntaxError err;
};
struct ResolveStopped {
  base::Error err;
};

// Whether the statements hold a direct eval call outside nested functions.
bool HasDirectEval(List<Stmt> body);

inline constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// Interned names of one resolution: a flat open-addressing table from a name to a dense id, so
// that a name is hashed once per occurrence and the per-name stacks are plain vector slots.
class NameTable {
 public:
  // The id of the name, added when new.
  std::uint32_t Intern(std::string_view s);
  // The id of the name, or -1 when it was never interned.
  std::int64_t Find(std::string_view s) const;
  std::uint32_t Size() const { return count_; }

 private:
  // A slot holds the low half of the name's hash and its id + 1 (0: empty); the names
  // themselves sit in keys_, so the probed table stays small.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t idPlus1 = 0;
  };
  std::size_t probe(std::string_view s, std::uint32_t h) const;
  std::vector<Slot> slots_ = std::vector<Slot>(1024);
  std::vector<std::string_view> keys_;
  std::uint32_t count_ = 0;
};

class Resolver {
 public:
  Resolver(TreeOwner* owner, const StopFunc* stop);

  struct HoistInfo {
    Binding* binding = nullptr;
    std::int64_t earlyRef = kNever;
    std::vector<Binding*> callees;
    std::vector<Binding*> tdzRefs;
  };
  struct Frame {
    Function* fn = nullptr;
    bool hoisted = false;
    Binding* binding = nullptr;
    std::vector<HoistInfo> infos;  // indexed by Binding::hoist - 1
    // Offsets of the var declarations hoisted into this frame's var scope through at least one
    // block, loop, switch or try block, by name (in source order).
    std::unique_ptr<std::unordered_map<std::string_view, std::vector<std::int64_t>>> nestedVars;
    std::int32_t nonArrow = 0;  // index of the nearest frame whose function is not an arrow
    bool asyncReach = false;    // this function, or an arrow chain down to a non-arrow, is async
    std::size_t withBase = 0;   // open with scopes when the frame was pushed
    std::uint64_t serial = 0;
  };
  struct ParamList {
    std::int32_t frame = 0;
    std::uint64_t since = 0;  // reference clock when the list was pushed
    bool eval = false;
  };

  // ---- state ----
  TreeOwner* owner;
  File* file;
  Arena* arena;
  const StopFunc* stop;
  Module* mod = nullptr;
  Scope* scope = nullptr;
  // For each name, the bindings of that name in the scopes of the current chain, outermost
  // first (at most one per scope): a lookup is the last entry.
  NameTable nameIds;
  std::vector<std::vector<Binding*>> visible;
  std::vector<Scope*> enterPath;  // scratch of setScope
  std::vector<std::unique_ptr<Frame>> frames;
  std::vector<std::unique_ptr<Frame>> spareFrames;
  std::uint64_t frameSerial = 0;
  Scope* forHead = nullptr;
  std::vector<ParamList> params;
  // References made while parameter lists are open: per name, (clock, binding frame) pairs
  // kept so that the frames increase with the clock (a later, smaller frame drops the entries
  // it dominates).
  std::unordered_map<std::string_view, std::vector<std::pair<std::uint64_t, std::int32_t>>>
      paramRefs;
  std::uint64_t refClock = 0;
  std::unordered_set<std::string_view> exported;
  std::unordered_map<std::string_view, std::int64_t> requestIndex;
  std::vector<ModuleRequest*> requests;
  std::vector<ImportEntry*> imports;
  std::vector<ExportEntry*> exports;
  std::vector<ReexportEntry*> reexports;
  std::vector<StarExport*> stars;
  std::unordered_map<Binding*, ImportEntry*> importOf;
  std::int64_t topAwaitPos = 0;
  bool strict = false;
  bool exportsEarly = false;
  std::int32_t withDepth = 0;
  // Open with scopes, outermost first, with a skip link to the nearest entry at or below each
  // one whose "%with" binding is not yet captured (-1: none).
  std::vector<Scope*> withs;
  std::vector<std::int64_t> withSkip;
  // Per private name, the declarations of the open classes, outermost first.
  std::unordered_map<std::string_view, std::vector<Binding*>> privates;
  Scope* evalInner = nullptr;  // innermost eval level scope
  std::unordered_set<FuncDecl*> annexB;
  std::unordered_set<Binding*> blockFuncNotPlain;
  std::vector<Scope*> evalScopes;
  std::uint64_t lastEvalFrame = 0;
  Function* evalFunc = nullptr;
  Function* evalCaller = nullptr;
  Scope* evalVarScope = nullptr;
  std::vector<Ident*> names;  // scratch for bound names
  std::vector<Node*> spine;   // scratch stack of left-deep operator and call chains

  // ---- errors (scope.cpp) ----
  [[noreturn]] void fail(std::int64_t pos, std::string_view msg);
  [[noreturn]] void failDeclared(std::int64_t pos, std::string_view name);
  void stopNow();
  void poll(std::size_t i) {
    if (i % 1024 == 0 && stop && *stop) stopNow();
  }
  void pollElements(std::size_t i) {
    if ((i & 1023) == 1023 && stop && *stop) stopNow();
  }

  // ---- records ----
  Binding* newBinding(std::string_view name, BindKind kind, std::int64_t pos,
                      std::int64_t initEnd = 0);
  Scope* newScope(ScopeKind kind, Node* node, Scope* parent, Function* fn, std::int32_t frame);
  Scope* openScope(ScopeKind kind, Node* node);
  void closeScope(Scope* s) { setScope(s->Parent); }
  // Makes t the current scope, leaving and entering the scopes between.
  void setScope(Scope* t);
  void enter(Scope* s);
  void leave(Scope* s);
  // Adds a binding to a scope, keeping the visible-name stacks when the scope is on the chain.
  void add(Scope* s, Binding* b);
  void show(Binding* b);
  void hide(Binding* b);
  std::int32_t top() const { return std::int32_t(frames.size()) - 1; }
  Frame& topFrame() { return *frames.back(); }
  Function* topFn() { return frames.back()->fn; }
  Frame& pushFrame(Function* fn, Binding* binding);
  void popFrame();
  std::int32_t frameOf(const Binding* b) const { return b->Scope->frame; }
  Ident* syntheticIdent(std::string_view name, std::int64_t pos);
  std::string_view privateKey(std::string_view name);

  // ---- declarations and hoisting (scope.cpp) ----
  Binding* declare(Scope* s, Ident* id, BindKind kind, std::int64_t initEnd);
  Binding* declareLex(Scope* s, Ident* id, BindKind kind, std::int64_t initEnd);
  void declareFunc(Scope* s, FuncDecl* d, Ident* name);
  void hoistStmts(Scope* s, List<Stmt> body);
  void hoistStmt(Scope* s, Stmt* st, int nested, bool top);
  void hoistVarDecl(Scope* s, VarDecl* d, int nested);
  void declareLexical(Scope* s, List<Stmt> body);
  void declareLexicalStmt(Scope* s, Stmt* st);
  bool isStrictHere();
  std::int64_t firstVarIn(std::string_view name, const Node* n);
  void annexBFuncs(Scope* varScope, Scope* paramScope, List<Stmt> body);
  Binding* resolve(std::string_view name);
  Binding* plainLookup(std::string_view name) { return resolve(name); }
  Binding* lookupArguments() { return resolve("arguments"); }
  void markEvalReach();

  // ---- the walk (resolve.cpp) ----
  void stmts(List<Stmt> body);
  void stmt(Stmt* s);
  void exprs(List<Expr> list);
  void expr(Expr* x);
  void chain(Expr* x);
  void block(BlockStmt* b, const std::vector<Ident*>* catchNames);
  void forStmt(ForStmt* s);
  void forInOf(ForInOfStmt* s);
  void switchStmt(SwitchStmt* s);
  void tryStmt(TryStmt* s);
  void withStmt(WithStmt* s);
  void funcDecl(FuncDecl* d);
  void function(Function* fn, Binding* binding, bool isExpr);
  void declareParam(Scope* s, Pattern* p, bool hasExprs);
  void selfBinding(Function* fn, Scope* s, bool isExpr);
  void paramScope(Function* fn, Scope* s, std::int32_t frame, bool isExpr);
  void finishFrame(Frame& f);
  void declPattern(Pattern* p);
  void assignTarget(Pattern* p);
  void patternParts(Pattern* p, void (Resolver::*target)(Pattern*));
  void declareCatchPattern(Scope* s, Pattern* p, std::int64_t end);
  void objectLit(ObjectLit* o);
  void ident(Ident* id);
  void checkTDZ(Ident* id, Binding* b, std::int32_t s, std::int32_t q);
  void earlyUse(Ident* id, Binding* b, std::int32_t s, std::int32_t q);
  HoistInfo& info(std::int32_t frame, Binding* b);
  void throughWith(Binding* b);
  std::int64_t withFind(std::int64_t k);
  void recordParamRef(std::string_view name, Binding* b);
  bool referencedInParams(std::string_view name, const ParamList& pl);
  void markThis();
  Binding* argumentsBinding();
  Binding* declareArguments(Function* fn, std::int32_t i);
  void markUsesArguments(std::int32_t i);

  // ---- classes and function kinds (scope_class.cpp) ----
  void classNode(Class* c);
  void syntheticFrame(Class* c, Function*& slot, FuncKind kind, Scope*& fnScope);
  Binding* hidden(std::int32_t i, Binding*& slot, std::string_view name, bool tdz);
  Binding* derivedThis();
  Binding* newTarget();
  void superCall(SuperExpr* s);
  void superProperty(SuperExpr* s);
  void privateName(PrivateName* n);
  void checkClassArguments(Ident* id);
  void checkClassAwait(AwaitExpr* a);
  void checkAwait(std::int64_t pos);
  void checkYield(YieldExpr* y);

  // ---- module records (scope_module.cpp) ----
  std::int64_t request(StringLit* src);
  void importDecl(Scope* s, ImportDecl* d);
  void exportDecl(ExportDecl* d);
  void exportDefault(ExportDefault* d);
  void exportNamed(ExportNamed* d);
  void exportAll(ExportAll* d);
  void addExport(std::string_view name, std::string_view local, Binding* b, std::int64_t pos);
  void addReexport(ReexportEntry* e);
  void finishModuleRecords();

  // ---- TypeScript modules (scope_ts.cpp) ----
  void declareAliases(Scope* s);
  bool tsTypeDefault(Node* node);
  void elideTypeImports();

  // ---- eval (eval.cpp) ----
  void directEval();
  void evalDecls(const EvalEnv& env, Eval* ev, Scope* s);

  // ---- drivers (scope.cpp) ----
  void runModule(Module* m);
  void runScript(Script* s);
  void runEval(Eval* ev, const EvalEnv& env);
};

// Hidden binding of a function, created on first request (Function's own Scope).
Binding* HiddenOf(Resolver& r, Function* fn, Binding*& slot, std::string_view name, bool tdz);

}  // namespace zolt::syntax
