// The five effects a scene renderer's chain runs, made with their type ids and priorities:
// bloom (1, 1) enabled; FXAA (2, 0), outline (3, 0), panorama (4, 10) and depth of field
// (6, 5) disabled until an environment record turns them on.
#pragma once

#include <memory>

namespace mrv {

class BloomEffect;
class DepthOfFieldEffect;
class EquirectangularEffect;
class FxaaEffect;
class OutlineAndShadowEffect;
class PostProcessChain;

struct StandardPostEffects {
    std::shared_ptr<BloomEffect> bloom;
    std::shared_ptr<FxaaEffect> fxaa;
    std::shared_ptr<OutlineAndShadowEffect> outline;
    std::shared_ptr<EquirectangularEffect> equirectangular;
    std::shared_ptr<DepthOfFieldEffect> depthOfField;

    // Makes the effects (their device resources included) and adds them to the chain in the
    // order bloom, FXAA, outline, panorama, depth of field; the chain's eye adaptation should
    // exist first, as the bloom effect takes its packing mode. `made`, when given, is set to
    // whether every effect made its device resources.
    static StandardPostEffects AddTo(PostProcessChain& chain, bool* made = nullptr);
    // Device loss: the bloom effect's state goes before the chain releases its resources.
    void OnDeviceLost(PostProcessChain& chain);
    // Device reset: the chain's resources, then the bloom effect's identity tables.
    void OnDeviceReset(PostProcessChain& chain);
};

}  // namespace mrv
