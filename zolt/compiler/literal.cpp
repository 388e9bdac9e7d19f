// Array, object and template literals: constant element runs, shared key runs of small object
// literals, property keys, accessors, untagged templates and tagged template calls.
#include <algorithm>

#include "zolt/compiler/compiler_internal.h"

namespace zolt::compiler {

using syntax::NodeKind;
namespace sx = syntax;

namespace {

bool isInertValue(const Node* e) {
  switch (e->kind) {
    case NodeKind::NullLit:
    case NodeKind::NumberLit:
    case NodeKind::StringLit:
    case NodeKind::BoolLit:
    case NodeKind::RegexLit:
    case NodeKind::BigIntLit:
    case NodeKind::Function:
      return true;
    default:
      return false;
  }
}

void pollItem(const compiler* c, std::size_t i) {
  if ((i & 1023) == 1023) c->stopNow();
}

// The decimal text of a hexadecimal digit string.
std::string hexToDecimal(std::string_view hex) {
  std::vector<std::uint32_t> limbs;  // base 1e9, least significant first
  for (char ch : hex) {
    std::uint32_t d = ch <= '9' ? std::uint32_t(ch - '0') : std::uint32_t((ch | 0x20) - 'a' + 10);
    std::uint64_t carry = d;
    for (auto& l : limbs) {
      std::uint64_t v = std::uint64_t(l) * 16 + carry;
      l = std::uint32_t(v % 1000000000);
      carry = v / 1000000000;
    }
    while (carry) {
      limbs.push_back(std::uint32_t(carry % 1000000000));
      carry /= 1000000000;
    }
  }
  if (limbs.empty()) return "0";
  std::string out = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    out += std::string(9 - part.size(), '0') + part;
  }
  return out;
}

}  // namespace

bool funcState::runsNoCode(const Node* e) {
  if (auto* id = sx::As<sx::Ident>(e)) return regOf(id->Binding) >= 0;
  return isInertValue(e);
}

std::optional<bytecode::Const> funcState::pushConst(const Node* e) {
  if (!e || e->kind == NodeKind::SpreadElem) return std::nullopt;
  constant k = fold(e);
  bytecode::Const c;
  switch (k.kind) {
    case constant::number:
      c.Kind = bytecode::ConstKind::Number;
      c.Num = k.num;
      return c;
    case constant::string: {
      return makeStringConst(k.str, false);
    }
    case constant::null:
      c.Kind = bytecode::ConstKind::Null;
      return c;
    case constant::undef:
      c.Kind = bytecode::ConstKind::Undefined;
      return c;
    default:
      return std::nullopt;
  }
}

int funcState::constRun(sx::List<sx::Expr> elems, std::size_t from) {
  std::int64_t limit = std::min<std::int64_t>(256, 4096 - std::int64_t(consts.size()));
  int n = 0;
  for (std::size_t i = from; i < elems.size() && n < limit; i++, n++) {
    const Node* e = elems[i];
    if (!e || e->kind == NodeKind::SpreadElem) break;
    constant k = fold(e);
    if (k.kind != constant::number && k.kind != constant::string && k.kind != constant::null &&
        k.kind != constant::undef)
      break;
  }
  return n;
}

void funcState::constArray(Op op, int dst, sx::List<sx::Expr> elems, std::size_t from,
                           std::size_t n) {
  std::uint32_t lo = std::uint32_t(consts.size());
  for (std::size_t i = from; i < from + n; i++) {
    addConst(*pushConst(elems[i]));
    pollItem(c, i);
  }
  emitA(op, dst);
  emitExtra(std::uint32_t(n) << 16 | lo);
}

void funcState::arrayLit(const sx::ArrayLit* n, int dst) {
  std::size_t count = n->Elems.size();
  if (count > 1 && std::size_t(constRun(n->Elems, 0)) == count) {
    constArray(Op::NewArrayK, dst, n->Elems, 0, count);
    return;
  }
  emitABx(Op::NewArray, dst, std::uint32_t(std::min<std::size_t>(count, 65535)));
  for (std::size_t i = 0; i < count;) {
    pollItem(c, i);
    int r = constRun(n->Elems, i);
    if (r >= 2) {
      constArray(Op::ArrayPushK, dst, n->Elems, i, std::size_t(r));
      i += std::size_t(r);
      continue;
    }
    int saved = nregs;
    const Node* e = n->Elems[i];
    if (!e) {
      emitA(Op::ArrayHole, dst);
    } else if (auto* s = sx::As<sx::SpreadElem>(e)) {
      int v = exprReg(s->X);
      emitAB(Op::AppendSpread, dst, v);
    } else {
      int v = exprReg(e);
      emitAB(Op::ArrayPush, dst, v);
    }
    nregs = saved;
    i++;
  }
}

