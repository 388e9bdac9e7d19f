// Source identity and compatibility of a definition: the byte-exact rewrite of the root id and
// the check against the running application's version.
#include "base/errorf.h"
#include "internal/quib/quib.h"
#include "internal/quib/xml_tokenizer.h"
#include "internal/version/source.h"
#include "internal/version/version.h"

namespace dorvel::quib {

base::Result<std::string> RewriteID(std::string_view data, std::string_view new_id) {
  // The rewritten file must parse again: an id refused here would make it unreadable (or, on
  // Windows, name a file other than the dashboard's own).
  if (!validID(new_id))
    return std::unexpected(
        newParseError("quib@id", base::Sprintf("invalid dashboard id %q", new_id)));
  // The plain token source: the root tag is located, not judged.
  XMLTokenizer tok(data);
  for (;;) {
    const auto begin = static_cast<std::size_t>(tok.InputOffset());
    auto t = tok.Next();
    if (!t) return std::unexpected(t.error());
    if (t->Kind != XMLTokenKind::kStartElement) continue;
    const auto end = static_cast<std::size_t>(tok.InputOffset());
    auto out = version::ReplaceStartTagID(data, begin, end, new_id);
    if (!out) return std::unexpected(base::New("quib: root ID not found"));
    return std::move(*out);
  }
}

base::Status Definition::CheckCompatibility(std::string_view app_version) const {
  return version::CheckCompatibility(
      ProtocolVersion.empty() ? version::kProtocolVersion : ProtocolVersion, MinAppVersion,
      app_version);
}

}  // namespace dorvel::quib
