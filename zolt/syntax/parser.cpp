// Parser core: entry points, token helpers, error reports, the nesting limit, cancellation,
// directive prologues and statements.
#include "zolt/syntax/parser.h"

#include <array>

#include "base/thread.h"
#include "zolt/syntax/parser_impl.h"
#include "zolt/syntax/resolver.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::syntax {

namespace {

// Token kinds whose meaning depends on the parser's flags.
constexpr std::array<bool, 256> makeContextual() {
  std::array<bool, 256> t{};
  t[std::size_t(Token::EscapedKeyword)] = true;
  t[std::size_t(Token::Await)] = true;
  for (int k = int(Token::Yield); k <= int(Token::Static); k++) t[std::size_t(k)] = true;
  return t;
}
constexpr auto kContextual = makeContextual();

bool isStrictReservedName(std::string_view n) {
  return n == "let" || n == "yield" || n == "public" || n == "static" || n == "package" ||
         n == "private" || n == "interface" || n == "protected" || n == "implements";
}

}  // namespace

Parser::Parser(File* file, Arena* a, const StopFunc* s, bool module)
    : stop(s), isModule(module), awaitKw(module), arena(a) {
  ctx.file = file;
  ctx.arena = a;
  lx.html = !module;
  lx.strict = module;
  lx.init(&ctx);
  scratch.reserve(256);
  // The floor keeps kStackReserve free, or a quarter of a smaller stack.
  base::StackBounds bounds = base::CurrentStackBounds();
  if (bounds.high > bounds.low) {
    const std::uintptr_t size = bounds.high - bounds.low;
    stackFloor = bounds.low + std::min<std::uintptr_t>(kStackReserve, size / 4);
  } else {
    // Unknown bounds: assume the platform's smallest usual stack (1 MiB) from here.
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    stackFloor = here > (std::uintptr_t{1} << 20) ? here - (std::uintptr_t{3} << 18) : 0;
  }
}

Parser::~Parser() { ReleaseRegexpChecker(std::move(re)); }

Ident* Parser::identFromToken() {
  auto* id = make<Ident>(lx.start);
  id->End = lx.end;
  id->Name = lx.val;
  return id;
}

// ---- tokens ----

void Parser::next() {
  prevEnd = lx.end;
  lx.next();
  if (kContextual[std::size_t(lx.tok)]) reclassify();
}

void Parser::reclassify() {
  Token k = lx.tok;
  if (k == Token::EscapedKeyword) k = LookupKeyword(lx.val);
  bool toStep5 = false;
  switch (k) {
    case Token::Await:
      if (!awaitKw) lx.tok = Token::Ident;
      return;
    case Token::Yield:
      if (yieldKw) return;
      toStep5 = true;
      break;
    case Token::Implements:
    case Token::Interface:
    case Token::Package:
    case Token::Private:
    case Token::Protected:
    case Token::Public:
    case Token::Static:
      toStep5 = true;
      break;
    case Token::Let:
      if (lx.tok == Token::Let) return;
      toStep5 = true;
      break;
    default:
      return;
  }
  if (toStep5 && !lx.strict) lx.tok = Token::Ident;
}

void Parser::reword() {
  Token t = lx.tok;
  bool candidate = false;
  if (t == Token::Ident) {
    std::string_view v = lx.val;
    candidate = v == "await" || isStrictReservedName(v);
  } else {
    candidate = t == Token::EscapedKeyword || t == Token::Await ||
                (std::uint8_t(t) >= std::uint8_t(Token::Yield) &&
                 std::uint8_t(t) <= std::uint8_t(Token::Static));
  }
  if (!candidate) return;
  Token k = LookupKeyword(lx.val);
  if (k == Token::Ident) return;
  lx.tok = lx.escaped ? Token::EscapedKeyword : k;
  reclassify();
}

Parser::Peeked Parser::peek() {
  Lexer saved = lx;
  lx.strict = false;
  lx.next();
  lx.strict = saved.strict;
  if (kContextual[std::size_t(lx.tok)]) reclassify();
  Peeked p{lx.tok, lx.nlBefore, lx.val, lx.escaped};
  lx = saved;
  return p;
}

