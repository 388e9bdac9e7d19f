// Processor feature test and the kernel switches of the JSON and base64 library, decided once
// at start. Setting PELLAM_PORTABLE=1 in the environment forces every portable path, so that the
// test suites can run both; PELLAM_NO_AVX512=1 keeps the AVX2 kernels where 512-bit ones exist.
#pragma once

namespace pellam::jsonsimd {

struct Switches {
  bool copy = false;
  bool quote = false;
  bool string_scan = false;
  bool validation = false;
  bool counting = false;
  bool short_strings = false;
  bool escape = false;
  bool zero_test = false;
  bool validation_wide = false;  // the 512-bit block classifier (with validation)
};

// AVX2 with BMI1, BMI2, POPCNT, PCLMULQDQ and the operating system's AVX state.
bool CPUHasAVX2();
// AVX-512 F, BW and VL with the operating system's 512-bit state, besides the AVX2 set.
bool CPUHasAVX512();
// Whether the environment asks for the portable paths only.
bool ForcedPortable();
// The switches as first decided: all equal to CPUHasAVX2() && !ForcedPortable(), except
// validation_wide, which also needs CPUHasAVX512() and no PELLAM_NO_AVX512 in the environment.
Switches DecideKernels();
// The switches; read on every string and block, so the decision is kept inline.
inline const Switches& Kernels() {
  static const Switches s = DecideKernels();
  return s;
}
// 2: AES instructions and AVX state; 1: AES only; 0: neither (or portable forced).
int HashMode();

}  // namespace pellam::jsonsimd
