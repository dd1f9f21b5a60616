// Set atlases' GPU side: the format for the device and texturing level, the colour and
// "MaterialSettings" textures, the four built-in textures and materials, and the rebuild
// that re-derives every material after a release or a quality change.
#include <algorithm>
#include <map>
#include <mutex>

#include "client/renderer/materials/Texture2D.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureManager.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/device/RenderStates.h"

namespace mrv {

namespace {

// Built-in textures -1..-4: the RGBA8 texel and the DXT5 and ETC2 blocks of each.
struct BuiltinPattern {
    // One repeat unit per format: four bytes for a texel, or sixteen for a 4 x 4 block. FillBuffer
    // repeats the unit, so the region gets a single uniform pattern at every level.
    uint8_t rgba[4];
    uint8_t dxt5[16];
    uint8_t etc2[16];
};

// Indexed by pattern j, which belongs to texture id -(j + 1). The order must match the regions
// laid out by ReserveBuiltinRegions.
constexpr BuiltinPattern kBuiltinPatterns[4] = {
    {{255, 255, 255, 255},
     {0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa},
     {0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0xf8, 0xf8, 0x02, 0x00, 0x00, 0x00, 0x00}},
    {{0, 128, 255, 128},
     {0x80, 0x81, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xe0, 0x03, 0xaa, 0xaa, 0xaa, 0xaa},
     {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x88, 0x88, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff}},
    {{0, 255, 0, 0},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xe0, 0x07, 0xe0, 0x07, 0xaa, 0xaa, 0xaa, 0xaa},
     {0xff, 0x10, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24, 0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0x00, 0x00}},
    {{255, 255, 255, 0},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xaa, 0xaa, 0xaa, 0xaa},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8, 0xf8, 0xf8, 0x02, 0x00, 0x00, 0x00, 0x00}},
};

// The built-in materials: texture ids and settings slot.
struct BuiltinMaterial {
    int32_t id;
    int32_t textures[3];
    int32_t slot;
};
// Materials -1 and -3 share their textures, as do -2 and -4; the pairs differ in the record that
// BuiltinRecord gives them. Slots 0 to 3 must be the ones that ReserveBuiltinRegions marks as
// used.
constexpr BuiltinMaterial kBuiltinMaterials[4] = {
    {-1, {-1, -2, -3}, 0}, {-2, {-4, -2, -3}, 1}, {-3, {-1, -2, -3}, 2}, {-4, {-4, -2, -3}, 3}};

MaterialRecord BuiltinRecord(int32_t id)
{
    // Ids -1 and -2 get the one-level record, -3 and -4 the two-level one.
    return id >= -2 ? MaterialRecord::DefaultOneLevel(id) : MaterialRecord::DefaultTwoLevel(id);
}

// Fill buffers by (format flags without sRGB, pattern), grown as needed, shared by every atlas.
std::mutex g_fillMutex;
std::map<std::pair<uint32_t, int32_t>, std::vector<uint8_t>> g_fillBuffers;

const std::vector<uint8_t>& FillBuffer(uint32_t flags, int32_t pattern, size_t bytes)
{
    std::lock_guard<std::mutex> lock(g_fillMutex);
    // The sRGB bit is left out of the key because it does not change the bytes. A map keeps
    // references to its other buffers valid when a new key is added.
    std::vector<uint8_t>& buffer = g_fillBuffers[{flags & ~TextureAtlas::kFormatSrgb, pattern}];
    if (buffer.size() < bytes) {
        const BuiltinPattern& p = kBuiltinPatterns[pattern];
        const bool compressed = (flags & TextureAtlas::kCompressedFormats) != 0;
        const uint8_t* unit = (flags & TextureAtlas::kFormatEtc2) ? p.etc2 : compressed ? p.dxt5 : p.rgba;
        const size_t unitBytes = compressed ? 16 : 4;
        // Growing rewrites the whole buffer from its first byte; a request that is no larger than
        // the buffer reuses it. Callers may therefore get more bytes than they asked for.
        buffer.resize(bytes);
        for (size_t i = 0; i < bytes; ++i) buffer[i] = unit[i % unitBytes];
    }
    return buffer;
}

int32_t LevelCount(int32_t side, bool compressed)
{
    int32_t levels = 0;
    // Block formats are counted down to 4 x 4, then two more levels are added for 2 x 2 and 1 x 1.
    // A side of 64 gives 5 + 2 = 7 compressed levels, the same as the 7 counted directly without
    // compression.
    for (int32_t s = side; compressed ? (s >= 4 && s % 4 == 0) : s >= 1; s >>= 1) ++levels;
    return compressed ? levels + 2 : levels;
}

}  // namespace