std::optional<std::string> funcState::literalKeyName(const Node* key) {
  switch (key->kind) {
    case NodeKind::NumberLit:
      return numberKeyString(static_cast<const sx::NumberLit*>(key)->Value);
    case NodeKind::Ident:
      return std::string(static_cast<const sx::Ident*>(key)->Name);
    case NodeKind::PrivateName:
      return "#" + std::string(static_cast<const sx::PrivateName*>(key)->Name);
    case NodeKind::BigIntLit: {
      std::string_view d = static_cast<const sx::BigIntLit*>(key)->Digits;
      if (d.starts_with("0x")) return hexToDecimal(d.substr(2));
      return std::string(d);
    }
    case NodeKind::StringLit:
      return std::string(static_cast<const sx::StringLit*>(key)->Value);
    default:
      fail(key->Pos, "internal: unexpected property key");
  }
}

void funcState::defineNamed(int target, std::string_view name, int value) {
  if (isArrayIndex(name)) {
    int k = alloc();
    emitABx(Op::LoadConst, k, stringConst(name));
    emitABC(Op::DefineElem, target, k, value);
    return;
  }
  std::uint32_t k = nameConst(name);
  std::uint32_t slot = newIC();
  emitAB(Op::DefineField, target, value);
  emitExtra(slot << 16 | k);
}

void funcState::accessor(int target, const sx::Property* p, bool setter, int flags) {
  auto* f = sx::As<sx::Function>(p->Value);
  if (!f) fail(p->Pos, "internal: accessor without a function");
  accessorParts(target, p->Key, p->Computed, setter, f, p->Pos, flags);
}

void funcState::accessorParts(int target, const Node* key, bool computed, bool setter,
                              const sx::Function* f, std::int64_t pos, int flags) {
  int k = alloc();
  if (setter) flags += 1;
  std::string fname;
  if (computed) {
    expr(key, k);
    flags += 4;
  } else {
    std::string name = *literalKeyName(key);
    emitABx(Op::LoadConst, k, stringConst(name));
    fname = (setter ? "set " : "get ") + name;
  }
  int fr = alloc();
  std::uint16_t child = compileFunction(f, fname);
  curPos = pos;
  emitClosure(fr, child);
  if (f->HomeBinding) emitAB(Op::SetHome, fr, target);
  emitABC(Op::DefineAccessor, target, k, fr);
  emitExtra(std::uint32_t(flags));
}

std::optional<std::uint16_t> funcState::keyRun(const std::vector<std::string>& keys) {
  std::uint64_t h = 14695981039346656037ull;
  for (const std::string& k : keys) {
    for (unsigned char b : k) h = (h ^ b) * 1099511628211ull;
    h *= 1099511628211ull;
  }
  auto sameRun = [&](std::size_t lo, std::size_t n) {
    if (n != keys.size() || lo + n > consts.size()) return false;
    for (std::size_t j = 0; j < n; j++) {
      const bytecode::Const& c = consts[lo + j];
      if (!c.IsPropertyName() || c.Str != keys[j]) return false;
    }
    return true;
  };
  int freeEntry = -1;
  for (int i = 0; i < 4; i++) {
    if (litRuns[i].n == 0) {
      freeEntry = i;
      break;
    }
    if (litRuns[i].hash == h && sameRun(litRuns[i].lo, litRuns[i].n)) return litRuns[i].lo;
  }
  if (litMore) {
    if (auto it = litMore->find(h); it != litMore->end() && sameRun(it->second.lo, it->second.n))
      return it->second.lo;
  }
  std::optional<std::uint16_t> lo;
  if (auto it = keyConst.find(keys[0]); it != keyConst.end() && sameRun(it->second, keys.size()))
    lo = it->second;
  if (!lo) {
    if (litConsts + std::int32_t(keys.size()) > 16384) return std::nullopt;
    litConsts += std::int32_t(keys.size());
    std::uint16_t first = 0;
    for (std::size_t j = 0; j < keys.size(); j++) {
      std::uint16_t i = addConst(makeStringConst(keys[j], true));
      if (j == 0) first = i;
      keyConst.emplace(keys[j], i);
    }
    lo = first;
  }
  keyRunEntry e{h, *lo, std::uint8_t(keys.size())};
  if (freeEntry >= 0) {
    litRuns[freeEntry] = e;
  } else {
    if (!litMore) litMore = std::make_unique<std::unordered_map<std::uint64_t, keyRunEntry>>();
    litMore->emplace(h, e);
  }
  return lo;
}

