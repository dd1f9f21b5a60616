// The item-icon preload over the object cache's recent-icon list and its ring of components.
#include "client/ui/ItemIconPreload.h"

#include <chrono>
#include <memory>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/content/ContentTypes.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/text/Batch2D.h"
#include "client/ui/components/Components.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "storage/ObjectCacheStores.h"

namespace mrv {

namespace {
int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the object type list has the object: Missing when the list or the record is known
// not to exist, Pending while the manager is not ready or the record loads.
const ArchiveStatus* ObjectStatus(DefinitionManager* definitions, int32_t id)
{
    if (definitions == nullptr || !definitions->IsLoadingComplete()) return ArchiveStatus::Pending;
    ObjTypeList* objects = definitions->Objects();
    if (objects == nullptr || id < 0) return ArchiveStatus::Missing;
    const ArchiveStatus* status = ArchiveStatus::Ready;
    auto* record = objects->Get(id, &status);
    if (record != nullptr && *record != nullptr) return ArchiveStatus::Ready;
    return status == ArchiveStatus::Pending ? ArchiveStatus::Pending : ArchiveStatus::Missing;
}
}  // namespace

ItemIconPreload::ItemIconPreload(ObjectCacheStores& cache, void* owner, std::function<int64_t()> nowMs)
    : m_cache(cache), m_owner(owner), m_now(nowMs ? std::move(nowMs) : std::function<int64_t()>(SteadyMs))
{
}

bool ItemIconPreload::Done() const { return m_cache.IsPreloadComplete(); }

uint32_t ItemIconPreload::Percent() const { return uint32_t(m_cache.GetPreloadPercentage()); }

GraphicComponent* ItemIconPreload::Slot(size_t index)
{
    return static_cast<GraphicComponent*>(m_cache.GetPreloadSlots()[index % kRingSlots].get());
}

void ItemIconPreload::SaveCheck()
{
    const int64_t now = m_now();
    if (now - m_cache.GetLastSaveTime() <= kSaveIntervalMs) return;
    m_cache.SetLastSaveTime(now);
    if (m_cache.IsDirty()) {
        m_cache.SavePreloadList();
        m_cache.SetDirty(false);
    }
}

void ItemIconPreload::Step(const Frame& frame)
{
    if (m_cache.IsPreloadComplete()) {
        SaveCheck();
        return;
    }
    if (frame.definitions == nullptr || !frame.definitions->IsLoadingComplete()) return;

    std::vector<std::shared_ptr<void>>& ring = m_cache.GetPreloadSlots();
    if (ring.empty()) {
        if (ring.capacity() < size_t(kRingSlots)) ring.reserve(size_t(kRingSlots));
        ring.resize(size_t(kRingSlots));
    }
    RenderItem clean;
    if (frame.batch != nullptr) {
        frame.batch->Flush();
        frame.batch->PushRenderItem(clean);
    }

    const std::vector<uint64_t>& keys = m_cache.GetRecentKeys();
    uint64_t ready = m_cache.GetPreloadCursor();
    bool allReady = true;
    int32_t examined = 0;
    for (uint64_t i = m_cache.GetPreloadCursor(); i < keys.size() && examined < kRingSlots;) {
        const int64_t key = int64_t(keys[i]);
        std::shared_ptr<void>& slot = ring[i % kRingSlots];
        if (slot == nullptr) {
            auto component = std::make_shared<GraphicComponent>(m_owner, 0);
            component->countMode = 2;
            ObjectSprite::ApplyKey(*component, component->sprite, key);
            const ArchiveStatus* status = ObjectStatus(frame.definitions, component->GetObjectId());
            if (status == ArchiveStatus::Missing) {
                m_cache.RemoveRecentKeyAt(size_t(i));
                continue;
            }
            if (component->countMode != 1) {
                component->countMode = 1;
                component->countTextDirty = 1;
            }
            slot = component;
        }
        auto* component = static_cast<GraphicComponent*>(slot.get());
        if (component->RenderIcon(frame.icons, nullptr) == ArchiveStatus::Ready) {
            ++ready;
            if (allReady) {
                m_cache.SetPreloadCursor(i + 1);
                slot.reset();
            }
        } else {
            allReady = false;
        }
        if (frame.textures != nullptr) {
            if (TextureHandle texture = frame.textures->GetTexture(key); texture != nullptr && texture->pinCount < 1) {
                ++texture->pinCount;
            }
        }
        ++examined;
        ++i;
    }

    if (frame.batch != nullptr) {
        frame.batch->Flush();
        frame.batch->PopRenderItem();
    }
    clean.Reset();

    const uint32_t percent = keys.empty() ? 100u : uint32_t(ready * 100u / keys.size());
    m_cache.SetPreloadPercentage(int32_t(percent));
    if (percent == 100u) {
        m_cache.SetPreloadComplete(true);
        ring.clear();
        SaveCheck();
    }
}

}  // namespace mrv
