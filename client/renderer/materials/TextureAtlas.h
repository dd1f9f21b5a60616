// Texture atlases: one large colour texture into which the textures of material lists are
// copied as bordered square regions, and the "MaterialSettings" texture with one 3 x 4 block
// per material. Set atlases belong to the texture manager's atlas set and own GPU textures;
// per-thread atlases have none and only test whether materials fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/renderer/materials/AtlasCellGrid.h"
#include "client/renderer/materials/MaterialSettingsBlock.h"
#include "client/renderer/materials/MaterialTable.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {

class TextureManager;

struct AtlasKind {
    int32_t value;
    static const AtlasKind kValues[2];
};

struct AtlasTextureRegion {
    int32_t textureId = -1;
    int32_t x = 0;  // bordered top-left, in cells
    int32_t y = 0;
    int32_t size = 0;  // inner size in texels
    int32_t refCount = 0;
    uint8_t isNew = 0;
};

struct AtlasMaterialEntry {
    int32_t materialId = -1;
    int32_t textures[3] = {-1, -1, -1};
    int32_t slot = 0;
    int32_t refCount = 0;
    uint8_t dirty = 0;
    uint8_t sync = 0;
};

// Where AllocateMaterials put each texture of a reference: bordered top-left in cells (-1
// without a region) and the size when this call placed it (else 0).
struct AtlasPlacement {
    int32_t x[3] = {-1, -1, -1};
    int32_t y[3] = {-1, -1, -1};
    int32_t newSize[3] = {0, 0, 0};
};

class TextureAtlas : public IFrameListener {
public:
    static constexpr int32_t kUnit = 4;
    static constexpr int32_t kSlotCount = 1344;
    static constexpr int32_t kSlotsPerRow = 42;
    static constexpr int32_t kSettingsSide = 128;
    static constexpr int32_t kBuiltinCount = 4;
    static constexpr int32_t kSettleFrames = 9;
    static constexpr int32_t kSettledAfter = 4;
    static constexpr size_t kEstimateLimit = 1343;
    // Cells at the grid's edge kept from allocation; the grid reserves none.
    static constexpr int32_t kReservedCells = 0;
    static constexpr uint32_t kFormatDxt1 = 0x01, kFormatDxt5 = 0x02, kFormatEtc2 = 0x04, kFormatDevice = 0x08,
                              kFormatRgb8 = 0x10, kFormatRgba8 = 0x20, kFormatSrgb = 0x80;
    static constexpr uint32_t kCompressedFormats = kFormatDxt1 | kFormatDxt5 | kFormatEtc2;

    // A set atlas (owner given: registered as frame listener, reserved and built) or a
    // per-thread one (no owner, index -1).
    TextureAtlas(TextureManager* owner, int32_t index, const TextureAtlasLayout& layout, const AtlasKind* kind,
                 uint8_t mode);
    ~TextureAtlas() override;
    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

    // The calling thread's atlas of the kind, made on first use.
    static TextureAtlas* GetThreadInstance(const TextureAtlasLayout& layout, const AtlasKind* kind, uint8_t mode);

    void ReserveBuiltinRegions();
    // (Re)creates the GPU side and re-derives every material for the current texturing level.
    void Build();
    bool AllocateMaterials(std::vector<AtlasPlacement>* records, const MaterialRefList& refs);
    bool AddMaterials(const MaterialRefList& refs);
    void AddMaterialReference(int32_t materialId);
    void ReleaseMaterial(int32_t materialId);
    void CollectGarbage();
    // x + 256 y of the material's settings slot.
    bool GetSettingsSlotXY(int32_t materialId, uint16_t& xy) const;
    bool AreTexturesReady(const MaterialRefList& refs) const;
    // The quick test whether the list's textures could fit: more squares of the list's largest
    // texture fit the grid than the list has textures (plus three). False past 1343 entries.
    bool EstimateFit(const MaterialRefList& refs) const;
    // The merge tests' placement: from a fresh scan of the grid, places every material of the list
    // that has no slot yet; on the first failure the atlas is emptied (AllocateMaterials without
    // records) and the answer is false.
    bool PlaceMaterials(const MaterialRefList& refs);
    void OnEndFrame() override;
    // The texture manager's per-frame work for this atlas (only while its textures exist).
    void FrameStep();
    // Drops pending uploads and both GL textures; the tables stay.
    void ReleaseDeviceResources();
    bool TexturesExist() const { return m_colourTexture.IsCreated() && m_settingsTexture.IsCreated(); }

    void UploadTextureLevels(AsyncTexture2D& texture, bool compressed, uint8_t mode, int32_t x, int32_t y,
                             int32_t width, int32_t height, const uint8_t* data, size_t length, int32_t levels);
    void QueuePlaceholderSettings(int32_t slot, bool twoLevel);
    void WritePlaceholderSettings(int32_t slot, bool twoLevel);
    // Inner cell positions and sizes in cells of a built-in material's three textures.
    void GetBuiltinMaterialRegions(int32_t materialId, int32_t x[3], int32_t y[3], int32_t sizes[3]) const;

