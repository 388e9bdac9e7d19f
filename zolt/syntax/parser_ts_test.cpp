// TypeScript mode: which sources are accepted and refused (with the error and its place), and
// that the erased tree of an accepted source equals the tree of the JavaScript it stands for.
#include <gtest/gtest.h>

#include "zolt/syntax/parse_testing.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/parser_impl.h"
#include "zolt/syntax/ts_info.h"
#include "zolt/syntax/ts_testing.h"

namespace zolt::syntax {
namespace {

using namespace testing;

const std::string kErasable = " is not supported: only erasable TypeScript is";

// "ok", or "line:col: message".
std::string tsOutcome(const std::string& src, bool module = true) {
  base::Error err;
  if (module) {
    auto r = ParseModule("t.ts", std::make_shared<const std::string>(src), false, false, true);
    if (!r) err = r.error();
  } else {
    auto r = ParseScript("t.ts", std::make_shared<const std::string>(src), false, false, true);
    if (!r) err = r.error();
  }
  if (!err) return kOk;
  const SyntaxError* se = base::As<SyntaxError>(err);
  if (!se) return "not a syntax error: " + err.message();
  return std::to_string(se->Line) + ":" + std::to_string(se->Col) + ": " + se->Message();
}

// The parse tree of a source (TypeScript or JavaScript module) without spans, or its error.
std::string tree(const std::string& src, bool ts) { return ParsedTree(src, ts); }

struct TsCase {
  std::string src;
  std::string outcome;
};

void checkTs(std::span<const TsCase> cases, bool module = true) {
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.src);
      EXPECT_EQ(tsOutcome(c.src, module), c.outcome);
    }
  });
}

// A TypeScript source and the JavaScript its erased tree must equal.
struct Erase {
  std::string ts;
  std::string js;
};

void checkErase(std::span<const Erase> cases) {
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.ts);
      std::string want = tree(c.js, false);
      ASSERT_EQ(want.find("error"), std::string::npos) << want;
      EXPECT_EQ(tree(c.ts, true), want);
    }
  });
}

TEST(TsTypes, Erased) {
  const Erase cases[] = {
      {"let x: Array<Array<number>>= y;", "let x = y;"},
      {"let x: number = 1, y: string", "let x = 1, y"},
      {"f<T>(x)", "f(x)"},
      {"f < T > (x)", "f(x)"},
      {"f<T>\n(x)", "f(x)"},
      {"a < b > c", "a < b > c"},
      {"f<T> x", "f < T > x"},
      {"f<T>\nx", "f\nx"},
      {"f<T>?.(x)", "f?.(x)"},
      {"f?.<T>(x)", "f?.(x)"},
      {"new C<T>(x)", "new C(x)"},
      {"f<T>`x`", "f`x`"},
      {"f<T>;", "f;"},
      {"x!\n.y", "x.y"},
      {"x\n!y", "x\n!y"},
      {"x!.y!.z!()", "x.y.z()"},
      {"a + b as T", "a + b"},
      {"a == b as T", "a == b"},
      {"a < b as T", "a < b"},
      {"x satisfies T", "x"},
      {"<T>x.y", "x.y"},
      {"(x as any) = 1", "(x) = 1"},
      {"x! = 1", "x = 1"},
      {"type A = B extends C ? D : E", ""},
      {"type A = B extends (C extends D ? E : F) ? G : H", ""},
      {"type A<T> = T extends [infer U extends string] ? U : never", ""},
      {"type A<T> = T extends infer U extends string ? U : never", ""},
      {"type A<T> = T extends [infer U extends string ? 1 : 2] ? U : never", ""},
      {"let x: -1 | -1n | `a${string}b` | typeof import('m').x<T> | keyof T | T[K][]", "let x"},
      {"let f: (a: number, ...b: string[]) => void, g: new () => X, h: abstract new () => Y",
       "let f, g, h"},
      {"let x: { (a): b; new (c): d; m?(): e; get p(): f; set p(v); [k: string]: g; readonly q?: h "
       "}",
       "let x"},
      {"let x: { +readonly [K in keyof T as `get${K}`]-?: T[K] }", "let x"},
      {"let x: [a: string, b?: number, ...c: boolean[]]", "let x"},
      {"let x: [string, number?, ...boolean[]]", "let x"},
      {"function f(x): x is string {} function g(x): asserts x is T {} function h(): asserts this "
       "{}",
       "function f(x) {} function g(x) {} function h() {}"},
      {"let x: asserts\nlet y", "let x\nlet y"},
      {"function f<const T extends U = V, in out W>(a: T): void {}", "function f(a) {}"},
      {"let x: this is T", "let x"},
      {"let x: unique symbol", "let x"},
      {"let x: A.B.C<D>", "let x"},
  };
  checkErase(cases);
}

