// Polynomial root finder: isolates roots between the derivative's roots, then Brent's method.
#include "core/math/Polynomial.h"

#include <cmath>

namespace mrv {
namespace {

// Used directly, this is BrentRoot's cut-off for p(x) at the two end points; scaled by position or
// range, it gives the tolerances on x.
constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23
constexpr int kBrentMaxIterations = 100;

}  // namespace

float EvaluatePolynomial(const float* c, int degree, float x) {
  float r = c[degree];
  for (int i = degree - 1; i >= 0; --i) r = r * x + c[i];
  return r;
}

// The root stays bracketed between b, the best estimate, and cc, while a holds the previous
// estimate. If the iterations run out, the last b is returned.
float BrentRoot(const float* c, int n, float a, float b) {
  float fa = EvaluatePolynomial(c, n, a);
  float fb = EvaluatePolynomial(c, n, b);
  if (std::fabs(fa) < kEpsilon) return a;
  if (std::fabs(fb) < kEpsilon) return b;
  float cc = b, fc = fb, d = b - a, e = d;
  for (int iter = 0; iter < kBrentMaxIterations; ++iter) {
    // cc starts equal to b, so the first pass lands here and takes a as the far end of the
    // bracket.
    if ((fb > 0.0f && fc > 0.0f) || (fb < 0.0f && fc < 0.0f)) {
      cc = a;
      fc = fa;
      e = d = b - a;
    }
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      b = cc;
      cc = a;
      fa = fb;
      fb = fc;
      fc = fa;
    }
    const float tol = 2.0f * kEpsilon * std::fabs(b);
    const float xm = 0.5f * (cc - b);
    if (std::fabs(xm) <= tol || fb == 0.0f) return b;
    if (std::fabs(e) >= tol && std::fabs(fa) > std::fabs(fb)) {
      float p, q;
      const float s = fb / fa;
      if (a == cc) {
        p = 2.0f * xm * s;  // secant
        q = 1.0f - s;
      } else {
        const float qq = fa / fc, r = fb / fc;  // inverse quadratic interpolation
        p = s * (2.0f * xm * qq * (qq - r) - (b - a) * (r - 1.0f));
        q = (qq - 1.0f) * (r - 1.0f) * (s - 1.0f);
      }
      // With the sign moved into q, a step pointing away from cc makes min1 negative and is
      // refused.
      if (p > 0.0f) q = -q;
      p = std::fabs(p);
      const float min1 = 3.0f * xm * q - std::fabs(tol * q);
      const float min2 = std::fabs(e * q);
      // Interpolation is accepted only within about three quarters of the way to cc and under half
      // the step before last; otherwise the interval is halved.
      if (2.0f * p < (min1 < min2 ? min1 : min2)) {
        e = d;
        d = p / q;
      } else {
        d = xm;  // bisection
        e = d;
      }
    } else {
      d = xm;
      e = d;
    }
    a = b;
    fa = fb;
    if (std::fabs(d) > tol)
      b += d;
    else
      b += xm >= 0.0f ? std::fabs(tol) : -std::fabs(tol);
    fb = EvaluatePolynomial(c, n, b);
  }
  return b;
}

int FindPolynomialRoots(float* out, const float* c, int n, bool includeLow, bool includeHigh, float low,
                        float high) {
  if (n < 0 || n > kMaxPolynomialDegree) return -1;
  float sum = 0.0f;
  for (int i = 0; i <= n; ++i) sum += std::fabs(c[i]);
  // For a cubic on [0, 1] this is 1 * 4 * 2^-23, about 4.8e-7.
  const float tol = (std::fabs(low) + std::fabs(high)) * static_cast<float>(n + 1) * kEpsilon;
  if (sum <= tol) return -1;

  float a[kMaxPolynomialDegree + 1];
  // Dividing by the sum leaves the roots alone but makes the tolerance tests independent of the
  // coefficients' scale.
  for (int i = 0; i <= n; ++i) a[i] = c[i] / sum;
  while (n > 0 && std::fabs(a[n]) < tol) --n;
  if (n == 0) return 0;

  if (n == 1) {
    float x = -a[0] / a[1];
    // An included end accepts x up to tol outside and clamps it below; an excluded end needs x
    // more than tol inside.
    const bool lowOk = includeLow ? low < x + tol : low < x - tol;
    const bool highOk = includeHigh ? x - tol < high : x + tol < high;
    if (!lowOk || !highOk) return 0;
    if (includeLow && x < low) x = low;
    if (includeHigh && x > high) x = high;
    out[0] = x;
    return 1;
  }

  float deriv[kMaxPolynomialDegree];
  for (int i = 0; i < n; ++i) deriv[i] = static_cast<float>(i + 1) * a[i + 1];
  float points[kMaxPolynomialDegree + 1];
  // Both ends are excluded because low and high are added around the derivative's roots as points
  // of their own.
  int derivRoots = FindPolynomialRoots(points + 1, deriv, n - 1, false, false, low, high);
  if (derivRoots < 0) derivRoots = 0;
  points[0] = low;
  const int pointCount = derivRoots + 2;
  points[pointCount - 1] = high;

  int count = 0;
  auto addRoot = [&](float x) {
    if (count > 0 && x >= out[count - 1] && x - out[count - 1] <= tol) {
      out[count - 1] = 0.5f * (out[count - 1] + x);
      return;
    }
    if (count < n) out[count++] = x;  // tolerance can fake one root too many; out has room for n
  };

  float prevValue = EvaluatePolynomial(a, n, low);
  // Stops a sign change next to a point already taken as a root from reporting that root again.
  bool prevWasRoot = false;
  if (includeLow && std::fabs(prevValue) <= tol) {
    addRoot(low);
    prevWasRoot = true;
  }
  for (int k = 1; k < pointCount; ++k) {
    const float x = points[k];
    const float value = EvaluatePolynomial(a, n, x);
    const bool isHigh = k == pointCount - 1;
    if (std::fabs(value) < tol) {
      if (!isHigh || includeHigh) addRoot(x);
      prevWasRoot = true;
    } else {
      const bool signChange = (prevValue < 0.0f && value > 0.0f) || (prevValue > 0.0f && value < 0.0f);
      // Between neighbouring points p is monotonic, so a sign change brackets exactly one root.
      // For x^2 - 3x + 2 on [0, 3] the points are 0, 1.5 and 3, the signs +, -, +, and the roots 1
      // and 2.
      if (signChange && !prevWasRoot) addRoot(BrentRoot(a, n, points[k - 1], x));
      prevWasRoot = false;
    }
    prevValue = value;
  }
  return count;
}

}  // namespace mrv
