// libFuzzer target: Parse and Check agree on every pattern (the same error, or both accept),
// and every accepted tree keeps the syntax tree's invariants.
#include <cstdlib>

#include "zolt/regexp/fuzz_input.h"
#include "zolt/regexp/syntax.h"

namespace {

using namespace zolt::regexp;

void checkTree(const AST& ast, bool unicode) {
  if (!ast.Root || ast.Names.empty()) std::abort();
  auto groups = std::int64_t(ast.Names.size()) - 1;
  ast.Root->Walk([&](const Node& n) {
    for (const auto& s : n.Subs) {
      if (!s) std::abort();
    }
    switch (n.Op) {
      case OpConcat:
      case OpAlt:
        if (n.Subs.size() < 2) std::abort();
        break;
      case OpCapture:
        if (n.Subs.size() != 1 || n.Index < 1 || n.Index > groups) std::abort();
        break;
      case OpRepeat:
        if (n.Subs.size() != 1 || n.Min < 0 || (n.Max >= 0 && n.Max < n.Min)) std::abort();
        [[fallthrough]];
      case OpLook:
        if (n.Subs.size() != 1 || n.CapLo > n.CapHi || n.CapHi > groups + 1) std::abort();
        break;
      case OpBackref:
        if (n.Refs.empty()) std::abort();
        for (std::int64_t r : n.Refs) {
          if (r < 1 || r > groups) std::abort();
        }
        break;
      case OpSet: {
        const auto& r = n.Set.Ranges();
        for (std::size_t i = 0; i + 1 < r.size(); i += 2) {
          if (r[i] > r[i + 1] || (i >= 2 && r[i] <= r[i - 1] + 1)) std::abort();
          if (r[i + 1] > (unicode ? 0x10FFFF : 0xFFFF)) std::abort();
        }
        break;
      }
      default:
        if (!n.Subs.empty()) std::abort();
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto in = fuzzing::decodeInput(data, size);
  auto parsed = Parse(in.pattern, in.flags);
  static Checker* checker = new Checker;
  auto checked = checker->Check(in.pattern, in.flags);
  if (bool(parsed) != bool(checked)) std::abort();
  if (!parsed) {
    if (parsed.error().message() != checked.error().message()) std::abort();
    return 0;
  }
  checkTree(*parsed, in.flags.unicode);
  return 0;
}
