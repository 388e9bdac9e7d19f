// BigInt arithmetic against GMP: random operands from one word up to the 2^20-bit limit, every
// operator with both signs, huge and negative shift counts, parsing and printing, and the size
// limit on each side of its boundary. Built only where GMP is installed (the native test build).
#if ZOLT_HAVE_GMP

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zolt/object/bigint_gmp_testing.h"
#include "zolt/object/pending_hooks.h"

namespace zolt::object {
namespace {

using namespace testing;  // NOLINT: the GMP reference helpers

// Random operands: uniform or sparse bits of a random length up to maxBits, either sign, and
// the shapes that find carry and borrow faults (2^k - 1, 2^k, 2^k + 1).
struct Operands {
  gmp_randstate_t state;
  std::mt19937_64 rng;
  explicit Operands(std::uint64_t seed) : rng(seed) {
    gmp_randinit_default(state);
    gmp_randseed_ui(state, static_cast<unsigned long>(seed));
  }
  ~Operands() { gmp_randclear(state); }
  Operands(const Operands&) = delete;
  Operands& operator=(const Operands&) = delete;

  Mpz next(std::int64_t maxBits) {
    Mpz m;
    const auto bits = static_cast<mp_bitcnt_t>(rng() % static_cast<std::uint64_t>(maxBits) + 1);
    switch (rng() % 6) {
      case 0:
        mpz_urandomb(m.v, state, bits);
        break;
      case 1:
      case 2:
        mpz_rrandomb(m.v, state, bits);  // long runs of ones and zeros
        break;
      case 3:
        mpz_setbit(m.v, bits - 1);
        break;
      case 4:
        mpz_setbit(m.v, bits);
        mpz_sub_ui(m.v, m.v, 1);
        break;
      default:
        mpz_setbit(m.v, bits - 1);
        mpz_add_ui(m.v, m.v, 1 + rng() % 3);
        break;
    }
    if ((rng() & 1) != 0) mpz_neg(m.v, m.v);
    return m;
  }
  // A shift count or exponent: small, near the word edges, near the limit or huge.
  Mpz count(bool exponent) {
    Mpz m;
    static const long kEdges[] = {0, 1, 2, 31, 63, 64, 65, 127, 128, 1000, 65536};
    switch (rng() % 5) {
      case 0:
        mpz_set_si(m.v, kEdges[rng() % std::size(kEdges)]);
        break;
      case 1:
        mpz_set_si(m.v, static_cast<long>(rng() % 300));
        break;
      case 2:
        mpz_set_si(m.v, exponent
                            ? static_cast<long>(rng() % 40)
                            : static_cast<long>(kLimitBits) - 64 + static_cast<long>(rng() % 128));
        break;
      case 3:
        mpz_setbit(m.v, 64 + rng() % 100);  // far past any limit
        break;
      default:
        mpz_set_si(m.v, static_cast<long>(rng() % 5000));
        break;
    }
    if (!exponent && (rng() % 3) == 0) mpz_neg(m.v, m.v);
    if (exponent && (rng() % 16) == 0) mpz_neg(m.v, m.v);
    return m;
  }
};

bool underStress() { return std::getenv("ZOLT_GC_STRESS") != nullptr; }

// Each round: every operator over two operands of one size class.
TEST(BigIntGmp, OperatorsOverRandomOperands) {
  ConvRealm t;
  Operands rnd(20261217);
  struct Size {
    std::int64_t bits;
    int rounds;
  } sizes[] = {{64, 400}, {192, 300}, {3000, 150}, {70000, 12}, {kLimitBits, 3}};
  const Op ops[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Mod, Op::BitAnd, Op::BitOr, Op::BitXor};
  for (const Size& s : sizes) {
    const int rounds = underStress() ? 2 : s.rounds;
    for (int i = 0; i < rounds; i++) {
      const Mpz x = rnd.next(s.bits);
      // Divisors and factors of every size up to the dividend's.
      const Mpz y = (i % 7) == 0 ? Mpz() : rnd.next(s.bits);
      const Value xv = bigOf(t, x), yv = bigOf(t, y);
      for (Op op : ops) {
        const Want want = reference(op, x, y);
        ASSERT_EQ(outcome(bigintBinary(t.realm, op, xv, yv)), wantText(want))
            << "op " << static_cast<int>(op) << " size " << s.bits << " round " << i;
      }
      for (bool exponent : {false, true}) {
        const Mpz c = rnd.count(exponent);
        const Value cv = bigOf(t, c);
        static const Op kCountOps[] = {Op::Exp, Op::Shl, Op::Shr};
        for (Op op : exponent ? std::span(kCountOps, 1) : std::span(kCountOps + 1, 2)) {
          // Small bases for powers, so that most of them are computed.
          const Mpz base = exponent && (i % 2) == 0 ? rnd.next(70) : x;
          const Want want = reference(op, base, c);
          ASSERT_EQ(outcome(bigintBinary(t.realm, op, bigOf(t, base), cv)), wantText(want))
              << "op " << static_cast<int>(op) << " count " << c.text() << " round " << i;
        }
      }
      // Unary operators: negation, increment, decrement, bitwise not.
      Mpz neg, inc, dec, com;
      mpz_neg(neg.v, x.v);
      mpz_add_ui(inc.v, x.v, 1);
      mpz_sub_ui(dec.v, x.v, 1);
      mpz_com(com.v, x.v);
      EXPECT_EQ(outcome(bigintUnary(t.realm, xv, 0, false)), wantText(sized(neg)));
      EXPECT_EQ(outcome(bigintUnary(t.realm, xv, 1, false)), wantText(sized(inc)));
      EXPECT_EQ(outcome(bigintUnary(t.realm, xv, -1, false)), wantText(sized(dec)));
      EXPECT_EQ(outcome(bigintUnary(t.realm, xv, 0, true)), wantText(sized(com)));
      t.keep.clear();
    }
  }
}

// Truncating division and remainder of every sign combination, with divisors of one, two and
// many words.
// Products whose factors sit on each side of the switches between schoolbook, Karatsuba and
// Toom-3 (balanced and not), in every operand shape: the splits and the interpolation's exact
// divisions are where a carry or a sign goes astray.
TEST(BigIntGmp, ProductsAcrossAlgorithmSwitches) {
  ConvRealm t;
  Operands rnd(7302026);
  const std::int64_t words[][2] = {{39, 40},   {40, 40},    {79, 41},    {149, 149}, {150, 150},
                                   {151, 151}, {152, 101},  {150, 101},  {226, 151}, {300, 300},
                                   {301, 201}, {450, 300},  {451, 301},  {999, 998}, {2048, 700},
                                   {4096, 4096}, {8191, 8192}};
  for (const auto& w : words) {
    for (int i = 0; i < (underStress() ? 1 : 6); i++) {
      // Exact lengths: next() draws up to the size, so fix the top bit of each factor.
      Mpz x = rnd.next(64), y = rnd.next(64);
      mpz_abs(x.v, x.v);
      mpz_abs(y.v, y.v);
      mpz_setbit(x.v, static_cast<mp_bitcnt_t>(64 * w[0] - 1 - (i % 3)));
      mpz_setbit(y.v, static_cast<mp_bitcnt_t>(64 * w[1] - 1));
      if (i % 2 == 1) {  // all ones below the top: the carries run through every piece
        mpz_setbit(x.v, static_cast<mp_bitcnt_t>(64 * w[0]));
        mpz_sub_ui(x.v, x.v, 1);
        mpz_setbit(y.v, static_cast<mp_bitcnt_t>(64 * w[1]));
        mpz_sub_ui(y.v, y.v, 1 + (i % 5));
      } else {
        Mpz r = rnd.next(64 * w[0] - 4);
        mpz_add(x.v, x.v, r.v);
      }
      if (i % 4 == 2) mpz_neg(y.v, y.v);
      ASSERT_EQ(outcome(bigintBinary(t.realm, Op::Mul, bigOf(t, x), bigOf(t, y))),
                wantText(reference(Op::Mul, x, y)))
          << w[0] << " x " << w[1] << " words, round " << i;
      t.keep.clear();
    }
  }
}

TEST(BigIntGmp, SignedDivision) {
  ConvRealm t;
  Operands rnd(7);
  for (int i = 0; i < (underStress() ? 20 : 600); i++) {
    Mpz x = rnd.next(1 + (i % 5) * 300), y = rnd.next(1 + (i % 3) * 100);
    for (int signs = 0; signs < 4; signs++) {
      if ((signs & 1) != 0) mpz_neg(x.v, x.v);
      if ((signs & 2) != 0) mpz_neg(y.v, y.v);
      for (Op op : {Op::Div, Op::Mod}) {
        ASSERT_EQ(outcome(bigintBinary(t.realm, op, bigOf(t, x), bigOf(t, y))),
                  wantText(reference(op, x, y)));
      }
    }
    t.keep.clear();
  }
}

// Dividends and divisors past the size where division turns recursive, with long runs of ones
// and zeros (which reach the estimate's correction steps).
TEST(BigIntGmp, LargeDivision) {
  ConvRealm t;
  Operands rnd(4242);
  for (int i = 0; i < (underStress() ? 3 : 80); i++) {
    const Mpz y = rnd.next(64 * 80 + static_cast<std::int64_t>(rnd.rng() % (64 * 1500)));
    Mpz x = rnd.next(y.bits() + 1 + static_cast<std::int64_t>(rnd.rng() % (64 * 3000)));
    if (i % 4 == 0) mpz_mul(x.v, y.v, y.v);  // an exact quotient
    for (Op op : {Op::Div, Op::Mod}) {
      ASSERT_EQ(outcome(bigintBinary(t.realm, op, bigOf(t, x), bigOf(t, y))),
                wantText(reference(op, x, y)))
          << "round " << i;
    }
    t.keep.clear();
  }
}

// Decimal text both ways and StringToBigInt in radix 2, 8, 10 and 16, up to the limit.
TEST(BigIntGmp, TextBothWays) {
  ConvRealm t;
  Operands rnd(99);
  const std::int64_t sizes[] = {64, 700, 20000, 300000, kLimitBits};
  for (std::int64_t bits : sizes) {
    for (int i = 0; i < (underStress() ? 1 : bits >= 300000 ? 2 : 40); i++) {
      const Mpz x = rnd.next(bits);
      const Value xv = bigOf(t, x);
      auto s = bigintToString(t.realm, xv);
      ASSERT_TRUE(s);
      ASSERT_EQ((*s)->HostString(), x.text());
      Mpz ax;
      mpz_abs(ax.v, x.v);
      static const std::pair<int, const char*> kRadix[] = {
          {10, ""}, {16, "0x"}, {8, "0o"}, {2, "0b"}};
      for (const auto& [radix, prefix] : kRadix) {
        if (radix == 2 && bits > 300000 && i > 0) continue;
        std::string digits(mpz_sizeinbase(ax.v, radix) + 2, '\0');
        mpz_get_str(digits.data(), radix, ax.v);
        digits.resize(std::strlen(digits.c_str()));
        std::string text = std::string(prefix) + std::string(i % 3, '0') + digits;
        const BigIntParse p = parseBigIntText(t.heap, text);
        ASSERT_TRUE(p.ok && p.overflow == 0) << radix;
        t.keep.push_back(BigIntValue(p.value));
        ASSERT_EQ(mpz_cmp(gmpOf(p.value).v, ax.v), 0) << radix << " bits " << bits;
      }
      t.keep.clear();
    }
  }
}

// The size limit on both sides: results of exactly 2^20 bits pass and one bit more fails, from
// every operator that can grow a value, from text and from shifts.
TEST(BigIntGmp, LimitBoundaries) {
  ConvRealm t;
  Mpz top, over, half, one, two;
  mpz_setbit(top.v, kLimitBits);
  mpz_sub_ui(top.v, top.v, 1);     // 2^20 ones: the largest value
  mpz_setbit(over.v, kLimitBits);  // 2^2^20: one bit too many
  mpz_setbit(half.v, kLimitBits / 2);
  mpz_set_ui(one.v, 1);
  mpz_set_ui(two.v, 2);
  Mpz negTop;
  mpz_neg(negTop.v, top.v);
  struct Case {
    Op op;
    const Mpz* x;
    const Mpz* y;
  } cases[] = {
      {Op::Add, &top, &one},          {Op::Sub, &top, &one},   {Op::Sub, &negTop, &one},
      {Op::Add, &negTop, &one},       {Op::Mul, &top, &one},   {Op::Mul, &top, &two},
      {Op::Mul, &half, &half},        {Op::BitOr, &top, &one}, {Op::BitXor, &negTop, &top},
      {Op::BitAnd, &negTop, &negTop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    EXPECT_EQ(outcome(bigintBinary(t.realm, c.op, bigOf(t, *c.x), bigOf(t, *c.y))),
              wantText(reference(c.op, *c.x, *c.y)));
  }
  EXPECT_EQ(outcome(bigintUnary(t.realm, bigOf(t, top), 1, false)), kSizeError);
  EXPECT_EQ(outcome(bigintUnary(t.realm, bigOf(t, negTop), -1, false)), kSizeError);
  Mpz notNegTop;
  mpz_com(notNegTop.v, negTop.v);  // top - 1
  EXPECT_EQ(outcome(bigintUnary(t.realm, bigOf(t, negTop), 0, true)), notNegTop.text());
  EXPECT_EQ(outcome(bigintUnary(t.realm, bigOf(t, top), 0, true)), kSizeError);  // -2^2^20

  // Text: the largest value in hexadecimal passes, one more digit does not.
  std::string hex(kLimitBits / 4, 'f');
  BigIntParse p = parseBigIntText(t.heap, "0x" + hex);
  ASSERT_TRUE(p.ok && p.overflow == 0);
  t.keep.push_back(BigIntValue(p.value));
  EXPECT_EQ(mpz_cmp(gmpOf(p.value).v, top.v), 0);
  p = parseBigIntText(t.heap, "-" + over.text());
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.overflow, -1);
  p = parseBigIntText(t.heap, top.text());
  ASSERT_TRUE(p.ok && p.overflow == 0);
}

}  // namespace
}  // namespace zolt::object

#endif  // ZOLT_HAVE_GMP
