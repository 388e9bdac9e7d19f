// Parse of a definition that declares every action, scheme and association it may (translated
// titles included, eight selection patterns compiled), and the test of selected text against a
// selection action of each kind.
#include <benchmark/benchmark.h>

#include <sstream>

#include "internal/quib/quib.h"

namespace dorvel::quib {
namespace {

std::string locales() {
  std::string s;
  for (const char* lang : {"de", "fr", "ja", "ko", "zh-Hans", "zh-Hant"}) {
    s += "<locale lang=\"" + std::string(lang) + "\" title=\"Translated title\"/>";
  }
  return s;
}

std::string fullBlocks() {
  std::string s = "<quib protocol-version=\"0\" id=\"bench\">\n<file-actions>";
  for (int i = 0; i < 16; ++i) {
    s += "<action id=\"file-" + std::to_string(i) +
         "\" title=\"File action\" extensions=\"png jpg gif webp txt\">" + locales() + "</action>";
  }
  s += "</file-actions>\n<share-actions>";
  for (int i = 0; i < 16; ++i) {
    s += "<action id=\"share-" + std::to_string(i) +
         "\" title=\"Share action\" types=\"text url file\">" + locales() + "</action>";
  }
  s += "</share-actions>\n<selection-actions>";
  for (int i = 0; i < 8; ++i) {
    s += "<action id=\"sel-" + std::to_string(i) +
         "\" title=\"Selection\" pattern=\"^[A-Z]{2,5}-\\d+$\">" + locales() + "</action>";
  }
  s += "</selection-actions>\n<url-schemes>";
  for (int i = 0; i < 8; ++i) {
    s +=
        "<scheme name=\"app" + std::to_string(i) + "\" title=\"Scheme\">" + locales() + "</scheme>";
  }
  s += "</url-schemes>\n<file-associations>";
  for (int i = 0; i < 8; ++i) {
    s += "<association id=\"assoc-" + std::to_string(i) +
         "\" title=\"Association\" extensions=\"x" + std::to_string(i) + " y" + std::to_string(i) +
         "\" mime-type=\"text/plain\">" + locales() + "</association>";
  }
  s += "</file-associations>\n</quib>\n";
  return s;
}

void BM_ParseAllActionBlocks(benchmark::State& state) {
  const std::string doc = fullBlocks();
  for (auto _ : state) {
    std::istringstream in(doc);
    auto def = Parse(in);
    if (!def) state.SkipWithError(def.error().message().c_str());
    benchmark::DoNotOptimize(def);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_ParseAllActionBlocks);

void BM_SelectionMatches(benchmark::State& state, const char* kind, const char* pattern,
                         const char* text) {
  std::istringstream in(
      "<quib protocol-version=\"0\" id=\"b\"><selection-actions><action id=\"a\" title=\"A\" "
      "match=\"" +
      std::string(kind) + "\" pattern=\"" + pattern + "\"/></selection-actions></quib>");
  auto def = Parse(in);
  if (!def) {
    state.SkipWithError(def.error().message().c_str());
    return;
  }
  const SelectionAction& a = def->SelectionActions[0];
  for (auto _ : state) benchmark::DoNotOptimize(a.Matches(text));
}
BENCHMARK_CAPTURE(BM_SelectionMatches, word, "word", "", "  serendipity  ");
BENCHMARK_CAPTURE(BM_SelectionMatches, url, "url", "",
                  "https://example.com/path/to/page?query=1#frag");
BENCHMARK_CAPTURE(BM_SelectionMatches, email, "email", "", "first.last+tag@mail.example.org");
BENCHMARK_CAPTURE(BM_SelectionMatches, code, "code", "",
                  "const total = items.reduce((a, b) => a + b, 0);");
BENCHMARK_CAPTURE(BM_SelectionMatches, pattern, "any", "^[A-Z]{2,5}-\\d+$", "PROJ-12345");

}  // namespace
}  // namespace dorvel::quib
