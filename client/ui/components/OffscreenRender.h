// What the offscreen renders of object icons and model sprites share: the main context, an
// object's loaded definition, the depth range of the drawn box and the sunlight they are lit with.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "client/config/DefinitionLists.h"
#include "client/config/DefinitionManager.h"
#include "client/config/records/ObjType.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/Sunlight.h"
#include "core/math/Bounds.h"
#include "core/math/Matrix.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {

inline DeferredRenderContext_OGL* MainContext()
{
    RenderDevice_OGL* device = GetRenderDevice();
    return device != nullptr ? device->GetMainContext() : nullptr;
}

// The object's definition once the definitions are ready; null otherwise or while it loads.
inline ObjType* LoadedObjectType(DefinitionManager* definitions, int32_t id)
{
    if (definitions == nullptr || definitions->State() != DefinitionLoadState::Ready || id < 0) return nullptr;
    ObjTypeList* objects = definitions->Objects();
    if (objects == nullptr) return nullptr;
    const ArchiveStatus* status = nullptr;
    auto* record = objects->Get(id, &status);
    return record != nullptr ? record->get() : nullptr;
}

// The nearest and farthest view-space z of a box's eight corners under the view matrix.
inline void ViewDepthRange(const AABB& box, const Matrix4x4& view, float& minZ, float& maxZ)
{
    minZ = 1e30f, maxZ = -1e30f;
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                            (corner & 4) ? box.max.z : box.min.z};
        const float z = p[0] * view(0, 2) + p[1] * view(1, 2) + p[2] * view(2, 2) + view(3, 2);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    }
}

// The sunlight block lit for an offscreen render: the ambient and sun colours and the direction
// (normalised; a zero direction keeps the current one) are set for the object's life, and the
// scene's sunlight comes back after.
class ScopedSunlight {
public:
    // The sunlight block's row in the effect block set.
    static constexpr uint8_t kSunlightBlock = 28;

    ScopedSunlight(EffectBlockSet& effects, const std::array<float, 3>& ambient, const std::array<float, 3>& sun,
                   const std::array<float, 3>& direction)
        : m_sun(dynamic_cast<Sunlight*>(&effects.GetBlock(kSunlightBlock)))
    {
        if (m_sun == nullptr) return;
        m_sun->GetState(m_saved);
        m_sun->SetAmbientColour(ambient, 0, 0);
        m_sun->SetSunColour(sun, 0, 0);
        const float n = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
        if (n > 0.0f) m_sun->SetDirection({direction[0] / n, direction[1] / n, direction[2] / n}, 0, 0);
        m_sun->UpdateUniforms();
    }
    ~ScopedSunlight()
    {
        if (m_sun == nullptr) return;
        m_sun->SetState(m_saved);
        m_sun->UpdateUniforms();
    }
    ScopedSunlight(const ScopedSunlight&) = delete;
    ScopedSunlight& operator=(const ScopedSunlight&) = delete;

private:
    Sunlight* m_sun;
    SunlightState m_saved;
};

}  // namespace mrv
