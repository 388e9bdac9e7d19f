// libFuzzer target: BigInt operators, unary operators, decimal printing and StringToBigInt on
// operands built from the input, each checked against GMP. Operands can repeat a pattern of
// input words to reach large sizes cheaply. Built only where GMP is installed.
#if ZOLT_HAVE_GMP

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "zolt/object/bigint_gmp_testing.h"
#include "zolt/object/pending_hooks.h"

namespace {

using namespace zolt::object;           // NOLINT
using namespace zolt::object::testing;  // NOLINT

// Reads the input front to back; past the end everything is zero.
struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::uint64_t word() {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; i++) w = w << 8 | byte();
    return w;
  }
  // An operand: up to 7 input words, repeated up to 2^11 times, shifted, of either sign.
  Mpz operand() {
    const std::uint8_t shape = byte();
    const int words = shape & 7;
    // Mostly up to 2^5 repeats (fast runs); one pattern byte in 16 reaches the size limit.
    const std::uint8_t r = (shape & 0x80) != 0 ? byte() : 0;
    const int repeat = (shape & 0x80) == 0 ? 1 : (r & 0xF0) == 0xF0 ? 1 << (r % 12) : 1 << (r % 6);
    std::vector<std::uint64_t> pattern;
    for (int i = 0; i < words; i++) pattern.push_back(word());
    std::vector<std::uint64_t> all;
    for (int r = 0; r < repeat; r++) all.insert(all.end(), pattern.begin(), pattern.end());
    Mpz m;
    if (!all.empty()) mpz_import(m.v, all.size(), -1, sizeof(std::uint64_t), 0, 0, all.data());
    if ((shape & 0x40) != 0) mpz_mul_2exp(m.v, m.v, byte() * 97u);
    if ((shape & 0x20) != 0) mpz_sub_ui(m.v, m.v, 1);
    if ((shape & 0x10) != 0) mpz_neg(m.v, m.v);
    return m;
  }
};

void fail(const std::string& what, const std::string& got, const std::string& want) {
  std::fprintf(stderr, "%s\n got: %.300s\nwant: %.300s\n", what.c_str(), got.c_str(), want.c_str());
  std::abort();
}

// StringToBigInt over trimmed ASCII text, by its definition.
BigIntParse referenceParse(std::string_view t, Mpz& value) {
  int radix = 10, sign = 1;
  if (t.size() > 2 && t[0] == '0' && std::strchr("bBoOxX", t[1]) != nullptr) {
    radix = (t[1] | 0x20) == 'b' ? 2 : (t[1] | 0x20) == 'o' ? 8 : 16;
    t.remove_prefix(2);
  } else if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    sign = t[0] == '-' ? -1 : 1;
    t.remove_prefix(1);
  } else if (t.empty()) {
    return {nullptr, 0, true};
  }
  if (t.empty()) return {nullptr, 0, false};
  for (char c : t) {
    const int d = c >= '0' && c <= '9'                     ? c - '0'
                  : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10
                                                           : 99;
    if (d >= radix) return {nullptr, 0, false};
  }
  mpz_set_str(value.v, std::string(t).c_str(), radix);
  if (value.bits() > kMaxBigIntBits) return {nullptr, sign, true};
  if (sign < 0) mpz_neg(value.v, value.v);
  return {nullptr, 0, true};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ConvRealm* t = new ConvRealm;
  Input in{data, size};
  const std::uint8_t what = in.byte();
  if (what >= 0xF0) {
    // The rest of the input as text.
    const std::string_view text(reinterpret_cast<const char*>(in.p), in.n);
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return 0;
    }
    Mpz want;
    const BigIntParse w = referenceParse(text, want);
    const BigIntParse got = parseBigIntText(t->heap, text);
    if (got.ok != w.ok || got.overflow != w.overflow) fail("parse", std::string(text), "flags");
    if (got.ok && got.overflow == 0 && mpz_cmp(gmpOf(got.value).v, want.v) != 0) {
      fail("parse " + std::string(text), gmpOf(got.value).text(), want.text());
    }
    return 0;
  }
  const Mpz x = in.operand();
  const Value xv = bigOf(*t, x);
  static const Op kOps[] = {Op::Add,    Op::Sub,   Op::Mul,    Op::Div, Op::Mod, Op::Exp,
                            Op::BitAnd, Op::BitOr, Op::BitXor, Op::Shl, Op::Shr, Op::UShr};
  const std::size_t nops = std::size(kOps);
  if (what % 16 < nops) {
    const Op op = kOps[what % 16];
    Mpz y = in.operand();
    // Exponents and shift counts mostly small, so that the work stays bounded.
    if ((op == Op::Exp || op == Op::Shl || op == Op::Shr) && (what & 0x10) == 0) {
      mpz_fdiv_r_ui(y.v, y.v, op == Op::Exp ? 300 : 5000);
      if ((what & 0x20) != 0) mpz_neg(y.v, y.v);
    }
    const std::string got = outcome(bigintBinary(t->realm, op, xv, bigOf(*t, y)));
    const std::string want = wantText(reference(op, x, y));
    if (got != want) fail("operator " + std::to_string(static_cast<int>(op)), got, want);
  } else {
    Mpz r;
    switch (what % 4) {
      case 0:
        mpz_neg(r.v, x.v);
        break;
      case 1:
        mpz_add_ui(r.v, x.v, 1);
        break;
      case 2:
        mpz_sub_ui(r.v, x.v, 1);
        break;
      default:
        mpz_com(r.v, x.v);
        break;
    }
    const int delta = what % 4 == 1 ? 1 : what % 4 == 2 ? -1 : 0;
    const std::string got = outcome(bigintUnary(t->realm, xv, delta, what % 4 == 3));
    if (got != wantText(sized(r))) fail("unary", got, wantText(sized(r)));
    auto s = bigintToString(t->realm, xv);
    if (!s || (*s)->HostString() != x.text())
      fail("toString", s ? (*s)->HostString() : "error", x.text());
  }
  t->keep.clear();
  return 0;
}

#else

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }

#endif  // ZOLT_HAVE_GMP
