// Descriptions of callees for "is not a function" errors: the call expressions of a source,
// rendered as short text and paired with a function's call instructions by position. All
// functions of one source are described from a single parse, cached per source with a bound;
// sources over a size budget get no descriptions, and the interpreter names the value instead.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "zolt/compiler/compiler.h"
#include "zolt/compiler/compiler_internal.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"
#include "zolt/syntax/walk.h"

namespace zolt::compiler {

namespace {

namespace sx = zolt::syntax;

// Sources larger than this are not parsed again for descriptions.
constexpr std::size_t kSourceBudget = std::size_t(4) << 20;
// Sources whose descriptions stay cached.
constexpr std::size_t kCachedSources = 8;
// One description's text and the nodes rendered for it; past either the site gets none.
constexpr std::size_t kTextCap = 256;
constexpr int kVisitBudget = 512;

struct calleeKey {
  bool ctor = false;
  std::int64_t line = 0;
  std::int64_t col = 0;
  auto operator<=>(const calleeKey&) const = default;
};

// Descriptions of the sites of one code unit by key, in code order; an empty text where the
// site could not be rendered within the caps.
using siteTable = std::map<calleeKey, std::vector<std::string>>;

// The code units of a source by the range a compiled function records: a function's own
// sites, or for a class its constructor's and its static and instance field initialisers'.
struct unitTables {
  bool isClass = false;
  siteTable own;  // the function, or the class constructor
  siteTable statics, instance;
};

struct sourceTables {
  bool parsed = false;
  siteTable program;
  std::map<std::pair<std::int64_t, std::int64_t>, unitTables> units;
};

// ---- rendering ----

bool literalValue(const sx::Node* e, constant& out) {
  if (!e) return false;
  switch (e->kind) {
    case sx::NodeKind::NumberLit:
      out = {constant::number, static_cast<const sx::NumberLit*>(e)->Value, {}, false};
      return true;
    case sx::NodeKind::StringLit:
      out = {constant::string, 0, std::string(static_cast<const sx::StringLit*>(e)->Value), false};
      return true;
    case sx::NodeKind::BoolLit:
      out = {constant::boolean, 0, {}, static_cast<const sx::BoolLit*>(e)->Value};
      return true;
    case sx::NodeKind::NullLit:
      out = {constant::null, 0, {}, false};
      return true;
    case sx::NodeKind::TemplateLit: {
      auto* t = static_cast<const sx::TemplateLit*>(e);
      if (!t->Exprs.empty() || t->Quasis.size() != 1 || t->Quasis[0].Cooked == sx::kUndefinedCooked)
        return false;
      out = {constant::string, 0, std::string(t->Quasis[0].Cooked), false};
      return true;
    }
    case sx::NodeKind::UnaryExpr: {
      auto* u = static_cast<const sx::UnaryExpr*>(e);
      constant v;
      if (!literalValue(u->X, v)) return false;
      if (u->Op == sx::Token::Not) {
        out = {constant::boolean, 0, {}, !v.truthy()};
        return true;
      }
      if (v.kind != constant::number) return false;
      if (u->Op == sx::Token::Add) out = {constant::number, v.num, {}, false};
      else if (u->Op == sx::Token::Sub) out = {constant::number, -v.num, {}, false};
      else if (u->Op == sx::Token::BitNot) out = {constant::number, double(~toInt32(v.num)), {}, false};
      else return false;
      return true;
    }
    case sx::NodeKind::BinaryExpr: {
      auto* b = static_cast<const sx::BinaryExpr*>(e);
      switch (b->Op) {
        case sx::Token::Add: case sx::Token::Sub: case sx::Token::Mul: case sx::Token::Div:
        case sx::Token::Mod: case sx::Token::Exp: case sx::Token::Shl: case sx::Token::Shr:
        case sx::Token::UShr: case sx::Token::BitAnd: case sx::Token::BitOr: case sx::Token::BitXor:
          break;
        default:
          return false;
      }
      constant l, r;
      if (!literalValue(b->X, l) || !literalValue(b->Y, r) || l.kind != constant::number ||
          r.kind != constant::number)
        return false;
      out = foldBinary(b->Op, l, r);
      return out.kind == constant::number;
    }
    default:
      return false;
  }
}

class calleePrinter {
 public:
  std::string out;
  bool failed = false;

  void find(const sx::Node* n) {
    std::size_t before = out.size();
    if (n) visit(n);
    if (out.size() == before) put("(intermediate value)");
  }

 private:
  int budget_ = kVisitBudget;

  void put(std::string_view s) {
    if (out.size() + s.size() > kTextCap) failed = true;
    if (!failed) out.append(s);
  }

