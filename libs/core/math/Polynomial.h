// Real roots of low-degree polynomials (the animation curves solve cubic time curves with it).
#pragma once

namespace mrv {

// Largest degree FindPolynomialRoots accepts.
constexpr int kMaxPolynomialDegree = 4;

// p(x) = c[0] + c[1] x + ... + c[degree] x^degree by Horner's rule.
float EvaluatePolynomial(const float* c, int degree, float x);

// Writes the real roots of p in [low, high] in ascending order into out (room for `degree`
// floats) and returns their count; -1 when the polynomial vanishes, and also when degree is
// outside 0..kMaxPolynomialDegree. The end points count only when their include flag is set.
int FindPolynomialRoots(float* out, const float* c, int degree, bool includeLow, bool includeHigh, float low,
                        float high);

// One root in [a, b] by Brent's method; p(a) and p(b) must have opposite signs.
float BrentRoot(const float* c, int degree, float a, float b);

}  // namespace mrv
