// HSL and HSV colour tables (checked against Python's colorsys), packed-colour operations,
// fade-wave noise and the shared generators.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/math/Colour.h"
#include "core/math/Noise.h"

namespace mrv {
namespace {

// Every entry of a 65536-entry table computed by python3's colorsys with the given exponent.
std::vector<uint32_t> ReferenceTable(const char* kind, float gamma) {
  // The script goes through two layers before Python sees it. snprintf turns each %% into a single
  // %, and the shell receives the text inside double quotes, so the Python strings use single
  // quotes. An index splits into six hue bits, three saturation bits and seven lightness or value
  // bits: 0x8040 is hue 32, saturation 0, lightness 64.
  char script[1024];
  std::snprintf(script, sizeof(script),
                "import colorsys,math,sys\n"
                "g=%.9g\n"
                "out=[]\n"
                "for i in range(65536):\n"
                "  a=i>>10; s=((i>>7)&7)/8+1/16; l=(i&127)/128\n"
                "  if '%s'=='hsl': c=colorsys.hls_to_rgb(a/64+1/128,l,s); base=0\n"
                "  else: c=colorsys.hsv_to_rgb((a+0.5)/64,s,l); base=0xFF000000\n"
                "  b=[min(255,math.floor(256*x**g)) for x in c]\n"
                "  out.append('%%d'%%(base+(b[0]<<16)+(b[1]<<8)+b[2]))\n"
                "sys.stdout.write('\\n'.join(out))\n",
                gamma, kind);
  std::string command = "python3 -c \"" + std::string(script) + "\"";
  std::vector<uint32_t> table;
  FILE* pipe = popen(command.c_str(), "r");
  // A pipe that can't be opened gives an empty table. A missing python3 ends the same way, since
  // there are no numbers to read. The size check in ExpectTableMatches then fails the test.
  if (!pipe) return table;
  unsigned long v = 0;
  while (std::fscanf(pipe, "%lu", &v) == 1) table.push_back(static_cast<uint32_t>(v));
  pclose(pipe);
  return table;
}

// The exponent the next table build draws after srand(seed).
float GammaAfterSeed(unsigned seed) {
  // With a 31-bit RAND_MAX the product stays at or below about 0.03, so the exponent lies between
  // 0.685 and 0.715. The call uses up the first draw, so callers must seed again before they build
  // a table.
  std::srand(seed);
  return static_cast<float>(std::rand()) * 1.3969838e-11f + 0.685f;
}

// The ASSERT macros return from this helper only, so a caller goes on to its later checks after a
// mismatch here.
void ExpectTableMatches(const uint32_t* table, const std::vector<uint32_t>& want) {
  ASSERT_EQ(want.size(), kColourTableSize);
  int exact = 0;
  for (uint32_t i = 0; i < kColourTableSize; ++i) {
    if (table[i] == want[i]) {
      ++exact;
      continue;
    }
    // Single- and double-precision powers may round a channel across a byte boundary.
    for (int shift = 0; shift < 32; shift += 8) {
      // Channels are compared as signed ints so that a difference of -1 passes as well as +1.
      // Comparing whole entries would not work, because one step in the red byte changes the
      // packed value by 0x10000.
      const int got = (table[i] >> shift) & 0xFF, ref = (want[i] >> shift) & 0xFF;
      ASSERT_LE(std::abs(got - ref), 1) << "entry " << i << " shift " << shift;
    }
  }
  // The tolerance alone would accept a table that is off by one everywhere. The integer bound is
  // 64880, so at least 64881 entries must match exactly.
  EXPECT_GT(exact, 65536 * 99 / 100);
}

TEST(ColourTables, HslTableMatchesColorsys) {
  const float gamma = GammaAfterSeed(1234);
  ASSERT_GE(gamma, 0.685f);
  ASSERT_LT(gamma, 0.715f);
  // Seeding again puts rand back to the draw that GammaAfterSeed consumed, so the build uses the
  // same exponent as the reference.
  std::srand(1234);
  BuildHslToRgbTable();
  const uint32_t* table = GetHslToRgbTable();
  ASSERT_NE(table, nullptr);
  ExpectTableMatches(table, ReferenceTable("hsl", gamma));
  for (uint32_t i = 0; i < kColourTableSize; ++i) ASSERT_EQ(table[i] >> 24, 0u) << i;
  // Only the low 16 bits of the index count: 0x1FFFF reads the last entry and 0x10000 wraps to
  // entry 0.
  EXPECT_EQ(HslToRgbLookup(0x1FFFF), table[0xFFFF]);
  EXPECT_EQ(HslToRgbLookup(0x10000), table[0]);
}

TEST(ColourTables, HsvTableMatchesColorsys) {
  const float gamma = GammaAfterSeed(99);
  std::srand(99);
  BuildHsvToRgbTable();
  const uint32_t* table = GetHsvToRgbTable();
  ASSERT_NE(table, nullptr);
  ExpectTableMatches(table, ReferenceTable("hsv", gamma));
  EXPECT_EQ(HsvToRgbLookup(0x1234), table[0x1234]);
  // HSV entries carry an opaque top byte, while the HSL table leaves that byte zero.
  EXPECT_EQ(table[0] >> 24, 0xFFu);
}

TEST(ColourTables, LazyBuildHappensOnceAcrossThreads) {
  // Earlier tests may have built the table already. Releasing it makes the first lookup below do
  // the building.
  ReleaseHslToRgbTable();
  constexpr int kThreads = 8;
  std::vector<const uint32_t*> seen(kThreads);
  std::vector<uint32_t> values(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> ready{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread counts itself in and spins until all eight have arrived, so that their first
      // lookups overlap as much as possible.
      ready.fetch_add(1);
      while (ready.load() < kThreads) {
      }
      // The lookup has to come before the pointer is fetched, because it is the call under test
      // for building the table on demand.
      values[t] = HslToRgbLookup(0x8040);
      seen[t] = GetHslToRgbTable();
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) {
    // A second build would show up as a different pointer in some thread, and perhaps a different
    // value, since each build draws a new exponent.
    EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(values[t], values[0]);
  }
  EXPECT_EQ(values[0], seen[0][0x8040]);
  // A rebuild while others read keeps the old table readable until release.
  const uint32_t* old = GetHslToRgbTable();
  // The old pointer is read once more after this rebuild and before the release. After the release
  // neither it nor the pointers in seen may be dereferenced.
  BuildHslToRgbTable();
  EXPECT_NE(GetHslToRgbTable(), old);
  EXPECT_EQ(old[0x8040], values[0]);
  ReleaseHslToRgbTable();
}

TEST(PackedRgbToHsl, Table) {
  struct Case {
    uint32_t rgb;
    int hue, sat, light;
  } cases[] = {
      {0x000000, 0, 0, 0},
      {0xFF0000, 0, 7, 63},
      {0x00FF00, 21, 7, 63},   // hue 2 -> byte 85 -> 21
      {0x0000FF, 42, 7, 63},   // hue 4 -> byte 170 -> 42
      {0xFFFFFF, 0, 0, 127},
      {0x808080, 0, 0, 64},
      {0xFF0001, 63, 7, 63},   // just below red on the blue side: a negative hue wraps to 63
  };
  for (const Case& c : cases) {
    // Lightness is the mean of the largest and smallest channel on a 0 to 127 scale, rounded down:
    // pure red gives 255 / 2 / 2 = 63.75, so 63, and 0x808080 gives 64.
    const HslColour hsl = PackedRgbToHsl(c.rgb);
    EXPECT_EQ(hsl >> 10, c.hue) << std::hex << c.rgb;
    EXPECT_EQ((hsl >> 7) & 7, c.sat) << std::hex << c.rgb;
    EXPECT_EQ(hsl & 127, c.light) << std::hex << c.rgb;
  }
}

TEST(PackedRgbToHsl, LightColoursLoseSaturation) {
  // Fully saturated colours of rising lightness: r = 255, g = b = v.
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t rgb = 0xFF0000 | (v << 8) | v;
    const HslColour hsl = PackedRgbToHsl(rgb);
    // This equals (255 + v) / 2 rounded down. The limits below therefore start at v = 105 (180, at
    // most 3), v = 131 (193, at most 1) and v = 181 (218, exactly 0). Smaller v are not checked.
    const int lightByte = static_cast<int>(std::floor((255.0f / 256 + v / 256.0f) * 128.0f));
    const int sat = (hsl >> 7) & 7;
    if (lightByte > 217) {
      EXPECT_EQ(sat, 0) << v;
    } else if (lightByte > 192) {
      EXPECT_LE(sat, 1) << v;
    } else if (lightByte > 179) {
      EXPECT_LE(sat, 3) << v;
    }
  }
}

TEST(FloatHsl, RoundTripsAndKnownValues) {
  const ColourF red = RgbToHsl(1, 0, 0);
  EXPECT_FLOAT_EQ(red.a, 0.0f);
  EXPECT_FLOAT_EQ(red.b, 1.0f);
  EXPECT_FLOAT_EQ(red.c, 0.5f);
  const ColourF magenta = RgbToHsl(1, 0, 0.5f);  // g < b with r maximum: hue wraps near 1
  // Here (g - b) / range is -0.5. Adding 6 and dividing by 6 gives 5.5 / 6, about 0.9167.
  EXPECT_NEAR(magenta.a, 1.0f - 0.5f / 6.0f, 1e-6f);
  const ColourF blue = HslToRgb(2.0f / 3.0f, 1, 0.5f);
  EXPECT_NEAR(blue.a, 0, 1e-6f);
  EXPECT_NEAR(blue.b, 0, 1e-6f);
  EXPECT_NEAR(blue.c, 1, 1e-6f);
  // With zero saturation the hue has no effect and the channels equal the lightness exactly, hence
  // no tolerance.
  const ColourF grey = HslToRgb(0.3f, 0, 0.25f);
  EXPECT_EQ(grey.a, 0.25f);
  EXPECT_EQ(grey.c, 0.25f);
  // No r in this sweep equals any b, so no sample is grey and the hue is always defined for the
  // way back.
  for (float r : {0.1f, 0.5f, 0.9f})
    for (float g : {0.0f, 0.4f, 1.0f})
      for (float b : {0.2f, 0.7f}) {
        const ColourF hsl = RgbToHsl(r, g, b);
        const ColourF rgb = HslToRgb(hsl.a, hsl.b, hsl.c);
        EXPECT_NEAR(rgb.a, r, 1e-5f);
        EXPECT_NEAR(rgb.b, g, 1e-5f);
        EXPECT_NEAR(rgb.c, b, 1e-5f);
      }
}

TEST(PackedColourOps, Table) {
  const HslColour bright = (63 << 10) | (7 << 7) | 100;
  // A factor of 128 means unchanged. Here 100 * 256 / 128 = 200 is held at 127, as a larger value
  // would spill into the saturation bits.
  EXPECT_EQ(ScaleHslLightness(bright, 256), (63 << 10) | (7 << 7) | 127);
  EXPECT_EQ(ScaleHslLightness(bright, 64), (63 << 10) | (7 << 7) | 50);
  const HslColour c = (10 << 10) | (2 << 7) | 40;
  // A weight of 64 out of 128 goes halfway: hue 10 to 15 and lightness 40 to 70. A target of -1
  // keeps that field, here saturation 2.
  EXPECT_EQ(BlendHsl(c, 20, -1, 100, 64), (15 << 10) | (2 << 7) | 70);
  EXPECT_EQ(BlendHsl(c, -1, -1, -1, 255), c);
  EXPECT_EQ(BlendHsl(c, 20, 6, 0, 128), (20 << 10) | (6 << 7) | 0);

  EXPECT_EQ(BlendRgbTowardGrey(0x102030, 64, 256, 0), 0x808080u);
  // The grey level is twice the lightness argument, 128 here. A weight of 128 out of 256 averages
  // it with each channel: (16 + 128) / 2 = 72 = 0x48.
  EXPECT_EQ(BlendRgbTowardGrey(0x102030, 64, 128, 0), 0x485058u);
  EXPECT_EQ(BlendRgbTowardGrey(0x102030, -3, 256, 0), 0x000000u);
  EXPECT_EQ(BlendRgbTowardGrey(0x102030, 200, 256, 0), 0xFFFFFFu);
  EXPECT_EQ(BlendRgbTowardGrey(0x102030, 64, 0, 256), 0x204060u);
  // The last argument, at 256, doubles the channels with a clamp: 0x80 becomes 256 and is held at
  // 0xFF.
  EXPECT_EQ(BlendRgbTowardGrey(0xFF0080, 0, 0, 256), 0xFF00FFu);

  EXPECT_EQ(LerpColour(0x00000000, 0xFFFFFFFF, 0.5f), 0x7F7F7F7Fu);
  EXPECT_EQ(LerpColour(0x10203040, 0x10203040, 0.3f), 0x10203040u);
  // The lowest byte is alpha in this layout and is not scaled, so 0x40 stays while the other three
  // double.
  EXPECT_EQ(ScaleColourRgb(0x10203040, 2.0f), 0x20406040u);
  EXPECT_EQ(ScaleColourRgb(0x80808080, 3.0f), 0xFFFFFF80u);
  EXPECT_EQ(MultiplyColours(0xFFFFFFFF, 0x12345678), 0x12345678u);
  EXPECT_EQ(MultiplyColours(0x12345678, 0xFFFFFFFF), 0x12345678u);
  // Full 0xFF must act as one: 0xFF times 0x80 stays 0x80, where a plain shift by eight would give
  // 0x7F.
  EXPECT_EQ(MultiplyColours(0x80FF0040, 0x80808080), 0x40800020u);
  EXPECT_EQ(ArgbToRgba(0x11223344), 0x22334411u);
}

TEST(PackedColourOps, GradientColour) {
  struct Case {
    int32_t v, lo, hi;
    uint32_t want;
  } cases[] = {
      {0, 0, 100, 0xFF0040FF},   {50, 0, 100, 0xFFFE40FF}, {100, 0, 100, 0x00FF40FF},
      {150, 0, 100, 0x7F80FFFF}, {-20, 0, 100, 0xFF0040FF}, {0, 100, 0, 0x00FF40FF},
  };
  for (const Case& c : cases) {
    // The colour starts from a recognisable value, so a call that fails to write it is noticed.
    // Green rises over the first half of the range and red falls over the second. A reversed range
    // works too: 0 in 100..0 lies at the high end.
    uint32_t colour = 0x12345678;
    ValueToGradientColour(colour, c.v, c.lo, c.hi);
    EXPECT_EQ(colour, c.want) << c.v << " in " << c.lo << ".." << c.hi;
  }
  uint32_t colour = 0x12345678;
  ValueToGradientColour(colour, 5, 0, 0);
  EXPECT_EQ(colour, 0x12345678u);
  ValueToGradientColour(colour, 5, 7, 7);  // empty range: unchanged instead of dividing by zero
  EXPECT_EQ(colour, 0x12345678u);
}

TEST(FadeNoise, ValuesAndWaveTable) {
  EXPECT_EQ(NoiseFade2D(0, 0), 0.0);
  EXPECT_NEAR(NoiseFade2D(0.5, 0), 0.0, 1e-15);
  EXPECT_NEAR(NoiseFade2D(1.25, 0), NoiseFade2D(0.25, 0), 1e-15);
  std::vector<double> wave(2048);
  // 2048 entries over a length of 8 are 1/256 apart, so entry i samples x = i / 256. Each value n
  // is stored as n * 0.5 + 0.5.
  FillFadeWaveTable(wave.data(), 2048, 8.0);
  for (int i = 0; i < 2048; ++i) EXPECT_NEAR(wave[i], NoiseFade2D(i / 256.0, 0.6) * 0.5 + 0.5, 1e-12) << i;
}

// Draws from 123456789 by python3 with the generator's formula:
// s = (s * 31415821 + 1) % 2**30, draw s >> 15.
TEST(SharedGenerators, GameRandomDrawsTheTopFifteenBitsOfTheSharedState) {
  InitRandomStatics();
  EXPECT_EQ(GameRandom::Next(), 7812);
  EXPECT_EQ(GameRandom::Next(), 8096);
  EXPECT_EQ(GameRandom::Next(), 32588);
  EXPECT_EQ(SharedLcg30().state >> 15, 32588u) << "the one shared state";
  // This call takes the fourth step of the sequence, so the next GameRandom draw is the fifth.
  Lcg30::NextFloat(SharedLcg30(), 1.0f);  // another user advances the same state
  EXPECT_EQ(GameRandom::Next(), 11818);
  InitRandomStatics();
}

TEST(SharedGenerators, StartStatesAndArithmetic) {
  // The operands include values of 2^30 and above. The reference multiplies in 64 bits, where two
  // 32-bit factors can't overflow.
  for (uint32_t a : {0u, 1u, 123456789u, 0xFFFFFFFFu, 0x40000000u})
    for (uint32_t b : {0u, 7u, 31415821u, 0xFFFFFFFFu})
      EXPECT_EQ(MulMod30(a, b), static_cast<uint32_t>((uint64_t{a} * b) & 0x3FFFFFFFu)) << a << " " << b;

  InitRandomStatics();
  uint64_t state = 123456789;
  for (int i = 0; i < 5; ++i) {
    state = (state * 31415821u + 1) & 0x3FFFFFFFu;
    EXPECT_FLOAT_EQ(Lcg30::NextFloat(SharedLcg30(), 10.0f), 10.0f * static_cast<float>(state) / 1073741824.0f);
  }
  // The 10000th outputs of the default-seeded engines are fixed by the C++ standard.
  SharedTwister().discard(9999);
  // Discarding 9999 outputs makes this the 10000th, which holds only because InitRandomStatics ran
  // first and nothing has drawn from the engine since.
  EXPECT_EQ(SharedTwister()(), 4123659995u);
  SharedMinStd().discard(9999);
  EXPECT_EQ(SharedMinStd()(), 399268537u);
  InitRandomStatics();
  EXPECT_EQ(SharedLcg30().state, 123456789u);
  // The default seed is 1, so the first output after a reset is the multiplier itself, 48271.
  EXPECT_EQ(SharedMinStd()(), 48271u);
  const int32_t draw = SharedUniformDistribution()(SharedTwister());
  EXPECT_GE(draw, 0);
}

}  // namespace
}  // namespace mrv
