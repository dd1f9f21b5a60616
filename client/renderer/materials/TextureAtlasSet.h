// The texture manager's shared set atlases by index, the atlas layouts, and the two
// pixel-unpack buffers that hold the placeholder settings blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "client/renderer/materials/AtlasCellGrid.h"
#include "hal/render/OGL/resources/TypedBuffers_OGL.h"

namespace mrv {

class MaterialRefList;
class MaterialSettingsBlock;
class MaterialTable;
class TextureAtlas;
class TextureManager;
struct AtlasKind;

class TextureAtlasSet {
public:
    static constexpr size_t kReservedEntries = 16;

    struct Entry {
        int32_t index = 0;
        std::shared_ptr<TextureAtlas> atlas;
    };

    TextureAtlasSet();
    ~TextureAtlasSet();
    TextureAtlasSet(const TextureAtlasSet&) = delete;
    TextureAtlasSet& operator=(const TextureAtlasSet&) = delete;

    void Bind(const MaterialTable* table, TextureManager* owner);
    // The row of presets 0 to 3 and the active copy; filled and chosen once, on the first use
    // from any thread.
    const TextureAtlasLayout* GetLayoutPresets();
    // The entry of the index, inserted (without an atlas) at its sorted place when absent.
    Entry& GetEntry(int32_t index);
    // Held while the set's atlases change or their material references are counted: asset
    // workers make and drop material sets while the main thread steps the atlases.
    static std::recursive_mutex& AtlasMutex();
    // An atlas holding every material of the list: a resident one, one it fits into, or a new
    // one. Null for an empty list, and for a list that does not fit even an empty atlas
    // (unfit is then set; the fresh atlas is dropped).
    std::shared_ptr<TextureAtlas> AcquireAtlas(const AtlasKind* kind, const MaterialRefList& refs,
                                               bool* unfit = nullptr);
    void BuildAll();
    void ReleaseDeviceResources();
    // The anisotropic-filtering preference: levels 1 to 4 give a maximum anisotropy of 2, 4, 8
    // and 16 (any other level 1) on the default sampler states; the atlases are released and
    // built again to take it.
    void ApplyAnisotropicFiltering(int32_t level);
    static float MaxAnisotropyForLevel(int32_t level);
    // Frame steps of the atlases whose textures exist; drops atlases nobody uses.
    void UpdateAtlases();
    void Clear();

    void CreatePlaceholderBuffers(const MaterialSettingsBlock& oneLevel, const MaterialSettingsBlock& twoLevel);
    const PixelUnpackBuffer_OGL* PlaceholderBuffer(int32_t twoLevel) const { return &m_placeholderBuffers[twoLevel]; }
    const std::vector<Entry>& Entries() const { return m_entries; }
    const MaterialTable* Materials() const { return m_materialTable; }

private:
    const MaterialTable* m_materialTable = nullptr;
    TextureManager* m_owner = nullptr;
    TextureAtlasLayout m_layouts[TextureAtlasLayout::kPresetCount + 1];
    std::once_flag m_layoutsOnce;
    std::vector<Entry> m_entries;
    PixelUnpackBuffer_OGL m_placeholderBuffers[2];
};

}  // namespace mrv
