// The renderer's texture service, its managed 2-D textures: ids and handles, interface
// sprites loaded from the sprite archive into texture pages, textures made at run time from
// pixels, regions reserved for icons rendered later, owner pins, the pending list that retries
// loads, the eviction pass and the reset after a device loss. Main thread only; handles may
// be copied and dropped anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <set>
#include <vector>

#include "client/content/ContentTypes.h"
#include "core/container/Packet.h"
#include "client/renderer/materials/AtlasPixelCache.h"
#include "client/renderer/materials/HALTextureCache.h"
#include "client/renderer/materials/TextureAtlasSet.h"
#include "client/renderer/materials/TextureEntry.h"
#include "client/renderer/materials/TextureFiles.h"
#include "client/renderer/materials/TexturePage.h"

namespace mrv {

class ArchiveStore;
class Image;
class MaterialTable;
class Texture_OGL;
class TextureCube_OGL;
struct ArchiveInfo;

class TextureManager {
public:
    static constexpr int64_t kDeadlineNs = int64_t(300) * 1000000000;
    static constexpr int32_t kGroup1PageSize = 1536;
    static constexpr int32_t kPageSize = 4096;
    static constexpr int32_t kSmallDevicePageSize = 2048;
    static constexpr uint32_t kOutlineDark = 0x000000FFu;  // opaque black, 0xRRGGBBAA
    static constexpr uint32_t kOutlineLight = 0xFFFFFFFFu;
    static constexpr int64_t kAtlasPixelBudget = int64_t(64) << 20;

    // The archives of DDS, KTX and uncompressed texture files and of sprites.
    TextureManager(const ArchiveInfo* ddsArchive = nullptr, const ArchiveInfo* ktxArchive = nullptr,
                   const ArchiveInfo* rawArchive = nullptr, const ArchiveInfo* spriteArchive = nullptr);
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
    // An item icon's place: a width x height sprite under the key (bit 17 set), its pixel
    // position the slot record's rect. The key's texture when it has one already; empty for a
    // key without bit 17 or a size no page holds.
    static constexpr int32_t kIconWidth = 36;
    static constexpr int32_t kIconHeight = 32;
    TextureHandle ReserveSprite(int64_t key, int32_t width = kIconWidth, int32_t height = kIconHeight);
    // The pixel rectangle of a placed texture in its page's texture; false when not placed.
    static bool PixelRect(const TextureHandle& texture, PageRect& rect);
    void PinForOwner(uint32_t ownerKey, uint32_t spriteNumber, uint32_t flag);
    void ReleaseOwner(uint32_t ownerKey);
    // Once per rendered frame.
    void RetryPending();
    // A script's request for a component's graphic: the sprite (the flag as bit 18) is pinned
    // for the component's packed id and starts loading; it stays until the component's
    // interface unloads.
    void RequestSprite(int32_t packedId, int32_t sprite, bool flag)
    {
        PinForOwner(uint32_t(packedId), uint32_t(sprite), flag ? 1u : 0u);
    }
    // The owners that hold pins, as packed ids.
    std::set<int32_t> RequestedSprites() const;
    // Once per logic tick.
    void EvictUnused();
    // The next periodic check becomes now + 300 s; the region handlers call it for every scene
    // they build or update.
    void PostponeSweep();
    // The steady-clock time of the next periodic check.
    int64_t SweepDeadlineNs() const { return m_deadlineNs; }
    // Every page goes; archive sprites become pending again, largest first.
    void ResetPages();
    // Told of each page texture just before the manager lets it go (the 2-D batch may name it).
    void SetPageReleaseHook(std::function<void(const Texture_OGL*)> hook) { m_pageReleased = std::move(hook); }

    // A whole HAL texture of a texture file (kind: &TextureKind::Plain, Cube or Sprite), cached;
    // null while the file is not available, and for a file that does not hold what it
    // declares (logged).
    std::shared_ptr<Texture_OGL> GetHALTexture(const TextureKind* kind, uint32_t id, uint32_t flags,
                                               bool generateMipmaps, bool threeD);
    // A new cube texture of a one-level material with a standalone texture (texture0 as the
    // cube kind); null for other materials, without asking the archive, or while the file is
    // not available. Not cached.
    std::shared_ptr<TextureCube_OGL> GetMaterialTexture(int32_t material, uint32_t flags, bool generateMipmaps);
    void SetMaterialTable(const MaterialTable* table)
    {
        m_materials = table;
        m_atlasSet.Bind(table, this);
    }
    const MaterialTable* Materials() const { return m_materials; }

