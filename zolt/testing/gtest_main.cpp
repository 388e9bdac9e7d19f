// The main function of every engine test binary. It also fixes the sanitizer options that the
// collector's conservative stack scan needs: locals must stay on the real stack, so
// AddressSanitizer's fake frames for use-after-return detection are turned off.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
