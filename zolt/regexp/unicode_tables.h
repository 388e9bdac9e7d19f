// The packed Unicode tables of the regular-expression engine (unicode_tables_gen.cpp, generated
// by tools/unicode/gen.mjs). Every table is sorted by its first column in byte order.
#pragma once

#include <span>
#include <string_view>

namespace zolt::regexp::tables {

struct AliasRow {
  std::string_view alias, name;
};
// A canonical name with its packed range list.
struct SetRow {
  std::string_view name, ranges;
};
// A property of strings: its single code points and its packed sequence list.
struct StringPropertyRow {
  std::string_view name, ranges, seqs;
};

extern const std::span<const AliasRow> kGcAliases;
extern const std::span<const SetRow> kGcSets;
extern const std::span<const AliasRow> kScriptAliases;
extern const std::span<const SetRow> kScriptSets;
extern const std::span<const AliasRow> kBinaryAliases;
extern const std::span<const SetRow> kBinarySets;
extern const std::span<const StringPropertyRow> kStringProperties;
// Records (gap, length, n, n script numbers); a script number is a row of kScriptSets.
extern const std::string_view kScriptExtensions;
// Case maps as (gap, zig-zag delta) pairs: simple case folding, and the upper-casing rule of
// patterns without the unicode flag.
extern const std::string_view kSimpleFolding;
extern const std::string_view kNonUnicodeCase;

}  // namespace zolt::regexp::tables
