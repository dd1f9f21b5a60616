// Spherical-harmonics projection and packing against python3's reference (sh_reference.py):
// random cubes of every accepted size, format and order, the refused inputs, and the packed
// shader terms with their arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SHTestSupport.h"
#include "client/renderer/lighting/SHIrradiance.h"

namespace mrv {
namespace {

// Projects cube maps built in the test through SHIrradiance::ProjectCubeMap and compares the three
// colour channels with what the reference works out from the same cube. Output arrays start at
// kUntouched, which shows what a call wrote and what it left alone when it refused its input or
// was given a null channel. The packing tests turn nine coefficients a channel into 28 shader
// floats, which Flat copies out for comparison. Random tests seed their own generator with a fixed
// number, so a failure can be repeated.
constexpr float kUntouched = -12345.0f;

// The constructor does the fill, so a fresh object carries nothing over from an earlier call. The
// highest accepted order, 6, writes 36 values, and index 36 can still be read to see that it was
// left alone.
struct Outputs {
    std::array<float, 49> red, green, blue;  // room for order 7
    Outputs() { Fill(); }
    void Fill() {
        red.fill(kUntouched);
        green.fill(kUntouched);
        blue.fill(kUntouched);
    }
    bool AllUntouched() const {
        for (const auto* a : {&red, &green, &blue})
            for (float v : *a)
                if (v != kUntouched) return false;
        return true;
    }
};

TEST(SHProjection, RandomCubesMatchTheReferenceAtEveryOrderSizeAndFormat) {
    std::mt19937 random(20261227);
    for (uint32_t size : {8u, 16u}) {
        for (uint32_t format : {7u, 8u, 16u}) {
            for (uint32_t order = 2; order <= 6; ++order) {
                // Gives 0, 4, 8 or 12, plus one for format 16, so 13 at most. The draw comes from
                // the cube's own generator: adding or moving one changes every later cube.
                const uint32_t padding = 4 * (random() % 4) + (format == 16 ? 1 : 0);
                const test::CubeBytes cube = test::RandomCube(random, size, format, padding);
                const std::vector<SHCubeFace> faces = cube.Faces();
                Outputs out;
                ASSERT_EQ(SHIrradiance::ProjectCubeMap(order, faces, out.red.data(), out.green.data(), out.blue.data()), 0);
                const auto expected = test::ReferenceProjection(cube, order);
                ASSERT_EQ(expected.size(), 3u);
                const std::string what = "size " + std::to_string(size) + " format " + std::to_string(format) +
                                         " order " + std::to_string(order);
                test::ExpectCoefficientsNear(out.red.data(), expected[0], order * order, what + " red");
                test::ExpectCoefficientsNear(out.green.data(), expected[1], order * order, what + " green");
                test::ExpectCoefficientsNear(out.blue.data(), expected[2], order * order, what + " blue");
                EXPECT_EQ(out.red[order * order], kUntouched) << "nothing past order² is written";
            }
        }
    }
}

TEST(SHProjection, AWhiteCubeGivesOnlyTheConstantTerm) {
    test::CubeBytes cube;
    cube.size = 8;
    cube.format = 7;
    // Eight texels of four bytes make a row of 32 bytes without padding; six faces of eight rows
    // take 1536 bytes.
    cube.pitch = 32;
    cube.bytes.assign(size_t{32} * 8 * 6, 255);
    // A byte of 255 counts as 255/256, not 1. Times the constant harmonic 0.2820948 and the
    // sphere's 4π, this gives about 3.5311; a scale of 1 would give 3.5449, far outside the
    // relative tolerance of 1e-5.
    const double constant = 255.0 / 256.0 * 0.2820948 * 4 * M_PI;
    for (uint32_t order = 2; order <= 6; ++order) {
        Outputs out;
        ASSERT_EQ(SHIrradiance::ProjectCubeMap(order, cube.Faces(), out.red.data(), out.green.data(), out.blue.data()), 0);
        for (const auto* channel : {&out.red, &out.green, &out.blue}) {
            EXPECT_NEAR((*channel)[0], constant, 1e-5 * constant) << "order " << order;
            // Bands 1 to 3 cancel on the cube; from band 4 on, a harmonic with the cube's own
            // symmetry keeps a small quadrature remainder.
            for (uint32_t k = 1; k < order * order; ++k) EXPECT_NEAR((*channel)[k], 0.0, k < 16 ? 1e-5 : 0.02) << k;
        }
    }
}

TEST(SHProjection, ANullChannelIsSkipped) {
    std::mt19937 random(7);
    const test::CubeBytes cube = test::RandomCube(random, 8, 7, 0);
    Outputs out;
    ASSERT_EQ(SHIrradiance::ProjectCubeMap(3, cube.Faces(), out.red.data(), nullptr, out.blue.data()), 0);
    const auto expected = test::ReferenceProjection(cube, 3);
    ASSERT_EQ(expected.size(), 3u);
    test::ExpectCoefficientsNear(out.red.data(), expected[0], 9, "red");
    test::ExpectCoefficientsNear(out.blue.data(), expected[2], 9, "blue");
    for (float v : out.green) EXPECT_EQ(v, kUntouched);
}

// Each case spoils one thing in a good 16-texel cube, so a wrong result points at one check. The
// spoilt faces are spread over 0, 1, 2, 3 and 5, so looking at face 0 alone is not enough.
TEST(SHProjection, RefusedInputWritesNothing) {
    std::mt19937 random(11);
    const test::CubeBytes cube = test::RandomCube(random, 16, 7, 0);
    const test::CubeBytes small = test::RandomCube(random, 8, 7, 0);
    const std::vector<SHCubeFace> good = cube.Faces();
    struct Case {
        const char* what;
        uint32_t order;
        std::vector<SHCubeFace> faces;
    };
    std::vector<Case> cases;
    cases.push_back({"order 1", 1, good});
    cases.push_back({"order 7", 7, good});
    cases.push_back({"order 0 (wraps as unsigned)", 0, good});
    cases.push_back({"five faces", 3, std::vector<SHCubeFace>(good.begin(), good.begin() + 5)});
    auto seven = good;
    seven.push_back(good[0]);
    cases.push_back({"seven faces", 3, seven});
    auto oblong = good;
    oblong[0].height = 8;
    cases.push_back({"16 x 8 face 0", 3, oblong});
    auto format9 = good;
    // All six faces change together, so they still agree with one another and the refusal must
    // come from the format itself.
    for (auto& f : format9) f.format = 9;
    cases.push_back({"format 9", 3, format9});
    auto smaller = good;
    smaller[3] = small.Faces()[3];
    cases.push_back({"face 3 smaller than face 0", 3, smaller});
    auto otherFormat = good;
    // Format 8 is accepted when the whole cube has it; here the mismatch with face 0 is what
    // counts.
    otherFormat[2].format = 8;
    cases.push_back({"face 2 in another format", 3, otherFormat});
    auto shortRows = good;
    // 63 bytes, one short of the 64 that 16 texels of four bytes need.
    shortRows[5].rowPitch = 16 * 4 - 1;
    cases.push_back({"face 5 rows shorter than a row of texels", 3, shortRows});
    auto noPixels = good;
    noPixels[1].data = nullptr;
    cases.push_back({"face 1 without pixels", 3, noPixels});
    for (const Case& c : cases) {
        Outputs out;
        EXPECT_EQ(SHIrradiance::ProjectCubeMap(c.order, c.faces, out.red.data(), out.green.data(), out.blue.data()), 1)
            << c.what;
        EXPECT_TRUE(out.AllUntouched()) << c.what;
    }
}

std::array<float, 28> Flat(const SHIrradianceTerms& t) {
    std::array<float, 28> out;
    std::memcpy(out.data(), t.terms, sizeof t.terms);
    return out;
}

TEST(SHPacking, TheDefaultSkyPackedIsTheDefaultTerms) {
    float r[9], g[9], b[9];
    SHIrradiance::GetDefaultCoefficients(r, g, b);
    EXPECT_FLOAT_EQ(r[0], 1.330239f);
    EXPECT_FLOAT_EQ(b[8], 0.5907138f);
    SHIrradianceTerms packed;
    // A default-constructed SHIrradianceTerms already holds the expected result. Without this
    // clearing, the test would pass even if PackShaderTerms wrote nothing.
    std::memset(packed.terms, 0, sizeof packed.terms);
    SHIrradiance::PackShaderTerms(r, g, b, packed, 1, 1, 1);
    EXPECT_EQ(Flat(packed), Flat(SHIrradianceTerms()));
    EXPECT_EQ(sizeof(SHIrradianceTerms), 112u);
    EXPECT_EQ(alignof(SHIrradianceTerms), 16u);
}

TEST(SHPacking, RandomCoefficientsGiveTheTable) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int round = 0; round < 5; ++round) {
        float c[3][9];
        for (auto& channel : c)
            for (float& v : channel) v = value(random);
        SHIrradianceTerms packed;
        SHIrradiance::PackShaderTerms(c[0], c[1], c[2], packed, 1, 1, 1);
        const auto expected = test::RunReference("pack " + test::WriteCoefficients(c[0], c[1], c[2]));
        ASSERT_EQ(expected.size(), 1u);
        ASSERT_EQ(expected[0].size(), 28u);
        const auto actual = Flat(packed);
        // The relative part covers float rounding and the 1e-7 keeps terms near zero from needing
        // an exact match: an expected 2.0 may be off by 2.1e-6.
        for (size_t i = 0; i < 28; ++i) EXPECT_NEAR(actual[i], expected[0][i], 1e-6 * std::abs(expected[0][i]) + 1e-7) << i;
    }
}

