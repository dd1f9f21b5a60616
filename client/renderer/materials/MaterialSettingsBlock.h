// The 3 x 4 RGBA8 texels of one material in the "MaterialSettings" texture: texture region
// positions and sizes and the material's shader parameters, in the one-level or the
// two-level layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mrv {

struct MaterialRecord;

// Float to integer by truncation toward zero, saturated to the 32-bit range (NaN gives 0).
int32_t SaturateToInt(double value);

class MaterialSettingsBlock {
public:
    static constexpr int32_t kBytes = 48;
    static constexpr int32_t kWidth = 3;
    static constexpr int32_t kHeight = 4;

    static MaterialSettingsBlock Empty(bool twoLevel)
    {
        MaterialSettingsBlock block;
        block.m_twoLevel = twoLevel;
        return block;
    }
    // Clears the block and writes the record's words for its level.
    void SetMaterial(const MaterialRecord& record);
    // ORs the inner cell positions, the sizes in cells and the positions' ninth bits in.
    void SetTextureSlots(const int32_t x[3], const int32_t y[3], const int32_t sizes[3]);

    const uint8_t* Data() const { return m_bytes.data(); }
    const std::array<uint8_t, kBytes>& Bytes() const { return m_bytes; }
    bool IsTwoLevel() const { return m_twoLevel; }
    bool IsWritten() const { return m_written; }

private:
    uint8_t& At(int32_t x, int32_t y, int32_t channel) { return m_bytes[size_t(4 * (3 * y + x) + channel)]; }
    void Put16(int32_t x, int32_t y, int32_t channel, double value);
    void Put8(int32_t x, int32_t y, int32_t channel, double value);
    void PutRefraction(int32_t x, int32_t y, float r);

    std::array<uint8_t, kBytes> m_bytes{};
    bool m_twoLevel = false;
    bool m_written = false;
};

}  // namespace mrv
