// The recursive-descent parser shared by parser.cpp (core and statements), parser_module.cpp
// (imports, exports, binding patterns), parser_expr.cpp (expressions) and parser_func.cpp
// (functions, classes and the cover grammar). Internal to the package.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zolt/syntax/arena.h"
#include "zolt/syntax/ast.h"
#include "zolt/syntax/lexer.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/regexp.h"
#include "zolt/syntax/ts_info.h"

namespace zolt::syntax {

// Thrown when the stop function asks the parse to end.
struct Stopped {
  base::Error err;
};

inline constexpr std::int32_t kMaxNesting = 10000;
// Stack kept free below the deepest parser frame, for the frames between two nesting checks
// and for what runs after the parse on the same thread.
inline constexpr std::uintptr_t kStackReserve = std::uintptr_t(1) << 20;

// ---- TypeScript state ----

using TsNames = std::unordered_map<std::string_view, std::uint8_t>;

// The TypeScript state that speculation saves and restores.
struct TsState {
  bool noCond = false;    // a conditional type may not begin here
  bool blockRet = false;  // the next assignment expression is the middle of `a ? b : c`
  bool bodiless = false;  // the function about to be parsed may have no body
  std::int32_t ambient = 0;
  std::int64_t coverItem = 0;       // start+1 of a parenthesised-list item being read
  std::vector<std::int64_t> args;   // `<` positions of type-argument lists being read
  std::int64_t top = 0;             // start+1 of the current top-level statement
  bool recTop = false;              // declarations record their names in info.names
  std::vector<TsNames*> ns;         // one table per enclosing namespace body (null: none yet)
};

// What a memoised assignment expression depended on.
struct TsReuseKey {
  std::int64_t pos, end, prevEnd;
  Token tok;
  bool nl, noIn, strict, awaitKw, yieldKw, item, blockRet, noCond, bodiless;
  std::int32_t ambient, funcDepth, nonArrowDepth, inLoop, inSwitch;
  std::int64_t labels, labelBase, pendingLabels;
  bool operator==(const TsReuseKey&) const = default;
};
struct TsReuseKeyHash {
  std::size_t operator()(const TsReuseKey& k) const {
    std::size_t h = std::size_t(k.pos) * 1000003u ^ std::size_t(k.prevEnd) * 31u;
    h ^= std::size_t(k.tok) << 7 ^ std::size_t(k.noIn) << 3 ^ std::size_t(k.item) << 4 ^
         std::size_t(k.blockRet) << 5;
    return h;
  }
};
struct TsReuse {
  Expr* x = nullptr;
  std::int32_t deep = 0;
  bool paren = false;
  std::uint8_t cast = 0;
  Lexer end;
  std::int64_t prevEnd = 0, asyncNL = 0, spreadComma = 0;
};

// The strict-mode reserved words `yield` to `static`.
inline bool IsStrictReservedToken(Token t) {
  return std::uint8_t(t) >= std::uint8_t(Token::Yield) &&
         std::uint8_t(t) <= std::uint8_t(Token::Static);
}

// Bits of TsShared::casts.
inline constexpr std::uint8_t kCastPostfix = 1;  // `x!`, `f<T>`, `f<T>(x)`
inline constexpr std::uint8_t kCastAssert = 2;   // `x as T`, `x satisfies T`, `<T>x`
inline constexpr std::uint8_t kCastParen = 4;    // `(x as T)`

struct TsShared {
  TsState st;
  std::unordered_set<std::int64_t> notArrow;
  std::unordered_set<std::int64_t> badArgs;
  std::unordered_map<TsReuseKey, TsReuse, TsReuseKeyHash> reuse;
  // Assignment expressions that failed with a syntax error inside an attempt, with the error:
  // inside a later attempt the same parse from the same state fails at once.
  std::unordered_map<TsReuseKey, SyntaxError, TsReuseKeyHash> failed;
  std::int32_t spec = 0;
  std::int32_t specs = 0;
  std::int32_t peak = 0;
  std::int32_t tracking = 0;
  std::unordered_map<const Node*, std::uint8_t> casts;
  TsInfo* info = nullptr;
  bool unwinding = false;
  std::deque<TsNames> tables;  // storage of the namespace tables
};

// The result of reading a parenthesised list in TypeScript mode.
struct TsHead {
  List<Pattern> params;
  Pattern* rest = nullptr;
  Expr* fn = nullptr;
  Expr* x = nullptr;
};

class Parser {
 public:
  Parser(File* file, Arena* arena, const StopFunc* stop, bool isModule);
  ~Parser();

