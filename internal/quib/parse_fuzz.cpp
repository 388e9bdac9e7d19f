// libFuzzer target: Parse must turn any bytes into a definition or an error, never a crash.
// Seeds: testdata/parse_fuzz and the fixture files in testdata.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "internal/quib/quib.h"

namespace {

bool sortedUnique(const std::vector<std::string>& v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (!(v[i - 1] < v[i])) return false;
  }
  return true;
}

// Accepted actions, schemes and associations keep their limits and normal forms, and selected
// text is always decided without a crash.
void checkActionsAndSchemes(const dorvel::quib::DashboardDefinition& d, std::string_view text) {
  if (d.FileActions.size() > 16 || d.ShareActions.size() > 16 || d.SelectionActions.size() > 8 ||
      d.URLSchemes.size() > 8 || d.FileAssociations.size() > 8) {
    __builtin_trap();
  }
  for (const auto& a : d.FileActions) {
    if (!sortedUnique(a.Extensions) || a.Min < 1 || a.Min > a.Max || a.Max > 256) __builtin_trap();
  }
  for (const auto& a : d.SelectionActions) {
    if (a.Pattern.empty() != (a.Compiled == nullptr)) __builtin_trap();
    (void)a.Matches(text);
  }
  for (const auto& s : d.URLSchemes) {
    if (dorvel::quib::IsReservedURLScheme(s.Name)) __builtin_trap();
  }
  for (const auto& a : d.FileAssociations) {
    if (a.Extensions.empty() || !sortedUnique(a.Extensions) || a.Fingerprint().size() != 32) __builtin_trap();
    for (const auto& e : a.Extensions) {
      if (dorvel::quib::IsBlockedAssociationExtension(e)) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  auto def = dorvel::quib::Parse(in);
  if (def) checkActionsAndSchemes(*def, std::string_view(reinterpret_cast<const char*>(data), size));

  if (def) {
    // A parsed definition keeps the bytes exactly and always has a usable id.
    if (def->SourceCode.size() != size || !dorvel::quib::validID(def->ID)) __builtin_trap();
    // Accepted permissions and inputs keep their limits and forms.
    const auto& p = def->Permissions;
    if (p.DNS.size() > 64 || p.Bluetooth.size() > 16) __builtin_trap();
    for (const auto& b : p.Bluetooth) {
      if (b.Service.size() != 36) __builtin_trap();
    }
    for (const auto& h : p.HID) {
      if (h.Usage && !h.UsagePage) __builtin_trap();
    }
    for (const auto& decl : def->Inputs) {
      if (!dorvel::quib::validInputName(decl.Name)) __builtin_trap();
      if (decl.Default && decl.Type != "select" && !dorvel::quib::CheckInputValue(*decl.Default, decl)) __builtin_trap();
    }
  } else if (def.error().message().empty()) {
    __builtin_trap();
  }
  return 0;
}
