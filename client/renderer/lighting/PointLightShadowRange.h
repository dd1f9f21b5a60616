// How far from the camera the POINT_LIGHT_SHADOWS block shadows point lights (the atlas
// settings' fade distance) and whether any light holds an allocation. Lit draws farther away
// leave the shadow lookup out.
#pragma once

namespace mrv {

class PointLightShadowRange {
public:
    virtual ~PointLightShadowRange() = default;
    virtual float ShadowDistance() const = 0;
    virtual bool HasShadowedLights() const = 0;
};

}  // namespace mrv