TEST(TsTypes, Refused) {
  const TsCase cases[] = {
      {"f<T>.x", "1:5: An instantiation expression cannot be followed by a property access."},
      {"f<T>?.x", "1:5: An instantiation expression cannot be followed by a property access."},
      {"f?.<T>x", "1:4: Unexpected token '<'"},
      {"x as T = 1", "1:1: Invalid left-hand side in assignment"},
      {"<T>x = 1", "1:4: Invalid left-hand side in assignment"},
      {"let x: -y", "1:8: Unexpected token '-'"},
      {"let x: `\\u`", "1:9: Invalid Unicode escape sequence"},
      {"let x: {", "1:9: Unexpected end of input"},
      {"let x: [a", "1:10: Unexpected end of input"},
      {"function f<T extends 1 + 2>() {}", "1:24: Unexpected token '+'"},
  };
  checkTs(cases);
}

TEST(TsArrows, Heads) {
  const Erase cases[] = {
      {"(a: T, b?: U, c: V = 1, ...d: W[]): R => a", "(a, b, c = 1, ...d) => a"},
      {"async (a: T): Promise<R> => a", "async (a) => a"},
      {"<T>(x: T) => x", "(x) => x"},
      {"async <T,>(x) => x", "async (x) => x"},
      {"<const T extends U = V>(x) => x", "(x) => x"},
      {"<T>(x)", "(x)"},
      {"<T>(x).y", "(x).y"},
      {"a ? (b): c => d : e", "a ? (b) => d : e"},
      {"a ? (b) : c => d", "a ? (b) : c => d"},
      {"(a?: number) => a", "(a) => a"},
      {"(a?) => a", "(a) => a"},
      {"(a ? b : c)", "(a ? b : c)"},
      {"switch (x) { case (x): f(); }", "switch (x) { case (x): f(); }"},
      {"async (x)", "async (x)"},
      {"async (...x)", "async (...x)"},
      {"async (...x) => x", "async (...x) => x"},
      {"async as => 1", "async as => 1"},
      {"async as T", "async"},
      {"(x as any) = 1", "(x) = 1"},
      {"(a, b,) => x", "(a, b,) => x"},
      {"() => x", "() => x"},
      {"({a}: T) => a", "({a}) => a"},
      {"([a]: T = []) => a", "([a] = []) => a"},
  };
  checkErase(cases);
}

TEST(TsArrows, Refused) {
  const TsCase cases[] = {
      {"()", "1:2: Unexpected token ')'"},
      {"(a, b,)", "1:7: Unexpected token ')'"},
      {"async\n(x) => x", "2:5: Unexpected token '=>'"},
      {"(x as any) => 1", "1:2: Invalid destructuring assignment target"},
      {"([a!]) => x", "1:3: Invalid destructuring assignment target"},
      {"({ a: b as T }) => x", "1:7: Invalid destructuring assignment target"},
      {"<T, U>(x)", "1:3: Unexpected token ','"},
      {"(this: T) => x", "1:2: An arrow function cannot have a 'this' parameter."},
      {"(private x) => x", "1:2: A parameter property" + kErasable},
      {"(readonly x) => x", "1:2: A parameter property" + kErasable},
      {"(a: T)", "1:3: Unexpected token ':'"},
      {"(a?)", "1:3: Unexpected token '?'"},
      {"(a: T, b)", "1:3: Unexpected token ':'"},
      {"(...a, b) => 1", "1:6: Rest parameter must be last formal parameter"},
  };
  checkTs(cases);
}