// Whether the token after the current one may begin with c1 (and c2): a cheap byte test that
// saves a full look-ahead in the common case. White space that is not a plain blank, comments
// and non-ASCII bytes answer "maybe".
bool Parser::nextMayBe(char c1, char c2) const {
  std::int64_t p = lx.end;
  while (p < lx.len && (lx.src[p] == ' ' || lx.src[p] == '\t')) p++;
  if (p >= lx.len) return false;
  char c = lx.src[p];
  if (c == c1) return c2 == 0 || (p + 1 < lx.len && lx.src[p + 1] == c2);
  return c == '\n' || c == '\r' || c == '/' || static_cast<unsigned char>(c) >= 0x80;
}

void Parser::expect(Token t) {
  if (lx.tok != t) unexpected();
  next();
}

void Parser::semicolon() {
  if (lx.tok == Token::EOF_ || lx.tok == Token::RBrace) return;
  if (lx.tok == Token::Semi) {
    next();
    return;
  }
  if (!lx.nlBefore) unexpected();
}

void Parser::unexpected() {
  if (lx.tok == Token::Template && lx.badEscape != 0) failBadEscape();
  unexpectedAt(lx.tok, lx.start, lx.text());
}

void Parser::unexpectedAt(Token kind, std::int64_t pos, std::string_view text) {
  std::string msg;
  switch (kind) {
    case Token::EOF_:
      fail(pos, "Unexpected end of input");
    case Token::Ident:
      msg.append("Unexpected identifier '").append(text).append("'");
      fail(pos, msg);
    case Token::EscapedKeyword:
      fail(pos, "Keyword must not contain escaped characters");
    case Token::Number:
    case Token::BigInt:
      fail(pos, "Unexpected number");
    case Token::String:
      fail(pos, "Unexpected string");
    case Token::Template:
      fail(pos, "Unexpected template string");
    case Token::Await:
      fail(pos, "Unexpected reserved word");
    default:
      if (std::uint8_t(kind) >= std::uint8_t(Token::Yield) &&
          std::uint8_t(kind) <= std::uint8_t(Token::Static)) {
        fail(pos, "Unexpected strict mode reserved word");
      }
      msg.append("Unexpected token '").append(text).append("'");
      fail(pos, msg);
  }
}

void Parser::failBadEscape() {
  fail(lx.badEscape - 1, lx.templateEscapeError(lx.badEscape));
}

void Parser::failLegacy() {
  auto [pos, msg] = lx.legacyError();
  fail(pos, msg);
}

void Parser::deeper() {
  if (depth > kMaxNesting) {
    fail(lx.start, "Nesting too deep (the parser allows " + std::to_string(kMaxNesting) +
                       " levels)");
  }
  if (stackLow()) fail(lx.start, "Nesting too deep (the parser's stack is exhausted)");
  limit = depth;
  if (tsx) tsx->peak = depth;
}

void Parser::stopNow() {
  if (base::Error err = (*stop)()) throw Stopped{std::move(err)};
}

// ---- program and directives ----

void Parser::startTypeScript(TsShared* shared) {
  ts = true;
  tsx = shared;
  lx.strict = true;
  lx.html = false;
}

void Parser::parseProgram(Program* prog) {
  next();
  std::size_t m = mark();
  if (!isModule) parseDirectives(nullptr);
  while (lx.tok != Token::EOF_) {
    poll(scratch.size() - m);
    if (ts) tsx->st.top = lx.start + 1;
    if (Stmt* s = parseModuleItem()) scratch.push_back(s);
    if (ts && !tsx->reuse.empty()) tsx->reuse.clear();
    if (ts && !tsx->failed.empty()) tsx->failed.clear();
  }
  prog->Body = take<Stmt>(m);
  prog->Pos = 0;
  prog->End = lx.len;
  prog->File = ctx.file;
}

void Parser::parseDirectives(Function* fn) {
  std::size_t m = mark();
  std::int64_t legacyPos = -1;
  std::string_view legacyMsg;
  while (lx.tok == Token::String) {
    std::int64_t ts = lx.start, te = lx.end;
    if (lx.legacy != kLegacyNone && legacyPos < 0) {
      std::tie(legacyPos, legacyMsg) = lx.legacyError();
    }
    poll(scratch.size() - m);
    Stmt* s = parseStatement();
    scratch.push_back(s);
    auto* es = As<ExprStmt>(s);
    auto* lit = es ? As<StringLit>(es->X) : nullptr;
    if (!lit || lit->Pos != ts || lit->End != te) return;
    if (te - ts == 12 && std::string_view(lx.src + ts + 1, 10) == "use strict") {
      if (fn && !fn->HasSimpleParams) {
        fail(ts, "Illegal 'use strict' directive in function with non-simple parameter list");
      }
      if (!lx.strict) {
        if (legacyPos >= 0) fail(legacyPos, legacyMsg);
        setStrict();
        if (fn) {
          fn->IsStrict = true;
          checkStrictParams(fn);
        }
      }
    }
  }
}