std::optional<std::uint16_t> funcState::plainLiteral(const sx::ObjectLit* n,
                                                     std::vector<std::string>& keys) {
  std::size_t count = n->Props.size();
  if (count < 2 || count > 16 || nregs + int(count) > 160) return std::nullopt;
  if (c->hoist->noHoist.contains(fn)) return std::nullopt;
  for (const sx::Property* p : n->Props) {
    if ((p->Kind != sx::PropKind::PropInit && p->Kind != sx::PropKind::PropShorthand) ||
        p->Computed)
      return std::nullopt;
    std::string name = *literalKeyName(p->Key);
    if (name == "__proto__" || isArrayIndex(name) ||
        std::find(keys.begin(), keys.end(), name) != keys.end())
      return std::nullopt;
    keys.push_back(std::move(name));
  }
  if (count == 2 && localReg(n->Props[0]->Value) >= 0 && localReg(n->Props[1]->Value) >= 0)
    return std::nullopt;
  return keyRun(keys);
}

void funcState::objectLitK(const sx::ObjectLit* n, int dst, std::uint16_t lo,
                           const std::vector<std::string>& keys) {
  wide = true;
  int first = nregs;
  for (std::size_t i = 0; i < n->Props.size(); i++) {
    pollItem(c, i);
    const sx::Property* p = n->Props[i];
    curPos = p->Pos;
    int v = alloc();
    exprNamed(p->Value, v, keys[i]);
    nregs = v + 1;
  }
  curPos = n->Pos;
  std::uint32_t slot = newIC();
  emitABC(Op::NewObjectLit, dst, first, int(n->Props.size()));
  emitExtra(slot << 16 | lo);
  nregs = first;
}

void funcState::objectLit(const sx::ObjectLit* n, int dst) {
  std::vector<std::string> keys;
  if (auto lo = plainLiteral(n, keys)) {
    objectLitK(n, dst, *lo, keys);
    return;
  }
  emitABx(Op::NewObject, dst, std::uint32_t(std::min<std::size_t>(n->Props.size(), 65535)));
  for (std::size_t i = 0; i < n->Props.size(); i++) {
    pollItem(c, i);
    const sx::Property* p = n->Props[i];
    curPos = p->Pos;
    int saved = nregs;
    switch (p->Kind) {
      case sx::PropKind::PropCoverInit:
        fail(p->Pos, "SyntaxError: Invalid shorthand property initializer");
      case sx::PropKind::PropGet:
      case sx::PropKind::PropSet:
        accessor(dst, p, p->Kind == sx::PropKind::PropSet, 2);
        break;
      case sx::PropKind::PropSpread: {
        int v = exprReg(p->Value);
        curPos = p->Pos;
        emitAB(Op::CopyDataProps, dst, v);
        break;
      }
      default: {
        auto* f = sx::As<sx::Function>(p->Value);
        if (p->Computed) {
          int k = alloc();
          expr(p->Key, k);
          int v = alloc();
          if (!f || (p->Kind != sx::PropKind::PropMethod && f->Name)) {
            if (!isInertValue(p->Value)) emitAB(Op::ToPropertyKey, k, k);
            if (auto* cls = sx::As<sx::Class>(p->Value); cls && !cls->Name) {
              classExpr(cls, v, "", k);
            } else {
              expr(p->Value, v);
            }
            emitABC(Op::DefineElem, dst, k, v);
          } else {
            std::uint16_t child = compileFunction(f, "");
            curPos = p->Pos;
            emitClosure(v, child);
            if (f->HomeBinding) emitAB(Op::SetHome, v, dst);
            emitABC(Op::DefineMethod, dst, k, v);
          }
          break;
        }
        std::string name = *literalKeyName(p->Key);
        if (p->Kind == sx::PropKind::PropMethod) {
          int v = alloc();
          std::uint16_t child = compileFunction(f, name);
          curPos = p->Pos;
          emitClosure(v, child);
          if (f->HomeBinding) emitAB(Op::SetHome, v, dst);
          defineNamed(dst, name, v);
        } else if (p->Kind == sx::PropKind::PropInit && name == "__proto__") {
          int v = alloc();
          expr(p->Value, v);
          emitAB(Op::SetProto, dst, v);
        } else {
          int v = localReg(p->Value);
          if (v < 0) {
            v = alloc();
            exprNamed(p->Value, v, name);
          }
          curPos = p->Pos;
          defineNamed(dst, name, v);
        }
        break;
      }
    }
    nregs = saved;
  }
}

