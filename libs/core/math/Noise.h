// Fade-wave noise behind the flicker of point lights, and the maths module's shared random
// generators with their start-up states.
#pragma once

#include <cstdint>
#include <random>

namespace mrv {

// Smootherstep fade 6t^5 - 15t^4 + 10t^3.
double Fade(double t);
// (fx - fade(fx)) + (fy - fade(fy)) of the fractional parts.
double NoiseFade2D(double x, double y);
// values[i] = NoiseFade2D(i * periods / count, 0.6) * 0.5 + 0.5.
void FillFadeWaveTable(double* values, int count, double periods);

// (a x b) mod 2^30 from 15-bit halves.
uint32_t MulMod30(uint32_t a, uint32_t b);

// 30-bit linear congruential generator: state = state x multiplier + 1 (mod 2^30).
struct Lcg30 {
  uint32_t state = 0;
  uint32_t multiplier = 0;

  // A float in [0, range).
  static float NextFloat(Lcg30& g, float range);
};

// The shared generators. Not locked: each is meant for the one subsystem family that uses it.
Lcg30& SharedLcg30();                  // state 123456789, multiplier 31415821
std::mt19937& SharedTwister();         // default seed 5489
std::minstd_rand& SharedMinStd();      // x 48271 mod 2^31-1, state 1
std::random_device& SharedRandomDevice();  // "/dev/urandom"
std::uniform_int_distribution<int32_t>& SharedUniformDistribution();  // [0, 2147483647]

// The shared game random generator over SharedLcg30(): one step of the 30-bit state per draw,
// the draw being the new state's top 15 bits (0-32767). Every caller advances the same state.
struct GameRandom {
  static int32_t Next() {
    Lcg30& g = SharedLcg30();
    g.state = (MulMod30(g.state, g.multiplier) + 1) & 0x3FFFFFFFu;
    return static_cast<int32_t>(g.state >> 15);
  }
};

// Puts every shared generator into its start-up state.
void InitRandomStatics();

}  // namespace mrv
