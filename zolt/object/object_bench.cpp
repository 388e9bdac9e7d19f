// Object-model string and number benchmarks, each beside a public peer on the same input:
// number text against std::to_chars and double-conversion, decimal parsing against
// std::from_chars, interning at 1 and 8 threads, search against memmem, and appending pieces
// against std::string.
#include <benchmark/benchmark.h>
#include <double-conversion/double-conversion.h>
#include <string.h>

#include <bit>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "zolt/gc/handles.h"
#include "zolt/object/concat.h"
#include "zolt/object/key.h"
#include "zolt/object/number_text.h"
#include "zolt/object/string.h"
#include "zolt/syntax/numbers.h"

namespace zolt::object {
namespace {

const std::vector<double>& doubles() {
  static const std::vector<double> xs = [] {
    std::mt19937_64 rng(7);
    std::vector<double> v;
    while (v.size() < 4096) {
      double x = std::bit_cast<double>(rng());
      if (std::isfinite(x)) v.push_back(x);
      v.push_back(static_cast<double>(rng() % 1000000) / 1000);
    }
    return v;
  }();
  return xs;
}

const std::vector<std::string>& texts() {
  static const std::vector<std::string> ts = [] {
    std::vector<std::string> v;
    for (double x : doubles()) v.push_back(syntax::NumberToHostString(x));
    return v;
  }();
  return ts;
}

void BM_FormatNumber(benchmark::State& state) {
  char buf[syntax::kNumberTextMax];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(syntax::FormatNumber(doubles()[i++ & 4095], buf));
  }
}
BENCHMARK(BM_FormatNumber);

void BM_ToCharsShortest(benchmark::State& state) {
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, doubles()[i++ & 4095]).ptr);
  }
}
BENCHMARK(BM_ToCharsShortest);

void BM_DoubleConversionShortest(benchmark::State& state) {
  const auto& conv = double_conversion::DoubleToStringConverter::EcmaScriptConverter();
  char buf[64];
  std::size_t i = 0;
  for (auto _ : state) {
    double_conversion::StringBuilder sb(buf, sizeof buf);
    conv.ToShortest(doubles()[i++ & 4095], &sb);
    benchmark::DoNotOptimize(sb.Finalize());
  }
}
BENCHMARK(BM_DoubleConversionShortest);

void BM_NumberToStringCell(benchmark::State& state) {
  gc::Heap heap;
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(NumberToString(heap, doubles()[i++ & 4095]));
}
BENCHMARK(BM_NumberToStringCell);

void BM_ParseNumericLiteral(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(parseNumericLiteral(texts()[i++ & 4095]));
}
BENCHMARK(BM_ParseNumericLiteral);

void BM_FromChars(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts()[i++ & 4095];
    double v;
    benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v).ptr);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FromChars);

// Interning texts that are already atoms (the common case), from 1 and 8 threads.
void BM_InternHostString(benchmark::State& state) {
  static std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 1024; i++) v.push_back("propertyName" + std::to_string(i));
    return v;
  }();
  gc::Heap heap;
  std::size_t i = state.thread_index() * 97;
  for (auto _ : state) benchmark::DoNotOptimize(globalASCIIAtom(names[i++ & 1023]));
}
BENCHMARK(BM_InternHostString)->Threads(1)->Threads(8);

// Worst case for a naive scan: a text of 'a's, a pattern of 'a's ending in 'b'.
void BM_SearchWorstCase(benchmark::State& state) {
  gc::Heap heap;
  String* text = asciiString(heap, std::string(1 << 20, 'a'));
  String* pat = asciiString(heap, std::string(300, 'a') + "b");
  for (auto _ : state) benchmark::DoNotOptimize(text->IndexOf(pat, 0));
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_SearchWorstCase);

void BM_MemmemWorstCase(benchmark::State& state) {
  std::string text(1 << 20, 'a'), pat = std::string(300, 'a') + "b";
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(text.data(), text.size(), pat.data(), pat.size()));
  }
  state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_MemmemWorstCase);

void BM_SearchProse(benchmark::State& state) {
  gc::Heap heap;
  std::string prose;
  while (prose.size() < (1 << 20)) prose += "the quick brown fox jumps over the lazy dog; ";
  String* text = asciiString(heap, prose + "needle");
  String* pat = asciiString(heap, "needle");
  for (auto _ : state) benchmark::DoNotOptimize(text->IndexOf(pat, 0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(prose.size()));
}
BENCHMARK(BM_SearchProse);

void BM_MemmemProse(benchmark::State& state) {
  std::string prose;
  while (prose.size() < (1 << 20)) prose += "the quick brown fox jumps over the lazy dog; ";
  prose += "needle";
  for (auto _ : state) benchmark::DoNotOptimize(memmem(prose.data(), prose.size(), "needle", 6));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(prose.size()));
}
BENCHMARK(BM_MemmemProse);

// s += piece, 10000 times.
void BM_ConcatLoop(benchmark::State& state) {
  gc::Heap heap;
  String* piece = asciiString(heap, "0123456789abcdef");
  for (auto _ : state) {
    String* s = EmptyString();
    for (int i = 0; i < 10000; i++) s = *Concat(heap, s, piece);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ConcatLoop);

void BM_StdStringAppend(benchmark::State& state) {
  const std::string piece = "0123456789abcdef";
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < 10000; i++) s += piece;
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringAppend);

}  // namespace
}  // namespace zolt::object
