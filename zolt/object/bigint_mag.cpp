// Magnitude arithmetic: schoolbook and Karatsuba multiplication, long division by the classic
// normalised method, and divide-and-conquer radix conversion.
#include "zolt/object/bigint_mag.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zolt::object::mag {

namespace {

constexpr std::uint64_t kTen19 = 10000000000000000000ULL;
constexpr std::size_t kPollSteps = std::size_t{1} << 16;

thread_local const std::atomic<std::int32_t>* tPollFlag = nullptr;
thread_local std::size_t tPollWork = 0;
constexpr std::size_t kKaratsubaWords = 40;
// Balanced products whose shorter factor has at least this many words use Toom-3.
constexpr std::size_t kToom3Words = 150;
constexpr std::size_t kSplitWords = 48;
constexpr std::size_t kRecursiveDivWords = 40;

// acc[off..] += a; acc has room for the carry.
void addInto(Magnitude& acc, std::size_t off, View a) {
  std::uint64_t carry = 0;
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    u128 s = static_cast<u128>(acc[off + i]) + a[i] + carry;
    acc[off + i] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
  for (std::size_t k = off + i; carry != 0 && k < acc.size(); ++k) {
    acc[k] += carry;
    carry = acc[k] == 0 ? 1 : 0;
  }
}

void mulSchool(View a, View b, Magnitude& out) {
  out.assign(a.size() + b.size(), 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    poll(b.size());
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < b.size(); ++j) {
      u128 p = static_cast<u128>(a[i]) * b[j] + out[i + j] + carry;
      out[i + j] = static_cast<std::uint64_t>(p);
      carry = static_cast<std::uint64_t>(p >> 64);
    }
    out[i + b.size()] = carry;
  }
}

View lowPart(View a, std::size_t k) { return a.first(std::min(k, a.size())); }
View highPart(View a, std::size_t k) { return a.size() > k ? a.subspan(k) : View{}; }

void mulRec(View a, View b, Magnitude& out);

// A signed magnitude for Toom-3's evaluation and interpolation, whose intermediate values may
// be negative.
struct Signed {
  bool neg = false;
  Magnitude m;
};

Signed sadd(const Signed& x, const Signed& y) {
  if (x.neg == y.neg) return {x.neg, add(x.m, y.m)};
  // Different signs: the larger magnitude decides the sign.
  if (compare(x.m, y.m) >= 0) {
    Magnitude d = sub(x.m, y.m);
    return {x.neg && !d.empty(), std::move(d)};
  }
  return {y.neg, sub(y.m, x.m)};
}

Signed ssub(const Signed& x, Signed y) {
  y.neg = !y.neg && !y.m.empty();
  return sadd(x, y);
}

// x divided by a small word d that divides it exactly.
Signed sdivExact(const Signed& x, std::uint64_t d) {
  Magnitude q;
  divWord(x.m, d, q);
  return {x.neg && !q.empty(), std::move(q)};
}

Signed smul(const Signed& x, const Signed& y) {
  Signed r;
  mulRec(x.m, y.m, r.m);
  trim(r.m);
  r.neg = (x.neg != y.neg) && !r.m.empty();
  return r;
}

Signed part(View a, std::size_t lo, std::size_t len) {
  Signed s;
  if (lo < a.size()) {
    View v = a.subspan(lo, std::min(len, a.size() - lo));
    s.m.assign(v.begin(), v.end());
    trim(s.m);
  }
  return s;
}

