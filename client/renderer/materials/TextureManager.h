// The renderer's texture service, its managed 2-D textures: ids and handles, interface
// sprites loaded from the sprite archive into texture pages, textures made at run time from
// pixels, regions reserved for icons rendered later, owner pins, the pending list that retries
// loads, the eviction pass and the reset after a device loss. Main thread only; handles may
// be copied and dropped anywhere.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/renderer/materials/TextureEntry.h"
#include "client/renderer/materials/TexturePage.h"

namespace mrv {

class ArchiveStore;
class Image;
struct ArchiveInfo;

class TextureManager {
public:
    static constexpr int64_t kDeadlineNs = int64_t(300) * 1000000000;
    static constexpr int32_t kGroup1PageSize = 1536;
    static constexpr int32_t kPageSize = 4096;
    static constexpr int32_t kSmallDevicePageSize = 2048;
    static constexpr uint32_t kOutlineDark = 0x000000FFu;  // opaque black, 0xRRGGBBAA
    static constexpr uint32_t kOutlineLight = 0xFFFFFFFFu;

    TextureManager();
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    void BindArchive(TextureManager* owner, ArchiveStore* store, const ArchiveInfo* spriteArchive);

    // The entry of the id (perhaps not ready yet), or an empty handle for -1 and for a
    // run-time or icon id nobody made.
    TextureHandle GetTexture(int64_t id, const std::shared_ptr<TexturePage>& preferred = nullptr);
    // width x height RGBA8 pixels, placed and ready at once; margins' first four elements go
    // into the slot record. Empty when unbound or larger than a page.
    TextureHandle CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t border,
                                const std::vector<int32_t>& margins,
                                const std::shared_ptr<TexturePage>& preferred = nullptr);
    // A width x height region for the id with nothing uploaded; empty when larger than a page.
    TextureHandle ReserveTexture(int64_t id, int32_t width, int32_t height);
    void PinForOwner(uint32_t ownerKey, uint32_t spriteNumber, uint32_t flag);
    void ReleaseOwner(uint32_t ownerKey);
    // Once per rendered frame.
    void RetryPending();
    // Once per logic tick.
    void EvictUnused();
    // Every page goes; archive sprites become pending again, largest first.
    void ResetPages();

    // The page side for textures of the group on the current device.
    int32_t PageSizeForGroup(int32_t group) const;
    const std::vector<std::shared_ptr<TexturePage>>& Pages() const { return m_pages; }
    const std::vector<TextureHandle>& Pending() const { return m_pending; }
    bool IsBound() const { return m_owner != nullptr; }
    ArchiveStore* Store() const { return m_store; }

private:
    struct PageSlot {
        std::shared_ptr<TexturePage> page;
        PageAllocation allocation;
    };

    TextureHandle NewEntry(int64_t id, const std::shared_ptr<TexturePage>& preferred) const;
    void LoadSprite(const TextureHandle& entry, const std::shared_ptr<TexturePage>& preferred);
    bool PlaceImage(const TextureHandle& entry, const Image& image, int32_t border, int32_t width, int32_t height,
                    const std::shared_ptr<TexturePage>& preferred);
    PageSlot AllocateInPage(int64_t id, int32_t width, int32_t height, const std::shared_ptr<TexturePage>& preferred);
    // Adds delta to the pin count of every pending and placed entry of the id.
    void AddPins(int64_t id, int32_t delta);

    int64_t m_deadlineNs = 0;
    TextureManager* m_owner = nullptr;
    ArchiveStore* m_store = nullptr;
    const ArchiveInfo* m_spriteArchive = nullptr;
    uint32_t m_pageCounter = 0;
    std::vector<std::shared_ptr<TexturePage>> m_pages;
    std::vector<TextureHandle> m_pending;
    int32_t m_runtimeCounter = 1;
    std::map<uint32_t, std::vector<int64_t>> m_ownerPins;
    bool m_blockingFetch = true;
};

}  // namespace mrv
