// Our deterministic functions beside the C library's on the same arguments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "vantu/internal/fmath/fmath.h"

namespace {

std::vector<double> args(double lo, double hi) {
  std::vector<double> v(4096);
  for (std::size_t i = 0; i < v.size(); i++) v[i] = lo + (hi - lo) * double(i) / double(v.size());
  return v;
}

template <double (*F)(double)>
void run(benchmark::State& state, double lo, double hi) {
  auto v = args(lo, hi);
  for (auto _ : state) {
    double s = 0;
    for (double x : v) s += F(x);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(v.size()));
}

double libExp(double x) { return std::exp(x); }
double libPow24(double x) { return std::pow(x, 2.4); }
double ourPow24(double x) { return vantu::fmath::Pow(x, 2.4); }
double libCbrt(double x) { return std::cbrt(x); }
double libSin(double x) { return std::sin(x); }
double libAtan(double x) { return std::atan2(x, 0.7); }
double ourAtan(double x) { return vantu::fmath::Atan2(x, 0.7); }

void BM_ExpOurs(benchmark::State& s) { run<vantu::fmath::Exp>(s, -20, 20); }
void BM_ExpLibm(benchmark::State& s) { run<libExp>(s, -20, 20); }
void BM_Pow24Ours(benchmark::State& s) { run<ourPow24>(s, 0.01, 1); }
void BM_Pow24Libm(benchmark::State& s) { run<libPow24>(s, 0.01, 1); }
void BM_CbrtOurs(benchmark::State& s) { run<vantu::fmath::Cbrt>(s, 0.001, 1); }
void BM_CbrtLibm(benchmark::State& s) { run<libCbrt>(s, 0.001, 1); }
void BM_SinOurs(benchmark::State& s) { run<vantu::fmath::Sin>(s, -10, 10); }
void BM_SinLibm(benchmark::State& s) { run<libSin>(s, -10, 10); }
void BM_Atan2Ours(benchmark::State& s) { run<ourAtan>(s, -10, 10); }
void BM_Atan2Libm(benchmark::State& s) { run<libAtan>(s, -10, 10); }
BENCHMARK(BM_ExpOurs);
BENCHMARK(BM_ExpLibm);
BENCHMARK(BM_Pow24Ours);
BENCHMARK(BM_Pow24Libm);
BENCHMARK(BM_CbrtOurs);
BENCHMARK(BM_CbrtLibm);
BENCHMARK(BM_SinOurs);
BENCHMARK(BM_SinLibm);
BENCHMARK(BM_Atan2Ours);
BENCHMARK(BM_Atan2Libm);

}  // namespace
