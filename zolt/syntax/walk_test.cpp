#include "zolt/syntax/walk.h"

#include <gtest/gtest.h>

#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::syntax {
namespace {

std::shared_ptr<Script> parse(const std::string& src) {
  auto r = ParseScript("t.js", std::make_shared<const std::string>(src));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : nullptr;
}

// Kinds of the visited nodes, in visiting order.
std::vector<std::string> visitOrder(Node* root, std::function<bool(Node*)> descend = nullptr) {
  std::vector<std::string> out;
  Inspect(root, [&](Node* n) {
    out.emplace_back(NodeKindName(n->kind));
    if (auto* id = As<Ident>(n)) out.back() += ":" + std::string(id->Name);
    return descend ? descend(n) : true;
  });
  return out;
}

TEST(Walk, VisitsChildrenInOrder) {
  auto t = parse("(a, b = 1) => a");
  auto* fn = Cast<ExprStmt>(t->Body[0])->X;
  EXPECT_EQ(visitOrder(fn), (std::vector<std::string>{"Function", "Ident:a", "AssignPattern",
                                                       "Ident:b", "NumberLit", "Ident:a"}));
  auto holes = parse("[a, , b]");
  EXPECT_EQ(visitOrder(Cast<ExprStmt>(holes->Body[0])->X),
            (std::vector<std::string>{"ArrayLit", "Ident:a", "Ident:b"}));
}

TEST(Walk, NullVisitorPrunes) {
  auto t = parse("x; function f() { y; }");
  auto order = visitOrder(t.get(), [](Node* n) { return !Is<Function>(n); });
  EXPECT_EQ(order, (std::vector<std::string>{"Script", "ExprStmt", "Ident:x", "FuncDecl",
                                              "Function"}));
}

TEST(BoundNames, PatternOrder) {
  auto t = parse("var {a, b: [c, , d = 1], ...e} = o; [x.y] = z;");
  std::vector<Ident*> names;
  BoundNames(Cast<VarDecl>(t->Body[0])->Decls[0]->Target, names);
  std::vector<std::string> got;
  for (Ident* id : names) got.emplace_back(id->Name);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "c", "d", "e"}));
  names.clear();
  auto* assign = Cast<AssignExpr>(Cast<ExprStmt>(t->Body[1])->X);
  BoundNames(assign->Target, names);
  EXPECT_TRUE(names.empty());
}

// Left-deep chains of a million links parse and walk without deep recursion; the caller's
// own stack (not the parser's) is used for the walk.
TEST(Walk, MillionLinkChains) {
  for (const char* link : {"+b", ".b", "()"}) {
    SCOPED_TRACE(link);
    std::string src = "a";
    src.reserve(3000010);
    for (int i = 0; i < 1000000; i++) src += link;
    auto t = parse(src);
    ASSERT_TRUE(t);
    std::size_t count = 0;
    Inspect(t.get(), [&](Node*) {
      count++;
      return true;
    });
    EXPECT_GT(count, 1000000u);
  }
}

TEST(StackThread, PropagatesExceptions) {
  EXPECT_THROW(RunOnLargeStack(1 << 20, [] { throw std::runtime_error("x"); }),
               std::runtime_error);
  int ran = 0;
  RunOnLargeStack(1 << 20, [&] { RunOnLargeStack(1 << 16, [&] { ran++; }); });
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace zolt::syntax