TEST(TsDeclarations, Erased) {
  const Erase cases[] = {
      {"declare\nconst x = 1", "declare\nconst x = 1"},
      {"type\nx = 1", "type\nx = 1"},
      {"type = 1", "type = 1"},
      {"interface I<T> extends A, B<T> { x: T }", ""},
      {"declare enum E { A = 1 } declare const enum F { B }", ""},
      {"namespace N { export interface I {} export type T = I; }", ""},
      {"namespace A.B { interface I {} export { I } }", ""},
      {"declare namespace N { const x: number; function f(): void; }", ""},
      {"declare module 'm' { export = x; } declare module 'n';", ""},
      {"declare global { interface Window { x: number } }", ""},
      {"declare let [a, b]: T, {c}: U", ""},
      {"declare function f(): T; declare async function g();", ""},
      {"declare class C { m(): void; x: number }", ""},
      {"declare abstract class C {}", ""},
      {"abstract class C { abstract m(): void; abstract x: number; n() {} }", "class C { n() {} }"},
      {"function f(a: number): void; function f(a) {}", "function f(a) {}"},
      {"let x!: T = v", "let x = v"},
      {"function f(this: T, x?: U = 1) {}", "function f(x = 1) {}"},
      {"class C<T> extends B<T> implements I, J<T> {}", "class C extends B {}"},
      {"class C implements I {}", "class C {}"},
      {"class C { public a; private b = 1; protected static c; readonly d; override e() {} }",
       "class C { a; b = 1; static c; d; e() {} }"},
      {"class C { declare x: T; abstract y: T; abstract m(): T; m(): void; m() {} [k: string]: T; "
       "static [k: number]: U }",
       "class C { m() {} }"},
      {"class C { x?: T; y!: T; m?() {} }", "class C { x; y; m() {} }"},
      {"if (x) interface I {}", "if (x) ;"},
      {"class C { static { } }", "class C { static { } }"},
      {"class C { static static = 1 }", "class C { static static = 1 }"},
      {"class C { declare() {} }", "class C { declare() {} }"},
      {"class C { readonly\n x = 1 }", "class C { readonly\n x = 1 }"},
      {"class C { constructor(x: number); constructor(x) {} }", "class C { constructor(x) {} }"},
      {"class C { m<T>(x: T): T { return x } get g(): number { return 1 } }",
       "class C { m(x) { return x } get g() { return 1 } }"},
      {"let o = { m<T>(x: T): T { return x } }", "let o = { m(x) { return x } }"},
      {"try {} catch (e: unknown) {}", "try {} catch (e) {}"},
      {"for (let x: number = 0;;) {}", "for (let x = 0;;) {}"},
      {"export abstract class C {}", "export class C {}"},
      {"export default abstract class {}", "export default class {}"},
      {"export function f(): void; export function f() {}", "export function f() {}"},
      {"export default function f(): void; export default function f() {}",
       "export default function f() {}"},
      {"export async function f(): Promise<void>;", ""},
      {"export interface I {} export type T = U; export declare const x: T;", ""},
      {"export namespace N {} export default interface I {}", ""},
  };
  checkErase(cases);
}

TEST(TsDeclarations, Refused) {
  const TsCase cases[] = {
      {"enum E { A }", "1:1: A TypeScript enum" + kErasable},
      {"const enum E { A }", "1:1: A TypeScript const enum" + kErasable},
      {"export enum E { A }", "1:8: A TypeScript enum" + kErasable},
      {"namespace N { export const x = 1 }", "1:1: A TypeScript namespace with values" + kErasable},
      {"module N { f() }", "1:1: A TypeScript namespace with values" + kErasable},
      {"namespace N { export { x } }", "1:1: A TypeScript namespace with values" + kErasable},
      {"namespace N { declare const x: number }",
       "1:1: A TypeScript namespace with values" + kErasable},
      {"namespace N { export import X = A.B }", "1:15: export import" + kErasable},
      {"module 'm' {}", "1:1: Only ambient modules can use quoted names."},
      {"global {}",
       "1:1: Augmentations for the global scope can only be directly nested in external modules "
       "or ambient module declarations."},
      {"if (x) abstract class C {}", "1:17: Unexpected token 'class'"},
      {"class C { constructor(private x: T) {} }", "1:23: A parameter property" + kErasable},
      {"class C { constructor(readonly x) {} }", "1:23: A parameter property" + kErasable},
      {"class C { constructor(override x) {} }", "1:23: A parameter property" + kErasable},
      {"class C { accessor x = 1 }", "1:11: An accessor field" + kErasable},
      {"abstract class C { abstract m() {} }",
       "1:29: An abstract method cannot have an implementation."},
      {"class C { declare m() {} }",
       "1:11: 'declare' modifier cannot appear on a method with a body."},
      {"class C { constructor() {} constructor() {} }",
       "1:28: A class may only have one constructor"},
      {"declare x", "1:9: Unexpected identifier 'x'"},
  };
  checkTs(cases);
}

