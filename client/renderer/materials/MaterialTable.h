// The renderer's material records by material id, with the default record that every id
// without a valid record gives. Only what the texture manager reads of a record so far.
#pragma once

#include <cstdint>
#include <vector>

namespace mrv {

struct MaterialRecord {
    uint8_t valid = 0;
    uint8_t twoLevel = 0;
    int32_t id = -1;
    uint8_t standaloneTexture = 0;
    int32_t texture0 = -1;
    int32_t texture1 = -1;
    // Size of the material's texture in texels.
    int32_t textureSize = 0;
};

class MaterialTable {
public:
    // Record n when n is not -1, below the count and valid; otherwise the default record.
    const MaterialRecord& Get(int32_t material) const
    {
        if (material >= 0 && size_t(material) < m_records.size() && m_records[size_t(material)].valid != 0) {
            return m_records[size_t(material)];
        }
        return m_default;
    }
    std::vector<MaterialRecord>& Records() { return m_records; }
    MaterialRecord& Default() { return m_default; }

private:
    std::vector<MaterialRecord> m_records;
    MaterialRecord m_default;
};

}  // namespace mrv