void funcState::templateLit(const sx::TemplateLit* n, int dst) {
  if (n->Exprs.empty()) {
    emitABx(Op::LoadConst, dst, stringConst(n->Quasis[0].Cooked));
    return;
  }
  bool started = false;
  if (!n->Quasis[0].Cooked.empty()) {
    emitABx(Op::LoadConst, dst, stringConst(n->Quasis[0].Cooked));
    started = true;
  }
  for (std::size_t i = 0; i < n->Exprs.size(); i++) {
    int saved = nregs;
    const Node* e = n->Exprs[i];
    constant k = fold(e);
    if (k.kind == constant::string) {
      int r = alloc();
      emitABx(Op::LoadConst, r, stringConst(k.str));
      if (started) {
        emitABC(Op::Concat, dst, dst, r);
      } else if (dst != r) {
        emitAB(Op::Move, dst, r);
      }
    } else {
      int r = exprReg(e);
      curPos = n->Pos;
      if (started) {
        int t = alloc();
        emitAB(Op::ToStr, t, r);
        emitABC(Op::Concat, dst, dst, t);
      } else {
        emitAB(Op::ToStr, dst, r);
      }
    }
    started = true;
    std::string_view next = n->Quasis[i + 1].Cooked;
    if (!next.empty()) {
      int t = alloc();
      emitABx(Op::LoadConst, t, stringConst(next));
      emitABC(Op::Concat, dst, dst, t);
    }
    nregs = saved;
  }
}

void funcState::taggedTemplate(const sx::TaggedTemplate* n, int dst) {
  int saved = nregs;
  int b = callBase(dst);
  if (b == nregs) alloc();
  alloc();
  bool receiver = false;
  const Node* tag = n->Tag;
  if (auto* m = sx::As<sx::MemberExpr>(tag)) {
    if (m->Object->kind == NodeKind::SuperExpr) {
      superCallee(m, b);
    } else {
      expr(m->Object, b + 1);
      curPos = tag->Pos;
      emitGet(b, b + 1, m);
    }
    receiver = true;
  } else if (auto* oc = sx::As<sx::OptChain>(tag); oc && oc->X->kind == NodeKind::MemberExpr) {
    optChainMember(static_cast<const sx::MemberExpr*>(oc->X), b);
    receiver = true;
  } else if (auto* id = sx::As<sx::Ident>(tag); id && !withsFor(id->Binding).empty()) {
    auto ws = withsFor(id->Binding);
    withRef(ws, id->Name, b + 1);
    get({id, b + 1}, b);
    receiver = true;
  } else {
    expr(tag, b);
  }
  const sx::TemplateLit* q = n->Quasi;
  curPos = q->Pos;
  if (q->Exprs.size() + 1 >= 256)
    failHere("SyntaxError: too many arguments in one call is not supported yet");
  bytecode::Const t;
  t.Kind = bytecode::ConstKind::Template;
  for (const sx::TemplateElement& e : q->Quasis) {
    t.Cooked.emplace_back(e.Cooked);
    t.Raw.emplace_back(e.Raw);
  }
  for (std::size_t i = 0; i < q->Exprs.size() + 1; i++) alloc();
  std::uint16_t k = addConst(std::move(t));
  std::uint32_t slot = newIC();
  emitA(Op::GetTemplate, b + 2);
  emitExtra(slot << 16 | k);
  for (std::size_t i = 0; i < q->Exprs.size(); i++) expr(q->Exprs[i], b + 3 + int(i));
  curPos = callPos(tag);
  emitABC(Op::Call, b, int(q->Exprs.size()) + 1, receiver ? 0 : 1);
  if (dst != b) emitAB(Op::Move, dst, b);
  nregs = saved;
}

}  // namespace zolt::compiler
