// The scope resolver: redeclarations, hoisting and the sloppy block-function rule, lookup,
// TDZ and capture facts, separate body scopes, the arguments object, classes, module records
// and eval code.
#include "zolt/syntax/scope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zolt/syntax/eval.h"
#include "zolt/syntax/parse_testing.h"
#include "zolt/syntax/ts_info.h"
#include "zolt/syntax/walk.h"

namespace zolt::syntax {
namespace {

using namespace testing;

template <typename T>
std::shared_ptr<T> resolved(const std::string& src) {
  std::shared_ptr<T> out;
  RunOnLargeStack(kParserStackBytes, [&] {
    base::Result<std::shared_ptr<T>> r;
    if constexpr (std::is_same_v<T, Module>) {
      r = ParseModule("t.js", src);
    } else {
      r = ParseScript("t.js", src);
    }
    EXPECT_TRUE(r) << src << ": " << (r ? "" : r.error().message());
    if (r) out = *r;
  });
  return out;
}
auto script(const std::string& src) { return resolved<Script>(src); }
auto module(const std::string& src) { return resolved<Module>(src); }

// The first function node with that name (declarations, expressions and methods).
Function* fnNamed(Node* root, std::string_view name) {
  Function* found = nullptr;
  Inspect(root, [&](Node* n) {
    if (auto* f = As<Function>(n); f && !found && f->Name && f->Name->Name == name) found = f;
    return !found;
  });
  return found;
}

// Every identifier node with that name, in walk order.
std::vector<Ident*> idents(Node* root, std::string_view name) {
  std::vector<Ident*> out;
  Inspect(root, [&](Node* n) {
    if (auto* id = As<Ident>(n); id && id->Name == name) out.push_back(id);
    return true;
  });
  return out;
}

std::vector<std::string> bindingNames(const Scope* s) {
  std::vector<std::string> out;
  for (const Binding* b : s->Bindings) out.emplace_back(b->Name);
  return out;
}

using Names = std::vector<std::string>;

// ---- declarations and hoisting ----

TEST(Scopes, Redeclarations) {
  const Case cases[] = {
      {"var a; var a;", kOk},
      {"function f(a) { var a; }", kOk},
      {"let a; var a;", "1:12: Identifier 'a' has already been declared"},
      {"var a; let a;", "1:12: Identifier 'a' has already been declared"},
      {"{ let a; { var a; } }", "1:7: Identifier 'a' has already been declared"},
      {"for (let a;;) { var a; }", "1:10: Identifier 'a' has already been declared"},
      {"switch (0) { case 1: let a; default: var a; }",
       "1:26: Identifier 'a' has already been declared"},
      {"{ function a() {} var a; }", "1:12: Identifier 'a' has already been declared"},
      {"var a; function a() {}", kOk, "1:17: Identifier 'a' has already been declared"},
      {"function a() {} function a() {}", kOk, "1:26: Identifier 'a' has already been declared"},
      {"{ function f() {} function f() {} }", kOk,
       "1:28: Identifier 'f' has already been declared"},
      {"{ async function f() {} function f() {} }",
       "1:34: Identifier 'f' has already been declared"},
      {"{ function f() {} function* f() {} }", "1:29: Identifier 'f' has already been declared"},
      {"'use strict'; { function f() {} function f() {} }",
       "1:42: Identifier 'f' has already been declared"},
      {"let a, a;", "1:8: Identifier 'a' has already been declared"},
      {"const a = 1; class a {}", "1:20: Identifier 'a' has already been declared"},
      {"try {} catch (e) { let e; }", "1:24: Identifier 'e' has already been declared"},
      {"try {} catch (e) { function e() {} }", "1:29: Identifier 'e' has already been declared"},
      {"try {} catch (e) { var e; }", kOk},
      {"try {} catch (e) { for (var e of []); }", kOk},
      {"try {} catch ([e]) { for (var e of []); }",
       "1:20: Identifier 'e' has already been declared"},
      {"try {} catch (e) { for (var e in {}); }", kOk},
      {"try {} catch ([e]) { var e; }", "1:20: Identifier 'e' has already been declared"},
      {"try {} catch ({a, a}) {}", "1:19: Identifier 'a' has already been declared"},
      {"function f(a = 1) { let a; }", "1:25: Identifier 'a' has already been declared"},
      {"function f(a) { let a; }", "1:21: Identifier 'a' has already been declared"},
      {"(a) => { const a = 1; }", "1:16: Identifier 'a' has already been declared"},
      {"export default 1; export default 2;", "", "1:19: Duplicate export of 'default'"},
      {"export default function () {} export default class {}", "",
       "1:31: Duplicate export of 'default'"},
  };
  checkAll(cases);
}

TEST(Scopes, MergedDeclarations) {
  auto s = script("var a; var a; var b; function b() {}");
  ASSERT_TRUE(s);
  EXPECT_EQ(bindingNames(s->Scope), (Names{"a", "b"}));
  EXPECT_EQ(s->Scope->Lookup("b")->Kind, BindKind::BindFunction);
  EXPECT_EQ(s->Scope->Funcs.size(), 1u);
  auto f = script("function g(a) { var a; function a() {} }");
  Function* g = fnNamed(f.get(), "g");
  EXPECT_EQ(bindingNames(g->Scope), (Names{"a"}));
  EXPECT_EQ(g->Scope->Lookup("a")->Kind, BindKind::BindParam);
  EXPECT_TRUE(g->Scope->Lookup("a")->Assigned);
}

TEST(Scopes, SloppyBlockFunctions) {
  auto s = script("{ function f() {} function f() {} }");
  auto* block = Cast<BlockStmt>(s->Body[0]);
  ASSERT_TRUE(block->Scope);
  EXPECT_EQ(bindingNames(block->Scope), (Names{"f"}));
  EXPECT_EQ(block->Scope->Funcs.size(), 2u);

  // Sloppy block functions also get a var binding in the script beside the block binding.
  auto b = script("{ function f() {} } f;");
  Binding* var = b->Scope->Lookup("f");
  ASSERT_TRUE(var);
  EXPECT_EQ(var->Kind, BindKind::BindVar);
  EXPECT_TRUE(var->AnnexB);
  Binding* inner = Cast<BlockStmt>(b->Body[0])->Scope->Lookup("f");
  EXPECT_TRUE(inner->AnnexB);
  EXPECT_EQ(idents(b.get(), "f").back()->Binding, var);

  struct NoVar {
    std::string src;
    std::string name;
  };
  const NoVar none[] = {
      {"let f; { function f() {} }", "f"},
      {"{ let f; { function f() {} } }", "f"},
      {"{ function* f() {} }", "f"},
      {"{ async function f() {} }", "f"},
      {"'use strict'; { function f() {} }", "f"},
      {"try {} catch ({f}) { { function f() {} } }", "f"},
      {"for (let f of []) { function f() {} }", "f"},
  };
  for (const auto& c : none) {
    SCOPED_TRACE(c.src);
    auto t = script(c.src);
    ASSERT_TRUE(t);
    Binding* top = t->Scope->Lookup(c.name);
    EXPECT_TRUE(!top || top->Kind != BindKind::BindVar);
  }
  // Modules never get the var binding.
  auto m = module("{ function f() {} }");
  EXPECT_FALSE(m->Scope->Lookup("f"));

  // In a sloppy function, parameters and "arguments" keep block functions in their block.
  auto fs = script("function g(p) { { function p() {} function arguments() {} function q() {} } }");
  Function* g = fnNamed(fs.get(), "g");
  EXPECT_EQ(bindingNames(g->Scope), (Names{"p", "q"}));
  EXPECT_EQ(g->Scope->Lookup("p")->Kind, BindKind::BindParam);
  EXPECT_FALSE(g->Scope->Lookup("q")->AnnexB);  // set only without a parameter scope
  auto sa = script("{ function arguments() {} }");
  EXPECT_TRUE(sa->Scope->Lookup("arguments"));
}

TEST(Scopes, LookupIndexAndDeepScopes) {
  std::string src = "var a0";
  for (int i = 1; i < 12; i++) src += ", a" + std::to_string(i);
  src += ";";
  auto s = script(src);
  ASSERT_TRUE(s->Scope->names);
  for (int i = 0; i < 12; i++) {
    Binding* b = s->Scope->Lookup("a" + std::to_string(i));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Slot, i);
  }
  EXPECT_FALSE(s->Scope->Lookup("zz"));
  auto small = script("var a, b, c, d, e, f, g, h;");
  EXPECT_FALSE(small->Scope->names);

