// One square RGBA8 page texture into which the texture manager packs small textures: a
// best-short-side-fit guillotine packer, a slot record per placed texture, a strong handle
// to each, and the timed eviction of textures nobody references any more.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/renderer/materials/TextureEntry.h"

namespace mrv {

class Texture2D_OGL;
class TextureManager;

struct PageRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
    bool operator==(const PageRect&) const = default;
};

struct TextureSlotRecord {
    int32_t border = 0;
    // Left and right add to the width, top and bottom to the height.
    int32_t margins[4] = {0, 0, 0, 0};
    int64_t allocationKey = 0;
    PageRect rect;
    // The rectangle without its border, in page texture coordinates.
    float u = 0.0f, v = 0.0f, du = 0.0f, dv = 0.0f;
    int32_t width = 0;
    int32_t height = 0;
};

struct PageAllocation {
    bool ok = false;
    int32_t slot = -1;
    int64_t key = -1;
    PageRect rect;
};

class TexturePage {
public:
    static constexpr int32_t kGroup0EvictionMs = 15000;
    static constexpr int32_t kGroup1EvictionMs = 600000;
    static constexpr int64_t kIdle = INT64_MIN;
    static constexpr int32_t kInitialSlotStack = 256;

    struct IdSlot {
        int64_t id;
        int32_t slot;
    };

    // Makes the page texture too (S x S RGBA8, one level, trilinear, clamp to edge).
    TexturePage(TextureManager* owner, uint32_t ordinal, int32_t size, int32_t group, int32_t evictionDelayMs);
    ~TexturePage();
    TexturePage(const TexturePage&) = delete;
    TexturePage& operator=(const TexturePage&) = delete;

    // Reserves width x height (the image with its border) for id.
    PageAllocation Allocate(int64_t id, int32_t width, int32_t height);
    void SetSlotRecord(int32_t slot, int64_t key, const PageRect& rect, const int32_t* margins, int32_t border,
                       int32_t width, int32_t height);
    const TextureSlotRecord& GetSlot(int32_t slot) const { return m_slotRecords[size_t(slot)]; }
    void ResizeSlots(size_t count);
    // Frees the slots whose eviction time has passed and schedules the newly unreferenced.
    void EvictUnused();

    // Releases the page texture and clears the eviction times (device reset).
    void ReleaseTexture();

    TextureManager* Owner() const { return m_owner; }
    int32_t Size() const { return m_size; }
    int32_t Group() const { return m_group; }
    uint32_t Ordinal() const { return m_ordinal; }
    int64_t FreeArea() const { return m_freeArea; }
    int32_t EvictionDelayMs() const { return m_evictionDelayMs; }
    size_t SlotCount() const { return m_slotRecords.size(); }
    const std::vector<PageRect>& FreeRects() const { return m_freeRects; }
    const std::vector<IdSlot>& IdList() const { return m_idList; }
    // The texture of the id placed here, or an empty handle.
    TextureHandle Find(int64_t id) const;
    TextureHandle& SlotHandle(int32_t slot) { return m_slotHandles[size_t(slot)]; }
    int64_t EvictionTime(int32_t slot) const { return m_evictionTimes[size_t(slot)]; }
    const std::shared_ptr<Texture2D_OGL>& PageTexture() const { return m_texture; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    void TakeSlotHandles(std::vector<TextureHandle>& out);

private:
    int32_t TakeSlot();
    void PushFreeSlot(int32_t slot);

    TextureManager* m_owner;
    int32_t m_width;
    int32_t m_height;
    int64_t m_freeArea;
    int64_t m_lastKey = -1;
    std::vector<PageRect> m_freeRects;
    std::map<int64_t, PageRect> m_allocations;
    uint32_t m_ordinal;
    std::vector<TextureSlotRecord> m_slotRecords;
    std::vector<TextureHandle> m_slotHandles;
    std::vector<IdSlot> m_idList;
    std::vector<int64_t> m_evictionTimes;
    std::shared_ptr<Texture2D_OGL> m_texture;
    int32_t m_size;
    int32_t m_group;
    int32_t m_stackTop = 0;
    std::vector<int32_t> m_slotStack;
    int32_t m_evictionDelayMs;
};

// A new page from the process-wide TexturePagePool (64 blocks, then the heap).
std::shared_ptr<TexturePage> MakeTexturePage(TextureManager* owner, uint32_t ordinal, int32_t size, int32_t group,
                                             int32_t evictionDelayMs);

}  // namespace mrv
