// The world view as the client object's tick sees it: the world tick over the application's
// world objects, the scene focus and the camera in use.
#pragma once

#include "client/app/ClientNeighbours.h"
#include "client/scene/WorldTick.h"

namespace mrv {

class WorldViewModule;

class WorldTickFace final : public IWorldView {
public:
    WorldTickFace(WorldViewModule& view, WorldTickParts parts) : m_view(view), m_parts(std::move(parts)) {}

    bool HasValidFocus() const override;
    int32_t Readiness() const override;
    // frameCount goes on as the tick's sync tick.
    void WorldTick(int32_t tickCount, int32_t frameCount) override;
    void UpdateSceneFocus() override;
    void ClearFocus() override;
    bool CameraHasTargets() const override;
    void NotifyViewDistanceSet() override;
    float CameraViewDistance() const override;

    const WorldTickParts& Parts() const { return m_parts; }

private:
    WorldViewModule& m_view;
    WorldTickParts m_parts;
};

}  // namespace mrv