// Toom-3 (evaluation at 0, 1, -1, -2 and infinity, then the interpolation sequence of Bodrato):
// five products of a third of the size in place of Karatsuba's three of a half. Needs
// b.size() > 2k, where k is the piece length, so that every piece of b is non-empty.
void mulToom3(View a, View b, Magnitude& out) {
  const std::size_t k = (a.size() + 2) / 3;
  const Signed a0 = part(a, 0, k), a1 = part(a, k, k), a2 = part(a, 2 * k, k);
  const Signed b0 = part(b, 0, k), b1 = part(b, k, k), b2 = part(b, 2 * k, k);
  auto eval = [](const Signed& x0, const Signed& x1, const Signed& x2, Signed& p1, Signed& pm1,
                 Signed& pm2) {
    const Signed p0 = sadd(x0, x2);
    p1 = sadd(p0, x1);
    pm1 = ssub(p0, x1);
    Signed t = sadd(pm1, x2);  // (pm1 + x2) * 2 - x0
    t.m = shiftLeft(t.m, 1);
    trim(t.m);
    pm2 = ssub(t, x0);
  };
  Signed pa1, pam1, pam2, pb1, pbm1, pbm2;
  eval(a0, a1, a2, pa1, pam1, pam2);
  eval(b0, b1, b2, pb1, pbm1, pbm2);
  const Signed r0 = smul(a0, b0), r1v = smul(pa1, pb1), rm1 = smul(pam1, pbm1),
               rm2 = smul(pam2, pbm2), rinf = smul(a2, b2);
  Signed r3 = sdivExact(ssub(rm2, r1v), 3);
  Signed r1 = ssub(r1v, rm1);
  r1.m = shiftRight(r1.m, 1);
  r1.neg = r1.neg && !r1.m.empty();
  Signed r2 = ssub(rm1, r0);
  r3 = ssub(r2, r3);
  r3.m = shiftRight(r3.m, 1);
  r3.neg = r3.neg && !r3.m.empty();
  Signed twoInf = rinf;
  twoInf.m = shiftLeft(twoInf.m, 1);
  trim(twoInf.m);
  r3 = sadd(r3, twoInf);
  r2 = ssub(sadd(r2, r1), rinf);
  r1 = ssub(r1, r3);
  // Every coefficient of the product is non-negative.
  out.assign(a.size() + b.size() + 2, 0);
  addInto(out, 0, r0.m);
  addInto(out, k, r1.m);
  addInto(out, 2 * k, r2.m);
  addInto(out, 3 * k, r3.m);
  addInto(out, 4 * k, rinf.m);
  out.resize(a.size() + b.size());
}

void mulRec(View a, View b, Magnitude& out) {
  if (a.size() < b.size()) std::swap(a, b);
  if (b.empty()) {
    out.clear();
    return;
  }
  if (b.size() < kKaratsubaWords) {
    mulSchool(a, b, out);
    return;
  }
  if (b.size() >= kToom3Words && b.size() > 2 * ((a.size() + 2) / 3)) {
    mulToom3(a, b, out);
    return;
  }
  std::size_t k = (a.size() + 1) / 2;
  if (b.size() <= k) {
    // Unbalanced: multiply b by each half of a.
    Magnitude lo, hi;
    mulRec(lowPart(a, k), b, lo);
    mulRec(highPart(a, k), b, hi);
    out.assign(a.size() + b.size() + 1, 0);
    addInto(out, 0, lo);
    addInto(out, k, hi);
    out.resize(a.size() + b.size());
    return;
  }
  Magnitude a0(lowPart(a, k).begin(), lowPart(a, k).end());
  Magnitude b0(lowPart(b, k).begin(), lowPart(b, k).end());
  trim(a0);
  trim(b0);
  View a1 = highPart(a, k), b1 = highPart(b, k);
  Magnitude z0, z2, z1;
  mulRec(a0, b0, z0);
  mulRec(a1, b1, z2);
  Magnitude sa = add(a0, a1), sb = add(b0, b1);
  mulRec(sa, sb, z1);
  trim(z0);
  trim(z2);
  trim(z1);
  z1 = sub(z1, z0);
  z1 = sub(z1, z2);
  out.assign(a.size() + b.size() + 1, 0);
  addInto(out, 0, z0);
  addInto(out, k, z1);
  addInto(out, 2 * k, z2);
  out.resize(a.size() + b.size());
}

