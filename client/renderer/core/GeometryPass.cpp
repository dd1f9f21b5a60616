// Queue recording of the geometry passes.
#include "client/renderer/core/GeometryPass.h"

#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/Visibility.h"

namespace mrv {

void GeometryPass::RecordQueue(SceneRenderer& renderer, RenderItem& item, EffectBlockSet& effects,
                               RenderViewDesc& view, RenderQueueSet& queues, float extentScale, int32_t queueIndex,
                               bool useOcclusion) {
    RenderQueue& queue = queues.Queue(Index(), queueIndex);
    SortEntriesByKey64(queue.entries.data(), queue.entries.data() + queue.entries.size());
    if (useOcclusion) {
        queues.DrawVisible(Index(), queueIndex, renderer, item, view, effects, OcclusionFilter{this, extentScale},
                           false, 0);
        return;
    }
    for (RenderQueueEntry& entry : queue.entries) {
        entry.renderable->flags |= kRenderableDrawn;
        entry.drawItem->Draw(renderer, item, view, Index(), effects);
    }
}

bool OcclusionFilter::operator()(const OrientedBox& box, const RenderViewDesc& view) const {
    return BoundsVisibilityTest(pass->grid, box, view, extentScale);
}

bool StampedOcclusionFilter::operator()(Renderable* object, DrawItem* boundsHolder) const {
    if (object->flags & kRenderableAlwaysDraw) {
        return true;
    }
    if (object->stamps[static_cast<size_t>(pass->Index())] > static_cast<uint32_t>(*frameNumber)) {
        return true;
    }
    return BoundsVisibilityTest(pass->grid, boundsHolder->bounds, *view, 1.0f);
}

}  // namespace mrv
