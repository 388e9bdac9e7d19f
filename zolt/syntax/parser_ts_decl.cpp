// TypeScript mode: declarations without run-time meaning (read and dropped), the ones that
// would need generated code (refused), TypeScript class members and parameters, and the
// TypeScript forms of imports and exports.
#include "zolt/syntax/parser_impl.h"

namespace zolt::syntax {

namespace {

constexpr std::string_view kBadEscapedKeyword = "Keyword must not contain escaped characters";

// Restores a value when the scope ends.
template <typename T>
struct Restore {
  T& ref;
  T saved;
  explicit Restore(T& r) : ref(r), saved(r) {}
  ~Restore() { ref = saved; }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;
};

bool isDeclarationWord(std::string_view v) {
  return v == "type" || v == "global" || v == "module" || v == "namespace" || v == "declare" ||
         v == "abstract";
}

bool canStartExportName(Token t) {
  return t == Token::Ident || t == Token::EscapedKeyword || t == Token::String || IsKeyword(t);
}

}  // namespace

// ---- statement-level declarations ----

std::pair<Stmt*, int> Parser::tsDeclaration() {
  std::int64_t s = lx.start;
  if (lx.tok == Token::Ident && (lx.escaped || !isDeclarationWord(lx.val))) return {nullptr, 0};
  Restore<bool> rec(tsx->st.recTop);
  tsx->st.recTop = tsAtTop(s);
  bool ambient = tsx->st.ambient > 0;
  Peeked n = peek();
  switch (lx.tok) {
    case Token::Ident: {
      if (n.nlBefore) return {nullptr, 0};
      std::string_view v = lx.val;
      if (v == "type") {
        if (n.tok != Token::Ident) return {nullptr, 0};
        tsTypeAlias();
        return {nullptr, 1};
      }
      if (v == "global") {
        if (n.tok != Token::LBrace) return {nullptr, 0};
        if (!ambient) {
          fail(s,
               "Augmentations for the global scope can only be directly nested in external "
               "modules or ambient module declarations.");
        }
        next();
        tsModuleBody();
        return {nullptr, 2};
      }
      if (v == "module" || v == "namespace") {
        if (n.tok != Token::Ident && n.tok != Token::String) return {nullptr, 0};
        return {nullptr, tsNamespace()};
      }
      if (v == "declare") {
        if (!tsDeclareAhead()) return {nullptr, 0};
        return tsDeclare();
      }
      // abstract
      if (n.tok != Token::Class) return {nullptr, 0};
      next();
      ClassDecl* c = parseClassDecl(true);
      if (ambient) {
        tsRecord(c->Class->Name->Name, kTsValueName);
        return {nullptr, 2};
      }
      return {c, 3};
    }
    case Token::Const:
      if (n.tok != Token::Enum) return {nullptr, 0};
      if (!ambient) tsUnsupported(s, "A TypeScript const enum");
      next();
      tsRecord(tsEnum(), kTsValueName);
      return {nullptr, 2};
    case Token::Enum:
      if (!ambient) tsUnsupported(s, "A TypeScript enum");
      tsRecord(tsEnum(), kTsValueName);
      return {nullptr, 2};
    case Token::Interface:
      if (n.tok != Token::Ident || n.nlBefore) return {nullptr, 0};
      tsInterface();
      return {nullptr, 1};
    default:
      return {nullptr, 0};
  }
}

Stmt* Parser::tsSingleDeclaration() {
  std::int64_t s = lx.start;
  if (isWord("abstract")) {
    Peeked n = peek();
    if (n.tok == Token::Class && !n.nlBefore) {
      next();
      unexpected();
    }
  }
  auto [st, code] = tsDeclaration();
  if (code == 0) return nullptr;
  return done(make<EmptyStmt>(s));
}

bool Parser::tsDeclareAhead() {
  Peeked n = peek();
  switch (n.tok) {
    case Token::Ident:
      return tsLook([&] {
        next();
        if (lx.escaped) return false;
        std::string_view v = lx.val;
        return v == "type" || v == "async" || v == "global" || v == "module" || v == "abstract" ||
               v == "namespace";
      });
    case Token::Class:
    case Token::Const:
    case Token::Enum:
    case Token::Function:
    case Token::Var:
    case Token::Interface:
    case Token::Let:
      return true;
    default:
      return false;
  }
}

std::pair<Stmt*, int> Parser::tsDeclare() {
  std::int64_t s = lx.start;
  next();
  if (tsAtTop(s)) tsx->st.top = lx.start + 1;
  struct Ambient {
    TsState& st;
    explicit Ambient(TsState& state) : st(state) { st.ambient++; }
    ~Ambient() { st.ambient--; }
  } ambient(tsx->st);
  if (isWord("async")) {
    std::int64_t f = lx.start;
    next();
    tsAmbientFunction(f, true);
    return {nullptr, 2};
  }
  switch (lx.tok) {
    case Token::Class: {
      ClassDecl* c = parseClassDecl(true);
      tsRecord(c->Class->Name->Name, kTsValueName);
      return {nullptr, 2};
    }
    case Token::Const:
      if (peek().tok == Token::Enum) break;
      [[fallthrough]];
    case Token::Var:
    case Token::Let:
      tsAmbientVar();
      return {nullptr, 2};
    case Token::Function:
      tsAmbientFunction(lx.start, false);
      return {nullptr, 2};
    default:
      break;
  }
  auto r = tsDeclaration();
  if (r.second == 0) unexpected();
  return r;
}

void Parser::tsAmbientVar() {
  std::vector<Ident*> names;
  do {
    next();
    Pattern* target = parseBindingTarget();
    names.clear();
    BoundNames(target, names);
    for (Ident* id : names) tsRecord(id->Name, kTsValueName);
    tsDeclaratorType(target);
    if (lx.tok == Token::Assign) {
      next();
      parseAssign(false);
    }
  } while (lx.tok == Token::Comma);
  semicolon();
}

void Parser::tsAmbientFunction(std::int64_t start, bool isAsync) {
  tsx->st.bodiless = true;
  FuncDecl* d = parseFunctionDecl(start, isAsync, true);
  tsRecord(d->Func->Name->Name, kTsValueName);
}

Stmt* Parser::tsFunctionDecl(std::int64_t start, bool isAsync, bool nameRequired) {
  tsx->st.bodiless = true;
  FuncDecl* d = parseFunctionDecl(start, isAsync, nameRequired);
  return d->Func->Body ? d : nullptr;
}

bool Parser::tsFunctionTail(bool bodiless) {
  if (lx.tok == Token::Colon) {
    next();
    tsReturnType();
  }
  if (!bodiless || lx.tok == Token::LBrace) return false;
  if (lx.tok == Token::EOF_ || lx.tok == Token::RBrace || lx.tok == Token::Semi || lx.nlBefore) {
    semicolon();
    return true;
  }
  return false;
}

void Parser::tsInterface() {
  next();
  std::string_view name = tsBindingName();
  if (lx.tok == Token::Lt) tsTypeParams();
  if (lx.tok == Token::Extends) {
    do {
      next();
      tsHeritage();
    } while (lx.tok == Token::Comma);
  }
  tsTypeLiteral();
  tsRecord(name, kTsTypeName);
}

void Parser::tsHeritage() {
  tsEntityName();
  if (lx.tok == Token::Lt) tsTypeArgs();
}

void Parser::tsTypeAlias() {
  next();
  std::string_view name = tsBindingName();
  if (lx.tok == Token::Lt) tsTypeParams();
  expect(Token::Assign);
  tsType();
  semicolon();
  tsRecord(name, kTsTypeName);
}

std::string_view Parser::tsEnum() {
  expect(Token::Enum);
  std::string_view name = tsBindingName();
  expect(Token::LBrace);
  while (lx.tok != Token::RBrace) {
    tsPropertyName();
    if (lx.tok == Token::Assign) {
      next();
      parseAssign(false);
    }
    if (lx.tok != Token::Comma) break;
    next();
  }
  expect(Token::RBrace);
  return name;
}

int Parser::tsNamespace() {
  std::int64_t s = lx.start;
  next();
  bool ambient = tsx->st.ambient > 0;
  if (lx.tok != Token::String) {
    std::string_view name = tsBindingName();
    while (lx.tok == Token::Dot) {
      next();
      tsBindingName();
    }
    bool values = tsModuleBody();
    if (!values) {
      tsRecord(name, ambient ? kTsValueName : kTsTypeName);
      return 1;
    }
    if (ambient) {
      tsRecord(name, kTsValueName);
      return 2;
    }
    tsUnsupported(s, "A TypeScript namespace with values");
  }
  if (!ambient) fail(s, "Only ambient modules can use quoted names.");
  next();
  if (lx.tok == Token::LBrace) {
    tsModuleBody();
  } else {
    semicolon();
  }
  return 2;
}

bool Parser::tsModuleBody() {
  Nest nest(*this);
  auto& st = tsx->st;
  std::size_t nsLen = st.ns.size();
  st.ns.push_back(nullptr);
  struct Leave {
    Parser& p;
    std::size_t nsLen;
    bool recTop;
    ~Leave() {
      p.tsx->st.recTop = recTop;
      if (p.tsx->st.ns.size() > nsLen) p.tsx->st.ns.resize(nsLen);
    }
  } leave{*this, nsLen, st.recTop};
  st.recTop = false;
  expect(Token::LBrace);
  bool values = false;
  for (std::size_t n = 0; lx.tok != Token::RBrace; n++) {
    if (lx.tok == Token::EOF_) unexpected();
    poll(n);
    if (tsModuleItem()) {
      if (tsx->st.ambient == 0) return true;
      values = true;
    }
  }
  next();
  return values;
}

bool Parser::tsModuleItem() {
  bool ambient = tsx->st.ambient > 0;
  bool exported = false;
  if (lx.tok == Token::Export) {
    std::int64_t s = lx.start;
    Peeked n = peek();
    if (n.tok == Token::Import) {
      next();
      next();
      Ident* id = parseBindingIdent();
      tsImportEquals(s, id, false, true);
      return true;
    }
    if (!ambient && n.tok == Token::LBrace) {
      next();
      return tsLocalExports();
    }
    if (ambient &&
        ((n.tok == Token::Ident && !n.escaped && n.val == "as") || n.tok == Token::LBrace ||
         n.tok == Token::Mul || n.tok == Token::Assign || n.tok == Token::Default)) {
      parseExport();
      return true;
    }
    next();
    exported = true;
  }
  if (lx.tok == Token::Import) {
    if (ambient) {
      parseImport();
      return exported;
    }
    std::int64_t s = lx.start;
    next();
    bool typeOnly = false;
    if (isWord("type") && peek().tok == Token::Ident) {
      next();
      typeOnly = true;
    }
    Ident* id = parseBindingIdent();
    tsImportEquals(s, id, typeOnly, false);
    return exported && !typeOnly;
  }
  auto [st, code] = tsDeclaration();
  if (code != 0) return code != 1;
  if (!ambient) return true;
  switch (lx.tok) {
    case Token::Const:
    case Token::Var:
    case Token::Let:
      tsAmbientVar();
      break;
    case Token::Function:
      tsAmbientFunction(lx.start, false);
      break;
    default:
      parseStatementListItem();
      break;
  }
  return true;
}

bool Parser::tsLocalExports() {
  expect(Token::LBrace);
  bool values = false;
  while (lx.tok != Token::RBrace) {
    TsSpec sp = tsSpecifier(false);
    if (!sp.typeOnly && !tsTypeNamed(sp.first->Name)) values = true;
    if (lx.tok != Token::Comma) break;
    next();
  }
  expect(Token::RBrace);
  semicolon();
  return values;
}

bool Parser::tsTypeNamed(std::string_view name) {
  for (TsNames* t : tsx->st.ns) {
    if (!t) continue;
    auto it = t->find(name);
    if (it != t->end() && (it->second & kTsTypeName)) return true;
  }
  return tsx->info->Flags(name) & kTsTypeName;
}

// ---- parameters, variables and classes ----

void Parser::tsThisParam() {
  if (lx.tok != Token::This) return;
  next();
  tsTypeAnnotation();
  if (lx.tok != Token::RParen) expect(Token::Comma);
}

Pattern* Parser::tsParam() {
  std::int64_t s = lx.start;
  if (isWord("readonly") || isWord("override") || lx.tok == Token::Private ||
      lx.tok == Token::Protected || lx.tok == Token::Public) {
    if (tsModifier()) tsUnsupported(lx.start, "A parameter property");
  }
  Pattern* target = parseBindingTarget();
  if (lx.tok == Token::Question) next();
  tsTypeAnnotation();
  if (lx.tok != Token::Assign) return target;
  next();
  auto* ap = make<AssignPattern>(s);
  ap->Target = target;
  ap->Default = parseAssign(false);
  return done(ap);
}

void Parser::tsDeclaratorType(Pattern* target) {
  if (Is<Ident>(target) && lx.tok == Token::Not && !lx.nlBefore) next();
  tsTypeAnnotation();
}

void Parser::tsClassHeritage() {
  if (lx.tok == Token::Lt) tsTypeArgs();
  if (lx.tok == Token::Implements) {
    do {
      next();
      tsHeritage();
    } while (lx.tok == Token::Comma);
  }
}

ClassMember* Parser::tsClassMember() {
  auto* m = make<ClassMember>(lx.start);
  bool isAsync = false, declared = false, abstract = false, generator = false;
  std::int64_t p = lx.start;
  for (;;) {
    Peeked n = peek();
    if (lx.tok == Token::Static) {
      if (!m->Static && n.tok == Token::LBrace) return tsStaticBlock(m);
      if (!m->Static && tsCanFollowModifier(n.tok)) {
        m->Static = true;
        next();
        continue;
      }
      break;
    }
    if (n.nlBefore || !tsCanFollowModifier(n.tok)) break;
    if (isWord("async")) {
      isAsync = true;
      p = lx.start;
    } else if (isWord("declare")) {
      declared = true;
    } else if (isWord("abstract")) {
      abstract = true;
    } else if (isWord("accessor")) {
      tsUnsupported(lx.start, "An accessor field");
    } else if (!(isWord("override") || isWord("readonly") || lx.tok == Token::Private ||
                 lx.tok == Token::Protected || lx.tok == Token::Public)) {
      break;
    }
    next();
  }
  if (!isAsync) p = lx.start;
  if (lx.tok == Token::Mul) {
    next();
    generator = true;
  }
  FuncKind kind = FuncKind::FuncMethod;
  if (!generator && tsAccessorAhead()) {
    kind = isWord("set") ? FuncKind::FuncSetter : FuncKind::FuncGetter;
    next();
  }
  if (lx.tok == Token::LBrack && !generator && kind == FuncKind::FuncMethod &&
      tsLook([&] { return tsIndexSignatureAhead(); })) {
    tsIndexSignature();
    if (lx.tok == Token::Comma) {
      next();
    } else {
      semicolon();
    }
    return nullptr;
  }
  std::int64_t ks = lx.start;
  std::string_view keyText = parseClassMemberKey(m);
  bool optional = false;
  if (lx.tok == Token::Question) {
    next();
    optional = true;
  }
  if (generator || lx.tok == Token::LParen || lx.tok == Token::Lt) {
    if (!m->Static && keyText == "constructor") {
      if (kind == FuncKind::FuncGetter || kind == FuncKind::FuncSetter) {
        fail(ks, "Class constructor may not be an accessor");
      }
      if (isAsync) fail(ks, "Class constructor may not be an async method");
      if (generator) fail(ks, "Class constructor may not be a generator");
      kind = FuncKind::FuncClassCtor;
    }
    tsx->st.bodiless = true;
    Function* fn = parseMethod(p, m->Key, m->Computed, kind, isAsync, generator);
    if (!fn->Body) return nullptr;
    if (abstract) fail(ks, "An abstract method cannot have an implementation.");
    if (declared) fail(m->Pos, "'declare' modifier cannot appear on a method with a body.");
    m->Value = fn;
    m->Kind = kind == FuncKind::FuncGetter   ? ClassMemberKind::MemberGetter
              : kind == FuncKind::FuncSetter ? ClassMemberKind::MemberSetter
                                             : ClassMemberKind::MemberMethod;
    return done(m);
  }
  if (isAsync || kind != FuncKind::FuncMethod) unexpected();
  if (keyText == "constructor") fail(ks, "Classes may not have a field named 'constructor'");
  if (!optional && !lx.nlBefore && lx.tok == Token::Not) next();
  tsTypeAnnotation();
  m->Kind = ClassMemberKind::MemberField;
  if (lx.tok == Token::Assign) {
    next();
    Function tmp;
    tmp.IsStrict = true;
    Saved saved = enterFunction(&tmp);
    m->Value = parseAssign(false);
    leaveFunction(&tmp, saved);
  }
  semicolon();
  done(m);
  return declared || abstract ? nullptr : m;
}

ClassMember* Parser::tsStaticBlock(ClassMember* m) {
  m->Static = true;
  next();
  staticBlockBody(m);
  return done(m);
}

// ---- imports and exports ----

Stmt* Parser::tsImport(std::int64_t s) {
  Restore<bool> rec(tsx->st.recTop);
  tsx->st.recTop = tsAtTop(s);
  auto* d = make<ImportDecl>(s);
  if (lx.tok == Token::String) {
    d->Source = parseModuleSource();
    semicolon();
    return done(d);
  }
  bool typeOnly = false;
  if (isWord("type")) {
    Peeked n = peek();
    bool from = n.tok == Token::Ident && !n.escaped && n.val == "from";
    if ((n.tok == Token::Ident && !from) || n.tok == Token::LBrace || n.tok == Token::Mul) {
      typeOnly = true;
    } else if (from) {
      typeOnly = tsLook([&] {
        next();
        next();
        return isWord("from") || lx.tok == Token::Assign;
      });
    }
    if (typeOnly) next();
  }
  if (lx.tok == Token::Ident) {
    if (!typeOnly) {
      Peeked n = peek();
      if (isWord("defer") && n.tok == Token::Mul) {
        fail(s, "import defer is not supported yet");
      }
      if (isWord("source") && n.tok == Token::Ident && !(n.val == "from" && !n.escaped)) {
        fail(s, "import source is not supported yet");
      }
    }
    Ident* name = parseBindingIdent();
    if (lx.tok != Token::Comma && !isWord("from")) {
      tsImportEquals(s, name, typeOnly, false);
      return nullptr;
    }
    if (typeOnly) {
      tsRecord(name->Name, kTsTypeName);
    } else {
      d->Default = name;
    }
    if (lx.tok != Token::Comma) return tsFinishImport(s, d);
    next();
  }
  if (lx.tok == Token::LBrace) {
    next();
    std::size_t m = mark();
    while (lx.tok != Token::RBrace) {
      std::int64_t t = lx.start;
      TsSpec sp = tsSpecifier(true);
      if (typeOnly || sp.typeOnly) {
        tsRecord(sp.second->Name, kTsTypeName);
      } else {
        auto* spec = make<ImportSpec>(t);
        spec->Imported = sp.first;
        spec->Local = sp.second;
        scratch.push_back(done(spec));
      }
      if (lx.tok != Token::RBrace) expect(Token::Comma);
    }
    d->Specs = take<ImportSpec>(m);
    next();
  } else {
    if (lx.tok != Token::Mul) unexpected();
    next();
    if (!isWord("as")) unexpected();
    next();
    Ident* ns = parseBindingIdent();
    if (typeOnly) {
      tsRecord(ns->Name, kTsTypeName);
    } else {
      d->Namespace = ns;
    }
  }
  return tsFinishImport(s, d);
}

Stmt* Parser::tsFinishImport(std::int64_t s, ImportDecl* d) {
  finishImport(s, d);
  if (d->Default || d->Namespace || !d->Specs.empty()) return d;
  return nullptr;
}

void Parser::tsImportEquals(std::int64_t s, Ident* name, bool typeOnly, bool exported) {
  expect(Token::Assign);
  bool ambient = tsx->st.ambient > 0;
  if (isWord("require") && peek().tok == Token::LParen) {
    next();
    next();
    if (lx.tok != Token::String) unexpected();
    next();
    expect(Token::RParen);
    semicolon();
    if (!typeOnly && !ambient) tsUnsupported(s, "import = require");
  } else {
    tsEntityName();
    semicolon();
    if (exported && !ambient) tsUnsupported(s, "export import");
  }
  if (!tsx->st.recTop) return;
  if (typeOnly) {
    tsx->info->names[std::string(name->Name)] |= kTsTypeName;
  } else if (!ambient && !exported) {
    tsx->info->aliases.push_back(name);
  }
}

Ident* Parser::tsSpecifierLocal(bool isImport) {
  return isImport ? parseBindingIdent() : parseModuleExportName();
}

Parser::TsSpec Parser::tsSpecifier(bool isImport) {
  Token c = lx.tok;
  std::int64_t cs = lx.start, ce = lx.end;
  TsSpec r;
  r.first = parseModuleExportName();
  Ident* local = nullptr;
  bool settled = false;
  if (c == Token::Ident && r.first->Name == "type" && ce - cs == 4) {
    if (isWord("as")) {
      Ident* second = parseIdentifierName();
      if (isWord("as")) {
        Ident* third = parseIdentifierName();
        if (canStartExportName(lx.tok)) {
          local = tsSpecifierLocal(isImport);
          r.typeOnly = true;
          r.first = second;
        } else {
          local = third;
        }
      } else if (canStartExportName(lx.tok)) {
        local = tsSpecifierLocal(isImport);
      } else {
        r.typeOnly = true;
        r.first = second;
        local = second;
      }
      settled = true;
    } else if (canStartExportName(lx.tok)) {
      c = lx.tok;
      r.first = parseModuleExportName();
      r.typeOnly = true;
    }
  }
  if (!settled && isWord("as")) {
    next();
    local = tsSpecifierLocal(isImport);
  }
  if (!local) {
    if (isImport) {
      if (c == Token::EscapedKeyword) fail(r.first->Pos, kBadEscapedKeyword);
      if (c != Token::Ident) {
        fail(r.first->Pos, "Unexpected token '" + std::string(r.first->Name) + "'");
      }
      checkBindingName(r.first);
    }
    local = r.first;
  } else if (isImport) {
    checkBindingName(local);
  }
  r.second = local;
  return r;
}

std::pair<Stmt*, bool> Parser::tsExport(std::int64_t s) {
  if (lx.tok == Token::Div || lx.tok == Token::DivAssign) return {nullptr, false};
  Restore<bool> rec(tsx->st.recTop);
  tsx->st.recTop = tsAtTop(s);
  bool ambient = tsx->st.ambient > 0;
  if (tsx->st.recTop) tsx->st.top = lx.start + 1;
  auto exportDecl = [&](Stmt* d) -> std::pair<Stmt*, bool> {
    if (!d) return {nullptr, true};
    auto* x = make<ExportDecl>(s);
    x->Decl = d;
    return {done(x), true};
  };
  auto exportDefault = [&](Stmt* d) -> std::pair<Stmt*, bool> {
    if (!d) return {nullptr, true};
    auto* x = make<ExportDefault>(s);
    x->Decl = d;
    return {done(x), true};
  };
  Peeked n = peek();
  auto nIs = [&](std::string_view w) { return n.tok == Token::Ident && !n.escaped && n.val == w; };
  switch (lx.tok) {
    case Token::LBrace:
      return {tsExportClause(s), true};
    case Token::Assign:
      if (!ambient) tsUnsupported(s, "export =");
      next();
      parseAssign(false);
      semicolon();
      return {nullptr, true};
    case Token::Var:
    case Token::Let:
      if (!ambient) break;
      tsAmbientVar();
      return {nullptr, true};
    case Token::Const:
      if (!ambient || n.tok == Token::Enum) break;
      tsAmbientVar();
      return {nullptr, true};
    case Token::Default:
      if (n.tok == Token::Interface) {
        next();
        tsInterface();
        return {nullptr, true};
      }
      if (nIs("abstract") && tsLook([&] {
            next();
            next();
            return lx.tok == Token::Class && !lx.nlBefore;
          })) {
        next();
        next();
        return exportDefault(parseClassDecl(false));
      }
      if (n.tok == Token::Function) {
        next();
        return exportDefault(tsFunctionDecl(lx.start, false, false));
      }
      if (nIs("async") && tsLook([&] {
            next();
            next();
            return lx.tok == Token::Function && !lx.nlBefore;
          })) {
        next();
        std::int64_t as = lx.start;
        next();
        return exportDefault(tsFunctionDecl(as, true, false));
      }
      return {nullptr, false};
    case Token::Function:
      return exportDecl(tsFunctionDecl(lx.start, false, true));
    case Token::Import: {
      next();
      Ident* id = parseBindingIdent();
      tsImportEquals(s, id, false, true);
      return {nullptr, true};
    }
    case Token::Ident:
      if (isWord("type") && (n.tok == Token::LBrace || n.tok == Token::Mul)) {
        next();
        if (lx.tok == Token::Mul) {
          next();
          if (isWord("as")) {
            next();
            parseModuleExportName();
          }
          if (!isWord("from")) unexpected();
          next();
          parseModuleSource();
          semicolon();
        } else {
          tsExportClause(s);
        }
        return {nullptr, true};
      }
      if (isWord("as") && nIs("namespace")) {
        if (!ambient) tsUnsupported(s, "export as namespace");
        next();
        next();
        tsIdentName();
        semicolon();
        return {nullptr, true};
      }
      if (isWord("async") && n.tok == Token::Function && !n.nlBefore) {
        std::int64_t as = lx.start;
        next();
        return exportDecl(tsFunctionDecl(as, true, true));
      }
      break;
    default:
      break;
  }
  auto [st, code] = tsDeclaration();
  if (code == 0) return {nullptr, false};
  return exportDecl(st);
}

Stmt* Parser::tsExportClause(std::int64_t s) {
  next();
  auto* x = make<ExportNamed>(s);
  std::size_t m = mark();
  std::vector<Token> kinds;
  while (lx.tok != Token::RBrace) {
    std::int64_t t = lx.start;
    Token c = lx.tok;
    TsSpec sp = tsSpecifier(false);
    if (!sp.typeOnly) {
      auto* spec = make<ExportSpec>(t);
      spec->Local = sp.first;
      spec->Exported = sp.second;
      scratch.push_back(done(spec));
      kinds.push_back(c);
    }
    if (lx.tok != Token::RBrace) expect(Token::Comma);
  }
  x->Specs = take<ExportSpec>(m);
  next();
  if (isWord("from")) {
    next();
    x->Source = parseModuleSource();
  } else {
    checkLocalExports(x->Specs, kinds);
  }
  semicolon();
  done(x);
  return x->Specs.empty() ? nullptr : x;
}

}  // namespace zolt::syntax