// Powers 10^(19 * 2^i) for the radix conversions, built on demand by squaring.
const Magnitude& tenPower(std::vector<Magnitude>& cache, std::size_t i) {
  if (cache.empty()) cache.push_back({kTen19});
  while (cache.size() <= i) {
    Magnitude sq = mul(cache.back(), cache.back());
    cache.push_back(std::move(sq));
  }
  return cache[i];
}

void toDecimalRec(View a, std::size_t pad, std::vector<Magnitude>& cache, std::string& out) {
  if (a.size() <= kSplitWords) {
    std::string digits;
    Magnitude cur(a.begin(), a.end()), q;
    trim(cur);
    while (!cur.empty()) {
      poll(cur.size());
      std::uint64_t r = divWord(cur, kTen19, q);
      std::string chunk = std::to_string(r);
      if (!q.empty()) chunk.insert(0, 19 - chunk.size(), '0');
      digits.insert(0, chunk);
      cur.swap(q);
    }
    if (digits.size() < pad) out.append(pad - digits.size(), '0');
    out += digits;
    return;
  }
  // The largest cached power at most about half of a.
  std::size_t i = 0;
  while (tenPower(cache, i + 1).size() * 2 <= a.size() + 1) ++i;
  const Magnitude& p = tenPower(cache, i);
  std::size_t lowDigits = std::size_t{19} << i;
  Magnitude q, r;
  divmod(a, p, q, r);
  toDecimalRec(q, pad > lowDigits ? pad - lowDigits : 0, cache, out);
  toDecimalRec(r, lowDigits, cache, out);
}

Magnitude fromDecimalRec(std::string_view d, std::vector<Magnitude>& cache) {
  if (d.size() <= 19 * kSplitWords) {
    Magnitude out;
    std::size_t first = d.size() % 19 == 0 ? 19 : d.size() % 19;
    std::size_t pos = 0;
    for (std::size_t len = first; pos < d.size(); pos += len, len = 19) {
      std::uint64_t chunk = 0, scale = 1;
      for (std::size_t k = 0; k < len; ++k) {
        chunk = chunk * 10 + static_cast<std::uint64_t>(d[pos + k] - '0');
        scale *= 10;
      }
      std::uint64_t carry = chunk;
      poll(out.size());
      for (auto& w : out) {
        u128 t = static_cast<u128>(w) * scale + carry;
        w = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
      }
      if (carry != 0) out.push_back(carry);
    }
    trim(out);
    return out;
  }
  std::size_t i = 0;
  while ((std::size_t{19} << (i + 1)) < d.size()) ++i;
  std::size_t lowDigits = std::size_t{19} << i;
  Magnitude hi = fromDecimalRec(d.substr(0, d.size() - lowDigits), cache);
  Magnitude lo = fromDecimalRec(d.substr(d.size() - lowDigits), cache);
  Magnitude out = mul(hi, tenPower(cache, i));
  trim(out);
  return add(out, lo);
}

}  // namespace

PollScope::PollScope(const std::atomic<std::int32_t>& word) : saved_(tPollFlag) { tPollFlag = &word; }
PollScope::~PollScope() { tPollFlag = saved_; }

void poll(std::size_t work) {
  if (tPollFlag == nullptr) return;
  tPollWork += work;
  if (tPollWork < kPollSteps) return;
  tPollWork = 0;
  if (tPollFlag->load(std::memory_order_relaxed) < 0) throw Interrupted{};
}