  void literal(const constant& v) {
    switch (v.kind) {
      case constant::number: put(numberKeyString(v.num)); break;
      case constant::string: put("\""); put(v.str); put("\""); break;
      case constant::boolean: put(v.boolean_ ? "true" : "false"); break;
      default: put("null"); break;
    }
  }

  void operands(sx::Token op, const std::vector<const sx::Node*>& items) {
    put("(");
    for (std::size_t i = 0; i < items.size(); i++) {
      if (i) {
        put(" ");
        put(sx::TokenText(op));
        put(" ");
      }
      find(items[i]);
    }
    put(")");
  }

  // A chain of one operator gathered right to left, ending at its leftmost operand.
  void chained(sx::Token op, std::vector<const sx::Node*> rightToLeft, const sx::Node* first) {
    rightToLeft.push_back(first);
    std::reverse(rightToLeft.begin(), rightToLeft.end());
    operands(op, rightToLeft);
  }

  // Elements separated by commas; a hole shows as an intermediate value.
  void elements(sx::List<sx::Node> elems) {
    for (std::size_t i = 0; i < elems.size(); i++) {
      if (i) put(",");
      find(elems[i]);
    }
  }

  static bool memberKey(const sx::MemberExpr* m, std::string& key) {
    if (m->Computed) {
      constant v;
      if (!literalValue(m->Prop, v) || v.kind != constant::string) return false;
      key = v.str;
      return true;
    }
    if (auto* id = sx::As<sx::Ident>(m->Prop)) {
      key = std::string(id->Name);
      return true;
    }
    return false;
  }

