// Fade-wave noise and shared random generators.
#include "core/math/Noise.h"

#include <cmath>

namespace mrv {

// Shapes a periodic wave by subtracting a smooth step from a linear ramp, and owns the shared
// random generators. Each accessor builds its object on first use and returns that same object
// afterwards, so one caller's draws move the sequence for the others. InitRandomStatics rewinds
// the seeded generators, while the random device is only created.
double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

double NoiseFade2D(double x, double y) {
  const double fx = x - std::floor(x), fy = y - std::floor(y);
  return (fx - Fade(fx)) + (fy - Fade(fy));
}

void FillFadeWaveTable(double* values, int count, double periods) {
  for (int i = 0; i < count; ++i) {
    const double x = static_cast<double>(i) * periods / static_cast<double>(count);
    values[i] = NoiseFade2D(x, 0.6) * 0.5 + 0.5;
  }
}

uint32_t MulMod30(uint32_t a, uint32_t b) {
  const uint32_t al = a & 0x7FFF, ah = a >> 15, bl = b & 0x7FFF, bh = b >> 15;
  // The ah * bh term is a multiple of 2^30 and drops out; wrapping at 2^32 does no harm because
  // 2^30 divides it.
  return (((al * bh + ah * bl) << 15) + al * bl) & 0x3FFFFFFFu;
}

float Lcg30::NextFloat(Lcg30& g, float range) {
  g.state = (MulMod30(g.state, g.multiplier) + 1) & 0x3FFFFFFFu;
  return range * (1.0f / 1073741824.0f) * static_cast<float>(g.state);
}

Lcg30& SharedLcg30() {
  static Lcg30 g{123456789u, 31415821u};
  return g;
}

std::mt19937& SharedTwister() {
  static std::mt19937 g;
  return g;
}

std::minstd_rand& SharedMinStd() {
  static std::minstd_rand g(1);
  return g;
}

std::random_device& SharedRandomDevice() {
  static std::random_device d("/dev/urandom");
  return d;
}

std::uniform_int_distribution<int32_t>& SharedUniformDistribution() {
  static std::uniform_int_distribution<int32_t> d(0, 2147483647);
  return d;
}

void InitRandomStatics() {
  SharedLcg30() = Lcg30{123456789u, 31415821u};
  SharedTwister().seed(std::mt19937::default_seed);
  SharedMinStd().seed(1);
  SharedUniformDistribution().reset();
  (void)SharedRandomDevice();
}

}  // namespace mrv
