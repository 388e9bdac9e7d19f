#include "internal/quib/blocks.h"

namespace dorvel::quib {

namespace {

using blockReader = base::Status (*)(xmlDecoder&, const XMLToken&, DashboardDefinition&);

// Blocks whose readers are not written yet are consumed whole, so that the blocks around them
// still parse and a repeated one is still refused.
base::Status skipBlock(xmlDecoder& d, const XMLToken&, DashboardDefinition&) { return d.Skip(); }

struct Block {
  std::string_view name;
  blockReader read;
};

constexpr Block kBlocks[] = {
    {"docs", parseDocs},
    {"permissions", parsePermissions},
    {"inputs", parseInputs},
    {"script", parseScript},
    {"file-actions", skipBlock},
    {"share-actions", skipBlock},
    {"selection-actions", skipBlock},
    {"url-schemes", skipBlock},
    {"file-associations", skipBlock},
};

const Block* findBlock(std::string_view name) {
  for (const Block& b : kBlocks) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string_view> blockName(std::string_view name) {
  if (const Block* b = findBlock(name)) return b->name;
  return std::nullopt;
}

base::Status parseBlock(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def) {
  const Block* b = start.Name.Space.empty() ? findBlock(start.Name.Local) : nullptr;
  if (b == nullptr) return d.Skip();
  return b->read(d, start, def);
}

}  // namespace dorvel::quib
