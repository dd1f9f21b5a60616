// Remembers the inventory icons seen lately (a bounded most-recently-used list of icon keys),
// keeps their textures from ageing out, and persists the list as the row "PreloadList" of
// the cache-mode store "ObjCache" so that the next run can preload them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "hal/render/OGL/device/DeviceListener.h"
#include "storage/FileSystemSQL.h"
#include "storage/TextureKeep.h"

namespace mrv {

// Device listener of group 1: a lost device makes the interface runtime preload again. A client
// module that follows the main state.
class ObjectCacheStores final : public IDeviceListener, public IClientModule {
public:
    static constexpr size_t kCapacity = 1536;
    static constexpr int kPreloadSlots = 100;
    static constexpr char kStoreName[] = "ObjCache";
    static constexpr char kPreloadListKey[] = "PreloadList";

    // Registers with the render device (when there is one), opens or shares the store and asks
    // for the stored list; returns before it arrives.
    ObjectCacheStores(const char* subFolder, ITextureManager* textures);
    // Saves the list once more, whatever dirty says.
    ~ObjectCacheStores() override;
    ObjectCacheStores(const ObjectCacheStores&) = delete;
    ObjectCacheStores& operator=(const ObjectCacheStores&) = delete;

    void TouchRecentId(uint64_t key);
    void SavePreloadList();

    void OnMainStateChange(int32_t oldState, int32_t newState) override;
    void OnDeviceLost() override;
    void OnDeviceReset(int32_t phase) override;

    // State driven by the interface runtime's per-frame preload and save.
    bool IsPreloadComplete() const { return m_preloadComplete; }
    void SetPreloadComplete(bool complete) { m_preloadComplete = complete; }
    uint64_t GetPreloadCursor() const { return m_preloadCursor; }
    void SetPreloadCursor(uint64_t cursor) { m_preloadCursor = cursor; }
    int32_t GetPreloadPercentage() const { return m_preloadPercentage; }
    void SetPreloadPercentage(int32_t percentage) { m_preloadPercentage = percentage; }
    int64_t GetLastSaveTime() const { return m_lastSaveTime; }
    void SetLastSaveTime(int64_t ms) { m_lastSaveTime = ms; }
    bool IsDirty() const { return m_dirty; }
    void SetDirty(bool dirty) { m_dirty = dirty; }
    const std::vector<uint64_t>& GetRecentKeys() const { return m_recentKeys; }
    // The preload drops a key whose object does not exist; the later keys move down.
    void RemoveRecentKeyAt(size_t index)
    {
        if (index < m_recentKeys.size()) m_recentKeys.erase(m_recentKeys.begin() + std::ptrdiff_t(index));
    }
    std::vector<std::shared_ptr<void>>& GetPreloadSlots() { return m_preloadSlots; }
    const FileSystemSQL::Handle& GetStore() const { return m_store; }

private:
    void OnPreloadListLoaded(const std::string& target, const StoreBytes& value);

    ITextureManager* m_textures;
    bool m_preloadComplete = false;
    uint64_t m_preloadCursor = 0;
    int32_t m_preloadPercentage = 0;
    int64_t m_lastSaveTime = 0;
    std::vector<uint64_t> m_recentKeys;
    bool m_dirty = false;
    FileSystemSQL::Handle m_store;
    std::vector<std::shared_ptr<void>> m_preloadSlots;
    std::shared_ptr<ObjectCacheStores*> m_self;
};

}  // namespace mrv