void trim(Magnitude& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

std::int64_t bitLength(View a) {
  std::size_t n = a.size();
  while (n > 0 && a[n - 1] == 0) --n;
  if (n == 0) return 0;
  return static_cast<std::int64_t>(n * 64 - static_cast<std::size_t>(std::countl_zero(a[n - 1])));
}

int compare(View a, View b) {
  std::size_t na = a.size(), nb = b.size();
  while (na > 0 && a[na - 1] == 0) --na;
  while (nb > 0 && b[nb - 1] == 0) --nb;
  if (na != nb) return na < nb ? -1 : 1;
  for (std::size_t i = na; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Magnitude add(View a, View b) {
  if (a.size() < b.size()) std::swap(a, b);
  Magnitude out(a.size() + 1, 0);
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    u128 s = static_cast<u128>(a[i]) + (i < b.size() ? b[i] : 0) + carry;
    out[i] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
  out[a.size()] = carry;
  trim(out);
  return out;
}

Magnitude sub(View a, View b) {
  Magnitude out(a.size(), 0);
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::uint64_t bi = i < b.size() ? b[i] : 0;
    std::uint64_t t = a[i] - bi;
    std::uint64_t b1 = a[i] < bi ? 1 : 0;
    std::uint64_t t2 = t - borrow;
    std::uint64_t b2 = t < borrow ? 1 : 0;
    out[i] = t2;
    borrow = b1 | b2;
  }
  trim(out);
  return out;
}

Magnitude mul(View a, View b) {
  Magnitude out;
  mulRec(a, b, out);
  trim(out);
  return out;
}

std::uint64_t divWord(View a, std::uint64_t w, Magnitude& q) {
  q.assign(a.size(), 0);
  std::uint64_t r = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    u128 cur = (static_cast<u128>(r) << 64) | a[i];
    q[i] = static_cast<std::uint64_t>(cur / w);
    r = static_cast<std::uint64_t>(cur % w);
  }
  trim(q);
  return r;
}

namespace {

// Schoolbook long division (the classic normalised method).
void divSchool(View a, View b, Magnitude& q, Magnitude& r) {
  Magnitude bt(b.begin(), b.end());
  trim(bt);
  if (compare(a, bt) < 0) {
    q.clear();
    r.assign(a.begin(), a.end());
    trim(r);
    return;
  }
  if (bt.size() == 1) {
    std::uint64_t rem = divWord(a, bt[0], q);
    r.clear();
    if (rem != 0) r.push_back(rem);
    return;
  }
  std::size_t n = bt.size();
  int s = std::countl_zero(bt.back());
  Magnitude vn = shiftLeft(bt, static_cast<std::uint64_t>(s));
  Magnitude un(a.begin(), a.end());
  trim(un);
  std::size_t m = un.size();
  un = shiftLeft(un, static_cast<std::uint64_t>(s));
  un.resize(m + 1, 0);
  q.assign(m - n + 1, 0);
  for (std::size_t j = m - n + 1; j-- > 0;) {
    poll(n);
    u128 num = (static_cast<u128>(un[j + n]) << 64) | un[j + n - 1];
    u128 qhat = num / vn[n - 1];
    u128 rhat = num % vn[n - 1];
    while ((qhat >> 64) != 0 || qhat * vn[n - 2] > ((rhat << 64) | un[j + n - 2])) {
      --qhat;
      rhat += vn[n - 1];
      if ((rhat >> 64) != 0) break;
    }
    // The corrected estimate fits one word; a 64 x 64 product is much cheaper than a 128 x 64.
    auto qd = static_cast<std::uint64_t>(qhat);
    std::uint64_t borrow = 0, carry = 0;
    for (std::size_t i = 0; i < n; ++i) {
      u128 p = static_cast<u128>(qd) * vn[i] + carry;
      carry = static_cast<std::uint64_t>(p >> 64);
      std::uint64_t plo = static_cast<std::uint64_t>(p);
      std::uint64_t t = un[i + j] - plo;
      std::uint64_t b1 = un[i + j] < plo ? 1 : 0;
      std::uint64_t b2 = t < borrow ? 1 : 0;
      un[i + j] = t - borrow;
      borrow = b1 | b2;
    }
    std::uint64_t top = un[j + n];
    std::uint64_t t = top - carry;
    bool neg = top < carry || t < borrow;
    un[j + n] = t - borrow;
    if (neg) {
      --qd;
      std::uint64_t c = 0;
      for (std::size_t i = 0; i < n; ++i) {
        u128 sum = static_cast<u128>(un[i + j]) + vn[i] + c;
        un[i + j] = static_cast<std::uint64_t>(sum);
        c = static_cast<std::uint64_t>(sum >> 64);
      }
      un[j + n] += c;
    }
    q[j] = qd;
  }
  trim(q);
  un.resize(n);
  r = shiftRight(un, static_cast<std::uint64_t>(s));
}

// Words [lo, lo + len) of a (zeros past its end), trimmed.
Magnitude slice(View a, std::size_t lo, std::size_t len) {
  if (lo >= a.size()) return {};
  Magnitude out(a.begin() + static_cast<std::ptrdiff_t>(lo),
                a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), lo + len)));
  trim(out);
  return out;
}

