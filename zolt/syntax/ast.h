// The syntax tree. Nodes live in the parse's arena: they are trivially destructible, link to
// each other with plain pointers, and carry their kind as a tag; As<T> and Cast<T> are the
// checked downcasts. Fields written by the scope resolver are null or zero until it runs.
#pragma once

#include <cassert>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zolt/syntax/tokens.h"

namespace zolt::syntax {

class File;
struct Scope;
struct Binding;
struct EvalEnv;
struct TsInfo;

// X(name, category): E expression, S statement, P pattern, EP expression and pattern, N node.
#define ZOLT_NODES(X)    \
  X(Program, N)          \
  X(Script, N)           \
  X(Module, N)           \
  X(Eval, N)             \
  X(Ident, EP)           \
  X(ThisExpr, E)         \
  X(SuperExpr, E)        \
  X(NewTarget, E)        \
  X(ImportMeta, E)       \
  X(ImportCall, E)       \
  X(NumberLit, E)        \
  X(BigIntLit, E)        \
  X(StringLit, E)        \
  X(BoolLit, E)          \
  X(NullLit, E)          \
  X(RegexLit, E)         \
  X(PrivateName, E)      \
  X(TemplateLit, E)      \
  X(TemplateElement, N)  \
  X(TaggedTemplate, E)   \
  X(ArrayLit, E)         \
  X(ObjectLit, E)        \
  X(Property, N)         \
  X(UnaryExpr, E)        \
  X(UpdateExpr, E)       \
  X(BinaryExpr, E)       \
  X(LogicalExpr, E)      \
  X(AssignExpr, E)       \
  X(CondExpr, E)         \
  X(SeqExpr, E)          \
  X(CallExpr, EP)        \
  X(NewExpr, E)          \
  X(MemberExpr, EP)      \
  X(OptChain, E)         \
  X(SpreadElem, E)       \
  X(YieldExpr, E)        \
  X(AwaitExpr, E)        \
  X(Function, E)         \
  X(Class, E)            \
  X(ClassMember, N)      \
  X(ObjectPattern, P)    \
  X(PatternProp, N)      \
  X(ArrayPattern, P)     \
  X(AssignPattern, P)    \
  X(BlockStmt, S)        \
  X(VarDecl, S)          \
  X(Declarator, N)       \
  X(FuncDecl, S)         \
  X(ClassDecl, S)        \
  X(ExprStmt, S)         \
  X(IfStmt, S)           \
  X(ForStmt, S)          \
  X(ForInOfStmt, S)      \
  X(WhileStmt, S)        \
  X(DoWhileStmt, S)      \
  X(ReturnStmt, S)       \
  X(ThrowStmt, S)        \
  X(BreakStmt, S)        \
  X(ContinueStmt, S)     \
  X(LabeledStmt, S)      \
  X(WithStmt, S)         \
  X(SwitchStmt, S)       \
  X(SwitchCase, N)       \
  X(TryStmt, S)          \
  X(EmptyStmt, S)        \
  X(DebuggerStmt, S)     \
  X(ImportDecl, S)       \
  X(ImportSpec, N)       \
  X(ExportDecl, S)       \
  X(ExportDefault, S)    \
  X(ExportNamed, S)      \
  X(ExportSpec, N)       \
  X(ExportAll, S)

enum class NodeKind : std::uint8_t {
#define ZOLT_NODE_ENUM(name, cat) name,
  ZOLT_NODES(ZOLT_NODE_ENUM)
#undef ZOLT_NODE_ENUM
};

// The node type's name, for diagnostics and tests.
std::string_view NodeKindName(NodeKind k);
bool IsExprKind(NodeKind k);
bool IsStmtKind(NodeKind k);
bool IsPatternKind(NodeKind k);

struct Node {
  NodeKind kind;
  std::int64_t Pos = 0;
  std::int64_t End = 0;