  // Parses the whole source into prog.
  void parseProgram(Program* prog);
  // Switches to TypeScript mode (before the first token), with the given shared state.
  void startTypeScript(TsShared* shared);
  bool strict() const { return lx.strict; }
  LexContext& context() { return ctx; }

  // ---- state ----
  LexContext ctx;
  Lexer lx;
  const StopFunc* stop = nullptr;
  bool isModule = false;
  bool awaitKw = false;
  bool yieldKw = false;
  std::int64_t prevEnd = 0;
  std::int32_t depth = 0;
  std::int32_t limit = kMaxNesting;
  // Below this address the thread's stack is close to its end: nesting fails there even under
  // the level limit (frames are larger in sanitizer builds, and a caller's stack may be small).
  std::uintptr_t stackFloor = 0;
  bool stackLow() const {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor;
  }
  std::int32_t funcDepth = 0;
  std::int32_t nonArrowDepth = 0;
  std::int32_t inLoop = 0;
  std::int32_t inSwitch = 0;
  struct Label {
    std::string_view name;
    bool loop;
    std::int64_t prevSame = -1;  // the enclosing label of the same name, -1 for none
  };
  std::vector<Label> labels;
  // The innermost label of each name in `labels`, so that nested labels are found in constant
  // time however deep they go; rebuilt when speculation rewinds `labels`.
  std::unordered_map<std::string_view, std::int64_t> labelIndex;
  std::int64_t labelBase = 0;
  std::int64_t pendingLabels = 0;
  // The innermost label named `name` visible in this function, or -1.
  std::int64_t findLabel(std::string_view name) const {
    auto it = labelIndex.find(name);
    return it != labelIndex.end() && it->second >= labelBase ? it->second : -1;
  }
  void pushLabel(std::string_view name) {
    auto [it, fresh] = labelIndex.try_emplace(name, std::int64_t(labels.size()));
    labels.push_back({name, false, fresh ? -1 : it->second});
    it->second = std::int64_t(labels.size()) - 1;
  }
  void popLabel() {
    const Label& l = labels.back();
    if (l.prevSame < 0) {
      labelIndex.erase(l.name);
    } else {
      labelIndex[l.name] = l.prevSame;
    }
    labels.pop_back();
  }
  std::unique_ptr<RegexpChecker> re;
  std::unordered_set<const Node*> parens;
  std::int64_t asyncNL = 0;
  std::int64_t spreadComma = 0;
  Arena* arena = nullptr;
  std::vector<Node*> scratch;  // pending list entries, taken LIFO by nested lists
  bool ts = false;             // TypeScript mode
  TsShared* tsx = nullptr;

  // ---- nodes and lists ----
  template <typename T>
  T* make(std::int64_t pos) {
    T* n = arena->New<T>();
    n->Pos = pos;
    return n;
  }
  template <typename T>
  T* done(T* n) {
    n->End = prevEnd;
    return n;
  }
  std::size_t mark() const { return scratch.size(); }
  template <typename T>
  List<T> take(std::size_t from) {
    std::span<Node* const> items(scratch.data() + from, scratch.size() - from);
    auto copied = arena->CopyList<Node*>(items);
    scratch.resize(from);
    return List<T>(reinterpret_cast<T**>(copied.data()), copied.size());
  }
  std::string_view copy(std::string_view s) { return arena->Copy(s); }
  Ident* identFromToken();

  // ---- tokens ----
  void next();
  struct Peeked {
    Token tok;
    bool nlBefore;
    std::string_view val;
    bool escaped;
  };
  Peeked peek();
  void reclassify();
  void reword();
  void expect(Token t);
  void semicolon();
  [[noreturn]] void unexpected();
  [[noreturn]] void unexpectedAt(Token kind, std::int64_t pos, std::string_view text);
  [[noreturn]] void failBadEscape();
  [[noreturn]] void failLegacy();
  [[noreturn]] void fail(std::int64_t pos, std::string_view msg) { ctx.Fail(pos, msg); }
  void deeper();
  void stopNow();
  void poll(std::size_t count) {
    if (stop && *stop && count % 1024 == 0) stopNow();
  }
  // Polls at elements 1023, 2047, ... of a list or an operator chain.
  void pollElements(std::size_t count) {
    if ((count & 1023) == 1023 && stop && *stop) stopNow();
  }
  // A new identifier node with the same span and name.
  Ident* copyIdent(const Ident* id) {
    auto* c = make<Ident>(id->Pos);
    c->End = id->End;
    c->Name = id->Name;
    return c;
  }
  bool isWord(std::string_view w) const {
    return lx.tok == Token::Ident && !lx.escaped && lx.val == w;
  }
  bool nextMayBe(char c1, char c2 = 0) const;

