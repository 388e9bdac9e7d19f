// Constant folding: the compile-time value of literals, the unshadowed globals NaN, Infinity
// and undefined, and operators over them, with the language's exact number semantics.
#include <bit>
#include <charconv>
#include <cmath>

#include "zolt/compiler/compiler_internal.h"
#include "zolt/syntax/numbers.h"
#include "zolt/syntax/walk.h"

namespace zolt::compiler {

using syntax::NodeKind;

double canonicalNaN() { return std::bit_cast<double>(kCanonicalNaN); }

bool constant::truthy() const {
  switch (kind) {
    case number:
      return num != 0 && !std::isnan(num);
    case string:
      return !str.empty();
    case boolean:
      return boolean_;
    default:
      return false;
  }
}

std::string_view constant::typeName() const {
  switch (kind) {
    case number:
      return "number";
    case string:
      return "string";
    case boolean:
      return "boolean";
    case null:
      return "object";
    default:
      return "undefined";
  }
}

double jsPow(double x, double y) {
  if (y == 0) return 1;
  if (std::isnan(y)) return canonicalNaN();
  if (std::isinf(y) && (x == 1 || x == -1)) return canonicalNaN();
  double r = std::pow(x, y);
  return std::isnan(r) ? canonicalNaN() : r;
}

std::int32_t toInt32(double x) { return std::int32_t(toUint32(x)); }

std::uint32_t toUint32(double x) {
  if (std::isnan(x) || std::isinf(x)) return 0;
  if (x >= -2147483648.0 && x <= 4294967295.0) {
    double t = std::trunc(x);
    return t < 0 ? std::uint32_t(std::int64_t(t)) : std::uint32_t(t);
  }
  double m = std::fmod(std::trunc(x), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return std::uint32_t(m);
}

namespace {

constant num(double v) {
  constant k;
  k.kind = constant::number;
  k.num = v;
  return k;
}
constant boolean(bool v) {
  constant k;
  k.kind = constant::boolean;
  k.boolean_ = v;
  return k;
}

// Whether the three bytes at s are the WTF-8 form of a surrogate in [lo, hi] of the second byte.
bool surrogateAt(std::string_view s, std::size_t i, unsigned lo, unsigned hi) {
  if (i + 3 > s.size()) return false;
  auto b0 = (unsigned char)s[i], b1 = (unsigned char)s[i + 1];
  return b0 == 0xED && b1 >= lo && b1 <= hi;
}

}  // namespace

void appendWTF8Joined(std::string& out, std::string_view s) {
  if (out.size() >= 3 && surrogateAt(out, out.size() - 3, 0xA0, 0xAF) &&
      surrogateAt(s, 0, 0xB0, 0xBF)) {
    auto unit = [](std::string_view t, std::size_t i) {
      return char32_t(((unsigned char)t[i] & 0x0F) << 12 | ((unsigned char)t[i + 1] & 0x3F) << 6 |
                      ((unsigned char)t[i + 2] & 0x3F));
    };
    char32_t hi = unit(out, out.size() - 3), lo = unit(s, 0);
    char32_t cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
    out.resize(out.size() - 3);
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
    out.append(s.substr(3));
    return;
  }
  out.append(s);
}

bool shortCircuits(Token op, const constant& v) {
  switch (op) {
    case Token::And:
      return !v.truthy();
    case Token::Or:
      return v.truthy();
    case Token::Nullish:
      return v.kind != constant::null && v.kind != constant::undef;
    default:
      return false;
  }
}

constant foldBinary(Token op, const constant& l, const constant& r) {
  if (l.kind == constant::string && r.kind == constant::string && op == Token::Add) {
    constant k = l;
    appendWTF8Joined(k.str, r.str);
    return k;
  }
  if (l.kind != constant::number || r.kind != constant::number) return {};
  double a = l.num, b = r.num;
  switch (op) {
    case Token::Lt:
      return boolean(a < b);
    case Token::Gt:
      return boolean(a > b);
    case Token::Le:
      return boolean(a <= b);
    case Token::Ge:
      return boolean(a >= b);
    case Token::Eq:
    case Token::StrictEq:
      return boolean(a == b);
    case Token::Ne:
    case Token::StrictNe:
      return boolean(!(a == b));
    case Token::Add:
      return num(a + b);
    case Token::Sub:
      return num(a - b);
    case Token::Mul:
      return num(a * b);
    case Token::Div:
      return num(a / b);
    case Token::Mod:
      if (b == 0 || std::isinf(a) || std::isnan(a) || std::isnan(b)) return num(canonicalNaN());
      if (std::isinf(b)) return num(a);
      return num(std::fmod(a, b));
    case Token::Exp:
      return num(jsPow(a, b));
    case Token::Shl:
      return num(double(std::int32_t(toUint32(a) << (toUint32(b) & 31))));
    case Token::Shr:
      return num(double(toInt32(a) >> (toUint32(b) & 31)));
    case Token::UShr:
      return num(double(toUint32(a) >> (toUint32(b) & 31)));
    case Token::BitAnd:
      return num(double(toInt32(a) & toInt32(b)));
    case Token::BitOr:
      return num(double(toInt32(a) | toInt32(b)));
    case Token::BitXor:
      return num(double(toInt32(a) ^ toInt32(b)));
    default:
      return {};
  }
}

bool funcState::globalNameFolds(const syntax::Ident* id) {
  return !id->Binding && withsFor(nullptr).empty();
}

// Source span from which a composite expression's failure to fold is remembered.
constexpr std::int64_t kFoldMemoSpan = 48;

constant funcState::fold(const Node* e) {
  if (!e) return {};
  switch (e->kind) {
    case NodeKind::SeqExpr:
    case NodeKind::BinaryExpr:
    case NodeKind::LogicalExpr:
    case NodeKind::UnaryExpr:
    case NodeKind::CondExpr: {
      // Small expressions fold again quickly; only larger ones are worth remembering.
      if (e->End - e->Pos < kFoldMemoSpan) return foldNode(e);
      if (c->noFold.contains(e)) return {};
      constant k = foldNode(e);
      if (k.kind == constant::none) c->noFold.insert(e);
      return k;
    }
    default:
      return foldNode(e);
  }
}

constant funcState::foldNode(const Node* e) {
  switch (e->kind) {
    case NodeKind::NumberLit:
      return num(static_cast<const syntax::NumberLit*>(e)->Value);
    case NodeKind::BoolLit:
      return boolean(static_cast<const syntax::BoolLit*>(e)->Value);
    case NodeKind::NullLit: {
      constant k;
      k.kind = constant::null;
      return k;
    }
    case NodeKind::StringLit: {
      constant k;
      k.kind = constant::string;
      k.str = std::string(static_cast<const syntax::StringLit*>(e)->Value);
      return k;
    }
    case NodeKind::TemplateLit: {
      auto* t = static_cast<const syntax::TemplateLit*>(e);
      if (!t->Exprs.empty() || t->Quasis.empty()) return {};
      if (t->Quasis[0].Cooked == syntax::kUndefinedCooked) return {};
      constant k;
      k.kind = constant::string;
      k.str = std::string(t->Quasis[0].Cooked);
      return k;
    }
    case NodeKind::Ident: {
      auto* id = static_cast<const syntax::Ident*>(e);
      if (id->Binding) return {};
      if (id->Name != "NaN" && id->Name != "Infinity" && id->Name != "undefined") return {};
      if (!globalNameFolds(id)) return {};
      if (id->Name == "NaN") return num(canonicalNaN());
      if (id->Name == "Infinity") return num(HUGE_VAL);
      constant k;
      k.kind = constant::undef;
      return k;
    }
    case NodeKind::SeqExpr: {
      constant k;
      for (const Node* x : static_cast<const syntax::SeqExpr*>(e)->Exprs) {
        k = fold(x);
        if (k.kind == constant::none) return {};
      }
      return k;
    }
    case NodeKind::BinaryExpr:
    case NodeKind::LogicalExpr:
      return foldChain(e);
    case NodeKind::UnaryExpr: {
      auto* u = static_cast<const syntax::UnaryExpr*>(e);
      if (u->Op == Token::Delete) return {};
      constant x = fold(u->X);
      if (x.kind == constant::none) return {};
      switch (u->Op) {
        case Token::Add:
          return x.kind == constant::number ? x : constant{};
        case Token::Sub:
          return x.kind == constant::number ? num(-x.num) : constant{};
        case Token::Not:
          return boolean(!x.truthy());
        case Token::BitNot:
          return x.kind == constant::number ? num(double(~toInt32(x.num))) : constant{};
        case Token::Typeof: {
          constant k;
          k.kind = constant::string;
          k.str = std::string(x.typeName());
          return k;
        }
        case Token::Void: {
          constant k;
          k.kind = constant::undef;
          return k;
        }
        default:
          return {};
      }
    }
    case NodeKind::CondExpr: {
      auto* c = static_cast<const syntax::CondExpr*>(e);
      constant t = fold(c->Test);
      if (t.kind == constant::none) return {};
      return fold(t.truthy() ? c->Cons : c->Alt);
    }
    default:
      return {};
  }
}

namespace {
const Node* leftOf(const Node* n) {
  if (n->kind == NodeKind::BinaryExpr) return static_cast<const syntax::BinaryExpr*>(n)->X;
  if (n->kind == NodeKind::LogicalExpr) return static_cast<const syntax::LogicalExpr*>(n)->X;
  return nullptr;
}
bool chainKind(const Node* n) {
  return n && (n->kind == NodeKind::BinaryExpr || n->kind == NodeKind::LogicalExpr);
}
}  // namespace

constant funcState::foldChain(const Node* e) {
  if (noFold && e == noFold) {
    if (e == noFoldEnd) {
      noFold = nullptr;
      noFoldEnd = nullptr;
    } else {
      noFold = leftOf(e);
    }
    return {};
  }
  std::vector<const Node*> chain;
  const Node* n = e;
  while (chainKind(n)) {
    chain.push_back(n);
    n = leftOf(n);
  }
  std::size_t k = chain.size();
  constant v = fold(n);
  std::size_t failAt = k;
  if (v.kind == constant::none) {
    failAt = k - 1;
  } else {
    for (std::size_t j = k; j-- > 0;) {
      const Node* cj = chain[j];
      if (cj->kind == NodeKind::LogicalExpr) {
        auto* l = static_cast<const syntax::LogicalExpr*>(cj);
        if (shortCircuits(l->Op, v)) continue;
        v = fold(l->Y);
        if (v.kind == constant::none) {
          failAt = j;
          break;
        }
        continue;
      }
      auto* b = static_cast<const syntax::BinaryExpr*>(cj);
      if (b->Op == Token::Add && v.kind == constant::string) {
        constant w = fold(b->Y);
        if (w.kind != constant::string) {
          failAt = j;
          break;
        }
        appendWTF8Joined(v.str, w.str);
        continue;
      }
      v = foldLink(cj, v);
      if (v.kind == constant::none) {
        failAt = j;
        break;
      }
    }
  }
  if (failAt == k) return v;
  if (failAt > 0) {
    noFold = chain[1];
    noFoldEnd = chain[failAt];
  }
  return {};
}

constant funcState::foldLink(const Node* node, const constant& left) {
  if (node->kind == NodeKind::LogicalExpr) {
    auto* l = static_cast<const syntax::LogicalExpr*>(node);
    if (shortCircuits(l->Op, left)) return left;
    return fold(l->Y);
  }
  if (node->kind == NodeKind::BinaryExpr) {
    auto* b = static_cast<const syntax::BinaryExpr*>(node);
    constant r = fold(b->Y);
    if (r.kind == constant::none) return {};
    return foldBinary(b->Op, left, r);
  }
  return {};
}

bool mentions(const Node* node, const Binding* b) {
  if (!b || !node) return false;
  bool found = false;
  syntax::Inspect(mut(node), [&](Node* n) {
    if (found) return false;
    if (n->kind == NodeKind::Function) return false;
    if (auto* id = syntax::As<syntax::Ident>(n); id && id->Binding == b) found = true;
    return !found;
  });
  return found;
}

bool containsAssign(const Node* node) {
  bool found = false;
  syntax::Inspect(mut(node), [&](Node* n) {
    if (found || n->kind == NodeKind::Function) return false;
    if (n->kind == NodeKind::AssignExpr || n->kind == NodeKind::UpdateExpr) found = true;
    return !found;
  });
  return found;
}

bool assigns(const Node* node, const Binding* b) {
  if (!b) return false;
  bool found = false;
  syntax::Inspect(mut(node), [&](Node* n) {
    if (found || n->kind == NodeKind::Function) return false;
    if (auto* a = syntax::As<syntax::AssignExpr>(n); a && mentions(a->Target, b)) found = true;
    if (auto* u = syntax::As<syntax::UpdateExpr>(n); u && mentions(u->X, b)) found = true;
    return !found;
  });
  return found;
}

// ---- number text ----

// The engine's one number-to-text formatter, so that a folded key names the property the
// runtime would name.
std::string numberKeyString(double x) { return syntax::NumberToHostString(x); }

bool isArrayIndex(std::string_view t) {
  if (t.empty() || t.size() > 10) return false;
  if (t == "0") return true;
  if (t[0] == '0') return false;
  std::uint64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + std::uint64_t(ch - '0');
  }
  return v <= 4294967294ull;
}

}  // namespace zolt::compiler
