// Set atlases: pixels and settings blocks reach the GPU without a shader ever seeing a
// half-written material; readiness of material lists.
#include <algorithm>
#include <cstdlib>

#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureAtlasSet.h"
#include "client/renderer/materials/TextureManager.h"
#include "core/log/Logger.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/GLApi.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

namespace {

constexpr int32_t kAtlasUsage = 0;
constexpr PixelFormat kSettingsFormat = 7;

// Levels of a w x h image at (x, y) an upload writes, and the bytes they take.
struct LevelWalk {
    // Counts from level 0 of the image, including levels that UploadTextureLevels later skips.
    int32_t levels = 0;
    uint64_t bytes = 0;
};

// With levels above 0 the count is taken as given and length is ignored, so the caller must
// compare bytes with the real size. With levels at 0 or below the walk goes on while the next
// level still fits into length. Either way it ends when a side reaches 0.
LevelWalk WalkLevels(bool compressed, int32_t x, int32_t y, int32_t w, int32_t h, int32_t levels, uint64_t length)
{
    LevelWalk walk;
    for (int32_t i = 0; i < 32; ++i) {
        if (levels > 0 && i >= levels) break;
        const int32_t lw = w >> i, lh = h >> i;
        if (lw <= 0 || lh <= 0) break;
        // Compressed levels are made of 4 x 4 blocks, so position and size must all be multiples
        // of 4. A 64 x 64 image at (0, 0) gives 64, 32, 16, 8 and 4, five levels, and stops at 2.
        // At (8, 0) it stops after two levels, since 8 >> 2 is 2.
        if (compressed && (((x >> i) | (y >> i) | lw | lh) & 3) != 0) break;
        // Compressed data takes one byte per pixel (16 per 4 x 4 block), other data four.
        const uint64_t size = uint64_t(lw) * uint64_t(lh) * (compressed ? 1u : 4u);
        if (levels <= 0 && walk.bytes + size > length) break;
        walk.bytes += size;
        ++walk.levels;
    }
    return walk;
}

}  // namespace

// Drops the first LevelShift() levels of the image and writes the rest from texture level 0 up.
// With a shift of 1, a 256 x 256 image skips its first level, and the 128 x 128 level goes to
// texture level 0 at half the position. The write count is limited by both the levels left and the
// levels the texture has.
void TextureAtlas::UploadTextureLevels(AsyncTexture2D& texture, bool compressed, uint8_t /*mode*/, int32_t x,
                                       int32_t y, int32_t width, int32_t height, const uint8_t* data, size_t length,
                                       int32_t levels)
{
    const int32_t d = LevelShift();
    const LevelWalk walk = WalkLevels(compressed, x, y, width, height, levels, length);
    const int32_t limit = std::min(walk.levels - d, texture.GetLevelCount());
    const PixelFormat format = PixelFormat(texture.GetDesc().format);
    uint64_t offset = 0;
    int32_t written = 0;
    for (int32_t i = 0; i < walk.levels && written < limit; ++i) {
        const int32_t lw = width >> i, lh = height >> i;
        const uint64_t size = uint64_t(lw) * uint64_t(lh) * (compressed ? 1u : 4u);
        if (offset + size > length) break;
        if (i >= d) {
            texture.UpdateRegion(i - d, x >> i, y >> i, lw, lh, format, data + offset);
            ++written;
        }
        // Skipped levels advance the offset too, because their bytes still come before the ones
        // that are written.
        offset += size;
    }
    ++m_uploads;
}

