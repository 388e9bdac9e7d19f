// The compiler's internal records: one compiler per attempt, one funcState per function being
// compiled, binding locations, labels and the control-flow records of loops and returns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zolt/bytecode/bytecode.h"
#include "zolt/compiler/compiler.h"
#include "zolt/syntax/ast.h"
#include "zolt/syntax/scope.h"
#include "zolt/syntax/source.h"

namespace zolt::compiler {

using bytecode::Op;
using syntax::Binding;
using syntax::BindKind;
using syntax::Node;
using syntax::Scope;
using syntax::Token;

// ---- aborts ----

// Every way an attempt ends early. Thrown inside the package only; the entry points catch it.
struct abortAttempt {
  enum Kind : std::uint8_t { bailout, stopped, hoistRetry, spillRetry } kind;
  CompileError err;                      // bailout
  base::Error stopErr;                   // stopped
  const syntax::Function* fn = nullptr;  // the retries
};

// ---- places ----

struct envScope {
  const Scope* scope = nullptr;
  std::int64_t size = 0;
};

struct location {
  envScope* env = nullptr;
  std::int64_t slot = 0;
  int reg = -1;
  bool inReg() const { return env == nullptr && reg >= 0; }
  bool isGlobal() const { return env == nullptr && reg < 0; }
};

struct label {
  std::int64_t pc = -1;
  std::vector<std::uint32_t> patches;
};

// ---- control flow ----

struct jumpTarget {
  std::vector<std::string_view> names;
  bool isLoop = false;
  bool isSwitch = false;
  label* breakLbl = nullptr;
  label* continueLbl = nullptr;
  int breakDepth = 0;
  int continueDepth = 0;
  std::size_t finallyDepth = 0;
  std::size_t iterDepth = 0;
  std::size_t contIterDepth = 0;
};

struct finallyExit {
  int kind = 0;
  const jumpTarget* target = nullptr;
  bool isCont = false;
};

struct finallyState {
  int rk = 0;
  int rv = 0;
  label* body = nullptr;
  int envDepth = 0;
  std::vector<finallyExit> exits;
  int nextKind = 3;
};

struct openIter {
  int reg = 0;
  std::size_t finallyDepth = 0;
  bool async = false;
  int guard = 0;
};

struct closeGap {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  int level = 0;
};

// ---- folding ----

// The compile-time value of an expression.
struct constant {
  enum Kind : std::uint8_t { none = 0, number = 1, string = 2, boolean = 3, null = 4, undef = 5 };
  Kind kind = none;
  double num = 0;
  std::string str;
  bool boolean_ = false;

