// Fuzzes the message parser and formatter: any input is a message text; a message that parses
// keeps its text, reports an offset inside it when it does not, and formats without failing
// for a few locales and argument kinds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vantu/i18n/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantu::i18n;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto m = parseMessage(in);
  if (!m) {
    const SyntaxError* se = base::As<SyntaxError>(m.error());
    if (se == nullptr || se->Offset < 0 || static_cast<std::size_t>(se->Offset) > in.size()) {
      std::abort();
    }
    return 0;
  }
  if (m->String() != in) std::abort();
  MessageArgs args;
  for (const auto& a : m->Args()) {
    if (a.Kind == "select") {
      args.Set(a.Name, "other");
    } else if (a.Kind == "") {
      args.Set(a.Name, "x");
    } else {
      args.Set(a.Name, 1234.5);
    }
  }
  for (std::string_view locale : {"en", "ar-SA", "en-XA", "ru"}) {
    (void)m->Format(locale, args);
    (void)m->Format(locale, nullptr);
  }
  return 0;
}