TEST(TsModules, Erased) {
  const Erase cases[] = {
      {"import 'm'", "import 'm'"},
      {"import type D from 'm'; import type { A, B as C } from 'm'; import type * as N from 'm'",
       ""},
      {"import D, { type A, B } from 'm'", "import D, { B } from 'm'"},
      {"import { type A } from 'm'; import {} from 'm'", ""},
      {"import type from 'm'", "import type from 'm'"},
      {"import type from from 'm'", ""},
      {"import { type as } from 'm'", ""},
      {"import { type as as } from 'm'", "import { type as as } from 'm'"},
      {"import { type as as x } from 'm'", ""},
      {"import { type as x } from 'm'", "import { type as x } from 'm'"},
      {"import { type, a } from 'm'", "import { type, a } from 'm'"},
      {"import X = A.B.C; import type Y = A.B; import type Z = require('m')", ""},
      {"export type { A, B } from 'm'; export type { A }; export type * from 'm'; "
       "export type * as N from 'm'",
       ""},
      {"export { type A, B }", "export { B }"},
      {"export { type A as C, B } from 'm'", "export { B } from 'm'"},
      {"export { type A }; export {}", ""},
      {"declare module 'm' { export = x; export as namespace N; import X = require('y'); "
       "export import Y = A.B }",
       ""},
      {"export default x as T", "export default x"},
      {"export const x: number = 1", "export const x = 1"},
  };
  checkErase(cases);
}

TEST(TsModules, Refused) {
  const TsCase cases[] = {
      {"import X = require('m')", "1:1: import = require" + kErasable},
      {"export import X = A.B", "1:1: export import" + kErasable},
      {"export = x", "1:1: export =" + kErasable},
      {"export as namespace N", "1:1: export as namespace" + kErasable},
      {"import defer * as ns from 'm'", "1:1: import defer is not supported yet"},
      {"import source s from 'm'", "1:1: import source is not supported yet"},
      {"import { type default } from 'm'", "1:15: Unexpected token 'default'"},
      {"import { default } from 'm'", "1:10: Unexpected token 'default'"},
      {"export { default }", "1:10: Unexpected token 'default'"},
      {"export { type default }", kOk},
  };
  checkTs(cases);
}

// Names that erased declarations leave for the elision of type-only imports.
TEST(TsModules, RecordedNames) {
  RunOnLargeStack(kParserStackBytes, [] {
    File file("t.ts", std::make_shared<const std::string>(
                          "interface I {} type T = 1; export declare const x: number;\n"
                          "declare function f(): void; namespace N { interface J {} }\n"
                          "import type D from 'm'; import { type S } from 'm';\n"
                          "import A = N.B; declare module 'm' { export import E = N.C; }\n"
                          "function g() { interface K {} declare const y: number; }\n"));
    Arena arena;
    StopFunc none;
    TsInfo names;
    TsShared shared;
    shared.info = &names;
    Parser p(&file, &arena, &none, true);
    p.startTypeScript(&shared);
    p.parseProgram(arena.New<Module>());
    TsInfo* info = &names;
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Flags("I"), kTsTypeName);
    EXPECT_EQ(info->Flags("T"), kTsTypeName);
    EXPECT_EQ(info->Flags("x"), kTsValueName);
    EXPECT_EQ(info->Flags("f"), kTsValueName);
    EXPECT_EQ(info->Flags("N"), kTsTypeName);
    EXPECT_EQ(info->Flags("J"), 0);
    EXPECT_EQ(info->Flags("D"), kTsTypeName);
    EXPECT_EQ(info->Flags("S"), kTsTypeName);
    EXPECT_EQ(info->Flags("K"), 0);
    EXPECT_EQ(info->Flags("y"), 0);
    ASSERT_EQ(info->aliases.size(), 1u);
    EXPECT_EQ(info->aliases[0]->Name, "A");
  });
}