  bool truthy() const;
  std::string_view typeName() const;
};

inline constexpr std::uint64_t kCanonicalNaN = 0x7FF8000000000001ull;
double canonicalNaN();
double jsPow(double x, double y);
std::int32_t toInt32(double x);
std::uint32_t toUint32(double x);
// A binary operator on two folded values; none when it does not fold.
constant foldBinary(Token op, const constant& l, const constant& r);
bool shortCircuits(Token op, const constant& v);
// Whether node contains an assignment or update outside nested functions.
bool containsAssign(const Node* node);
// Whether node assigns or updates b outside nested functions.
bool assigns(const Node* node, const Binding* b);
// Whether an identifier bound to b occurs in node outside nested functions.
bool mentions(const Node* node, const Binding* b);
// Appends two WTF-8 strings, joining a trailing high and a leading low surrogate into one
// four-byte character, so equal strings always have one text.
void appendWTF8Joined(std::string& out, std::string_view s);

// ---- operator tables ----

// The opcode of an infix operator token; ok is false for a token that has none.
Op tableOp(Token t, bool& ok);
// The infix operator of a compound assignment token (Illegal for the logical ones).
Token compoundOp(Token t);

// ---- the shared number text ----

// The canonical text of a number as a property key (Number::toString).
std::string numberKeyString(double x);
// Whether text is a canonical array index ("0", or up to 4294967294 without a leading zero).
bool isArrayIndex(std::string_view text);

// A string constant; Units filled when the text is not ASCII.
bytecode::Const makeStringConst(std::string_view s, bool key);

// ---- attempt state ----

struct funcState;

// The identity of a hoistable literal: kind 1 number (by its bits), 2 string, 6 BigInt (digits).
struct hoistKey {
  std::uint8_t kind = 0;
  std::uint64_t bits = 0;
  std::string str;
  bool operator==(const hoistKey&) const = default;
};
struct hoistCand {
  hoistKey key;
  std::int64_t weight = 0;
  std::int32_t order = 0;
};
struct hoistReg {
  const funcState* f = nullptr;
  hoistKey key;
  int reg = 0;
};
// The key of a literal expression, or none.
std::optional<hoistKey> literalKey(const Node* e);

struct hoistState {
  std::unordered_set<const syntax::Function*> noHoist;
  std::unordered_map<const syntax::Function*, std::unordered_set<const Binding*>> spill;
  // The hoisted literals in use, innermost function and loop last.
  std::vector<hoistReg> regs;
  // The scan of the loop being looked at: its candidates and the loop nesting below it.
  std::vector<hoistCand> cands;
  int depth = 0;
  void clear() {
    noHoist.clear();
    spill.clear();
    regs.clear();
    cands.clear();
    depth = 0;
  }
};

// ---- direct eval sites ----

// One described environment: its level, its depth (0 outermost) and the depth of the innermost
// level at or outside it that holds the eval-variable object (-1 when none).
struct evalNode {
  std::shared_ptr<const bytecode::EvalLevel> level;
  int depth = 0;
  int vars = -1;
};

// The descriptions of one attempt: a node per environment met, the starting node of functions
// without an environment of their own yet, the index per site key and one record per distinct
// description.
struct evalMemo {
  struct siteKey {
    const funcState* f = nullptr;
    const evalNode* env = nullptr;
    bool inParams = false;
    bool operator==(const siteKey&) const = default;
  };
  struct keyHash {
    std::size_t operator()(const siteKey& k) const;
  };
  struct scopeHash {
    std::size_t operator()(const bytecode::EvalScope& s) const;
  };
  std::vector<std::unique_ptr<evalNode>> store;
  std::unordered_map<const envScope*, evalNode*> nodes;
  std::unordered_map<const funcState*, evalNode*> outer;
  std::unordered_map<siteKey, std::uint32_t, keyHash> sites;
  std::unordered_map<bytecode::EvalScope, std::shared_ptr<const bytecode::EvalScope>, scopeHash>
      scopes;
  bool module = false;

  // Drops the entries keyed by a function's state and its environments as it ends: a function
  // compiled later may be given the same addresses.
  void forget(const funcState* f);
};

struct scriptState {
  std::unique_ptr<evalMemo> evals;
  std::vector<const Binding*> globals;
  std::vector<const Scope*> withs;
  const StopFunc* stop = nullptr;
};


// Hashes strings and string views alike, so that lookups need no temporary string.
struct textHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using textMap = std::unordered_map<std::string, std::uint16_t, textHash, std::equal_to<>>;

// The generated body of a synthetic class function (the field and static initialisers).
struct syntheticBody {
  using generator = void (funcState::*)(const syntax::Class*);
  generator gen = nullptr;
  const syntax::Class* cls = nullptr;
};

class compiler {
 public:
  compiler(const syntax::File* file, scriptState* script, hoistState* hoist)
      : file(file), script(script), hoist(hoist) {}

  const syntax::File* file;
  std::unordered_map<const Binding*, location> locs;
  // Bindings in the order they were placed, so that a function compiled again after a retry
  // can forget the places its failed compilation gave.
  std::vector<const Binding*> placed;
  void place(const Binding* b, location l) {
    if (locs.insert_or_assign(b, l).second) placed.push_back(b);
  }
  void forgetSince(std::size_t mark) {
    while (placed.size() > mark) {
      locs.erase(placed.back());
      placed.pop_back();
    }
  }
  scriptState* script;
  hoistState* hoist;
  // Precomputed ancestor depth of every scope met, so that scope containment is O(1) per
  // level walked.
  // Pre-order entry and exit numbers of every scope of the tree, made on first use, so that
  // whether one scope encloses another is one comparison.
  std::unordered_map<const Scope*, std::pair<std::int32_t, std::int32_t>> scopeRange;
  bool encloses(const Scope* outer, const Scope* inner);
  // Composite expressions known not to fold in this attempt, so that folding each level of a
  // deeply nested expression does not fold the whole subtree again.
  std::unordered_set<const Node*> noFold;
  // The class of each class constructor compiled, so that its prologue and super() find the
  // field initialiser; the generated bodies of the synthetic initialiser functions.
  std::unordered_map<const syntax::Function*, const syntax::Class*> classOf;
  std::unordered_map<const syntax::Function*, syntheticBody> bodies;

