// The client tick's view of the scene renderer: the per-tick pending changes and the draw
// distance. It reads the application's renderer pointer, so it does nothing once shutdown has
// destroyed the renderer.
#pragma once

#include <cstdint>

#include "client/app/ClientNeighbours.h"
#include "client/renderer/SceneRenderer.h"

namespace mrv {

class TickSceneRenderer final : public ISceneRenderer {
public:
    explicit TickSceneRenderer(SceneRenderer* const& renderer) : m_renderer(renderer) {}

    void ApplyPendingChanges() override {
        if (m_renderer != nullptr) m_renderer->ApplyPendingChanges();
    }
    void SetDrawDistanceCode(int32_t code) override {
        if (m_renderer != nullptr) m_renderer->SetDrawDistanceCode(code);
    }
    void SetFarDistance(float distance) override {
        if (m_renderer != nullptr) m_renderer->SetFarDistance(distance);
    }

private:
    SceneRenderer* const& m_renderer;
};

}  // namespace mrv
