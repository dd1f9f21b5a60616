// The world view's face to the client object's tick.
#include "client/app/WorldTickFace.h"

#include "client/scene/WorldViewModule.h"

namespace mrv {

bool WorldTickFace::HasValidFocus() const
{
    // Both must hold: a focus object that is still valid does not count while the flag is off.
    return m_view.m_focusActive && m_view.m_sceneFocus.Valid();
}

int32_t WorldTickFace::Readiness() const
{
    return m_view.m_lastReadiness;
}

void WorldTickFace::WorldTick(int32_t tickCount, int32_t frameCount)
{
    // The namespace qualifier is needed: a bare WorldTick would find this member and hide the free
    // function that takes the parts.
    mrv::WorldTick(m_parts, uint32_t(tickCount), frameCount);
}

void WorldTickFace::UpdateSceneFocus()
{
    m_view.UpdateSceneFocus();
}

void WorldTickFace::ClearFocus()
{
    m_view.ClearSceneFocus();
}

bool WorldTickFace::CameraHasTargets() const
{
    return m_view.ViewCamera().HasTargets();
}

void WorldTickFace::NotifyViewDistanceSet()
{
    m_view.ViewCamera().MarkViewDistanceDirty();
}

float WorldTickFace::CameraViewDistance() const
{
    // Converted here because the interface deals in float.
    return float(m_view.ViewCamera().GetViewDistance());
}

}  // namespace mrv
