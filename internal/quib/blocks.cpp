#include "internal/quib/blocks_internal.h"

#include "internal/quib/actions.h"
#include "internal/quib/schemes.h"

namespace dorvel::quib {

namespace {

using blockReader = base::Status (*)(xmlDecoder&, const XMLToken&, DashboardDefinition&);

// Blocks made of independent children: each child goes to the block's per-child reader.
template <base::Status (*child)(xmlDecoder&, const XMLToken&, DashboardDefinition&), const char* name>
base::Status eachChildBlock(xmlDecoder& d, const XMLToken&, DashboardDefinition& def) {
  return eachChild(d, name, [&def](xmlDecoder& dd, const XMLToken& c) { return child(dd, c, def); });
}

constexpr char kFileActions[] = "file-actions";
constexpr char kShareActions[] = "share-actions";
constexpr char kSelectionActions[] = "selection-actions";
constexpr char kURLSchemes[] = "url-schemes";

struct Block {
  std::string_view name;
  blockReader read;
};

constexpr Block kBlocks[] = {
    {"docs", parseDocs},
    {"permissions", parsePermissions},
    {"inputs", parseInputs},
    {"script", parseScript},
    {kFileActions, eachChildBlock<parseFileActions, kFileActions>},
    {kShareActions, eachChildBlock<parseShareActions, kShareActions>},
    {kSelectionActions, eachChildBlock<parseSelectionActions, kSelectionActions>},
    {kURLSchemes, eachChildBlock<parseURLSchemes, kURLSchemes>},
    {"file-associations", parseFileAssociations},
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
