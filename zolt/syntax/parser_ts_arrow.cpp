// TypeScript mode: assignment expressions, where typed parameters, return types and generic
// arrows change how a parenthesised list is read.
#include "zolt/syntax/parser_impl.h"

namespace zolt::syntax {

namespace {

constexpr std::string_view kBadTarget = "Invalid destructuring assignment target";

bool isAsyncCallee(const Node* n) {
  auto* id = As<Ident>(n);
  return id && id->Name == "async" && id->End - id->Pos == 5;
}

}  // namespace

Expr* Parser::tsAssign(bool noIn) {
  bool m = tsx->st.blockRet;
  tsx->st.blockRet = false;
  std::int64_t start = lx.start;
  Expr* x = nullptr;
  switch (lx.tok) {
    case Token::LParen: {
      TsHead h;
      {
        Nest inner(*this);
        h = tsParen(start, false, false, noIn, m);
      }
      if (!h.x) return tsHeadArrow(h, start, false, noIn, m);
      x = parseConditionalFrom(h.x, start, noIn);
      break;
    }
    case Token::Lt: {
      bool arrow = false;
      x = tsAssignLt(start, noIn, m, arrow);
      if (arrow) return x;
      break;
    }
    case Token::Ident: {
      bool arrow = false;
      x = tsAssignIdent(start, noIn, m, arrow);
      if (arrow) return x;
      break;
    }
    case Token::Yield:
      if (yieldKw) return parseYield(noIn);
      x = parseConditional(noIn);
      break;
    default:
      x = parseConditional(noIn);
      break;
  }
  return tsAssignTail(x, start, noIn);
}

// `<` at the start of an assignment expression: a generic arrow, an assertion `<T>(x)` with
// what follows it, or an expression that begins with an assertion. arrow tells whether the
// result is a complete arrow function.
[[gnu::noinline]] Expr* Parser::tsAssignLt(std::int64_t start, bool noIn, bool m, bool& arrow) {
  Token n = peek().tok;
  if (n == Token::Ident || n == Token::Const || IsStrictReservedToken(n)) {
    TsGeneric r = tsGenericArrow(start, false, noIn, m);
    if (r.arrow) {
      arrow = true;
      return r.arrow;
    }
    if (r.x) {
      Expr* y = parseCallTail(r.x, r.p, true);
      if ((lx.tok == Token::Inc || lx.tok == Token::Dec) && !lx.nlBefore) y = parsePostfix(y, r.p);
      tsCast(y, kCastAssert);
      y = parseBinaryRest(y, r.p, 0, noIn);
      if (lx.tok == Token::Question && !tsOptionalMark(r.p)) {
        next();
        y = parseConditionalTail(y, r.p, noIn);
      }
      return y;
    }
  }
  return parseConditional(noIn);
}

// An identifier at the start of an assignment expression: async arrows, `x => ...`, or an
// expression. arrow tells whether the result is a complete arrow function.
[[gnu::noinline]] Expr* Parser::tsAssignIdent(std::int64_t start, bool noIn, bool m, bool& arrow) {
  if (isWord("async")) {
    Peeked p = peek();
    if (!p.nlBefore) {
      if (p.tok == Token::Ident) {
        bool head = true;
        if (!p.escaped && (p.val == "as" || p.val == "satisfies")) {
          head = tsLook([&] {
            next();
            next();
            return lx.tok == Token::Arrow && !lx.nlBefore;
          });
        }
        if (head) {
          next();
          Ident* param = parseBindingIdent();
          if (lx.tok != Token::Arrow || lx.nlBefore) unexpected();
          if (param->Name == "await") fail(param->Pos, "Unexpected reserved word");
          scratch.push_back(param);
          arrow = true;
          return tsArrowBody(start, take<Pattern>(scratch.size() - 1), nullptr, true, noIn, m);
        }
      } else if (p.tok == Token::LParen) {
        TsHead h;
        {
          Nest inner(*this);
          next();
          h = tsParen(start, true, false, noIn, m);
        }
        if (!h.x) {
          arrow = true;
          return tsHeadArrow(h, start, true, noIn, m);
        }
        return parseConditionalFrom(h.x, start, noIn);
      } else if (p.tok == Token::Lt) {
        TsGeneric r = tsGenericArrow(start, true, noIn, m);
        if (r.arrow) {
          arrow = true;
          return r.arrow;
        }
      }
    }
  }
  if (nextMayBe('=', '>')) {
    Peeked p = peek();
    if (p.tok == Token::Arrow && !p.nlBefore) {
      scratch.push_back(parseBindingIdent());
      arrow = true;
      return tsArrowBody(start, take<Pattern>(scratch.size() - 1), nullptr, false, noIn, m);
    }
  }
  return parseConditional(noIn);
}

Expr* Parser::tsAssignTail(Expr* x, std::int64_t start, bool noIn) {
  Token t = lx.tok;
  if (!IsAssignOp(t)) {
    if (t == Token::Arrow && !lx.nlBefore) {
      auto* call = As<CallExpr>(x);
      if (call && call->Pos == start && isAsyncCallee(call->Callee) && asyncNL == start + 1) {
        unexpected();
      }
    }
    return x;
  }
  tsNoCastTarget(x);
  return finishAssign(x, t, start, noIn);
}

// The state of one parenthesised list while its items are read. The pieces of tsParen are
// out of line so that the frames on the recursion through nested lists stay small.
struct Parser::TsParenList {
  std::int64_t start, lp, savedCover;
  bool isAsync, paramsOnly, asyncCall, noIn, m;
  bool definite = false, trailing = false, first = true;
  std::int64_t notePos = -1;
  Token noteTok = Token::Illegal;
  Pattern* rest = nullptr;
  std::size_t mark = 0;
};

namespace {
void note(Parser::TsParenList& l, const Lexer& lx) {
  if (l.notePos >= 0) return;
  l.notePos = lx.start;
  l.noteTok = lx.tok;
}
}  // namespace

TsHead Parser::tsParen(std::int64_t start, bool isAsync, bool paramsOnly, bool noIn, bool m) {
  TsParenList l{start, lx.start, tsx->st.coverItem, isAsync, paramsOnly, isAsync && !paramsOnly,
                noIn,  m};
  expect(Token::LParen);
  l.definite = !paramsOnly && lx.tok == Token::RParen;
  l.mark = mark();
  while (lx.tok != Token::RParen) {
    pollElements(scratch.size() - l.mark);
    if (!(lx.tok == Token::Ellipsis ? tsParenRest(l) : tsParenItem(l))) break;
    l.first = false;
    if (lx.tok != Token::Comma) break;
    next();
    if (lx.tok == Token::RParen) l.trailing = true;
  }
  return tsParenEnd(l);
}

// `...` in a list: a rest parameter, or a spread argument of a call of `async`.
[[gnu::noinline]] bool Parser::tsParenRest(TsParenList& l) {
  std::int64_t s = lx.start;
  next();
  if (!l.paramsOnly && l.first) l.definite = true;
  if (!l.asyncCall) {
    l.rest = parseBindingTarget();
    if (lx.tok == Token::Colon) {
      note(l, lx);
      tsTypeAnnotation();
    }
    if (lx.tok != Token::RParen) fail(lx.start, "Rest parameter must be last formal parameter");
    return false;
  }
  auto* sp = make<SpreadElem>(s);
  sp->X = parseAssign(false);
  done(sp);
  if (lx.tok == Token::Colon) {
    note(l, lx);
    tsTypeAnnotation();
  }
  if (lx.tok == Token::Comma) spreadComma = lx.start;
  scratch.push_back(sp);
  return true;
}

[[gnu::noinline]] void Parser::tsParenFirst(std::int64_t f) {
  Peeked p = peek();
  if (lx.tok == Token::This) {
    if (p.tok == Token::Colon) fail(f, "An arrow function cannot have a 'this' parameter.");
  } else if (!isWord("async") && p.tok == Token::Ident && !(p.val == "as" && !p.escaped)) {
    tsUnsupported(f, "A parameter property");
  }
}

bool Parser::tsParenItem(TsParenList& l) {
  std::int64_t f = lx.start;
  if (l.first && (lx.tok == Token::This || tsModifierKind())) tsParenFirst(f);
  tsx->st.coverItem = f + 1;
  Expr* item = parseAssign(false);
  tsx->st.coverItem = l.savedCover;
  if (lx.tok == Token::Question || lx.tok == Token::Colon) item = tsParenMarked(l, item, f);
  scratch.push_back(item);
  return true;
}

// An item followed by an optional mark or an annotation, and maybe a default after them.
[[gnu::noinline]] Expr* Parser::tsParenMarked(TsParenList& l, Expr* item, std::int64_t f) {
  if (lx.tok == Token::Question) {
    note(l, lx);
    next();
  }
  if (lx.tok == Token::Colon) {
    note(l, lx);
    tsTypeAnnotation();
  }
  if (Is<Ident>(item) && item->Pos == f && l.first && !l.paramsOnly) l.definite = true;
  if (lx.tok != Token::Assign) return item;
  next();
  Expr* def = parseAssign(false);
  Pattern* target = toAssignTarget(item, kBadTarget);
  auto* a = make<AssignExpr>(f);
  a->Op = Token::Assign;
  a->Target = target;
  a->Value = def;
  return done(a);
}

// After the items: what follows `)` decides the reading of the list.
[[gnu::noinline]] TsHead Parser::tsParenEnd(TsParenList& l) {
  std::int64_t rp = lx.start;
  expect(Token::RParen);
  List<Expr> items = take<Expr>(l.mark);
  TsHead h;
  if (lx.tok == Token::Arrow && !lx.nlBefore) {
    std::tie(h.params, h.rest) = tsParams(items, l.rest, l.isAsync, l.asyncCall);
    return h;
  }
  if (lx.tok == Token::Colon) {
    if (l.definite || l.notePos >= 0) {
      next();
      tsReturnType();
      if (lx.tok != Token::Arrow || lx.nlBefore) unexpected();
      std::tie(h.params, h.rest) = tsParams(items, l.rest, l.isAsync, l.asyncCall);
      return h;
    }
    if (!tsx->notArrow.contains(l.lp)) {
      bool ok = tsTry([&] {
        next();
        tsReturnType();
        if (lx.tok != Token::Arrow || lx.nlBefore) unexpected();
        std::tie(h.params, h.rest) = tsParams(items, l.rest, l.isAsync, l.asyncCall);
        if (l.m) {
          h.fn = tsArrowBody(l.start, h.params, h.rest, l.isAsync, l.noIn, true);
          if (lx.tok != Token::Colon) unexpected();
        }
      });
      if (ok) return h;
      h = TsHead{};
      tsx->notArrow.insert(l.lp);
    }
  }
  // Not an arrow head: the list is an expression.
  if (l.notePos >= 0) unexpectedAt(l.noteTok, l.notePos, TokenText(l.noteTok));
  if (l.asyncCall) {
    auto* call = make<CallExpr>(l.start);
    auto* callee = make<Ident>(l.start);
    callee->End = l.start + 5;
    callee->Name = std::string_view(lx.src + l.start, 5);
    call->Callee = callee;
    call->Args = items;
    h.x = done(call);
    return h;
  }
  if (l.rest || l.trailing || items.empty()) fail(rp, "Unexpected token ')'");
  if (items.size() == 1) {
    Expr* e = items[0];
    markParen(e);
    if (!tsx->casts.empty()) {
      auto it = tsx->casts.find(e);
      if (it != tsx->casts.end() && (it->second & kCastAssert)) {
        it->second = std::uint8_t((it->second & ~(kCastAssert | kCastParen)) | kCastParen);
      }
    }
    h.x = e;
    return h;
  }
  auto* seq = make<SeqExpr>(l.lp);
  seq->Exprs = items;
  h.x = done(seq);
  return h;
}

std::pair<List<Pattern>, Pattern*> Parser::tsParams(List<Expr> items, Pattern* rest, bool isAsync,
                                                    bool asyncCall) {
  if (isAsync) {
    auto [pos, isAwaitExpr] = firstAwait(items);
    if (pos >= 0) {
      fail(pos, isAwaitExpr ? "Illegal await-expression in formal parameters of async function"
                            : "Unexpected reserved word");
    }
  }
  if (!tsx->casts.empty()) {
    for (Expr* e : items) tsNoCasts(e);
  }
  if (asyncCall) return argsToParams(items);
  std::size_t m = mark();
  for (Expr* e : items) scratch.push_back(toParam(e));
  return {take<Pattern>(m), rest};
}

void Parser::tsNoCasts(Node* n) {
  if (!n) return;
  if (IsExprKind(n->kind) && tsCastOf(n) != 0) fail(n->Pos, kBadTarget);
  switch (n->kind) {
    case NodeKind::AssignPattern:
      tsNoCasts(Cast<AssignPattern>(n)->Target);
      break;
    case NodeKind::AssignExpr:
      tsNoCasts(Cast<AssignExpr>(n)->Target);
      break;
    case NodeKind::ObjectLit:
      for (Property* p : Cast<ObjectLit>(n)->Props) {
        if (p->Kind == PropKind::PropInit || p->Kind == PropKind::PropSpread) tsNoCasts(p->Value);
      }
      break;
    case NodeKind::SpreadElem:
      tsNoCasts(Cast<SpreadElem>(n)->X);
      break;
    case NodeKind::ObjectPattern: {
      auto* op = Cast<ObjectPattern>(n);
      for (PatternProp* p : op->Props) tsNoCasts(p->Value);
      tsNoCasts(op->Rest);
      break;
    }
    case NodeKind::ArrayPattern: {
      auto* ap = Cast<ArrayPattern>(n);
      for (Pattern* e : ap->Elems) tsNoCasts(e);
      tsNoCasts(ap->Rest);
      break;
    }
    case NodeKind::ArrayLit:
      for (Expr* e : Cast<ArrayLit>(n)->Elems) tsNoCasts(e);
      break;
    default:
      break;
  }
}

Expr* Parser::tsArrowBody(std::int64_t start, List<Pattern> params, Pattern* rest, bool isAsync,
                          bool noIn, bool m) {
  if (m && lx.tok == Token::Arrow && peek().tok != Token::LBrace) tsx->st.blockRet = true;
  return parseArrowBody(start, params, rest, isAsync, noIn);
}

Parser::TsGeneric Parser::tsGenericArrow(std::int64_t start, bool isAsync, bool noIn, bool m) {
  if (tsx->notArrow.contains(start)) return {};
  TsGeneric r;
  TsHead h;
  bool ok = tsTry([&] {
    if (isAsync) next();
    bool single = tsTypeParams();
    if (lx.tok != Token::LParen) unexpected();
    r.p = lx.start;
    h = tsParen(start, isAsync, true, noIn, m);
    if (h.x && (isAsync || !single)) unexpected();
  });
  if (!ok) {
    tsx->notArrow.insert(start);
    return {};
  }
  if (h.x) {
    r.x = h.x;
    return r;
  }
  r.arrow = tsHeadArrow(h, start, isAsync, noIn, m);
  return r;
}

bool Parser::tsOptionalMark(std::int64_t s) {
  if (tsx->st.coverItem != s + 1) return false;
  Token t = peek().tok;
  return t == Token::RParen || t == Token::Comma || t == Token::Colon || t == Token::Assign;
}

Expr* Parser::tsHeadArrow(TsHead& h, std::int64_t start, bool isAsync, bool noIn, bool m) {
  if (h.fn) return h.fn;
  return tsArrowBody(start, h.params, h.rest, isAsync, noIn, m);
}

}  // namespace zolt::syntax
