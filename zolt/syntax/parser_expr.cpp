// Expressions: from the comma expression down to primary expressions and literals.
#include <array>
#include <functional>

#include "zolt/syntax/parser_impl.h"
#include "zolt/syntax/walk.h"

namespace zolt::syntax {

namespace {

constexpr std::array<std::uint8_t, 256> makePrecedence() {
  std::array<std::uint8_t, 256> p{};
  auto set = [&](Token t, std::uint8_t v) { p[std::size_t(t)] = v; };
  set(Token::Or, 1);
  set(Token::Nullish, 1);
  set(Token::And, 2);
  set(Token::BitOr, 3);
  set(Token::BitXor, 4);
  set(Token::BitAnd, 5);
  for (Token t : {Token::Eq, Token::Ne, Token::StrictEq, Token::StrictNe}) set(t, 6);
  for (Token t : {Token::Lt, Token::Gt, Token::Le, Token::Ge, Token::In, Token::Instanceof}) {
    set(t, 7);
  }
  for (Token t : {Token::Shl, Token::Shr, Token::UShr}) set(t, 8);
  set(Token::Add, 9);
  set(Token::Sub, 9);
  for (Token t : {Token::Mul, Token::Div, Token::Mod}) set(t, 10);
  set(Token::Exp, 11);
  return p;
}
constexpr auto kPrecedence = makePrecedence();

constexpr std::string_view kNotYet = " is not supported yet";
constexpr std::string_view kBadAssign = "Invalid left-hand side in assignment";

bool isAsyncIdent(const Node* n) {
  auto* id = As<Ident>(n);
  return id && id->Name == "async" && id->End - id->Pos == 5;
}

}  // namespace

Expr* Parser::parseExpression(bool noIn) {
  std::int64_t s = lx.start;
  Expr* first = parseAssign(noIn);
  if (lx.tok != Token::Comma) return first;
  auto* seq = make<SeqExpr>(s);
  std::size_t m = mark();
  scratch.push_back(first);
  while (lx.tok == Token::Comma) {
    next();
    scratch.push_back(parseAssign(noIn));
  }
  seq->Exprs = take<Expr>(m);
  return done(seq);
}

Expr* Parser::parseAssign(bool noIn) {
  Nest nest(*this);
  if (ts) return tsAssignDispatch(noIn);
  return parseAssignJs(noIn);
}

// Out of line: the TypeScript path through parseAssign does not carry this frame.
[[gnu::noinline]] Expr* Parser::parseAssignJs(bool noIn) {
  std::int64_t s = lx.start;
  Expr* x = nullptr;
  switch (lx.tok) {
    case Token::LParen: {
      std::pair<Expr*, bool> r;
      {
        Nest inner(*this);
        r = parseParenOrArrow(true, noIn);
      }
      if (r.second) return r.first;
      x = parseConditionalFrom(r.first, s, noIn);
      break;
    }
    case Token::Ident: {
      if (isWord("async")) {
        Peeked p = peek();
        if (p.tok == Token::Ident && !p.nlBefore) {
          next();
          Ident* param = parseBindingIdent();
          if (lx.tok != Token::Arrow || lx.nlBefore) unexpected();
          if (param->Name == "await") fail(param->Pos, "Unexpected reserved word");
          scratch.push_back(param);
          return parseArrowBody(s, take<Pattern>(scratch.size() - 1), nullptr, true, noIn);
        }
      }
      if (nextMayBe('=', '>')) {
        Peeked p = peek();
        if (p.tok == Token::Arrow && !p.nlBefore) {
          scratch.push_back(parseBindingIdent());
          return parseArrowBody(s, take<Pattern>(scratch.size() - 1), nullptr, false, noIn);
        }
      }
      x = parseConditional(noIn);
      break;
    }
    case Token::Yield:
      if (yieldKw) return parseYield(noIn);
      x = parseConditional(noIn);
      break;
    case Token::Let:
      if (!lx.strict && nextMayBe('=', '>')) {
        Peeked p = peek();
        if (p.tok == Token::Arrow && !p.nlBefore) {
          scratch.push_back(parseBindingIdent());
          return parseArrowBody(s, take<Pattern>(scratch.size() - 1), nullptr, false, noIn);
        }
      }
      x = parseConditional(noIn);
      break;
    default:
      x = parseConditional(noIn);
      break;
  }
  Token t = lx.tok;
  if (t == Token::Arrow && !lx.nlBefore) {
    auto* call = As<CallExpr>(x);
    if (call && call->Pos == s && isAsyncIdent(call->Callee) && asyncNL != s + 1) {
      auto [pos, isAwaitExpr] = firstAwait(call->Args);
      if (pos >= 0) {
        fail(pos, isAwaitExpr ? "Illegal await-expression in formal parameters of async function"
                              : "Unexpected reserved word");
      }
      auto [params, rest] = argsToParams(call->Args);
      return parseArrowBody(s, params, rest, true, noIn);
    }
  }
  if (!IsAssignOp(t)) return x;
  return finishAssign(x, t, s, noIn);
}

// The assignment whose target x starts at start, with the operator t at the cursor.
Expr* Parser::finishAssign(Expr* x, Token t, std::int64_t start, bool noIn) {
  Pattern* target;
  if (t == Token::Assign) {
    target = toAssignTarget(x, kBadAssign);
  } else if ((t == Token::AndAssign || t == Token::OrAssign || t == Token::NullishAssign) &&
             Is<CallExpr>(x)) {
    fail(x->Pos, kBadAssign);
  } else {
    target = toSimpleTarget(x, kBadAssign);
  }
  next();
  auto* a = make<AssignExpr>(start);
  a->Op = t;
  a->ParenTarget = parens.contains(x);
  a->Target = target;
  a->Value = parseAssign(noIn);
  return done(a);
}

std::pair<std::int64_t, bool> Parser::firstAwait(List<Expr> list) {
  std::int64_t found = -1;
  bool isExpr = false;
  Inspector* self = nullptr;
  // Walks only the parts of a node that belong to the parameter list itself.
  std::function<bool(Node*)> visit = [&](Node* n) -> bool {
    if (found >= 0) return false;
    switch (n->kind) {
      case NodeKind::AwaitExpr:
        found = n->Pos;
        isExpr = true;
        return false;
      case NodeKind::Ident:
        if (Cast<Ident>(n)->Name == "await") found = n->Pos;
        return false;
      case NodeKind::Function: {
        auto* f = Cast<Function>(n);
        if (!f->IsArrow) return false;
        for (Pattern* p : f->Params) Walk(self, p);
        Walk(self, f->Rest);
        return false;
      }
      case NodeKind::Class: {
        auto* c = Cast<Class>(n);
        Walk(self, c->Name);
        Walk(self, c->Super);
        for (ClassMember* m : c->Members) {
          if (m->Computed) Walk(self, m->Key);
        }
        return false;
      }
      case NodeKind::MemberExpr: {
        auto* m = Cast<MemberExpr>(n);
        Walk(self, m->Object);
        if (m->Computed) Walk(self, m->Prop);
        return false;
      }
      case NodeKind::Property: {
        auto* p = Cast<Property>(n);
        if (p->Computed || p->Kind == PropKind::PropCoverInit) Walk(self, p->Key);
        Walk(self, p->Value);
        return false;
      }
      case NodeKind::PatternProp: {
        auto* p = Cast<PatternProp>(n);
        if (p->Computed) Walk(self, p->Key);
        Walk(self, p->Value);
        return false;
      }
      default:
        return true;
    }
  };
  Inspector in(visit);
  self = &in;
  for (Expr* e : list) Walk(self, e);
  return {found, isExpr};
}

Expr* Parser::parseYield(bool noIn) {
  auto* y = make<YieldExpr>(lx.start);
  next();
  if (lx.nlBefore) return done(y);
  if (lx.tok == Token::Mul) {
    next();
    y->Delegate = true;
    y->X = parseAssign(noIn);
    return done(y);
  }
  switch (lx.tok) {
    case Token::EOF_:
    case Token::RBrace:
    case Token::RParen:
    case Token::RBrack:
    case Token::Semi:
    case Token::Comma:
    case Token::Question:
    case Token::Colon:
    case Token::In:
      break;
    default:
      y->X = parseAssign(noIn);
  }
  return done(y);
}

Expr* Parser::parseConditional(bool noIn) {
  std::int64_t s = lx.start;
  Expr* test = parseBinaryRest(parseOperand(0, noIn), s, 0, noIn);
  if (lx.tok != Token::Question || (ts && tsOptionalMark(s))) return test;
  next();
  return parseConditionalTail(test, s, noIn);
}

Expr* Parser::parseConditionalTail(Expr* test, std::int64_t start, bool noIn) {
  auto* c = make<CondExpr>(start);
  c->Test = test;
  if (ts) tsx->st.blockRet = true;
  c->Cons = parseAssign(false);
  expect(Token::Colon);
  c->Alt = parseAssign(noIn);
  return done(c);
}

Expr* Parser::parseConditionalFrom(Expr* x, std::int64_t start, bool noIn) {
  x = parseCallTail(x, start, true);
  if ((lx.tok == Token::Inc || lx.tok == Token::Dec) && !lx.nlBefore) x = parsePostfix(x, start);
  x = parseBinaryRest(x, start, 0, noIn);
  if (lx.tok != Token::Question || (ts && tsOptionalMark(start))) return x;
  next();
  return parseConditionalTail(x, start, noIn);
}

Expr* Parser::parseBinaryRest(Expr* left, std::int64_t start, int minPrec, bool noIn) {
  for (std::uint32_t counter = 0;; counter++) {
    Token t = lx.tok;
    int p = kPrecedence[std::size_t(t)];
    if (p == 0 && ts && t == Token::Ident && tsAs(left, minPrec)) continue;
    if (p == 0 || minPrec >= p || (t == Token::In && noIn)) return left;
    if (t == Token::Exp && (Is<UnaryExpr>(left) || Is<AwaitExpr>(left)) && left->Pos == start) {
      fail(left->Pos,
           "Unary operator used immediately before exponentiation expression. Parenthesis must "
           "be used to disambiguate operator precedence");
    }
    next();
    pollElements(counter);
    int q = t == Token::Exp ? p - 1 : p;
    std::int64_t rs = lx.start;
    Expr* right;
    if (t == Token::Exp) {
      // Right-associative chains recurse once per operator: count them as nesting.
      Nest nest(*this);
      right = parseBinaryRest(parseOperand(q, noIn), rs, q, noIn);
    } else {
      right = parseBinaryRest(parseOperand(q, noIn), rs, q, noIn);
    }
    if (t == Token::And || t == Token::Or || t == Token::Nullish) {
      checkNullishMix(t, left);
      checkNullishMix(t, right);
      auto* l = make<LogicalExpr>(start);
      l->Op = t;
      l->X = left;
      l->Y = right;
      left = done(l);
    } else {
      auto* b = make<BinaryExpr>(start);
      b->Op = t;
      b->X = left;
      b->Y = right;
      left = done(b);
    }
  }
}

void Parser::checkNullishMix(Token op, Expr* operand) {
  auto* l = As<LogicalExpr>(operand);
  if (l && !l->parenthesized && ((op == Token::Nullish) != (l->Op == Token::Nullish))) {
    fail(l->Pos, "Unexpected token '" + std::string(TokenText(op)) + "'");
  }
}

Expr* Parser::parseOperand(int minPrec, bool noIn) {
  if (lx.tok != Token::PrivateName) return parseUnary();
  if (peek().tok != Token::In || noIn || minPrec > 6) unexpected();
  auto* pn = make<PrivateName>(lx.start);
  pn->End = lx.end;
  pn->Name = lx.val;
  next();
  next();
  std::int64_t rs = lx.start;
  Expr* right = parseBinaryRest(parseUnary(), rs, 7, noIn);
  auto* b = make<BinaryExpr>(pn->Pos);
  b->Op = Token::In;
  b->X = pn;
  b->Y = right;
  return done(b);
}

Expr* Parser::parseUnary() {
  Nest nest(*this);
  std::int64_t s = lx.start;
  Token t = lx.tok;
  switch (t) {
    case Token::Add:
    case Token::Sub:
    case Token::Not:
    case Token::BitNot:
    case Token::Delete:
    case Token::Typeof:
    case Token::Void: {
      next();
      Expr* x = parseUnary();
      if (t == Token::Delete) {
        if (lx.strict && Is<Ident>(x)) fail(s, "Delete of an unqualified identifier in strict mode.");
        Expr* m = x;
        if (auto* oc = As<OptChain>(m)) m = oc->X;
        auto* me = As<MemberExpr>(m);
        if (me && Is<PrivateName>(me->Prop)) fail(s, "Private fields can not be deleted");
      }
      auto* u = make<UnaryExpr>(s);
      u->Op = t;
      u->X = x;
      return done(u);
    }
    case Token::Inc:
    case Token::Dec: {
      next();
      Expr* x = parseUnary();
      auto* u = make<UpdateExpr>(s);
      u->Op = t;
      u->Prefix = true;
      u->X = toSimpleTarget(x, "Invalid left-hand side expression in prefix operation");
      return done(u);
    }
    case Token::Lt:
      if (ts) return tsTypeAssertion();
      return parseLeftHandSide();
    case Token::Await: {
      next();
      auto* a = make<AwaitExpr>(s);
      a->X = parseUnary();
      return done(a);
    }
    default: {
      Expr* x = parseLeftHandSide();
      if ((lx.tok == Token::Inc || lx.tok == Token::Dec) && !lx.nlBefore) return parsePostfix(x, s);
      return x;
    }
  }
}

Expr* Parser::parsePostfix(Expr* x, std::int64_t start) {
  Token t = lx.tok;
  Pattern* target = toSimpleTarget(x, "Invalid left-hand side expression in postfix operation");
  next();
  auto* u = make<UpdateExpr>(start);
  u->Op = t;
  u->X = target;
  return done(u);
}

Expr* Parser::parseLeftHandSide() {
  std::int64_t s = lx.start;
  Expr* head = lx.tok == Token::New ? parseNew() : parsePrimary();
  return parseCallTail(head, s, true);
}

Expr* Parser::parseNew() {
  Nest nest(*this);
  std::int64_t s = lx.start;
  next();
  if (lx.tok == Token::Dot) {
    next();
    if (!isWord("target")) unexpected();
    if (nonArrowDepth == 0) fail(s, "new.target expression is not allowed here");
    next();
    return done(make<NewTarget>(s));
  }
  std::int64_t cs = lx.start;
  Expr* head;
  if (lx.tok == Token::New) {
    head = parseNew();
  } else if (lx.tok == Token::Import && peek().tok != Token::Dot) {
    fail(lx.start, "Cannot use new with import");
  } else {
    head = parsePrimary();
  }
  auto* n = make<NewExpr>(s);
  n->Callee = parseCallTail(head, cs, false);
  if (lx.tok == Token::QuestionDot) fail(lx.start, "Invalid optional chain from new expression");
  if (lx.tok == Token::LParen) n->Args = parseArguments();
  return done(n);
}

Expr* Parser::parseCallTail(Expr* x, std::int64_t start, bool allowCalls) {
  bool optional = false;
  for (;;) {
    switch (lx.tok) {
      case Token::LParen: {
        if (!allowCalls) return x;
        bool nl = lx.nlBefore;
        auto* c = make<CallExpr>(start);
        c->Callee = x;
        c->Args = parseArguments();
        if (nl && isAsyncIdent(x)) asyncNL = start + 1;
        x = done(c);
        continue;
      }
      case Token::LBrack: {
        next();
        auto* m = make<MemberExpr>(start);
        m->Object = x;
        m->Prop = parseExpression(false);
        m->Computed = true;
        expect(Token::RBrack);
        x = done(m);
        continue;
      }
      case Token::Dot: {
        next();
        auto* m = make<MemberExpr>(start);
        m->Object = x;
        m->Prop = parseMemberName();
        x = done(m);
        continue;
      }
      case Token::QuestionDot: {
        if (!allowCalls) return x;
        next();
        optional = true;
        if (lx.tok == Token::LBrack) {
          next();
          auto* m = make<MemberExpr>(start);
          m->Object = x;
          m->Prop = parseExpression(false);
          m->Computed = true;
          m->Optional = true;
          expect(Token::RBrack);
          x = done(m);
        } else if (lx.tok == Token::LParen) {
          auto* c = make<CallExpr>(start);
          c->Callee = x;
          c->Args = parseArguments();
          c->Optional = true;
          x = done(c);
        } else if (lx.tok == Token::Lt || lx.tok == Token::Shl) {
          if (!ts || !tsTypeArgsInExpr() || lx.tok != Token::LParen) unexpected();
          auto* c = make<CallExpr>(start);
          c->Callee = x;
          c->Args = parseArguments();
          c->Optional = true;
          x = done(c);
        } else if (lx.tok == Token::Template) {
          fail(lx.start, "Invalid tagged template on optional chain");
        } else {
          auto* m = make<MemberExpr>(start);
          m->Object = x;
          m->Prop = parseMemberName();
          m->Optional = true;
          x = done(m);
        }
        continue;
      }
      case Token::Template: {
        if (optional) fail(lx.start, "Invalid tagged template on optional chain");
        auto* t = make<TaggedTemplate>(start);
        t->Tag = x;
        t->Quasi = parseTemplate(true);
        x = done(t);
        continue;
      }
      default:
        if (ts && tsMember(x)) continue;
        break;
    }
    break;
  }
  if (!optional) return x;
  auto* oc = make<OptChain>(start);
  oc->X = x;
  return done(oc);
}

Expr* Parser::parseMemberName() {
  if (lx.tok == Token::PrivateName) {
    auto* pn = make<PrivateName>(lx.start);
    pn->End = lx.end;
    pn->Name = lx.val;
    next();
    return pn;
  }
  return parseIdentifierName();
}

List<Expr> Parser::parseArguments() {
  expect(Token::LParen);
  std::size_t m = mark();
  while (lx.tok != Token::RParen) {
    pollElements(scratch.size() - m);
    if (lx.tok == Token::Ellipsis) {
      auto* sp = make<SpreadElem>(lx.start);
      next();
      sp->X = parseAssign(false);
      scratch.push_back(done(sp));
      if (lx.tok == Token::Comma) spreadComma = lx.start;
    } else {
      scratch.push_back(parseAssign(false));
    }
    if (lx.tok != Token::RParen) expect(Token::Comma);
  }
  List<Expr> args = take<Expr>(m);
  next();
  return args;
}

void Parser::checkRegex(std::int64_t start) {
  RegexFlags f;
  for (char c : lx.raw) {
    switch (c) {
      case 'i':
        f.ignoreCase = true;
        break;
      case 'm':
        f.multiline = true;
        break;
      case 's':
        f.dotAll = true;
        break;
      case 'u':
        f.unicode = true;
        break;
      case 'v':
        f.unicode = f.unicodeSets = true;
        break;
      default:
        break;
    }
  }
  if (!re) re = AcquireRegexpChecker();
  re->units.clear();
  AppendWTF8Units(re->units, lx.val);
  base::Status st = re->c.Check(re->units, f);
  if (st) return;
  std::string msg = "Invalid regular expression: /";
  msg.append(lx.val).append("/");
  for (char c : std::string_view("dgimsuvy")) {
    if (lx.raw.find(c) != std::string_view::npos) msg.push_back(c);
  }
  msg.append(": ").append(st.error().message());
  fail(start, msg);
}

Expr* Parser::parsePrimary() {
  std::int64_t s = lx.start;
  switch (lx.tok) {
    case Token::LBrace:
      return parseObjectLit();
    case Token::LParen:
      return parseParenOrArrow(false, false).first;
    case Token::LBrack:
      return parseArrayLit();
    case Token::Div:
    case Token::DivAssign: {
      lx.rescanRegex();
      checkRegex(s);
      auto* r = make<RegexLit>(s);
      r->End = lx.end;
      r->Pattern = lx.val;
      r->Flags = lx.raw;
      next();
      return r;
    }
    case Token::Ident: {
      if (isWord("async")) {
        Peeked p = peek();
        if (p.tok == Token::Function && !p.nlBefore) {
          next();
          return parseFunctionExpr(s, true);
        }
      }
      Ident* id = identFromToken();
      next();
      return id;
    }
    case Token::Number:
    case Token::BigInt:
    case Token::String:
      return parseLiteral();
    case Token::Template:
      return parseTemplate(false);
    case Token::Class:
      return parseClass(false);
    case Token::True:
    case Token::False: {
      auto* b = make<BoolLit>(s);
      b->Value = lx.tok == Token::True;
      next();
      return done(b);
    }
    case Token::Function:
      return parseFunctionExpr(s, false);
    case Token::Import:
      return parseImportExpr();
    case Token::Null:
      next();
      return done(make<NullLit>(s));
    case Token::Super: {
      auto* sup = make<SuperExpr>(s);
      sup->End = lx.end;
      next();
      if (lx.tok != Token::LParen && lx.tok != Token::LBrack && lx.tok != Token::Dot) {
        fail(s, "'super' keyword unexpected here");
      }
      return sup;
    }
    case Token::This:
      next();
      return done(make<ThisExpr>(s));
    case Token::Let:
      if (!lx.strict) {
        Ident* id = identFromToken();
        next();
        return id;
      }
      unexpected();
    default:
      unexpected();
  }
}

Expr* Parser::parseImportExpr() {
  std::int64_t s = lx.start;
  next();
  if (lx.tok == Token::Dot) {
    next();
    if (isWord("source")) fail(s, std::string("import source").append(kNotYet));
    if (isWord("defer")) fail(s, std::string("import defer").append(kNotYet));
    if (!isWord("meta")) unexpected();
    if (!isModule) fail(s, "Cannot use 'import.meta' outside a module");
    next();
    return done(make<ImportMeta>(s));
  }
  expect(Token::LParen);
  auto* call = make<ImportCall>(s);
  call->Source = parseAssign(false);
  if (lx.tok == Token::RParen) {
    next();
    return done(call);
  }
  expect(Token::Comma);
  if (lx.tok == Token::RParen) {
    next();
    return done(call);
  }
  std::int64_t second = lx.start;
  parseAssign(false);
  if (lx.tok != Token::Comma) fail(second, std::string("import attribute syntax").append(kNotYet));
  next();
  if (lx.tok == Token::RParen) fail(second, std::string("import attribute syntax").append(kNotYet));
  fail(lx.start, "import() takes at most two arguments");
}

TemplateLit* Parser::parseTemplate(bool tagged) {
  auto* t = make<TemplateLit>(lx.start);
  std::vector<TemplateElement> quasis;
  std::size_t m = mark();
  for (;;) {
    TemplateElement e;
    e.Pos = lx.start;
    e.End = lx.end;
    if (lx.badEscape != 0) {
      if (!tagged) failBadEscape();
      e.Cooked = kUndefinedCooked;
    } else {
      e.Cooked = lx.val;
    }
    e.Raw = lx.raw;
    quasis.push_back(e);
    if (lx.tail) break;
    next();
    scratch.push_back(parseExpression(false));
    if (lx.tok != Token::RBrace) unexpected();
    lx.scanTemplate(lx.start, lx.start + 1);
  }
  next();
  t->Exprs = take<Expr>(m);
  t->Quasis = arena->CopyList<TemplateElement>(quasis);
  return done(t);
}

Expr* Parser::parseArrayLit() {
  auto* a = make<ArrayLit>(lx.start);
  next();
  std::size_t m = mark();
  while (lx.tok != Token::RBrack) {
    pollElements(scratch.size() - m);
    if (lx.tok == Token::Comma) {
      next();
      scratch.push_back(nullptr);
      continue;
    }
    bool spread = lx.tok == Token::Ellipsis;
    if (spread) {
      auto* sp = make<SpreadElem>(lx.start);
      next();
      sp->X = parseAssign(false);
      scratch.push_back(done(sp));
    } else {
      scratch.push_back(parseAssign(false));
    }
    if (lx.tok == Token::RBrack) break;
    expect(Token::Comma);
    if (spread) a->restComma = true;
  }
  a->Elems = take<Expr>(m);
  next();
  return done(a);
}

Expr* Parser::parseLiteral() {
  std::int64_t s = lx.start;
  Expr* lit;
  if (lx.tok == Token::Number) {
    auto* n = make<NumberLit>(s);
    n->Value = lx.num;
    lit = n;
  } else if (lx.tok == Token::BigInt) {
    auto* n = make<BigIntLit>(s);
    n->Digits = lx.val;
    lit = n;
  } else {
    auto* n = make<StringLit>(s);
    n->Value = lx.val;
    lit = n;
  }
  next();
  return done(lit);
}

std::pair<Expr*, bool> Parser::parsePropertyKey() {
  switch (lx.tok) {
    case Token::LBrack: {
      next();
      Expr* k = parseAssign(false);
      expect(Token::RBrack);
      return {k, true};
    }
    case Token::Number:
    case Token::BigInt:
    case Token::String:
      return {parseLiteral(), false};
    default:
      return {parseIdentifierName(), false};
  }
}

Expr* Parser::parseObjectLit() {
  auto* o = make<ObjectLit>(lx.start);
  next();
  bool sawProto = false;
  std::size_t m = mark();
  while (lx.tok != Token::RBrace) {
    pollElements(scratch.size() - m);
    auto* p = make<Property>(lx.start);
    bool spread = lx.tok == Token::Ellipsis;
    if (spread) {
      next();
      p->Kind = PropKind::PropSpread;
      p->Value = parseAssign(false);
    } else {
      parsePropertyBody(p);
      if (p->Kind == PropKind::PropInit && !p->Computed) {
        std::string_view name;
        if (auto* id = As<Ident>(p->Key)) name = id->Name;
        if (auto* str = As<StringLit>(p->Key)) name = str->Value;
        if (name == "__proto__") {
          if (sawProto && o->dupProto == 0) o->dupProto = p->Pos;
          sawProto = true;
        }
      }
    }
    scratch.push_back(done(p));
    if (lx.tok == Token::RBrace) break;
    expect(Token::Comma);
    if (spread) o->restComma = true;
  }
  o->Props = take<Property>(m);
  next();
  return done(o);
}

Parser::Modifiers Parser::parseModifiers(bool classMember) {
  Modifiers m;
  if (lx.tok == Token::Mul) {
    next();
    m.generator = m.any = true;
    return m;
  }
  if (lx.tok != Token::Ident || lx.escaped ||
      !(lx.val == "async" || lx.val == "get" || lx.val == "set")) {
    return m;
  }
  Peeked p = peek();
  bool isKey = p.tok == Token::RBrace || p.tok == Token::LParen || p.tok == Token::Assign ||
               (lx.val == "async" && p.nlBefore);
  if (classMember) {
    isKey = isKey || p.tok == Token::Semi || (p.tok == Token::Mul && lx.val != "async");
  } else {
    isKey = isKey || p.tok == Token::Comma || p.tok == Token::Colon;
  }
  if (isKey) return m;
  m.any = true;
  if (lx.val == "get") {
    m.kind = FuncKind::FuncGetter;
  } else if (lx.val == "set") {
    m.kind = FuncKind::FuncSetter;
  } else {
    m.isAsync = true;
  }
  next();
  if (m.isAsync && lx.tok == Token::Mul) {
    next();
    m.generator = true;
  }
  return m;
}

void Parser::parsePropertyBody(Property* prop) {
  Modifiers mods = parseModifiers(false);
  FuncKind kind = mods.kind;
  bool isAsync = mods.isAsync, generator = mods.generator, modifier = mods.any;
  Token k = lx.tok;
  auto [key, computed] = parsePropertyKey();
  prop->Key = key;
  prop->Computed = computed;
  if (lx.tok == Token::LParen || (ts && lx.tok == Token::Lt)) {
    prop->Value = parseMethod(prop->Pos, key, computed, kind, isAsync, generator);
    prop->Kind = kind == FuncKind::FuncGetter   ? PropKind::PropGet
                 : kind == FuncKind::FuncSetter ? PropKind::PropSet
                                                : PropKind::PropMethod;
    return;
  }
  if (modifier) unexpected();
  if (lx.tok == Token::Colon) {
    next();
    prop->Kind = PropKind::PropInit;
    prop->Value = parseAssign(false);
    return;
  }
  if (!(k == Token::Ident || (k == Token::Let && !lx.strict))) {
    unexpectedAt(k, prop->Pos, std::string_view(lx.src + prop->Pos, std::size_t(key->End - prop->Pos)));
  }
  auto* keyId = Cast<Ident>(key);
  if (lx.tok == Token::Assign) {
    next();
    prop->Kind = PropKind::PropCoverInit;
    prop->Value = parseAssign(false);
    return;
  }
  prop->Kind = PropKind::PropShorthand;
  prop->Value = copyIdent(keyId);
}

}  // namespace zolt::syntax
