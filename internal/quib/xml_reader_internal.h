// The element reader every block of a definition file is read through: a strict token source
// that checks each start tag, plus the shared ways of walking children, refusing stray text,
// skipping unknown elements and wrapping errors.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "internal/quib/xml_tokenizer.h"

namespace dorvel::quib {

// The token source of one file as the block readers share it.
class xmlDecoder {
 public:
  explicit xmlDecoder(std::string_view data) : tok_(data) {}

  // The next token; a start element refused by validateXMLStart yields that error instead.
  base::Result<XMLToken> Token();

  // Consumes tokens through the end of the element whose start was just read.
  base::Status Skip();

  std::int64_t InputOffset() const { return tok_.InputOffset(); }

 private:
  XMLTokenizer tok_;
};

// Handlers receive their own copy of a child's start element and consume the child entirely.
using childHandler = std::function<base::Status(xmlDecoder&, XMLToken)>;

// Refuses duplicate attributes (compared on translated names) and broken namespace bindings.
base::Status validateXMLStart(const XMLToken& start);

// The first start element of the document.
base::Result<XMLToken> firstElement(xmlDecoder& d);

// Keeps, in order, the attributes without a namespace whose local name is in names.
void filterAttrs(XMLToken& start, std::initializer_list<std::string_view> names);

// The value of the first attribute without a namespace named local, or nullptr.
const std::string* attrValue(const XMLToken& start, std::string_view local);

base::Result<bool> parseBoolAttr(std::string_view path, std::string_view value);

// Reads the current element's content through its end element, handing child elements without a
// namespace to handler and refusing non-blank text at the end element.
base::Status eachChild(xmlDecoder& d, std::string_view path, const childHandler& handler);

// Reads the current element's content through its end element; refuses non-blank text.
base::Status expectEmpty(xmlDecoder& d, const XMLToken& start);

// Reads the current element's content through its end element and returns its direct text,
// trimmed; child start elements go to handler.
base::Result<std::string> readTextBody(xmlDecoder& d, std::string_view path,
                                       const childHandler& handler);

// Reads what follows the root element's end up to the end of input.
base::Status expectDocumentEnd(xmlDecoder& d);

// Stray text as messages show it: trimmed, at most 40 bytes on a character boundary, then "…".
std::string textExcerpt(std::string_view text);

// A handler that skips the child whole.
base::Status skipChild(xmlDecoder& d, const XMLToken& start);

}  // namespace dorvel::quib
