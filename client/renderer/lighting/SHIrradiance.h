// Second-order spherical-harmonics irradiance: the seven packed terms every lit shader reads
// from "uIrradianceSHCoefs", the projection of a small six-face capture into coefficients and
// the built-in default sky.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mrv {

class ShaderProgram_OGL;

// Seven four-float terms: the red, green and blue linear terms, the red, green and blue
// quadratic terms, and the shared (x² − y²) term with 1 in its w.
struct alignas(16) SHIrradianceTerms {
    static constexpr int kTermCount = 7;

    // The default coefficients packed with band scales (1, 1, 1).
    SHIrradianceTerms();

    SHIrradianceTerms operator+(const SHIrradianceTerms& other) const;
    SHIrradianceTerms operator-(const SHIrradianceTerms& other) const;
    // All 28 floats, term 6's w too.
    SHIrradianceTerms operator*(float s) const;

    // Sets "uIrradianceSHCoefs" as seven vec4 values when the program has it.
    void Bind(ShaderProgram_OGL& program) const;
    // The same with terms giving irradiance (1, 1, 1) for every normal.
    static void BindNeutral(ShaderProgram_OGL& program);

    float terms[kTermCount][4];
};

// One face image of a cube capture.
struct SHCubeFace {
    const uint8_t* data = nullptr;
    uint32_t rowPitch = 0;  // bytes from one row to the next
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;  // pixel format: 7 RGBA8, 8 sRGB RGBA8, 16 RGB8
};

namespace SHIrradiance {

inline constexpr uint32_t kMaxOrder = 6;
inline constexpr uint32_t kCoefficientsPerChannel = 9;

// Integrates six faces (+X, −X, +Y, −Y, −Z, +Z) into order² coefficients per channel; a null
// channel is skipped. Orders 2 to 6. 0 on success; 1 when the input is refused (wrong order
// or face count, faces not square, not all of face 0's size and format, a row pitch shorter
// than a row, no pixels, an unsupported format), with nothing written.
int ProjectCubeMap(uint32_t order, std::span<const SHCubeFace> faces, float* red, float* green, float* blue);

// Three sets of nine coefficients into the shader's seven terms (all 28 floats written).
void PackShaderTerms(const float* red, const float* green, const float* blue, SHIrradianceTerms& out, float s0,
                     float s1, float s2);

// The built-in sky, nine coefficients per channel.
void GetDefaultCoefficients(float* red, float* green, float* blue);

}  // namespace SHIrradiance

}  // namespace mrv