void Parser::setStrict() {
  lx.strict = true;
  reword();
  if (lx.legacy != kLegacyNone) failLegacy();
}

void Parser::checkStrictName(Ident* id) {
  if (id->Name == "eval" || id->Name == "arguments") {
    fail(id->Pos, "Unexpected eval or arguments in strict mode");
  }
  if (isStrictReservedName(id->Name)) fail(id->Pos, "Unexpected strict mode reserved word");
}

void Parser::checkStrictParams(Function* fn) {
  if (fn->Name && fn->Kind == FuncKind::FuncNormal) checkStrictName(fn->Name);
  for (std::size_t i = 0; i < fn->Params.size(); i++) {
    auto* id = As<Ident>(fn->Params[i]);
    if (!id) continue;
    checkStrictName(id);
    for (std::size_t j = 0; j < i; j++) {
      auto* prev = As<Ident>(fn->Params[j]);
      if (prev && prev->Name == id->Name) {
        fail(id->Pos, "Duplicate parameter name not allowed in this context");
      }
    }
  }
}

// ---- statements ----

bool Parser::isLetDecl(bool sameLine) {
  Peeked p = peek();
  switch (p.tok) {
    case Token::LBrace:
    case Token::Ident:
    case Token::Await:
    case Token::Yield:
    case Token::Let:
      return !(sameLine && p.nlBefore);
    case Token::LBrack:
      return true;
    default:
      return false;
  }
}

Stmt* Parser::parseStatementListItem() {
  std::int64_t s = lx.start;
  if (ts) {
    switch (lx.tok) {
      case Token::Ident:
        if (isWord("async")) {
          Peeked p = peek();
          if (p.tok == Token::Function && !p.nlBefore) {
            next();
            return tsFunctionDecl(s, true, true);
          }
        }
        [[fallthrough]];
      case Token::Const:
      case Token::Enum:
      case Token::Interface: {
        auto [st, code] = tsDeclaration();
        if (code != 0) return st;
        break;
      }
      case Token::Function:
        return tsFunctionDecl(s, false, true);
      default:
        break;
    }
  }
  switch (lx.tok) {
    case Token::Ident:
      if (isWord("async")) {
        Peeked p = peek();
        if (p.tok == Token::Function && !p.nlBefore) {
          next();
          return parseFunctionDecl(s, true, true);
        }
      }
      return parseStatement();
    case Token::Class:
      return parseClassDecl(true);
    case Token::Const:
      return parseVarDeclStmt(DeclKind::Const);
    case Token::Export:
      fail(s, "'import' and 'export' may only appear at the top level");
    case Token::Function:
      return parseFunctionDecl(s, false, true);
    case Token::Import: {
      Peeked p = peek();
      if (p.tok == Token::LParen || p.tok == Token::Dot) return parseStatement();
      fail(s, "'import' and 'export' may only appear at the top level");
    }
    case Token::Let:
      if (lx.strict || isLetDecl(false)) return parseVarDeclStmt(DeclKind::Let);
      return parseStatement();
    default:
      return parseStatement();
  }
}

Stmt* Parser::parseExprStmt() {
  std::int64_t s = lx.start;
  Expr* x = parseExpression(false);
  semicolon();
  auto* st = make<ExprStmt>(s);
  st->X = x;
  return done(st);
}

