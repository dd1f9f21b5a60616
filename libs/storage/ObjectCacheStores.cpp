// The object cache's recent-icon list, its texture keep counts and its persisted form.
#include "storage/ObjectCacheStores.h"

#include <algorithm>

#include "storage/PreloadList.h"

namespace mrv {

// Keeps icon keys ordered oldest first: the constructor posts a request for the stored row, its
// callback appends the decoded keys, TouchRecentId reorders them as icons are used, and
// SavePreloadList writes them back. Touches are ignored until the preload is marked complete, and
// a lost device clears that mark. The load callback holds only a weak pointer to m_self, so a
// reply that comes after the destructor has reset it is dropped.
ObjectCacheStores::ObjectCacheStores(const char* subFolder, ITextureManager* textures)
    : m_textures(textures), m_self(std::make_shared<ObjectCacheStores*>(this)) {
    m_recentKeys.reserve(kCapacity);
    Register(kDeviceGroupDefault);
    m_store = FileSystemSQL::Open(kStoreName, FolderKind::CacheFolder, subFolder, false);
    if (m_store) {
        m_recentKeys.clear();
        std::weak_ptr<ObjectCacheStores*> self = m_self;
        FileSystemSQL::PostTableRequest(
            m_store, kPreloadListKey,
            [self](const std::string& target, StoreBytes& value) {
                if (auto cache = self.lock()) (*cache)->OnPreloadListLoaded(target, value);
            },
            [](const std::string&, int32_t*, std::string*) {});
    }
}

ObjectCacheStores::~ObjectCacheStores() {
    // Has to come before m_store is reset, because the save returns at once without a store.
    SavePreloadList();
    m_self.reset();
    m_preloadSlots.clear();
    m_preloadSlots.shrink_to_fit();
    m_store.reset();
    Unregister();
}

void ObjectCacheStores::TouchRecentId(uint64_t key) {
    if (!m_preloadComplete) return;
    auto it = std::find(m_recentKeys.begin(), m_recentKeys.end(), key);
    if (it != m_recentKeys.end()) {
        m_recentKeys.erase(it);
    } else {
        // reserve may grant more room than kCapacity, and the list may fill all of it. At the
        // limit the front key, the least recently touched, makes way, so the push_back below does
        // not reallocate.
        if (m_recentKeys.size() >= std::max(kCapacity, m_recentKeys.capacity())) {
            const uint64_t oldest = m_recentKeys.front();
            m_recentKeys.erase(m_recentKeys.begin());
            if (m_textures != nullptr) {
                TextureKeepHandle handle = m_textures->GetTexture(oldest);
                if (handle.HasEntry() && *handle.keepCount > 0) --*handle.keepCount;
            }
        }
        // A known key that only moves to the back leaves the flag as it was.
        m_dirty = true;
    }
    m_recentKeys.push_back(key);
    if (m_textures != nullptr) {
        TextureKeepHandle handle = m_textures->GetTexture(key);
        // Raised only from zero or below: a first touch takes 0 to 1, a second leaves 1, so the
        // single decrement at eviction balances it.
        if (handle.HasEntry() && *handle.keepCount <= 0) ++*handle.keepCount;
    }
}

void ObjectCacheStores::SavePreloadList() {
    if (!m_store) return;
    StoreBytes bytes = EncodePreloadList(m_recentKeys.data(), m_recentKeys.size());
    FileSystemSQL::PostKeyedRequest(m_store, kPreloadListKey, std::move(bytes), 0, nullptr, nullptr);
}

void ObjectCacheStores::OnPreloadListLoaded(const std::string&, const StoreBytes& value) {
    const StoreBytes copy = value;
    DecodePreloadList(copy.data(), copy.size(), kCapacity, m_recentKeys);
}

void ObjectCacheStores::OnMainStateChange(int32_t, int32_t) {}

void ObjectCacheStores::OnDeviceLost() {
    m_preloadComplete = false;
    m_preloadCursor = 0;
    m_preloadPercentage = 0;
}

void ObjectCacheStores::OnDeviceReset(int32_t phase) {
    if (phase == 0) OnDeviceLost();
}

}  // namespace mrv
