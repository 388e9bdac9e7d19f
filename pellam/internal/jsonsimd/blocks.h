// Block-parallel validation: 64-byte blocks are classified into bit masks (one bit per byte),
// strings and escapes are resolved for a whole block at once, and a small state machine walks
// only the structural positions. Gives the same answers as the byte-at-a-time validator; a walk
// that meets a nesting deeper than its stack hands the text back (result kHandBack).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pellam/internal/jsonsimd/scan.h"
#include "pellam/internal/jsonsimd/validate.h"

namespace pellam::jsonsimd {

// The classification of one 64-byte block; bit i stands for byte i.
struct vmask {
  std::uint64_t quote = 0;   // 0x22
  std::uint64_t bslash = 0;  // 0x5C
  std::uint64_t ws = 0;      // space, tab, line feed, carriage return
  std::uint64_t op = 0;      // , : [ ] { }
  std::uint64_t ctrl = 0;    // 0x00 to 0x1F
  std::uint64_t r0 = 0;      // prefix XOR of quote
};

// Classifies count consecutive 64-byte blocks at p; his (optional) receives the masks of the
// bytes 0x80 and above.
void validMasksAVX2(const char* p, int count, vmask* masks, std::uint64_t* his);
void validMasksAVX512(const char* p, int count, vmask* masks, std::uint64_t* his);
void validMasksPortable(const char* p, int count, vmask* masks, std::uint64_t* his);

// Walker results.
inline constexpr int kInvalid = 0;
inline constexpr int kHandBack = 1;
inline constexpr int kValid = 2;
inline constexpr int kValidSpaced = 3;
inline constexpr int kValueEnd = 4;  // value mode: kValueEnd + offset past the closer

struct LeanRest {
  std::span<const std::uint64_t> kinds;
  int n = 0;
  bool ends = false;
};

struct LeanInfo {
  bool spaced = false;
  std::int64_t skipped = 0;
};

// The block classifier a walker uses.
enum class Kernel { kPortable, kAVX2, kAVX512 };

// vec picks the classifier; the AVX2 and AVX-512 ones share the AVX2 skip kernels (callers
// pass the validation switches; tests pass each).
// The recording walker: fills tables and applies the depth limit of Validate (maxDepth from 1
// to 10240), handing back at depth 10240 otherwise. kInvalid, kHandBack or kValid.
int validateBlocks(std::string_view text, int maxDepth, Tables& tables, Kernel vec);
// The plain walker: kInvalid, kHandBack or kValid.
int validatePlain(std::string_view text, Kernel vec);
// The lean walker behind the spaced, value and rest variants; tables (optional) receive the
// end list in rest-ends mode.
// html (optional): the spaced walk skips long strings through it.
std::int64_t leanLoopIn(Tables* tables, std::string_view text, bool spaced, bool value,
                        const LeanRest* rest, LeanInfo* info, HTMLScan* html, Kernel vec);

// The validation entry points with an explicit choice of path, so that tests and the fuzzer can
// run every path in one process: blocks false is the scalar validator alone; vec chooses the
// AVX2 or the portable classifier for the block walkers, and wide (with vec) the AVX-512 one.
// The public entry points use {Kernels().validation, true, Kernels().validation_wide}.
struct Path {
  bool blocks = false;
  bool vec = false;
  bool wide = false;
};
bool ValidateVia(Path via, std::string_view text, int maxDepth, Tables* tables);
SpacedResult ValidateSpacedVia(Path via, std::string_view text, int maxDepth, bool html);
bool ValidateRestVia(Path via, std::string_view rest, std::span<const std::uint64_t> kinds, int n,
                     int maxDepth, Tables* tables);
RestEndsResult ValidateRestEndsVia(Path via, std::string_view rest,
                                   std::span<const std::uint64_t> kinds, int n, int maxDepth,
                                   Tables& tables);
std::int64_t ValidateValueVia(Path via, std::string_view text, int maxDepth, Tables* tables);
ValueInfo ValidateValueInfoVia(Path via, std::string_view text, int maxDepth, Tables* tables);

}  // namespace pellam::jsonsimd
