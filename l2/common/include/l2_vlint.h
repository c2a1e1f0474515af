// Piecewise-linear interpolation with linear extrapolation, as the climatology blend and
// the microwave absorption model use it.
#pragma once
#include <cstdint>

// For each of the m abscissas xi(1..m) (expected ascending), yi(i) is the straight line
// through the bracketing points of x(1..n) (ascending, n >= 2) and y(1..n): the bracket's
// lower index j starts at the previous point's (1 for the first) and moves up while
// j < n - 1 and x(j + 1) <= xi(i). Points below x(2) use the first interval and points at
// or above x(n - 1) the last one, both extrapolated linearly. Single precision; every
// argument by reference. n < 2 writes nothing.
void vlint(const float* x, const float* y, const int32_t& n, const float* xi, float* yi, const int32_t& m);