  // A name used 40 scopes below its declaration, twice, and a global used as deep.
  std::string deep = "let x = 1;";
  for (int i = 0; i < 40; i++) deep += "{ let y" + std::to_string(i) + ";";
  deep += "x; x; g; g;";
  for (int i = 0; i < 40; i++) deep += "}";
  auto d = script(deep);
  ASSERT_TRUE(d);
  auto xs = idents(d.get(), "x");
  ASSERT_EQ(xs.size(), 3u);
  EXPECT_EQ(xs[1]->Binding, d->Scope->Lookup("x"));
  EXPECT_EQ(xs[2]->Binding, d->Scope->Lookup("x"));
  for (Ident* g : idents(d.get(), "g")) EXPECT_EQ(g->Binding, nullptr);
}

// ---- TDZ, capture and assignment facts ----

struct TDZCase {
  std::string src;
  bool module;
  std::string name;  // a top-level binding of the program
  bool needsTDZ;
};

TEST(Scopes, TemporalDeadZone) {
  const TDZCase cases[] = {
      {"let a = a;", false, "a", true},
      {"let a = 1; a;", false, "a", false},
      {"let f = () => a; let a = 1;", false, "a", true},
      {"let a = 1; let f = () => a;", false, "a", false},
      {"function f() { return a; } let a = 1;", false, "a", false},
      {"f(); function f() { return a; } let a = 1;", false, "a", true},
      {"g(); function g() { f(); } function f() { return a; } let a = 1;", false, "a", true},
      {"function g() { f(); } function f() { return a; } let a = 1; g();", false, "a", false},
      {"let a = 1; f(); function f() { return a; }", false, "a", false},
      {"import x from 'm'; export function f() { return a; } let a = 1;", true, "a", true},
      {"export function f() { return a; } let a = 1;", true, "a", false},
      {"await 0; export function f() { return a; } let a = 1;", true, "a", true},
      {"class C extends C {}", false, "C", false},
      {"const c = class {}; c;", false, "c", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    std::shared_ptr<Program> p;
    if (c.module) {
      p = module(c.src);
    } else {
      p = script(c.src);
    }
    ASSERT_TRUE(p);
    Binding* b = p->Scope->Lookup(c.name);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->NeedsTDZ, c.needsTDZ);
  }
  // A module compiled for early exports treats exported functions as callable from the start.
  RunOnLargeStack(kParserStackBytes, [&] {
    auto early = ParseModule(
        "t.js", std::make_shared<const std::string>("export function f() { return a; } let a = 1;"),
        false, true);
    ASSERT_TRUE(early);
    EXPECT_TRUE((*early)->Scope->Lookup("a")->NeedsTDZ);
  });
  // Every reference to a switch-case let, and the loop variable on the right of its own head.
  auto sw = script("switch (0) { case 0: let a = 1; a; }");
  EXPECT_TRUE(Cast<SwitchStmt>(sw->Body[0])->Scope->Lookup("a")->NeedsTDZ);
  auto fo = script("for (let x of x) {}");
  EXPECT_TRUE(Cast<ForInOfStmt>(fo->Body[0])->Scope->Lookup("x")->NeedsTDZ);
  auto fo2 = script("for (let x of []) { x; }");
  EXPECT_FALSE(Cast<ForInOfStmt>(fo2->Body[0])->Scope->Lookup("x")->NeedsTDZ);
  // The inner class name is uninitialised in its own heritage and computed keys.
  for (const char* src :
       {"class C extends C {}", "class C { [C] = 1 }", "(class C { [C]() {} })"}) {
    SCOPED_TRACE(src);
    auto t = script(src);
    Class* c = nullptr;
    Inspect(t.get(), [&](Node* n) {
      if (!c) c = As<Class>(n);
      return !c;
    });
    ASSERT_TRUE(c && c->NameBinding);
    EXPECT_TRUE(c->NameBinding->NeedsTDZ);
  }
}

TEST(Scopes, CaptureAndAssignment) {
  auto s = script("let a = 1, b = {}; var c; c = 2; function f() { a; } for (var d of []) {}");
  Binding* a = s->Scope->Lookup("a");
  EXPECT_TRUE(a->Captured);
  EXPECT_TRUE(a->Assigned);
  EXPECT_FALSE(a->Reassigned);
  EXPECT_TRUE(a->NonNullInit);
  EXPECT_TRUE(s->Scope->Lookup("b")->NonNullInit);
  EXPECT_FALSE(s->Scope->Lookup("b")->Captured);
  EXPECT_TRUE(s->Scope->Lookup("c")->Reassigned);
  EXPECT_TRUE(s->Scope->Lookup("d")->Assigned);
  auto n = script("let a = null, b = x, [c] = [1]; let d;");
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_FALSE(n->Scope->Lookup(name)->NonNullInit) << name;
  }
  EXPECT_FALSE(n->Scope->Lookup("d")->Assigned);
  EXPECT_TRUE(n->Scope->Lookup("c")->Assigned);
  // A with object used from a nested function is captured; used in place it is not.
  auto w = script("with (o) { x; } with (o) { (function () { x; }); }");
  EXPECT_FALSE(Cast<WithStmt>(w->Body[0])->Scope->Bindings[0]->Captured);
  EXPECT_TRUE(Cast<WithStmt>(w->Body[1])->Scope->Bindings[0]->Captured);
  EXPECT_EQ(Cast<WithStmt>(w->Body[1])->Scope->Bindings[0]->Name, "%with");
}

