// The world frame's sky-box renderer over the renderer's sky-box cache: the frame's camera is
// the cache's capture camera, and every cached sky is rendered into its map of the view's size.
#pragma once

#include "client/scene/world/WorldFrameState.h"

namespace mrv {

class SceneRenderer;

class SkyBoxMapRenderer final : public SkyBoxRenderer {
public:
    explicit SkyBoxMapRenderer(SceneRenderer* renderer) : m_renderer(renderer) {}

    void SetView(const ViewCamera& camera) override;
    // The maps take the size of the first viewport; nothing without one.
    void RenderSkyMaps(int32_t viewId, EffectBlockSet& effects, const InlineList<Viewport, 1>& viewports,
                       const LayerTest& test, SceneRoot* root) override;

private:
    SceneRenderer* m_renderer;
};

}  // namespace mrv
