// Decoding into dynamic values, encoding them and validating, on the usual example documents,
// each beside its peer in the same run: RapidJSON's Document and Writer for decode and encode,
// simdjson's DOM parse for validation. The documents are read in place from the shared bench
// folder (PELLAM_JSON_DOCS names another). Run:
//   build/release/pellam/json/pellam_json_bench --benchmark_filter=Doc
// and documents_bench.mjs (beside this file) for Node's figures and the ratio table.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pellam/internal/jsonsimd/validate.h"
#include "pellam/json/json.h"

namespace {

namespace fs = std::filesystem;

const char* const kDocuments[] = {"twitter",       "citm_catalog", "canada", "gsoc-2018",
                                  "github_events", "numbers",      "mesh",   "marine_ik",
                                  "random",        "update-center"};

fs::path documentsDir() {
  if (const char* d = std::getenv("PELLAM_JSON_DOCS")) return d;
  // The shared folder sits beside the checkout, or two levels up from a worktree.
  for (const char* rel : {"../shared/bench/json", "../../shared/bench/json"}) {
    fs::path p = fs::path(DORVEL_SOURCE_ROOT) / rel;
    if (fs::is_directory(p)) return p;
  }
  return {};
}

// The document's text, or empty when it is missing.
const std::string& document(const std::string& name) {
  static std::vector<std::pair<std::string, std::unique_ptr<std::string>>> loaded;
  for (const auto& [n, text] : loaded) {
    if (n == name) return *text;
  }
  auto text = std::make_unique<std::string>();
  std::ifstream f(documentsDir() / (name + ".json"), std::ios::binary);
  if (f) {
    std::ostringstream ss;
    ss << f.rdbuf();
    *text = ss.str();
  }
  loaded.emplace_back(name, std::move(text));
  return *loaded.back().second;
}

bool missing(benchmark::State& st, const std::string& in) {
  if (!in.empty()) return false;
  st.SkipWithError("document missing: set PELLAM_JSON_DOCS");
  return true;
}

void bytes(benchmark::State& st, std::size_t n) {
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * n));
}

// ---- decode: text to a tree, and the tree freed ----

void decodePellam(benchmark::State& st, const std::string& name) {
  const std::string& in = document(name);
  if (missing(st, in)) return;
  for (auto _ : st) {
    base::Dynamic d;
    auto r = pellam::json::Unmarshal(in, &d);
    if (!r) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d);
  }
  bytes(st, in.size());
}

void decodeRapidJSON(benchmark::State& st, const std::string& name) {
  const std::string& in = document(name);
  if (missing(st, in)) return;
  for (auto _ : st) {
    rapidjson::Document d;
    d.Parse(in.data(), in.size());
    if (d.HasParseError()) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d);
  }
  bytes(st, in.size());
}

// ---- encode: a decoded tree to text (ours sorts names and escapes HTML) ----

void encodePellam(benchmark::State& st, const std::string& name) {
  const std::string& in = document(name);
  if (missing(st, in)) return;
  base::Dynamic d;
  if (!pellam::json::Unmarshal(in, &d)) st.SkipWithError("decode failed");
  std::size_t n = 0;
  for (auto _ : st) {
    auto r = pellam::json::Marshal(d);
    n = r->size();
    benchmark::DoNotOptimize(r);
  }
  bytes(st, n);
}

void encodeRapidJSON(benchmark::State& st, const std::string& name) {
  const std::string& in = document(name);
  if (missing(st, in)) return;
  rapidjson::Document d;
  d.Parse(in.data(), in.size());
  std::size_t n = 0;
  for (auto _ : st) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    d.Accept(w);
    n = sb.GetSize();
    benchmark::DoNotOptimize(sb.GetString());
  }
  bytes(st, n);
}

// ---- validate ----

void validatePellam(benchmark::State& st, const std::string& name) {
  const std::string& in = document(name);
  if (missing(st, in)) return;
  for (auto _ : st) {
    if (!pellam::jsonsimd::Validate(in, 10000, nullptr)) st.SkipWithError("rejected");
  }
  bytes(st, in.size());
}

void validateSimdjson(benchmark::State& st, const std::string& name) {
  const std::string& in = document(name);
  if (missing(st, in)) return;
  simdjson::dom::parser parser;
  simdjson::padded_string padded(in);
  for (auto _ : st) {
    if (parser.parse(padded).error()) st.SkipWithError("rejected");
  }
  bytes(st, in.size());
}

const bool registered = [] {
  struct Entry {
    const char* name;
    void (*fn)(benchmark::State&, const std::string&);
  };
  const Entry entries[] = {
      {"BM_DocDecode_Pellam", decodePellam},     {"BM_DocDecode_RapidJSON", decodeRapidJSON},
      {"BM_DocEncode_Pellam", encodePellam},     {"BM_DocEncode_RapidJSON", encodeRapidJSON},
      {"BM_DocValidate_Pellam", validatePellam}, {"BM_DocValidate_Simdjson", validateSimdjson},
  };
  for (const char* doc : kDocuments) {
    for (const Entry& e : entries) {
      std::string d = doc;
      auto fn = e.fn;
      benchmark::RegisterBenchmark((std::string(e.name) + "/" + d).c_str(),
                                   [fn, d](benchmark::State& st) { fn(st, d); });
    }
  }
  return true;
}();

}  // namespace
