#include "vantu/internal/fmath/fmath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vantu/internal/fmath/log_table.h"

// The C library is used here only for operations IEEE 754 defines exactly (frexp, ldexp, fmod,
// floor, trunc, copysign, sqrt): they give the same bits everywhere. Everything else is our own
// arithmetic, so the results do not depend on the runtime the program links.

namespace vantu::fmath {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ln 2 split so that k * kLn2Hi is exact for |k| < 2^11.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;

// Minimax coefficients of the rational form of e^r on |r| <= ln2/2.
constexpr double kExpP1 = 1.66666666666666019037e-01;
constexpr double kExpP2 = -2.77777777770155933842e-03;
constexpr double kExpP3 = 6.61375632143793436117e-05;
constexpr double kExpP4 = -1.65339022054652515390e-06;
constexpr double kExpP5 = 4.13813679705723846039e-08;

// atan at the reduction points 0.5, 1, 1.5 and infinity, as double-double.
constexpr double kAtanHi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01,
                              9.82793723247329054082e-01, 1.57079632679489655800e+00};
constexpr double kAtanLo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17,
                              1.39033110312309984516e-17, 6.12323399573676603587e-17};
constexpr double kAtanT[] = {
    3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
    -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
    6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
    -3.65315727442169155270e-02, 1.62858201153657823623e-02};
constexpr double kPi = 3.1415926535897931160e+00;
constexpr double kPiLo = 1.2246467991473531772e-16;
constexpr double kPiOver2 = 1.5707963267948965580e+00;
constexpr double kPiOver4 = 7.8539816339744827900e-01;

// sin and cos kernels on |x| <= pi/4.
constexpr double kS1 = -1.66666666666666324348e-01;
constexpr double kS2 = 8.33333333332248946124e-03;
constexpr double kS3 = -1.98412698298579493134e-04;
constexpr double kS4 = 2.75573137070700676789e-06;
constexpr double kS5 = -2.50507602534068634195e-08;
constexpr double kS6 = 1.58969099521155010221e-10;
constexpr double kC1 = 4.16666666666666019037e-02;
constexpr double kC2 = -1.38888888888741095749e-03;
constexpr double kC3 = 2.48015872894767294178e-05;
constexpr double kC4 = -2.75573143513906633035e-07;
constexpr double kC5 = 2.08757232129817482790e-09;
constexpr double kC6 = -1.13596475577881948265e-11;

// pi/2 in three pieces of 33 bits, each with the tail that follows it.
constexpr double kInvPiOver2 = 6.36619772367581382433e-01;
constexpr double kPio2_1 = 1.57079632673412561417e+00;
constexpr double kPio2_1t = 6.07710050650619224932e-11;
constexpr double kPio2_2 = 6.07710050630396597660e-11;
constexpr double kPio2_2t = 2.02226624879595063154e-21;
constexpr double kPio2_3 = 2.02226624871116645580e-21;
constexpr double kPio2_3t = 8.47842766036889956997e-32;
// Beyond this the three-piece reduction is no longer exact enough.
constexpr double kMediumLimit = 1647099.3291652855;  // 2^20 * pi/2
constexpr double kTwoPi = 6.28318530717958647692;

