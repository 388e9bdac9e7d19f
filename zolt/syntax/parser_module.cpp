// Module items (import and export declarations) and binding patterns.
#include "base/utf8.h"
#include "zolt/syntax/parser_impl.h"

namespace zolt::syntax {

namespace {
constexpr std::string_view kNotYet = " is not supported yet";
}

// The names of `export { a as b }` without a source are local bindings: each must have been an
// unescaped identifier (kinds holds the token kind each name was read as).
void Parser::checkLocalExports(List<ExportSpec> specs, const std::vector<Token>& kinds) {
  for (std::size_t i = 0; i < specs.size(); i++) {
    Ident* local = specs[i]->Local;
    if (kinds[i] == Token::EscapedKeyword) {
      fail(local->Pos, "Keyword must not contain escaped characters");
    }
    if (kinds[i] != Token::Ident) {
      fail(local->Pos, "Unexpected token '" + std::string(local->Name) + "'");
    }
  }
}

Stmt* Parser::parseModuleItem() {
  if (lx.tok == Token::Export) {
    if (isModule) return parseExport();
    unexpected();
  }
  if (lx.tok == Token::Import) {
    Peeked p = peek();
    if (p.tok != Token::LParen && p.tok != Token::Dot) {
      if (isModule) return parseImport();
      fail(lx.start, "Cannot use import statement outside a module");
    }
  }
  return parseStatementListItem();
}

StringLit* Parser::parseModuleSource() {
  if (lx.tok != Token::String) unexpected();
  auto* lit = make<StringLit>(lx.start);
  lit->Value = lx.val;
  next();
  done(lit);
  if (lx.tok == Token::With) fail(lx.start, std::string("import attribute syntax").append(kNotYet));
  return lit;
}

Ident* Parser::parseModuleExportName() {
  if (lx.tok == Token::String) {
    if (!base::utf8::Valid(lx.val)) {
      fail(lx.start, "Invalid module export name: contains unpaired surrogate");
    }
    Ident* id = identFromToken();
    next();
    return id;
  }
  return parseIdentifierName();
}

Ident* Parser::parseIdentifierName() {
  if (lx.tok != Token::Ident && lx.tok != Token::EscapedKeyword && !IsKeyword(lx.tok)) {
    unexpected();
  }
  Ident* id = identFromToken();
  next();
  return id;
}

Ident* Parser::parseBindingIdent() {
  if (lx.strict && lx.tok == Token::Let) {
    fail(lx.start, "let is disallowed as a lexically bound name");
  }
  if (lx.tok != Token::Ident && lx.tok != Token::Let) unexpected();
  Ident* id = identFromToken();
  checkBindingName(id);
  next();
  return id;
}

void Parser::checkBindingName(Ident* id) {
  if (lx.strict && (id->Name == "eval" || id->Name == "arguments") &&
      !(ts && tsx->st.ambient > 0)) {
    fail(id->Pos, "Unexpected eval or arguments in strict mode");
  }
}

Stmt* Parser::parseImport() {
  std::int64_t s = lx.start;
  next();
  if (ts) return tsImport(s);
  auto* decl = make<ImportDecl>(s);
  if (lx.tok == Token::String) {
    decl->Source = parseModuleSource();
    semicolon();
    return done(decl);
  }
  bool needSpecs = true;
  if (lx.tok == Token::Ident) {
    Peeked p = peek();
    if (isWord("defer") && p.tok == Token::Mul) {
      fail(s, std::string("import defer").append(kNotYet));
    }
    if (isWord("source") && p.tok == Token::Ident && !(p.val == "from" && !p.escaped)) {
      fail(s, std::string("import source").append(kNotYet));
    }
    decl->Default = parseBindingIdent();
    if (lx.tok != Token::Comma) return finishImport(s, decl);
    next();
  }
  if (lx.tok == Token::Mul) {
    next();
    if (!isWord("as")) unexpected();
    next();
    decl->Namespace = parseBindingIdent();
    return finishImport(s, decl);
  }
  if (lx.tok == Token::LBrace && needSpecs) {
    next();
    std::size_t m = mark();
    while (lx.tok != Token::RBrace) {
      auto* spec = make<ImportSpec>(lx.start);
      Token kind = lx.tok;
      spec->Imported = parseModuleExportName();
      if (isWord("as")) {
        next();
        spec->Local = parseBindingIdent();
      } else {
        if (kind == Token::EscapedKeyword) {
          fail(spec->Pos, "Keyword must not contain escaped characters");
        }
        if (kind != Token::Ident) {
          fail(spec->Pos, "Unexpected token '" + std::string(spec->Imported->Name) + "'");
        }
        checkBindingName(spec->Imported);
        spec->Local = spec->Imported;
      }
      scratch.push_back(done(spec));
      if (lx.tok != Token::RBrace) expect(Token::Comma);
    }
    decl->Specs = take<ImportSpec>(m);
    next();
    return finishImport(s, decl);
  }
  unexpected();
}

Stmt* Parser::finishImport(std::int64_t start, ImportDecl* decl) {
  if (!isWord("from")) unexpected();
  next();
  if (isWord("from") && decl->Default && decl->Default->Name == "source" && decl->Specs.empty() &&
      !decl->Namespace) {
    fail(start, std::string("import source").append(kNotYet));
  }
  decl->Source = parseModuleSource();
  semicolon();
  return done(decl);
}

Stmt* Parser::parseExport() {
  std::int64_t s = lx.start;
  next();
  if (ts) {
    auto [st, handled] = tsExport(s);
    if (handled) return st;
  }
  switch (lx.tok) {
    case Token::LBrace: {
      next();
      auto* st = make<ExportNamed>(s);
      std::size_t m = mark();
      std::vector<Token> kinds;
      while (lx.tok != Token::RBrace) {
        auto* spec = make<ExportSpec>(lx.start);
        kinds.push_back(lx.tok);
        spec->Local = parseModuleExportName();
        spec->Exported = spec->Local;
        if (isWord("as")) {
          next();
          spec->Exported = parseModuleExportName();
        }
        scratch.push_back(done(spec));
        if (lx.tok != Token::RBrace) expect(Token::Comma);
      }
      st->Specs = take<ExportSpec>(m);
      next();
      if (isWord("from")) {
        next();
        st->Source = parseModuleSource();
      } else {
        checkLocalExports(st->Specs, kinds);
      }
      semicolon();
      return done(st);
    }
    case Token::Mul: {
      next();
      auto* st = make<ExportAll>(s);
      if (isWord("as")) {
        next();
        st->As = parseModuleExportName();
      }
      if (!isWord("from")) unexpected();
      next();
      st->Source = parseModuleSource();
      semicolon();
      return done(st);
    }
    case Token::Default:
      return parseExportDefault(s);
    default:
      break;
  }
  auto* st = make<ExportDecl>(s);
  if (isWord("async")) {
    Peeked p = peek();
    if (p.tok != Token::Function || p.nlBefore) unexpected();
    std::int64_t as = lx.start;
    next();
    st->Decl = parseFunctionDecl(as, true, true);
  } else if (lx.tok == Token::Class) {
    st->Decl = parseClassDecl(true);
  } else if (lx.tok == Token::Function) {
    st->Decl = parseFunctionDecl(lx.start, false, true);
  } else if (lx.tok == Token::Var) {
    st->Decl = parseVarDeclStmt(DeclKind::Var);
  } else if (lx.tok == Token::Let) {
    st->Decl = parseVarDeclStmt(DeclKind::Let);
  } else if (lx.tok == Token::Const) {
    st->Decl = parseVarDeclStmt(DeclKind::Const);
  } else {
    unexpected();
  }
  return done(st);
}

Stmt* Parser::parseExportDefault(std::int64_t start) {
  next();
  auto* st = make<ExportDefault>(start);
  if (isWord("async")) {
    Peeked p = peek();
    if (p.tok == Token::Function && !p.nlBefore) {
      std::int64_t as = lx.start;
      next();
      st->Decl = parseFunctionDecl(as, true, false);
      return done(st);
    }
  }
  if (lx.tok == Token::Class) {
    st->Decl = parseClassDecl(false);
  } else if (lx.tok == Token::Function) {
    st->Decl = parseFunctionDecl(lx.start, false, false);
  } else {
    st->Decl = parseAssign(false);
    semicolon();
  }
  return done(st);
}

// ---- binding patterns ----

Pattern* Parser::parseBindingTarget() {
  Nest nest(*this);
  if (lx.tok == Token::LBrace) return parseObjectBindingPattern();
  if (lx.tok == Token::LBrack) return parseArrayBindingPattern();
  return parseBindingIdent();
}

Pattern* Parser::parseBindingElement() {
  std::int64_t s = lx.start;
  Pattern* target = parseBindingTarget();
  if (lx.tok != Token::Assign) return target;
  next();
  auto* ap = make<AssignPattern>(s);
  ap->Target = target;
  ap->Default = parseAssign(false);
  return done(ap);
}

Pattern* Parser::parseObjectBindingPattern() {
  auto* op = make<ObjectPattern>(lx.start);
  next();
  std::size_t m = mark();
  for (;;) {
    if (lx.tok == Token::RBrace) {
      next();
      break;
    }
    if (lx.tok == Token::Ellipsis) {
      next();
      op->Rest = parseBindingIdent();
      if (lx.tok != Token::RBrace) fail(lx.start, "Rest element must be last element");
      next();
      break;
    }
    auto* prop = make<PatternProp>(lx.start);
    Token first = lx.tok;
    auto [key, computed] = parsePropertyKey();
    prop->Key = key;
    prop->Computed = computed;
    if (lx.tok == Token::Colon) {
      next();
      prop->Value = parseBindingElement();
    } else {
      if (!(first == Token::Ident || (first == Token::Let && !lx.strict))) {
        unexpectedAt(first, prop->Pos,
                     std::string_view(lx.src + prop->Pos, std::size_t(prevEnd - prop->Pos)));
      }
      auto* keyId = Cast<Ident>(key);
      checkBindingName(keyId);
      Ident* value = copyIdent(keyId);
      prop->Value = value;
      if (lx.tok == Token::Assign) {
        next();
        auto* ap = make<AssignPattern>(value->Pos);
        ap->Target = value;
        ap->Default = parseAssign(false);
        prop->Value = done(ap);
      }
    }
    scratch.push_back(done(prop));
    if (lx.tok != Token::RBrace) expect(Token::Comma);
  }
  op->Props = take<PatternProp>(m);
  return done(op);
}

Pattern* Parser::parseArrayBindingPattern() {
  auto* ap = make<ArrayPattern>(lx.start);
  next();
  std::size_t m = mark();
  for (;;) {
    if (lx.tok == Token::RBrack) {
      next();
      break;
    }
    if (lx.tok == Token::Comma) {
      next();
      scratch.push_back(nullptr);
      continue;
    }
    if (lx.tok == Token::Ellipsis) {
      next();
      ap->Rest = parseBindingTarget();
      if (lx.tok != Token::RBrack) fail(lx.start, "Rest element must be last element");
      next();
      break;
    }
    scratch.push_back(parseBindingElement());
    if (lx.tok != Token::RBrack) expect(Token::Comma);
  }
  ap->Elems = take<Pattern>(m);
  return done(ap);
}

}  // namespace zolt::syntax