  [[noreturn]] void fail(std::int64_t pos, std::string msg) const;
  void stopNow() const;
  void poll(std::size_t i) const {
    if ((i & 1023) == 0 && script && script->stop && *script->stop) stopNow();
  }
};

// A label owned by its funcState, so that jump targets may point at it.
using labelRef = label*;

struct funcState {
  funcState(compiler* c, funcState* parent, const syntax::Function* fn, bytecode::Kind kind);
  ~funcState();
  funcState(const funcState&) = delete;
  funcState& operator=(const funcState&) = delete;

  compiler* c;
  funcState* parent;
  const syntax::Function* fn;
  std::unique_ptr<bytecode::Function> out;
  bytecode::Kind kind;
  bool hoisted = false;
  bool scanned = false;
  bool wide = false;
  std::int32_t litConsts = 0;
  std::uint16_t nullishK[2] = {0, 0};
  struct keyRunEntry {
    std::uint64_t hash = 0;
    std::uint16_t lo = 0;
    std::uint8_t n = 0;
  };
  keyRunEntry litRuns[4];
  std::unique_ptr<std::unordered_map<std::uint64_t, keyRunEntry>> litMore;
  std::vector<std::uint32_t> code;
  std::vector<bytecode::Const> consts;
  std::unordered_map<std::uint64_t, std::uint16_t> numConst;
  textMap strConst;
  textMap keyConst;
  std::vector<std::shared_ptr<const bytecode::Function>> children;
  std::vector<bytecode::Handler> handlers;
  std::vector<bytecode::LineEntry> lines;
  std::uint32_t icCount = 0;
  int nregs = 0;
  int maxRegs = 0;
  std::vector<envScope*> envStack;
  int envDepth = 0;
  envScope* ownEnv = nullptr;
  std::vector<jumpTarget*> targets;
  std::vector<finallyState*> finallys;
  std::vector<openIter> iterCloses;
  int guards = 0;
  std::vector<closeGap> closeGaps;
  std::vector<std::string_view> pendingLabels;
  label* optLabel = nullptr;
  std::int64_t curPos = 0;
  std::int64_t lastPos = -1;
  std::int32_t lastLine = -1;
  std::int32_t lastCol = -1;
  const Node* noFold = nullptr;
  const Node* noFoldEnd = nullptr;
  int completion = -1;
  int retReg = -1;
  label* retLbl = nullptr;
  int genReg = -1;
  // Where the body-wide rejection handler of an async function starts.
  std::uint32_t asyncTry = 0;
  int thisReg = -1;
  const Binding* argsAlias = nullptr;
  // Whether the eval memo holds keys of this function or its environments (see evalMemo::forget).
  bool evalKeys = false;

  // Storage for records whose addresses are held while the function compiles.
  std::vector<std::unique_ptr<label>> labelStore;
  std::vector<std::unique_ptr<envScope>> envStore;
  std::vector<std::unique_ptr<jumpTarget>> targetStore;

  // ---- core (compiler.cpp) ----
  int alloc();
  void free(int n) { nregs = n; }
  std::uint16_t addConst(bytecode::Const c);
  std::uint16_t numberConst(double x);
  std::uint16_t stringConst(std::string_view s);
  std::uint16_t nameConst(std::string_view s);
  std::optional<std::uint16_t> strictConst(const Node* e);
  std::uint32_t emitWord(std::uint32_t w);
  void emitExtra(std::uint32_t w) { code.push_back(w); }
  void emitNone(Op op) { emitWord(std::uint32_t(op)); }
  void emitA(Op op, int a) { emitWord(std::uint32_t(op) | std::uint32_t(a & 0xFF) << 8); }
  void emitAB(Op op, int a, int b) {
    emitWord(std::uint32_t(op) | std::uint32_t(a & 0xFF) << 8 | std::uint32_t(b & 0xFF) << 16);
  }
  void emitABC(Op op, int a, int b, int c) {
    emitWord(std::uint32_t(op) | std::uint32_t(a & 0xFF) << 8 | std::uint32_t(b & 0xFF) << 16 |
             std::uint32_t(c & 0xFF) << 24);
  }
  void emitABx(Op op, int a, std::uint32_t bx) {
    emitWord(std::uint32_t(op) | std::uint32_t(a & 0xFF) << 8 | (bx & 0xFFFF) << 16);
  }
  void emitJump(Op op, int a, label* l);
  void patchJump(std::uint32_t at, std::int64_t target);
  label* newLabel();
  void bind(label* l);
  std::uint32_t newIC();
  std::unique_ptr<bytecode::Function> finish();
  [[noreturn]] void fail(std::int64_t pos, std::string msg) const { c->fail(pos, std::move(msg)); }
  [[noreturn]] void failHere(std::string msg) const { c->fail(curPos, std::move(msg)); }
  [[noreturn]] void unsupported(const Node* n, std::string_view what) const;
  funcState* outermost();
  funcState* nonArrow();
  bool strict() const { return out->Strict; }