// ---- functions ----

TEST(Scopes, SeparateBodyScopes) {
  auto s = script(
      "function f(a = b) { var b; } function g(a = 1) { var c; } "
      "(function h(a = 1) { var d; }); function k(a = eval('')) {} "
      "function m(a = 1) { eval(''); } function n(a = 1) { function q() { eval(''); } }");
  Function* f = fnNamed(s.get(), "f");
  ASSERT_TRUE(f->Body->Scope);
  EXPECT_EQ(bindingNames(f->Body->Scope), (Names{"b"}));
  EXPECT_EQ(f->Body->Scope->Parent, f->Scope);
  Function* g = fnNamed(s.get(), "g");
  EXPECT_FALSE(g->Body->Scope);
  EXPECT_EQ(bindingNames(g->Scope), (Names{"a", "c"}));
  EXPECT_EQ(g->Scope->Lookup("c")->Slot, 1);
  Function* h = fnNamed(s.get(), "h");
  EXPECT_EQ(bindingNames(h->Scope), (Names{"a", "h", "d"}));
  EXPECT_TRUE(fnNamed(s.get(), "k")->Body->Scope);
  EXPECT_TRUE(fnNamed(s.get(), "m")->Body->Scope);
  EXPECT_FALSE(fnNamed(s.get(), "n")->Body->Scope);

  // A named function expression whose body declares its own name.
  auto e = script("(function f() { var f; }); (function g(a = 1) { var g; });");
  Function* fe = fnNamed(e.get(), "f");
  EXPECT_FALSE(fe->SelfBinding);
  EXPECT_EQ(fe->Scope->Lookup("f")->Kind, BindKind::BindVar);
  Function* ge = fnNamed(e.get(), "g");
  ASSERT_TRUE(ge->SelfBinding);
  EXPECT_EQ(ge->SelfBinding->Scope, ge->Scope);
  ASSERT_TRUE(ge->Body->Scope);
  EXPECT_EQ(ge->Body->Scope->Lookup("g")->Kind, BindKind::BindVar);
}