Stmt* Parser::parseStatement() {
  Nest nest(*this);
  std::int64_t savedPending = pendingLabels;
  pendingLabels = 0;
  std::int64_t s = lx.start;
  if (ts && (lx.tok == Token::Ident || lx.tok == Token::Enum || lx.tok == Token::Interface)) {
    if (Stmt* d = tsSingleDeclaration()) return d;
  }
  switch (lx.tok) {
    case Token::LBrace:
      return parseBlock();
    case Token::Semi: {
      next();
      return done(make<EmptyStmt>(s));
    }
    case Token::Ident: {
      if (isWord("async")) {
        Peeked p = peek();
        if (p.tok == Token::Function && !p.nlBefore) {
          fail(s, "Async functions can only be declared at the top level or inside a block.");
        }
      }
      if (nextMayBe(':') && peek().tok == Token::Colon) {
        pendingLabels = savedPending;
        return parseLabeled();
      }
      return parseExprStmt();
    }
    case Token::Break:
      return parseBreakContinue(true);
    case Token::Continue:
      return parseBreakContinue(false);
    case Token::Class:
      unexpected();
    case Token::Const:
      fail(s, "Lexical declaration cannot appear in a single-statement context");
    case Token::Debugger: {
      next();
      semicolon();
      return done(make<DebuggerStmt>(s));
    }
    case Token::Do:
    case Token::For:
    case Token::While: {
      for (std::size_t i = labels.size() - std::size_t(savedPending); i < labels.size(); i++) {
        labels[i].loop = true;
      }
      if (lx.tok == Token::Do) return parseDoWhile();
      if (lx.tok == Token::For) return parseFor();
      return parseWhile();
    }
    case Token::Function:
      failFunctionPlacement(s);
    case Token::If:
      return parseIf();
    case Token::Return:
      return parseReturn();
    case Token::Switch:
      return parseSwitch();
    case Token::Throw:
      return parseThrow();
    case Token::Try:
      return parseTry();
    case Token::With:
      return parseWith();
    case Token::Var:
      return parseVarDeclStmt(DeclKind::Var);
    case Token::Let:
      if (!lx.strict) {
        if (peek().tok == Token::Colon) {
          pendingLabels = savedPending;
          return parseLabeled();
        }
        if (!isLetDecl(true)) return parseExprStmt();
      }
      fail(s, "Lexical declaration cannot appear in a single-statement context");
    default:
      return parseExprStmt();
  }
}

void Parser::failFunctionPlacement(std::int64_t pos) {
  if (lx.strict) {
    fail(pos, "In strict mode code, functions can only be declared at top level or inside a block.");
  }
  fail(pos,
       "In non-strict mode code, functions can only be declared at top level, inside a block, or "
       "as the body of an if statement.");
}

void Parser::checkLabelledFunction(Stmt* s) {
  while (auto* l = As<LabeledStmt>(s)) {
    if (Is<FuncDecl>(l->Body)) failFunctionPlacement(l->Body->Pos);
    s = l->Body;
  }
}

BlockStmt* Parser::parseBlock() {
  auto* b = make<BlockStmt>(lx.start);
  expect(Token::LBrace);
  std::size_t m = mark();
  while (lx.tok != Token::RBrace) {
    if (lx.tok == Token::EOF_) unexpected();
    poll(scratch.size() - m);
    if (Stmt* s = parseStatementListItem()) scratch.push_back(s);
  }
  b->Body = take<Stmt>(m);
  next();
  return done(b);
}

VarDecl* Parser::parseVarDecl(DeclKind kind, bool noIn, bool inForHead) {
  auto* d = make<VarDecl>(lx.start);
  d->Kind = kind;
  std::size_t m = mark();
  do {
    next();
    auto* decl = make<Declarator>(lx.start);
    decl->Target = parseBindingTarget();
    if (ts) tsDeclaratorType(decl->Target);
    if (kind != DeclKind::Var && !lx.strict) checkLexicalLet(decl->Target);
    if (lx.tok == Token::Assign) {
      next();
      decl->Init = parseAssign(noIn);
    }
    done(decl);
    if (!decl->Init && !inForHead) checkDeclaratorInit(kind, decl);
    scratch.push_back(decl);
  } while (lx.tok == Token::Comma);
  d->Decls = take<Declarator>(m);
  return done(d);
}

VarDecl* Parser::parseVarDeclStmt(DeclKind kind) {
  VarDecl* d = parseVarDecl(kind, false, false);
  semicolon();
  return done(d);
}

void Parser::checkLexicalLet(Pattern* target) {
  if (auto* id = As<Ident>(target); id && id->Name != "let") return;
  std::vector<Ident*> names;
  BoundNames(target, names);
  for (Ident* id : names) {
    if (id->Name == "let") fail(id->Pos, "let is disallowed as a lexically bound name");
  }
}

