// Feeds functions built from fuzz input (fuzzgen.h) to the verifiers (the kind verifier runs
// inside the register verifier) and checks every accepted function with the independent analysis.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zolt/bytecode/disasm.h"
#include "zolt/bytecode/fuzzgen.h"
#include "zolt/bytecode/testcheck.h"
#include "zolt/bytecode/verify.h"

using namespace zolt::bytecode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzgen::Reader in(data, size);
  Function fn = fuzzgen::Build(in);
  if (!VerifyRegisters(fn).has_value()) return 0;
  if (std::string broken = testcheck::Check(fn); !broken.empty()) {
    std::fprintf(stderr, "accepted function breaks a promise: %s\n%s", broken.c_str(),
                 Disassemble(fn).c_str());
    std::abort();
  }
  return 0;
}
