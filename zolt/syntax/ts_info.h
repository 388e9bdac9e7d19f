// What a TypeScript parse learned about names that exist only for the type checker; kept with
// the module so that the scope resolver can drop imports and exports that only name types.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "zolt/syntax/ast.h"

namespace zolt::syntax {

// Flags of TsInfo::names.
inline constexpr std::uint8_t kTsTypeName = 1;   // interface, type alias, type-only import
inline constexpr std::uint8_t kTsValueName = 2;  // ambient or otherwise erased value declaration

struct TsInfo {
  // Top-level names declared by erased declarations.
  std::unordered_map<std::string, std::uint8_t> names;
  // Local names of top-level `import X = A.B` aliases, in source order.
  std::vector<Ident*> aliases;
  // Filled by the resolver: each alias binding and its identifier.
  std::unordered_map<Binding*, Ident*> aliasBindings;
  // Filled by the resolver: export nodes found to be type-only.
  std::unordered_map<const Node*, bool> drop;

  std::uint8_t Flags(std::string_view name) const {
    auto it = names.find(std::string(name));
    return it == names.end() ? 0 : it->second;
  }
};

}  // namespace zolt::syntax
