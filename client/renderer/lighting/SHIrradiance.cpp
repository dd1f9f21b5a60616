// Spherical-harmonics projection of cube captures and the packing of irradiance terms.
#include "client/renderer/lighting/SHIrradiance.h"

#include <cmath>
#include <cstring>

#include "hal/render/OGL/resources/ShaderProgram_OGL.h"
#include "hal/render/OGL/resources/ShaderUniforms.h"

namespace mrv {

namespace {

// Room for whole blocks of eight.
constexpr uint32_t kPaddedCoefficients = 40;

// Irradiance convolution folded into the constants (single-precision values).
constexpr float kC0 = 0.282076508f;
constexpr float kC1 = 0.325713903f;
constexpr float kC2 = 0.27311942f;
constexpr float kC3 = 0.0788427815f;
// Three times kC3: with the −kC3 part in a linear term's w, the z² entry makes up kC3 · (3z² − 1).
constexpr float k3C3 = 0.236528337f;
// Half of kC2.
constexpr float kC4 = 0.13655971f;

// Rows are red, green and blue; columns follow the index l·l + l + m, so column 0 is the constant
// band, 1 to 3 the linear one and 4 to 8 the quadratic one.
constexpr float kDefaultCoefficients[3][9] = {
    {1.330239f, -0.4451939f, 0.0193812f, 0.09358648f, -0.03214186f, -0.01431302f, 0.09865848f, 0.03754163f,
     0.2792837f},
    {1.965308f, -0.6943697f, 0.007591078f, 0.1444505f, -0.0506238f, 0.01407675f, 0.1954696f, 0.02476755f,
     0.520908f},
    {2.565792f, -1.170273f, 0.05226658f, 0.06021209f, 0.06884041f, 0.04985521f, 0.2444134f, -0.01394136f,
     0.5907138f},
};

const UniformName& CoefficientsName() {
    static const UniformName name("uIrradianceSHCoefs");
    return name;
}

// The orthonormal real harmonics (Condon–Shortley phase) of bands 0 to order − 1 at a unit
// direction; index l·l + l + m. cN + i·sN = (x + i·y)^N.
void EvaluateBasis(uint32_t order, double x, double y, double z, double* out) {
    // The c and s pairs carry the part that depends on x and y, built band by band: c2 = x² − y²
    // and s2 = 2xy, then one more complex product for each higher N. This avoids trigonometric
    // calls.
    const double z2 = z * z;
    const double c1 = x, s1 = y;
    const double c2 = x * c1 - y * s1, s2 = x * s1 + y * c1;
    out[0] = 0.28209479177387814;
    out[1] = -0.48860251190292 * s1;
    out[2] = 0.4886025119029199 * z;
    out[3] = -0.48860251190292 * c1;
    // Leaves with order² entries written and the rest of out untouched. ProjectCubeMap relies on
    // this: its basis array starts at zero and is summed to its full padded length, so higher
    // entries add nothing.
    if (order == 2) return;
    out[4] = 0.5462742152960396 * s2;
    out[5] = -1.0925484305920792 * z * s1;
    out[6] = -0.31539156525252005 + 0.9461746957575601 * z2;
    out[7] = -1.0925484305920792 * z * c1;
    out[8] = 0.5462742152960396 * c2;
    if (order == 3) return;
    const double z3 = z2 * z;
    const double c3 = x * c2 - y * s2, s3 = x * s2 + y * c2;
    // The z polynomial for m = ±1 of band 3, shared by the sine entry 11 and the cosine entry 13;
    // the other pNM factors are shared in the same way.
    const double p31 = 0.4570457994644658 - 2.285228997322329 * z2;
    out[9] = -0.5900435899266436 * s3;
    out[10] = 1.4453057213202773 * z * s2;
    out[11] = p31 * s1;
    out[12] = -1.1195289977703462 * z + 1.865881662950577 * z3;
    out[13] = p31 * c1;
    out[14] = 1.4453057213202773 * z * c2;
    out[15] = -0.5900435899266436 * c3;
    if (order == 4) return;
    const double z4 = z3 * z;
    const double c4 = x * c3 - y * s3, s4 = x * s3 + y * c3;
    const double p42 = -0.47308734787878 + 3.31161143515146 * z2;
    const double p41 = 2.0071396306718676 * z - 4.683325804901025 * z3;
    out[16] = 0.6258357354491763 * s4;
    out[17] = -1.7701307697799307 * z * s3;
    out[18] = p42 * s2;
    out[19] = p41 * s1;
    out[20] = 0.31735664074561293 - 3.1735664074561294 * z2 + 3.7024941420321507 * z4;
    out[21] = p41 * c1;
    out[22] = p42 * c2;
    out[23] = -1.7701307697799307 * z * c3;
    out[24] = 0.6258357354491763 * c4;
    if (order == 5) return;
    const double z5 = z4 * z;
    const double c5 = x * c4 - y * s4, s5 = x * s4 + y * c4;
    const double p53 = 0.4892382994352505 - 4.403144694917255 * z2;
    const double p52 = -2.396768392486662 * z + 7.190305177459987 * z3;
    const double p51 = -0.45294665119569694 + 6.341253116739757 * z2 - 9.511879675109636 * z4;
    out[25] = -0.6563820568401701 * s5;
    out[26] = 2.0756623148810416 * z * s4;
    out[27] = p53 * s3;
    out[28] = p52 * s2;
    out[29] = p51 * s1;
    out[30] = 1.754254836801354 * z - 8.186522571739651 * z3 + 7.367870314565687 * z5;
    out[31] = p51 * c1;
    out[32] = p52 * c2;
    out[33] = p53 * c3;
    out[34] = 2.0756623148810416 * z * c4;
    out[35] = -0.6563820568401701 * c5;
}

// Zero marks a format that cannot be read; AcceptsFaces turns it into a refusal.
uint32_t BytesPerTexel(uint32_t format) {
    switch (format) {
        case 7:
        case 8: return 4;
        case 16: return 3;
        default: return 0;
    }
}

bool AcceptsFaces(uint32_t order, std::span<const SHCubeFace> faces) {
    // Unsigned wrap-around tests both ends at once: order 1 gives 4294967295 and order 7 gives 5,
    // both above 4, while 2 to 6 give 0 to 4. The face count must pass here before faces[0] is
    // touched.
    if (order - 2u > SHIrradiance::kMaxOrder - 2u || faces.size() != 6) {
        return false;
    }
    const SHCubeFace& first = faces[0];
    const uint32_t texelBytes = BytesPerTexel(first.format);
    if (texelBytes == 0 || first.width == 0 || first.width != first.height) {
        return false;
    }
    // Every face is read with face 0's size and format.
    const uint64_t rowBytes = uint64_t{first.width} * texelBytes;
    // A pitch longer than the row is fine, as rows are stepped by pitch. For 16 RGBA8 texels at
    // least 64 bytes are needed; the product is 64-bit, so a huge width cannot wrap to a small
    // number.
    for (const SHCubeFace& face : faces) {
        if (face.width != first.width || face.height != first.height || face.format != first.format ||
            face.rowPitch < rowBytes || face.data == nullptr) {
            return false;
        }
    }
    return true;
}

// Face i at (u, v) looks along this direction before normalising.
void FaceDirection(int face, double u, double v, double& x, double& y, double& z) {
    // Index 4 looks along −Z and index 5 along +Z, the reverse of OpenGL's face order, so a caller
    // must hand over the faces in this order or the light ends up mirrored front to back.
    switch (face) {
        case 0: x = 1; y = -v; z = -u; break;
        case 1: x = -1; y = -v; z = u; break;
        case 2: x = u; y = 1; z = v; break;
        case 3: x = u; y = -1; z = -v; break;
        case 4: x = -u; y = -v; z = -1; break;
        default: x = u; y = -v; z = 1; break;
    }
}

// Linear holds the factors of x, y, z and the constant; quadratic those of xy, yz, z² and xz.
// Basis entries 1, 3, 5 and 7 are negative multiples of y, x, yz and xz, and the minus signs here
// cancel that. s0, s1 and s2 scale bands 0, 1 and 2; s2 also reaches linear[3]. With the default
// red row and scales of 1, linear[3] is about 0.3752 − 0.0078 = 0.3674.
void PackChannel(const float* c, float s0, float s1, float s2, float* linear, float* quadratic) {
    linear[0] = -kC1 * s1 * c[3];
    linear[1] = -kC1 * s1 * c[1];
    linear[2] = kC1 * s1 * c[2];
    linear[3] = kC0 * s0 * c[0] - kC3 * s2 * c[6];
    quadratic[0] = kC2 * s2 * c[4];
    quadratic[1] = -kC2 * s2 * c[5];
    quadratic[2] = k3C3 * s2 * c[6];
    quadratic[3] = -kC2 * s2 * c[7];
}

}  // namespace

// Sums colour times basis over the texels, weighted by the solid angle they cover, then scales so
// that the weights add up to the full sphere. Each non-null output needs room for order² floats;
// use order 3 or more for PackShaderTerms, which reads nine. If every colour byte is 255,
// coefficient 0 comes out near 3.531.
int SHIrradiance::ProjectCubeMap(uint32_t order, std::span<const SHCubeFace> faces, float* red, float* green,
                                 float* blue) {
    if (!AcceptsFaces(order, faces)) {
        return 1;
    }
    const uint32_t size = faces[0].width;
    const uint32_t texelBytes = BytesPerTexel(faces[0].format);
    const uint32_t n = order * order;
    float* outputs[3] = {red, green, blue};
    // Double sums: 1,536 texels of a 16 × 16 cube add up without losing the small coefficients.
    alignas(32) double sums[3][kPaddedCoefficients] = {};
    // The zero start matters: EvaluateBasis fills just the first order² entries, but the sum below
    // runs over 40.
    alignas(32) double basis[kPaddedCoefficients] = {};
    double totalWeight = 0.0;
    const double scale = 2.0 / size;
    for (int f = 0; f < 6; ++f) {
        const SHCubeFace& face = faces[static_cast<size_t>(f)];
        for (uint32_t py = 0; py < size; ++py) {
            const uint8_t* texel = face.data + size_t{py} * face.rowPitch;
            // Texel centres map into −1 to 1: with size 4, rows 0 to 3 give −0.75, −0.25, 0.25 and
            // 0.75.
            const double v = (py + 0.5) * scale - 1.0;
            for (uint32_t px = 0; px < size; ++px, texel += texelBytes) {
                const double u = (px + 0.5) * scale - 1.0;
                double x, y, z;
                FaceDirection(f, u, v, x, y, z);
                const double length = std::sqrt(x * x + y * y + z * z);
                const double inverse = length > 0.0 ? 1.0 / length : 0.0;
                EvaluateBasis(order, x * inverse, y * inverse, z * inverse, basis);
                // Texels near a corner cover less of the sphere than central ones: the weight is 4
                // at the face centre and falls towards 4 / 3^1.5, about 0.77, at a corner. Common
                // factors cancel in the division by totalWeight.
                const double t = 1.0 + u * u + v * v;
                const double weight = 4.0 / (t * std::sqrt(t));
                for (int c = 0; c < 3; ++c) {
                    if (!outputs[c]) continue;
                    // Bytes 0 to 2 are red, green and blue; a fourth byte is stepped over unread.
                    // Dividing by 256 makes 255 count as 0.99609, not 1.
                    const double w = weight * (texel[c] / 256.0);
                    for (uint32_t k = 0; k < kPaddedCoefficients; ++k) {
                        sums[c][k] += w * basis[k];
                    }
                }
                // Added once per texel, outside the channel loop, so a skipped channel does not
                // change the scale of the others.
                totalWeight += weight;
            }
        }
    }
    // 4π, the solid angle of the whole sphere, over the summed weights.
    const double normalise = static_cast<double>(12.566371f) / totalWeight;
    for (int c = 0; c < 3; ++c) {
        if (!outputs[c]) continue;
        for (uint32_t k = 0; k < n; ++k) {
            outputs[c][k] = static_cast<float>(sums[c][k] * normalise);
        }
    }
    return 0;
}

// Unlike in ProjectCubeMap, no channel may be null here: nine floats are read from each.
void SHIrradiance::PackShaderTerms(const float* red, const float* green, const float* blue, SHIrradianceTerms& out,
                                   float s0, float s1, float s2) {
    const float* channels[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        PackChannel(channels[c], s0, s1, s2, out.terms[c], out.terms[3 + c]);
    }
    // A channel has one x² − y² coefficient, so the three share a term, ordered by colour. The w
    // stays 1 whatever the scales are.
    out.terms[6][0] = kC4 * s2 * red[8];
    out.terms[6][1] = kC4 * s2 * green[8];
    out.terms[6][2] = kC4 * s2 * blue[8];
    out.terms[6][3] = 1.0f;
}

void SHIrradiance::GetDefaultCoefficients(float* red, float* green, float* blue) {
    std::memcpy(red, kDefaultCoefficients[0], sizeof kDefaultCoefficients[0]);
    std::memcpy(green, kDefaultCoefficients[1], sizeof kDefaultCoefficients[1]);
    std::memcpy(blue, kDefaultCoefficients[2], sizeof kDefaultCoefficients[2]);
}

// A default-constructed object therefore holds the built-in sky, not zeros; code that sums terms
// must not take it as an empty start.
SHIrradianceTerms::SHIrradianceTerms() : terms{} {
    SHIrradiance::PackShaderTerms(kDefaultCoefficients[0], kDefaultCoefficients[1], kDefaultCoefficients[2], *this,
                                  1.0f, 1.0f, 1.0f);
}

// Term 6's w is added like the rest, so a sum of two packed sets holds 2 there. Blending as a + (b
// − a) · t keeps it at 1, since the difference is 0.
SHIrradianceTerms SHIrradianceTerms::operator+(const SHIrradianceTerms& other) const {
    SHIrradianceTerms result = *this;
    for (int t = 0; t < kTermCount; ++t)
        for (int i = 0; i < 4; ++i) result.terms[t][i] += other.terms[t][i];
    return result;
}

SHIrradianceTerms SHIrradianceTerms::operator-(const SHIrradianceTerms& other) const {
    SHIrradianceTerms result = *this;
    for (int t = 0; t < kTermCount; ++t)
        for (int i = 0; i < 4; ++i) result.terms[t][i] -= other.terms[t][i];
    return result;
}

SHIrradianceTerms SHIrradianceTerms::operator*(float s) const {
    SHIrradianceTerms result = *this;
    for (int t = 0; t < kTermCount; ++t)
        for (int i = 0; i < 4; ++i) result.terms[t][i] *= s;
    return result;
}

// A negative location means the program does not have the uniform, and nothing is set. The terms
// lie in one run of 28 floats, so one pointer serves the whole array.
void SHIrradianceTerms::Bind(ShaderProgram_OGL& program) const {
    const int32_t location = program.GetUniformLocation(CoefficientsName());
    if (location >= 0) {
        SetUniform4fv(&program, location, kTermCount, &terms[0][0], UNIFORM_FLAG_CACHED);
    }
}

// The constructor has filled in the sky, so it is wiped first. Just the constant part of the three
// linear terms is then set, which leaves nothing that depends on the normal; term 6's w is 0 here.
void SHIrradianceTerms::BindNeutral(ShaderProgram_OGL& program) {
    SHIrradianceTerms neutral;
    std::memset(neutral.terms, 0, sizeof neutral.terms);
    for (int c = 0; c < 3; ++c) neutral.terms[c][3] = 1.0f;
    neutral.Bind(program);
}

}  // namespace mrv
