// Functions, classes and the cover grammar: parenthesised heads that turn into arrow
// functions, and expressions converted into assignment targets and binding patterns.
#include <unordered_map>
#include <unordered_set>

#include "zolt/syntax/parser_impl.h"

namespace zolt::syntax {

namespace {
constexpr std::string_view kBadTarget = "Invalid destructuring assignment target";
constexpr std::string_view kRestLast = "Rest element must be last element";
constexpr std::string_view kRestParamLast = "Rest parameter must be last formal parameter";
}  // namespace

// Records that e was written in parentheses, where that changes what it may become.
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

// The block of a class static block, the cursor on its brace: a strict function scope of its
// own in which await is reserved.
void Parser::staticBlockBody(ClassMember* m) {
  m->Kind = ClassMemberKind::MemberStaticBlock;
  Function tmp;
  tmp.IsStrict = true;
  Saved saved = enterFunction(&tmp);
  awaitKw = true;
  reword();
  std::int32_t savedFuncDepth = funcDepth;
  funcDepth = 0;
  m->Body = parseBlock();
  funcDepth = savedFuncDepth;
  leaveFunction(&tmp, saved);
}

std::pair<Expr*, bool> Parser::parseParenOrArrow(bool arrowAllowed, bool noIn) {
  std::int64_t s = lx.start;
  next();
  if (lx.tok == Token::RParen) {
    std::int64_t rp = lx.start;
    next();
    if (lx.tok == Token::Arrow && !lx.nlBefore) {
      if (!arrowAllowed) unexpected();
      return {parseArrowBody(s, {}, nullptr, false, noIn), true};
    }
    fail(rp, "Unexpected token ')'");
  }
  std::size_t m = mark();
  Pattern* rest = nullptr;
  bool trailing = false;
  for (;;) {
    if (lx.tok == Token::Ellipsis) {
      next();
      rest = parseBindingTarget();
      if (lx.tok != Token::RParen) fail(lx.start, kRestParamLast);
      break;
    }
    scratch.push_back(parseAssign(false));
    if (lx.tok != Token::Comma) break;
    next();
    if (lx.tok == Token::RParen) {
      trailing = true;
      break;
    }
  }
  std::int64_t rp = lx.start;
  expect(Token::RParen);
  List<Expr> elems = take<Expr>(m);
  if (lx.tok == Token::Arrow && !lx.nlBefore) {
    if (!arrowAllowed) unexpected();
    std::size_t pm = mark();
    for (Expr* e : elems) scratch.push_back(toParam(e));
    return {parseArrowBody(s, take<Pattern>(pm), rest, false, noIn), true};
  }
  if (rest || trailing) fail(rp, "Unexpected token ')'");
  if (elems.size() == 1) {
    Expr* e = elems[0];
    markParen(e);
    return {e, false};
  }
  auto* seq = make<SeqExpr>(s);
  seq->Exprs = elems;
  return {done(seq), false};
}

Pattern* Parser::toSimpleTarget(Expr* x, std::string_view msg) {
  switch (x->kind) {
    case NodeKind::Ident:
      checkBindingName(Cast<Ident>(x));
      return x;
    case NodeKind::MemberExpr:
      return x;
    case NodeKind::CallExpr:
      if (!lx.strict && !Is<SuperExpr>(Cast<CallExpr>(x)->Callee)) return x;
      break;
    default:
      break;
  }
  fail(x->Pos, msg);
}

Pattern* Parser::toAssignTarget(Expr* x, std::string_view msg) {
  if (auto* a = As<ArrayLit>(x); a && !a->parenthesized) return arrayToPattern(a, false);
  if (auto* o = As<ObjectLit>(x); o && !o->parenthesized) return objectToPattern(o, false);
  if (Is<Ident>(x) || Is<MemberExpr>(x) || Is<CallExpr>(x)) return toSimpleTarget(x, msg);
  fail(x->Pos, msg);
}

Pattern* Parser::assignToPattern(AssignExpr* a, bool binding) {
  auto* ap = make<AssignPattern>(a->Pos);
  ap->End = a->End;
  ap->Target = binding ? toBindingPattern(a->Target) : a->Target;
  ap->Default = a->Value;
  return ap;
}

Pattern* Parser::elemToPattern(Expr* x, bool binding) {
  switch (x->kind) {
    case NodeKind::Ident:
      if (binding && parens.contains(x)) fail(x->Pos, kBadTarget);
      checkBindingName(Cast<Ident>(x));
      return x;
    case NodeKind::ArrayLit:
      if (!Cast<ArrayLit>(x)->parenthesized) return arrayToPattern(Cast<ArrayLit>(x), binding);
      break;
    case NodeKind::ObjectLit:
      if (!Cast<ObjectLit>(x)->parenthesized) return objectToPattern(Cast<ObjectLit>(x), binding);
      break;
    case NodeKind::MemberExpr:
      if (!binding) return x;
      break;
    case NodeKind::AssignExpr: {
      auto* a = Cast<AssignExpr>(x);
      if (a->Op != Token::Assign || Is<CallExpr>(a->Target) || parens.contains(x)) break;
      return assignToPattern(a, binding);
    }
    default:
      break;
  }
  fail(x->Pos, kBadTarget);
}

Pattern* Parser::objectToPattern(ObjectLit* lit, bool binding) {
  auto* op = make<ObjectPattern>(lit->Pos);
  op->End = lit->End;
  std::size_t m = mark();
  for (std::size_t i = 0; i < lit->Props.size(); i++) {
    Property* p = lit->Props[i];
    if (p->Kind == PropKind::PropSpread) {
      if (i + 1 != lit->Props.size() || lit->restComma) fail(p->Pos, kRestLast);
      Pattern* r = elemToPattern(p->Value, binding);
      if (!Is<Ident>(r) && !Is<MemberExpr>(r)) {
        fail(p->Pos, "`...` must be followed by an assignable reference in assignment contexts");
      }
      op->Rest = r;
      continue;
    }
    auto* pp = make<PatternProp>(p->Pos);
    pp->End = p->End;
    pp->Key = p->Key;
    switch (p->Kind) {
      case PropKind::PropInit:
        pp->Computed = p->Computed;
        pp->Value = elemToPattern(p->Value, binding);
        break;
      case PropKind::PropShorthand:
        checkBindingName(Cast<Ident>(p->Value));
        pp->Value = p->Value;
        break;
      case PropKind::PropCoverInit: {
        Ident* id = copyIdent(Cast<Ident>(p->Key));
        checkBindingName(id);
        auto* ap = make<AssignPattern>(p->Pos);
        ap->End = p->End;
        ap->Target = id;
        ap->Default = p->Value;
        pp->Value = ap;
        break;
      }
      default:
        fail(p->Pos, kBadTarget);
    }
    scratch.push_back(pp);
  }
  op->Props = take<PatternProp>(m);
  return op;
}

Pattern* Parser::arrayToPattern(ArrayLit* lit, bool binding) {
  auto* ap = make<ArrayPattern>(lit->Pos);
  ap->End = lit->End;
  std::size_t m = mark();
  for (std::size_t i = 0; i < lit->Elems.size(); i++) {
    Expr* e = lit->Elems[i];
    if (!e) {
      scratch.push_back(nullptr);
      continue;
    }
    if (auto* sp = As<SpreadElem>(e)) {
      if (i + 1 != lit->Elems.size() || lit->restComma) fail(sp->Pos, kRestLast);
      Pattern* r = elemToPattern(sp->X, binding);
      if (Is<AssignPattern>(r)) fail(sp->Pos, "Rest element may not have a default initializer");
      ap->Rest = r;
      continue;
    }
    scratch.push_back(elemToPattern(e, binding));
  }
  ap->Elems = take<Pattern>(m);
  return ap;
}

Pattern* Parser::toBindingPattern(Pattern* p) {
  switch (p->kind) {
    case NodeKind::Ident:
      if (parens.contains(p)) fail(p->Pos, kBadTarget);
      checkBindingName(Cast<Ident>(p));
      break;
    case NodeKind::MemberExpr:
    case NodeKind::CallExpr:
      fail(p->Pos, kBadTarget);
    case NodeKind::AssignPattern:
      toBindingPattern(Cast<AssignPattern>(p)->Target);
      break;
    case NodeKind::ObjectPattern: {
      auto* o = Cast<ObjectPattern>(p);
      for (PatternProp* pp : o->Props) toBindingPattern(pp->Value);
      if (o->Rest) toBindingPattern(o->Rest);
      break;
    }
    case NodeKind::ArrayPattern: {
      auto* a = Cast<ArrayPattern>(p);
      for (Pattern* e : a->Elems) {
        if (e) toBindingPattern(e);
      }
      if (a->Rest) toBindingPattern(a->Rest);
      break;
    }
    default:
      break;
  }
  return p;
}

Pattern* Parser::toParam(Expr* x) {
  if (parens.contains(x)) fail(x->Pos, kBadTarget);
  switch (x->kind) {
    case NodeKind::ObjectLit:
      if (!Cast<ObjectLit>(x)->parenthesized) return objectToPattern(Cast<ObjectLit>(x), true);
      break;
    case NodeKind::ArrayLit:
      if (!Cast<ArrayLit>(x)->parenthesized) return arrayToPattern(Cast<ArrayLit>(x), true);
      break;
    case NodeKind::Ident:
      checkBindingName(Cast<Ident>(x));
      return x;
    case NodeKind::AssignExpr: {
      auto* a = Cast<AssignExpr>(x);
      if (a->Op != Token::Assign) break;
      return assignToPattern(a, true);
    }
    default:
      break;
  }
  fail(x->Pos, "Malformed arrow function parameter list");
}

std::pair<List<Pattern>, Pattern*> Parser::argsToParams(List<Expr> args) {
  std::size_t m = mark();
  Pattern* rest = nullptr;
  for (std::size_t i = 0; i < args.size(); i++) {
    Expr* a = args[i];
    if (auto* sp = As<SpreadElem>(a)) {
      if (i + 1 != args.size() || spreadComma >= sp->End) fail(sp->Pos, kRestParamLast);
      rest = toBindingPattern(toParam(sp->X));
      if (Is<AssignPattern>(rest)) {
        fail(sp->Pos, "Rest parameter may not have a default initializer");
      }
      continue;
    }
    scratch.push_back(toParam(a));
  }
  return {take<Pattern>(m), rest};
}

Parser::Saved Parser::enterFunction(Function* fn) {
  if (++depth > limit) deeper();
  Saved s{inLoop, inSwitch, labelBase, pendingLabels, awaitKw, yieldKw, lx.strict};
  awaitKw = isModule || fn->IsAsync;
  yieldKw = fn->IsGenerator;
  reword();
  inLoop = inSwitch = 0;
  pendingLabels = 0;
  labelBase = std::int64_t(labels.size());
  funcDepth++;
  if (!fn->IsArrow) nonArrowDepth++;
  return s;
}

void Parser::leaveFunction(Function* fn, const Saved& s) {
  depth--;
  funcDepth--;
  if (!fn->IsArrow) nonArrowDepth--;
  inLoop = s.inLoop;
  inSwitch = s.inSwitch;
  labelBase = s.labelBase;
  pendingLabels = s.pendingLabels;
  awaitKw = s.awaitKw;
  yieldKw = s.yieldKw;
  lx.strict = s.strict;
  reword();
}

FuncDecl* Parser::parseFunctionDecl(std::int64_t start, bool isAsync, bool nameRequired) {
  // Declarations in statement lists nest without passing through parseStatement.
  Nest nest(*this);
  auto* fn = make<Function>(start);
  fn->IsAsync = isAsync;
  fn->IsStrict = lx.strict;
  expect(Token::Function);
  if (lx.tok == Token::Mul) {
    next();
    fn->IsGenerator = true;
  }
  if (lx.tok == Token::Ident || lx.tok == Token::Let) {
    fn->Name = parseBindingIdent();
  } else if (nameRequired) {
    unexpected();
  }
  parseFunctionRest(fn, start);
  auto* d = make<FuncDecl>(start);
  d->End = fn->End;
  d->Func = fn;
  return d;
}

Function* Parser::parseFunctionExpr(std::int64_t start, bool isAsync) {
  auto* fn = make<Function>(start);
  fn->IsAsync = isAsync;
  fn->IsStrict = lx.strict;
  expect(Token::Function);
  if (lx.tok == Token::Mul) {
    next();
    fn->IsGenerator = true;
  }
  bool savedAwait = awaitKw, savedYield = yieldKw;
  awaitKw = isAsync || isModule;
  yieldKw = fn->IsGenerator;
  reword();
  if (lx.tok == Token::Ident || lx.tok == Token::Let) fn->Name = parseBindingIdent();
  awaitKw = savedAwait;
  yieldKw = savedYield;
  reword();
  parseFunctionRest(fn, start);
  return fn;
}

Function* Parser::parseMethod(std::int64_t start, Expr* key, bool computed, FuncKind kind,
                              bool isAsync, bool generator) {
  auto* fn = make<Function>(start);
  fn->Kind = kind;
  fn->IsAsync = isAsync;
  fn->IsGenerator = generator;
  fn->IsStrict = lx.strict;
  if (auto* id = As<Ident>(key); id && !computed) fn->Name = copyIdent(id);
  parseFunctionRest(fn, start);
  return fn;
}

void Parser::parseFunctionRest(Function* fn, std::int64_t start) {
  bool bodiless = false;
  if (ts) {
    bodiless = tsx->st.bodiless;
    tsx->st.bodiless = false;
    if (lx.tok == Token::Lt) tsTypeParams();
  }
  Saved saved = enterFunction(fn);
  std::int64_t lp = lx.start;
  parseParams(fn);
  if (fn->Kind == FuncKind::FuncGetter && (!fn->Params.empty() || fn->Rest)) {
    fail(lp, "Getter must not have any formal parameters.");
  }
  if (fn->Kind == FuncKind::FuncSetter) {
    if (fn->Rest) fail(fn->Rest->Pos, "Setter function argument must not be a rest parameter");
    if (fn->Params.size() != 1) fail(lp, "Setter must have exactly one formal parameter.");
  }
  if (!ts || !tsFunctionTail(bodiless)) fn->Body = parseFunctionBody(fn, saved.strict);
  leaveFunction(fn, saved);
  fn->Pos = start;
  done(fn);
}

void Parser::parseParams(Function* fn) {
  expect(Token::LParen);
  if (ts) tsThisParam();
  std::size_t m = mark();
  while (lx.tok != Token::RParen) {
    pollElements(scratch.size() - m);
    if (lx.tok == Token::Ellipsis) {
      next();
      fn->Rest = parseBindingTarget();
      if (ts) tsTypeAnnotation();
      if (lx.tok == Token::Assign) fail(lx.start, "Rest parameter may not have a default initializer");
      if (lx.tok != Token::RParen) fail(lx.start, kRestParamLast);
      break;
    }
    scratch.push_back(ts ? tsParam() : parseBindingElement());
    if (lx.tok != Token::RParen) expect(Token::Comma);
  }
  fn->Params = take<Pattern>(m);
  next();
  finishParams(fn);
}

void Parser::finishParams(Function* fn) {
  fn->ParamCount = fn->Length = std::int64_t(fn->Params.size());
  fn->HasRest = fn->Rest != nullptr;
  fn->HasSimpleParams = fn->Rest == nullptr;
  bool sawDefault = false;
  for (std::size_t i = 0; i < fn->Params.size(); i++) {
    Pattern* p = fn->Params[i];
    if (!Is<Ident>(p)) fn->HasSimpleParams = false;
    if (Is<AssignPattern>(p) && !sawDefault) {
      fn->Length = std::int64_t(i);
      sawDefault = true;
    }
  }
  if (!lx.strict && fn->Kind == FuncKind::FuncNormal && fn->HasSimpleParams) return;
  std::vector<Ident*> names;
  for (Pattern* p : fn->Params) BoundNames(p, names);
  BoundNames(fn->Rest, names);
  if (names.size() < 2) return;
  std::unordered_set<std::string_view> seen;
  seen.reserve(names.size());
  for (Ident* id : names) {
    if (!seen.insert(id->Name).second) {
      fail(id->Pos, "Duplicate parameter name not allowed in this context");
    }
  }
}

BlockStmt* Parser::parseFunctionBody(Function* fn, bool outerStrict) {
  auto* b = make<BlockStmt>(lx.start);
  expect(Token::LBrace);
  std::size_t m = mark();
  parseDirectives(fn);
  while (lx.tok != Token::RBrace) {
    if (lx.tok == Token::EOF_) unexpected();
    poll(scratch.size() - m);
    if (Stmt* s = parseStatementListItem()) scratch.push_back(s);
  }
  b->Body = take<Stmt>(m);
  lx.strict = outerStrict;
  next();
  return done(b);
}

Expr* Parser::parseArrowBody(std::int64_t start, List<Pattern> params, Pattern* rest,
                             bool isAsync, bool noIn) {
  expect(Token::Arrow);
  auto* fn = make<Function>(start);
  fn->Params = params;
  fn->Rest = rest;
  fn->Kind = FuncKind::FuncArrow;
  fn->IsArrow = true;
  fn->IsAsync = isAsync;
  fn->IsStrict = lx.strict;
  finishParams(fn);
  Saved saved = enterFunction(fn);
  if (lx.tok == Token::LBrace) {
    fn->Body = parseFunctionBody(fn, saved.strict);
  } else {
    fn->ExprBody = parseAssign(noIn);
  }
  leaveFunction(fn, saved);
  return done(fn);
}

std::string_view Parser::parseClassMemberKey(ClassMember* mem) {
  std::int64_t ks = lx.start;
  Expr* key;
  bool computed = false;
  if (lx.tok == Token::PrivateName) {
    auto* pn = make<PrivateName>(ks);
    pn->End = lx.end;
    pn->Name = lx.val;
    if (pn->Name == "constructor") {
      fail(ks, "Classes may not have a private field named '#constructor'");
    }
    next();
    key = pn;
  } else {
    std::tie(key, computed) = parsePropertyKey();
  }
  mem->Key = key;
  mem->Computed = computed;
  std::string_view keyText;
  if (!computed) {
    if (auto* id = As<Ident>(key)) keyText = id->Name;
    if (auto* str = As<StringLit>(key)) keyText = str->Value;
  }
  if (mem->Static && keyText == "prototype") {
    fail(ks, "Classes may not have a static property named 'prototype'");
  }
  return keyText;
}

Class* Parser::parseClass(bool nameRequired) {
  Nest nest(*this);
  auto* c = make<Class>(lx.start);
  bool savedStrict = lx.strict;
  lx.strict = true;
  expect(Token::Class);
  if (lx.tok == Token::Ident || lx.tok == Token::Let) {
    c->Name = parseBindingIdent();
  } else if (nameRequired) {
    unexpected();
  }
  if (ts && lx.tok == Token::Lt) tsTypeParams();
  if (lx.tok == Token::Extends) {
    next();
    c->Super = parseLeftHandSide();
  }
  if (ts) tsClassHeritage();
  expect(Token::LBrace);
  struct PrivateDecl {
    ClassMemberKind kind;
    bool isStatic;
    bool paired;
  };
  std::unordered_map<std::string_view, PrivateDecl> privates;
  std::size_t m = mark();
  while (lx.tok != Token::RBrace) {
    if (lx.tok == Token::Semi) {
      next();
      continue;
    }
    ClassMember* mem = ts ? tsClassMember() : parseClassMember();
    if (!mem) continue;
    if (auto* fn = As<Function>(mem->Value); fn && fn->Kind == FuncKind::FuncClassCtor) {
      if (c->Ctor) fail(mem->Pos, "A class may only have one constructor");
      c->Ctor = fn;
    }
    if (auto* pn = As<PrivateName>(mem->Key)) {
      auto [it, fresh] = privates.try_emplace(pn->Name, PrivateDecl{mem->Kind, mem->Static, false});
      if (!fresh) {
        PrivateDecl& d = it->second;
        bool pair = (d.kind == ClassMemberKind::MemberGetter &&
                     mem->Kind == ClassMemberKind::MemberSetter) ||
                    (d.kind == ClassMemberKind::MemberSetter &&
                     mem->Kind == ClassMemberKind::MemberGetter);
        if (d.paired || d.isStatic != mem->Static || !pair) {
          fail(pn->Pos, "Identifier '#" + std::string(pn->Name) + "' has already been declared");
        }
        d.paired = true;
      }
    }
    scratch.push_back(mem);
  }
  c->Members = take<ClassMember>(m);
  lx.strict = savedStrict;
  next();
  return done(c);
}

ClassDecl* Parser::parseClassDecl(bool nameRequired) {
  Class* c = parseClass(nameRequired);
  auto* d = make<ClassDecl>(c->Pos);
  d->End = c->End;
  d->Class = c;
  return d;
}

ClassMember* Parser::parseClassMember() {
  auto* mem = make<ClassMember>(lx.start);
  if (lx.tok == Token::Static) {
    Peeked p = peek();
    if (!(p.tok == Token::LParen || p.tok == Token::Assign || p.tok == Token::Semi ||
          p.tok == Token::RBrace)) {
      mem->Static = true;
      next();
      if (lx.tok == Token::LBrace) {
        staticBlockBody(mem);
        return done(mem);
      }
    }
  }
  std::int64_t ms = lx.start;
  Modifiers mods = parseModifiers(true);
  FuncKind kind = mods.kind;
  bool isAsync = mods.isAsync, generator = mods.generator, modifier = mods.any;
  std::int64_t ks = lx.start;
  std::string_view keyText = parseClassMemberKey(mem);
  if (lx.tok == Token::LParen) {
    if (!mem->Static && keyText == "constructor") {
      if (kind == FuncKind::FuncGetter || kind == FuncKind::FuncSetter) {
        fail(ks, "Class constructor may not be an accessor");
      }
      if (isAsync) fail(ks, "Class constructor may not be an async method");
      if (generator) fail(ks, "Class constructor may not be a generator");
      kind = FuncKind::FuncClassCtor;
    }
    mem->Value = parseMethod(ms, mem->Key, mem->Computed, kind, isAsync, generator);
    mem->Kind = kind == FuncKind::FuncGetter   ? ClassMemberKind::MemberGetter
                : kind == FuncKind::FuncSetter ? ClassMemberKind::MemberSetter
                                               : ClassMemberKind::MemberMethod;
    return done(mem);
  }
  if (modifier) unexpected();
  if (keyText == "constructor") fail(ks, "Classes may not have a field named 'constructor'");
  mem->Kind = ClassMemberKind::MemberField;
  if (lx.tok == Token::Assign) {
    next();
    Function tmp;
    tmp.IsStrict = true;
    Saved saved = enterFunction(&tmp);
    mem->Value = parseAssign(false);
    leaveFunction(&tmp, saved);
  }
  semicolon();
  return done(mem);
}

}  // namespace zolt::syntax
