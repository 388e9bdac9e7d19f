// The XML tokenizer on a hostile definition-sized document: 1 MB of nested elements, each
// declaring a namespace prefix and holding a child that uses the outermost one, so that every
// name is resolved with thousands of bindings in scope. Peer: expat with namespace processing
// on the same bytes.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "internal/quib/xml_tokenizer.h"

namespace dorvel::quib {
namespace {

const std::string& nestedDeclarations() {
  static const std::string doc = [] {
    std::string open, close;
    int depth = 0;
    while (open.size() + close.size() < (1u << 20)) {
      open +=
          "<e xmlns:p" + std::to_string(depth) + "=\"urn:" + std::to_string(depth) + "\"><p0:c/>";
      close += "</e>";
      ++depth;
    }
    return open + close;
  }();
  return doc;
}

void BM_TokenizeNestedDeclarations(benchmark::State& state) {
  const std::string& doc = nestedDeclarations();
  for (auto _ : state) {
    XMLTokenizer tok(doc);
    std::size_t n = 0;
    for (auto t = tok.Next(); t; t = tok.Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_TokenizeNestedDeclarations)->Unit(benchmark::kMillisecond);

void BM_ExpatNestedDeclarations(benchmark::State& state) {
  const std::string& doc = nestedDeclarations();
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
    std::size_t n = 0;
    XML_SetUserData(p, &n);
    XML_SetElementHandler(
        p, [](void* n, const XML_Char*, const XML_Char**) { ++*static_cast<std::size_t*>(n); },
        [](void* n, const XML_Char*) { ++*static_cast<std::size_t*>(n); });
    if (XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) {
      state.SkipWithError(XML_ErrorString(XML_GetErrorCode(p)));
    }
    XML_ParserFree(p);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_ExpatNestedDeclarations)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dorvel::quib
