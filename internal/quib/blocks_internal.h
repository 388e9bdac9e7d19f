// The block readers of a definition file and the dispatch from the root to them: package-internal,
// included by the readers and their tests only.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "internal/quib/quib.h"
#include "internal/quib/xml_reader_internal.h"

namespace dorvel::quib {

// The block name when name is one of the blocks that may appear at most once, else nullopt.
std::optional<std::string_view> blockName(std::string_view name);

// Hands a block's start element to its reader; unknown names are skipped.
base::Status parseBlock(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);

base::Status parseMetadataLocale(xmlDecoder& d, const XMLToken& start, MetadataLocales& list);
base::Status parseDocs(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);
base::Status parseScript(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);

// Per-child readers of the three blocks: each reads one child and appends at most one action.
base::Status parseFileActions(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def);
base::Status parseShareActions(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def);
base::Status parseSelectionActions(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def);

// Reads the locale children of an action, URL scheme or file association at path.
base::Status parseActionLocales(xmlDecoder& d, std::string_view path,
                                std::vector<ActionLocale>& list);

// Reads the inputs block, appending one declaration per input element to def.Inputs.
base::Status parseInputs(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);

// Reads one locale element (lang plus those of label, help and placeholder that are in allowed)
// and appends it to list; errors are reported under path.
base::Status parseInputLocale(xmlDecoder& d, const XMLToken& start, std::string_view path,
                              std::initializer_list<std::string_view> allowed,
                              std::vector<InputLocale>& list);

// Reads one child of the url-schemes block.
base::Status parseURLSchemes(xmlDecoder& d, const XMLToken& child, DashboardDefinition& def);

// Reads the whole file-associations block.
base::Status parseFileAssociations(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);

// Reads the permissions block into def.Permissions (replaced only on success).
base::Status parsePermissions(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def);

// The checks that run once the whole file has been read.
base::Status validateDeclarations(DashboardDefinition& def);

}  // namespace dorvel::quib
