// BigInt benchmarks beside GMP on the same operands: multiplication, division and decimal
// printing at 64, 4096 and 2^20 bits, decimal parsing at the same sizes, and object literals
// through their cached shape against the property-by-property build.
#include <benchmark/benchmark.h>

#if ZOLT_HAVE_GMP
#include <gmp.h>
#endif

#include <random>
#include <string>
#include <vector>

#include "zolt/object/bigint.h"
#include "zolt/object/convert_testing.h"
#include "zolt/object/literal.h"
#include "zolt/object/pending_hooks.h"

namespace zolt::object {
namespace {

using bytecode::Op;
using testing::ConvRealm;

// Random words of a value with exactly `bits` bits.
std::vector<std::uint64_t> randomWords(std::int64_t bits, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<std::uint64_t> w(static_cast<std::size_t>((bits + 63) / 64));
  for (auto& x : w) x = rng();
  const int top = static_cast<int>(bits - 64 * (static_cast<std::int64_t>(w.size()) - 1));
  if (top < 64) w.back() &= (std::uint64_t{1} << top) - 1;
  w.back() |= std::uint64_t{1} << (top - 1);
  return w;
}

struct BenchRealm {
  ConvRealm t;
  Value big(std::int64_t bits, std::uint64_t seed) {
    const Value v = BigIntValue(newBigInt(t.heap, false, randomWords(bits, seed)));
    t.keep.push_back(v);
    return v;
  }
};

// Sizes are those of the product (two factors of half the size) and of the dividend (a divisor of
// half its size).
void BM_BigIntMul(benchmark::State& state) {
  BenchRealm r;
  const Value x = r.big(state.range(0) / 2, 1), y = r.big(state.range(0) / 2, 2);
  for (auto _ : state) benchmark::DoNotOptimize(bigintBinary(r.t.realm, Op::Mul, x, y));
}

void BM_BigIntDiv(benchmark::State& state) {
  BenchRealm r;
  const Value x = r.big(state.range(0), 1),
              y = r.big(std::max<std::int64_t>(state.range(0) / 2, 1), 2);
  for (auto _ : state) benchmark::DoNotOptimize(bigintBinary(r.t.realm, Op::Div, x, y));
}

void BM_BigIntToString(benchmark::State& state) {
  BenchRealm r;
  const Value x = r.big(state.range(0), 1);
  for (auto _ : state) benchmark::DoNotOptimize(AsBigInt(x)->ToHostString());
}

void BM_BigIntParse(benchmark::State& state) {
  BenchRealm r;
  const std::string text = AsBigInt(r.big(state.range(0), 1))->ToHostString();
  for (auto _ : state) benchmark::DoNotOptimize(parseBigIntText(r.t.heap, text));
}

#if ZOLT_HAVE_GMP
struct GmpOperand {
  mpz_t v;
  GmpOperand(std::int64_t bits, std::uint64_t seed) {
    mpz_init(v);
    const auto w = randomWords(bits, seed);
    mpz_import(v, w.size(), -1, sizeof(std::uint64_t), 0, 0, w.data());
  }
  ~GmpOperand() { mpz_clear(v); }
  GmpOperand(const GmpOperand&) = delete;
  GmpOperand& operator=(const GmpOperand&) = delete;
};

void BM_GmpMul(benchmark::State& state) {
  GmpOperand x(state.range(0) / 2, 1), y(state.range(0) / 2, 2), z(1, 3);
  for (auto _ : state) {
    mpz_mul(z.v, x.v, y.v);
    benchmark::DoNotOptimize(z.v);
  }
}

void BM_GmpDiv(benchmark::State& state) {
  GmpOperand x(state.range(0), 1), y(std::max<std::int64_t>(state.range(0) / 2, 1), 2), z(1, 3);
  for (auto _ : state) {
    mpz_tdiv_q(z.v, x.v, y.v);
    benchmark::DoNotOptimize(z.v);
  }
}

void BM_GmpToString(benchmark::State& state) {
  GmpOperand x(state.range(0), 1);
  std::string s(mpz_sizeinbase(x.v, 10) + 2, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(mpz_get_str(s.data(), 10, x.v));
}

void BM_GmpParse(benchmark::State& state) {
  GmpOperand x(state.range(0), 1), z(1, 3);
  std::string s(mpz_sizeinbase(x.v, 10) + 2, '\0');
  mpz_get_str(s.data(), 10, x.v);
  for (auto _ : state) {
    mpz_set_str(z.v, s.c_str(), 10);
    benchmark::DoNotOptimize(z.v);
  }
}

BENCHMARK(BM_GmpMul)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_GmpDiv)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_GmpToString)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_GmpParse)->Arg(64)->Arg(4096)->Arg(1 << 20);
#endif

BENCHMARK(BM_BigIntMul)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BigIntDiv)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BigIntToString)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_BigIntParse)->Arg(64)->Arg(4096)->Arg(1 << 20);

// An object literal of n keys: the cached-shape path against building it key by key.
void literalBench(benchmark::State& state, bool cached) {
  ConvRealm t;
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<PropertyKey> keys;
  gc::RootedVector<Value> values(t.heap);
  for (std::size_t i = 0; i < n; i++) {
    keys.push_back(t.key("k" + std::to_string(i)));
    t.keep.push_back(keys.back().Value());
    values.push_back(NumberValue(static_cast<double>(i)));
  }
  const std::span<const Value> vs(values.data(), n);
  ICEntry entry;
  Value dst = Undefined();
  objectLitSlow(t.realm, entry, keys, vs, dst);
  for (auto _ : state) {
    if (cached) {
      benchmark::DoNotOptimize(objectLitFast(t.realm, entry, vs));
    } else {
      ICEntry none;
      objectLitSlow(t.realm, none, keys, vs, dst);
      benchmark::DoNotOptimize(dst);
    }
  }
}
void BM_ObjectLiteralCached(benchmark::State& state) { literalBench(state, true); }
void BM_ObjectLiteralByKey(benchmark::State& state) { literalBench(state, false); }
BENCHMARK(BM_ObjectLiteralCached)->Arg(2)->Arg(8)->Arg(16);
BENCHMARK(BM_ObjectLiteralByKey)->Arg(2)->Arg(8)->Arg(16);

}  // namespace
}  // namespace zolt::object
