// Throughput of validation, encoding and base64 against public peers on the same generated
// inputs. Run: build/release/pellam/json/pellam_json_bench
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <random>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <string>
#include <vector>

#include "pellam/base64/base64.h"
#include "pellam/internal/jsonsimd/blocks.h"
#include "pellam/internal/jsonsimd/count.h"
#include "pellam/internal/jsonsimd/cpu.h"
#include "pellam/internal/jsonsimd/escape.h"
#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/validate.h"
#include "pellam/json/strings.h"
#include "pellam/json/json.h"

namespace benchdata {

struct User {
  std::int64_t id = 0;
  std::string name;
  std::string screen_name;
  bool verified = false;
  std::int64_t followers = 0;
};
BASE_DESCRIBE(User, BASE_FIELD(id), BASE_FIELD(name), BASE_FIELD(screen_name),
              BASE_FIELD(verified), BASE_FIELD(followers))

struct Tweet {
  std::int64_t id = 0;
  std::string text;
  User user;
  double score = 0;
  std::vector<std::string> tags;
  int retweets = 0;
};
BASE_DESCRIBE(Tweet, BASE_FIELD(id), BASE_FIELD(text), BASE_FIELD(user), BASE_FIELD(score),
              BASE_FIELD(tags), BASE_FIELD(retweets))

std::vector<Tweet> makeTweets(int n) {
  std::mt19937 rng(42);
  std::vector<Tweet> out(static_cast<std::size_t>(n));
  const char* words[] = {"json", "fast", "vector", "kernel", "quote \"me\"", "tab\there",
                         "caf\xc3\xa9", "<b>bold</b>", "emoji \xf0\x9f\x98\x80", "line\nbreak"};
  for (int i = 0; i < n; ++i) {
    Tweet& t = out[static_cast<std::size_t>(i)];
    t.id = 1000000000000LL + i;
    for (int w = 0; w < 12; ++w) {
      t.text += words[rng() % 10];
      t.text += ' ';
    }
    t.user = {static_cast<std::int64_t>(rng() % 100000000), "User " + std::to_string(i),
              "user_" + std::to_string(i), (rng() & 1) != 0,
              static_cast<std::int64_t>(rng() % 1000000)};
    t.score = static_cast<double>(rng() % 100000) / 7.0;
    t.tags = {"a", "tag" + std::to_string(i % 17)};
    t.retweets = static_cast<int>(rng() % 5000);
  }
  return out;
}

std::string tweetsJSON() {
  static const std::string s = *pellam::json::Marshal(makeTweets(2000));
  return s;
}

std::string numbersJSON() {
  static const std::string s = [] {
    std::mt19937_64 rng(7);
    std::vector<double> v;
    for (int i = 0; i < 50000; ++i) {
      v.push_back(i % 2 ? static_cast<double>(rng() % 1000000) : static_cast<double>(rng()) / 1e12);
    }
    return *pellam::json::Marshal(v);
  }();
  return s;
}

std::string stringsJSON() {
  static const std::string s = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 200; ++i) {
      std::string x(4000, 'x');
      x[i * 13 % 4000] = '"';
      x[i * 7 % 4000] = '\n';
      v.push_back(x);
    }
    return *pellam::json::Marshal(v);
  }();
  return s;
}

std::vector<std::string> smallDocs() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> d;
    auto tw = makeTweets(64);
    for (std::size_t i = 0; i < tw.size(); ++i) {
      tw[i].text.resize(i * 12);  // 64 B to about 1 KB
      d.push_back(*pellam::json::Marshal(tw[i]));
    }
    return d;
  }();
  return docs;
}

const std::string& input(int which) {
  static const std::string t = tweetsJSON(), n = numbersJSON(), s = stringsJSON();
  return which == 0 ? t : which == 1 ? n : s;
}

const char* kInputNames[] = {"tweets", "numbers", "strings"};

}  // namespace benchdata

