// The backtracking program's compiler and the analyses of the syntax tree.
#include "zolt/regexp/bt.h"

namespace zolt::regexp {

btSet newBTSet(const regexp::Set& s) {
  btSet b;
  for (std::size_t i = 0; i < s.Pairs(); i++) {
    for (std::int32_t c = s.Lo(i); c <= s.Hi(i) && c < 128; c++)
      b.ascii[c >> 6] |= 1ull << (c & 63);
    if (s.Hi(i) > 127) b.high = true;
  }
  b.ranges = s;
  return b;
}

base::Result<AST> parseRegExp(std::span<const char16_t> units, std::uint64_t flags) {
  auto byte = [&](int i) { return ((flags >> (8 * i)) & 0xFF) != 0; };
  return Parse(units, {.ignoreCase = byte(1),
                       .multiline = byte(2),
                       .dotAll = byte(3),
                       .unicode = byte(4) || byte(7),
                       .unicodeSets = byte(7)});
}

namespace {

class btCompiler {
 public:
  btProg p;

  std::int32_t pc() const { return std::int32_t(p.insts.size()); }
  std::int32_t emit(btInst i) {
    p.insts.push_back(i);
    return pc() - 1;
  }
  std::int32_t reg() { return p.nregs++; }
  std::int32_t set(const regexp::Set& s) {
    p.sets.push_back(newBTSet(s));
    return std::int32_t(p.sets.size()) - 1;
  }

  void charNode(const Node& n, bool back) {
    auto [c, one] = n.Set.Single();
    if (one && c <= 0xFFFF && !(p.unicode && c >= 0xD800 && c <= 0xDFFF)) {
      emit({.op = btUnit, .back = back, .a = c});
    } else {
      emit({.op = btClass, .back = back, .a = set(n.Set)});
    }
  }

  void node(const Node& n, bool back) {
    switch (n.Op) {
      case OpEmpty:
        return;
      case OpSet:
        return charNode(n, back);
      case OpConcat:
        if (back) {
          for (auto it = n.Subs.rbegin(); it != n.Subs.rend(); ++it) node(**it, back);
        } else {
          for (const auto& s : n.Subs) node(*s, back);
        }
        return;
      case OpAlt: {
        std::vector<std::int32_t> jumps;
        for (std::size_t i = 0; i + 1 < n.Subs.size(); i++) {
          std::int32_t s = emit({.op = btSplit});
          p.insts[std::size_t(s)].a = s + 1;
          node(*n.Subs[i], back);
          jumps.push_back(emit({.op = btJump}));
          p.insts[std::size_t(s)].b = pc();
        }
        node(*n.Subs.back(), back);
        for (std::int32_t j : jumps) p.insts[std::size_t(j)].a = pc();
        return;
      }
      case OpCapture: {
        auto g = std::int32_t(n.Index);
        emit({.op = btSave, .a = back ? 2 * g + 1 : 2 * g});
        node(*n.Subs[0], back);
        emit({.op = btSave, .a = back ? 2 * g : 2 * g + 1});
        return;
      }
      case OpRepeat:
        return repeat(n, back);
      case OpLook: {
        std::int32_t r = reg();
        std::int32_t l = emit({.op = btLookStart, .flag = n.Negate, .a = r});
        node(*n.Subs[0], n.Behind);
        emit({.op = btLookEnd, .flag = n.Negate, .a = r});
        p.insts[std::size_t(l)].b = pc();
        return;
      }
      case OpBackref: {
        auto s = std::int32_t(p.refs.size());
        for (std::int64_t g : n.Refs) p.refs.push_back(std::int32_t(g));
        emit({.op = btBackref,
              .back = back,
              .flag = n.Icase,
              .a = s,
              .b = std::int32_t(n.Refs.size())});
        return;
      }
      case OpLineStart:
        emit({.op = btLineStart, .flag = n.Multiline});
        return;
      case OpLineEnd:
        emit({.op = btLineEnd, .flag = n.Multiline});
        return;
      case OpWordBoundary:
        emit({.op = btWordBoundary, .flag = n.Icase && p.unicode});
        return;
      case OpNotWordBoundary:
        emit({.op = btNotWordBoundary, .flag = n.Icase && p.unicode});
        return;
    }
  }

