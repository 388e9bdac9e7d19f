// The BigInt operators: a signed 64-bit path for operands in that range, a 128-bit product, and
// the general path over magnitudes with the size limit checked before large work.
#include <bit>
#include <cstdlib>

#include "zolt/object/bigint.h"
#include "zolt/object/bigint_mag.h"
#include "zolt/object/pending_hooks.h"
#include "zolt/object/realm.h"

namespace zolt::object {

namespace {

using bytecode::Op;
using mag::u128;

constexpr std::int64_t kMinInt64 = INT64_MIN;

bool isSmall(const BigInt* b) {
  if (b->Len() == 0) return true;
  if (b->Len() > 1) return false;
  std::uint64_t w = b->Words()[0];
  return b->Negative() ? w <= (std::uint64_t{1} << 63) : w < (std::uint64_t{1} << 63);
}

std::uint64_t magOf(std::int64_t a) {
  return a < 0 ? ~static_cast<std::uint64_t>(a) + 1 : static_cast<std::uint64_t>(a);
}

struct I64 {
  std::int64_t v;
  bool ok;
};

I64 expInt64(std::int64_t a, std::int64_t b) {
  if (b < 0) return {0, false};
  if (b == 0 || a == 1) return {1, true};
  if (a == 0) return {0, true};
  if (a == -1) return {(b & 1) != 0 ? -1 : 1, true};
  if (b >= 64) return {0, false};
  std::int64_t result = 1, base = a;
  for (;;) {
    if ((b & 1) != 0 && __builtin_mul_overflow(result, base, &result)) return {0, false};
    b >>= 1;
    if (b == 0) return {result, true};
    if (__builtin_mul_overflow(base, base, &base)) return {0, false};
  }
}

I64 binaryInt64(Op op, std::int64_t a, std::int64_t c) {
  std::int64_t r = 0;
  switch (op) {
    case Op::Add: {
      const bool overflow = __builtin_add_overflow(a, c, &r);
      return {r, !overflow};
    }
    case Op::Sub: {
      const bool overflow = __builtin_sub_overflow(a, c, &r);
      return {r, !overflow};
    }
    case Op::Mul: {
      const bool overflow = __builtin_mul_overflow(a, c, &r);
      return {r, !overflow};
    }
    case Op::BitAnd:
      return {a & c, true};
    case Op::BitOr:
      return {a | c, true};
    case Op::BitXor:
      return {a ^ c, true};
    case Op::Shl:
    case Op::Shr: {
      const bool left = (op == Op::Shl) == (c >= 0);
      const std::uint64_t n = magOf(c);
      if (left) {
        if (a == 0) return {0, true};
        if (n >= 64) return {0, false};
        r = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << n);
        return {r, (r >> n) == a};
      }
      return {a >> (n > 63 ? 63 : n), true};
    }
    case Op::Div:
      if (c == 0 || (a == kMinInt64 && c == -1)) return {0, false};
      return {a / c, true};
    case Op::Mod:
      if (c == 0) return {0, false};
      if (c == -1) return {0, true};
      return {a % c, true};
    case Op::Exp:
      return expInt64(a, c);
    default:
      return {0, false};
  }
}

base::Error sizeError(Realm& realm) {
  return realm.NewError(KindRangeError, "Maximum BigInt size exceeded");
}

base::Result<Value> result(Realm& realm, bool negative, const Magnitude& m) {
  if (mag::bitLength(m) > kMaxBigIntBits) return std::unexpected(sizeError(realm));
  std::size_t n = m.size();
  while (n > 0 && m[n - 1] == 0) --n;
  if (n <= 2) {
    return BigIntValue(bigintOf(realm, negative, n == 2 ? m[1] : 0, n >= 1 ? m[0] : 0));
  }
  return BigIntValue(newBigInt(realm.heap(), negative, m));
}

Magnitude magCopy(const BigInt* b) { return Magnitude(b->Words().begin(), b->Words().end()); }

// The signed sum of two signed magnitudes.
void signedAdd(bool an, const Magnitude& a, bool bn, const Magnitude& b, bool& neg, Magnitude& out) {
  if (an == bn) {
    out = mag::add(a, b);
    neg = an;
    return;
  }
  int c = mag::compare(a, b);
  if (c >= 0) {
    out = mag::sub(a, b);
    neg = an;
  } else {
    out = mag::sub(b, a);
    neg = bn;
  }
}

// Two's-complement words of a signed magnitude, n words long (n above its word count).
Magnitude twos(bool neg, const Magnitude& m, std::size_t n) {
  Magnitude out(n, 0);
  for (std::size_t i = 0; i < m.size(); ++i) out[i] = m[i];
  if (neg) {
    std::uint64_t carry = 1;
    for (auto& w : out) {
      w = ~w + carry;
      carry = (carry != 0 && w == 0) ? 1 : 0;
    }
  }
  return out;
}

Magnitude fromTwos(Magnitude w, bool& neg) {
  neg = !w.empty() && (w.back() >> 63) != 0;
  if (neg) {
    std::uint64_t carry = 1;
    for (auto& x : w) {
      x = ~x + carry;
      carry = (carry != 0 && x == 0) ? 1 : 0;
    }
  }
  mag::trim(w);
  return w;
}

base::Result<Value> bitwise(Realm& realm, Op op, const BigInt* x, const BigInt* y) {
  const std::size_t n = std::max(x->Len(), y->Len()) + 1;
  Magnitude a = twos(x->Negative(), magCopy(x), n);
  Magnitude b = twos(y->Negative(), magCopy(y), n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = op == Op::BitAnd ? (a[i] & b[i]) : op == Op::BitOr ? (a[i] | b[i]) : (a[i] ^ b[i]);
  }
  bool neg = false;
  Magnitude m = fromTwos(std::move(a), neg);
  return result(realm, neg, m);
}

base::Result<Value> shift(Realm& realm, const BigInt* x, const BigInt* y, bool right) {
  if (x->IsZero() || y->IsZero()) return BigIntValue(x);
  const bool left = right ? y->Negative() : !y->Negative();
  const bool countFits = y->Len() == 1 && y->Words()[0] <= static_cast<std::uint64_t>(kMaxBigIntBits);
  if (left) {
    if (!countFits || x->BitLength() + static_cast<std::int64_t>(y->Words()[0]) > kMaxBigIntBits) {
      return std::unexpected(sizeError(realm));
    }
    return result(realm, x->Negative(), mag::shiftLeft(x->Words(), y->Words()[0]));
  }
  if (!countFits || static_cast<std::int64_t>(y->Words()[0]) >= x->BitLength()) {
    return BigIntValue(newBigIntInt64(realm.heap(), x->Negative() ? -1 : 0));
  }
  const std::uint64_t n = y->Words()[0];
  Magnitude m = mag::shiftRight(x->Words(), n);
  // Rounding toward minus infinity: a negative value that lost set bits moves one down.
  if (x->Negative() && mag::lowBitsSet(x->Words(), n)) m = mag::add(m, Magnitude{1});
  return BigIntValue(newBigInt(realm.heap(), x->Negative(), m));
}

base::Result<Value> power(Realm& realm, const BigInt* x, const BigInt* y) {
  if (y->Negative()) {
    return std::unexpected(realm.NewError(KindRangeError, "Exponent must be non-negative"));
  }
  const bool odd = !y->IsZero() && (y->Words()[0] & 1) != 0;
  if (y->IsZero() || (x->Len() == 1 && x->Words()[0] == 1)) {
    return BigIntValue(newBigIntInt64(realm.heap(), x->Negative() && odd ? -1 : 1));
  }
  if (x->IsZero()) return BigIntValue(x);
  const std::int64_t bl = x->BitLength();
  if (y->Len() != 1 || y->Words()[0] > static_cast<std::uint64_t>(kMaxBigIntBits) ||
      (bl - 1) * static_cast<std::int64_t>(y->Words()[0]) >= kMaxBigIntBits) {
    return std::unexpected(sizeError(realm));
  }
  std::uint64_t e = y->Words()[0];
  Magnitude acc{1}, base = magCopy(x);
  for (;;) {
    if ((e & 1) != 0) acc = mag::mul(acc, base);
    e >>= 1;
    if (e == 0) break;
    base = mag::mul(base, base);
    if (mag::bitLength(base) > 2 * kMaxBigIntBits) return std::unexpected(sizeError(realm));
  }
  return result(realm, x->Negative() && odd, acc);
}

base::Result<Value> binaryBig(Realm& realm, Op op, const BigInt* x, const BigInt* y) {
  switch (op) {
    case Op::Add:
    case Op::Sub: {
      bool neg = false;
      Magnitude m;
      signedAdd(x->Negative(), magCopy(x), op == Op::Sub ? !y->Negative() : y->Negative(),
                magCopy(y), neg, m);
      return result(realm, neg, m);
    }
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
      return bitwise(realm, op, x, y);
    case Op::Mul:
      if (x->BitLength() + y->BitLength() >= kMaxBigIntBits + 2) {
        return std::unexpected(sizeError(realm));
      }
      return result(realm, x->Negative() != y->Negative(), mag::mul(x->Words(), y->Words()));
    case Op::Div:
    case Op::Mod: {
      if (y->IsZero()) return std::unexpected(realm.NewError(KindRangeError, "Division by zero"));
      Magnitude q, r;
      mag::divmod(x->Words(), y->Words(), q, r);
      if (op == Op::Div) return result(realm, x->Negative() != y->Negative(), q);
      return result(realm, x->Negative(), r);
    }
    case Op::Exp:
      return power(realm, x, y);
    case Op::Shl:
      return shift(realm, x, y, false);
    case Op::Shr:
      return shift(realm, x, y, true);
    default:
      return std::unexpected(
          realm.NewError(KindTypeError, "BigInts have no unsigned right shift, use >> instead"));
  }
}

}  // namespace