  explicit Node(NodeKind k) : kind(k) {}
  std::pair<std::int64_t, std::int64_t> Range() const { return {Pos, End}; }
};
// Documentation aliases for child fields: any node of that interface.
using Expr = Node;
using Stmt = Node;
using Pattern = Node;

// A list of child nodes in the arena; absent entries (holes) are null.
template <typename T>
using List = std::span<T*>;

template <typename T>
bool Is(const Node* n) {
  return n && T::Matches(n->kind);
}
template <typename T>
T* As(Node* n) {
  return Is<T>(n) ? static_cast<T*>(n) : nullptr;
}
template <typename T>
const T* As(const Node* n) {
  return Is<T>(n) ? static_cast<const T*>(n) : nullptr;
}
template <typename T>
T* Cast(Node* n) {
  assert(Is<T>(n));
  return static_cast<T*>(n);
}

#define ZOLT_NODE_HEAD(T)                                                  \
  static constexpr NodeKind kKind = NodeKind::T;                           \
  static constexpr bool Matches(NodeKind k) { return k == NodeKind::T; }   \
  T() : Node(NodeKind::T) {}

enum class DeclKind : std::uint8_t { Var = 0, Let = 1, Const = 2 };
std::string_view String(DeclKind k);

enum class PropKind : std::uint8_t {
  PropInit = 0,
  PropShorthand = 1,
  PropCoverInit = 2,
  PropMethod = 3,
  PropGet = 4,
  PropSet = 5,
  PropSpread = 6,
};

enum class FuncKind : std::uint8_t {
  FuncNormal = 0,
  FuncArrow = 1,
  FuncMethod = 2,
  FuncGetter = 3,
  FuncSetter = 4,
  FuncClassCtor = 5,
  FuncFieldInit = 6,
  FuncStaticInit = 7,
};

enum class ClassMemberKind : std::uint8_t {
  MemberMethod = 0,
  MemberGetter = 1,
  MemberSetter = 2,
  MemberField = 3,
  MemberStaticBlock = 4,
};

// ---- program records ----

struct ExportEntry;
struct ModuleRequest;
struct ImportEntry;
struct ReexportEntry;
struct StarExport;

struct Program : Node {
  static constexpr bool Matches(NodeKind k) {
    return k == NodeKind::Program || k == NodeKind::Script || k == NodeKind::Module ||
           k == NodeKind::Eval;
  }
  explicit Program(NodeKind k) : Node(k) {}
  syntax::File* File = nullptr;
  List<Stmt> Body;
  syntax::Scope* Scope = nullptr;
};

struct Script : Program {
  static constexpr NodeKind kKind = NodeKind::Script;
  static constexpr bool Matches(NodeKind k) { return k == NodeKind::Script; }
  Script() : Program(NodeKind::Script) {}
  bool Strict = false;
  bool HasDirectEval = false;
};

struct Module : Program {
  static constexpr NodeKind kKind = NodeKind::Module;
  static constexpr bool Matches(NodeKind k) { return k == NodeKind::Module; }
  Module() : Program(NodeKind::Module) {}
  // The binding of the first entry of Exports with that exported name, or null.
  syntax::Binding* Export(std::string_view name) const;
  std::span<ExportEntry*> Exports;
  std::span<ModuleRequest*> Requests;
  std::span<ImportEntry*> Imports;
  std::span<ReexportEntry*> Reexports;
  std::span<StarExport*> Stars;
  bool Async = false;
  bool HasDirectEval = false;
  TsInfo* ts = nullptr;
};

// ---- names, literals and primaries ----

struct Ident : Node {
  ZOLT_NODE_HEAD(Ident)
  std::string_view Name;
  syntax::Binding* Binding = nullptr;
};
struct ThisExpr : Node {
  ZOLT_NODE_HEAD(ThisExpr)
  syntax::Binding* Binding = nullptr;
};
struct SuperExpr : Node {
  ZOLT_NODE_HEAD(SuperExpr)
};
struct NewTarget : Node {
  ZOLT_NODE_HEAD(NewTarget)
  syntax::Binding* Binding = nullptr;
};
struct ImportMeta : Node {
  ZOLT_NODE_HEAD(ImportMeta)
};
struct ImportCall : Node {
  ZOLT_NODE_HEAD(ImportCall)
  Expr* Source = nullptr;
};
struct NumberLit : Node {
  ZOLT_NODE_HEAD(NumberLit)
  double Value = 0;
};
struct BigIntLit : Node {
  ZOLT_NODE_HEAD(BigIntLit)
  std::string_view Digits;
};
struct StringLit : Node {
  ZOLT_NODE_HEAD(StringLit)
  std::string_view Value;  // WTF-8
};
struct BoolLit : Node {
  ZOLT_NODE_HEAD(BoolLit)
  bool Value = false;
};
struct NullLit : Node {
  ZOLT_NODE_HEAD(NullLit)
};
struct RegexLit : Node {
  ZOLT_NODE_HEAD(RegexLit)
  std::string_view Pattern;
  std::string_view Flags;
};
struct PrivateName : Node {
  ZOLT_NODE_HEAD(PrivateName)
  std::string_view Name;
  syntax::Binding* Binding = nullptr;
};
// The cooked value of a tagged template chunk with an invalid escape (no WTF-8 text is this).
inline constexpr std::string_view kUndefinedCooked = "\xFF";
struct TemplateElement : Node {
  ZOLT_NODE_HEAD(TemplateElement)
  std::string_view Cooked;
  std::string_view Raw;
};
struct TemplateLit : Node {
  ZOLT_NODE_HEAD(TemplateLit)
  std::span<TemplateElement> Quasis;
  List<Expr> Exprs;
};
struct TaggedTemplate : Node {
  ZOLT_NODE_HEAD(TaggedTemplate)
  Expr* Tag = nullptr;
  TemplateLit* Quasi = nullptr;
};
struct ArrayLit : Node {
  ZOLT_NODE_HEAD(ArrayLit)
  List<Expr> Elems;
  bool parenthesized = false;
  bool restComma = false;
};
struct Property;
struct ObjectLit : Node {
  ZOLT_NODE_HEAD(ObjectLit)
  List<Property> Props;
  bool parenthesized = false;
  bool restComma = false;
  std::int64_t dupProto = 0;
};
struct Property : Node {
  ZOLT_NODE_HEAD(Property)
  PropKind Kind = PropKind::PropInit;
  Expr* Key = nullptr;
  bool Computed = false;
  Expr* Value = nullptr;
};

// ---- operators, calls and members ----

struct UnaryExpr : Node {
  ZOLT_NODE_HEAD(UnaryExpr)
  Token Op = Token::Illegal;
  Expr* X = nullptr;
};
struct UpdateExpr : Node {
  ZOLT_NODE_HEAD(UpdateExpr)
  Token Op = Token::Illegal;
  bool Prefix = false;
  Expr* X = nullptr;
};
struct BinaryExpr : Node {
  ZOLT_NODE_HEAD(BinaryExpr)
  Token Op = Token::Illegal;
  Expr* X = nullptr;
  Expr* Y = nullptr;
};
struct LogicalExpr : Node {
  ZOLT_NODE_HEAD(LogicalExpr)
  Token Op = Token::Illegal;
  Expr* X = nullptr;
  Expr* Y = nullptr;
  bool parenthesized = false;
};
struct AssignExpr : Node {
  ZOLT_NODE_HEAD(AssignExpr)
  Token Op = Token::Assign;
  bool ParenTarget = false;
  Pattern* Target = nullptr;
  Expr* Value = nullptr;
};
struct CondExpr : Node {
  ZOLT_NODE_HEAD(CondExpr)
  Expr* Test = nullptr;
  Expr* Cons = nullptr;
  Expr* Alt = nullptr;
};
struct SeqExpr : Node {
  ZOLT_NODE_HEAD(SeqExpr)
  List<Expr> Exprs;
};
struct CallExpr : Node {
  ZOLT_NODE_HEAD(CallExpr)
  Expr* Callee = nullptr;
  List<Expr> Args;
  bool Optional = false;
};
struct NewExpr : Node {
  ZOLT_NODE_HEAD(NewExpr)
  Expr* Callee = nullptr;
  List<Expr> Args;
};
struct MemberExpr : Node {
  ZOLT_NODE_HEAD(MemberExpr)
  Expr* Object = nullptr;
  Expr* Prop = nullptr;
  bool Computed = false;
  bool Optional = false;
};
struct OptChain : Node {
  ZOLT_NODE_HEAD(OptChain)
  Expr* X = nullptr;
};
struct SpreadElem : Node {
  ZOLT_NODE_HEAD(SpreadElem)
  Expr* X = nullptr;
};
struct YieldExpr : Node {
  ZOLT_NODE_HEAD(YieldExpr)
  Expr* X = nullptr;
  bool Delegate = false;
};
struct AwaitExpr : Node {
  ZOLT_NODE_HEAD(AwaitExpr)
  Expr* X = nullptr;
};

// ---- functions and classes ----

struct BlockStmt;

struct Function : Node {
  ZOLT_NODE_HEAD(Function)
  Ident* Name = nullptr;
  List<Pattern> Params;
  Pattern* Rest = nullptr;
  BlockStmt* Body = nullptr;
  Expr* ExprBody = nullptr;
  FuncKind Kind = FuncKind::FuncNormal;
  bool IsArrow = false;
  bool IsAsync = false;
  bool IsGenerator = false;
  bool IsStrict = false;
  syntax::Scope* Scope = nullptr;
  syntax::Binding* SelfBinding = nullptr;
  bool UsesThis = false;
  bool UsesArguments = false;
  bool HasDirectEval = false;
  std::int64_t ParamCount = 0;
  std::int64_t Length = 0;
  bool HasSimpleParams = true;
  bool HasRest = false;
  bool Derived = false;
  bool DefaultCtor = false;
  syntax::Binding* ThisBinding = nullptr;
  syntax::Binding* CalleeBinding = nullptr;
  syntax::Binding* NewTargetBinding = nullptr;
  syntax::Binding* HomeBinding = nullptr;
  syntax::Binding* argumentsBinding = nullptr;
};

struct ClassMember;
struct Class : Node {
  ZOLT_NODE_HEAD(Class)
  Ident* Name = nullptr;
  Expr* Super = nullptr;
  List<ClassMember> Members;
  syntax::Scope* Scope = nullptr;
  syntax::Binding* NameBinding = nullptr;
  Function* Ctor = nullptr;
  Function* Fields = nullptr;
  Function* Static = nullptr;
  syntax::Binding* FieldsBinding = nullptr;
  syntax::Binding* BrandBinding = nullptr;
};
struct ClassMember : Node {
  ZOLT_NODE_HEAD(ClassMember)
  ClassMemberKind Kind = ClassMemberKind::MemberMethod;
  bool Static = false;
  Expr* Key = nullptr;
  bool Computed = false;
  Expr* Value = nullptr;
  BlockStmt* Body = nullptr;
  syntax::Binding* KeyBinding = nullptr;
  Function* Block = nullptr;
};

// ---- binding patterns ----

struct PatternProp;
struct ObjectPattern : Node {
  ZOLT_NODE_HEAD(ObjectPattern)
  List<PatternProp> Props;
  Pattern* Rest = nullptr;
};
struct PatternProp : Node {
  ZOLT_NODE_HEAD(PatternProp)
  Expr* Key = nullptr;
  bool Computed = false;
  Pattern* Value = nullptr;
};
struct ArrayPattern : Node {
  ZOLT_NODE_HEAD(ArrayPattern)
  List<Pattern> Elems;
  Pattern* Rest = nullptr;
};
struct AssignPattern : Node {
  ZOLT_NODE_HEAD(AssignPattern)
  Pattern* Target = nullptr;
  Expr* Default = nullptr;
};

// ---- statements ----

struct BlockStmt : Node {
  ZOLT_NODE_HEAD(BlockStmt)
  List<Stmt> Body;
  syntax::Scope* Scope = nullptr;
};
struct Declarator;
struct VarDecl : Node {
  ZOLT_NODE_HEAD(VarDecl)
  DeclKind Kind = DeclKind::Var;
  List<Declarator> Decls;
};
struct Declarator : Node {
  ZOLT_NODE_HEAD(Declarator)
  Pattern* Target = nullptr;
  Expr* Init = nullptr;
};
struct FuncDecl : Node {
  ZOLT_NODE_HEAD(FuncDecl)
  Function* Func = nullptr;
};
struct ClassDecl : Node {
  ZOLT_NODE_HEAD(ClassDecl)
  syntax::Class* Class = nullptr;
};
struct ExprStmt : Node {
  ZOLT_NODE_HEAD(ExprStmt)
  Expr* X = nullptr;
};
struct IfStmt : Node {
  ZOLT_NODE_HEAD(IfStmt)
  Expr* Cond = nullptr;
  Stmt* Then = nullptr;
  Stmt* Else = nullptr;
};
struct ForStmt : Node {
  ZOLT_NODE_HEAD(ForStmt)
  Node* Init = nullptr;
  Expr* Cond = nullptr;
  Expr* Update = nullptr;
  Stmt* Body = nullptr;
  syntax::Scope* Scope = nullptr;
};
struct ForInOfStmt : Node {
  ZOLT_NODE_HEAD(ForInOfStmt)
  bool Of = false;
  bool Await = false;
  Node* Left = nullptr;
  Expr* Right = nullptr;
  Stmt* Body = nullptr;
  syntax::Scope* Scope = nullptr;
};
struct WhileStmt : Node {
  ZOLT_NODE_HEAD(WhileStmt)
  Expr* Cond = nullptr;
  Stmt* Body = nullptr;
};
struct DoWhileStmt : Node {
  ZOLT_NODE_HEAD(DoWhileStmt)
  Stmt* Body = nullptr;
  Expr* Cond = nullptr;
};
struct ReturnStmt : Node {
  ZOLT_NODE_HEAD(ReturnStmt)
  Expr* Result = nullptr;
};
struct ThrowStmt : Node {
  ZOLT_NODE_HEAD(ThrowStmt)
  Expr* X = nullptr;
};
struct BreakStmt : Node {
  ZOLT_NODE_HEAD(BreakStmt)
  Ident* Label = nullptr;
};
struct ContinueStmt : Node {
  ZOLT_NODE_HEAD(ContinueStmt)
  Ident* Label = nullptr;
};
struct LabeledStmt : Node {
  ZOLT_NODE_HEAD(LabeledStmt)
  Ident* Label = nullptr;
  Stmt* Body = nullptr;
};
struct WithStmt : Node {
  ZOLT_NODE_HEAD(WithStmt)
  Expr* Object = nullptr;
  Stmt* Body = nullptr;
  syntax::Scope* Scope = nullptr;
};
struct SwitchCase;
struct SwitchStmt : Node {
  ZOLT_NODE_HEAD(SwitchStmt)
  Expr* Disc = nullptr;
  List<SwitchCase> Cases;
  syntax::Scope* Scope = nullptr;
};
struct SwitchCase : Node {
  ZOLT_NODE_HEAD(SwitchCase)
  Expr* Test = nullptr;
  List<Stmt> Body;
};
struct TryStmt : Node {
  ZOLT_NODE_HEAD(TryStmt)
  BlockStmt* Block = nullptr;
  Pattern* Param = nullptr;
  BlockStmt* Handler = nullptr;
  BlockStmt* Finalizer = nullptr;
  syntax::Scope* CatchScope = nullptr;
};
struct EmptyStmt : Node {
  ZOLT_NODE_HEAD(EmptyStmt)
};
struct DebuggerStmt : Node {
  ZOLT_NODE_HEAD(DebuggerStmt)
};

// ---- module declarations ----

struct ImportSpec;
struct ImportDecl : Node {
  ZOLT_NODE_HEAD(ImportDecl)
  Ident* Default = nullptr;
  Ident* Namespace = nullptr;
  List<ImportSpec> Specs;
  StringLit* Source = nullptr;
};
struct ImportSpec : Node {
  ZOLT_NODE_HEAD(ImportSpec)
  Ident* Imported = nullptr;
  Ident* Local = nullptr;
};
struct ExportDecl : Node {
  ZOLT_NODE_HEAD(ExportDecl)
  Stmt* Decl = nullptr;
};
struct ExportDefault : Node {
  ZOLT_NODE_HEAD(ExportDefault)
  Node* Decl = nullptr;
};
struct ExportSpec;
struct ExportNamed : Node {
  ZOLT_NODE_HEAD(ExportNamed)
  List<ExportSpec> Specs;
  StringLit* Source = nullptr;
};
struct ExportSpec : Node {
  ZOLT_NODE_HEAD(ExportSpec)
  Ident* Local = nullptr;
  Ident* Exported = nullptr;
};
struct ExportAll : Node {
  ZOLT_NODE_HEAD(ExportAll)
  Ident* As = nullptr;
  StringLit* Source = nullptr;
};

#undef ZOLT_NODE_HEAD

// Appends every identifier a binding pattern declares, in source order.
void BoundNames(Pattern* p, std::vector<Ident*>& out);

}  // namespace zolt::syntax
