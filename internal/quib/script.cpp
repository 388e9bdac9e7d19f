// The script block: the worker's source text, the host APIs it asks for and its workload class.
#include "base/errorf.h"
#include "internal/quib/blocks_internal.h"
#include "internal/quib/text.h"

namespace dorvel::quib {

base::Status parseScript(xmlDecoder& d, const XMLToken& start, DashboardDefinition& def) {
  XMLToken el = start;
  filterAttrs(el, {"apis", "workload"});
  for (const XMLAttr& a : el.Attrs) {
    if (a.Name.Local == "apis") {
      def.APIs = splitFields(a.Value);
    } else {
      if (a.Value != "standard" && a.Value != "compute") {
        return std::unexpected(newParseError("script@workload", "workload must be standard or compute"));
      }
      def.Workload = Workload(a.Value);
    }
  }
  std::string source;
  for (;;) {
    auto t = d.Token();
    if (!t) return std::unexpected(base::Errorf("quib: script: %w", t.error()));
    switch (t->Kind) {
      case XMLTokenKind::kCharData:
        source += t->Data;
        break;
      case XMLTokenKind::kStartElement:
        if (auto st = d.Skip(); !st) return std::unexpected(base::Errorf("quib: script: %w", st.error()));
        break;
      case XMLTokenKind::kEndElement:
        if (t->Name.Local != "script" || !t->Name.Space.empty()) {
          return std::unexpected(newParseError("script", base::Sprintf("unexpected </%s>", t->Name.Local)));
        }
        def.Script = trimSpace(source);
        return {};
      default:
        break;
    }
  }
}

}  // namespace dorvel::quib
