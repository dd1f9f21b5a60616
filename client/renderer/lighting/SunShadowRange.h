// The range of the sun-shadow cascades as the SUNLIGHT_SHADOWS block keeps it: the far distance
// the cascades cover, which the cube capture mode widens while it is on.
#pragma once

namespace mrv {

class SunShadowRange {
public:
    static constexpr float kStandardFarDistance = 17500.0f;
    static constexpr float kCaptureFarDistance = 25000.0f;

    virtual ~SunShadowRange() = default;
    virtual void SetCascadeFarDistance(float distance) = 0;
    virtual float CascadeFarDistance() const = 0;
};

}  // namespace mrv