// ---- speculation ----

TEST(TsSpeculation, FailedReadingsLeaveNoTrace) {
  const Erase cases[] = {
      // The attempt at type arguments fails without an error; the comparisons remain.
      {"a < b > c; a < b; a << b > c", "a < b > c; a < b; a << b > c"},
      // `(y) : z` is tried as an arrow head with return type `z` and falls back.
      {"x ? (y) : z", "x ? (y) : z"},
      // The failed attempts hold a regular expression and parenthesised expressions.
      {"x ? (y = /a(b)/g, ((z))) : w", "x ? (y = /a(b)/g, ((z))) : w"},
      {"x ? ([a] = [(b)]) : ({c} = d)", "x ? ([a] = [(b)]) : ({c} = d)"},
      {"f(a < b, c > (d))", "f(a(d))"},
  };
  checkErase(cases);
  const TsCase refused[] = {
      // The parenthesised target of a fallen-back reading is still refused as a pattern.
      {"x ? ((a)) : b; [(c)] = d; ([(e)]) => 1", "1:30: Invalid destructuring assignment target"},
  };
  checkTs(refused);
}

TEST(TsSpeculation, NestingLimitPassesThroughAttempts) {
  std::string deep = "<T>(" + std::string(10005, '(') + "x" + std::string(10005, ')') + ")";
  std::string out = "";
  RunOnLargeStack(kParserStackBytes, [&] { out = tsOutcome(deep); });
  EXPECT_NE(out.find("Nesting too deep (the parser allows 10000 levels)"), std::string::npos)
      << out;
  std::string types = "let x: " + std::string(10005, '(') + "T" + std::string(10005, ')');
  RunOnLargeStack(kParserStackBytes, [&] { out = tsOutcome(types); });
  EXPECT_NE(out.find("Nesting too deep"), std::string::npos) << out;
}

// Deep nesting through the TypeScript paths ends with the nesting error, not a crash.
TEST(TsSpeculation, DeepNestingIsRefused) {
  struct Deep {
    std::string prefix, open, inner, close;
  };
  const Deep cases[] = {
      {"", "(", "x", ")"},
      {"", "[", "x", "]"},
      {"", "x ? y : ", "z", ""},
      {"", "(a: T) => ", "x", ""},
      {"", "<T>(", "x", ")"},
      {"", "a < ", "b", ""},
      {"", "c ? (x): T => ", "1", ""},
      {"let x: ", "Array<", "T", ">"},
      {"let x: ", "(", "T", ")"},
      {"let x: ", "[", "T", "]"},
      {"let x: ", "{a: ", "T", "}"},
      {"let x: ", "() => ", "T", ""},
      {"", "namespace N { ", "", "}"},
  };
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.prefix + c.open);
      std::string src = c.prefix;
      for (int i = 0; i < 10005; i++) src += c.open;
      src += c.inner;
      for (int i = 0; i < 10005; i++) src += c.close;
      std::string out = tsOutcome(src);
      EXPECT_NE(out.find("Nesting too deep (the parser allows 10000 levels)"), std::string::npos)
          << out;
    }
  });
}

// A parser in TypeScript mode over src, positioned at its first token.
struct TsParser {
  File file;
  Arena arena;
  TsInfo info;
  TsShared shared;
  StopFunc stop;
  Parser p;
  explicit TsParser(const std::string& src)
      : file("t.ts", std::make_shared<const std::string>(src)), p(&file, &arena, &stop, true) {
    shared.info = &info;
    p.startTypeScript(&shared);
    p.next();
  }
};

