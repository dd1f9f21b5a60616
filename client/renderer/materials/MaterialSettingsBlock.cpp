/*
 * Packs a material's shader parameters and atlas positions into 48 bytes, as 8-bit values and
 * 16-bit values with the high byte first. SetMaterial clears the block and fixes the layout, so it
 * must run before SetTextureSlots. The latter ORs its bytes into places that SetMaterial leaves at
 * zero; a second call without a clear would mix the bits of two positions.
 */
#include "client/renderer/materials/MaterialSettingsBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/renderer/materials/MaterialTable.h"

namespace mrv {

namespace {

// NaN passes through unchanged and becomes 0 later in SaturateToInt.
double Clamp(double v, double lo, double hi) { return std::isnan(v) ? v : std::min(std::max(v, lo), hi); }
// Maps -2..2 onto 0..65535: -2 gives 0, 0 gives 32767 after truncation and 2 gives 65535. Inputs
// are expected within that range, as Put16 keeps only the low 16 bits.
double Signed2(float v) { return double(v) * 16383.75 + 32767.5; }

// Bits 1 and 2 mark wrap values 0 or 3 for u and v, bits 4 and 8 mark value 1, and value 2 sets
// none. For example, u value 0 with v value 1 gives 1 + 8 = 9.
uint8_t WrapBits(const TextureWrapMode* u, const TextureWrapMode* v)
{
    if (u == nullptr || v == nullptr) return 0;
    uint8_t bits = 0;
    if (u->value == 0 || u->value == 3) bits |= 1;
    if (v->value == 0 || v->value == 3) bits |= 2;
    if (u->value == 1) bits |= 4;
    if (v->value == 1) bits |= 8;
    return bits;
}

}  // namespace

int32_t SaturateToInt(double value)
{
    if (std::isnan(value)) return 0;
    // The limits are tested while the value is still a double, because converting an out-of-range
    // double to an integer is undefined.
    if (value >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

void MaterialSettingsBlock::Put16(int32_t x, int32_t y, int32_t channel, double value)
{
    const uint32_t v = uint32_t(SaturateToInt(value)) & 0xFFFFu;
    At(x, y, channel) = uint8_t(v >> 8);
    At(x, y, channel + 1) = uint8_t(v);
}

void MaterialSettingsBlock::Put8(int32_t x, int32_t y, int32_t channel, double value)
{
    At(x, y, channel) = uint8_t(uint32_t(SaturateToInt(value)));
}

// Stores one value at three ranges and precisions. For 1.5, byte 0 saturates at 255, byte 1 holds
// 63 (63.75 truncated) and the last two bytes hold 9830.
void MaterialSettingsBlock::PutRefraction(int32_t x, int32_t y, float r)
{
    Put8(x, y, 0, Clamp(r, 0, 1) * 255);
    Put8(x, y, 1, Clamp(r, 1, 3) * 127.5 - 127.5);
    Put16(x, y, 2, Clamp(r, 0, 10) * 6553.5);
}

void MaterialSettingsBlock::SetMaterial(const MaterialRecord& r)
{
    m_bytes.fill(0);
    m_twoLevel = r.twoLevel != 0;
    m_written = true;
    if (!m_twoLevel) {
        At(1, 0, 3) = WrapBits(r.wrapU, r.wrapV);
        Put16(2, 0, 0, Signed2(r.uvAnimU));
        Put16(2, 0, 2, Signed2(r.uvAnimV));
        Put16(0, 1, 0, Clamp(r.specular, 5, 32) * 255);
        // The offset leaves room for negative scales: -8 gives 0, 0 gives 20400 and 1 gives 22950.
        Put16(0, 1, 2, double(r.normalScale) * 2550 + 20400);
        PutRefraction(1, 1, r.refraction);
        Put16(2, 1, 0, Signed2(r.viewportMapScaleU));
        Put16(2, 1, 2, Signed2(r.viewportMapScaleV));
        Put16(0, 2, 0, Signed2(r.viewportMapAnimU));
        Put16(0, 2, 2, Signed2(r.viewportMapAnimV));
        return;
    }
    // The factor takes the top of the clamp range to the 16-bit maximum: 32 * 2047.96875 is 65535.
    // The specular scale below does the same from 8192.
    Put16(1, 0, 2, Clamp(r.emissiveScale, 0, 32) * 2047.96875);
    At(2, 0, 3) = WrapBits(r.wrapU, r.wrapV);
    Put16(0, 1, 0, Signed2(r.uvAnimU));
    Put16(0, 1, 2, Signed2(r.uvAnimV));
    Put16(1, 1, 0, Clamp(r.specularScale, 0.01, 8192) * 7.9998779296875);
    Put16(1, 1, 2, double(r.normalScale) * 2550 + 20400);
    At(2, 1, 0) = uint8_t(r.emissiveColour >> 16);
    At(2, 1, 1) = uint8_t(r.emissiveColour >> 8);
    At(2, 1, 2) = uint8_t(r.emissiveColour);
    At(2, 1, 3) = r.emissiveColour != 0 ? 255 : 0;
    PutRefraction(0, 2, r.refraction);
    Put8(1, 2, 0, Clamp(r.nonMetalSpecular, 0, 1) * 255);
    Put16(1, 2, 1, Clamp(r.fresnelExponent, 0, 10) * 6553.5);
    Put16(2, 2, 0, Signed2(r.viewportMapScaleU));
    Put16(2, 2, 2, Signed2(r.viewportMapScaleV));
    Put16(0, 3, 0, Signed2(r.viewportMapAnimU));
    Put16(0, 3, 2, Signed2(r.viewportMapAnimV));
}

void MaterialSettingsBlock::SetTextureSlots(const int32_t x[3], const int32_t y[3], const int32_t sizes[3])
{
    m_written = true;
    // (texel, channel) of each position's x and y, and its size channel.
    uint8_t high = 0;
    for (int32_t i = 0; i < (m_twoLevel ? 3 : 2); ++i) {
        const uint32_t px = uint32_t(x[i]);
        const uint32_t py = uint32_t(y[i]);
        // A position byte holds only the low 8 bits, so bit 8 of x and y is gathered here, two
        // bits per slot. For slot 1 with x = 300, the byte is 44 and bit 2 of this mask is set.
        high |= uint8_t(((px >> 8) & 1u) << (2 * i)) | uint8_t(((py >> 8) & 1u) << (2 * i + 1));
        if (i < 2) {
            At(0, 0, 2 * i) |= uint8_t(px);
            At(0, 0, 2 * i + 1) |= uint8_t(py);
        } else {
            At(1, 0, 0) |= uint8_t(px);
            At(1, 0, 1) |= uint8_t(py);
        }
        if (m_twoLevel) {
            At(2, 0, i) |= uint8_t(sizes[i]);
        } else {
            At(1, 0, i) |= uint8_t(sizes[i]);
        }
    }
    if (m_twoLevel) {
        At(1, 2, 3) |= high;
    } else {
        At(1, 0, 2) |= high;
    }
}

}  // namespace mrv
