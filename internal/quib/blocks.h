// The block readers of a definition file and the dispatch from the root to them.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "internal/quib/quib.h"
#include "internal/quib/xml_reader.h"

namespace dorvel::quib {

// The block name when name is one of the blocks that may appear at most once, else nullopt.
std::optional<std::string_view> blockName(std::string_view name);

// Hands a block's start element to its reader; unknown names are skipped.
base::Status parseBlock(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);

base::Status parseMetadataLocale(xmlDecoder& d, const XMLToken& start, MetadataLocales& list);
base::Status parseDocs(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);
base::Status parseScript(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);

// The checks that run once the whole file has been read.
base::Status validateDeclarations(DashboardDefinition& def);

}  // namespace dorvel::quib
