#include "internal/quib/xml_reader_internal.h"

#include <algorithm>
#include <unordered_set>

#include "base/errorf.h"
#include "internal/quib/quib.h"
#include "internal/quib/text.h"

namespace dorvel::quib {

namespace {

bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

}  // namespace

base::Result<XMLToken> xmlDecoder::Token() {
  auto t = tok_.Next();
  if (t && t->Kind == XMLTokenKind::kStartElement) {
    if (auto st = validateXMLStart(*t); !st) return std::unexpected(st.error());
  }
  return t;
}

base::Status xmlDecoder::Skip() {
  int depth = 1;
  while (depth > 0) {
    auto t = Token();
    if (!t) return std::unexpected(t.error());
    if (t->Kind == XMLTokenKind::kStartElement) {
      ++depth;
    } else if (t->Kind == XMLTokenKind::kEndElement) {
      --depth;
    }
  }
  return {};
}

base::Status validateXMLStart(const XMLToken& start) {
  const auto& attrs = start.Attrs;
  // Few attributes are compared pairwise; many through a set, so that a tag with thousands of
  // attributes stays linear.
  constexpr std::size_t kPairwise = 16;
  std::unordered_set<std::string> names;
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    const XMLAttr& a = attrs[i];
    bool duplicate = false;
    if (attrs.size() <= kPairwise) {
      for (std::size_t j = 0; j < i && !duplicate; ++j) duplicate = attrs[j].Name == a.Name;
    } else {
      std::string key = a.Name.Space;
      key += '\0';
      key += a.Name.Local;
      duplicate = !names.insert(std::move(key)).second;
    }
    if (duplicate) {
      return std::unexpected(newParseError(start.Name.Local, "duplicate attribute " + a.Name.Local));
    }
    bool bad = false;
    if (a.Name.Space == "xmlns") {
      bad = a.Value.empty() || a.Name.Local == "xmlns" || a.Value == kXMLNSNamespace ||
            (a.Name.Local == "xml") != (a.Value == kXMLNamespace);
    } else if (a.Name.Space.empty() && a.Name.Local == "xmlns") {
      bad = a.Value == kXMLNamespace || a.Value == kXMLNSNamespace;
    }
    if (bad) return std::unexpected(newParseError(start.Name.Local, "invalid XML namespace binding"));
  }
  return {};
}

base::Result<XMLToken> firstElement(xmlDecoder& d) {
  for (;;) {
    auto t = d.Token();
    if (!t) return std::unexpected(base::Errorf("quib: %w", t.error()));
    switch (t->Kind) {
      case XMLTokenKind::kStartElement:
        return std::move(*t);
      case XMLTokenKind::kCharData:
        if (!isBlank(t->Data)) {
          return std::unexpected(base::Errorf("quib: unexpected text before root: %q", textExcerpt(t->Data)));
        }
        break;
      default:
        break;
    }
  }
}

void filterAttrs(XMLToken& start, std::initializer_list<std::string_view> names) {
  std::erase_if(start.Attrs, [&](const XMLAttr& a) {
    return !a.Name.Space.empty() || std::find(names.begin(), names.end(), a.Name.Local) == names.end();
  });
}

const std::string* attrValue(const XMLToken& start, std::string_view local) {
  for (const XMLAttr& a : start.Attrs) {
    if (a.Name.Space.empty() && a.Name.Local == local) return &a.Value;
  }
  return nullptr;
}

base::Result<bool> parseBoolAttr(std::string_view path, std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return std::unexpected(newParseError(std::string(path), base::Sprintf("invalid bool %q", value)));
}

base::Status eachChild(xmlDecoder& d, std::string_view path, const childHandler& handler) {
  std::string stray;
  bool have_stray = false;
  for (;;) {
    auto t = d.Token();
    if (!t) return std::unexpected(base::Errorf("quib: %s: %w", path, t.error()));
    switch (t->Kind) {
      case XMLTokenKind::kCharData:
        if (!have_stray) {
          std::string_view trimmed = trimSpace(t->Data);
          if (!trimmed.empty()) {
            stray.assign(trimmed);
            have_stray = true;
          }
        }
        break;
      case XMLTokenKind::kStartElement:
        if (!t->Name.Space.empty()) {
          if (auto st = d.Skip(); !st) return st;
        } else if (auto st = handler(d, std::move(*t)); !st) {
          return st;
        }
        break;
      case XMLTokenKind::kEndElement:
        if (have_stray) {
          return std::unexpected(
              newParseError(std::string(path), base::Sprintf("unexpected text %q", textExcerpt(stray))));
        }
        return {};
      default:
        break;
    }
  }
}

base::Status expectEmpty(xmlDecoder& d, const XMLToken& start) {
  const std::string& name = start.Name.Local;
  for (;;) {
    auto t = d.Token();
    if (!t) return std::unexpected(base::Errorf("quib: %s: %w", name, t.error()));
    switch (t->Kind) {
      case XMLTokenKind::kCharData:
        if (!isBlank(t->Data)) {
          return std::unexpected(newParseError(name, base::Sprintf("<%s> must be empty", name)));
        }
        break;
      case XMLTokenKind::kStartElement:
        if (auto st = d.Skip(); !st) return st;
        break;
      case XMLTokenKind::kEndElement:
        return {};
      default:
        break;
    }
  }
}

base::Result<std::string> readTextBody(xmlDecoder& d, std::string_view path, const childHandler& handler) {
  std::string text;
  for (;;) {
    auto t = d.Token();
    if (!t) return std::unexpected(base::Errorf("quib: %s: %w", path, t.error()));
    switch (t->Kind) {
      case XMLTokenKind::kCharData:
        text += t->Data;
        break;
      case XMLTokenKind::kStartElement:
        if (auto st = handler(d, std::move(*t)); !st) return std::unexpected(st.error());
        break;
      case XMLTokenKind::kEndElement:
        return std::string(trimSpace(text));
      default:
        break;
    }
  }
}

base::Status expectDocumentEnd(xmlDecoder& d) {
  for (;;) {
    auto t = d.Token();
    if (!t) {
      if (base::Is(t.error(), ErrXMLEOF)) return {};
      return std::unexpected(base::Errorf("quib: %w", t.error()));
    }
    bool ok = t->Kind == XMLTokenKind::kComment ||
              (t->Kind == XMLTokenKind::kCharData && isBlank(t->Data));
    if (!ok) return std::unexpected(newParseError("quib", "unexpected content after root element"));
  }
}

std::string textExcerpt(std::string_view text) {
  std::string_view t = trimSpace(text);
  constexpr std::size_t kMax = 40;
  if (t.size() <= kMax) return std::string(t);
  std::size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
  std::string out(t.substr(0, cut));
  out += "\u2026";
  return out;
}

base::Status skipChild(xmlDecoder& d, const XMLToken&) { return d.Skip(); }

}  // namespace dorvel::quib
