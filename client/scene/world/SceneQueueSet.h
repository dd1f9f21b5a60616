// The queue set of the world scene's draw context: the two submission hooks of a render queue
// set filled from the scene graph (a walk of the nodes tagged for a view) and from a flat list
// of draw items.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "client/renderer/core/RenderQueue.h"

namespace mrv {

class EffectBlockSet;
class SceneNode;
struct RenderViewDesc;
struct SceneDrawItem;

// What SubmitVisible receives as its visible list: a range of the draw context's items.
struct SceneDrawItemRange {
    SceneDrawItem* begin = nullptr;
    SceneDrawItem* end = nullptr;
};

class SceneQueueSet : public RenderQueueSet {
public:
    SceneQueueSet(SceneRenderer* renderer, std::initializer_list<RenderQueueConfig> configuration, size_t capacityB,
                  size_t capacityA)
        : RenderQueueSet(renderer, configuration, capacityB, capacityA) {}

    // The hooks of the base: a subtree is AddNodeTree for the layer's stamps, a visible list
    // (a SceneDrawItemRange, or null) AddItemList.
    void SubmitSubtree(int32_t viewId, RenderViewDesc& view, SceneNode* node, int32_t layer,
                       EffectBlockSet& effects) override;
    void SubmitVisible(void* visibleList, RenderViewDesc& view, SceneNode* rootNode, EffectBlockSet& effects) override;

    // Walks the subtree: a node whose stamp for the view index is not `stamp` is skipped with
    // all its children; an owner of a node walked submits with the node's world transform.
    virtual void AddNodeTree(int32_t stamp, RenderViewDesc& view, SceneNode* node, uint32_t viewIndex,
                             EffectBlockSet& effects);
    // Every item's owner submits with the item's transform, in order.
    virtual void AddItemList(SceneDrawItem* begin, SceneDrawItem* end, RenderViewDesc& view, void* unused,
                             EffectBlockSet& effects);
};

}  // namespace mrv
