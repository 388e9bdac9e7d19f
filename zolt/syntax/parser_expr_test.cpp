// Expressions, functions, classes, the cover grammar and module items: error and acceptance
// tables, and the shapes of the trees the parser builds.
#include <gtest/gtest.h>

#include "zolt/syntax/parse_testing.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/regexp.h"
#include "zolt/syntax/walk.h"

namespace zolt::syntax {
namespace {

using namespace testing;

const std::string kUnary =
    "Unary operator used immediately before exponentiation expression. Parenthesis must be used "
    "to disambiguate operator precedence";

TEST(Expressions, Operators) {
  const Case cases[] = {
      {"a ?? b || c", "1:1: Unexpected token '||'"},
      {"a || b ?? c", "1:1: Unexpected token '?\?'"},
      {"a ?? b && c", "1:6: Unexpected token '?\?'"},
      {"(a ?? b) || c; a ?? (b && c)", kOk},
      {"-x ** 2", "1:1: " + kUnary},
      {"async function f() { await x ** 2 }", "1:22: " + kUnary},
      {"(-x) ** 2; 2 ** -x", kOk},
      {"delete x", kOk, "1:1: Delete of an unqualified identifier in strict mode."},
      {"delete (x)", kOk, "1:1: Delete of an unqualified identifier in strict mode."},
      {"class C { #p; m() { delete this.#p } }", "1:21: Private fields can not be deleted"},
      {"class C { #p; m() { delete this?.#p } }", "1:21: Private fields can not be deleted"},
      {"class C { #p; m() { delete this.#p.q } }", kOk},
      {"f() = 1; f() += 1", kOk, "1:1: Invalid left-hand side in assignment"},
      {"f() ?\?= 1", "1:1: Invalid left-hand side in assignment"},
      {"class A extends B { constructor() { super() = 1 } }",
       "1:37: Invalid left-hand side in assignment"},
      {"++f()", kOk, "1:3: Invalid left-hand side expression in prefix operation"},
      {"1++", "1:1: Invalid left-hand side expression in postfix operation"},
      {"a?.b = 1", "1:1: Invalid left-hand side in assignment"},
      {"x => x; async x => x; async (a, b) => a", kOk},
      {"let => 1", kOk, "1:5: Unexpected token '=>'"},
      {"async\n(a) => a", "2:5: Unexpected token '=>'"},
      {"x\n=> x", "2:1: Unexpected token '=>'"},
      {"async\nx => x", kOk},
      {"async (a = await 1) => a", "1:18: Unexpected number",
       "1:12: Illegal await-expression in formal parameters of async function"},
      {"async (await) => 1", "1:8: Unexpected reserved word", "1:13: Unexpected token ')'"},
      {"async await => 1", "1:7: Unexpected reserved word", "1:7: Unexpected reserved word"},
      {"function* g() { yield\n* x }", "2:1: Unexpected token '*'"},
      {"function* g() { (yield); [yield]; ({a: yield}); x ? yield : yield; }", kOk},
      // yield before , ? in and end of input takes no operand: what follows is left to the
      // enclosing expression, where ? and in cannot follow a yield
      {"function* g() { yield, yield }", kOk},
      {"function* g() { yield ? a : b }", "1:23: Unexpected token '?'"},
      {"function* g() { yield in o }", "1:23: Unexpected token 'in'"},
      {"function* g() { yield", "1:22: Unexpected end of input"},
      {"new.target", "1:1: new.target expression is not allowed here"},
      {"() => new.target", "1:7: new.target expression is not allowed here"},
      {"function f() { new.target }", kOk},
      {"class A { x = new.target; static { new.target } }", kOk},
      {"new a?.b()", "1:6: Invalid optional chain from new expression"},
      {"new a.b(); new tag`x`; new new C()()", kOk},
      {"a?.b`x`", "1:5: Invalid tagged template on optional chain"},
      {"a?.b.c`x`", "1:7: Invalid tagged template on optional chain"},
      {"new import(a)", "1:5: Cannot use new with import"},
      {"new import.meta.C()", "1:5: Cannot use 'import.meta' outside a module", kOk},
      {"class C { #x; m() { #x in o } }", kOk},
      {"class C { #x; m() { #x } }", "1:21: Unexpected token '#x'"},
      {"class C { #x; m() { 1 + #x in o } }", "1:25: Unexpected token '#x'"},
      {"class C { #x; m() { for (#x in o;;); } }", "1:26: Unexpected token '#x'"},
      {"`\\u{110000}`", "1:2: Undefined Unicode code-point"},
      {"tag`\\u{110000}`", kOk},
      {"`a${b}c${d}e`", kOk},
      {"`a${b c}`", "1:7: Unexpected identifier 'c'"},
      {"({a = 1} = {})", kOk},
      {"({a = 1})", "1:3: Invalid shorthand property initializer"},
      {"({get: 1, set() {}, async: 2, get})", kOk},
      {"({async\nfoo() {}})", "2:1: Unexpected identifier 'foo'"},
      {"({get *x() {}})", "1:7: Unexpected token '*'"},
      {"({1})", "1:3: Unexpected number"},
      {"({if})", "1:3: Unexpected token 'if'"},
      {"({let})", kOk, "1:3: Unexpected strict mode reserved word"},
      {"({[a]})", "1:3: Unexpected token '[a'"},
      {"import(a,)", kOk},
      {"import(a, b)", "1:11: import attribute syntax is not supported yet"},
      {"import(a, b,)", "1:11: import attribute syntax is not supported yet"},
      {"import(a, b, c)", "1:14: import() takes at most two arguments"},
      {"import.meta", "1:1: Cannot use 'import.meta' outside a module", kOk},
      {"import.foo", "1:8: Unexpected identifier 'foo'"},
      {"import.source", "1:1: import source is not supported yet"},
      {"super", "1:1: 'super' keyword unexpected here"},
      {"super?.x", "1:1: 'super' keyword unexpected here"},
      {"async function f() {}; (async function () {})", kOk},
      {"let", kOk, "1:4: Unexpected end of input"},
      {"/a(/u", "1:1: Invalid regular expression: /a(/u: Unterminated group"},
      {"x = /[z-a]/gi",
       "1:5: Invalid regular expression: /[z-a]/gi: Range out of order in "
       "character class"},
      {"/(?<a>.)\\k<a>[\\q{ab}]/v", kOk},
      {"/a/gg", "1:4: Invalid regular expression flags"},
      {"/a/uv", "1:4: Invalid regular expression flags"},
      {"/[/]/", kOk},
      {"/a\n/", "1:1: Invalid regular expression: missing /"},
      {"a\n/b/g", kOk},
      {"x = /=/", kOk},
  };
  checkAll(cases);
}

// A pattern checker for tests: refuses every pattern with a "(" and records what it was given.
struct SeenPattern {
  std::u16string units;
  RegexFlags flags;
};
std::vector<SeenPattern> seenPatterns;

base::Status refuseGroups(std::span<const char16_t> pattern, const RegexFlags& flags) {
  seenPatterns.push_back({std::u16string(pattern.begin(), pattern.end()), flags});
  for (char16_t u : pattern) {
    if (u == u'(') return std::unexpected(base::New("Unterminated group"));
  }
  return {};
}

struct RefusingChecker {
  RefusingChecker() {
    seenPatterns.clear();
    SetCheckForTesting(refuseGroups);
  }
  ~RefusingChecker() { SetCheckForTesting(nullptr); }
};

TEST(Expressions, RegexCheckMessages) {
  RefusingChecker guard;
  const std::string bad = "Invalid regular expression: ";
  const Case cases[] = {
      {"/a(/u", "1:1: " + bad + "/a(/u: Unterminated group"},
      {"x = /a(/ygm", "1:5: " + bad + "/a(/gmy: Unterminated group"},
      {"/(/yvsmigd", "1:1: " + bad + "/(/dgimsvy: Unterminated group"},
      {"f(1,\n /\xC3\xA9(/)", "2:2: " + bad + "/\xC3\xA9(/: Unterminated group"},
      {"/a/; /b(/", "1:6: " + bad + "/b(/: Unterminated group"},  // the first refused one
      {"/a/g; /[\\p{L}--x]/v", kOk},
  };
  checkAll(cases);
}

TEST(Expressions, RegexCheckFlags) {
  RefusingChecker guard;
  auto flagsOf = [](const std::string& src) {
    seenPatterns.clear();
    RunOnLargeStack(kParserStackBytes, [&] { EXPECT_EQ(outcome(src, false), kOk) << src; });
    EXPECT_EQ(seenPatterns.size(), 1u) << src;
    const RegexFlags& f = seenPatterns.empty() ? RegexFlags{} : seenPatterns.back().flags;
    std::string out;
    if (f.ignoreCase) out += 'i';
    if (f.multiline) out += 'm';
    if (f.dotAll) out += 's';
    if (f.unicode) out += 'u';
    if (f.unicodeSets) out += 'v';
    return out;
  };
  EXPECT_EQ(flagsOf("/[\\p{L}--x]/v"), "uv");  // unicode-sets implies unicode
  EXPECT_EQ(flagsOf("/a/u"), "u");
  EXPECT_EQ(flagsOf("/a/smi"), "ims");
  EXPECT_EQ(flagsOf("/a/dgy"), "");
  // The body reaches the checker as UTF-16: U+1F600 is a surrogate pair.
  flagsOf("/x\xF0\x9F\x98\x80/");
  ASSERT_FALSE(seenPatterns.empty());
  EXPECT_EQ(seenPatterns.back().units, u"x\U0001F600");
}

TEST(Expressions, CoverGrammar) {
  const Case cases[] = {
      {"() => 1; (a, b,) => 1; (...r) => r; ({a, b: [c]} = {}, d = 1) => 1", kOk},
      {"()", "1:2: Unexpected token ')'"},
      {"(a,)", "1:4: Unexpected token ')'"},
      {"(...r)", "1:6: Unexpected token ')'"},
      {"(...r, a) => 1", "1:6: Rest parameter must be last formal parameter"},
      {"((a)) => 1", "1:3: Invalid destructuring assignment target"},
      {"([(a)]) => 1", "1:4: Invalid destructuring assignment target"},
      {"[(a)] = [1]; ({b: (a)} = {})", kOk},
      {"[(a = 1)] = []", "1:3: Invalid destructuring assignment target"},
      {"[({a})] = []", "1:3: Invalid destructuring assignment target"},
      {"(a.b) => 1", "1:2: Malformed arrow function parameter list"},
      {"(1) => 1", "1:2: Malformed arrow function parameter list"},
      {"({a: b.c}) => 1", "1:6: Invalid destructuring assignment target"},
      {"async (...a,) => 1", "1:8: Rest parameter must be last formal parameter"},
      {"async (...a = 1) => 1", "1:8: Rest parameter may not have a default initializer"},
      {"async (a, ...b) => 1", kOk},
      {"[...a, b] = c", "1:2: Rest element must be last element"},
      {"[...a,] = c", "1:2: Rest element must be last element"},
      {"({...a, b} = c)", "1:3: Rest element must be last element"},
      {"({...{a}} = c)",
       "1:3: `...` must be followed by an assignable reference in assignment contexts"},
      {"[...[a, b]] = c", kOk},
      {"[...a = 1] = c", "1:2: Rest element may not have a default initializer"},
      {"({a() {}} = c)", "1:3: Invalid destructuring assignment target"},
      {"(a) = 1; [a.b, c[0]] = d", kOk},
      {"({a}) = 1", "1:2: Invalid left-hand side in assignment"},
      {"[eval] = a", kOk, "1:2: Unexpected eval or arguments in strict mode"},
      {"for ([a, b] of c); for ({a} in b);", kOk},
      {"for (a + b of c);", "1:6: Invalid left-hand side in for-of loop"},
  };
  checkAll(cases);
}

TEST(Functions, ParametersAndBodies) {
  const Case cases[] = {
      {"function f(a, a) {}", kOk, "1:15: Duplicate parameter name not allowed in this context"},
      {"function f(a, [a]) {}", "1:16: Duplicate parameter name not allowed in this context"},
      {"(a, a) => 1", "1:5: Duplicate parameter name not allowed in this context"},
      {"({m(a, a) {}})", "1:8: Duplicate parameter name not allowed in this context"},
      {"class C { m(a, a) {} }", "1:16: Duplicate parameter name not allowed in this context"},
      {"({get x(a) {}})", "1:8: Getter must not have any formal parameters."},
      {"({set x() {}})", "1:8: Setter must have exactly one formal parameter."},
      {"({set x(a, b) {}})", "1:8: Setter must have exactly one formal parameter."},
      {"({set x(...a) {}})", "1:12: Setter function argument must not be a rest parameter"},
      {"function f(...a = 1) {}", "1:17: Rest parameter may not have a default initializer"},
      {"function f(...a, b) {}", "1:16: Rest parameter must be last formal parameter"},
      {"(function* yield() {})", "1:12: Unexpected strict mode reserved word"},
      {"function* yield() {}", kOk, "1:11: Unexpected strict mode reserved word"},
      {"(async function await() {})", "1:17: Unexpected reserved word"},
      {"function f() {", "1:15: Unexpected end of input"},
      {"function () {}", "1:10: Unexpected token '('"},
      {"function* g() { function yield() {} }", "1:26: Unexpected strict mode reserved word"},
      {"async function f() { var await; }", "1:26: Unexpected reserved word"},
  };
  checkAll(cases);
}

TEST(Classes, Members) {
  const Case cases[] = {
      {"class A { constructor() {} constructor() {} }",
       "1:28: A class may only have one constructor"},
      {"class A { static constructor() {} 'constructor'() {} }", kOk},
      {"class A { get constructor() {} }", "1:15: Class constructor may not be an accessor"},
      {"class A { async constructor() {} }", "1:17: Class constructor may not be an async method"},
      {"class A { *constructor() {} }", "1:12: Class constructor may not be a generator"},
      {"class A { static prototype() {} }",
       "1:18: Classes may not have a static property named 'prototype'"},
      {"class A { static 'prototype' = 1 }",
       "1:18: Classes may not have a static property named 'prototype'"},
      {"class A { static ['prototype'] = 1; prototype() {} }", kOk},
      {"class A { constructor = 1 }", "1:11: Classes may not have a field named 'constructor'"},
      {"class A { static constructor = 1 }",
       "1:18: Classes may not have a field named 'constructor'"},
      {"class A { #constructor() {} }",
       "1:11: Classes may not have a private field named '#constructor'"},
      {"class A { get #x() {} set #x(v) {} }", kOk},
      {"class A { get #x() {} set #x(v) {} #x }",
       "1:36: Identifier '#x' has already been declared"},
      {"class A { get #x() {} static set #x(v) {} }",
       "1:34: Identifier '#x' has already been declared"},
      {"class A { static = 1; get; set = 2; async }", kOk},
      {"class A { async\n m() {} }", kOk},
      {"class A { get\n m() {} }", kOk},
      {"class A { x y }", "1:13: Unexpected identifier 'y'"},
      {"class A { static { return; } }", "1:20: Illegal return statement"},
      {"class A { static { await; } }", "1:25: Unexpected token ';'"},
      {"class A extends B {}", kOk},
      {"class let {}", "1:7: let is disallowed as a lexically bound name"},
      {"class yield {}", "1:7: Unexpected strict mode reserved word"},
      {"class static {}", "1:7: Unexpected strict mode reserved word"},
      {"class {}", "1:7: Unexpected token '{'"},
      {"(class {})", kOk},
  };
  checkAll(cases);
}

TEST(Modules, ImportsAndExports) {
  const Case cases[] = {
      {"import {a as b, 'x-y' as c} from 'm'", "", kOk},
      {"import {'x-y'} from 'm'", "", "1:9: Unexpected token 'x-y'"},
      {"import {default} from 'm'", "", "1:9: Unexpected token 'default'"},
      {"import json from './a.json' with { type: 'json' }", "",
       "1:29: import attribute syntax is not supported yet"},
      {"import defer * as ns from 'm'", "", "1:1: import defer is not supported yet"},
      {"import source x from 'm'", "", "1:1: import source is not supported yet"},
      {"import source from from 'm'", "", "1:1: import source is not supported yet"},
      {"import source from 'm'", "", kOk},
      {"import d, * as ns from 'm'; import e, {a} from 'm'", "", kOk},
      {"import * from 'm'", "", "1:10: Unexpected identifier 'from'"},
      {"export {a as 'x-y'}; var a", "", kOk},
      {"export {'x-y'}", "", "1:9: Unexpected token 'x-y'"},
      {"export {'x-y'} from 'm'; export {default} from 'm'", "", kOk},
      {"export * as ns from 'm'", "", kOk},
      {"export * as ns;", "", "1:15: Unexpected token ';'"},
      {"export {'\\uD800'} from 'm'", "",
       "1:9: Invalid module export name: contains unpaired surrogate"},
      {"export default async function () {}", "", kOk},
      {"export default class {}", "", kOk},
      {"export function () {}", "", "1:17: Unexpected token '('"},
      {"export default async () => 1;", "", kOk},
      {"var {a, ...let} = o", kOk, "1:12: let is disallowed as a lexically bound name"},
      {"var eval", kOk, "1:5: Unexpected eval or arguments in strict mode"},
      {"let {a, ...let} = o", "1:12: let is disallowed as a lexically bound name"},
      {"var {...a, b} = o", "1:10: Rest element must be last element"},
      {"var [...a,] = o", "1:10: Rest element must be last element"},
      {"var [...[a, b]] = o", kOk},
      {"var {...{a}} = o", "1:9: Unexpected token '{'"},
      {"var {1: x} = o", kOk},
      {"var {1} = o", "1:6: Unexpected number"},
  };
  checkAll(cases);
}

// ---- tree shapes ----

// The node's children in walk order.
std::vector<Node*> children(Node* n) {
  std::vector<Node*> out;
  Inspect(n, [&](Node* c) {
    if (c == n) return true;
    out.push_back(c);
    return false;
  });
  return out;
}

// A compact S-expression of a subtree.
std::string dump(Node* n) {
  if (!n) return "_";
  std::string head(NodeKindName(n->kind));
  if (auto* id = As<Ident>(n)) return std::string(id->Name);
  if (auto* pn = As<PrivateName>(n)) return "#" + std::string(pn->Name);
  if (auto* num = As<NumberLit>(n)) return std::to_string(std::int64_t(num->Value));
  if (auto* s = As<StringLit>(n)) return "'" + std::string(s->Value) + "'";
  if (auto* b = As<BinaryExpr>(n)) head = std::string(TokenText(b->Op));
  if (auto* l = As<LogicalExpr>(n)) head = std::string(TokenText(l->Op));
  if (auto* m = As<MemberExpr>(n); m && m->Optional) head += "?";
  if (auto* c = As<CallExpr>(n); c && c->Optional) head += "?";
  if (auto* v = As<VarDecl>(n)) head += " " + std::string(String(v->Kind));
  if (auto* u = As<UpdateExpr>(n)) head += std::string(" ") + (u->Prefix ? "prefix" : "postfix");
  if (auto* c = As<Class>(n); c && c->Super) head += " extends=" + dump(c->Super);
  if (auto* i = As<ImportDecl>(n); i && i->Default) head += " default=" + dump(i->Default);
  if (auto* i = As<ImportDecl>(n); i && i->Namespace) head += " ns=" + dump(i->Namespace);
  if (auto* e = As<ExportAll>(n); e && e->As) head += " as=" + dump(e->As);
  std::string out = "(" + head;
  for (Node* c : children(n)) out += " " + dump(c);
  return out + ")";
}

std::shared_ptr<Script> parsedScript(const std::string& src) {
  auto r = ParseScript("t.js", src);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : nullptr;
}

Node* firstExpr(Script* s) { return Cast<ExprStmt>(s->Body[0])->X; }

TEST(Trees, Shapes) {
  struct Shape {
    std::string src, tree;
  };
  const Shape shapes[] = {
      {"a - b - c", "(- (- a b) c)"},
      {"a ** b ** c", "(** a (** b c))"},
      {"a + b * c", "(+ a (* b c))"},
      {"a?.b.c()", "(OptChain (CallExpr (MemberExpr (MemberExpr? a b) c)))"},
      {"(a?.b).c", "(MemberExpr (OptChain (MemberExpr? a b)) c)"},
      {"new new C()()", "(NewExpr (NewExpr C))"},
      {"[a,,b]", "(ArrayLit a b)"},
      {"({a = 1} = {})",
       "(AssignExpr (ObjectPattern (PatternProp a (AssignPattern a 1))) "
       "(ObjectLit))"},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.src);
    auto tree = parsedScript(s.src);
    ASSERT_TRUE(tree);
    EXPECT_EQ(dump(firstExpr(tree.get())), s.tree);
  }
  auto arr = parsedScript("[a,,b]; [a,]; [,]; [...a,]");
  auto lits = [&](int i) { return Cast<ArrayLit>(Cast<ExprStmt>(arr->Body[i])->X); };
  EXPECT_EQ(lits(0)->Elems.size(), 3u);
  EXPECT_EQ(lits(1)->Elems.size(), 1u);
  EXPECT_EQ(lits(2)->Elems.size(), 1u);
  EXPECT_EQ(lits(2)->Elems[0], nullptr);
  EXPECT_TRUE(lits(3)->restComma);
}

// Whole programs: the statements the parser splits a source into.
TEST(Trees, StatementShapes) {
  struct Shape {
    std::string src, tree;
    bool module = false;
  };
  const Shape shapes[] = {
      {"let\nx = 1", "(VarDecl let (Declarator x 1))"},
      {"if (a) let\nx = 1", "(IfStmt a (ExprStmt let)) (ExprStmt (AssignExpr x 1))"},
      {"do x; while (a) y", "(DoWhileStmt (ExprStmt x) a) (ExprStmt y)"},
      {"while (a) { break\nfoo }", "(WhileStmt a (BlockStmt (BreakStmt) (ExprStmt foo)))"},
      {"for (var x = 1 in o);", "(ForInOfStmt (VarDecl var (Declarator x 1)) o (EmptyStmt))"},
      {"a\n++b", "(ExprStmt a) (ExprStmt (UpdateExpr prefix b))"},
      {"a++\nb", "(ExprStmt (UpdateExpr postfix a)) (ExprStmt b)"},
      {"class A extends B {}", "(ClassDecl (Class extends=B A B))"},
      {"async\nfunction f() {}", "(ExprStmt async) (FuncDecl (Function f (BlockStmt)))"},
      {"function* g() { yield, yield }",
       "(FuncDecl (Function g (BlockStmt (ExprStmt (SeqExpr (YieldExpr) (YieldExpr))))))"},
      {"class C { #x; y = #x in o }",
       "(ClassDecl (Class C (ClassMember #x) (ClassMember y (in #x o))))"},
      {"export * as ns from 'm'", "(ExportAll as=ns ns 'm')", true},
      {"export * from 'm'", "(ExportAll 'm')", true},
      {"import source from 'm'", "(ImportDecl default=source source 'm')", true},
      {"export default async () => 1", "(ExportDefault (Function 1))", true},
  };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.src);
    std::string got;
    RunOnLargeStack(kParserStackBytes, [&] {
      std::shared_ptr<Program> p;
      if (s.module) {
        auto r = ParseModule("t.js", s.src);
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        if (r) p = *r;
      } else {
        auto r = ParseScript("t.js", s.src);
        EXPECT_TRUE(r) << (r ? "" : r.error().message());
        if (r) p = *r;
      }
      if (!p) return;
      for (Node* st : p->Body) got += (got.empty() ? "" : " ") + dump(st);
    });
    EXPECT_EQ(got, s.tree);
  }
}

