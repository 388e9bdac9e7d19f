// The inputs and permissions blocks at their limits: Parse of a definition with 200 translated
// inputs, 64 DNS grants that refer to inputs, 16 Bluetooth services and HID devices, and the
// run-time helpers the script runtime calls per grant.
#include <benchmark/benchmark.h>

#include <sstream>

#include "internal/quib/quib.h"

namespace dorvel::quib {
namespace {

std::string blocksDefinition() {
  std::string s = "<quib protocol-version=\"0\" id=\"bench\">\n  <inputs>\n";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    s += "    <input name=\"host." + n + "\" type=\"string\" label=\"Host " + n +
         "\" help=\"The server\" default=\"h" + n +
         ".example\">\n"
         "      <locale lang=\"de\" label=\"Server " +
         n +
         "\"/><locale lang=\"ja\" label=\"x\"/>\n"
         "    </input>\n";
  }
  s += "    <input name=\"unit\" type=\"select\" default=\"c\"><option value=\"c\"/><option "
       "value=\"f\"/></input>\n";
  s += "  </inputs>\n  <permissions>\n";
  for (int i = 0; i < 64; ++i) {
    const std::string n = std::to_string(i);
    s += "    <dns name=\"{{ inputs.host." + n + " }}\" server=\"[2001:db8::" + n + "]:53\"/>\n";
    s +=
        "    <network origin=\"https://{{ inputs.host." + n + " }}:8443\" allow-http=\"false\"/>\n";
  }
  for (int i = 0; i < 16; ++i) {
    s += "    <bluetooth service=\"18" + std::to_string(10 + i) + "\"/>\n";
    s += "    <hid vendor-id=\"0x046d\" product-id=\"" + std::to_string(i) +
         "\" usage-page=\"1\" usage=\"6\"/>\n";
  }
  s += "    <credential service=\"mail\" account=\"{{ user.name }}\"/>\n  </permissions>\n";
  s += "  <script apis=\"dns sockets fetch all\">export default {};</script>\n</quib>\n";
  return s;
}

void BM_ParseInputsAndPermissions(benchmark::State& state) {
  const std::string doc = blocksDefinition();
  for (auto _ : state) {
    std::istringstream in(doc);
    auto def = Parse(in);
    if (!def) state.SkipWithError(def.error().message().c_str());
    benchmark::DoNotOptimize(def);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_ParseInputsAndPermissions);

void BM_ExpandAndNormalizeDNSGrant(benchmark::State& state) {
  const InputValues values{{"host", base::Dynamic("Printer.Example.")},
                           {"resolver", base::Dynamic("[::ffff:192.168.1.1]:53")}};
  for (auto _ : state) {
    std::string name = ExpandInputRefs("{{ inputs.host }}", values);
    std::string server = ExpandInputRefs("{{inputs.resolver}}", values);
    auto grant = NormalizeDNSPermission(name, server);
    benchmark::DoNotOptimize(grant);
  }
}
BENCHMARK(BM_ExpandAndNormalizeDNSGrant);

}  // namespace
}  // namespace dorvel::quib