    // The colour texture's format flags for the kind, owner, mode and device.
    uint32_t ChooseFormatFlags() const;
    static PixelFormat HalFormat(uint32_t formatFlags);

    int32_t Index() const { return m_index; }
    const AtlasKind* Kind() const { return m_kind; }
    uint32_t FormatFlags() const { return m_formatFlags; }
    const AtlasCellGrid& Grid() const { return m_grid; }
    int32_t CellSize() const { return m_grid.Layout().m_cellSize; }
    int32_t CellsPerRow() const { return m_grid.Layout().m_cellsPerRow; }
    int32_t Border() const { return m_grid.Border(); }
    int32_t LevelShift() const { return m_grid.Layout().m_levelShift; }
    int32_t VirtualSize() const { return m_grid.TextureSize(); }
    uint8_t BorderMode() const { return m_grid.Mode(); }
    int32_t UsedSlotCount() const { return m_usedSlotCount; }
    AsyncTexture2D& ColourTexture() { return m_colourTexture; }
    AsyncTexture2D& SettingsTexture() { return m_settingsTexture; }
    const std::unordered_map<int32_t, AtlasTextureRegion>& Regions() const { return m_regions; }
    const std::unordered_map<int32_t, AtlasMaterialEntry>& Materials() const { return m_materials; }
    const std::unordered_map<int32_t, uint8_t>& PendingTextures() const { return m_pendingTextures; }
    const std::map<int32_t, int32_t>& SettlingTextures() const { return m_settlingTextures; }
    const std::unordered_map<int32_t, MaterialSettingsBlock>& PendingSettings() const { return m_pendingSettings; }
    const std::vector<int32_t>& PlaceholderQueue() const { return m_placeholderQueue; }
    const std::shared_ptr<RenderTarget_OGL>& CopyTarget() const { return m_copyTarget; }
    // Texture uploads issued so far (built-in fills included).
    uint64_t UploadCount() const { return m_uploads; }
    uint32_t BuildCount() const { return m_builds; }

private:
    int32_t FirstFreeSlot() const;
    // A new region of the texture in the first free square, its cells marked with the new
    // flag; null when no square is free.
    const AtlasTextureRegion* PlaceRegion(int32_t id, int32_t size, int32_t refCount, uint8_t isNew);
    // Frees a region's cells and moves the grid's scan memory.
    void FreeRegionCells(const AtlasTextureRegion& region);
    void ClearNewFlags(AtlasTextureRegion& region);
    // Fetches and uploads a region's image; false while it is not available (or refused).
    bool UploadRegionImage(const AtlasTextureRegion& region, uint8_t mode);
    void WriteSettingsBlock(int32_t slot, const MaterialSettingsBlock& block, uint8_t mode);
    // Builds a material's block from its record and its texture regions.
    MaterialSettingsBlock MaterialBlock(const AtlasMaterialEntry& entry, const MaterialRecord& record) const;
    const MaterialTable* Table() const;
    bool CreateTextures();
    // Placeholders go through pixel-unpack buffers (else through the copy target).
    static bool UsesPlaceholderBuffers();
    // One of the atlas's textures; colourSampler picks default sampler state 7, else 1.
    bool CreateAtlasTexture(AsyncTexture2D& texture, int32_t width, int32_t height, int32_t levels, bool mipmapped,
                            bool colourSampler, uint32_t formatFlags, int32_t levelLimit);
    void FillBuiltinRegion(AsyncTexture2D& texture, uint32_t formatFlags, int32_t pattern, int32_t cellX,
                           int32_t side);
    // Re-derives one material for the current level; false when a new texture found no room.
    bool RederiveMaterial(AtlasMaterialEntry& entry);

    int32_t m_unit = kUnit;
    TextureManager* m_owner;
    int32_t m_index;
    const AtlasKind* m_kind;
    AtlasCellGrid m_grid;
    uint32_t m_formatFlags = 0;
    std::unordered_map<int32_t, AtlasTextureRegion> m_regions;
    std::unordered_map<int32_t, AtlasMaterialEntry> m_materials;
    std::unordered_map<int32_t, uint8_t> m_pendingTextures;
    std::map<int32_t, int32_t> m_settlingTextures;
    bool m_retryPending = false;
    AsyncTexture2D m_colourTexture{"TextureAtlas"};
    AsyncTexture2D m_settingsTexture{"MaterialSettings"};
    // Over the settings texture, for placeholder copies where pixel-unpack buffers are not used.
    std::shared_ptr<RenderTarget_OGL> m_copyTarget;
    std::vector<int32_t> m_releasedMaterials;
    std::vector<int32_t> m_releasedTextures;
    std::unordered_map<int32_t, MaterialSettingsBlock> m_pendingSettings;
    std::vector<uint8_t> m_slotUsed;
    int32_t m_usedSlotCount = 0;
    std::vector<int32_t> m_placeholderQueue;
    uint64_t m_uploads = 0;
    uint32_t m_builds = 0;
    std::unordered_set<int32_t> m_refused;  // textures whose image was refused (logged once)
};

}  // namespace mrv