  void repeat(const Node& n, bool back) {
    const Node& body = *n.Subs[0];
    auto min = std::int32_t(n.Min), max = std::int32_t(n.Max);
    if (max == 0) return;
    if (min == 1 && max == 1) return node(body, back);
    if (body.Op == OpSet) {
      emit({.op = n.Greedy || min == max ? btStar : btLazyStar,
            .back = back,
            .a = set(body.Set),
            .b = min,
            .c = max});
      return;
    }
    bool nullable = body.CanBeEmpty();
    if (min == 0 && max == 1 && !nullable) {
      std::int32_t s = emit({.op = btSplit});
      node(body, back);
      if (n.Greedy) {
        p.insts[std::size_t(s)].a = s + 1;
        p.insts[std::size_t(s)].b = pc();
      } else {
        p.insts[std::size_t(s)].a = pc();
        p.insts[std::size_t(s)].b = s + 1;
      }
      return;
    }
    std::int32_t r = reg();
    std::int32_t pos = nullable && min != max ? reg() : -1;
    emit({.op = btCountReset, .a = r});
    std::int32_t t = emit({.op = btLoopTest, .flag = n.Greedy, .a = r, .b = min, .c = max});
    if (pos >= 0 || n.CapLo < n.CapHi) {
      emit({.op = btLoopEnter,
            .a = pos,
            .b = std::int32_t(2 * n.CapLo),
            .c = std::int32_t(2 * n.CapHi)});
    }
    node(body, back);
    emit({.op = btLoopNext, .a = r, .b = pos, .c = min, .d = t});
    p.insts[std::size_t(t)].d = pc();
  }
};

}  // namespace

btFirstInfo btFirst(const Node& n) {
  switch (n.Op) {
    case OpSet:
      return {n.Set, false, true};
    case OpConcat: {
      btFirstInfo out{{}, true, true};
      for (const auto& s : n.Subs) {
        btFirstInfo f = btFirst(*s);
        if (!f.ok) return {{}, false, false};
        out.set = out.set.Union(f.set);
        if (!f.nullable) {
          out.nullable = false;
          break;
        }
      }
      return out;
    }
    case OpAlt: {
      btFirstInfo out{{}, false, true};
      for (const auto& s : n.Subs) {
        btFirstInfo f = btFirst(*s);
        if (!f.ok) return {{}, false, false};
        out.set = out.set.Union(f.set);
        out.nullable = out.nullable || f.nullable;
      }
      return out;
    }
    case OpCapture:
      return btFirst(*n.Subs[0]);
    case OpRepeat: {
      if (n.Max == 0) return {{}, true, true};
      btFirstInfo f = btFirst(*n.Subs[0]);
      if (n.Min == 0) f.nullable = true;
      return f;
    }
    case OpBackref:
      return {{}, false, false};
    default:
      return {{}, true, true};
  }
}

bool hasConditionalCapture(const Node& n, bool c) {
  switch (n.Op) {
    case OpAlt:
      if (n.Subs.size() >= 2) c = true;
      break;
    case OpRepeat:
      if (n.Min == 0) c = true;
      break;
    case OpLook:
      c = true;
      break;
    case OpCapture:
      if (c) return true;
      break;
    default:
      break;
  }
  for (const auto& s : n.Subs) {
    if (hasConditionalCapture(*s, c)) return true;
  }
  return false;
}

bool reExact(const Node& root) {
  bool exact = true;
  root.Walk([&](const Node& n) {
    if (!exact) return;
    if (n.Op == OpLook || n.Op == OpBackref) exact = false;
    if (n.Op != OpRepeat) return;
    if (n.Min > 1000 || n.Max > 1000) exact = false;
    if (n.Min != n.Max && n.Subs[0]->CanBeEmpty()) exact = false;
    if ((n.Max < 0 || n.Max > 1) && hasConditionalCapture(*n.Subs[0], false)) exact = false;
  });
  return exact;
}

btProg compileBT(const AST& ast, bool unicode) {
  btCompiler c;
  c.p.nslots = 2 * std::int32_t(ast.Names.size());
  c.p.unicode = unicode;
  c.node(*ast.Root, false);
  c.emit({.op = btMatch});
  const Node* s = ast.Root.get();
  if (s->Op == OpConcat && !s->Subs.empty()) s = s->Subs[0].get();
  c.p.anchored = s->Op == OpLineStart && !s->Multiline;
  btFirstInfo f = btFirst(*ast.Root);
  if (f.ok && !f.nullable) c.p.first = c.set(f.set);
  return std::move(c.p);
}

}  // namespace zolt::regexp
