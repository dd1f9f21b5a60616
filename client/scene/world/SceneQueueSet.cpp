/*
 * Turns scene content into Render calls on entities, by two routes that both end in SubmitOwner.
 * One walks a node tree and draws nodes whose layer stamp matches the view; the other runs through
 * a prepared item list without checking stamps. Both pass on this queue's slots and renderer.
 */
#include "client/scene/world/SceneQueueSet.h"

#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/scene/world/SceneDrawContext.h"

namespace mrv {
namespace {

// Scene owners other than entities have nothing to draw.
void SubmitOwner(ISceneNodeOwner* owner, RenderPassSlot* slots, SceneRenderer& renderer,
                 const Matrix4x4& transform, RenderViewDesc& view, EffectBlockSet& effects) {
    if (owner == nullptr) return;
    if (SceneEntity* entity = owner->AsSceneEntity()) entity->Render(slots, renderer, transform, view, effects);
}

}  // namespace

void SceneQueueSet::SubmitSubtree(int32_t viewId, RenderViewDesc& view, SceneNode* node, int32_t layer,
                                  EffectBlockSet& effects) {
    // The cast turns a negative layer into a huge index, -1 into 4294967295, which the bound check
    // in AddNodeTree then rejects.
    AddNodeTree(viewId, view, node, uint32_t(layer), effects);
}

void SceneQueueSet::SubmitVisible(void* visibleList, RenderViewDesc& view, SceneNode* rootNode,
                                  EffectBlockSet& effects) {
    if (visibleList == nullptr) return;
    // The untyped pointer must address a SceneDrawItemRange; its end is exclusive, so equal
    // pointers submit nothing.
    const auto* range = static_cast<const SceneDrawItemRange*>(visibleList);
    AddItemList(range->begin, range->end, view, rootNode, effects);
}

void SceneQueueSet::AddNodeTree(int32_t stamp, RenderViewDesc& view, SceneNode* node, uint32_t viewIndex,
                                EffectBlockSet& effects) {
    // A view index past the node's stamps matches no node.
    if (node == nullptr || viewIndex >= uint32_t(kSceneLayerCount) || node->m_layerTags[viewIndex] != stamp) return;
    SubmitOwner(node->GetOwner(), Slots(), *Renderer(), node->GetWorldTransform(), view, effects);
    // Children follow their parent depth first, even when the parent has no owner.
    for (size_t i = 0; i < node->ChildCount(); ++i) AddNodeTree(stamp, view, node->Child(i), viewIndex, effects);
}

void SceneQueueSet::AddItemList(SceneDrawItem* begin, SceneDrawItem* end, RenderViewDesc& view, void*,
                                EffectBlockSet& effects) {
    for (SceneDrawItem* item = begin; item != end; ++item) {
        if (item->transform != nullptr) SubmitOwner(item->owner, Slots(), *Renderer(), *item->transform, view, effects);
    }
}

}  // namespace mrv