TEST(Trees, FunctionFacts) {
  auto t = parsedScript(
      "function f(a, b = 1, c) {} function g(...r) {} function h(a, {b}, c = 1, d) {}");
  auto fn = [&](int i) { return Cast<FuncDecl>(t->Body[i])->Func; };
  EXPECT_EQ(fn(0)->Length, 1);
  EXPECT_EQ(fn(0)->ParamCount, 3);
  EXPECT_FALSE(fn(0)->HasSimpleParams);
  EXPECT_EQ(fn(1)->Length, 0);
  EXPECT_TRUE(fn(1)->HasRest);
  EXPECT_FALSE(fn(1)->HasSimpleParams);
  EXPECT_EQ(fn(2)->Length, 2);
}

TEST(Trees, ObjectLiteralRecords) {
  // A recorded duplicate is refused once the tree is resolved, at the second property.
  EXPECT_EQ(outcome("({__proto__: 1, '__proto__': 2})", false),
            "1:17: Duplicate __proto__ fields are not allowed in object literals");
  auto t = parsedScript("({__proto__: 1, __proto__}); ({__proto__: 1, ['__proto__']: 2})");
  auto obj = [&](int i) { return Cast<ObjectLit>(Cast<ExprStmt>(t->Body[i])->X); };
  EXPECT_EQ(obj(0)->dupProto, 0);
  EXPECT_EQ(obj(1)->dupProto, 0);
  auto props = parsedScript("({get: 1, set() {}, async: 2, get})");
  auto* o = Cast<ObjectLit>(firstExpr(props.get()));
  ASSERT_EQ(o->Props.size(), 4u);
  EXPECT_EQ(o->Props[0]->Kind, PropKind::PropInit);
  EXPECT_EQ(o->Props[1]->Kind, PropKind::PropMethod);
  EXPECT_EQ(o->Props[2]->Kind, PropKind::PropInit);
  EXPECT_EQ(o->Props[3]->Kind, PropKind::PropShorthand);
}