TEST(Scopes, ArgumentsObject) {
  auto s = script(
      "function f(a, b) { return () => arguments; } "
      "function g() { var arguments; arguments; } "
      "function h(arguments) { arguments; } "
      "function k(a) { 'use strict'; arguments; } "
      "const t = () => arguments;");
  Function* f = fnNamed(s.get(), "f");
  EXPECT_TRUE(f->UsesArguments);
  ASSERT_TRUE(ArgumentsBinding(f));
  EXPECT_EQ(ArgumentsBinding(f)->Kind, BindKind::BindArguments);
  EXPECT_TRUE(f->Scope->Lookup("a")->Captured);  // mapped arguments alias the parameters
  Function* arrow = nullptr;
  Inspect(f, [&](Node* n) {
    if (auto* x = As<Function>(n); x && x->IsArrow) arrow = x;
    return true;
  });
  EXPECT_TRUE(arrow->UsesArguments);
  EXPECT_EQ(ArgumentsBinding(arrow), nullptr);
  Function* g = fnNamed(s.get(), "g");
  EXPECT_EQ(g->Scope->Lookup("arguments")->Kind, BindKind::BindArguments);
  EXPECT_TRUE(g->UsesArguments);
  Function* h = fnNamed(s.get(), "h");
  EXPECT_EQ(h->Scope->Lookup("arguments")->Kind, BindKind::BindParam);
  EXPECT_FALSE(h->UsesArguments);
  Function* k = fnNamed(s.get(), "k");
  EXPECT_TRUE(k->UsesArguments);
  EXPECT_FALSE(k->Scope->Lookup("a")->Captured);
  EXPECT_EQ(idents(s.get(), "arguments").back()->Binding, nullptr);
}

TEST(Scopes, ExpressionErrors) {
  const Case cases[] = {
      {"({a = 1});", "1:3: Invalid shorthand property initializer"},
      {"({a = 1} = {});", kOk},
      {"({__proto__: 1, __proto__: 2});",
       "1:17: Duplicate __proto__ fields are not allowed in object literals"},
      {"new super.x;", "1:5: 'super' keyword unexpected here"},
      {"class A extends B { m() { new super(); } }", "1:31: 'super' keyword unexpected here"},
      {"super.x;", "1:1: 'super' keyword unexpected here"},
      {"class A { m() { super.#x; } #x; }", "1:23: Unexpected private field"},
      {"class A { m() { this.#y; } }",
       "1:22: Private field '#y' must be declared in an enclosing class"},
  };
  checkAll(cases);
}

// ---- classes, super, new.target, await and yield ----

Class* firstClass(Node* root) {
  Class* c = nullptr;
  Inspect(root, [&](Node* n) {
    if (!c) c = As<Class>(n);
    return !c;
  });
  return c;
}

TEST(Classes, PrivateNamesBrandAndInitialisers) {
  auto a = script("class A { #x; m() { return this.#x } }");
  Class* c = firstClass(a.get());
  Binding* x = c->Scope->Lookup("#x");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->Kind, BindKind::BindPrivate);
  EXPECT_TRUE(x->Captured);
  EXPECT_FALSE(c->BrandBinding);
  ASSERT_TRUE(c->Fields);
  EXPECT_EQ(c->Fields->Kind, FuncKind::FuncFieldInit);
  ASSERT_TRUE(c->FieldsBinding);
  EXPECT_EQ(c->FieldsBinding->Name, "%fields");

  auto m = script("class A { #m() {} }");
  c = firstClass(m.get());
  EXPECT_FALSE(c->Scope->Lookup("#m")->Captured);
  EXPECT_TRUE(c->BrandBinding);
  EXPECT_TRUE(c->Fields);
  EXPECT_TRUE(c->FieldsBinding);
  auto r = script("class A { #m() {} n() { return () => this.#m; } }");
  EXPECT_TRUE(firstClass(r.get())->Scope->Lookup("#m")->Captured);
  auto st = script("class A { static #m() {} }");
  c = firstClass(st.get());
  EXPECT_FALSE(c->BrandBinding);
  EXPECT_FALSE(c->Fields);

  auto gs = script("class A { get #p() {} set #p(v) {} }");
  c = firstClass(gs.get());
  int count = 0;
  for (Binding* b : c->Scope->Bindings) count += b->Kind == BindKind::BindPrivate;
  EXPECT_EQ(count, 1);

  auto k = script("class A { [a] = 1; [b] = 2; static c = 3; static { this; } }");
  c = firstClass(k.get());
  ASSERT_EQ(c->Members.size(), 4u);
  EXPECT_EQ(c->Members[0]->KeyBinding->Name, "%key");
  EXPECT_NE(c->Members[0]->KeyBinding, c->Members[1]->KeyBinding);
  ASSERT_TRUE(c->Static);
  EXPECT_EQ(c->Static->Kind, FuncKind::FuncStaticInit);
  ASSERT_TRUE(c->Members[3]->Block);
  EXPECT_TRUE(c->Members[3]->Block->IsArrow);
  EXPECT_TRUE(c->Static->UsesThis);
}

TEST(Classes, DefaultConstructors) {
  auto d = script("class A extends B {}");
  Function* ctor = firstClass(d.get())->Ctor;
  ASSERT_TRUE(ctor);
  EXPECT_EQ(ctor->Kind, FuncKind::FuncClassCtor);
  EXPECT_TRUE(ctor->Derived);
  EXPECT_TRUE(ctor->DefaultCtor);
  EXPECT_TRUE(ctor->HasRest);
  ASSERT_TRUE(ctor->Rest);
  EXPECT_EQ(Cast<Ident>(ctor->Rest)->Name, "%args");
  for (Binding* b : {ctor->ThisBinding, ctor->CalleeBinding, ctor->NewTargetBinding}) {
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->Captured);
  }
  EXPECT_TRUE(ctor->ThisBinding->NeedsTDZ);
  auto p = script("class A {}");
  ctor = firstClass(p.get())->Ctor;
  EXPECT_TRUE(ctor->DefaultCtor);
  EXPECT_FALSE(ctor->Derived);
  EXPECT_FALSE(ctor->Rest);
  EXPECT_FALSE(ctor->ThisBinding);
}