// hi * 2^(64k) + lo, for lo < 2^(64k).
Magnitude joinWords(View hi, std::size_t k, View lo) {
  Magnitude out(std::max(k + hi.size(), lo.size()), 0);
  std::copy(lo.begin(), lo.end(), out.begin());
  std::copy(hi.begin(), hi.end(), out.begin() + static_cast<std::ptrdiff_t>(k));
  trim(out);
  return out;
}

void div3n2n(View a, View b, std::size_t h, Magnitude& q, Magnitude& r);

// Recursive division of a (< 2^(64n) * b) by b of n words with its top bit set: two divisions
// of three halves by two, each costing a product of halves, so the whole runs at the speed of
// multiplication rather than quadratically.
void div2n1n(View a, View b, std::size_t n, Magnitude& q, Magnitude& r) {
  if (n % 2 != 0 || n <= kRecursiveDivWords) {
    divSchool(a, b, q, r);
    return;
  }
  const std::size_t h = n / 2;
  Magnitude q1, r1;
  div3n2n(slice(a, h, 3 * h), b, h, q1, r1);
  Magnitude q2;
  div3n2n(joinWords(r1, h, slice(a, 0, h)), b, h, q2, r);
  q = joinWords(q1, h, q2);
}

// a (three halves of h words, a < 2^(64h) * b) by b (two halves, top bit set).
void div3n2n(View a, View b, std::size_t h, Magnitude& q, Magnitude& r) {
  const Magnitude b1 = slice(b, h, h), b2 = slice(b, 0, h);
  const Magnitude a12 = slice(a, h, 2 * h);
  Magnitude r1;
  if (compare(slice(a, 2 * h, h), b1) < 0) {
    div2n1n(a12, b1, h, q, r1);
  } else {
    // The top halves are equal: the estimate is 2^(64h) - 1 and r1 = a12 - b1 * 2^(64h) + b1.
    q.assign(h, ~std::uint64_t{0});
    r1 = add(sub(a12, joinWords(b1, h, {})), b1);
  }
  const Magnitude d = mul(q, b2);
  Magnitude x = joinWords(r1, h, slice(a, 0, h));
  while (compare(x, d) < 0) {
    x = add(x, b);
    q = sub(q, Magnitude{1});
  }
  r = sub(x, d);
}

}  // namespace

void divmod(View a, View b, Magnitude& q, Magnitude& r) {
  Magnitude bt(b.begin(), b.end());
  trim(bt);
  const std::size_t n = bt.size();
  if (n < 2 * kRecursiveDivWords || a.size() < n + kRecursiveDivWords) {
    divSchool(a, bt, q, r);
    return;
  }
  // Pad the divisor to m * 2^k words (m at most the threshold) with its top bit set, so that
  // every halving stays even down to the threshold; the dividend is shifted alike.
  std::size_t k = 0;
  while (((n + (std::size_t{1} << k) - 1) >> k) > kRecursiveDivWords) ++k;
  const std::size_t np = ((n + (std::size_t{1} << k) - 1) >> k) << k;
  const std::uint64_t sigma =
      (np - n) * 64 + static_cast<std::uint64_t>(std::countl_zero(bt.back()));
  const Magnitude bn = shiftLeft(bt, sigma);
  const Magnitude an = shiftLeft(a, sigma);
  // Blocks of np words, the top one below the divisor (its top word is zero).
  const std::size_t t = std::max<std::size_t>(2, (an.size() + 1 + np - 1) / np);
  Magnitude rem = slice(an, (t - 1) * np, np);
  q.assign(t * np, 0);
  for (std::size_t i = t - 1; i-- > 0;) {
    Magnitude qi, ri;
    div2n1n(joinWords(rem, np, slice(an, i * np, np)), bn, np, qi, ri);
    std::copy(qi.begin(), qi.end(), q.begin() + static_cast<std::ptrdiff_t>(i * np));
    rem = std::move(ri);
  }
  trim(q);
  r = shiftRight(rem, sigma);
}