void Parser::checkDeclaratorInit(DeclKind kind, Declarator* d) {
  if (Is<Ident>(d->Target)) {
    if (kind == DeclKind::Const) fail(d->Pos, "Missing initializer in const declaration");
    return;
  }
  fail(d->Pos, "Missing initializer in destructuring declaration");
}

Stmt* Parser::parseIfClause() {
  if (lx.strict || lx.tok != Token::Function) {
    Stmt* s = parseStatement();
    checkLabelledFunction(s);
    return s;
  }
  std::int64_t s = lx.start;
  if (peek().tok == Token::Mul) {
    fail(s, "Generators can only be declared at the top level or inside a block.");
  }
  FuncDecl* f = parseFunctionDecl(s, false, true);
  auto* b = make<BlockStmt>(f->Pos);
  b->End = f->End;
  scratch.push_back(f);
  b->Body = take<Stmt>(scratch.size() - 1);
  return b;
}

Stmt* Parser::parseIf() {
  auto* st = make<IfStmt>(lx.start);
  next();
  expect(Token::LParen);
  st->Cond = parseExpression(false);
  expect(Token::RParen);
  st->Then = parseIfClause();
  if (lx.tok == Token::Else) {
    next();
    st->Else = parseIfClause();
  }
  return done(st);
}

Stmt* Parser::parseWith() {
  if (lx.strict) fail(lx.start, "Strict mode code may not include a with statement");
  auto* st = make<WithStmt>(lx.start);
  next();
  expect(Token::LParen);
  st->Object = parseExpression(false);
  expect(Token::RParen);
  st->Body = parseStatement();
  checkLabelledFunction(st->Body);
  return done(st);
}

Stmt* Parser::parseLoopBody() {
  inLoop++;
  Stmt* s = parseStatement();
  inLoop--;
  checkLabelledFunction(s);
  return s;
}

Stmt* Parser::parseWhile() {
  auto* st = make<WhileStmt>(lx.start);
  next();
  expect(Token::LParen);
  st->Cond = parseExpression(false);
  expect(Token::RParen);
  st->Body = parseLoopBody();
  return done(st);
}

Stmt* Parser::parseDoWhile() {
  auto* st = make<DoWhileStmt>(lx.start);
  next();
  st->Body = parseLoopBody();
  expect(Token::While);
  expect(Token::LParen);
  st->Cond = parseExpression(false);
  expect(Token::RParen);
  if (lx.tok == Token::Semi) next();
  return done(st);
}

Stmt* Parser::parseFor() {
  std::int64_t s = lx.start;
  next();
  bool isAwait = false;
  if (lx.tok == Token::Await) {
    isAwait = true;
    next();
  }
  expect(Token::LParen);
  auto isOf = [&] { return isWord("of"); };
  Node* init = nullptr;
  bool letIdent = lx.tok == Token::Let && !lx.strict && !isLetDecl(false);
  if (lx.tok == Token::Semi) {
    // no initializer
  } else if (lx.tok == Token::Var || lx.tok == Token::Const ||
             (lx.tok == Token::Let && !letIdent)) {
    DeclKind kind = lx.tok == Token::Var     ? DeclKind::Var
                    : lx.tok == Token::Const ? DeclKind::Const
                                             : DeclKind::Let;
    VarDecl* decl = parseVarDecl(kind, true, true);
    if (lx.tok == Token::In || isOf()) {
      std::string kw = lx.tok == Token::In ? "in" : "of";
      if (decl->Decls.size() == 1) {
        Declarator* d0 = decl->Decls[0];
        if (!d0->Init || (kind == DeclKind::Var && Is<Ident>(d0->Target) &&
                          lx.tok == Token::In && !lx.strict)) {
          return parseForInOf(s, decl, isAwait);
        }
        fail(decl->Pos, "for-" + kw + " loop variable declaration may not have an initializer.");
      }
      fail(decl->Pos, "Invalid left-hand side in for-" + kw + " loop: Must have a single binding.");
    }
    for (Declarator* d : decl->Decls) {
      if (!d->Init) checkDeclaratorInit(kind, d);
    }
    init = decl;
  } else {
    std::int64_t es = lx.start;
    Expr* x;
    if (isAwait && isWord("async")) {
      Peeked p = peek();
      x = p.tok == Token::Ident && !p.escaped && p.val == "of" ? parseLeftHandSide()
                                                                : parseExpression(true);
    } else {
      x = parseExpression(true);
    }
    if (lx.tok == Token::In || isOf()) {
      bool of = lx.tok != Token::In;
      if (letIdent && of) fail(es, "The left-hand side of a for-of loop may not be 'let'.");
      std::string msg = std::string("Invalid left-hand side in for-") + (of ? "of" : "in") + " loop";
      Pattern* target = toAssignTarget(x, msg);
      return parseForInOf(s, target, isAwait);
    }
    init = x;
  }
  if (isAwait) fail(s, "for await is only valid with of");
  auto* st = make<ForStmt>(s);
  st->Init = init;
  expect(Token::Semi);
  if (lx.tok != Token::Semi) st->Cond = parseExpression(false);
  expect(Token::Semi);
  if (lx.tok != Token::RParen) st->Update = parseExpression(false);
  expect(Token::RParen);
  st->Body = parseLoopBody();
  return done(st);
}