TEST(Classes, SuperAndNewTarget) {
  auto a = script("class A extends B { constructor() { (() => super())(); } }");
  Function* ctor = firstClass(a.get())->Ctor;
  EXPECT_TRUE(ctor->UsesThis);
  for (Binding* b : {ctor->ThisBinding, ctor->CalleeBinding, ctor->NewTargetBinding}) {
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Captured);
  }
  auto m = script("({ m() { return () => super.x; } })");
  Function* method = fnNamed(m.get(), "m");
  ASSERT_TRUE(method->HomeBinding);
  EXPECT_TRUE(method->HomeBinding->Captured);
  auto n = script("({ m() { return () => new.target; } })");
  method = fnNamed(n.get(), "m");
  ASSERT_TRUE(method->NewTargetBinding);
  EXPECT_TRUE(method->NewTargetBinding->Captured);
  auto t = script("class A extends B { constructor() { super(); this.x = 1; } }");
  ctor = firstClass(t.get())->Ctor;
  ThisExpr* th = nullptr;
  Inspect(t.get(), [&](Node* x) {
    if (!th) th = As<ThisExpr>(x);
    return !th;
  });
  ASSERT_TRUE(th);
  EXPECT_EQ(th->Binding, ctor->ThisBinding);
}

TEST(Classes, EarlyErrors) {
  const Case cases[] = {
      {"function f() { super.x }", "1:16: 'super' keyword unexpected here"},
      {"({ m() { return () => super.x } })", kOk},
      {"class A { constructor() { super(); } }", "1:27: 'super' keyword unexpected here"},
      {"class A extends B { m() { super(); } }", "1:27: 'super' keyword unexpected here"},
      {"class A extends B { constructor() { (() => super())(); } }", kOk},
      {"class A { x = arguments }",
       "1:15: 'arguments' is not allowed in class field initializer or static initialization "
       "block"},
      {"class A { static { arguments } }",
       "1:20: 'arguments' is not allowed in class field initializer or static initialization "
       "block"},
      {"class A { x = function () { return arguments } }", kOk},
      {"class A { static { await 1 } }",
       "1:20: await is not allowed in class field initializers or static initialization blocks"},
      {"class A { static { async () => await 1 } }", kOk},
      {"async function f(a = await 1) {}",
       "1:22: Illegal await-expression in formal parameters of async function"},
      {"async function f(a = async () => await 1) {}", kOk},
      {"function f() { await 1 }", "",
       "1:16: await is only valid in async functions and the top level bodies of modules"},
      {"function* g(x = yield) {}", "1:17: Yield expression not allowed in formal parameter"},
      {"function* g() { (x = yield) => x }", "1:22: Unexpected strict mode reserved word"},
      {"class A extends (class { m(o) { return o.#y } }) { #y }",
       "1:42: Private field '#y' must be declared in an enclosing class"},
      {"class A extends (class { #y; m(o) { return o.#y } }) { #y }", kOk},
      {"class A { #x; m() { class B { n(o) { return o.#x } } } }", kOk},
  };
  checkAll(cases);
}

TEST(Classes, TopLevelAwait) {
  auto m = module("let a = 1; await a; for await (const x of []) {} await 2;");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->Async);
  auto n = module("let a = 1;");
  EXPECT_FALSE(n->Async);
  auto inner = module("async function f() { await 1 }");
  EXPECT_FALSE(inner->Async);
}

// ---- module records ----

TEST(Modules, RequestsImportsAndExports) {
  auto m = module(
      "export * from 'a'; import d, * as ns from 'b'; import {x as y, z} from 'b'; "
      "export {q} from 'c'; export {y as yy, ns as nn}; let v = 1; export {v as w}; "
      "export default 1; export * as all from 'a';");
  ASSERT_TRUE(m);
  ASSERT_EQ(m->Requests.size(), 3u);
  EXPECT_EQ(m->Requests[0]->Specifier, "a");
  EXPECT_EQ(m->Requests[1]->Specifier, "b");
  EXPECT_EQ(m->Requests[2]->Specifier, "c");
  ASSERT_EQ(m->Imports.size(), 4u);
  EXPECT_EQ(m->Imports[0]->Name, "default");
  EXPECT_TRUE(m->Imports[1]->Namespace);
  EXPECT_EQ(m->Imports[1]->Name, "");
  EXPECT_EQ(m->Imports[2]->Name, "x");
  EXPECT_EQ(m->Imports[2]->Binding->Name, "y");
  for (ImportEntry* e : m->Imports) EXPECT_EQ(e->Request, 1);
  ASSERT_EQ(m->Stars.size(), 1u);
  EXPECT_EQ(m->Stars[0]->Request, 0);
  ASSERT_EQ(m->Reexports.size(), 4u);
  EXPECT_EQ(m->Reexports[0]->Name, "q");
  EXPECT_EQ(m->Reexports[0]->Request, 2);
  EXPECT_EQ(m->Reexports[1]->Name, "yy");
  EXPECT_EQ(m->Reexports[1]->Import, "x");
  EXPECT_EQ(m->Reexports[1]->Request, 1);
  EXPECT_EQ(m->Reexports[2]->Name, "nn");
  EXPECT_TRUE(m->Reexports[2]->All);
  EXPECT_EQ(m->Reexports[3]->Name, "all");
  EXPECT_TRUE(m->Reexports[3]->All);
  EXPECT_EQ(m->Reexports[3]->Request, 0);
  ASSERT_EQ(m->Exports.size(), 2u);
  EXPECT_EQ(m->Exports[0]->Name, "w");
  EXPECT_EQ(m->Exports[0]->Local, "v");
  EXPECT_TRUE(m->Exports[0]->Binding->Exported);
  EXPECT_EQ(m->Exports[1]->Name, "default");
  EXPECT_EQ(m->Exports[1]->Local, "*default*");
  EXPECT_EQ(m->Exports[1]->Binding->Kind, BindKind::BindConst);

  auto f = module("export default function g() {} export function h() {} export class K {}");
  ASSERT_EQ(f->Exports.size(), 3u);
  EXPECT_EQ(f->Exports[0]->Local, "g");
  EXPECT_EQ(f->Exports[0]->Binding->Kind, BindKind::BindFunction);
  EXPECT_EQ(f->Exports[2]->Binding->Kind, BindKind::BindClass);
  auto anon = module("export default class {}");
  EXPECT_EQ(anon->Exports[0]->Binding->Kind, BindKind::BindClass);
}

