// Parse of a definition of about 50 KB: translated metadata and documentation, unknown blocks
// that are skipped, and a worker script written as escaped element text.
#include <benchmark/benchmark.h>

#include <sstream>

#include "internal/quib/quib.h"

namespace dorvel::quib {
namespace {

std::string bigDefinition() {
  static const char* const kLangs[] = {"de", "fr", "es", "it", "ja", "ko", "zh-Hans", "zh-Hant", "pt-BR", "nl",
                                       "sv", "pl", "tr", "ru", "uk", "cs", "da", "fi", "nb", "el"};
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quib protocol-version=\"0\" id=\"bench\" "
                  "title=\"Benchmark\" version=\"1.2.3\" min-app-version=\"0.3.0\" refresh=\"5m\" "
                  "placements=\"menubar sidebar-left\" open-mode=\"dialog\" category=\"utilities\">\n";
  for (const char* lang : kLangs) {
    s += "  <locale lang=\"" + std::string(lang) + "\" title=\"Translated title\" description=\"A translated "
         "description that is a little longer than the title\"/>\n";
  }
  s += "  <docs>\n    Documentation of the dashboard.\n";
  for (const char* lang : kLangs) {
    s += "    <locale lang=\"" + std::string(lang) + "\">Translated documentation, one paragraph.</locale>\n";
  }
  s += "  </docs>\n  <permissions><network origin=\"https://example.invalid\"/></permissions>\n";
  s += "  <script apis=\"fetch storage\">\n";
  int i = 0;
  while (s.size() < 50 * 1024 - 32) {
    s += "function f" + std::to_string(i++) +
         "(a, b) { if (a &lt; b &amp;&amp; b &gt; 0) { return \"&#x2192;\" + a; } return b; }\n";
  }
  s += "  </script>\n</quib>\n";
  return s;
}

void BM_Parse50KB(benchmark::State& state) {
  const std::string doc = bigDefinition();
  for (auto _ : state) {
    std::istringstream in(doc);
    auto def = Parse(in);
    if (!def) state.SkipWithError(def.error().message().c_str());
    benchmark::DoNotOptimize(def);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_Parse50KB);

}  // namespace
}  // namespace dorvel::quib
