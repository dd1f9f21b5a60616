// The base of the passes that draw the entries renderables filed into their queue slot, with
// the occlusion grid they filter those entries through. This holds what queue recording needs:
// the grid and RecordQueue.
#pragma once

#include <cstdint>

#include "client/renderer/core/OcclusionGrid.h"
#include "client/renderer/core/RenderPass.h"

namespace mrv {

class DrawItem;
class Renderable;
class RenderQueueSet;

class GeometryPass : public RenderPass {
public:
    explicit GeometryPass(int32_t index, ThreadPool* pool = nullptr) : RenderPass(index), grid(pool) {}

    // Draws one queue of the pass's slot sorted by key: through the occlusion filter at the
    // extent scale when useOcclusion (always-draw entries pass), else every entry.
    void RecordQueue(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects, RenderViewDesc& view,
                     RenderQueueSet& queues, float extentScale, int32_t queueIndex, bool useOcclusion);

    OcclusionGrid grid;
};

// The geometry pass's queue filter: the pass's grid at the captured extent scale.
struct OcclusionFilter {
    GeometryPass* pass = nullptr;
    float extentScale = 1.0f;

    bool operator()(const OrientedBox& box, const RenderViewDesc& view) const;
};

// The geometry-occlusion pass's filter over (renderable, draw item): always-visible objects and
// objects stamped ahead of the frame pass; the rest are tested against the pass's grid.
struct StampedOcclusionFilter {
    GeometryPass* pass = nullptr;
    const RenderViewDesc* view = nullptr;
    const int32_t* frameNumber = nullptr;  // the application's

    bool operator()(Renderable* object, DrawItem* boundsHolder) const;
};

}  // namespace mrv