TEST(Modules, ExportLookup) {
  auto m = module("let v = 1; export {v as w, v}; export default 2;");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Export("w"), m->Scope->Lookup("v"));
  EXPECT_EQ(m->Export("v"), m->Scope->Lookup("v"));
  ASSERT_TRUE(m->Export("default"));
  EXPECT_EQ(m->Export("default")->Name, "*default*");
  EXPECT_EQ(m->Export("x"), nullptr);
  // Re-exports are not local exports.
  auto r = module("export {a} from 'm'; export * as b from 'm';");
  EXPECT_EQ(r->Export("a"), nullptr);
  EXPECT_EQ(r->Export("b"), nullptr);
  EXPECT_EQ(module("")->Export("default"), nullptr);
  // The parser refuses duplicate export names; should a list carry two, the first wins.
  Binding first, second;
  ExportEntry e1{"n", "a", &first, 0}, e2{"n", "b", &second, 5};
  ExportEntry* entries[] = {&e1, &e2};
  Module handmade;
  handmade.Exports = entries;
  EXPECT_EQ(handmade.Export("n"), &first);
}

TEST(Scopes, HoldsNonNull) {
  auto s = script(
      "const c = {}, cn = null; let a = 1, r = 'x', u = {}; r = 's'; let n; var v = 1; "
      "function f() {} class K {}");
  struct {
    const char* name;
    bool want;
  } cases[] = {
      {"c", true},  {"cn", false}, {"a", true},  {"r", false}, {"u", true},
      {"n", false}, {"v", false},  {"f", false}, {"K", false},
  };
  for (const auto& c : cases) {
    Binding* b = s->Scope->Lookup(c.name);
    ASSERT_TRUE(b) << c.name;
    EXPECT_EQ(b->HoldsNonNull(), c.want) << c.name;
  }
  // A let that eval could reassign is not trusted; a const still is.
  auto e = script("function g() { let a = 1; const b = 2; eval(''); }");
  Function* g = fnNamed(e.get(), "g");
  ASSERT_TRUE(g);
  auto* body = g->Body->Scope ? g->Body->Scope : g->Scope;
  Binding* a = body->Lookup("a");
  Binding* b = body->Lookup("b");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->EvalReach);
  EXPECT_FALSE(a->HoldsNonNull());
  EXPECT_TRUE(b->HoldsNonNull());
  // Without NonNullInit nothing holds, const included.
  Binding k;
  k.Kind = BindKind::BindConst;
  EXPECT_FALSE(k.HoldsNonNull());
}

TEST(Modules, ExportErrors) {
  const Case cases[] = {
      {"let a; export {a, a};", "", "1:19: Duplicate export of 'a'"},
      {"export {a as b} from 'm'; export * as b from 'n';", "", "1:39: Duplicate export of 'b'"},
      {"export let a; let b; export {b as a};", "", "1:30: Duplicate export of 'a'"},
      {"export default 1; export {x as default} from 'm';", "",
       "1:27: Duplicate export of 'default'"},
      {"export {a};", "", "1:9: Export 'a' is not defined"},
      {"function f() { var a; } export {a};", "", "1:33: Export 'a' is not defined"},
      {"{ let a; } export {a};", "", "1:20: Export 'a' is not defined"},
      {"export * from 'm'; export * from 'm';", "", kOk},
      {"import a from 'm'; let a;", "", "1:24: Identifier 'a' has already been declared"},
      {"import {a, b as a} from 'm';", "", "1:17: Identifier 'a' has already been declared"},
  };
  checkAll(cases);
}

TEST(Modules, TypeOnlyLocalExports) {
  RunOnLargeStack(kParserStackBytes, [&] {
    auto parseTs = [](const char* src) {
      return ParseModule("t.ts", std::make_shared<const std::string>(src), false, false, true);
    };
    auto m = parseTs("interface I { a: number } let v = 1; export { I, v as w };");
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_TRUE((*m)->ts);
    EXPECT_EQ((*m)->ts->drop.size(), 1u);
    ASSERT_EQ((*m)->Exports.size(), 1u);
    EXPECT_EQ((*m)->Exports[0]->Name, "w");
    auto missing = parseTs("interface I {} export { J };");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "t.ts:1:25: SyntaxError: Export 'J' is not defined");
  });
}

// ---- eval code ----

