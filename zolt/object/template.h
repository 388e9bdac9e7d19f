// Template objects of tagged templates (the frozen arrays of cooked and raw strings a tag
// function receives, made once per site and realm) and the decoding of the compiler's WTF-8
// constant text into engine strings.
#pragma once

#include <string_view>

#include "base/error.h"
#include "zolt/bytecode/bytecode.h"
#include "zolt/object/string.h"

namespace zolt::object {

class Object;
class Realm;
struct ICEntry;

// WTF-8 text as an engine string: ASCII text directly, anything else decoded to UTF-16 with lone
// surrogates restored. fromWTF8Text takes the direct path for any valid UTF-8 text. Bytes that
// are neither (never made by the compiler) become U+FFFD.
base::Result<String*> fromWTF8(gc::Heap& heap, std::string_view text);
base::Result<String*> fromWTF8Text(gc::Heap& heap, std::string_view text);

// GetTemplateObject: the template object of a template constant, made on the first evaluation
// of its site and cached in the realm's template list, whose position (+1) the site's
// inline-cache entry keeps in `loc`.
base::Result<Object*> templateObject(Realm& realm, const bytecode::Const& constant, ICEntry& entry);

}  // namespace zolt::object