  // ---- places and access (env.cpp) ----
  envScope* newEnv(const Scope* s);
  envScope* pushEnvScope(const Scope* scope);
  int allocScopeRegs(const Scope* scope);
  void allocVarRegs(const Scope* scope, syntax::List<syntax::Stmt> body, bool hasBody,
                    bool funcsHere);
  void emitUndefRange(int first, int count);
  void initTDZ(const Scope* scope);
  void instantiateFuncs(const Scope* scope);
  struct scopeMark {
    envScope* env = nullptr;
    int saved = 0;
  };
  scopeMark enterScope(const Scope* scope);
  void leaveScope(scopeMark m);
  void enterTopLevel(const Scope* scope);
  void enterScript(const Scope* scope);
  int envDepthOf(const envScope* env);
  const location* locOf(const Binding* b) const;
  void loadLoc(const Binding* b, int dst);
  void loadImport(int dst, int depth, std::int64_t slot, std::string_view name);
  void storeLoc(const Binding* b, int src);
  void getGlobal(std::string_view name, int dst, Op op = Op::GetGlobal);
  void setGlobal(std::string_view name, int src);
  std::pair<int, std::uint32_t> resolveGlobal(std::string_view name);
  void setGlobalRef(std::string_view name, int src, int ref, std::uint32_t slot);
  int regOf(const Binding* b);
  std::vector<const Scope*> withsFor(const Binding* b);
  void emitPopEnvs(int depth);

  // ---- function bodies (function.cpp) ----
  std::uint16_t compileFunction(const syntax::Function* f, std::string_view name);
  void compileBody();
  void enterBodyScope(const Scope* scope);
  void prologue();
  void initHidden(const Binding* b, Op op);
  void bindParam(const Node* pattern, int r);
  bool ownThis();
  bool forwardsArguments(const Binding* args);
  void loadThis(funcState* state, int dst);
  int loadRaw(const Binding* b);
  void emitReturn(int r);
  void emitRetUndef();
  void emitIterCloses(std::size_t from);
  void derivedReturn(int r);
  void endBody();
  const Binding* argumentsBinding() const;

  // ---- folding (fold.cpp) ----
  constant fold(const Node* e);
  constant foldNode(const Node* e);
  constant foldChain(const Node* e);
  constant foldLink(const Node* node, const constant& left);
  bool globalNameFolds(const syntax::Ident* id);