    // Atlases. The image of an atlas texture: its bordered square in the format flags' format,
    // every level; null while not available.
    std::shared_ptr<const TextureData> GetAtlasPixels(int32_t usage, int32_t id, uint32_t flags);
    TextureAtlasSet& AtlasSet() { return m_atlasSet; }
    AtlasPixelCache& AtlasPixels() { return m_atlasPixels; }
    // Once per rendered frame: atlas frame steps, dropping unused atlases, sprite retries and
    // cache ageing.
    void UpdateAtlases();
    // Device loss: caches cleared, pages reset, atlas textures released.
    void ReleaseDeviceResources();
    // Renderer shutdown: caches, pages and every atlas.
    void ClearAll();
    // Every atlas built again, then the page store bound again.
    void RebuildAtlases();
    // Once per logic tick.
    void ApplyPendingAtlasRebuild();
    static uint64_t HALTextureKey(const TextureKind* kind, uint32_t id, uint32_t flags, bool threeD);
    // Loaders of the three containers; Ready fills data.
    const ArchiveStatus* LoadKtxData(const TextureKind* kind, uint32_t id, TextureData& data);
    const ArchiveStatus* LoadDdsData(const TextureKind* kind, uint32_t id, TextureData& data);
    const ArchiveStatus* LoadRawData(const TextureKind* kind, uint32_t id, TextureData& data);
    // The loader the format flags select.
    const ArchiveStatus* LoadTextureData(const TextureKind* kind, uint32_t id, uint32_t flags, TextureData& data);
    HALTextureCache& HALTextures() { return m_halTextures; }

    // The page side for textures of the group on the current device.
    int32_t PageSizeForGroup(int32_t group) const;
    const std::vector<std::shared_ptr<TexturePage>>& Pages() const { return m_pages; }
    const std::vector<TextureHandle>& Pending() const { return m_pending; }
    bool IsBound() const { return m_owner != nullptr; }
    ArchiveStore* Store() const { return m_store; }

private:
    std::function<void(const Texture_OGL*)> m_pageReleased;
    void AnnouncePageRelease(const TexturePage& page) const;

    struct PageSlot {
        std::shared_ptr<TexturePage> page;
        PageAllocation allocation;
    };

    TextureHandle NewEntry(int64_t id, const std::shared_ptr<TexturePage>& preferred) const;
    void LoadSprite(const TextureHandle& entry, const std::shared_ptr<TexturePage>& preferred);
    bool PlaceImage(const TextureHandle& entry, const Image& image, int32_t border, int32_t width, int32_t height,
                    const std::shared_ptr<TexturePage>& preferred);
    PageSlot AllocateInPage(int64_t id, int32_t width, int32_t height, const std::shared_ptr<TexturePage>& preferred);
    using ContainerParser = bool (*)(const uint8_t*, size_t, TextureData&, std::string*);
    // The compressed containers: Missing for the sprite kind, else fetched and parsed.
    const ArchiveStatus* LoadContainer(const TextureKind* kind, const ArchiveInfo* archive, uint32_t id,
                                       TextureData& data, ContainerParser parse);
    // The file's bytes: Pending, Missing, or Ready with file set.
    const ArchiveStatus* FetchTextureFile(const ArchiveInfo* archive, uint32_t id, std::shared_ptr<PacketT>& file);
    // Logs and answers Missing for a file that does not hold what the request needs.
    const ArchiveStatus* Refused(const ArchiveInfo* archive, uint32_t id, const std::string& why) const;
    // A file whose container does not parse (read as a cube or not: the uncompressed container's
    // size depends on it) is refused for good: logged once, and never fetched again.
    static uint64_t RefusedFileKey(const ArchiveInfo* archive, uint32_t id, bool asCube);
    bool IsRefusedFile(const ArchiveInfo* archive, uint32_t id, bool asCube) const;
    const ArchiveStatus* RefuseFile(const ArchiveInfo* archive, uint32_t id, bool asCube, const std::string& why);
    // Adds delta to the pin count of every pending and placed entry of the id.
    void AddPins(int64_t id, int32_t delta);

    const MaterialTable* m_materials = nullptr;
    const ArchiveInfo* m_ddsArchive;
    const ArchiveInfo* m_ktxArchive;
    const ArchiveInfo* m_rawArchive;
    HALTextureCache m_halTextures;
    int64_t m_deadlineNs = 0;
    TextureManager* m_owner = nullptr;
    ArchiveStore* m_store = nullptr;
    const ArchiveInfo* m_spriteArchive;
    uint32_t m_pageCounter = 0;
    std::vector<std::shared_ptr<TexturePage>> m_pages;
    std::vector<TextureHandle> m_pending;
    int32_t m_runtimeCounter = 1;
    std::map<uint32_t, std::vector<int64_t>> m_ownerPins;
    std::set<uint64_t> m_refusedFiles;
    bool m_blockingFetch = true;
    AtlasPixelCache m_atlasPixels{kAtlasPixelBudget};
    TextureAtlasSet m_atlasSet;
};

}  // namespace mrv