// A caller environment level made of (name, kind, uninitialised) slots.
class FakeLevel final : public EvalLevel {
 public:
  FakeLevel(ScopeKind kind, std::vector<LevelSlot> slots) : kind_(kind), slots_(std::move(slots)) {}
  LevelSlot Binding(std::int64_t slot) const override { return slots_[std::size_t(slot)]; }
  ScopeKind Kind() const override { return kind_; }
  std::int64_t Len() const override { return std::int64_t(slots_.size()); }
  std::int64_t Slot(std::string_view name) const override {
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < slots_.size(); i++) {
      if (slots_[i].name == name) return std::int64_t(i);
    }
    return -1;
  }

 private:
  ScopeKind kind_;
  std::vector<LevelSlot> slots_;
};

std::shared_ptr<Eval> evalOk(const std::string& src, const EvalEnv* env) {
  auto r = ParseEval("e.js", std::make_shared<const std::string>(src), env);
  EXPECT_TRUE(r) << src << ": " << (r ? "" : r.error().message());
  return r ? *r : nullptr;
}

std::string evalOutcome(const std::string& src, const EvalEnv* env) {
  auto r = ParseEval("e.js", std::make_shared<const std::string>(src), env);
  if (r) return kOk;
  const SyntaxError* se = base::As<SyntaxError>(r.error());
  if (!se) return "not a syntax error: " + r.error().message();
  return std::to_string(se->Line) + ":" + std::to_string(se->Col) + ": " + se->Message();
}

TEST(Eval, IndirectEval) {
  auto e = evalOk("var x = 1; function a() {} function b() {} function a() {}", nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Vars, (std::vector<std::string_view>{"x"}));
  EXPECT_TRUE(e->Levels.empty());
  EXPECT_EQ(e->This, nullptr);
  EXPECT_FALSE(e->Scope->Lookup("x"));
  ASSERT_EQ(e->Funcs.size(), 2u);
  EXPECT_EQ(e->Funcs[0]->Func->Name->Name, "b");
  EXPECT_EQ(e->Funcs[1]->Func->Name->Name, "a");
  EXPECT_EQ(e->Funcs[1]->Pos, 43);
  EXPECT_TRUE(e->Func->IsArrow);
  EvalEnv broken;
  broken.This = 2;
  EXPECT_EQ(evalOutcome("1", &broken),
            "1:1: internal: eval environment names a level it does not have");
  auto strict = evalOk("'use strict'; var x;", nullptr);
  EXPECT_TRUE(strict->Strict);
  EXPECT_TRUE(strict->Vars.empty());
  EXPECT_TRUE(strict->Scope->Lookup("x"));
  EXPECT_EQ(evalOutcome("new.target", nullptr), "1:1: new.target expression is not allowed here");
  EXPECT_EQ(evalOutcome("let a; let a;", nullptr),
            "1:12: Identifier 'a' has already been declared");
}

TEST(Eval, CallerSideRecords) {
  auto s = script("function f() { eval('var x = 1'); return x; }");
  Function* f = fnNamed(s.get(), "f");
  EXPECT_TRUE(f->HasDirectEval);
  EXPECT_TRUE(f->UsesThis);
  ASSERT_TRUE(f->NewTargetBinding);
  EXPECT_TRUE(ArgumentsBinding(f));
  Binding* holder = f->Scope->Lookup("%evalvars");
  ASSERT_TRUE(holder);
  EXPECT_TRUE(holder->Captured);
  for (Binding* b : f->Scope->Bindings) {
    EXPECT_TRUE(b->Captured) << b->Name;
    EXPECT_TRUE(b->EvalReach) << b->Name;
  }
  EXPECT_TRUE(s->HasDirectEval);
  auto o = script("function f() { eval?.('x'); o.eval('x'); }");
  Function* g = fnNamed(o.get(), "f");
  EXPECT_FALSE(g->HasDirectEval);
  EXPECT_FALSE(o->HasDirectEval);
  auto st = script("function f() { 'use strict'; eval(''); }");
  EXPECT_FALSE(fnNamed(st.get(), "f")->Scope->Lookup("%evalvars"));
}