base::Result<Value> bigintBinary(Realm& realm, Op op, Value xv, Value yv) {
  if (!IsBigInt(xv) || !IsBigInt(yv)) {
    return std::unexpected(realm.NewError(
        KindTypeError, "Cannot mix BigInt and other types, use explicit conversions"));
  }
  const BigInt* x = AsBigInt(xv);
  const BigInt* y = AsBigInt(yv);
  if (isSmall(x) && isSmall(y)) {
    const std::int64_t a = x->Int64(), c = y->Int64();
    I64 r = binaryInt64(op, a, c);
    if (r.ok) return BigIntValue(bigintOfInt64(realm, r.v));
    if (op == Op::Mul) {
      u128 p = static_cast<u128>(magOf(a)) * magOf(c);
      return BigIntValue(bigintOf(realm, (a < 0) != (c < 0),
                                  static_cast<std::uint64_t>(p >> 64),
                                  static_cast<std::uint64_t>(p)));
    }
  }
  return mag::polled(realm, [&] { return binaryBig(realm, op, x, y); });
}

base::Result<Value> bigintUnary(Realm& realm, Value bv, int delta, bool notFlag) {
  const BigInt* x = AsBigInt(bv);
  bool neg = false;
  Magnitude m;
  if (notFlag) {
    // ~x = -x - 1
    signedAdd(!x->Negative(), magCopy(x), true, Magnitude{1}, neg, m);
  } else if (delta == 0) {
    m = magCopy(x);
    neg = !x->Negative();
  } else {
    signedAdd(x->Negative(), magCopy(x), delta < 0, Magnitude{1}, neg, m);
  }
  return result(realm, neg, m);
}

}  // namespace zolt::object
