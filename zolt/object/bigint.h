// BigInt values: an immutable cell holding a sign and a magnitude of 64-bit words (least
// significant first, no leading zero word; zero has no words and is never negative), the
// conversions that make or read them, and the size limit of 2^20 bits.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "zolt/gc/cell.h"
#include "zolt/object/value.h"

namespace zolt::gc {
class Heap;
}

namespace zolt::object {

class Realm;
class String;

// The most bits a BigInt magnitude may have.
inline constexpr std::int64_t kMaxBigIntBits = std::int64_t{1} << 20;

class BigInt : public gc::Cell {
 public:
  static const gc::CellKind kKind;

  bool Negative() const { return negative_; }
  std::uint32_t Len() const { return len_; }
  std::span<const std::uint64_t> Words() const { return {words(), len_}; }
  bool IsZero() const { return len_ == 0; }
  std::int64_t BitLength() const;
  // The low 64 bits of the two's-complement value.
  std::uint64_t Uint64() const;
  std::int64_t Int64() const { return static_cast<std::int64_t>(Uint64()); }
  // The nearest double (ties to even), infinite beyond the range.
  double Float64() const;
  // Decimal digits, '-' first when negative.
  std::string ToHostString() const;

 private:
  friend struct BigIntAccess;
  const std::uint64_t* words() const { return reinterpret_cast<const std::uint64_t*>(this + 1); }
  std::uint64_t* words() { return reinterpret_cast<std::uint64_t*>(this + 1); }
  bool negative_;
  std::uint32_t len_;
};

inline BigInt* AsBigInt(Value v) { return static_cast<BigInt*>(v.ptr); }
inline Value BigIntValue(const BigInt* b) {
  return Value{const_cast<BigInt*>(b), Value::kTagBigInt};
}

// A magnitude under construction in host memory (least significant word first).
using Magnitude = std::vector<std::uint64_t>;

// A new BigInt of the given sign and magnitude (trimmed here; a zero is never negative). The
// caller has checked the size limit.
BigInt* newBigInt(gc::Heap& heap, bool negative, std::span<const std::uint64_t> mag);
BigInt* newBigIntInt64(gc::Heap& heap, std::int64_t i);
BigInt* NewBigIntFromUint64(gc::Heap& heap, std::uint64_t u);
// ±(hi × 2^64 + lo).
BigInt* bigintOf(gc::Heap& heap, bool negative, std::uint64_t hi, std::uint64_t lo);

// The realm's memo of recently made BigInts of up to two words: 256 sets of 4 ways, created on
// first use (24576 bytes, a cell of the realm's heap that traces what it holds). A gate turns it
// off for a while when fewer than one lookup in eight hits.
struct BigIntMemoGate {
  std::uint32_t hits = 0;
  std::uint32_t misses = 0;
  std::uint32_t skip = 0;  // requests left that bypass the memo
};
struct BigIntMemo;
// ±(hi × 2^64 + lo) for the fast paths: the shared constants from -16 to 16, otherwise through
// the realm's memo unless its gate is closed.
BigInt* bigintOf(Realm& realm, bool negative, std::uint64_t hi, std::uint64_t lo);
BigInt* bigintMemoized(Realm& realm, bool negative, std::uint64_t hi, std::uint64_t lo);
BigInt* bigintOfInt64(Realm& realm, std::int64_t i);

// Decimal digits with an optional sign, nothing else; null when the text is not one.
BigInt* NewBigIntFromDecimal(gc::Heap& heap, std::string_view text);
// The compiler's form of BigInt literals: "0x" and hex digits, or decimal digits.
BigInt* newBigIntConst(gc::Heap& heap, std::string_view text);

// The text for messages: the digits and "n", or "<a very large BigInt>" above 6400 bits.
std::string bigintDisplayString(const BigInt* b);

// An optional sign and 1 to 18 decimal digits.
struct ShortDecimal {
  std::int64_t value;
  bool ok;
};
ShortDecimal shortDecimal(std::string_view text);

// StringToBigInt over host text that is already trimmed of white space and ASCII. `overflow`
// is the sign of a literal whose value passes the size limit (no value then).
struct BigIntParse {
  BigInt* value;
  int overflow;
  bool ok;
};
BigIntParse parseBigIntText(gc::Heap& heap, std::string_view text);

// --- with a realm ---

base::Result<BigInt*> ToBigInt(Realm& realm, Value v);
base::Result<std::int64_t> ToBigInt64(Realm& realm, Value v);
base::Result<std::uint64_t> ToBigUint64(Realm& realm, Value v);
// The BigInt function's conversion of a number.
base::Result<BigInt*> numberToBigInt(Realm& realm, double x);

}  // namespace zolt::object