// Returns false both when the pixels are not there yet and when the image does not match.
// AddMaterials and FrameStep treat the two alike: the texture stays pending and is tried again.
bool TextureAtlas::UploadRegionImage(const AtlasTextureRegion& region, uint8_t mode)
{
    if (m_owner == nullptr || !TexturesExist()) return false;
    const std::shared_ptr<const TextureData> image = m_owner->GetAtlasPixels(kAtlasUsage, region.textureId, m_formatFlags);
    if (image == nullptr || image->data.empty()) return false;
    const int32_t c = CellSize();
    // Region positions are in cells, while size is in pixels without the border. With 16-pixel
    // cells, a border of 1 and a size of 64, the side is (4 + 2) * 16 = 96.
    const int32_t side = (region.size / c + 2 * Border()) * c;
    const bool compressed = (m_formatFlags & kCompressedFormats) != 0;
    const LevelWalk walk = WalkLevels(compressed, region.x * c, region.y * c, side, side, int32_t(image->levels),
                                      image->data.size());
    // For an image that gives no level count this walk has no byte limit, so it yields the full
    // chain. An image that stops short of it is refused instead of leaving the small levels
    // unwritten.
    const uint64_t needed = WalkLevels(compressed, region.x * c, region.y * c, side, side, int32_t(image->levels),
                                       UINT64_MAX).bytes;
    if (int32_t(image->width) != side || int32_t(image->height) != side || walk.levels == 0 ||
        image->data.size() < needed) {
        // The set only keeps the message from being logged on every retry; it does not stop the
        // retries.
        if (m_refused.insert(region.textureId).second) {
            Logger::Instance().Printf(
                "TextureAtlas: texture %d refused: a %u x %u image of %zu bytes for a bordered square of %d "
                "(%llu bytes)",
                region.textureId, image->width, image->height, image->data.size(), side,
                static_cast<unsigned long long>(needed));
        }
        return false;
    }
    UploadTextureLevels(m_colourTexture, compressed, mode, region.x * c, region.y * c, side, side,
                        image->data.data(), image->data.size(), int32_t(image->levels));
    return true;
}

// Clears the mark on the region and on each grid cell it covers, so a later AddMaterials does not
// upload it again. Cells beyond the grid edge are skipped.
void TextureAtlas::ClearNewFlags(AtlasTextureRegion& region)
{
    region.isNew = 0;
    const uint32_t span = m_grid.Span(region.size);
    for (uint32_t y = uint32_t(region.y); y < uint32_t(region.y) + span && y < m_grid.Dimension(); ++y) {
        for (uint32_t x = uint32_t(region.x); x < uint32_t(region.x) + span && x < m_grid.Dimension(); ++x) {
            m_grid.Cell(x, y).flag = 0;
        }
    }
}

MaterialSettingsBlock TextureAtlas::MaterialBlock(const AtlasMaterialEntry& entry, const MaterialRecord& record) const
{
    // Only a valid record is packed; the layout still follows its level.
    MaterialSettingsBlock block = MaterialSettingsBlock::Empty(record.twoLevel != 0);
    if (record.valid != 0) block.SetMaterial(record);
    const int32_t b = Border();
    const int32_t c = CellSize();
    int32_t x[3], y[3], sizes[3];
    for (int p = 0; p < 3; ++p) {
        const int32_t id = entry.textures[p];
        // No texture (-1, or a texture without a region) samples the position's built-in
        // texture; the built-in materials name their built-in textures themselves.
        auto region = m_regions.find(id == -1 ? -(p + 1) : id);
        if (region == m_regions.end()) region = m_regions.find(-(p + 1));
        if (region == m_regions.end()) {
            x[p] = y[p] = sizes[p] = 0;
            continue;
        }
        // The position moves past the border to the first cell of real pixels, and the size is
        // passed in cells.
        x[p] = region->second.x + b;
        y[p] = region->second.y + b;
        sizes[p] = c > 0 ? region->second.size / c : 0;
    }
    block.SetTextureSlots(x, y, sizes);
    return block;
}

void TextureAtlas::WriteSettingsBlock(int32_t slot, const MaterialSettingsBlock& block, uint8_t /*mode*/)
{
    // Slots lie on a grid 3 texels wide and 4 high. Slot 1 starts at (3, 0), and slot kSlotsPerRow
    // at (0, 4).
    m_settingsTexture.UpdateRegion(0, 3 * (slot % kSlotsPerRow), 4 * (slot / kSlotsPerRow),
                                   MaterialSettingsBlock::kWidth, MaterialSettingsBlock::kHeight, kSettingsFormat,
                                   block.Data());
}