uint32_t TextureAtlas::ChooseFormatFlags() const
{
    const RenderDevice_OGL* device = GetRenderDevice();
    const bool s3tc = device != nullptr && device->m_hasS3TC;
    const bool etc2 = device != nullptr && device->m_hasETC2;
    uint32_t flags = 0;
    // Kind 1 is uncompressed on any device. For the other kind, an owned atlas prefers DXT5, then
    // ETC2, and falls back to RGBA8 without either or at quality level 2. An atlas without owner
    // goes by its border mode and can end up with 0, meaning no format.
    if (m_kind->value == 1) {
        flags = kFormatRgba8;
    } else if (m_owner != nullptr) {
        flags = (!s3tc && !etc2) || TextureQualityLevel() == 2 ? kFormatRgba8 : s3tc ? kFormatDxt5 : kFormatEtc2;
    } else if (m_grid.Mode() == 0) {
        flags = kFormatRgba8;
    } else {
        flags = s3tc ? kFormatDxt5 : etc2 ? kFormatEtc2 : 0;
    }
    // Per-thread atlases have index -1, so they never get the sRGB bit.
    if (flags != 0 && m_index >= 0 && device != nullptr && device->m_hasSRGB) flags |= kFormatSrgb;
    return flags;
}

PixelFormat TextureAtlas::HalFormat(uint32_t f)
{
    const bool srgb = (f & kFormatSrgb) != 0;
    // The first matching bit wins, and here the device format comes before Rgb8 and Rgba8. It has
    // no sRGB variant, so the sRGB bit has no effect on it.
    if (f & kFormatDxt1) return srgb ? 26 : 25;
    if (f & kFormatDxt5) return srgb ? 28 : 27;
    if (f & kFormatEtc2) return srgb ? 32 : 31;
    if (f & kFormatDevice) return 24;
    if (f & kFormatRgb8) return srgb ? 17 : 16;
    if (f & kFormatRgba8) return srgb ? 8 : 7;
    return kPixelFormatNone;
}

void TextureAtlas::ReserveBuiltinRegions()
{
    m_formatFlags = ChooseFormatFlags();
    // Width of one bordered built-in square in cells. With a border of 1 it is 4 + 2 = 6, so the
    // four regions start at columns 0, 6, 12 and 18 of the first row.
    const int32_t k = m_unit + 2 * Border();
    const int32_t size = m_unit * CellSize();
    for (int32_t j = 0; j < kBuiltinCount; ++j) {
        const int32_t id = -(j + 1);
        AtlasTextureRegion region;
        region.textureId = id;
        region.x = j * k;
        region.y = 0;
        region.size = size;
        // The reference count stays 0, yet the region is not collected: AddMaterialReference,
        // ReleaseMaterial and the rebuild queue no negative ids for release.
        m_regions[id] = region;
        m_grid.Mark(0, id, size, uint32_t(j * k), 0);
    }
    for (const BuiltinMaterial& b : kBuiltinMaterials) {
        AtlasMaterialEntry entry;
        entry.materialId = b.id;
        std::copy(std::begin(b.textures), std::end(b.textures), entry.textures);
        entry.slot = b.slot;
        m_materials[b.id] = entry;
    }
    m_slotUsed.assign(kSlotCount, 0);
    // These slots are taken up front so that FirstFreeSlot cannot give a built-in material's slot
    // to another one.
    for (int32_t s = 0; s < kBuiltinCount; ++s) m_slotUsed[size_t(s)] = 1;
    m_usedSlotCount += kBuiltinCount;
}

void TextureAtlas::GetBuiltinMaterialRegions(int32_t materialId, int32_t x[3], int32_t y[3], int32_t sizes[3]) const
{
    const auto found = materialId < 0 && materialId >= -kBuiltinCount ? m_materials.find(materialId) : m_materials.end();
    const AtlasMaterialEntry* entry = found != m_materials.end() ? &found->second : nullptr;
    for (int p = 0; p < 3; ++p) {
        // Zeros are the answer for an id outside -1 to -4 and for a texture without a region.
        x[p] = y[p] = sizes[p] = 0;
        if (entry == nullptr) continue;
        const auto region = m_regions.find(entry->textures[p]);
        if (region == m_regions.end()) continue;
        // Regions store the bordered corner, so the border is added to reach the inner area. The
        // stored size is in texels and is divided back to cells.
        x[p] = region->second.x + Border();
        y[p] = region->second.y + Border();
        sizes[p] = region->second.size / CellSize();
    }
}