TEST(SHPacking, TermArithmeticWorksComponentByComponent) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    SHIrradianceTerms a, b;
    for (auto& term : a.terms)
        for (float& v : term) v = value(random);
    for (auto& term : b.terms)
        for (float& v : term) v = value(random);
    // Adding and then subtracting b rounds twice, so the result may miss a by a last bit and is
    // compared with a tolerance.
    const auto roundTrip = Flat((a + b) - b);
    const auto original = Flat(a);
    for (size_t i = 0; i < 28; ++i) EXPECT_NEAR(roundTrip[i], original[i], 1e-6) << i;
    const auto sum = Flat(a + b), difference = Flat(a - b), fb = Flat(b);
    // The round trip alone would also pass with the two operators swapped, since (a - b) + b is a
    // again. These single components pin down which one adds and which one subtracts.
    EXPECT_FLOAT_EQ(sum[13], original[13] + fb[13]);
    EXPECT_FLOAT_EQ(difference[27], original[27] - fb[27]);
    const auto zero = Flat(SHIrradianceTerms() * 0.0f);
    for (float v : zero) EXPECT_EQ(v, 0.0f);
    const auto half = Flat(a * 0.5f);
    for (size_t i = 0; i < 28; ++i) EXPECT_FLOAT_EQ(half[i], original[i] * 0.5f);
    SHIrradianceTerms copy;
    copy = a;
    EXPECT_EQ(Flat(copy), original);
}

}  // namespace
}  // namespace mrv