// A reading that failed inside an attempt fails at once when a later attempt reaches the same
// state, so nested generic heads refused at their innermost level are not parsed again for
// every level; the error is the one a plain parse reports.
TEST(TsSpeculation, FailedReadingsAreNotRepeated) {
  std::string src;
  for (int i = 0; i < 300; i++) src += "<T>(";
  src += "(x: 1)";
  for (int i = 0; i < 300; i++) src += ")";
  RunOnLargeStack(kParserStackBytes, [&] {
    EXPECT_EQ(tsOutcome(src), "1:1203: Unexpected token ':'");
    TsParser t(src);
    t.shared.spec = 1;  // as inside an attempt
    EXPECT_THROW(t.p.parseAssign(false), Bailout);
    EXPECT_FALSE(t.shared.failed.empty());
    EXPECT_EQ(t.shared.notArrow.size(), 300u);
  });
}

TEST(TsSpeculation, StopInsideAnAttemptEndsTheParse) {
  RunOnLargeStack(kParserStackBytes, [] {
    int calls = 0;
    // The first poll comes from the statement loop, the second from the first attempt.
    StopFunc stop = [&]() -> base::Error {
      return ++calls == 2 ? base::New("stopped here") : base::Error();
    };
    auto r = ParseModule("t.ts", std::make_shared<const std::string>("f<T>(x)"), false, false, true,
                         stop);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "stopped here");
    EXPECT_EQ(calls, 2);
  });
}

TEST(TsSpeculation, MemoStartsAt64Bytes) {
  RunOnLargeStack(kParserStackBytes, [] {
    for (std::size_t len : {63, 64}) {
      SCOPED_TRACE(len);
      TsParser t(std::string(len, 'a') + ";");
      t.shared.spec = 1;  // as inside an attempt
      Expr* x = t.p.parseAssign(false);
      ASSERT_TRUE(Is<Ident>(x));
      EXPECT_EQ(t.shared.reuse.size(), len >= 64 ? 1u : 0u);
    }
  });
}

TEST(TsSpeculation, MemoServesACopyWithTheRecordedMarks) {
  RunOnLargeStack(kParserStackBytes, [] {
    TsParser t("(" + std::string(70, 'a') + " as T);");
    t.p.next();  // past "("
    Lexer start = t.p.lx;
    std::int64_t prevEnd = t.p.prevEnd;
    t.shared.spec = 1;
    Expr* x = t.p.parseAssign(false);
    ASSERT_EQ(t.shared.reuse.size(), 1u);
    EXPECT_EQ(t.p.tsCastOf(x), kCastAssert);
    t.shared.casts[x] = kCastParen;  // marked differently after recording
    t.p.parens.insert(x);
    t.p.lx = start;  // back to the same position, as after a rewind
    t.p.prevEnd = prevEnd;
    Expr* y = t.p.parseAssign(false);
    EXPECT_NE(x, y);
    EXPECT_EQ(Cast<Ident>(y)->Name, Cast<Ident>(x)->Name);
    EXPECT_EQ(t.p.tsCastOf(y), kCastAssert);
    EXPECT_FALSE(t.p.parens.contains(y));
    EXPECT_EQ(t.p.lx.tok, Token::RParen);  // the lexer jumped past the expression
  });
}

// Failed readings are remembered by position and never tried again.
TEST(TsSpeculation, FailuresAreRememberedByPosition) {
  RunOnLargeStack(kParserStackBytes, [] {
    TsParser t("a < b > c; x ? (y) : z;");
    Stmt* s1 = t.p.parseStatementListItem();
    ASSERT_NE(s1, nullptr);
    EXPECT_TRUE(t.shared.badArgs.contains(2));
    EXPECT_EQ(t.shared.badArgs.size(), 1u);
    Stmt* s2 = t.p.parseStatementListItem();
    ASSERT_NE(s2, nullptr);
    EXPECT_TRUE(t.shared.notArrow.contains(15));
    EXPECT_EQ(t.shared.spec, 0);
    EXPECT_EQ(t.shared.tracking, 0);
    EXPECT_EQ(t.p.limit, kMaxNesting);
  });
}

}  // namespace
}  // namespace zolt::syntax
