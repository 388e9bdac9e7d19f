// The generic walker over a syntax tree. Walk visits a node and then, with the visitor its
// Visit returned, each child in source order; a null visitor prunes the subtree. The walk keeps
// its own stack, so trees of any depth (a million-link member chain) are walked without deep
// native recursion.
#pragma once

#include <functional>

#include "zolt/syntax/ast.h"

namespace zolt::syntax {

class Visitor {
 public:
  virtual ~Visitor() = default;
  // The visitor for n's children, or null to skip them.
  virtual Visitor* Visit(Node* n) = 0;
};

void Walk(Visitor* v, Node* n);

// A visitor made from a predicate: true descends into the node, false prunes it.
class Inspector final : public Visitor {
 public:
  explicit Inspector(std::function<bool(Node*)> f) : f_(std::move(f)) {}
  Visitor* Visit(Node* n) override { return f_(n) ? this : nullptr; }

 private:
  std::function<bool(Node*)> f_;
};

// Walks n with an Inspector over f.
void Inspect(Node* n, std::function<bool(Node*)> f);

}  // namespace zolt::syntax