std::uint64_t bitsOf(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double fromBits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

int exponentOf(double x) { return int((bitsOf(x) >> 52) & 0x7ff); }

// Error-free transformations: a + b = s + e and a * b = p + e exactly.
void twoSum(double a, double b, double& s, double& e) {
  s = a + b;
  double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

void fastTwoSum(double a, double b, double& s, double& e) {
  s = a + b;
  e = b - (s - a);
}

void split(double a, double& hi, double& lo) {
  double c = 134217729.0 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

void twoProd(double a, double b, double& p, double& e) {
  p = a * b;
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// e^(hi + lo) for finite hi with |lo| well below ulp(hi).
double expDD(double x, double xlo) {
  if (x > 710.0) return kInf;
  if (x < -746.0) return 0.0;
  double k = std::floor(x * kInvLn2 + 0.5);
  double hi = x - k * kLn2Hi;
  double lo = k * kLn2Lo - xlo;
  double r = hi - lo;
  double t = r * r;
  double c = r - t * (kExpP1 + t * (kExpP2 + t * (kExpP3 + t * (kExpP4 + t * kExpP5))));
  double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
  return std::ldexp(y, int(k));
}

// log(x) for finite x > 0 as a double-double hi + lo, accurate to about 2^-66 relative: pow
// multiplies it by exponents large enough to expose the last bits of a plain double.
void logDD(double x, double& hi, double& lo) {
  int e;
  double m = std::frexp(x, &e);  // x = m * 2^e, m in [0.5, 1)
  if (m < 0.75) {
    m *= 2.0;
    --e;
  }
  // m in [3/4, 3/2) is c * (1 + u) with c the nearest table point and |u| <= 2^-8 / (3/4). The
  // point 1 is in the table, so arguments near 1 lose nothing to cancellation.
  int j = int((m - 0.75) * 128.0 + 0.5);
  double c = 0.75 + double(j) / 128.0;
  double d = m - c;  // exact: both lie in [3/4, 3/2] and differ by at most 2^-8
  double u = d / c;
  double p, pe;
  twoProd(u, c, p, pe);
  double ulo = ((d - p) - pe) / c;
  // log(1+u) = u - u^2/2 + u^3 * (1/3 - u/4 + ...): the tail in plain doubles, the head exactly.
  double tail =
      u * u * u *
      (1.0 / 3 +
       u * (-1.0 / 4 +
            u * (1.0 / 5 + u * (-1.0 / 6 + u * (1.0 / 7 + u * (-1.0 / 8 + u * (1.0 / 9)))))));
  double sq, sqe;
  twoProd(u, u, sq, sqe);
  sqe += 2.0 * u * ulo;
  double a, ae;
  twoSum(u, -0.5 * sq, a, ae);
  ae += ulo - 0.5 * sqe + tail;
  const internal::LogEntry& t = internal::kLogTable[j];
  double b, be;
  twoSum(t.hi, a, b, be);
  be += t.lo + ae;
  fastTwoSum(b, be, hi, lo);
  if (e != 0) {
    twoSum(double(e) * kLn2Hi, hi, b, be);
    be += lo + double(e) * kLn2Lo;
    fastTwoSum(b, be, hi, lo);
  }
}

bool isInteger(double y) { return std::trunc(y) == y; }
bool isOddInteger(double y) {
  return isInteger(y) && std::fabs(y) < 9007199254740992.0 && std::fmod(y, 2.0) != 0.0;
}

// atan(x) for finite x >= 0 as hi + lo, with lo carrying the rounding of the last steps.
void atanDD(double x, double& hi, double& lo) {
  if (x >= 7.3786976294838206464e19) {  // 2^66
    hi = kAtanHi[3];
    lo = kAtanLo[3];
    return;
  }
  int id;
  if (x < 0.4375) {
    id = -1;
  } else if (x < 1.1875) {
    if (x < 0.6875) {
      id = 0;
      x = (2.0 * x - 1.0) / (2.0 + x);
    } else {
      id = 1;
      x = (x - 1.0) / (x + 1.0);
    }
  } else if (x < 2.4375) {
    id = 2;
    x = (x - 1.5) / (1.0 + 1.5 * x);
  } else {
    id = 3;
    x = -1.0 / x;
  }
  double z = x * x;
  double w = z * z;
  double s1 =
      z * (kAtanT[0] +
           w * (kAtanT[2] + w * (kAtanT[4] + w * (kAtanT[6] + w * (kAtanT[8] + w * kAtanT[10])))));
  double s2 = w * (kAtanT[1] + w * (kAtanT[3] + w * (kAtanT[5] + w * (kAtanT[7] + w * kAtanT[9]))));
  double tail = x * (s1 + s2);
  if (id < 0) {
    fastTwoSum(x, -tail, hi, lo);
    return;
  }
  double s, e;
  twoSum(kAtanHi[id], x, s, e);
  e += kAtanLo[id] - tail;
  fastTwoSum(s, e, hi, lo);
}

double sinKernel(double x, double y) {
  double z = x * x;
  double v = z * x;
  double r = kS2 + z * (kS3 + z * (kS4 + z * (kS5 + z * kS6)));
  return x - ((z * (0.5 * y - v * r) - y) - v * kS1);
}

double cosKernel(double x, double y) {
  double z = x * x;
  double r = z * (kC1 + z * (kC2 + z * (kC3 + z * (kC4 + z * (kC5 + z * kC6)))));
  double ax = std::fabs(x);
  if (ax < 0.3) return 1.0 - (0.5 * z - (z * r - x * y));
  // 1 - z/2 would lose bits here: subtract x/4, cut to its top bits so that 1 - qx is exact,
  // separately from the rest of z/2.
  double qx;
  if (ax > 0.78125) {
    qx = 0.28125;
  } else {
    qx = fromBits((bitsOf(ax) - (std::uint64_t(2) << 52)) & 0xffffffff00000000ULL);
  }
  double hz = 0.5 * z - qx;
  double a = 1.0 - qx;
  return a - (hz - (z * r - x * y));
}

// x = n * pi/2 + (y0 + y1), |y0 + y1| <= pi/4 (a little more for the largest arguments).
int reduce(double x, double& y0, double& y1) {
  double ax = std::fabs(x);
  if (ax <= kPiOver4) {
    y0 = x;
    y1 = 0;
    return 0;
  }
  if (ax > kMediumLimit) {
    // Deterministic but inexact: fmod is exact, the period is the double nearest 2*pi.
    x = std::fmod(x, kTwoPi);
    ax = std::fabs(x);
  }
  double fn = std::floor(ax * kInvPiOver2 + 0.5);
  int n = int(fn);
  double r = ax - fn * kPio2_1;
  double w = fn * kPio2_1t;
  double t;
  int j = exponentOf(ax);
  y0 = r - w;
  if (j - exponentOf(y0) > 16) {
    t = r;
    w = fn * kPio2_2;
    r = t - w;
    w = fn * kPio2_2t - ((t - r) - w);
    y0 = r - w;
    if (j - exponentOf(y0) > 49) {
      t = r;
      w = fn * kPio2_3;
      r = t - w;
      w = fn * kPio2_3t - ((t - r) - w);
      y0 = r - w;
    }
  }
  y1 = (r - y0) - w;
  if (x < 0) {
    y0 = -y0;
    y1 = -y1;
    n = -n;
  }
  return n;
}

}  // namespace

double Exp(double x) {
  if (std::isnan(x)) return x;
  return expDD(x, 0.0);
}

double Log(double x) {
  if (std::isnan(x)) return x;
  if (x < 0) return kNaN;
  if (x == 0) return -kInf;
  if (std::isinf(x)) return x;
  double hi, lo;
  logDD(x, hi, lo);
  return hi + lo;
}

double Pow(double x, double y) {
  if (y == 0) return 1.0;
  if (x == 1.0) return 1.0;
  if (std::isnan(x) || std::isnan(y)) return kNaN;
  double ax = std::fabs(x);
  if (std::isinf(y)) {
    if (ax == 1.0) return 1.0;
    return (ax < 1.0) == (y > 0) ? 0.0 : kInf;
  }
  bool odd = isOddInteger(y);
  if (x == 0) {
    if (y < 0) return odd ? std::copysign(kInf, x) : kInf;
    return odd ? x : 0.0;
  }
  if (std::isinf(x)) {
    if (x > 0) return y > 0 ? kInf : 0.0;
    if (y > 0) return odd ? -kInf : kInf;
    return odd ? -0.0 : 0.0;
  }
  if (x < 0 && !isInteger(y)) return kNaN;
  double lh, ll;
  logDD(ax, lh, ll);
  double p, pe;
  if (std::fabs(y) > 1e300) {
    p = y * lh;
    pe = 0;
  } else {
    twoProd(y, lh, p, pe);
    pe += y * ll;
    fastTwoSum(p, pe, p, pe);
  }
  double r = std::isnan(p) ? kNaN : expDD(p, pe);
  return (x < 0 && odd) ? -r : r;
}

double Cbrt(double x) {
  if (x == 0 || std::isnan(x) || std::isinf(x)) return x;
  double a = std::fabs(x);
  int e;
  double m = std::frexp(a, &e);  // a = m * 2^e, m in [0.5, 1)
  int r = ((e % 3) + 3) % 3;
  m = std::ldexp(m, r);  // m in [0.5, 4), exact
  e -= r;
  // Halley's iteration converges cubically from 1 on [0.5, 4).
  double t = 1.0;
  for (int i = 0; i < 5; i++) {
    double t3 = t * t * t;
    t = t * (t3 + 2.0 * m) / (2.0 * t3 + m);
  }
  // One correction step on the exact residual m - t^3.
  double sq, sqe, cu, cue;
  twoProd(t, t, sq, sqe);
  twoProd(sq, t, cu, cue);
  cue += sqe * t;
  double res = (m - cu) - cue;
  t += res / (3.0 * t * t);
  return std::copysign(std::ldexp(t, e / 3), x);
}

double Atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return kNaN;
  bool xneg = std::signbit(x);
  if (y == 0) return xneg ? std::copysign(kPi, y) : y;
  if (x == 0) return std::copysign(kPiOver2, y);
  if (std::isinf(x)) {
    if (std::isinf(y)) return std::copysign(xneg ? 3.0 * kPiOver4 : kPiOver4, y);
    return xneg ? std::copysign(kPi, y) : std::copysign(0.0, y);
  }
  if (std::isinf(y)) return std::copysign(kPiOver2, y);
  int diff = std::ilogb(y) - std::ilogb(x);
  double zh, zl;
  if (diff > 60) {
    zh = kPiOver2;
    zl = 0.5 * kPiLo;
  } else if (xneg && diff < -60) {
    zh = zl = 0.0;
  } else {
    // Scale both by the same power of two so that the residual below cannot overflow.
    int sc = std::ilogb(x);
    double ax = std::fabs(std::ldexp(x, -sc)), ay = std::fabs(std::ldexp(y, -sc));
    double q = ay / ax;
    atanDD(q, zh, zl);
    // q carries the rounding error of the division: atan(q + dq) = atan(q) + dq/(1+q^2).
    double p, pe;
    twoProd(q, ax, p, pe);
    double dq = ((ay - p) - pe) / ax;
    zl += dq / (1.0 + q * q);
  }
  if (!xneg) return std::copysign(zh + zl, y);
  // pi - z, with pi and z both as double-doubles.
  double s, e;
  twoSum(kPi, -zh, s, e);
  e += kPiLo - zl;
  double r = s + e;
  return y > 0 ? r : -r;
}

void SinCos(double x, double* s, double* c) {
  if (std::isnan(x) || std::isinf(x)) {
    *s = *c = kNaN;
    return;
  }
  double y0, y1;
  int n = reduce(x, y0, y1);
  double sn = sinKernel(y0, y1), cs = cosKernel(y0, y1);
  switch (n & 3) {
    case 0:
      *s = sn;
      *c = cs;
      break;
    case 1:
      *s = cs;
      *c = -sn;
      break;
    case 2:
      *s = -sn;
      *c = -cs;
      break;
    default:
      *s = -cs;
      *c = sn;
      break;
  }
}

double Sin(double x) {
  if (std::fabs(x) < 1.0 / 134217728.0) return x;  // 2^-27: sin(x) rounds to x
  double s, c;
  SinCos(x, &s, &c);
  return s;
}

double Cos(double x) {
  double s, c;
  SinCos(x, &s, &c);
  return c;
}

}  // namespace vantu::fmath