Stmt* Parser::parseForInOf(std::int64_t start, Node* left, bool isAwait) {
  if (lx.tok == Token::In && isAwait) fail(start, "for await is only valid with of");
  auto* st = make<ForInOfStmt>(start);
  st->Of = lx.tok != Token::In;
  st->Await = isAwait;
  st->Left = left;
  next();
  st->Right = st->Of ? parseAssign(false) : parseExpression(false);
  expect(Token::RParen);
  st->Body = parseLoopBody();
  return done(st);
}

Stmt* Parser::parseReturn() {
  if (funcDepth == 0) fail(lx.start, "Illegal return statement");
  auto* st = make<ReturnStmt>(lx.start);
  next();
  if (lx.tok != Token::Semi && lx.tok != Token::RBrace && lx.tok != Token::EOF_ && !lx.nlBefore) {
    st->Result = parseExpression(false);
  }
  semicolon();
  return done(st);
}

Stmt* Parser::parseThrow() {
  auto* st = make<ThrowStmt>(lx.start);
  next();
  if (lx.nlBefore) fail(lx.start, "Illegal newline after throw");
  st->X = parseExpression(false);
  semicolon();
  return done(st);
}

Stmt* Parser::parseBreakContinue(bool isBreak) {
  std::int64_t s = lx.start;
  next();
  Ident* label = nullptr;
  if ((lx.tok == Token::Ident || (lx.tok == Token::Let && !lx.strict)) && !lx.nlBefore) {
    label = identFromToken();
    next();
    const std::int64_t found = findLabel(label->Name);
    if (found < 0) fail(label->Pos, "Undefined label '" + std::string(label->Name) + "'");
    if (!isBreak && !labels[std::size_t(found)].loop) {
      fail(label->Pos, "Illegal continue statement: '" + std::string(label->Name) +
                           "' does not denote an iteration statement");
    }
  } else if (isBreak) {
    if (inLoop == 0 && inSwitch == 0) fail(s, "Illegal break statement");
  } else if (inLoop == 0) {
    fail(s, "Illegal continue statement: no surrounding iteration statement");
  }
  semicolon();
  if (isBreak) {
    auto* st = make<BreakStmt>(s);
    st->Label = label;
    return done(st);
  }
  auto* st = make<ContinueStmt>(s);
  st->Label = label;
  return done(st);
}

Stmt* Parser::parseLabeled() {
  std::int64_t s = lx.start;
  std::string_view name = lx.val;
  if (findLabel(name) >= 0) fail(s, "Label '" + std::string(name) + "' has already been declared");
  auto* st = make<LabeledStmt>(s);
  st->Label = identFromToken();
  next();
  expect(Token::Colon);
  if (lx.tok == Token::Function) {
    if (lx.strict) failFunctionPlacement(lx.start);
    if (peek().tok == Token::Mul) {
      fail(lx.start, "Generators can only be declared at the top level or inside a block.");
    }
    pendingLabels = 0;
    st->Body = parseFunctionDecl(lx.start, false, true);
    return done(st);
  }
  pushLabel(name);
  pendingLabels++;
  st->Body = parseStatement();
  popLabel();
  return done(st);
}

