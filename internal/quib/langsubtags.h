// The language subtag registry compiled into the program: every registered subtag of each kind,
// the grandfathered and redundant whole tags, and the preferred value of each deprecated one.
#pragma once

#include <span>
#include <string_view>

namespace dorvel::quib::langsubtags {

enum class Kind { kLanguage, kExtlang, kScript, kRegion, kVariant, kTag };

// One registered subtag (or whole tag), lower case, with its preferred value ("" when none).
struct SubtagEntry {
  std::string_view subtag;
  std::string_view preferred;
};

// The entries of one kind, sorted by subtag.
std::span<const SubtagEntry> table(Kind kind);

// The entry for a lower-case subtag, or nullptr when it is not registered.
const SubtagEntry* find(Kind kind, std::string_view lower);

}  // namespace dorvel::quib::langsubtags