  // ---- expressions (expr.cpp) ----
  void expr(const Node* n, int dst);
  void exprNamed(const Node* n, int dst, std::string_view name);
  int exprReg(const Node* n);
  int operand(const Node* n, std::initializer_list<const Node*> later);
  int localReg(const Node* n);
  const syntax::Ident* updatedLocal(const Node* n);
  void exprEffect(const Node* n);
  void emitConst(const constant& k, int dst);
  void emitClosure(int dst, std::uint16_t child);
  void importCall(const syntax::ImportCall* n, int dst);
  // conditions
  void condJump(const Node* n, label* l, bool onTrue);
  bool testJump(const syntax::BinaryExpr* n, label* l, bool onTrue);
  const syntax::BinaryExpr* compareJump(const Node* n);
  bool boolOperands(const Node* n, int& budget);
  void emitBool(int dst, bool v);
  bool typeofIsParts(const syntax::BinaryExpr* n, const Node*& operandOut, int& code);
  bool typeofIs(const syntax::BinaryExpr* n, int dst);
  int typeofOperand(const Node* x);
  void typeofName(const syntax::Ident* id, int dst);
  bool nullishOperand(const syntax::BinaryExpr* n, const Node*& e, bool& isUndef);
  label* logicalSkip(Token op, int reg);
  void logicalValue(const syntax::LogicalExpr* n, int dst);
  // operators
  struct jumpCond {
    label* l = nullptr;
    bool onTrue = false;
  };
  void binary(const syntax::BinaryExpr* n, int dst, const jumpCond* cond);
  void binaryOp(const syntax::BinaryExpr* n, int dst, int left, const jumpCond* cond);
  bool chainLink(const Node* x);
  std::optional<std::int64_t> envOperand(const Node* y);
  void unary(const syntax::UnaryExpr* n, int dst);
  void deleteExpr(const Node* x, int dst);
  void deleteMember(const syntax::MemberExpr* m, int dst);
  // names and members
  void loadIdent(const syntax::Ident* id, int dst);
  void loadName(const syntax::Ident* id, int dst);
  void storeIdent(const syntax::Ident* id, int src, int mode);
  void storeName(const syntax::Ident* id, int src, int mode);
  std::optional<std::string> propName(const syntax::MemberExpr* m);
  void member(const syntax::MemberExpr* n, int dst);
  void memberGet(int dst, int obj, const syntax::MemberExpr* m);
  void emitGet(int dst, int obj, const syntax::MemberExpr* m);
  void emitGetNamed(int dst, int obj, std::string_view name);
  int emitGetRef(int dst, int obj, int key, int saved, const syntax::MemberExpr* m);
  void emitSet(int obj, int key, int value, const syntax::MemberExpr* m);
  int incrementedLocal(const Node* key);
  bool readsArguments(const syntax::MemberExpr* m);
  void argsGet(int dst, const syntax::MemberExpr* m);
  void optShort(int reg);
  void optChainValue(const syntax::OptChain* n, int dst);
  void optChainMember(const syntax::MemberExpr* m, int base);
  // with scopes
  struct identRef {
    const syntax::Ident* id = nullptr;
    int reg = -1;
  };
  identRef resolveIdent(const syntax::Ident* id);
  void withRef(const std::vector<const Scope*>& scopes, std::string_view name, int r);
  void withOp(Op op, int a, int b, std::string_view name);
  void get(const identRef& ref, int dst);
  void put(const identRef& ref, int src, int mode);
  const Binding* withObject(const Scope* s);
  // assignment
  void assign(const syntax::AssignExpr* n, int dst, bool wanted);
  void assignIdent(const syntax::AssignExpr* n, const syntax::Ident* id, int dst, bool wanted);
  bool lastOpWrites(const Node* n);
  bool storeIntoReg(const Node* value, const Binding* b);
  bool guardOpen() const { return guards > int(iterCloses.size()); }
  void update(const syntax::UpdateExpr* n, int dst, bool wanted);
  void emitPostUpdate(Op op, int dst, int src);
  // calls
  void call(const syntax::CallExpr* n, int dst);
  bool args(syntax::List<syntax::Expr> list, int base);
  static std::int64_t callPos(const Node* callee);
  void newExpr(const syntax::NewExpr* n, int dst);
  int callBase(int dst);
  bool literalTest(const syntax::CallExpr* n, int dst);
  void applyArguments(const syntax::CallExpr* n, int dst);
  // literals (literal.cpp)
  void arrayLit(const syntax::ArrayLit* n, int dst);
  void objectLit(const syntax::ObjectLit* n, int dst);
  void templateLit(const syntax::TemplateLit* n, int dst);
  void taggedTemplate(const syntax::TaggedTemplate* n, int dst);
  std::optional<std::string> literalKeyName(const Node* key);
  void defineNamed(int target, std::string_view name, int value);
  void accessor(int target, const syntax::Property* p, bool setter, int flags);
  void accessorParts(int target, const Node* key, bool computed, bool setter,
                     const syntax::Function* f, std::int64_t pos, int flags);
  int constRun(syntax::List<syntax::Expr> elems, std::size_t from);
  std::optional<bytecode::Const> pushConst(const Node* e);
  void constArray(Op op, int dst, syntax::List<syntax::Expr> elems, std::size_t from,
                  std::size_t n);
  std::optional<std::uint16_t> plainLiteral(const syntax::ObjectLit* n,
                                            std::vector<std::string>& keys);
  std::optional<std::uint16_t> keyRun(const std::vector<std::string>& keys);
  void objectLitK(const syntax::ObjectLit* n, int dst, std::uint16_t lo,
                  const std::vector<std::string>& keys);
  bool runsNoCode(const Node* e);
  void callTarget(const syntax::CallExpr* call, std::string_view message);

