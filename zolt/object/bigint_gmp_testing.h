// GMP as the reference of BigInt arithmetic, for the differential test and the fuzz target:
// conversions both ways and the expected outcome (value or error text) of each operator.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zolt/bytecode/opcodes.h"
#include "zolt/object/bigint.h"
#include "zolt/object/convert_testing.h"

namespace zolt::object::testing {

using bytecode::Op;

constexpr std::int64_t kLimitBits = kMaxBigIntBits;
inline const std::string kSizeError = "RangeError: Maximum BigInt size exceeded";

// An owned GMP integer.
struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  Mpz(const Mpz& o) { mpz_init_set(v, o.v); }
  Mpz& operator=(const Mpz& o) {
    mpz_set(v, o.v);
    return *this;
  }
  ~Mpz() { mpz_clear(v); }
  std::int64_t bits() const {
    return static_cast<std::int64_t>(mpz_sizeinbase(v, 2)) * (mpz_sgn(v) != 0);
  }
  std::string text() const {
    std::string s(mpz_sizeinbase(v, 10) + 2, '\0');
    mpz_get_str(s.data(), 10, v);
    s.resize(std::strlen(s.c_str()));
    return s;
  }
};

// The GMP integer of a BigInt and the BigInt of a GMP integer (words least significant first).
inline Mpz gmpOf(const BigInt* b) {
  Mpz m;
  const auto w = b->Words();
  mpz_import(m.v, w.size(), -1, sizeof(std::uint64_t), 0, 0, w.data());
  if (b->Negative()) mpz_neg(m.v, m.v);
  return m;
}

inline Value bigOf(ConvRealm& t, const Mpz& m) {
  std::vector<std::uint64_t> w((mpz_sizeinbase(m.v, 2) + 63) / 64 + 1, 0);
  std::size_t n = 0;
  mpz_export(w.data(), &n, -1, sizeof(std::uint64_t), 0, 0, m.v);
  w.resize(n);
  const Value v = BigIntValue(newBigInt(t.heap, mpz_sgn(m.v) < 0, w));
  t.keep.push_back(v);
  return v;
}

// The expected outcome: a value, or an error text.
struct Want {
  Mpz value;
  std::string error;
};

inline Want sized(Mpz m) {
  Want w;
  if (m.bits() > kLimitBits) {
    w.error = kSizeError;
  } else {
    w.value = m;
  }
  return w;
}

inline Want errorWant(const std::string& e) {
  Want w;
  w.error = e;
  return w;
}

// The reference result of x op y.
inline Want reference(Op op, const Mpz& x, const Mpz& y) {
  Mpz r;
  switch (op) {
    case Op::Add:
      mpz_add(r.v, x.v, y.v);
      return sized(r);
    case Op::Sub:
      mpz_sub(r.v, x.v, y.v);
      return sized(r);
    case Op::Mul:
      if (x.bits() + y.bits() > kLimitBits + 1) return errorWant(kSizeError);
      mpz_mul(r.v, x.v, y.v);
      return sized(r);
    case Op::Div:
    case Op::Mod:
      if (mpz_sgn(y.v) == 0) return errorWant("RangeError: Division by zero");
      if (op == Op::Div) {
        mpz_tdiv_q(r.v, x.v, y.v);
      } else {
        mpz_tdiv_r(r.v, x.v, y.v);
      }
      return sized(r);
    case Op::BitAnd:
      mpz_and(r.v, x.v, y.v);
      return sized(r);
    case Op::BitOr:
      mpz_ior(r.v, x.v, y.v);
      return sized(r);
    case Op::BitXor:
      mpz_xor(r.v, x.v, y.v);
      return sized(r);
    case Op::Exp: {
      if (mpz_sgn(y.v) < 0) return errorWant("RangeError: Exponent must be non-negative");
      if (mpz_sgn(y.v) == 0) {
        mpz_set_ui(r.v, 1);
        return sized(r);
      }
      if (mpz_cmpabs_ui(x.v, 1) <= 0) {
        // 0, 1 and -1 to any power.
        const bool odd = mpz_odd_p(y.v) != 0;
        mpz_set(r.v, x.v);
        if (mpz_sgn(x.v) < 0 && !odd) mpz_neg(r.v, r.v);
        return sized(r);
      }
      if (!mpz_fits_ulong_p(y.v) ||
          static_cast<double>(x.bits() - 1) * mpz_get_d(y.v) >= 2.0 * kLimitBits) {
        return errorWant(kSizeError);
      }
      mpz_pow_ui(r.v, x.v, mpz_get_ui(y.v));
      return sized(r);
    }
    case Op::Shl:
    case Op::Shr: {
      // A left shift by y for Shl, by -y for Shr.
      const bool left = (mpz_sgn(y.v) >= 0) == (op == Op::Shl);
      if (mpz_sgn(x.v) == 0 || mpz_sgn(y.v) == 0) return sized(x);
      Mpz count;
      mpz_abs(count.v, y.v);
      if (left) {
        if (mpz_cmp_ui(count.v, 2 * kLimitBits) > 0) return errorWant(kSizeError);
        mpz_mul_2exp(r.v, x.v, mpz_get_ui(count.v));
        return sized(r);
      }
      if (mpz_cmp_ui(count.v, 2 * kLimitBits) > 0) {
        mpz_set_si(r.v, mpz_sgn(x.v) < 0 ? -1 : 0);
        return sized(r);
      }
      mpz_fdiv_q_2exp(r.v, x.v, mpz_get_ui(count.v));
      return sized(r);
    }
    default:
      return errorWant("TypeError: BigInts have no unsigned right shift, use >> instead");
  }
}

inline std::string outcome(const base::Result<Value>& r) {
  if (!r) return r.error().message();
  return IsBigInt(*r) ? gmpOf(AsBigInt(*r)).text() : "not a BigInt";
}

inline std::string wantText(const Want& w) { return w.error.empty() ? w.value.text() : w.error; }

}  // namespace zolt::object::testing
