// The irradiance probe and its draw state.
#include "client/renderer/lighting/IrradianceProbe.h"

namespace mrv {

IrradianceDrawState::IrradianceDrawState() {
    EffectMask viewTransforms;
    viewTransforms.Set(kViewTransformsEffect);
    programs[3].allow = viewTransforms;
    programs[4].allow = viewTransforms;
    // 0x18 has bits 3 and 4 set, matching the two programs entries given the view transforms
    // above.
    passMask = kPassMask;
}

void IrradianceProbe::Submit(RenderPassSlot*, SceneRenderer&, RenderViewDesc&, EffectBlockSet&) {}

bool IrradianceProbe::HasCaptureTarget() const {
    RenderTarget_OGL* target = CaptureTarget(m_capture);
    // CaptureTarget returns null for a probe without a capture, so that case ends here too.
    if (!target || !target->GetColourTexture(0)) {
        return false;
    }
    target->KeepAliveForFrame();
    return true;
}

}  // namespace mrv
