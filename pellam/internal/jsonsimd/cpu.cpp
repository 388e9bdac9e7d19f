#include "pellam/internal/jsonsimd/cpu.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#define PELLAM_X86 1
#endif

namespace pellam::jsonsimd {
namespace {

struct Features {
  bool avx2 = false;    // the full kernel set
  bool avx512 = false;  // F, BW and VL, with the opmask and 512-bit register state saved
  bool aes = false;
  bool avx = false;  // AVX state enabled
};

#if PELLAM_X86
unsigned long long xgetbv0() {
  unsigned eax, edx;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<unsigned long long>(edx) << 32) | eax;
}
#endif

Features detect() {
  Features f;
#if PELLAM_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return f;
  unsigned max_leaf = a;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  unsigned ecx1 = c;
  bool osxsave = ecx1 & (1u << 27);
  bool avx_bit = ecx1 & (1u << 28);
  const unsigned long long xcr0 = osxsave ? xgetbv0() : 0;
  bool os_avx = (xcr0 & 6) == 6;
  f.avx = osxsave && avx_bit && os_avx;
  f.aes = ecx1 & (1u << 25);
  if (max_leaf >= 7 && f.avx && (ecx1 & (1u << 1)) && (ecx1 & (1u << 23))) {
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = (b & (1u << 3)) && (b & (1u << 5)) && (b & (1u << 8));
    // Bits 5 to 7 of XCR0: the opmask registers and both halves of the 512-bit state.
    f.avx512 = f.avx2 && (xcr0 & 0xE6) == 0xE6 && (b & (1u << 16)) && (b & (1u << 30)) &&
               (b & (1u << 31));
  }
#endif
  return f;
}

const Features& features() {
  static const Features f = detect();
  return f;
}

}  // namespace

bool CPUHasAVX2() { return features().avx2; }

bool CPUHasAVX512() { return features().avx512; }

namespace {

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

}  // namespace

bool ForcedPortable() {
  static const bool forced = envSet("PELLAM_PORTABLE");
  return forced;
}

Switches DecideKernels() {
  const bool on = CPUHasAVX2() && !ForcedPortable();
  const bool wide = on && CPUHasAVX512() && !envSet("PELLAM_NO_AVX512");
  return Switches{on, on, on, on, on, on, on, on, wide};
}

int HashMode() {
  static const int mode = [] {
    if (ForcedPortable() || !features().aes) return 0;
    return features().avx ? 2 : 1;
  }();
  return mode;
}

}  // namespace pellam::jsonsimd