namespace {

using benchdata::input;

void BM_Validate_Pellam(benchmark::State& st) {
  const std::string& in = input(static_cast<int>(st.range(0)));
  st.SetLabel(benchdata::kInputNames[st.range(0)]);
  for (auto _ : st) benchmark::DoNotOptimize(pellam::jsonsimd::Validate(in, 10000, nullptr));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_Validate_Pellam)->DenseRange(0, 2);

void BM_Validate_Simdjson(benchmark::State& st) {
  const std::string& in = input(static_cast<int>(st.range(0)));
  st.SetLabel(benchdata::kInputNames[st.range(0)]);
  simdjson::dom::parser parser;
  simdjson::padded_string padded(in);
  for (auto _ : st) {
    auto doc = parser.parse(padded);
    benchmark::DoNotOptimize(doc.error());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_Validate_Simdjson)->DenseRange(0, 2);

// RapidJSON's reader with a handler that keeps nothing: its validation speed.
bool rapidRejects(const std::string& in) {
  rapidjson::Reader reader;
  rapidjson::StringStream ss(in.c_str());
  rapidjson::BaseReaderHandler<> handler;
  return reader.Parse(ss, handler).IsError();
}

void BM_Validate_RapidJSON(benchmark::State& st) {
  const std::string& in = input(static_cast<int>(st.range(0)));
  st.SetLabel(benchdata::kInputNames[st.range(0)]);
  for (auto _ : st) benchmark::DoNotOptimize(rapidRejects(in));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_Validate_RapidJSON)->DenseRange(0, 2);

void BM_ValidateSmall_Pellam(benchmark::State& st) {
  const auto& docs = benchdata::smallDocs();
  std::size_t bytes = 0;
  for (const auto& d : docs) bytes += d.size();
  for (auto _ : st) {
    for (const auto& d : docs) benchmark::DoNotOptimize(pellam::jsonsimd::Validate(d, 10000, nullptr));
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_ValidateSmall_Pellam);

void BM_ValidateSmall_Simdjson(benchmark::State& st) {
  const auto& docs = benchdata::smallDocs();
  std::vector<simdjson::padded_string> padded;
  std::size_t bytes = 0;
  for (const auto& d : docs) {
    padded.emplace_back(d);
    bytes += d.size();
  }
  simdjson::dom::parser parser;
  for (auto _ : st) {
    for (const auto& d : padded) benchmark::DoNotOptimize(parser.parse(d).error());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_ValidateSmall_Simdjson);

void BM_ValidateSmall_RapidJSON(benchmark::State& st) {
  const auto& docs = benchdata::smallDocs();
  std::size_t bytes = 0;
  for (const auto& d : docs) bytes += d.size();
  for (auto _ : st) {
    for (const auto& d : docs) benchmark::DoNotOptimize(rapidRejects(d));
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_ValidateSmall_RapidJSON);

// ---- encoding a typed record tree ----

void BM_Encode_Pellam(benchmark::State& st) {
  auto tweets = benchdata::makeTweets(2000);
  std::size_t bytes = 0;
  for (auto _ : st) {
    auto r = pellam::json::Marshal(tweets);
    bytes = r->size();
    benchmark::DoNotOptimize(r);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_Encode_Pellam);

void BM_Encode_RapidJSON(benchmark::State& st) {
  auto tweets = benchdata::makeTweets(2000);
  std::size_t bytes = 0;
  for (auto _ : st) {
    rapidjson::StringBuffer sb;
    rapidjson::Writer<rapidjson::StringBuffer> w(sb);
    w.StartArray();
    for (const auto& t : tweets) {
      w.StartObject();
      w.Key("id");
      w.Int64(t.id);
      w.Key("text");
      w.String(t.text.data(), static_cast<rapidjson::SizeType>(t.text.size()));
      w.Key("user");
      w.StartObject();
      w.Key("id");
      w.Int64(t.user.id);
      w.Key("name");
      w.String(t.user.name.data(), static_cast<rapidjson::SizeType>(t.user.name.size()));
      w.Key("screen_name");
      w.String(t.user.screen_name.data(),
               static_cast<rapidjson::SizeType>(t.user.screen_name.size()));
      w.Key("verified");
      w.Bool(t.user.verified);
      w.Key("followers");
      w.Int64(t.user.followers);
      w.EndObject();
      w.Key("score");
      w.Double(t.score);
      w.Key("tags");
      w.StartArray();
      for (const auto& g : t.tags) w.String(g.data(), static_cast<rapidjson::SizeType>(g.size()));
      w.EndArray();
      w.Key("retweets");
      w.Int(t.retweets);
      w.EndObject();
    }
    w.EndArray();
    bytes = sb.GetSize();
    benchmark::DoNotOptimize(sb.GetString());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_Encode_RapidJSON);

void BM_Encode_Nlohmann(benchmark::State& st) {
  auto tweets = benchdata::makeTweets(2000);
  std::size_t bytes = 0;
  for (auto _ : st) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& t : tweets) {
      arr.push_back({{"id", t.id},
                     {"text", t.text},
                     {"user",
                      {{"id", t.user.id},
                       {"name", t.user.name},
                       {"screen_name", t.user.screen_name},
                       {"verified", t.user.verified},
                       {"followers", t.user.followers}}},
                     {"score", t.score},
                     {"tags", t.tags},
                     {"retweets", t.retweets}});
    }
    std::string s = arr.dump();
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_Encode_Nlohmann);

// ---- base64 ----

std::string randomBytes(std::size_t n) {
  std::mt19937 rng(1);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

void BM_Base64Encode_Pellam(benchmark::State& st) {
  std::string src = randomBytes(static_cast<std::size_t>(st.range(0)));
  std::string dst(pellam::base64::StandardPadded.EncodedLen(src.size()), '\0');
  for (auto _ : st) {
    pellam::base64::StandardPadded.Encode(dst.data(), src);
    benchmark::DoNotOptimize(dst.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * src.size()));
}
BENCHMARK(BM_Base64Encode_Pellam)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Base64Encode_OpenSSL(benchmark::State& st) {
  std::string src = randomBytes(static_cast<std::size_t>(st.range(0)));
  std::string dst(pellam::base64::StandardPadded.EncodedLen(src.size()) + 1, '\0');
  for (auto _ : st) {
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(dst.data()),
                    reinterpret_cast<const unsigned char*>(src.data()), static_cast<int>(src.size()));
    benchmark::DoNotOptimize(dst.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * src.size()));
}
BENCHMARK(BM_Base64Encode_OpenSSL)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Base64Decode_Pellam(benchmark::State& st) {
  std::string text = pellam::base64::StandardPadded.EncodeToString(
      randomBytes(static_cast<std::size_t>(st.range(0))));
  std::string dst(pellam::base64::StandardPadded.DecodedLen(text.size()), '\0');
  for (auto _ : st) {
    auto r = pellam::base64::StandardPadded.Decode(dst.data(), text);
    benchmark::DoNotOptimize(r.n);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode_Pellam)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Base64Decode_OpenSSL(benchmark::State& st) {
  std::string text = pellam::base64::StandardPadded.EncodeToString(
      randomBytes(static_cast<std::size_t>(st.range(0))));
  std::string dst(text.size(), '\0');
  for (auto _ : st) {
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(dst.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    benchmark::DoNotOptimize(n);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode_OpenSSL)->Arg(64)->Arg(4096)->Arg(1 << 20);

// ---- block-parallel validation, element counting and string kernels ----
// The string benchmarks run with the kernels the processor test chose; run the binary again with
// PELLAM_PORTABLE=1 for the portable figures.

const std::string& bigJSON() {
  static const std::string s = [] {
    std::string one = *pellam::json::Marshal(benchdata::makeTweets(2000));
    std::string out = "[";
    while (out.size() < 10 * 1000 * 1000) {
      if (out.size() > 1) out += ',';
      out += one;
    }
    return out + "]";
  }();
  return s;
}

void BM_Validate10MB_Pellam(benchmark::State& st) {
  const std::string& in = bigJSON();
  for (auto _ : st) benchmark::DoNotOptimize(pellam::jsonsimd::Validate(in, 10000, nullptr));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_Validate10MB_Pellam);

void BM_Validate10MB_PellamTables(benchmark::State& st) {
  const std::string& in = bigJSON();
  pellam::jsonsimd::Tables t;
  for (auto _ : st) benchmark::DoNotOptimize(pellam::jsonsimd::Validate(in, 10000, &t));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_Validate10MB_PellamTables);

void BM_Validate10MB_PellamScalar(benchmark::State& st) {
  const std::string& in = bigJSON();
  for (auto _ : st) {
    benchmark::DoNotOptimize(pellam::jsonsimd::ValidateVia({false, false}, in, 10000, nullptr));
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_Validate10MB_PellamScalar);

void BM_Validate10MB_Simdjson(benchmark::State& st) {
  const std::string& in = bigJSON();
  simdjson::dom::parser parser;
  simdjson::padded_string padded(in);
  for (auto _ : st) benchmark::DoNotOptimize(parser.parse(padded).error());
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_Validate10MB_Simdjson);

void BM_Validate10MB_RapidJSON(benchmark::State& st) {
  const std::string& in = bigJSON();
  for (auto _ : st) benchmark::DoNotOptimize(rapidRejects(in));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_Validate10MB_RapidJSON);

// Counting the elements of the outer array of the 10 MB document: block masks with the AVX2
// classifier (range 1) or the portable one (range 0).
void BM_CountElements(benchmark::State& st) {
  std::string_view in = std::string_view(bigJSON()).substr(1);
  bool vec = st.range(0) != 0 && pellam::jsonsimd::CPUHasAVX2();
  st.SetLabel(vec ? "avx2" : "portable");
  for (auto _ : st) benchmark::DoNotOptimize(pellam::jsonsimd::countElementsVia(in, 0, 0, vec));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_CountElements)->Arg(0)->Arg(1);

// One member array of a tweet: the short counts the decoder pre-sizes with.
void BM_CountElementsTweetArray(benchmark::State& st) {
  static const std::string in = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "{\"id\":" + std::to_string(i) + ",\"t\":[\"a\",\"b\"]},";
    return s + "1]";
  }();
  bool vec = st.range(0) != 0 && pellam::jsonsimd::CPUHasAVX2();
  st.SetLabel(vec ? "avx2" : "portable");
  for (auto _ : st) benchmark::DoNotOptimize(pellam::jsonsimd::countElementsVia(in, 0, 0, vec));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_CountElementsTweetArray)->Arg(0)->Arg(1);

std::string utf8Text(std::size_t n) {
  std::string s;
  const char* chunks[] = {"plain ascii words ", "caf\xc3\xa9 ", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                          "quote \" back \\ ", "tab\t"};
  std::mt19937 rng(3);
  while (s.size() < n) s += chunks[rng() % 6];
  return s;
}

void BM_CheckUTF8(benchmark::State& st) {
  static const std::string in = utf8Text(1 << 20);
  bool vec = st.range(0) != 0;
  st.SetLabel(vec ? "kernel switch" : "portable");
  for (auto _ : st) {
    benchmark::DoNotOptimize(vec ? pellam::jsonsimd::CheckUTF8(in) : pellam::jsonsimd::checkUTF8(in));
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_CheckUTF8)->Arg(0)->Arg(1);

void BM_EscapeLongString(benchmark::State& st) {
  static const std::string in = utf8Text(static_cast<std::size_t>(1 << 16));
  st.SetLabel(pellam::jsonsimd::Kernels().escape ? "kernels" : "portable");
  std::string buf;
  for (auto _ : st) {
    buf.clear();
    pellam::json::appendString(buf, in, st.range(0) != 0);
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_EscapeLongString)->Arg(0)->Arg(1);

void BM_QuoteASCII(benchmark::State& st) {
  static const std::string in = [] {
    std::string s;
    while (s.size() < (1 << 16)) s += "some \"quoted\" text with a back\\slash and more words ";
    return s;
  }();
  st.SetLabel(pellam::jsonsimd::Kernels().quote ? "kernels" : "portable");
  std::string buf;
  for (auto _ : st) {
    buf.clear();
    pellam::json::appendString(buf, in, false);
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_QuoteASCII);

void BM_ShortStrings(benchmark::State& st) {
  std::vector<std::string> in;
  for (int i = 0; i < 256; ++i) in.push_back(std::string(static_cast<std::size_t>(i % 60), 'k'));
  st.SetLabel(pellam::jsonsimd::Kernels().short_strings ? "kernels" : "portable");
  std::string buf;
  for (auto _ : st) {
    buf.clear();
    for (const auto& s : in) pellam::json::appendString(buf, s, false);
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_ShortStrings);

void BM_UnquoteLong(benchmark::State& st) {
  static const std::string raw = [] {
    std::string s;
    while (s.size() < (1 << 16)) s += R"(text with \"escapes\" and \\ a \n line \u00e9 \/ more plain words )";
    return s;
  }();
  st.SetLabel(pellam::jsonsimd::Kernels().escape ? "kernels" : "portable");
  std::string out;
  for (auto _ : st) {
    out.clear();
    pellam::json::unquote(out, raw);
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * raw.size()));
}
BENCHMARK(BM_UnquoteLong);

void BM_EscapedLen(benchmark::State& st) {
  static const std::string in = utf8Text(1 << 16);
  st.SetLabel(pellam::jsonsimd::Kernels().escape ? "kernels" : "portable");
  for (auto _ : st) benchmark::DoNotOptimize(pellam::json::escapedLen(in, false));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * in.size()));
}
BENCHMARK(BM_EscapedLen);

}  // namespace
