// libFuzzer target: the XML tokenizer turns any bytes into tokens and then EOF or a syntax error,
// never a crash. Element tokens balance, the input offset only moves forward within the input,
// and an error is repeated by every later call. Seeds: the fixture files in testdata.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/quib/xml_reader_internal.h"
#include "internal/quib/xml_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorvel::quib;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  XMLTokenizer tok(in);
  std::int64_t offset = 0;
  std::size_t depth = 0;
  for (;;) {
    auto t = tok.Next();
    if (tok.InputOffset() < offset || tok.InputOffset() > static_cast<std::int64_t>(size))
      __builtin_trap();
    offset = tok.InputOffset();
    if (!t) {
      if (base::Is(t.error(), ErrXMLEOF)) {
        if (depth != 0 || offset != static_cast<std::int64_t>(size)) __builtin_trap();
      } else if (base::As<XMLSyntaxError>(t.error()) == nullptr || t.error().message().empty()) {
        __builtin_trap();
      }
      auto again = tok.Next();
      if (again || !again.error().same(t.error())) __builtin_trap();
      break;
    }
    switch (t->Kind) {
      case XMLTokenKind::kStartElement:
        if (t->Attrs.size() > kMaxXMLAttributes) __builtin_trap();
        (void)validateXMLStart(*t);
        ++depth;
        break;
      case XMLTokenKind::kEndElement:
        if (depth == 0) __builtin_trap();
        --depth;
        break;
      default:
        break;
    }
  }
  return 0;
}
