// The recursive-descent parser shared by parser.cpp (core and statements), parser_module.cpp
// (imports, exports, binding patterns), parser_expr.cpp (expressions) and parser_func.cpp
// (functions, classes and the cover grammar). Internal to the package.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zolt/syntax/arena.h"
#include "zolt/syntax/ast.h"
#include "zolt/syntax/lexer.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/regexp.h"

namespace zolt::syntax {

// Thrown when the stop function asks the parse to end.
struct Stopped {
  base::Error err;
};

inline constexpr std::int32_t kMaxNesting = 10000;

class Parser {
 public:
  Parser(File* file, Arena* arena, const StopFunc* stop, bool isModule);
  ~Parser();

  // Parses the whole source into prog.
  void parseProgram(Program* prog);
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
  std::int32_t funcDepth = 0;
  std::int32_t nonArrowDepth = 0;
  std::int32_t inLoop = 0;
  std::int32_t inSwitch = 0;
  struct Label {
    std::string_view name;
    bool loop;
  };
  std::vector<Label> labels;
  std::int64_t labelBase = 0;
  std::int64_t pendingLabels = 0;
  std::unique_ptr<RegexpChecker> re;
  std::unordered_set<const Node*> parens;
  std::int64_t asyncNL = 0;
  std::int64_t spreadComma = 0;
  Arena* arena = nullptr;
  std::vector<Node*> scratch;  // pending list entries, taken LIFO by nested lists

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
      if (++p.depth > p.limit) p.deeper();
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
};

}  // namespace zolt::syntax
