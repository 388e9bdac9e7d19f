// A strict, pull-style XML 1.0 tokenizer with namespace translation: the token source under the
// definition file reader. It accepts UTF-8 input only, knows no entities beyond the five predefined
// ones and character references, returns a document type declaration as an inert directive, and
// reports the byte offset of the input consumed so far.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"

namespace dorvel::quib {

// The namespace name bound to the prefix xml, and the one reserved for the prefix xmlns.
inline constexpr std::string_view kXMLNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXMLNSNamespace = "http://www.w3.org/2000/xmlns/";

// A translated name: Space is the namespace name (or an unbound prefix, or "xmlns" for a prefix
// declaration), Local the local part.
struct XMLName {
  std::string Space;
  std::string Local;
  friend bool operator==(const XMLName&, const XMLName&) = default;
};

struct XMLAttr {
  XMLName Name;
  std::string Value;
};

enum class XMLTokenKind : std::uint8_t {
  kStartElement,
  kEndElement,
  kCharData,  // text and CDATA sections, references replaced
  kComment,
  kProcInst,   // Name.Local is the target, Data the content
  kDirective,  // Data is the text between "<!" and ">"
};

struct XMLToken {
  XMLTokenKind Kind = XMLTokenKind::kCharData;
  XMLName Name;                // start and end elements, processing instructions
  std::vector<XMLAttr> Attrs;  // start elements, in document order
  std::string Data;            // character data, comments, instructions, directives
};

// The most attributes (namespace declarations included) one start tag may carry: far above any
// real definition, low enough that a hostile tag cannot make the per-tag checks expensive.
inline constexpr std::size_t kMaxXMLAttributes = 1024;

// End of input outside any element. Its text is "EOF".
extern const base::Error ErrXMLEOF;

// A well-formedness error at a line of the input.
struct XMLSyntaxError {
  std::int64_t Line = 0;
  std::string Msg;
  std::string Error() const;  // "XML syntax error on line N: Msg"
};

class XMLTokenizer {
 public:
  // The tokenizer borrows data, which must outlive it.
  explicit XMLTokenizer(std::string_view data);

  // The next token, ErrXMLEOF at the end of a complete input, or an XMLSyntaxError. After an
  // error every later call returns the same error.
  base::Result<XMLToken> Next();

  // Bytes of input consumed so far.
  std::int64_t InputOffset() const { return static_cast<std::int64_t>(pos_); }

 private:
  // Hashing that looks prefixes up by string_view without building a string.
  struct PrefixHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct OpenElement {
    std::string raw;       // the name as written
    XMLName name;          // translated at the start tag
    std::size_t declared;  // size of declared_ before this element's declarations
  };

  base::Error fail(std::string msg);
  base::Error failAtEnd(std::string msg);
  XMLToken popElement();
  base::Result<XMLToken> startTag();
  base::Result<XMLToken> endTag();
  base::Result<XMLToken> markup();  // "<!" constructs
  base::Result<XMLToken> procInst();
  base::Result<XMLToken> charData();

  bool readName(std::string_view& name);
  bool skipSpace();
  base::Status appendText(std::string& out, std::string_view raw);
  base::Status appendReference(std::string& out, std::string_view raw, std::size_t& i);
  base::Status checkChars(std::string_view raw);
  void translate(std::string_view raw, XMLName& out, bool is_attr) const;

  std::string_view data_;
  std::size_t pos_ = 0;
  std::vector<OpenElement> stack_;
  // Each prefix ("" for the default namespace) maps to its bindings in scope, innermost last, so
  // a lookup costs the same however many declarations are open; declared_ lists the prefixes in
  // the order they were bound, so an end tag unbinds exactly its element's declarations.
  std::unordered_map<std::string, std::vector<std::string>, PrefixHash, std::equal_to<>> scopes_;
  std::vector<std::string> declared_;
  base::Error err_;
  bool pending_end_ = false;  // an empty-element tag's end still to be returned
};

}  // namespace dorvel::quib
