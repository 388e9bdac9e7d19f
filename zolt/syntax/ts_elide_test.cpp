// TypeScript modules after resolution: imports and exports that only name types are removed,
// import aliases get bindings that never survive, and the requests are renumbered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zolt/syntax/parser.h"
#include "zolt/syntax/scope.h"
#include "zolt/syntax/stack_thread.h"
#include "zolt/syntax/ts_info.h"

namespace zolt::syntax {
namespace {

std::shared_ptr<Module> resolved(const std::string& src) {
  std::shared_ptr<Module> m;
  RunOnLargeStack(kParserStackBytes, [&] {
    auto r = ParseModule("t.ts", std::make_shared<const std::string>(src), false, false, true);
    if (r)
      m = *r;
    else
      ADD_FAILURE() << r.error().message();
  });
  return m;
}

std::string error(const std::string& src) {
  std::string out;
  RunOnLargeStack(kParserStackBytes, [&] {
    auto r = ParseModule("t.ts", std::make_shared<const std::string>(src), false, false, true);
    if (!r) out = r.error().message();
  });
  return out;
}

// The module scope's bindings as "name:slot".
std::vector<std::string> bindings(const Module& m) {
  std::vector<std::string> out;
  for (Binding* b : m.Scope->Bindings)
    out.push_back(std::string(b->Name) + ":" + std::to_string(b->Slot));
  return out;
}

std::vector<std::string> requests(const Module& m) {
  std::vector<std::string> out;
  for (ModuleRequest* r : m.Requests) out.emplace_back(r->Specifier);
  return out;
}

std::vector<std::string> kinds(const Module& m) {
  std::vector<std::string> out;
  for (Stmt* s : m.Body) out.emplace_back(NodeKindName(s->kind));
  return out;
}

using V = std::vector<std::string>;

TEST(TsElision, ImportsUsedOnlyAsTypes) {
  auto m = resolved("import { A, b } from 'm'; let x: A = b;");
  ASSERT_TRUE(m);
  auto* d = Cast<ImportDecl>(m->Body[0]);
  ASSERT_EQ(d->Specs.size(), 1u);
  EXPECT_EQ(d->Specs[0]->Local->Name, "b");
  EXPECT_EQ(bindings(*m), (V{"b:0", "x:1"}));
  ASSERT_EQ(m->Imports.size(), 1u);
  EXPECT_EQ(m->Imports[0]->Binding->Name, "b");

  m = resolved("import { A } from 'm'; import { c } from 'n'; let x: A = c;");
  ASSERT_TRUE(m);
  EXPECT_EQ(kinds(*m), (V{"ImportDecl", "VarDecl"}));
  EXPECT_EQ(requests(*m), (V{"n"}));
  ASSERT_EQ(m->Imports.size(), 1u);
  EXPECT_EQ(m->Imports[0]->Request, 0);

  m = resolved("import 'm';");
  ASSERT_TRUE(m);
  EXPECT_EQ(requests(*m), (V{"m"}));
  EXPECT_EQ(kinds(*m), (V{"ImportDecl"}));

  m = resolved("import * as ns from 'm'; let x: ns.T; import d, { e } from 'n'; e;");
  ASSERT_TRUE(m);
  EXPECT_EQ(kinds(*m), (V{"VarDecl", "ImportDecl", "ExprStmt"}));
  d = Cast<ImportDecl>(m->Body[1]);
  EXPECT_EQ(d->Default, nullptr);
  ASSERT_EQ(d->Specs.size(), 1u);
  EXPECT_EQ(requests(*m), (V{"n"}));

  m = resolved("import { T } from 'm'; export { T };");
  ASSERT_TRUE(m);
  EXPECT_EQ(kinds(*m), (V{"ImportDecl", "ExportNamed"}));
  EXPECT_EQ(requests(*m), (V{"m"}));
}

TEST(TsElision, TypeExports) {
  auto m = resolved("interface I {} export default I;");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->Body.empty());
  EXPECT_EQ(m->Scope->Lookup("*default*"), nullptr);
  EXPECT_TRUE(m->Exports.empty());

  m = resolved("interface I {} const I = 1; export default I;");
  ASSERT_TRUE(m);
  EXPECT_EQ(kinds(*m), (V{"VarDecl", "ExportDefault"}));
  EXPECT_EQ(m->Exports.size(), 1u);

  // Nothing is elided from the scope here; the export of a type name still goes.
  m = resolved(
      "interface I {} declare const v: number; export { I, v, a }; import { a } from 'm';");
  ASSERT_TRUE(m);
  EXPECT_EQ(kinds(*m), (V{"ExportNamed", "ImportDecl"}));
  auto* x = Cast<ExportNamed>(m->Body[0]);
  ASSERT_EQ(x->Specs.size(), 1u);
  EXPECT_EQ(x->Specs[0]->Local->Name, "a");
  EXPECT_EQ(bindings(*m), (V{"a:0"}));
  EXPECT_EQ(requests(*m), (V{"m"}));
}

TEST(TsElision, ImportAliases) {
  auto m = resolved("import A = N.B; let x: A;");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Scope->Lookup("A"), nullptr);
  EXPECT_EQ(bindings(*m), (V{"x:0"}));
  EXPECT_EQ(error("import A = N.B; f(A);"),
            "t.ts:1:8: SyntaxError: An import alias used as a value is not supported: only "
            "erasable TypeScript is");
  EXPECT_EQ(error("let A = 1; import A = N.B;"),
            "t.ts:1:19: SyntaxError: Identifier 'A' has already been declared");
}

}  // namespace
}  // namespace zolt::syntax