  // ---- statements (stmt.cpp) ----
  void stmts(syntax::List<syntax::Stmt> list);
  void stmt(const Node* n);
  void clearCompletion();
  void block(const syntax::BlockStmt* n);
  void exportDefault(const syntax::ExportDefault* n);
  void varDecl(const syntax::VarDecl* n);
  void returnExpr(const Node* e);
  void annexBCopy(const syntax::FuncDecl* d);
  void withStmt(const syntax::WithStmt* n);
  // loops
  jumpTarget* pushTarget(std::vector<std::string_view> names, bool isLoop, label* brk, label* cont);
  void popTarget() { targets.pop_back(); }
  std::vector<std::string_view> takeLabels();
  void labeled(const syntax::LabeledStmt* n);
  jumpTarget* findTarget(const Node* n, const syntax::Ident* lbl, bool isCont);
  void emitBreak(jumpTarget* t, bool isCont);
  bool rotates(const Node* cond);
  void loopEntry(const Node* cond, label* l);
  void loopTop(const Node* cond, label* brk);
  void loopBack(const Node* cond, std::int64_t pos, label* top);
  void loopBody(std::vector<std::string_view> names, label* brk, label* cont, const Node* body);
  void whileStmt(const syntax::WhileStmt* n);
  void doWhile(const syntax::DoWhileStmt* n);
  void forStmt(const syntax::ForStmt* n);

  // ---- for-in/of, switch, try (control.cpp) ----
  // An open protected region: its level, start position, environment depth and the number of
  // close gaps recorded before it.
  struct guardMark {
    int level = 0;
    std::uint32_t start = 0;
    int depth = 0;
    std::size_t gaps = 0;
  };
  guardMark openGuard();
  void addHandler(const guardMark& g, std::uint32_t end, std::uint32_t handler,
                  bytecode::HandlerKind kind, int reg);
  void closeGuard();
  void forInOf(const syntax::ForInOfStmt* n);
  void switchStmt(const syntax::SwitchStmt* n);
  void tryStmt(const syntax::TryStmt* n);

  // ---- destructuring (pattern.cpp) ----
  // The parts of a reference target evaluated ahead of the value read.
  struct preparedTarget {
    const syntax::MemberExpr* member = nullptr;
    int obj = -1;
    int key = -1;
    identRef ident;
    const Node* dflt = nullptr;
    bool ok = false;
  };
  // Binds the value in src to a target: mode 0 initialises declared bindings, 1 assigns.
  void bindPattern(const Node* p, int src, int mode);
  void bindPatternValue(const Node* p, int src, int mode, const Node* value);
  void objectPattern(const syntax::ObjectPattern* p, int src, int mode, bool nonNull);
  void arrayPattern(const syntax::ArrayPattern* p, int src, int mode);
  preparedTarget prepareTarget(const Node* p);
  void storeTarget(const preparedTarget& t, int src, int mode);
  void storePrepared(const preparedTarget& t, const Node* p, int src, int mode);
  bool isRefTarget(const Node* p);
  bool observableBeforeRead(const syntax::ObjectPattern* p);
  std::uint32_t emitCheck(int src);
  void shareLine(std::uint32_t c);

  // ---- classes, private names and super (class.cpp) ----
  void classExpr(const syntax::Class* cls, int dst, std::string_view name, int keyReg);
  void classDecl(const syntax::Class* cls, const Binding* b, std::string_view name);
  void classElement(const syntax::Class* cls, const syntax::ClassMember* mem, int C);
  void privateMethod(const syntax::Class* cls, const syntax::ClassMember* mem,
                     std::string_view name, const syntax::Function* f, int target);
  void synthetic(const syntax::Function* f, int dst, std::string_view name, int home,
                 syntheticBody::generator gen, const syntax::Class* cls);
  int loadThisObject();
  void instanceMembers(const syntax::Class* cls);
  void staticMembers(const syntax::Class* cls);
  void field(const syntax::ClassMember* mem, int target);
  void fieldValue(const Node* value, int dst, std::string_view name, int keyReg);
  int bindingReg(const Binding* b);
  void initFields(const syntax::Function* ctor, int r);
  void bindThis(const syntax::Function* ctor, int r);
  void superCall(const syntax::CallExpr* call, int dst);
  void defaultSuperCall();
  int superRef(const syntax::MemberExpr* m, int base);
  void superGet(const syntax::MemberExpr* m, int dst);
  void superCallee(const syntax::MemberExpr* m, int a);
  void superAssign(const syntax::AssignExpr* n, const syntax::MemberExpr* m, int dst, bool wanted);
  void superUpdate(const syntax::UpdateExpr* n, const syntax::MemberExpr* m, Op op, int dst,
                   bool wanted);
  void superDelete(const syntax::MemberExpr* m);
  void emitGetKey(int dst, int obj, int key, const syntax::MemberExpr* m);
  void privateIn(const syntax::BinaryExpr* n, int dst);

