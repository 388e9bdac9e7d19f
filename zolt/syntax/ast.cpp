#include "zolt/syntax/ast.h"

#include <array>

namespace zolt::syntax {

namespace {

enum Cat : std::uint8_t { N = 0, E = 1, S = 2, P = 4, EP = E | P };

constexpr std::string_view kNames[] = {
#define ZOLT_NODE_NAME(name, cat) #name,
    ZOLT_NODES(ZOLT_NODE_NAME)
#undef ZOLT_NODE_NAME
};
constexpr std::uint8_t kCats[] = {
#define ZOLT_NODE_CAT(name, cat) cat,
    ZOLT_NODES(ZOLT_NODE_CAT)
#undef ZOLT_NODE_CAT
};

}  // namespace

std::string_view NodeKindName(NodeKind k) { return kNames[std::size_t(k)]; }
bool IsExprKind(NodeKind k) { return kCats[std::size_t(k)] & E; }
bool IsStmtKind(NodeKind k) { return kCats[std::size_t(k)] & S; }
bool IsPatternKind(NodeKind k) { return kCats[std::size_t(k)] & P; }

std::string_view String(DeclKind k) {
  switch (k) {
    case DeclKind::Var:
      return "var";
    case DeclKind::Let:
      return "let";
    default:
      return "const";
  }
}

void BoundNames(Pattern* p, std::vector<Ident*>& out) {
  if (!p) return;
  switch (p->kind) {
    case NodeKind::Ident:
      out.push_back(Cast<Ident>(p));
      break;
    case NodeKind::AssignPattern:
      BoundNames(Cast<AssignPattern>(p)->Target, out);
      break;
    case NodeKind::ObjectPattern: {
      auto* o = Cast<ObjectPattern>(p);
      for (PatternProp* prop : o->Props) BoundNames(prop->Value, out);
      BoundNames(o->Rest, out);
      break;
    }
    case NodeKind::ArrayPattern: {
      auto* a = Cast<ArrayPattern>(p);
      for (Pattern* e : a->Elems) BoundNames(e, out);
      BoundNames(a->Rest, out);
      break;
    }
    default:
      break;
  }
}

}  // namespace zolt::syntax
