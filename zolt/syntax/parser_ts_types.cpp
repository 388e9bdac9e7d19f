// TypeScript mode: type syntax, read and dropped, and the type forms that stand inside
// expressions (`as`, `satisfies`, `<T>x`, `x!`, type arguments on calls).
#include "zolt/syntax/parser_impl.h"

namespace zolt::syntax {

namespace {

bool isKeywordType(std::string_view v) {
  return v == "any" || v == "never" || v == "object" || v == "string" || v == "symbol" ||
         v == "bigint" || v == "number" || v == "boolean" || v == "unknown" || v == "undefined";
}

bool isNameToken(Token t) {
  return t == Token::Ident || t == Token::EscapedKeyword || IsKeyword(t);
}

}  // namespace

// ---- token helpers ----

bool Parser::tsAtGt() const {
  switch (lx.tok) {
    case Token::Gt:
    case Token::Ge:
    case Token::Shr:
    case Token::UShr:
    case Token::ShrAssign:
    case Token::UShrAssign:
      return true;
    default:
      return false;
  }
}

void Parser::tsIdentName() {
  if (!isNameToken(lx.tok)) unexpected();
  next();
}

std::string_view Parser::tsBindingName() {
  if (lx.tok != Token::Ident) unexpected();
  std::string_view v = lx.val;
  next();
  return v;
}

bool Parser::tsIdentifierTok(Token t) const {
  return t == Token::Ident || IsStrictReservedToken(t);
}

bool Parser::tsIdentifier() const { return tsIdentifierTok(lx.tok); }

// Takes the first character of the current token and scans on from just after it.
void Parser::tsSplitFirst() {
  std::int64_t p = lx.start + 1;
  lx.pos = p;
  lx.end = p;
  next();
}

void Parser::tsLt() {
  if (lx.tok == Token::Shl) {
    tsSplitFirst();
    return;
  }
  expect(Token::Lt);
}

void Parser::tsGt() {
  if (lx.tok == Token::Gt) {
    next();
    return;
  }
  if (!tsAtGt()) unexpected();
  tsSplitFirst();
}

bool Parser::tsModifierKind() const {
  switch (lx.tok) {
    case Token::Ident:
      if (lx.escaped) return false;
      return lx.val == "out" || lx.val == "async" || lx.val == "declare" || lx.val == "abstract" ||
             lx.val == "accessor" || lx.val == "override" || lx.val == "readonly";
    case Token::Const:
    case Token::Default:
    case Token::Export:
    case Token::In:
    case Token::Private:
    case Token::Protected:
    case Token::Public:
    case Token::Static:
      return true;
    default:
      return false;
  }
}

bool Parser::tsCanFollowModifier(Token t) {
  switch (t) {
    case Token::LBrace:
    case Token::LBrack:
    case Token::Ellipsis:
    case Token::Mul:
    case Token::PrivateName:
    case Token::Number:
    case Token::BigInt:
    case Token::String:
      return true;
    default:
      return isNameToken(t);
  }
}

bool Parser::tsModifier() {
  if (!tsModifierKind()) return false;
  Peeked p = peek();
  return !p.nlBefore && tsCanFollowModifier(p.tok);
}

void Parser::tsEntityName() {
  tsIdentName();
  while (lx.tok == Token::Dot) {
    next();
    tsIdentName();
  }
}

void Parser::tsPropertyName() {
  switch (lx.tok) {
    case Token::LBrack:
      next();
      parseExpression(false);
      expect(Token::RBrack);
      return;
    case Token::PrivateName:
    case Token::Number:
    case Token::BigInt:
    case Token::String:
      next();
      return;
    default:
      tsIdentName();
  }
}

// ---- types ----

void Parser::tsType() {
  Nest nest(*this);
  if (tsFunctionTypeAhead()) {
    tsFunctionType();
    return;
  }
  tsUnionType();
  if (!tsx->st.noCond && !lx.nlBefore && lx.tok == Token::Extends) {
    next();
    tsx->st.noCond = true;
    tsType();
    tsx->st.noCond = false;
    expect(Token::Question);
    tsType();
    expect(Token::Colon);
    tsType();
  }
}

void Parser::tsUnionType() {
  if (lx.tok == Token::BitOr) next();
  tsIntersectionType();
  for (std::size_t n = 1; lx.tok == Token::BitOr; n++) {
    next();
    pollElements(n);
    tsIntersectionType();
  }
}

void Parser::tsIntersectionType() {
  if (lx.tok == Token::BitAnd) next();
  tsTypeOperator();
  for (std::size_t n = 1; lx.tok == Token::BitAnd; n++) {
    next();
    pollElements(n);
    tsTypeOperator();
  }
}

void Parser::tsTypeOperator() {
  if (isWord("infer")) {
    next();
    tsBindingName();
    if (lx.tok == Token::Extends) {
      tsTry([&] {
        bool saved = tsx->st.noCond;
        next();
        tsx->st.noCond = true;
        tsType();
        tsx->st.noCond = saved;
        if (!saved && lx.tok == Token::Question) unexpected();
      });
    }
    return;
  }
  if (isWord("keyof") || isWord("readonly") || isWord("unique")) {
    next();
    tsTypeOperator();
    return;
  }
  tsPostfixType();
}

void Parser::tsPostfixType() {
  bool saved = tsx->st.noCond;
  tsx->st.noCond = false;
  tsNonArrayType();
  while (lx.tok == Token::LBrack && !lx.nlBefore) {
    next();
    if (lx.tok != Token::RBrack) tsType();
    expect(Token::RBrack);
  }
  tsx->st.noCond = saved;
}

void Parser::tsNonArrayType() {
  switch (lx.tok) {
    case Token::LBrace:
      if (tsLook([&] { return tsMappedTypeAhead(); })) {
        tsMappedType();
      } else {
        tsTypeLiteral();
      }
      return;
    case Token::LParen:
      next();
      tsType();
      expect(Token::RParen);
      return;
    case Token::LBrack:
      tsTupleType();
      return;
    case Token::Sub: {
      Peeked p = peek();
      if (p.tok == Token::Number || p.tok == Token::BigInt) {
        next();
        next();
        return;
      }
      break;
    }
    case Token::Ident: {
      if (lx.escaped) break;
      if (isKeywordType(lx.val)) {
        if (peek().tok == Token::Dot) break;
        next();
        return;
      }
      if (lx.val == "asserts") {
        Peeked p = peek();
        if (!p.nlBefore && isNameToken(p.tok)) {
          next();
          tsIdentName();
          if (isWord("is")) {
            next();
            tsType();
          }
          return;
        }
      }
      break;
    }
    case Token::Number:
    case Token::BigInt:
    case Token::String:
    case Token::False:
    case Token::True:
    case Token::Null:
    case Token::Void:
      next();
      return;
    case Token::Template:
      tsTemplateType();
      return;
    case Token::This:
      next();
      if (isWord("is") && !lx.nlBefore) {
        next();
        tsType();
      }
      return;
    case Token::Typeof:
      if (peek().tok == Token::Import) {
        next();
        tsImportType();
        return;
      }
      next();
      tsEntityName();
      if (lx.tok == Token::Lt && !lx.nlBefore) tsTypeArgs();
      return;
    case Token::Import:
      tsImportType();
      return;
    default:
      break;
  }
  tsEntityName();
  if ((lx.tok == Token::Lt || lx.tok == Token::Shl) && !lx.nlBefore) tsTypeArgs();
}

void Parser::tsTemplateType() {
  for (;;) {
    if (lx.badEscape != 0) failBadEscape();
    if (lx.tail) {
      next();
      return;
    }
    next();
    tsType();
    if (lx.tok != Token::RBrace) unexpected();
    lx.scanTemplate(lx.start, lx.start + 1);
  }
}

void Parser::tsImportType() {
  expect(Token::Import);
  expect(Token::LParen);
  tsType();
  if (lx.tok == Token::Comma) {
    next();
    if (lx.tok != Token::RParen) {
      tsType();
      if (lx.tok == Token::Comma) next();
    }
  }
  expect(Token::RParen);
  if (lx.tok == Token::Dot) {
    next();
    tsEntityName();
  }
  if ((lx.tok == Token::Lt || lx.tok == Token::Shl) && !lx.nlBefore) tsTypeArgs();
}

void Parser::tsTupleType() {
  expect(Token::LBrack);
  for (std::size_t n = 0; lx.tok != Token::RBrack; n++) {
    pollElements(n);
    if (tsLook([&] { return tsTupleNameAhead(); })) {
      if (lx.tok == Token::Ellipsis) next();
      tsIdentName();
      if (lx.tok == Token::Question) next();
      expect(Token::Colon);
    }
    bool rest = false;
    if (lx.tok == Token::Ellipsis) {
      next();
      rest = true;
    }
    tsType();
    if (!rest && lx.tok == Token::Question) next();
    if (lx.tok != Token::Comma) break;
    next();
  }
  expect(Token::RBrack);
}

bool Parser::tsTupleNameAhead() {
  if (lx.tok == Token::Ellipsis) next();
  if (!isNameToken(lx.tok)) return false;
  next();
  if (lx.tok == Token::Question) next();
  return lx.tok == Token::Colon;
}

void Parser::tsTypeLiteral() {
  expect(Token::LBrace);
  tsTypeMembers();
  next();
}

void Parser::tsTypeMembers() {
  for (std::size_t n = 0; lx.tok != Token::RBrace; n++) {
    if (lx.tok == Token::EOF_) unexpected();
    pollElements(n);
    tsTypeMember();
  }
}

void Parser::tsTypeMember() {
  if (lx.tok == Token::LParen || lx.tok == Token::Lt) {
    tsSignature(false);
  } else if (lx.tok == Token::New && [&] {
               Token t = peek().tok;
               return t == Token::LParen || t == Token::Lt;
             }()) {
    next();
    tsSignature(false);
  } else {
    while (tsModifier()) next();
    if (tsAccessorAhead()) {
      next();
      tsPropertyName();
      tsSignature(false);
    } else if (lx.tok == Token::LBrack && tsLook([&] { return tsIndexSignatureAhead(); })) {
      tsIndexSignature();
    } else {
      tsPropertyName();
      if (lx.tok == Token::Question) next();
      if (lx.tok == Token::LParen || lx.tok == Token::Lt) {
        tsSignature(false);
      } else {
        tsTypeAnnotation();
      }
    }
  }
  if (lx.tok == Token::Comma) {
    next();
  } else {
    semicolon();
  }
}

bool Parser::tsAccessorAhead() {
  if (!isWord("get") && !isWord("set")) return false;
  Token t = peek().tok;
  return t == Token::LBrack || t == Token::PrivateName || t == Token::Number ||
         t == Token::BigInt || t == Token::String || isNameToken(t);
}

bool Parser::tsIndexSignatureAhead() {
  next();
  if (lx.tok == Token::Ellipsis || lx.tok == Token::RBrack) return true;
  if (tsModifierKind()) {
    next();
    if (tsIdentifier()) return true;
  } else if (tsIdentifier()) {
    next();
  } else {
    return false;
  }
  if (lx.tok == Token::Colon || lx.tok == Token::Comma) return true;
  if (lx.tok == Token::Question) {
    next();
    return lx.tok == Token::Colon || lx.tok == Token::Comma || lx.tok == Token::RBrack;
  }
  return false;
}

void Parser::tsIndexSignature() {
  expect(Token::LBrack);
  while (lx.tok != Token::RBrack) {
    while (tsModifier()) next();
    if (lx.tok == Token::Ellipsis) next();
    parseBindingTarget();
    if (lx.tok == Token::Question) next();
    tsTypeAnnotation();
    if (lx.tok != Token::Comma) break;
    next();
  }
  expect(Token::RBrack);
  tsTypeAnnotation();
}

bool Parser::tsMappedTypeAhead() {
  next();
  if (lx.tok == Token::Add || lx.tok == Token::Sub) {
    next();
    return isWord("readonly");
  }
  if (isWord("readonly")) next();
  if (lx.tok != Token::LBrack) return false;
  next();
  if (!tsIdentifier()) return false;
  next();
  return lx.tok == Token::In;
}

void Parser::tsMappedType() {
  expect(Token::LBrace);
  if (lx.tok == Token::Add || lx.tok == Token::Sub) {
    next();
    if (!isWord("readonly")) unexpected();
    next();
  } else if (isWord("readonly")) {
    next();
  }
  expect(Token::LBrack);
  tsIdentName();
  expect(Token::In);
  tsType();
  if (isWord("as")) {
    next();
    tsType();
  }
  expect(Token::RBrack);
  if (lx.tok == Token::Add || lx.tok == Token::Sub) {
    next();
    expect(Token::Question);
  } else if (lx.tok == Token::Question) {
    next();
  }
  tsTypeAnnotation();
  semicolon();
  tsTypeMembers();
  next();
}

bool Parser::tsFunctionTypeAhead() {
  switch (lx.tok) {
    case Token::LParen:
      return tsLook([&] { return tsFunctionTypeParams(); });
    case Token::Lt:
    case Token::New:
      return true;
    default:
      return isWord("abstract") && peek().tok == Token::New;
  }
}

bool Parser::tsFunctionTypeParams() {
  next();
  if (lx.tok == Token::RParen || lx.tok == Token::Ellipsis) return true;
  if (!tsParamStart()) return false;
  if (lx.tok == Token::RParen) {
    next();
    return lx.tok == Token::Arrow;
  }
  return lx.tok == Token::Comma || lx.tok == Token::Question || lx.tok == Token::Colon ||
         lx.tok == Token::Assign;
}

bool Parser::tsParamStart() {
  while (tsModifier()) next();
  if (lx.tok == Token::This || tsIdentifier()) {
    next();
    return true;
  }
  if (lx.tok == Token::LBrace || lx.tok == Token::LBrack) {
    tsx->st.ambient++;
    parseBindingTarget();
    tsx->st.ambient--;
    return true;
  }
  return false;
}

void Parser::tsFunctionType() {
  if (isWord("abstract")) next();
  if (lx.tok == Token::New) next();
  // The return type may be a conditional type even after `extends`: in
  // `A extends () => B extends C ? D : E ? F : G` it is `B extends C ? D : E`.
  bool saved = tsx->st.noCond;
  tsx->st.noCond = false;
  tsSignature(true);
  tsx->st.noCond = saved;
}

void Parser::tsSignature(bool arrow) {
  if (lx.tok == Token::Lt) tsTypeParams();
  tsx->st.ambient++;
  Function scratchFn;
  scratchFn.IsStrict = true;
  bool savedStrict = lx.strict;
  lx.strict = true;
  parseParams(&scratchFn);
  lx.strict = savedStrict;
  tsx->st.ambient--;
  if (arrow) {
    if (lx.tok != Token::Arrow) unexpected();
    next();
    tsReturnType();
  } else if (lx.tok == Token::Colon) {
    next();
    tsReturnType();
  }
}

void Parser::tsReturnType() {
  if (tsIdentifier()) {
    Peeked p = peek();
    if (p.tok == Token::Ident && !p.escaped && p.val == "is" && !p.nlBefore) {
      next();
      next();
    }
  }
  tsType();
}

bool Parser::tsTypeAnnotation() {
  if (lx.tok != Token::Colon) return false;
  next();
  tsType();
  return true;
}

// ---- type parameters and arguments ----

bool Parser::tsTypeParams() {
  expect(Token::Lt);
  int count = 0;
  bool plain = true, trailing = false;
  for (;;) {
    while (tsModifier()) {
      next();
      plain = false;
    }
    tsBindingName();
    count++;
    if (lx.tok == Token::Extends) {
      next();
      plain = false;
      if (!tsStartsType() && tsStartsExpression()) unexpected();
      tsType();
    }
    if (lx.tok == Token::Assign) {
      next();
      plain = false;
      tsType();
    }
    if (lx.tok != Token::Comma) break;
    next();
    if (tsAtGt()) {
      trailing = true;
      break;
    }
  }
  tsGt();
  return count == 1 && plain && !trailing;
}

void Parser::tsTypeArgList() {
  tsType();
  while (lx.tok == Token::Comma) {
    next();
    if (tsAtGt()) break;
    tsType();
  }
}

void Parser::tsTypeArgs() {
  tsx->st.args.push_back(lx.start);
  tsLt();
  tsTypeArgList();
  tsGt();
  tsx->st.args.pop_back();
}

bool Parser::tsTypeArgsInExpr() {
  std::int64_t p = lx.start;
  if (tsx->badArgs.contains(p)) return false;
  bool ok = tsTry([&] {
    tsx->st.args.push_back(p);
    tsLt();
    tsTypeArgList();
    if (lx.tok != Token::Gt) unexpected();
    tsx->st.args.pop_back();
    next();
    if (!tsCanFollowTypeArgs()) unexpected();
  });
  if (!ok) tsx->badArgs.insert(p);
  return ok;
}

bool Parser::tsCanFollowTypeArgs() {
  switch (lx.tok) {
    case Token::LParen:
    case Token::Template:
      return true;
    case Token::Lt:
    case Token::Gt:
    case Token::Ge:
    case Token::Add:
    case Token::Sub:
    case Token::Shr:
    case Token::UShr:
    case Token::ShrAssign:
    case Token::UShrAssign:
      return false;
    default:
      break;
  }
  if (lx.nlBefore || tsBinaryOperator(lx.tok)) return true;
  return !tsStartsExpression();
}

bool Parser::tsBinaryOperator(Token t) const {
  switch (t) {
    case Token::Lt:
    case Token::Gt:
    case Token::Le:
    case Token::Ge:
    case Token::In:
    case Token::Instanceof:
    case Token::Eq:
    case Token::Ne:
    case Token::StrictEq:
    case Token::StrictNe:
    case Token::Add:
    case Token::Sub:
    case Token::Mul:
    case Token::Div:
    case Token::Mod:
    case Token::Exp:
    case Token::Shl:
    case Token::Shr:
    case Token::UShr:
    case Token::BitAnd:
    case Token::BitOr:
    case Token::BitXor:
    case Token::And:
    case Token::Or:
    case Token::Nullish:
      return true;
    case Token::Ident:
      return t == lx.tok && !lx.escaped && (lx.val == "as" || lx.val == "satisfies");
    default:
      return false;
  }
}

bool Parser::tsStartsExpression() {
  switch (lx.tok) {
    case Token::LBrace:
    case Token::LParen:
    case Token::LBrack:
    case Token::Lt:
    case Token::Add:
    case Token::Sub:
    case Token::Div:
    case Token::Inc:
    case Token::Dec:
    case Token::Not:
    case Token::BitNot:
    case Token::DivAssign:
    case Token::Ident:
    case Token::PrivateName:
    case Token::Number:
    case Token::BigInt:
    case Token::String:
    case Token::Template:
    case Token::Await:
    case Token::Class:
    case Token::Delete:
    case Token::False:
    case Token::Function:
    case Token::New:
    case Token::Null:
    case Token::Super:
    case Token::This:
    case Token::True:
    case Token::Typeof:
    case Token::Void:
      return true;
    case Token::Import: {
      Token t = peek().tok;
      return t == Token::LParen || t == Token::Lt || t == Token::Dot;
    }
    default:
      return IsStrictReservedToken(lx.tok) || tsBinaryOperator(lx.tok);
  }
}

bool Parser::tsStartsType() { return tsStartsTypeTok(lx.tok); }

bool Parser::tsStartsTypeTok(Token t) {
  switch (t) {
    case Token::LBrace:
    case Token::LBrack:
    case Token::Ellipsis:
    case Token::Lt:
    case Token::BitAnd:
    case Token::BitOr:
    case Token::Ident:
    case Token::Number:
    case Token::BigInt:
    case Token::String:
    case Token::Template:
    case Token::False:
    case Token::Function:
    case Token::Import:
    case Token::New:
    case Token::Null:
    case Token::This:
    case Token::True:
    case Token::Typeof:
    case Token::Void:
      return true;
    case Token::Sub: {
      Token n = peek().tok;
      return n == Token::Number || n == Token::BigInt;
    }
    case Token::LParen:
      return tsLook([&] {
        next();
        switch (lx.tok) {
          case Token::RParen:
          case Token::Ellipsis:
          case Token::LBrace:
          case Token::LBrack:
          case Token::Const:
          case Token::Default:
          case Token::Export:
          case Token::In:
            return true;
          default:
            return tsIdentifier() || tsStartsType();
        }
      });
    default:
      return IsStrictReservedToken(t);
  }
}

// ---- erasure inside expressions ----

bool Parser::tsAs(Expr* left, int minPrec) {
  if (!(isWord("as") || isWord("satisfies")) || lx.nlBefore || minPrec > 6) return false;
  next();
  tsType();
  tsCast(left, kCastAssert);
  return true;
}

Expr* Parser::tsTypeAssertion() {
  next();
  tsType();
  tsGt();
  Expr* x = parseUnary();
  tsCast(x, kCastAssert);
  return x;
}

bool Parser::tsMember(Expr* x) {
  if (lx.tok == Token::Lt || lx.tok == Token::Shl) {
    if (!tsTypeArgsInExpr()) return false;
    bool bad = lx.tok == Token::Dot;
    if (lx.tok == Token::QuestionDot) {
      Token n = peek().tok;
      bad = !(n == Token::LParen || n == Token::LBrack || n == Token::Lt || n == Token::Shl);
    }
    if (bad) fail(lx.start, "An instantiation expression cannot be followed by a property access.");
    tsCast(x, kCastPostfix);
    return true;
  }
  if (lx.tok == Token::Not && !lx.nlBefore) {
    next();
    tsCast(x, kCastPostfix);
    return true;
  }
  return false;
}

void Parser::tsNoCastTarget(Expr* x) {
  if (tsCastOf(x) & kCastAssert) fail(x->Pos, "Invalid left-hand side in assignment");
}

}  // namespace zolt::syntax
