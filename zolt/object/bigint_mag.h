// Arithmetic on unsigned magnitudes in host memory (64-bit words, least significant first). The
// BigInt operators compute here and copy the trimmed result into a cell once.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zolt/object/bigint.h"

namespace zolt::object::mag {

__extension__ typedef unsigned __int128 u128;

using View = std::span<const std::uint64_t>;

// Long operations (products, divisions, radix conversions) poll the interrupt word of the
// innermost PollScope of their thread after about every 2^16 word steps, and unwind with
// Interrupted when it is negative; the scope's owner turns that into the interruption error.
struct Interrupted {};
class PollScope {
 public:
  explicit PollScope(const std::atomic<std::int32_t>& word);
  ~PollScope();
  PollScope(const PollScope&) = delete;
  PollScope& operator=(const PollScope&) = delete;

 private:
  const std::atomic<std::int32_t>* saved_;
};
// Counts `work` word steps against the current scope's budget.
void poll(std::size_t work);

// Runs f (which returns a base::Result) under a PollScope of the realm's interrupt word; an
// interruption comes back as the realm's interruption error.
template <class R, class F>
auto polled(R& realm, F&& f) -> decltype(f()) {
  try {
    PollScope scope(*realm.interruptWord);
    return f();
  } catch (const Interrupted&) {
    return std::unexpected(realm.InterruptError());
  }
}

void trim(Magnitude& a);
std::int64_t bitLength(View a);
int compare(View a, View b);
Magnitude add(View a, View b);
// a - b with a >= b.
Magnitude sub(View a, View b);
Magnitude mul(View a, View b);
// Quotient and remainder of a / b (b non-zero).
void divmod(View a, View b, Magnitude& q, Magnitude& r);
// Quotient of a by one word; the remainder is returned.
std::uint64_t divWord(View a, std::uint64_t w, Magnitude& q);
Magnitude shiftLeft(View a, std::uint64_t bits);
Magnitude shiftRight(View a, std::uint64_t bits);
// Whether any of the lowest `bits` bits is set.
bool lowBitsSet(View a, std::uint64_t bits);
std::string toDecimal(View a);
// Digits in a radix that is a power of two (2, 8, 16) or 10; the digits are valid.
Magnitude fromDigits(std::string_view digits, int radix);
// floor(|x|) for a finite x, and whether x had a fraction.
Magnitude fromDouble(double x, bool& fraction);
double toDouble(View a);

}  // namespace zolt::object::mag