  // Counts one nesting level for its lifetime.
  struct Nest {
    Parser& p;
    explicit Nest(Parser& parser) : p(parser) {
      if (++p.depth > p.limit || p.stackLow()) p.deeper();
    }
    ~Nest() { --p.depth; }
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
  };

  // ---- statements (parser.cpp) ----
  void parseDirectives(Function* fn);
  void setStrict();
  void checkStrictParams(Function* fn);
  void checkStrictName(Ident* id);
  Stmt* parseStatementListItem();
  Stmt* parseStatement();
  BlockStmt* parseBlock();
  VarDecl* parseVarDeclStmt(DeclKind kind);
  VarDecl* parseVarDecl(DeclKind kind, bool noIn, bool inForHead);
  void checkLexicalLet(Pattern* target);
  void checkDeclaratorInit(DeclKind kind, Declarator* d);
  [[noreturn]] void failFunctionPlacement(std::int64_t pos);
  void checkLabelledFunction(Stmt* s);
  bool isLetDecl(bool sameLine);
  Stmt* parseExprStmt();
  Stmt* parseIf();
  Stmt* parseIfClause();
  Stmt* parseWith();
  Stmt* parseWhile();
  Stmt* parseDoWhile();
  Stmt* parseFor();
  Stmt* parseForInOf(std::int64_t start, Node* left, bool isAwait);
  Stmt* parseLoopBody();
  Stmt* parseReturn();
  Stmt* parseThrow();
  Stmt* parseBreakContinue(bool isBreak);
  Stmt* parseLabeled();
  Stmt* parseSwitch();
  Stmt* parseTry();

  // ---- modules and patterns (parser_module.cpp) ----
  Stmt* parseModuleItem();
  Stmt* parseImport();
  Stmt* finishImport(std::int64_t start, ImportDecl* decl);
  Stmt* parseExport();
  Stmt* parseExportDefault(std::int64_t start);
  StringLit* parseModuleSource();
  Ident* parseModuleExportName();
  Ident* parseIdentifierName();
  Ident* parseBindingIdent();
  void checkBindingName(Ident* id);
  Pattern* parseBindingTarget();
  Pattern* parseBindingElement();
  Pattern* parseObjectBindingPattern();
  Pattern* parseArrayBindingPattern();

  // ---- expressions (parser_expr.cpp) ----
  Expr* parseExpression(bool noIn);
  Expr* parseAssign(bool noIn);
  Expr* parseAssignJs(bool noIn);
  Expr* parseYield(bool noIn);
  Expr* parseConditional(bool noIn);
  Expr* parseConditionalTail(Expr* test, std::int64_t start, bool noIn);
  Expr* parseConditionalFrom(Expr* x, std::int64_t start, bool noIn);
  Expr* parseBinaryRest(Expr* left, std::int64_t start, int minPrec, bool noIn);
  void checkNullishMix(Token op, Expr* operand);
  Expr* parseOperand(int minPrec, bool noIn);
  Expr* parseUnary();
  Expr* parsePostfix(Expr* x, std::int64_t start);
  Expr* parseLeftHandSide();
  Expr* parseNew();
  Expr* parseCallTail(Expr* x, std::int64_t start, bool allowCalls);
  Expr* parseMemberName();
  List<Expr> parseArguments();
  Expr* parsePrimary();
  Expr* parseImportExpr();
  TemplateLit* parseTemplate(bool tagged);
  Expr* parseArrayLit();
  std::pair<Expr*, bool> parsePropertyKey();
  // Reads a class member's key (a private name, or a property key) into mem and returns the
  // key's literal text ("" when computed); refuses "#constructor" and a static "prototype".
  std::string_view parseClassMemberKey(ClassMember* mem);
  Expr* parseObjectLit();
  void parsePropertyBody(Property* prop);
  Expr* parseLiteral();
  // The prefixes of a method: "*", "get", "set", "async" (and "async *").
  struct Modifiers {
    FuncKind kind = FuncKind::FuncMethod;
    bool isAsync = false;
    bool generator = false;
    bool any = false;
  };
  Modifiers parseModifiers(bool classMember);
  void checkRegex(std::int64_t start);

