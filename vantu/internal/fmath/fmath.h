// Elementary functions whose results are the same bit for bit on every toolchain and machine.
// Rendering code uses these wherever a result feeds pixels: the C library's versions differ
// between the native and the Windows runtime in the last bits, and the software renderer's output
// must not. Every function here is built only from IEEE additions, multiplications, divisions
// and square roots, compiled without contraction into fused multiply-adds.
#pragma once

namespace vantu::fmath {

// e^x, within one unit in the last place.
double Exp(double x);

// The natural logarithm, within one unit in the last place. Log(0) is -Inf, a negative
// argument gives NaN.
double Log(double x);

// x^y, within one unit in the last place for finite results; special cases as the C library's
// pow defines them.
double Pow(double x, double y);

// The real cube root (negative for negative x).
double Cbrt(double x);

// The angle of (x, y) in radians, in [-pi, pi], with the C library's signed-zero and infinity
// conventions.
double Atan2(double y, double x);

// Sine and cosine of x radians. Arguments beyond 2^20 * pi/2 keep the same results everywhere
// but lose accuracy (their reduction is done modulo the double nearest to 2*pi).
double Sin(double x);
double Cos(double x);
void SinCos(double x, double* s, double* c);

}  // namespace vantu::fmath