void TextureAtlas::FillBuiltinRegion(AsyncTexture2D& texture, uint32_t formatFlags, int32_t pattern, int32_t cellX,
                                     int32_t side)
{
    const bool compressed = (formatFlags & kCompressedFormats) != 0;
    uint64_t texels = 0;
    int32_t levels = 0;
    for (int32_t s = side; compressed ? s >= 4 : s >= 1; s >>= 1, ++levels) texels += uint64_t(s) * uint64_t(s);
    if (compressed) {
        // The 2 x 2 and 1 x 1 levels each still take a full 16-texel block. A compressed side of
        // 16 needs 256 + 64 + 16 + 32 = 368 texels, which is 368 bytes at 8 bits per texel, in 5
        // levels.
        texels += 32;
        levels += 2;
    }
    const uint32_t bits = compressed ? ((formatFlags & kFormatDxt1) ? 4 : 8) : (formatFlags & kFormatRgb8) ? 24 : 32;
    const std::vector<uint8_t>& fill = FillBuffer(formatFlags, pattern, size_t(texels * bits / 8));
    // The side passed by Build includes the border, so the fill covers the border texels as well
    // as the inner square.
    UploadTextureLevels(texture, compressed, 1, cellX * CellSize(), 0, side, side, fill.data(), fill.size(), levels);
}

bool TextureAtlas::CreateAtlasTexture(AsyncTexture2D& texture, int32_t width, int32_t height, int32_t levels,
                                      bool mipmapped, bool colourSampler, uint32_t formatFlags, int32_t levelLimit)
{
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = int32_t(HalFormat(formatFlags));
    desc.levels = levels;
    desc.maxLevels = levels > 1 ? levelLimit : 0;
    desc.generateMipmaps = mipmapped;
    // Created without pixels; contents arrive through later uploads. The sampler is set only once
    // the texture exists.
    if (!texture.Create(desc, nullptr, 0)) return false;
    DefaultRenderStates& states = GetDefaultRenderStatesOrCreate();
    ApplyTextureSampler(texture, colourSampler ? states.m_anisoTrilinearClampSampler : states.m_pointClampSampler);
    return true;
}

bool TextureAtlas::CreateTextures()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    if (device == nullptr) return false;
    const bool compressed = (m_formatFlags & kCompressedFormats) != 0;
    const TextureAtlasLayout& layout = m_grid.Layout();
    // The grid keeps its full virtual size, while the level shift halves the real texture once per
    // step: 4096 with a shift of 1 becomes 2048.
    const int32_t side = VirtualSize() >> LevelShift();
    const int32_t levels = LevelCount(side, compressed);
    const int32_t member = compressed ? 1 : 0;
    // Without either shader LOD feature the limit stays at one level. Otherwise it comes from the
    // layout, which holds separate limits for compressed and uncompressed formats.
    int32_t cap = 1;
    if (device->m_hasShaderTextureLod) {
        cap = layout.m_levelLimits[member];
    } else if (device->m_hasShaderTextureLod2) {
        cap = layout.m_levelLimitsAlt[member];
    }
    // The shifted texture starts that many levels further down, so its limit shrinks by the same
    // number. A limit of 2 with a shift of 2 gives 0, which the max below raises to 1.
    if (cap > 1) cap -= LevelShift();
    if (!CreateAtlasTexture(m_colourTexture, side, side, levels, levels > 1, true, m_formatFlags,
                            std::min(levels, std::max(cap, 1)))) {
        return false;
    }
    // The settings texture is never sRGB.
    if (!CreateAtlasTexture(m_settingsTexture, kSettingsSide, kSettingsSide, 1, false, false, kFormatRgba8, 1)) {
        // Both textures exist or neither does, so a failed build leaves no colour texture without
        // settings.
        m_colourTexture.Release();
        return false;
    }
    return true;
}

bool TextureAtlas::UsesPlaceholderBuffers()
{
    const RenderDevice_OGL* device = GetRenderDevice();
    const DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    // On Qualcomm the buffers are avoided while the main context has to record. Build then makes a
    // render target over the settings texture as the other route for placeholders.
    return device != nullptr && device->m_hasPixelBuffers &&
           !(device->m_gpuVendor == GpuVendor::Qualcomm && main != nullptr && main->MustRecord());
}

void TextureAtlas::ReleaseDeviceResources()
{
    // The target was made from the settings texture, so it goes first. The checks allow repeated
    // calls, such as a release followed by the destructor.
    if (m_copyTarget != nullptr) {
        m_copyTarget->ReleaseGLObjects();
        m_copyTarget.reset();
    }
    if (m_colourTexture.IsCreated()) m_colourTexture.Release();
    if (m_settingsTexture.IsCreated()) m_settingsTexture.Release();
}