  // ---- functions, classes, cover grammar (parser_func.cpp) ----
  struct Saved {
    std::int32_t inLoop, inSwitch;
    std::int64_t labelBase, pendingLabels;
    bool awaitKw, yieldKw, strict;
  };
  std::pair<Expr*, bool> parseParenOrArrow(bool arrowAllowed, bool noIn);
  Pattern* toSimpleTarget(Expr* x, std::string_view msg);
  Pattern* toAssignTarget(Expr* x, std::string_view msg);
  Pattern* toParam(Expr* x);
  std::pair<List<Pattern>, Pattern*> argsToParams(List<Expr> args);
  Pattern* toBindingPattern(Pattern* p);
  Pattern* elemToPattern(Expr* x, bool binding);
  Pattern* assignToPattern(AssignExpr* a, bool binding);
  Pattern* objectToPattern(ObjectLit* lit, bool binding);
  Pattern* arrayToPattern(ArrayLit* lit, bool binding);
  Saved enterFunction(Function* fn);
  void leaveFunction(Function* fn, const Saved& saved);
  FuncDecl* parseFunctionDecl(std::int64_t start, bool isAsync, bool nameRequired);
  Function* parseFunctionExpr(std::int64_t start, bool isAsync);
  Function* parseMethod(std::int64_t start, Expr* key, bool computed, FuncKind kind, bool isAsync,
                        bool generator);
  void parseFunctionRest(Function* fn, std::int64_t start);
  BlockStmt* parseFunctionBody(Function* fn, bool outerStrict);
  void parseParams(Function* fn);
  void finishParams(Function* fn);
  Expr* parseArrowBody(std::int64_t start, List<Pattern> params, Pattern* rest, bool isAsync,
                       bool noIn);
  Class* parseClass(bool nameRequired);
  ClassDecl* parseClassDecl(bool nameRequired);
  ClassMember* parseClassMember();
  std::pair<std::int64_t, bool> firstAwait(List<Expr> list);

  // ---- TypeScript: state and speculation (parser_ts.cpp) ----
  struct Snap {
    Lexer lx;
    bool awaitKw, yieldKw;
    std::int64_t prevEnd;
    std::int32_t depth, funcDepth, nonArrowDepth, inLoop, inSwitch;
    std::vector<Label> labels;
    std::int64_t labelBase, pendingLabels, asyncNL, spreadComma;
    std::size_t scratch;
    TsState st;
  };
  void tsPoll();
  Snap tsSave();
  void tsRewind(Snap& s);
  void tsRecover(std::size_t argsLen);
  // Runs an attempt; false (and the state as before) when it failed with a syntax error.
  template <typename F>
  bool tsTry(F&& attempt) {
    using A = std::remove_reference_t<F>;
    return tsAttempt([](void* a) { (*static_cast<A*>(a))(); }, &attempt);
  }
  // Runs a probe and always rewinds; false when it failed with a syntax error.
  template <typename F>
  bool tsLook(F&& probe) {
    using A = std::remove_reference_t<F>;
    return tsProbe([](void* a) { return bool((*static_cast<A*>(a))()); }, &probe);
  }
  // Out of line, so that the saved state takes stack only while an attempt runs.
  bool tsAttempt(void (*run)(void*), void* attempt);
  bool tsProbe(bool (*run)(void*), void* probe);
  TsReuseKey tsReuseKeyFor(bool noIn);
  Expr* tsAssignRecorded(bool noIn);
  Expr* tsReused(bool noIn);
  Expr* copyExpr(Expr* x);
  Expr* tsAssignDispatch(bool noIn);
  void tsCast(Node* x, std::uint8_t bits);
  std::uint8_t tsCastOf(const Node* x) const;
  bool tsAtTop(std::int64_t s) const { return tsx->st.top == s + 1; }
  void tsRecord(std::string_view name, std::uint8_t bit);
  [[noreturn]] void tsUnsupported(std::int64_t pos, std::string_view what);

