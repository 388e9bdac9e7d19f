// Decoding against public peers: typed decode of small records (ns per record) and decoding into
// dynamic values on the generated documents of json_bench.cpp.
// Run: build/release/pellam/json/pellam_json_bench --benchmark_filter=Decode
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <rapidjson/document.h>
#include <simdjson.h>
#include <string>
#include <vector>

#include "pellam/json/json.h"

namespace benchdata {

const std::string& input(int which);  // json_bench.cpp: 0 tweets, 1 numbers, 2 strings
extern const char* kInputNames[];

struct Small {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  bool active = false;
  double score = 0;
  int age = 0;
  std::vector<std::string> tags;
};
BASE_DESCRIBE(Small, BASE_FIELD(id), BASE_FIELD(name), BASE_FIELD(email), BASE_FIELD(active),
              BASE_FIELD(score), BASE_FIELD(age), BASE_FIELD(tags))
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Small, id, name, email, active, score, age, tags)

// 256 small records of about 150 bytes each, as compact JSON texts.
const std::vector<std::string>& smallRecords() {
  static const std::vector<std::string> docs = [] {
    std::mt19937 rng(11);
    std::vector<std::string> d;
    for (int i = 0; i < 256; ++i) {
      Small s;
      s.id = 100000 + i;
      s.name = "User number " + std::to_string(rng() % 10000);
      s.email = "user" + std::to_string(i) + "@example.org";
      s.active = (rng() & 1) != 0;
      s.score = static_cast<double>(rng() % 100000) / 8.0;
      s.age = static_cast<int>(rng() % 90);
      s.tags = {"alpha", "t" + std::to_string(i % 7)};
      d.push_back(*pellam::json::Marshal(s));
    }
    return d;
  }();
  return docs;
}

}  // namespace benchdata

namespace {

using benchdata::Small;
using benchdata::smallRecords;

void BM_DecodeSmall_Pellam(benchmark::State& st) {
  const auto& docs = smallRecords();
  std::size_t k = 0;
  for (auto _ : st) {
    Small s;
    auto r = pellam::json::Unmarshal(docs[k++ & 255], &s);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DecodeSmall_Pellam);

// Into a record that already holds values: validation first, then the walk.
void BM_DecodeSmallHeld_Pellam(benchmark::State& st) {
  const auto& docs = smallRecords();
  std::size_t k = 0;
  Small s;
  s.id = 1;
  for (auto _ : st) {
    auto r = pellam::json::Unmarshal(docs[k++ & 255], &s);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DecodeSmallHeld_Pellam);

// The peer reads the record through its document, then copies the members out.
void BM_DecodeSmall_RapidJSON(benchmark::State& st) {
  const auto& docs = smallRecords();
  std::size_t k = 0;
  for (auto _ : st) {
    const std::string& in = docs[k++ & 255];
    rapidjson::Document d;
    d.Parse(in.data(), in.size());
    Small s;
    if (!d.HasParseError() && d.IsObject()) {
      for (auto& m : d.GetObject()) {
        std::string_view key(m.name.GetString(), m.name.GetStringLength());
        const auto& v = m.value;
        if (key == "id" && v.IsInt64()) s.id = v.GetInt64();
        else if (key == "name" && v.IsString()) s.name.assign(v.GetString(), v.GetStringLength());
        else if (key == "email" && v.IsString()) s.email.assign(v.GetString(), v.GetStringLength());
        else if (key == "active" && v.IsBool()) s.active = v.GetBool();
        else if (key == "score" && v.IsNumber()) s.score = v.GetDouble();
        else if (key == "age" && v.IsInt()) s.age = v.GetInt();
        else if (key == "tags" && v.IsArray()) {
          s.tags.clear();
          s.tags.reserve(v.Size());
          for (const auto& e : v.GetArray()) {
            if (e.IsString()) s.tags.emplace_back(e.GetString(), e.GetStringLength());
          }
        }
      }
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DecodeSmall_RapidJSON);

void BM_DecodeSmall_Nlohmann(benchmark::State& st) {
  const auto& docs = smallRecords();
  std::size_t k = 0;
  for (auto _ : st) {
    Small s = nlohmann::json::parse(docs[k++ & 255]).get<Small>();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DecodeSmall_Nlohmann);

void dynamicLoop(benchmark::State& st, const std::string& in) {
  for (auto _ : st) {
    base::Dynamic d;
    auto r = pellam::json::Unmarshal(in, &d);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(d);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}

void BM_DecodeDynamic_Pellam(benchmark::State& st) {
  st.SetLabel(benchdata::kInputNames[st.range(0)]);
  dynamicLoop(st, benchdata::input(static_cast<int>(st.range(0))));
}
BENCHMARK(BM_DecodeDynamic_Pellam)->DenseRange(0, 2);

// The peer's document with its parser reused across iterations, as the peer recommends.
void simdjsonLoop(benchmark::State& st, const std::string& in) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(in);
  for (auto _ : st) {
    simdjson::dom::element doc;
    auto err = parser.parse(padded).get(doc);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(doc);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}

void BM_DecodeDynamic_Simdjson(benchmark::State& st) {
  st.SetLabel(benchdata::kInputNames[st.range(0)]);
  simdjsonLoop(st, benchdata::input(static_cast<int>(st.range(0))));
}
BENCHMARK(BM_DecodeDynamic_Simdjson)->DenseRange(0, 2);

// One flat object of 20,000 members with names of 8 to 30 bytes: object building and name lookup.
const std::string& wideObject() {
  static const std::string doc = [] {
    std::mt19937 rng(5);
    std::string d = "{";
    for (int i = 0; i < 20000; ++i) {
      if (i) d += ',';
      d += "\"field_" + std::to_string(i) + std::string(rng() % 23, 'x') + "\":" + std::to_string(rng() % 1000);
    }
    return d + "}";
  }();
  return doc;
}

void BM_DecodeDynamicWide_Pellam(benchmark::State& st) { dynamicLoop(st, wideObject()); }
BENCHMARK(BM_DecodeDynamicWide_Pellam);

void BM_DecodeDynamicWide_Simdjson(benchmark::State& st) { simdjsonLoop(st, wideObject()); }
BENCHMARK(BM_DecodeDynamicWide_Simdjson);

void BM_DecodeDynamicSmall_Pellam(benchmark::State& st) {
  const auto& docs = smallRecords();
  std::size_t k = 0;
  for (auto _ : st) {
    base::Dynamic d;
    auto r = pellam::json::Unmarshal(docs[k++ & 255], &d);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_DecodeDynamicSmall_Pellam);

void BM_DecodeDynamicSmall_Simdjson(benchmark::State& st) {
  const auto& docs = smallRecords();
  std::vector<simdjson::padded_string> padded;
  for (const auto& d : docs) padded.emplace_back(d);
  simdjson::dom::parser parser;
  std::size_t k = 0;
  for (auto _ : st) {
    simdjson::dom::element doc;
    auto err = parser.parse(padded[k++ & 255]).get(doc);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_DecodeDynamicSmall_Simdjson);

}  // namespace
