// The engine's two-word value as the collector sees it. The object model adopts this type as its
// `Value` and adds the constructors, predicates and conversions over it; the collector only needs
// the layout and the rule that a non-null `ptr` always refers to the start of a managed cell.
#pragma once

#include <cstdint>

namespace zolt::gc {

// A script value: `ptr` is null for numbers and the reserved patterns (booleans, undefined, null,
// the hole), whose encoding lives in `bits`; otherwise `ptr` is the referenced cell (a plain,
// untagged pointer to the cell's first byte) and `bits` is a small kind tag. The all-zero value
// is the number +0, so zeroed memory holds valid values. Copying never allocates.
struct Value {
  void* ptr = nullptr;
  std::uint64_t bits = 0;

  // Kind tags carried in `bits` when `ptr` is set.
  static constexpr std::uint64_t kTagString = 1;
  static constexpr std::uint64_t kTagObject = 2;
  static constexpr std::uint64_t kTagSymbol = 3;
  static constexpr std::uint64_t kTagBigInt = 4;
  static constexpr std::uint64_t kTagAccessor = 5;
  static constexpr std::uint64_t kTagPrivateName = 6;
  static constexpr std::uint64_t kTagBinding = 7;
  static constexpr std::uint64_t kTagAsyncFrame = 8;

  // Reserved patterns carried in `bits` when `ptr` is null (top 16 bits 0x7FFA).
  static constexpr std::uint64_t kFalseBits = 0x7FFA000000000000;
  static constexpr std::uint64_t kTrueBits = 0x7FFA000000000001;
  static constexpr std::uint64_t kUndefinedBits = 0x7FFA000000000002;
  static constexpr std::uint64_t kNullBits = 0x7FFA000000000003;
  static constexpr std::uint64_t kHoleBits = 0x7FFA000000000004;

  static constexpr Value Cell(void* cell, std::uint64_t tag) { return Value{cell, tag}; }
  static constexpr Value Undefined() { return Value{nullptr, kUndefinedBits}; }

  // Whether the value refers to a managed cell (the only case tracing cares about).
  constexpr bool IsCell() const { return ptr != nullptr; }

  friend constexpr bool operator==(const Value& a, const Value& b) {
    return a.ptr == b.ptr && a.bits == b.bits;
  }
};

static_assert(sizeof(Value) == 16, "a value is two machine words");

}  // namespace zolt::gc
