// Source identity of a definition: a short digest of its bytes, and the byte-exact rewrite of
// the root element's id attribute.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dorvel::version {

// 16 lower-case hex digits: the first 8 bytes of the SHA-256 digest of data.
std::string SourceHash(std::string_view data);

// data with the "id" attribute of the start tag at [tag_begin, tag_end) replaced by
// id="<new_id escaped>", every other byte kept; nullopt when the tag has no attribute named
// exactly "id". Attributes are read as name, optional white space, "=", optional white space and
// a single- or double-quoted value.
std::optional<std::string> ReplaceStartTagID(std::string_view data, std::size_t tag_begin,
                                             std::size_t tag_end, std::string_view new_id);

// text escaped for a double-quoted XML attribute value: the five markup characters as
// references, tab, line feed and carriage return as character references, invalid UTF-8 and
// characters outside the XML character range as U+FFFD.
std::string EscapeAttribute(std::string_view text);

}  // namespace dorvel::version