Magnitude shiftLeft(View a, std::uint64_t bits) {
  std::size_t words = bits / 64;
  unsigned rem = static_cast<unsigned>(bits % 64);
  Magnitude out(a.size() + words + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    out[i + words] |= a[i] << rem;
    if (rem != 0) out[i + words + 1] = a[i] >> (64 - rem);
  }
  trim(out);
  return out;
}

Magnitude shiftRight(View a, std::uint64_t bits) {
  std::uint64_t words = bits / 64;
  if (words >= a.size()) return {};
  unsigned rem = static_cast<unsigned>(bits % 64);
  Magnitude out(a.size() - words, 0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = a[i + words] >> rem;
    if (rem != 0 && i + words + 1 < a.size()) out[i] |= a[i + words + 1] << (64 - rem);
  }
  trim(out);
  return out;
}

bool lowBitsSet(View a, std::uint64_t bits) {
  std::uint64_t words = bits / 64;
  for (std::size_t i = 0; i < a.size() && i < words; ++i) {
    if (a[i] != 0) return true;
  }
  unsigned rem = static_cast<unsigned>(bits % 64);
  return rem != 0 && words < a.size() && (a[words] & ((std::uint64_t{1} << rem) - 1)) != 0;
}

std::string toDecimal(View a) {
  std::vector<Magnitude> cache;
  std::string out;
  toDecimalRec(a, 0, cache, out);
  if (out.empty()) out = "0";
  return out;
}

Magnitude fromDigits(std::string_view digits, int radix) {
  if (radix == 10) {
    std::vector<Magnitude> cache;
    return fromDecimalRec(digits, cache);
  }
  unsigned per = radix == 2 ? 1 : radix == 8 ? 3 : 4;
  Magnitude out((digits.size() * per + 63) / 64 + 1, 0);
  std::uint64_t bit = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    char c = digits[i];
    std::uint64_t d = c <= '9' ? static_cast<std::uint64_t>(c - '0')
                               : static_cast<std::uint64_t>((c | 0x20) - 'a' + 10);
    out[bit / 64] |= d << (bit % 64);
    if (bit % 64 + per > 64) out[bit / 64 + 1] |= d >> (64 - bit % 64);
    bit += per;
  }
  trim(out);
  return out;
}

Magnitude fromDouble(double x, bool& fraction) {
  double ax = std::fabs(x);
  double fl = std::floor(ax);
  fraction = fl != ax;
  if (fl < 1) return {};
  int e = 0;
  double m = std::frexp(fl, &e);
  auto mi = static_cast<std::uint64_t>(std::ldexp(m, 53));
  Magnitude one{mi};
  if (e >= 53) return shiftLeft(one, static_cast<std::uint64_t>(e - 53));
  return shiftRight(one, static_cast<std::uint64_t>(53 - e));
}

double toDouble(View a) {
  std::int64_t len = bitLength(a);
  if (len <= 64) return len == 0 ? 0.0 : static_cast<double>(a[0]);
  if (len > 1024) return HUGE_VAL;
  // The top 64 bits, with the lowest one set when anything below them is, round exactly like
  // the whole value.
  auto shift = static_cast<std::uint64_t>(len - 64);
  Magnitude top = shiftRight(a, shift);
  std::uint64_t m = top[0];
  if (lowBitsSet(a, shift)) m |= 1;
  return std::ldexp(static_cast<double>(m), static_cast<int>(shift));
}

}  // namespace zolt::object::mag