TEST(Eval, DeclarationsAgainstTheCaller) {
  // function f() { let x; eval(...) }: the function level holds x and is the var level.
  FakeLevel fnLevel(ScopeKind::ScopeFunction, {{"x", BindKind::BindLet, true},
                                               {"%newtarget", BindKind::BindHidden, false},
                                               {"arguments", BindKind::BindArguments, false}});
  EvalEnv env;
  env.Levels = {&fnLevel};
  env.Var = 0;
  env.This = 0;
  EXPECT_EQ(evalOutcome("var x", &env), "1:5: Identifier 'x' has already been declared");
  EXPECT_EQ(evalOutcome("new.target", &env), kOk);
  // try {} catch (x) { eval('var x') } is accepted: catch levels are passed over.
  FakeLevel catchLevel(ScopeKind::ScopeCatch, {{"x", BindKind::BindCatch, false}});
  FakeLevel plainFn(ScopeKind::ScopeFunction, {{"%newtarget", BindKind::BindHidden, false},
                                               {"arguments", BindKind::BindArguments, false}});
  EvalEnv inCatch;
  inCatch.Levels = {&catchLevel, &plainFn};
  inCatch.Var = 1;
  inCatch.This = 1;
  auto e = evalOk("var x; x;", &inCatch);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Vars, (std::vector<std::string_view>{"x"}));
  EXPECT_EQ(idents(e.get(), "x").back()->Binding, e->Levels[0]->Lookup("x"));
  EXPECT_EQ(e->This->Scope, e->Levels[1]);
  // function f() { { let g; eval('{ function g() {} }') } }: no var for g.
  FakeLevel block(ScopeKind::ScopeBlock, {{"g", BindKind::BindLet, false}});
  EvalEnv inBlock;
  inBlock.Levels = {&block, &plainFn};
  inBlock.Var = 1;
  inBlock.This = 1;
  auto b = evalOk("{ function g() {} }", &inBlock);
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->AnnexB.empty());
  auto c = evalOk("{ function h() {} }", &inBlock);
  EXPECT_EQ(c->AnnexB, (std::vector<std::string_view>{"h"}));
  // An eval in the parameters of a sloppy function may not redeclare the function's names,
  // except the function's own name.
  FakeLevel params(ScopeKind::ScopeFunction, {{"p", BindKind::BindParam, false},
                                              {"f", BindKind::BindFuncName, false},
                                              {"%newtarget", BindKind::BindHidden, false},
                                              {"arguments", BindKind::BindArguments, false}});
  EvalEnv inParams;
  inParams.Levels = {&params};
  inParams.Var = 0;
  inParams.This = 0;
  inParams.InParams = true;
  EXPECT_EQ(evalOutcome("var p", &inParams), "1:5: Identifier 'p' has already been declared");
  EXPECT_EQ(evalOutcome("var f", &inParams), kOk);
  inParams.InParams = false;
  EXPECT_EQ(evalOutcome("var p", &inParams), kOk);
  // arguments resolves to the caller's binding.
  auto a = evalOk("arguments", &inBlock);
  EXPECT_EQ(idents(a.get(), "arguments")[0]->Binding, a->Levels[1]->Lookup("arguments"));
}

TEST(Eval, LevelImport) {
  std::vector<LevelSlot> slots;
  for (int i = 0; i < 14; i++) slots.push_back({"v" + std::to_string(i), BindKind::BindVar, false});
  std::vector<std::string> storage;
  FakeLevel keys(ScopeKind::ScopeClass,
                 {{"%key", BindKind::BindHidden, false}, {"", BindKind::BindVar, false}});
  std::vector<LevelSlot> fourteen;
  for (int i = 0; i < 14; i++) storage.push_back("v" + std::to_string(i));
  for (const auto& n : storage) fourteen.push_back({n, BindKind::BindVar, false});
  FakeLevel big(ScopeKind::ScopeFunction, fourteen);
  EvalEnv env;
  env.Levels = {&keys, &big};
  // 16 slots: everything but empty and "%key" slots is imported.
  auto e = evalOk("1", &env);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Levels[0]->Bindings.size(), 0u);
  EXPECT_EQ(e->Levels[1]->Bindings.size(), 14u);
  EXPECT_EQ(e->Levels[1]->Lookup("v3")->Slot, 3);
  EXPECT_TRUE(e->Levels[1]->Lookup("v3")->Captured);
  // 17 slots: only the names the code mentions (and the hidden names).
  auto extra = fourteen;
  extra.push_back({"%newtarget", BindKind::BindHidden, false});
  FakeLevel bigger(ScopeKind::ScopeFunction, extra);
  env.Levels = {&keys, &bigger};
  auto n = evalOk("v7 + v9", &env);
  ASSERT_TRUE(n);
  EXPECT_EQ(bindingNames(n->Levels[1]), (Names{"%newtarget", "v7", "v9"}));
  EXPECT_EQ(n->Levels[1]->Lookup("v9")->Slot, 9);
  EXPECT_EQ(n->Levels[0]->Bindings.size(), 0u);
}

TEST(Eval, HasDirectEvalInBody) {
  auto s = script(
      "function f(a = eval('1')) {} function g(a = 1) { eval(''); } "
      "function h(a = 1) { function k() { eval(''); } }");
  EXPECT_TRUE(fnNamed(s.get(), "f")->Body->Scope);
  EXPECT_TRUE(fnNamed(s.get(), "g")->Body->Scope);
  EXPECT_FALSE(fnNamed(s.get(), "h")->Body->Scope);
}

// ---- deep input and cancellation ----

TEST(Scopes, DeepChainsAndStop) {
  std::string sum = "let a = 1; a";
  for (int i = 0; i < 200000; i++) sum += "+a";
  sum += "; x";
  for (int i = 0; i < 200000; i++) sum += ".y(a)";
  auto s = script(sum);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Scope->Lookup("a")->NeedsTDZ);
  // Deeply nested parameter lists, with statements and blocks resolve without trouble.
  std::string params = "x;";
  for (int i = 0; i < 1000; i++)
    params = "(function (a = function (b = y) {}) { " + params + " });";
  ASSERT_TRUE(script(params));
  std::string withs;
  for (int i = 0; i < 2000; i++) withs += "with (o) { let b" + std::to_string(i) + "; (() => x);";
  withs += std::string(2000, '}');
  auto w = script(withs);
  ASSERT_TRUE(w);
  EXPECT_TRUE(Cast<WithStmt>(w->Body[0])->Scope->Bindings[0]->Captured);
  // The resolver polls the stop function too and returns its error unchanged.
  std::string many;
  for (int i = 0; i < 2000; i++) many += "x;";
  base::Error stopErr = base::New("deadline exceeded");
  int calls = 0;
  auto r = ParseScript("t.js", std::make_shared<const std::string>(many), false, false, false,
                       [&] { return ++calls > 2 ? stopErr : base::Error(); });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().same(stopErr));
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace zolt::syntax