TEST(Trees, TaggedTemplateWithInvalidEscape) {
  auto t = parsedScript("tag`a\\u{110000}${x}b`");
  auto* tt = Cast<TaggedTemplate>(firstExpr(t.get()));
  ASSERT_EQ(tt->Quasi->Quasis.size(), 2u);
  EXPECT_EQ(tt->Quasi->Quasis[0].Cooked, kUndefinedCooked);
  EXPECT_EQ(tt->Quasi->Quasis[0].Raw, "a\\u{110000}");
  EXPECT_EQ(tt->Quasi->Quasis[1].Cooked, "b");
}

TEST(Trees, ClassMembers) {
  auto t = parsedScript("class A { static = 1; get; set = 2; async\n m() {} get\n n() {} }");
  auto* c = Cast<ClassDecl>(t->Body[0])->Class;
  ASSERT_EQ(c->Members.size(), 6u);
  std::vector<std::string> names;
  for (ClassMember* m : c->Members) names.emplace_back(Cast<Ident>(m->Key)->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"static", "get", "set", "async", "m", "n"}));
  EXPECT_EQ(c->Members[4]->Kind, ClassMemberKind::MemberMethod);
  EXPECT_EQ(c->Members[5]->Kind, ClassMemberKind::MemberGetter);
  auto ctor = parsedScript("class A { 'constructor'() {} }");
  EXPECT_NE(Cast<ClassDecl>(ctor->Body[0])->Class->Ctor, nullptr);
}

TEST(Trees, SloppyIfFunctionIsWrappedInABlock) {
  auto t = parsedScript("if (a) function f() {}");
  auto* b = As<BlockStmt>(Cast<IfStmt>(t->Body[0])->Then);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->Body.size(), 1u);
  EXPECT_TRUE(Is<FuncDecl>(b->Body[0]));
  EXPECT_EQ(b->Pos, 7);
}

TEST(Trees, ScriptStrictFlagAndSpans) {
  auto t = parsedScript("'use strict'; x");
  EXPECT_TRUE(t->Strict);
  EXPECT_EQ(t->End, 15);
  auto s = parsedScript("x = 1 ;");
  EXPECT_FALSE(s->Strict);
  EXPECT_EQ(s->Body[0]->End, 7);
  EXPECT_EQ(Cast<ExprStmt>(s->Body[0])->X->End, 5);
}

}  // namespace
}  // namespace zolt::syntax
