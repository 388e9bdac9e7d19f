// TypeScript mode: assignment expressions, where typed parameters, return types and generic
// arrows change how a parenthesised list is read.
#include "zolt/syntax/parser_impl.h"

namespace zolt::syntax {

namespace {

constexpr std::string_view kBadTarget = "Invalid destructuring assignment target";
constexpr std::string_view kBadAssign = "Invalid left-hand side in assignment";

bool isAsyncCallee(const Node* n) {
  auto* id = As<Ident>(n);
  return id && id->Name == "async" && id->End - id->Pos == 5;
}

bool isStrictReservedToken(Token t) {
  return std::uint8_t(t) >= std::uint8_t(Token::Yield) &&
         std::uint8_t(t) <= std::uint8_t(Token::Static);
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
      Token n = peek().tok;
      if (n == Token::Ident || n == Token::Const || isStrictReservedToken(n)) {
        TsGeneric r = tsGenericArrow(start, false, noIn, m);
        if (r.arrow) return r.arrow;
        if (r.x) {
          Expr* y = parseCallTail(r.x, r.p, true);
          if ((lx.tok == Token::Inc || lx.tok == Token::Dec) && !lx.nlBefore) y = parsePostfix(y, r.p);
          tsCast(y, kCastAssert);
          y = parseBinaryRest(y, r.p, 0, noIn);
          if (lx.tok == Token::Question && !tsOptionalMark(r.p)) {
            next();
            y = parseConditionalTail(y, r.p, noIn);
          }
          x = y;
          break;
        }
      }
      x = parseConditional(noIn);
      break;
    }
    case Token::Ident: {
      if (isWord("async")) {
        Peeked p = peek();
        if (!p.nlBefore) {
          if (p.tok == Token::Ident) {
            bool arrow = true;
            if (!p.escaped && (p.val == "as" || p.val == "satisfies")) {
              arrow = tsLook([&] {
                next();
                next();
                return lx.tok == Token::Arrow && !lx.nlBefore;
              });
            }
            if (arrow) {
              next();
              Ident* param = parseBindingIdent();
              if (lx.tok != Token::Arrow || lx.nlBefore) unexpected();
              if (param->Name == "await") fail(param->Pos, "Unexpected reserved word");
              scratch.push_back(param);
              return tsArrowBody(start, take<Pattern>(scratch.size() - 1), nullptr, true, noIn, m);
            }
          } else if (p.tok == Token::LParen) {
            TsHead h;
            {
              Nest inner(*this);
              next();
              h = tsParen(start, true, false, noIn, m);
            }
            if (!h.x) return tsHeadArrow(h, start, true, noIn, m);
            x = parseConditionalFrom(h.x, start, noIn);
            break;
          } else if (p.tok == Token::Lt) {
            TsGeneric r = tsGenericArrow(start, true, noIn, m);
            if (r.arrow) return r.arrow;
          }
        }
      }
      if (nextMayBe('=', '>')) {
        Peeked p = peek();
        if (p.tok == Token::Arrow && !p.nlBefore) {
          scratch.push_back(parseBindingIdent());
          return tsArrowBody(start, take<Pattern>(scratch.size() - 1), nullptr, false, noIn, m);
        }
      }
      x = parseConditional(noIn);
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

void Parser::markParen(Expr* e) {
  switch (e->kind) {
    case NodeKind::Ident:
    case NodeKind::AssignExpr:
      parens.insert(e);
      break;
    case NodeKind::ArrayLit:
      Cast<ArrayLit>(e)->parenthesized = true;
      break;
    case NodeKind::ObjectLit:
      Cast<ObjectLit>(e)->parenthesized = true;
      break;
    case NodeKind::LogicalExpr:
      Cast<LogicalExpr>(e)->parenthesized = true;
      break;
    default:
      break;
  }
}

TsHead Parser::tsParen(std::int64_t start, bool isAsync, bool paramsOnly, bool noIn, bool m) {
  bool asyncCall = isAsync && !paramsOnly;
  std::int64_t savedCover = tsx->st.coverItem;
  std::int64_t lp = lx.start;
  expect(Token::LParen);
  bool definite = !paramsOnly && lx.tok == Token::RParen;
  std::int64_t notePos = -1;
  Token noteTok = Token::Illegal;
  auto note = [&] {
    if (notePos >= 0) return;
    notePos = lx.start;
    noteTok = lx.tok;
  };
  bool trailing = false;
  Pattern* rest = nullptr;
  std::size_t m0 = mark();
  bool first = true;
  while (lx.tok != Token::RParen) {
    pollElements(scratch.size() - m0);
    if (lx.tok == Token::Ellipsis) {
      std::int64_t s = lx.start;
      next();
      if (!paramsOnly && first) definite = true;
      if (!asyncCall) {
        rest = parseBindingTarget();
        if (lx.tok == Token::Colon) {
          note();
          tsTypeAnnotation();
        }
        if (lx.tok != Token::RParen) fail(lx.start, "Rest parameter must be last formal parameter");
        break;
      }
      auto* sp = make<SpreadElem>(s);
      sp->X = parseAssign(false);
      done(sp);
      if (lx.tok == Token::Colon) {
        note();
        tsTypeAnnotation();
      }
      if (lx.tok == Token::Comma) spreadComma = lx.start;
      scratch.push_back(sp);
    } else {
      std::int64_t f = lx.start;
      if (first && (lx.tok == Token::This || tsModifierKind())) {
        Peeked p = peek();
        if (lx.tok == Token::This) {
          if (p.tok == Token::Colon) fail(f, "An arrow function cannot have a 'this' parameter.");
        } else if (!isWord("async") && p.tok == Token::Ident && !(p.val == "as" && !p.escaped)) {
          tsUnsupported(f, "A parameter property");
        }
      }
      tsx->st.coverItem = f + 1;
      Expr* item = parseAssign(false);
      tsx->st.coverItem = savedCover;
      bool marked = false;
      if (lx.tok == Token::Question) {
        note();
        next();
        marked = true;
      }
      if (lx.tok == Token::Colon) {
        note();
        tsTypeAnnotation();
        marked = true;
      }
      if (marked) {
        if (Is<Ident>(item) && item->Pos == f && first && !paramsOnly) definite = true;
        if (lx.tok == Token::Assign) {
          next();
          Expr* def = parseAssign(false);
          Pattern* target = toAssignTarget(item, kBadTarget);
          auto* a = make<AssignExpr>(f);
          a->Op = Token::Assign;
          a->Target = target;
          a->Value = def;
          item = done(a);
        }
      }
      scratch.push_back(item);
    }
    first = false;
    if (lx.tok != Token::Comma) break;
    next();
    if (lx.tok == Token::RParen) trailing = true;
  }
  std::int64_t rp = lx.start;
  expect(Token::RParen);
  List<Expr> items = take<Expr>(m0);
  TsHead h;
  if (lx.tok == Token::Arrow && !lx.nlBefore) {
    std::tie(h.params, h.rest) = tsParams(items, rest, isAsync, asyncCall);
    return h;
  }
  if (lx.tok == Token::Colon) {
    if (definite || notePos >= 0) {
      next();
      tsReturnType();
      if (lx.tok != Token::Arrow || lx.nlBefore) unexpected();
      std::tie(h.params, h.rest) = tsParams(items, rest, isAsync, asyncCall);
      return h;
    }
    if (!tsx->notArrow.contains(lp)) {
      bool ok = tsTry([&] {
        next();
        tsReturnType();
        if (lx.tok != Token::Arrow || lx.nlBefore) unexpected();
        std::tie(h.params, h.rest) = tsParams(items, rest, isAsync, asyncCall);
        if (m) {
          h.fn = tsArrowBody(start, h.params, h.rest, isAsync, noIn, true);
          if (lx.tok != Token::Colon) unexpected();
        }
      });
      if (ok) return h;
      h = TsHead{};
      tsx->notArrow.insert(lp);
    }
  }
  // Not an arrow head: the list is an expression.
  if (notePos >= 0) unexpectedAt(noteTok, notePos, TokenText(noteTok));
  if (asyncCall) {
    auto* call = make<CallExpr>(start);
    auto* callee = make<Ident>(start);
    callee->End = start + 5;
    callee->Name = std::string_view(lx.src + start, 5);
    call->Callee = callee;
    call->Args = items;
    h.x = done(call);
    return h;
  }
  if (rest || trailing || items.empty()) fail(rp, "Unexpected token ')'");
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
  auto* seq = make<SeqExpr>(lp);
  seq->Exprs = items;
  h.x = done(seq);
  return h;
}

std::pair<List<Pattern>, Pattern*> Parser::tsParams(List<Expr> items, Pattern* rest,
                                                    bool isAsync, bool asyncCall) {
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