  void visit(const sx::Node* n) {
    if (failed || --budget_ < 0) {
      failed = true;
      return;
    }
    constant v;
    if (literalValue(n, v)) {
      literal(v);
      return;
    }
    switch (n->kind) {
      case sx::NodeKind::Ident: put(static_cast<const sx::Ident*>(n)->Name); break;
      case sx::NodeKind::ThisExpr: put("this"); break;
      case sx::NodeKind::MemberExpr: {
        auto* m = static_cast<const sx::MemberExpr*>(n);
        std::string key;
        find(m->Object);
        if (memberKey(m, key)) {
          if (m->Optional) put("?");
          put(".");
          put(key);
        } else {
          put(m->Optional ? "?.[" : "[");
          find(m->Prop);
          put("]");
        }
        break;
      }
      case sx::NodeKind::CallExpr: find(static_cast<const sx::CallExpr*>(n)->Callee); put("(...)"); break;
      case sx::NodeKind::TaggedTemplate:
        find(static_cast<const sx::TaggedTemplate*>(n)->Tag);
        put("(...)");
        break;
      case sx::NodeKind::NewExpr:
      case sx::NodeKind::OptChain: put("(intermediate value)"); break;
      case sx::NodeKind::CondExpr:
        put("(intermediate value)(intermediate value)(intermediate value)");
        break;
      case sx::NodeKind::UnaryExpr: {
        auto* u = static_cast<const sx::UnaryExpr*>(n);
        put("(");
        put(sx::TokenText(u->Op));
        if (u->Op == sx::Token::Typeof || u->Op == sx::Token::Void || u->Op == sx::Token::Delete)
          put(" ");
        find(u->X);
        put(")");
        break;
      }
      case sx::NodeKind::UpdateExpr: {
        auto* u = static_cast<const sx::UpdateExpr*>(n);
        put("(");
        if (u->Prefix) put(sx::TokenText(u->Op));
        find(u->X);
        if (!u->Prefix) put(sx::TokenText(u->Op));
        put(")");
        break;
      }
      case sx::NodeKind::BinaryExpr: {
        auto* b = static_cast<const sx::BinaryExpr*>(n);
        std::vector<const sx::Node*> items;
        bool flat = true;
        switch (b->Op) {
          case sx::Token::Lt: case sx::Token::Gt: case sx::Token::Le: case sx::Token::Ge:
          case sx::Token::Eq: case sx::Token::Ne: case sx::Token::StrictEq: case sx::Token::StrictNe:
          case sx::Token::In: case sx::Token::Instanceof: case sx::Token::Exp:
            flat = false;
            break;
          default:
            break;
        }
        const sx::Node* left = b;
        for (;;) {
          auto* lb = sx::As<sx::BinaryExpr>(left);
          constant lv;
          if (!lb || lb->Op != b->Op || (left != b && (!flat || literalValue(left, lv)))) break;
          items.push_back(lb->Y);
          left = lb->X;
          if (items.size() > kTextCap) break;
        }
        chained(b->Op, std::move(items), left);
        break;
      }
      case sx::NodeKind::LogicalExpr: {
        auto* b = static_cast<const sx::LogicalExpr*>(n);
        std::vector<const sx::Node*> items;
        const sx::Node* left = b;
        while (auto* lb = sx::As<sx::LogicalExpr>(left)) {
          if (lb->Op != b->Op || items.size() > kTextCap) break;
          items.push_back(lb->Y);
          left = lb->X;
        }
        chained(b->Op, std::move(items), left);
        break;
      }
      case sx::NodeKind::SeqExpr: {
        auto* s = static_cast<const sx::SeqExpr*>(n);
        operands(sx::Token::Comma, std::vector<const sx::Node*>(s->Exprs.begin(), s->Exprs.end()));
        break;
      }
      case sx::NodeKind::SpreadElem:
        put("(...");
        find(static_cast<const sx::SpreadElem*>(n)->X);
        put(")");
        break;
      case sx::NodeKind::ArrayLit: {
        put("[");
        elements(static_cast<const sx::ArrayLit*>(n)->Elems);
        put("]");
        break;
      }
      case sx::NodeKind::ObjectLit: {
        put("{");
        for (std::size_t i = 0; i < static_cast<const sx::ObjectLit*>(n)->Props.size(); i++)
          put("(intermediate value)");
        put("}");
        break;
      }
      case sx::NodeKind::TemplateLit:
        for (const sx::Node* e : static_cast<const sx::TemplateLit*>(n)->Exprs) find(e);
        break;
      case sx::NodeKind::RegexLit: {
        auto* r = static_cast<const sx::RegexLit*>(n);
        put("/");
        put(r->Pattern);
        put("/");
        for (char f : std::string_view("dgimsuvy"))
          if (r->Flags.find(f) != std::string_view::npos) put(std::string_view(&f, 1));
        break;
      }
      case sx::NodeKind::AssignExpr: find(static_cast<const sx::AssignExpr*>(n)->Target); break;
      case sx::NodeKind::AssignPattern: find(static_cast<const sx::AssignPattern*>(n)->Target); break;
      case sx::NodeKind::ArrayPattern: {
        auto* a = static_cast<const sx::ArrayPattern*>(n);
        put("[");
        elements(a->Elems);
        if (a->Rest) {
          if (!a->Elems.empty()) put(",");
          put("(...");
          find(a->Rest);
          put(")");
        }
        put("]");
        break;
      }
      case sx::NodeKind::ObjectPattern: {
        auto* o = static_cast<const sx::ObjectPattern*>(n);
        put("{");
        for (std::size_t i = 0; i < o->Props.size() + (o->Rest ? 1 : 0); i++)
          put("(intermediate value)");
        put("}");
        break;
      }
      default:
        break;
    }
  }
};

std::string describeSite(const sx::Node* site) {
  calleePrinter p;
  if (auto* c = sx::As<sx::CallExpr>(site)) p.find(c->Callee);
  else if (auto* n = sx::As<sx::NewExpr>(site)) p.find(n->Callee);
  else if (auto* t = sx::As<sx::TaggedTemplate>(site)) p.find(t->Tag);
  return p.failed ? std::string() : std::move(p.out);
}

// ---- call sites ----

std::int64_t sitePos(const sx::Node* callee) {
  if (auto* m = sx::As<sx::MemberExpr>(callee); m && !m->Computed) return m->Prop->Pos;
  return callee->Pos;
}

// Adds the call sites under root, not entering functions other than root itself.
void collectSites(const sx::File& file, sx::Node* root, siteTable& out) {
  auto record = [&](bool ctor, std::int64_t pos, const sx::Node* n) {
    auto [line, col] = file.Position(pos);
    out[calleeKey{ctor, line, col}].push_back(describeSite(n));
  };
  sx::Inspect(root, [&](sx::Node* n) {
    if (n != root && n->kind == sx::NodeKind::Function) return false;
    if (auto* ne = sx::As<sx::NewExpr>(n)) record(true, ne->Pos, n);
    else if (auto* t = sx::As<sx::TaggedTemplate>(n)) record(false, sitePos(t->Tag), n);
    else if (auto* c = sx::As<sx::CallExpr>(n); c && c->Callee->kind != sx::NodeKind::SuperExpr)
      record(false, sitePos(c->Callee), n);
    return true;
  });
}

// The walk meets an outer call before the calls in its callee; the code runs them inner first.
void inCodeOrder(siteTable& t) {
  for (auto& [key, list] : t) std::reverse(list.begin(), list.end());
}

std::shared_ptr<const sourceTables> buildTables(const std::string& name,
                                                const std::shared_ptr<const std::string>& src) {
  auto out = std::make_shared<sourceTables>();
  sx::RunOnLargeStack(sx::kParserStackBytes, [&] {
    std::shared_ptr<sx::Program> program;
    if (auto m = sx::ParseModule(name, src)) program = *m;
    else if (auto s = sx::ParseScript(name, src)) program = *s;
    if (!program) return;
    out->parsed = true;
    const sx::File& file = *program->File;
    collectSites(file, program.get(), out->program);
    inCodeOrder(out->program);
    // Every function and class, first by range winning as a walk in source order finds it.
    sx::Inspect(program.get(), [&](sx::Node* n) {
      if (auto* f = sx::As<sx::Function>(n)) {
        auto [it, fresh] = out->units.try_emplace({f->Pos, f->End});
        if (fresh) {
          collectSites(file, f, it->second.own);
          inCodeOrder(it->second.own);
        }
      } else if (auto* c = sx::As<sx::Class>(n)) {
        auto [it, fresh] = out->units.try_emplace({c->Pos, c->End});
        if (fresh) {
          unitTables& u = it->second;
          u.isClass = true;
          if (c->Ctor) collectSites(file, c->Ctor, u.own);
          for (sx::ClassMember* m : c->Members) {
            if (m->Kind != sx::ClassMemberKind::MemberField || !m->Value ||
                m->Value->kind == sx::NodeKind::Function)
              continue;
            collectSites(file, m->Value, m->Static ? u.statics : u.instance);
          }
          inCodeOrder(u.own);
          inCodeOrder(u.statics);
          inCodeOrder(u.instance);
        }
      }
      return true;
    });
  });
  return out;
}

bool isCall(bytecode::Op op) {
  using bytecode::Op;
  return op == Op::Call || op == Op::New || op == Op::CallSpread || op == Op::NewSpread ||
         op == Op::CallEval || op == Op::ApplyArguments;
}

}  // namespace

struct calleeCache {
  std::mutex mu;
  // Oldest first; an entry is found only while its source text is alive.
  std::deque<std::pair<std::weak_ptr<const std::string>, std::shared_ptr<const sourceTables>>>
      sources;
};

std::shared_ptr<calleeCache> newCalleeCache() { return std::make_shared<calleeCache>(); }

std::string Context::DescribeCallee(const bytecode::Function* fn, std::uint32_t pc) {
  if (!fn || pc >= fn->Code.size() || !fn->Source || !fn->Source->Src) return {};
  const bytecode::SourceInfo& info = *fn->Source;
  if (info.Src->size() > kSourceBudget) return {};
  std::shared_ptr<const sourceTables> tables;
  {
    std::lock_guard lock(callees_->mu);
    for (auto& [src, t] : callees_->sources)
      if (src.lock() == info.Src) tables = t;
  }
  if (!tables) {
    tables = buildTables(info.Name, info.Src);
    std::lock_guard lock(callees_->mu);
    auto& list = callees_->sources;
    std::erase_if(list, [](const auto& e) { return e.first.expired(); });
    while (list.size() >= kCachedSources) list.pop_front();
    list.emplace_back(info.Src, tables);
  }
  if (!tables->parsed) return {};
  const siteTable* sites = nullptr;
  if (fn->Kind == bytecode::Kind::Module || fn->Kind == bytecode::Kind::Script) {
    sites = &tables->program;
  } else if (auto it = tables->units.find({info.Start, info.End}); it != tables->units.end()) {
    const unitTables& u = it->second;
    if (!u.isClass || bytecode::IsClassCtor(fn->Kind)) sites = &u.own;
    else sites = fn->Name == "<static_initializer>" ? &u.statics : &u.instance;
  } else if (fn->Kind == bytecode::Kind::Arrow && info.Start == 0 &&
             info.End == std::int64_t(info.Src->size())) {
    sites = &tables->program;
  }
  if (!sites) return {};
  // The call instructions at the failing one's position, in code order.
  std::optional<calleeKey> key;
  std::vector<std::uint32_t> same;
  std::vector<std::pair<calleeKey, std::uint32_t>> calls;
  for (std::uint32_t i = 0; i < fn->Code.size(); i += 1 + bytecode::ExtraWords(bytecode::OpOf(fn->Code[i]))) {
    bytecode::Op op = bytecode::OpOf(fn->Code[i]);
    if (!isCall(op)) continue;
    auto [line, col] = fn->Position(i);
    calleeKey k{op == bytecode::Op::New || op == bytecode::Op::NewSpread, line, col};
    calls.emplace_back(k, i);
    if (i == pc) key = k;
  }
  if (!key) return {};
  for (auto& [k, i] : calls)
    if (k == *key) same.push_back(i);
  auto it = sites->find(*key);
  if (it == sites->end() || it->second.size() != same.size()) return {};
  for (std::size_t j = 0; j < same.size(); j++)
    if (same[j] == pc) return it->second[j];
  return {};
}

}  // namespace zolt::compiler
