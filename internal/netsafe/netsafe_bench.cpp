// Address parsing and host classification, with the C library's inet_pton as the peer for
// parsing.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "internal/netsafe/ip.h"
#include "internal/netsafe/netsafe.h"

namespace {

using dorvel::netsafe::ParseAddr;

const std::vector<std::string> kV4 = {"192.168.1.20", "8.8.8.8", "10.0.0.1", "255.255.255.255"};
const std::vector<std::string> kV6 = {"2001:db8::1", "fe80::1ff:fe23:4567:890a", "::1",
                                      "2001:0db8:85a3:0000:0000:8a2e:0370:7334"};
const std::vector<std::string> kHosts = {"example.com", "printer",        "nas.local.",
                                         "10.1.1",      "192.168.1.20",   "[fe80::1]",
                                         "2130706433",  "api.example.org"};

void BM_ParseAddrV4(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& s : kV4) benchmark::DoNotOptimize(ParseAddr(s));
  }
  state.SetItemsProcessed(state.iterations() * kV4.size());
}
BENCHMARK(BM_ParseAddrV4);

void BM_InetPtonV4(benchmark::State& state) {
  unsigned char buf[4];
  for (auto _ : state) {
    for (const auto& s : kV4) benchmark::DoNotOptimize(inet_pton(AF_INET, s.c_str(), buf));
  }
  state.SetItemsProcessed(state.iterations() * kV4.size());
}
BENCHMARK(BM_InetPtonV4);

void BM_ParseAddrV6(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& s : kV6) benchmark::DoNotOptimize(ParseAddr(s));
  }
  state.SetItemsProcessed(state.iterations() * kV6.size());
}
BENCHMARK(BM_ParseAddrV6);

void BM_InetPtonV6(benchmark::State& state) {
  unsigned char buf[16];
  for (auto _ : state) {
    for (const auto& s : kV6) benchmark::DoNotOptimize(inet_pton(AF_INET6, s.c_str(), buf));
  }
  state.SetItemsProcessed(state.iterations() * kV6.size());
}
BENCHMARK(BM_InetPtonV6);

void BM_IsPublicHost(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& s : kHosts) benchmark::DoNotOptimize(dorvel::netsafe::IsPublicHost(s));
  }
  state.SetItemsProcessed(state.iterations() * kHosts.size());
}
BENCHMARK(BM_IsPublicHost);

}  // namespace