// Places the whole list or returns false before anything is uploaded. Each dirty material then
// gets its real settings block only if none of its textures is pending. Otherwise its slot shows a
// placeholder, and the real block waits in m_pendingSettings for FrameStep.
bool TextureAtlas::AddMaterials(const MaterialRefList& refs)
{
    std::vector<AtlasPlacement> records;
    if (!AllocateMaterials(&records, refs)) return false;
    const MaterialTable* table = Table();
    const MaterialRecord fallback;
    for (const MaterialRef& ref : refs.Refs()) {
        const auto found = m_materials.find(ref.materialId);
        if (found == m_materials.end() || found->second.dirty == 0) continue;
        AtlasMaterialEntry& entry = found->second;
        // Cleared before the uploads, so a material listed twice is handled once. Failed uploads
        // are tracked by m_pendingTextures, not by this flag.
        entry.dirty = 0;
        bool complete = true;
        for (const int32_t id : entry.textures) {
            if (id < 0) continue;
            const auto region = m_regions.find(id);
            if (region == m_regions.end()) continue;
            if (region->second.isNew != 0) {
                ClearNewFlags(region->second);
                if (!UploadRegionImage(region->second, entry.sync)) {
                    m_pendingTextures[id] = entry.sync;
                    m_retryPending = true;
                }
            }
            // A region another material of the list left pending is not there yet either.
            if (m_pendingTextures.count(id) != 0) complete = false;
        }
        const MaterialRecord& record = table != nullptr ? table->Get(ref.materialId) : fallback;
        const MaterialSettingsBlock block = MaterialBlock(entry, record);
        if (complete) {
            WriteSettingsBlock(entry.slot, block, entry.sync);
        } else {
            QueuePlaceholderSettings(entry.slot, record.twoLevel != 0);
            m_pendingSettings[entry.materialId] = block;
        }
    }
    return true;
}

// Writes at once only when the main context is inside a frame or recording and the textures exist;
// otherwise FrameStep does it later. The sign of the queued number carries the level: 5 means slot
// 5 with one level, -5 the same slot with two. Slot 0 has no negative form, so it can only stand
// for one level.
void TextureAtlas::QueuePlaceholderSettings(int32_t slot, bool twoLevel)
{
    const RenderDevice_OGL* device = GetRenderDevice();
    const DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    if (main != nullptr && (main->IsFrameOpen() || main->MustRecord()) && TexturesExist()) {
        WritePlaceholderSettings(slot, twoLevel);
        return;
    }
    m_placeholderQueue.push_back(twoLevel ? -slot : slot);
}

