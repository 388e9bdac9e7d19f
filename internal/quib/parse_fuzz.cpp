// libFuzzer target: Parse must turn any bytes into a definition or an error, never a crash.
// Seeds: testdata/parse_fuzz and the fixture files in testdata.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "internal/quib/quib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  auto def = dorvel::quib::Parse(in);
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
