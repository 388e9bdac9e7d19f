// A text form of a syntax tree for tests: one line per node in source order, indented by
// depth, with the node's kind and the fields that tell trees apart. Leaf nodes (identifiers
// and literals) also carry their source span, so two trees of texts whose tokens stand at the
// same offsets compare equal only when they agree on those too.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "zolt/syntax/ast.h"
#include "zolt/syntax/walk.h"

namespace zolt::syntax::testing {

// offset maps a byte offset to the offset the spans are shown in (none: bytes).
inline std::string DumpTree(Node* root, bool spans = true,
                            std::function<std::int64_t(std::int64_t)> offset = nullptr) {
  struct Level final : Visitor {
    std::string* out;
    std::deque<Level>* levels;
    std::size_t depth;
    bool spans;
    const std::function<std::int64_t(std::int64_t)>* offset;
    Visitor* Visit(Node* n) override {
      std::string& o = *out;
      o.append(depth * 2, ' ');
      o.append(NodeKindName(n->kind));
      auto span = [&] {
        if (!spans) return;
        std::int64_t a = n->Pos, b = n->End;
        if (*offset) {
          a = (*offset)(a);
          b = (*offset)(b);
        }
        o += " @" + std::to_string(a) + "-" + std::to_string(b);
      };
      switch (n->kind) {
        case NodeKind::Ident:
          o.append(" ").append(Cast<Ident>(n)->Name);
          span();
          break;
        case NodeKind::StringLit:
          o.append(" \"").append(Cast<StringLit>(n)->Value).append("\"");
          span();
          break;
        case NodeKind::NumberLit:
          o += " " + std::to_string(Cast<NumberLit>(n)->Value);
          span();
          break;
        case NodeKind::BigIntLit:
          o.append(" ").append(Cast<BigIntLit>(n)->Digits);
          span();
          break;
        case NodeKind::BoolLit:
          o += Cast<BoolLit>(n)->Value ? " true" : " false";
          break;
        case NodeKind::RegexLit:
          o.append(" /").append(Cast<RegexLit>(n)->Pattern).append("/");
          o.append(Cast<RegexLit>(n)->Flags);
          break;
        case NodeKind::PrivateName:
          o.append(" #").append(Cast<PrivateName>(n)->Name);
          break;
        case NodeKind::TemplateLit:
          for (auto& q : Cast<TemplateLit>(n)->Quasis) o.append(" `").append(q.Raw).append("`");
          break;
        case NodeKind::UnaryExpr:
          o.append(" ").append(TokenText(Cast<UnaryExpr>(n)->Op));
          break;
        case NodeKind::UpdateExpr:
          o.append(" ").append(TokenText(Cast<UpdateExpr>(n)->Op));
          o += Cast<UpdateExpr>(n)->Prefix ? " prefix" : "";
          break;
        case NodeKind::BinaryExpr:
          o.append(" ").append(TokenText(Cast<BinaryExpr>(n)->Op));
          break;
        case NodeKind::LogicalExpr:
          o.append(" ").append(TokenText(Cast<LogicalExpr>(n)->Op));
          o += Cast<LogicalExpr>(n)->parenthesized ? " paren" : "";
          break;
        case NodeKind::AssignExpr:
          o.append(" ").append(TokenText(Cast<AssignExpr>(n)->Op));
          o += Cast<AssignExpr>(n)->ParenTarget ? " parentarget" : "";
          break;
        case NodeKind::ArrayLit:
          o += Cast<ArrayLit>(n)->parenthesized ? " paren" : "";
          o += " " + std::to_string(Cast<ArrayLit>(n)->Elems.size());
          break;
        case NodeKind::ObjectLit:
          o += Cast<ObjectLit>(n)->parenthesized ? " paren" : "";
          break;
        case NodeKind::Property:
          o += " kind=" + std::to_string(int(Cast<Property>(n)->Kind));
          o += Cast<Property>(n)->Computed ? " computed" : "";
          break;
        case NodeKind::CallExpr:
          o += Cast<CallExpr>(n)->Optional ? " optional" : "";
          o += " args=" + std::to_string(Cast<CallExpr>(n)->Args.size());
          break;
        case NodeKind::NewExpr:
          o += " args=" + std::to_string(Cast<NewExpr>(n)->Args.size());
          break;
        case NodeKind::MemberExpr:
          o += Cast<MemberExpr>(n)->Computed ? " computed" : "";
          o += Cast<MemberExpr>(n)->Optional ? " optional" : "";
          break;
        case NodeKind::YieldExpr:
          o += Cast<YieldExpr>(n)->Delegate ? " delegate" : "";
          break;
        case NodeKind::Function: {
          auto* f = Cast<Function>(n);
          o += " kind=" + std::to_string(int(f->Kind));
          o += f->IsArrow ? " arrow" : "";
          o += f->IsAsync ? " async" : "";
          o += f->IsGenerator ? " generator" : "";
          o += f->Body ? " body" : "";
          o += " params=" + std::to_string(f->Params.size());
          o += f->Rest ? " rest" : "";
          break;
        }
        case NodeKind::ClassMember: {
          auto* m = Cast<ClassMember>(n);
          o += " kind=" + std::to_string(int(m->Kind));
          o += m->Static ? " static" : "";
          o += m->Computed ? " computed" : "";
          break;
        }
        case NodeKind::PatternProp:
          o += Cast<PatternProp>(n)->Computed ? " computed" : "";
          break;
        case NodeKind::VarDecl:
          o.append(" ").append(String(Cast<VarDecl>(n)->Kind));
          break;
        case NodeKind::ForInOfStmt:
        case NodeKind::ArrayPattern:
        case NodeKind::ObjectPattern:
          break;
        case NodeKind::ImportDecl: {
          auto* d = Cast<ImportDecl>(n);
          o += d->Default ? " default" : "";
          o += d->Namespace ? " namespace" : "";
          o += " specs=" + std::to_string(d->Specs.size());
          break;
        }
        case NodeKind::ExportAll:
          o += Cast<ExportAll>(n)->As ? " as" : "";
          break;
        default:
          break;
      }
      o += "\n";
      if (levels->size() <= depth + 1) levels->push_back(Level{});
      Level& child = (*levels)[depth + 1];
      child.out = out;
      child.levels = levels;
      child.depth = depth + 1;
      child.spans = spans;
      child.offset = offset;
      return &child;
    }
  };
  std::string out;
  std::deque<Level> levels;
  levels.push_back(Level{});
  levels[0].out = &out;
  levels[0].levels = &levels;
  levels[0].depth = 0;
  levels[0].spans = spans;
  levels[0].offset = &offset;
  Walk(&levels[0], root);
  return out;
}

}  // namespace zolt::syntax::testing
