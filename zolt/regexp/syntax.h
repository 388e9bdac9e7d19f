// The pattern parser of regular expressions and its syntax tree. Case-insensitivity, multiline
// and dot-all are resolved while parsing: every node carries what a matcher needs, so the
// matchers never look at the i, m or s flags themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "zolt/regexp/set.h"

namespace zolt::regexp {

enum Op : std::uint8_t {
  OpEmpty = 0,
  OpSet = 1,
  OpConcat = 2,
  OpAlt = 3,
  OpCapture = 4,
  OpRepeat = 5,
  OpLook = 6,
  OpBackref = 7,
  OpLineStart = 8,
  OpLineEnd = 9,
  OpWordBoundary = 10,
  OpNotWordBoundary = 11,
};

struct Node {
  regexp::Op Op = OpEmpty;
  bool Greedy = false;
  bool Negate = false;
  bool Behind = false;
  bool Multiline = false;
  bool Icase = false;
  std::int64_t Index = 0;
  std::int64_t Min = 0, Max = 0;  // Max -1: unbounded
  std::int64_t CapLo = 0, CapHi = 0;
  regexp::Set Set;
  std::vector<std::int64_t> Refs;
  std::string Name;
  std::vector<std::unique_ptr<Node>> Subs;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Children are freed without recursion, so deep trees cannot exhaust the stack.
  ~Node();

  bool CanBeEmpty() const;
  // Pre-order, depth first; iterative.
  void Walk(const std::function<void(const Node&)>& f) const;
};
using NodePtr = std::unique_ptr<Node>;

struct AST {
  NodePtr Root;
  std::vector<std::string> Names;  // entry 0 is the whole match
  bool HasNames = false;
  bool DupNames = false;
};

struct Flags {
  bool ignoreCase = false;
  bool multiline = false;
  bool dotAll = false;
  bool unicode = false;  // set whenever unicodeSets is
  bool unicodeSets = false;
};

// Parses a pattern given as UTF-16 code units; the error's message is the bare syntax message.
base::Result<AST> Parse(std::span<const char16_t> pattern, const Flags& flags);

class reParser;

// A reusable checking parser: the same grammar and errors as Parse without building a tree.
class Checker {
 public:
  Checker();
  ~Checker();
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;
  base::Status Check(std::span<const char16_t> pattern, const Flags& flags);

 private:
  std::unique_ptr<reParser> p;
};

}  // namespace zolt::regexp
