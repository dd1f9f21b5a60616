// The item-icon preload: at start-up the icons of the stored recent-icon list are rendered
// again, up to 100 requests a frame, through a ring of graphic components made from their keys;
// once every one was ready, the list is saved every 30 seconds when it changed.
#pragma once

#include <cstdint>
#include <functional>

#include "client/ui/components/ObjectSprite.h"

namespace mrv {

class Batch2D;
class DefinitionManager;
class GraphicComponent;
class ObjectCacheStores;
class TextureManager;

class ItemIconPreload {
public:
    static constexpr int32_t kRingSlots = 100;
    static constexpr int64_t kSaveIntervalMs = 30000;

    // The reach of one frame's step; any member may be null.
    struct Frame {
        DefinitionManager* definitions = nullptr;
        TextureManager* textures = nullptr;
        Batch2D* batch = nullptr;
        ObjectIconServices icons;
    };

    // nowMs: a steady clock in milliseconds (the process's steady clock when empty). owner: the
    // interface list the ring components are made for.
    explicit ItemIconPreload(ObjectCacheStores& cache, void* owner = nullptr,
                             std::function<int64_t()> nowMs = nullptr);

    // One frame's step: the save check once done, else up to 100 keys drawn.
    void Step(const Frame& frame);

    bool Done() const;
    uint32_t Percent() const;

private:
    void SaveCheck();
    GraphicComponent* Slot(size_t index);

    ObjectCacheStores& m_cache;
    void* m_owner;
    std::function<int64_t()> m_now;
};

}  // namespace mrv