  // ---- TypeScript: types and erasure in expressions (parser_ts_types.cpp) ----
  bool tsAtGt() const;
  void tsIdentName();
  std::string_view tsBindingName();
  bool tsIdentifier() const;
  bool tsIdentifierTok(Token t) const;
  void tsLt();
  void tsGt();
  void tsSplitFirst();
  bool tsModifierKind() const;
  static bool tsCanFollowModifier(Token t);
  bool tsModifier();
  void tsEntityName();
  void tsPropertyName();
  void tsType();
  void tsUnionType();
  void tsIntersectionType();
  void tsTypeOperator();
  void tsPostfixType();
  void tsNonArrayType();
  void tsTemplateType();
  void tsImportType();
  void tsTupleType();
  bool tsTupleNameAhead();
  void tsTypeLiteral();
  void tsTypeMembers();
  void tsTypeMember();
  bool tsAccessorAhead();
  bool tsIndexSignatureAhead();
  void tsIndexSignature();
  bool tsMappedTypeAhead();
  void tsMappedType();
  bool tsFunctionTypeAhead();
  bool tsFunctionTypeParams();
  bool tsParamStart();
  void tsFunctionType();
  void tsSignature(bool arrow);
  void tsReturnType();
  bool tsTypeAnnotation();
  bool tsTypeParams();
  void tsTypeArgList();
  void tsTypeArgs();
  bool tsTypeArgsInExpr();
  bool tsCanFollowTypeArgs();
  bool tsBinaryOperator(Token t) const;
  bool tsStartsExpression();
  bool tsStartsType();
  bool tsStartsTypeTok(Token t);
  bool tsAs(Expr* left, int minPrec);
  Expr* tsTypeAssertion();
  bool tsMember(Expr* x);
  void tsNoCastTarget(Expr* x);

  // ---- TypeScript: arrow functions and parenthesised heads (parser_ts_arrow.cpp) ----
  Expr* tsAssign(bool noIn);
  Expr* tsAssignLt(std::int64_t start, bool noIn, bool m, bool& arrow);
  Expr* tsAssignIdent(std::int64_t start, bool noIn, bool m, bool& arrow);
  Expr* tsAssignTail(Expr* x, std::int64_t start, bool noIn);
  Expr* finishAssign(Expr* x, Token t, std::int64_t start, bool noIn);
  TsHead tsParen(std::int64_t start, bool isAsync, bool paramsOnly, bool noIn, bool m);
  struct TsParenList;
  bool tsParenRest(TsParenList& l);
  void tsParenFirst(std::int64_t f);
  bool tsParenItem(TsParenList& l);
  Expr* tsParenMarked(TsParenList& l, Expr* item, std::int64_t f);
  TsHead tsParenEnd(TsParenList& l);
  std::pair<List<Pattern>, Pattern*> tsParams(List<Expr> items, Pattern* rest, bool isAsync,
                                              bool asyncCall);
  void tsNoCasts(Node* n);
  Expr* tsArrowBody(std::int64_t start, List<Pattern> params, Pattern* rest, bool isAsync,
                    bool noIn, bool m);
  struct TsGeneric {
    Expr* arrow = nullptr;
    Expr* x = nullptr;
    std::int64_t p = 0;
  };
  TsGeneric tsGenericArrow(std::int64_t start, bool isAsync, bool noIn, bool m);
  bool tsOptionalMark(std::int64_t s);
  Expr* tsHeadArrow(TsHead& h, std::int64_t start, bool isAsync, bool noIn, bool m);
  void markParen(Expr* e);
  void staticBlockBody(ClassMember* m);
  void checkLocalExports(List<ExportSpec> specs, const std::vector<Token>& kinds);

  // ---- TypeScript: declarations, class members, imports and exports (parser_ts_decl.cpp) ----
  std::pair<Stmt*, int> tsDeclaration();
  Stmt* tsSingleDeclaration();
  bool tsDeclareAhead();
  std::pair<Stmt*, int> tsDeclare();
  void tsAmbientVar();
  void tsAmbientFunction(std::int64_t start, bool isAsync);
  Stmt* tsFunctionDecl(std::int64_t start, bool isAsync, bool nameRequired);
  bool tsFunctionTail(bool bodiless);
  void tsInterface();
  void tsHeritage();
  void tsTypeAlias();
  std::string_view tsEnum();
  int tsNamespace();
  bool tsModuleBody();
  bool tsModuleItem();
  bool tsLocalExports();
  bool tsTypeNamed(std::string_view name);
  Pattern* tsParam();
  void tsThisParam();
  void tsDeclaratorType(Pattern* target);
  void tsClassHeritage();
  ClassMember* tsClassMember();
  ClassMember* tsStaticBlock(ClassMember* m);
  Stmt* tsImport(std::int64_t s);
  Stmt* tsFinishImport(std::int64_t s, ImportDecl* d);
  void tsImportEquals(std::int64_t s, Ident* name, bool typeOnly, bool exported);
  struct TsSpec {
    Ident* first = nullptr;
    Ident* second = nullptr;
    bool typeOnly = false;
  };
  TsSpec tsSpecifier(bool isImport);
  Ident* tsSpecifierLocal(bool isImport);
  std::pair<Stmt*, bool> tsExport(std::int64_t s);
  Stmt* tsExportClause(std::int64_t s);
};

}  // namespace zolt::syntax