Stmt* Parser::parseSwitch() {
  auto* st = make<SwitchStmt>(lx.start);
  next();
  expect(Token::LParen);
  st->Disc = parseExpression(false);
  expect(Token::RParen);
  expect(Token::LBrace);
  inSwitch++;
  std::size_t m = mark();
  bool hasDefault = false;
  while (lx.tok != Token::RBrace) {
    auto* c = make<SwitchCase>(lx.start);
    if (lx.tok == Token::Default) {
      if (hasDefault) fail(c->Pos, "More than one default clause in switch statement");
      hasDefault = true;
      next();
    } else if (lx.tok == Token::Case) {
      next();
      c->Test = parseExpression(false);
    } else {
      unexpected();
    }
    expect(Token::Colon);
    std::size_t bm = mark();
    while (lx.tok != Token::RBrace && lx.tok != Token::Case && lx.tok != Token::Default) {
      if (lx.tok == Token::EOF_) unexpected();
      poll(scratch.size() - bm);
      if (Stmt* s = parseStatementListItem()) scratch.push_back(s);
    }
    c->Body = take<Stmt>(bm);
    scratch.push_back(done(c));
  }
  inSwitch--;
  st->Cases = take<SwitchCase>(m);
  next();
  return done(st);
}

Stmt* Parser::parseTry() {
  auto* st = make<TryStmt>(lx.start);
  next();
  st->Block = parseBlock();
  if (lx.tok == Token::Catch) {
    next();
    if (lx.tok == Token::LParen) {
      next();
      st->Param = parseBindingTarget();
      if (ts) tsTypeAnnotation();
      expect(Token::RParen);
    }
    st->Handler = parseBlock();
  }
  if (lx.tok == Token::Finally) {
    next();
    st->Finalizer = parseBlock();
  }
  if (!st->Handler && !st->Finalizer) fail(lx.start, "Missing catch or finally after try");
  return done(st);
}

// ---- entry points ----

namespace {

template <typename T>
base::Result<std::shared_ptr<T>> parse(std::string name, std::shared_ptr<const std::string> src,
                                       bool ts, const StopFunc& stop, bool isModule,
                                       bool exportsEarly = false) {
  if (!src) src = std::make_shared<const std::string>();
  auto owner = std::make_shared<TreeOwner>(std::move(name), std::move(src));
  base::Error err;
  T* root = nullptr;
  auto ran = RunWithStack(kParserStackBytes, [&] {
    Parser p(&owner->file, &owner->arena, &stop, isModule);
    TsShared shared;
    if (ts) {
      owner->ts = std::make_unique<TsInfo>();
      shared.info = owner->ts.get();
      p.startTypeScript(&shared);
    }
    try {
      auto* prog = owner->arena.New<T>();
      if constexpr (std::is_same_v<T, Module>) prog->ts = owner->ts.get();
      p.parseProgram(prog);
      if constexpr (std::is_same_v<T, Script>) prog->Strict = p.strict();
      root = prog;
    } catch (const Bailout&) {
      err = base::Error::Typed(*p.context().err);
      return;
    } catch (Stopped& s) {
      err = std::move(s.err);
      return;
    }
    if constexpr (std::is_same_v<T, Module>) {
      err = ResolveModule(root, owner.get(), exportsEarly, &stop);
    } else {
      err = ResolveScript(root, owner.get(), &stop);
    }
  });
  if (!ran) return std::unexpected(ran.error());
  if (err) return std::unexpected(std::move(err));
  return std::shared_ptr<T>(owner, root);
}

}  // namespace

base::Result<std::shared_ptr<Module>> ParseModule(std::string name,
                                                  std::shared_ptr<const std::string> src,
                                                  bool /*reserved*/, bool exportsEarly,
                                                  bool ts, StopFunc stop) {
  return parse<Module>(std::move(name), std::move(src), ts, stop, true, exportsEarly);
}

base::Result<std::shared_ptr<Script>> ParseScript(std::string name,
                                                  std::shared_ptr<const std::string> src,
                                                  bool /*reserved*/, bool /*exportsEarly*/,
                                                  bool ts, StopFunc stop) {
  return parse<Script>(std::move(name), std::move(src), ts, stop, false);
}

}  // namespace zolt::syntax
