// Colour conversions between sRGB encoding, linear light, Oklab and Oklch, and the mapping of a
// colour outside a target gamut (sRGB or Display P3) into it with the smallest perceptible change
// (bisection on Oklch chroma). All arithmetic is in 64-bit floats through our own elementary
// functions, so results are the same on every build.
#pragma once

#include <array>

namespace vantu::gamut {

using Triple = std::array<double, 3>;

// Colour spaces a colour can be mapped into; any value other than DisplayP3 is sRGB.
enum Space : int { SRGB = 0, DisplayP3 = 1 };

// The sRGB transfer function and its inverse, sign-preserving.
double Decode(double x);
double Encode(double x);
Triple Oklab(double r, double g, double b);
Triple LinearSRGB(double L, double a, double b);
Triple Oklch(double L, double a, double b);
Triple FromOklch(double L, double C, double h);
Triple LinearSRGBToP3(double r, double g, double b);
Triple LinearP3ToSRGB(double r, double g, double b);
// Linear RGB of the space, each channel in [0, 1], for an Oklch colour.
Triple Map(int space, double L, double C, double h);

}  // namespace vantu::gamut