bool TextureAtlas::RederiveMaterial(AtlasMaterialEntry& entry)
{
    MaterialRefList one;
    if (const MaterialTable* table = Table()) {
        table->AppendMaterial(one, entry.materialId, 1);
    } else {
        one.Append(MaterialRecord(), 1);
    }
    const MaterialRef& ref = one[0];
    for (int p = 0; p < 3; ++p) {
        const int32_t h = entry.textures[p];
        // Size 0 means the material has no such texture at the current level, which is treated as
        // id -1.
        const int32_t l = ref.sizes[p] != 0 ? ref.textures[p] : -1;
        if (h == l || (h < 0 && l < 0)) continue;
        if (h >= 0) {
            const auto old = m_regions.find(h);
            if (old != m_regions.end() && old->second.refCount > 0) {
                // The material leaves the old texture with its whole count at once. If the texture
                // had 5 references and the material 3, then 2 remain and it stays; at 0 it is
                // queued for CollectGarbage.
                old->second.refCount -= entry.refCount;
                if (old->second.refCount <= 0) {
                    old->second.refCount = 0;
                    m_releasedTextures.push_back(h);
                }
            }
        }
        // Cleared before the new texture is placed. If no square is free, the entry does not name
        // a texture it holds no count on, and the clean-up in Build touches only what it still
        // holds.
        entry.textures[p] = -1;
        if (l < 0) continue;
        if (const auto have = m_regions.find(l); have != m_regions.end()) {
            have->second.refCount += entry.refCount;
        } else {
            // The new region starts with the material's full count, so later releases balance. It
            // is marked pending because its image has not been uploaded.
            if (PlaceRegion(l, ref.sizes[p], entry.refCount, 0) == nullptr) return false;
            m_pendingTextures[l] = 0;
            m_retryPending = true;
        }
        entry.textures[p] = l;
    }
    const MaterialTable* table = Table();
    const MaterialRecord record = table != nullptr ? table->Get(entry.materialId) : MaterialRecord();
    // The slot gets a placeholder of the right level kind until the real block, now pending, is
    // written.
    QueuePlaceholderSettings(entry.slot, record.twoLevel != 0);
    m_pendingSettings[entry.materialId] = MaterialBlock(entry, record);
    return true;
}

void TextureAtlas::Build()
{
    ++m_builds;
    m_formatFlags = ChooseFormatFlags();
    // Without a format, an owner or the textures, the GPU part is skipped, but the tables below
    // are still brought up to date.
    if (m_formatFlags != 0 && m_owner != nullptr && CreateTextures()) {
        const int32_t k = m_unit + 2 * Border();
        for (int32_t j = 0; j < kBuiltinCount; ++j) FillBuiltinRegion(m_colourTexture, m_formatFlags, j, j * k, k * CellSize());
        if (!UsesPlaceholderBuffers()) {
            auto target = MakeSharedRenderTarget();
            if (target->CreateFromTextures({&m_settingsTexture}, nullptr, 0, 0, 0).value) m_copyTarget = target;
        }
        for (const BuiltinMaterial& b : kBuiltinMaterials) {
            // Built-in settings are written here directly, because the loop over ids below skips
            // negative ones and never queues them.
            WriteSettingsBlock(b.slot, MaterialBlock(m_materials.at(b.id), BuiltinRecord(b.id)), 1);
        }
        m_owner->AtlasSet().CreatePlaceholderBuffers(
            MaterialBlock(m_materials.at(-2), BuiltinRecord(-2)), MaterialBlock(m_materials.at(-4), BuiltinRecord(-4)));
    }
    // Collecting first returns the squares of unreferenced textures, so materials that change
    // textures below have room, and spares the work of re-deriving materials about to go.
    CollectGarbage();
    std::vector<int32_t> ids;
    for (const auto& [id, entry] : m_materials) {
        if (id >= 0) ids.push_back(id);
    }
    for (const int32_t id : ids) {
        AtlasMaterialEntry& entry = m_materials.at(id);
        // With no room left the material is dropped: its references are released one by one, which
        // also takes them off its textures.
        if (!RederiveMaterial(entry)) {
            while (entry.refCount > 0) ReleaseMaterial(id);
            // Queued explicitly, because a material whose count was already 0 never enters the
            // release loop. CollectGarbage tests the counts, so textures that other materials
            // still reference survive.
            m_releasedMaterials.push_back(id);
            for (const int32_t t : entry.textures) {
                if (t >= 0) m_releasedTextures.push_back(t);
            }
        }
    }
    CollectGarbage();
    for (const auto& [id, region] : m_regions) {
        // The tables outlive the GL textures, so images uploaded before the rebuild have to be
        // fetched and uploaded again.
        if (id >= 0) m_pendingTextures[id] = 0;
    }
    m_retryPending = true;
}

}  // namespace mrv
