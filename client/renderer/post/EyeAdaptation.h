// The chain's measure of scene luminance, adapted over time; a compute and a fragment variant
// implement it.
#pragma once

namespace mrv {

class DeferredRenderContext_OGL;
class Texture_OGL;

class EyeAdaptation {
public:
    virtual ~EyeAdaptation() = default;

    virtual bool CreateDeviceResources() = 0;
    virtual void ReleaseDeviceResources() = 0;
    // Measures `colour` (the chain's colour level 1) and adapts towards it at `speed`.
    virtual void Update(DeferredRenderContext_OGL& context, Texture_OGL* colour, float deltaSeconds, float speed) = 0;
};

}  // namespace mrv