  // ---- generators (generator.cpp) ----
  void genStart();
  void genSuspend(Op op, int a, int b, int c);
  void yieldExpr(const syntax::YieldExpr* n, int dst);
  void yieldStar(int v);

  // ---- async functions and async iteration (async.cpp) ----
  void asyncStart();
  void asyncReturn(int r);
  void asyncEnd();
  void await(int a);
  void awaitExpr(const syntax::AwaitExpr* n, int dst);
  int returnValue(const Node* e);
  void asyncYield(int a);
  void asyncYieldStar(int a);
  void asyncIterNext(int a, label* done);
  void asyncIterClose(int a);
  void asyncIterThrow(int a, int depth);

  // ---- loop hoisting (hoist.cpp) ----
  int hoistLoop(const Node* loop);
  void endHoist(int mark);
  int hoistedReg(const Node* e);
  void emitHoisted(const hoistKey& key, int reg);
  void hoistScanLoop(const Node* loop);
  void hoistInner(const Node* loop);
  void hoistWalk(const Node* n);
  void hoistBinary(const syntax::BinaryExpr* n);
  void hoistAdd(const Node* e);

  // ---- direct eval sites (eval.cpp) ----
  std::vector<std::shared_ptr<const bytecode::EvalScope>> evalScopes;
  evalMemo& memo();
  evalNode* evalNodeOf();
  std::uint32_t evalSite(std::int64_t pos);
  void evalDeclarations(const syntax::Eval& ev, const Scope* v);
  // The closure of a declared function into r; returns its name.
  std::string_view declClosure(const syntax::FuncDecl* d, int r);
  void globalEvalDeclarations(const syntax::Eval& ev);

  // ---- variable flow (flow.cpp) ----
  std::vector<std::uint8_t> writtenFirst(const Scope* scope, syntax::List<syntax::Stmt> body,
                                         bool hasBody, bool funcsHere);
};

// One attempt at compiling eval code.
FunctionPtr compileEvalWith(compiler& c, const syntax::Eval& ev);

// An empty cache of callee descriptions for a new Context.
std::shared_ptr<calleeCache> newCalleeCache();

// Runs the attempts of one unit (retrying after register shortages) on a large stack.
base::Result<FunctionPtr> runUnit(Context* ctx, const syntax::File* file, const StopFunc* stop,
                                  const std::function<FunctionPtr(compiler&)>& body);
// The source record of a function spanning [start, end) of the file.
std::shared_ptr<const bytecode::SourceInfo> sourceRange(const syntax::File& f, std::int64_t start,
                                                        std::int64_t end);
// A level for a described caller level chained to n's level; the caller's own record when its
// chain is unchanged.
std::shared_ptr<const bytecode::EvalLevel> levelOf(const syntax::EvalLevel* L, const evalNode* n);

// The slot order of a function scope's captured bindings.
std::vector<const Binding*> envOrder(const syntax::Function* fn, const Scope* scope);
// Whether a binding may be kept in the environment instead of a register after a shortage.
bool canSpill(const Binding* b);
// The bindings of fn's scope to move into the environment after a register shortage: the least
// used candidates, at least 32 of them and enough to leave at most 192 in registers.
std::optional<std::unordered_set<const Binding*>> spillVictims(const syntax::Function* fn);
// The first top-level `var v = arguments;` declarator of fn's body, with v's binding.
std::pair<const Binding*, const syntax::Declarator*> argumentsAlias(const syntax::Function* fn,
                                                                    const Binding* args);
const syntax::Ident* appliedArguments(const syntax::CallExpr* call, const Binding* args);

// Whether a bound binding of kind k never receives a plain register write.
inline bool constLike(BindKind k) {
  return k == BindKind::BindConst || k == BindKind::BindFuncName || k == BindKind::BindImport ||
         k == BindKind::BindNamespace;
}

inline Node* mut(const Node* n) { return const_cast<Node*>(n); }

}  // namespace zolt::compiler
