// libFuzzer target: Parse must turn any bytes into a definition or an error, never a crash.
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
  } else if (def.error().message().empty()) {
    __builtin_trap();
  }
  return 0;
}