// Tries three ways in turn: from the pixel-unpack buffer, by a copy inside the settings texture
// through m_copyTarget, and last from bytes built here.
void TextureAtlas::WritePlaceholderSettings(int32_t slot, bool twoLevel)
{
    const int32_t x = 3 * (slot % kSlotsPerRow);
    const int32_t y = 4 * (slot / kSlotsPerRow);
    const RenderDevice_OGL* device = GetRenderDevice();
    DeferredRenderContext_OGL* main = device != nullptr ? device->GetMainContext() : nullptr;
    const PixelUnpackBuffer_OGL* buffer =
        m_owner != nullptr ? m_owner->AtlasSet().PlaceholderBuffer(twoLevel ? 1 : 0) : nullptr;
    if (UsesPlaceholderBuffers() && buffer != nullptr && buffer->GetName() != 0) {
        AsyncTexture2D* texture = &m_settingsTexture;
        // Recorded, the write may replay after the atlas (or the set's buffers) is gone: both
        // addresses are then in the context's destroyed table.
        auto write = [texture, buffer, x, y](DeferredRenderContext_OGL* context) {
            if (context != nullptr && (!context->IsResourceAlive(texture) || !context->IsResourceAlive(buffer))) return;
            // GL names are read when the write runs, not when it is recorded, so it uses the
            // objects as they are at that time.
            if (texture->GetGLName() == 0 || buffer->GetName() == 0) return;
            gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer->GetName());
            // With an unpack buffer bound, the null pointer means offset 0 in that buffer.
            texture->UpdateRegionGL(0, x, y, MaterialSettingsBlock::kWidth, MaterialSettingsBlock::kHeight,
                                    kSettingsFormat, nullptr);
            // Left bound, the buffer would make later uploads read their client pointers as
            // offsets into it.
            gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        };
        if (main != nullptr && main->MustRecord()) {
            main->Run([write](DeferredRenderContext_OGL& context) { write(&context); });
        } else {
            write(nullptr);
        }
        return;
    }
    if (m_copyTarget != nullptr && main != nullptr) {
        // Within the settings texture: slot 1 (material -2) or slot 3 (material -4).
        main->SetRenderTarget(m_copyTarget.get());
        // The source x follows from the slot grid: slot 3 starts at 3 * 3 = 9 and slot 1 at 3,
        // both in row 0.
        main->CopyTextureRegion(&m_settingsTexture, 0, 0, x, y, twoLevel ? 9 : 3, 0, MaterialSettingsBlock::kWidth,
                                MaterialSettingsBlock::kHeight, -1);
        main->SetRenderTarget(nullptr);
        return;
    }
    // No copy target could be made: the placeholder block is written from its bytes.
    const AtlasMaterialEntry entry{twoLevel ? -4 : -2, {-4, -2, -3}, twoLevel ? 3 : 1, 0, 0, 1};
    WriteSettingsBlock(slot, MaterialBlock(entry, twoLevel ? MaterialRecord::DefaultTwoLevel(-4)
                                                           : MaterialRecord::DefaultOneLevel(-2)),
                       1);
}

void TextureAtlas::FrameStep()
{
    if (!TexturesExist()) return;
    // Queued placeholders go out before the pending settings below. In the other order, a
    // placeholder could overwrite a real block written in the same step.
    const std::vector<int32_t> queue = std::move(m_placeholderQueue);
    m_placeholderQueue.clear();
    for (const int32_t s : queue) WritePlaceholderSettings(std::abs(s), s < 0);

    if (m_retryPending) {
        // A copy is walked because the loop erases from m_pendingTextures.
        std::vector<std::pair<int32_t, uint8_t>> pending(m_pendingTextures.begin(), m_pendingTextures.end());
        bool all = true;
        for (const auto& [id, flag] : pending) {
            const auto region = m_regions.find(id);
            if (region == m_regions.end()) {
                // The region is gone, so there is nothing left to upload, and this does not count
                // as a failed retry.
                m_pendingTextures.erase(id);
                continue;
            }
            if (UploadRegionImage(region->second, flag)) {
                // A late texture starts to settle at 0 here. The settings that use it stay back
                // until the count passes kSettledAfter.
                m_settlingTextures[id] = 0;
                m_pendingTextures.erase(id);
            } else {
                all = false;
            }
        }
        // One failure keeps the flag set, so the remaining textures are tried again at the next
        // step.
        if (all) m_retryPending = false;
    }

    for (auto it = m_pendingSettings.begin(); it != m_pendingSettings.end();) {
        const auto entry = m_materials.find(it->first);
        bool ready = entry != m_materials.end();
        // All three textures must be neither pending nor still settling. Built-in ones (negative
        // ids) never hold a material back.
        for (int p = 0; p < 3 && ready; ++p) {
            const int32_t id = entry->second.textures[p];
            if (id < 0) continue;
            if (m_pendingTextures.count(id) != 0) ready = false;
            const auto settling = m_settlingTextures.find(id);
            if (settling != m_settlingTextures.end() && settling->second <= kSettledAfter) ready = false;
        }
        if (!ready) {
            ++it;
            continue;
        }
        // Slot and sync come from the current material entry; only the block itself was stored
        // when the material was added.
        WriteSettingsBlock(entry->second.slot, it->second, entry->second.sync);
        it = m_pendingSettings.erase(it);
    }
    CollectGarbage();
}

}  // namespace mrv
