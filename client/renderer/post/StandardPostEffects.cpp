/*
 * Makes a chain's stock effects, registers them, and keeps shared handles to them beside the
 * chain's own. AddTo needs the chain's target manager and eye adaptation in place, since bloom
 * takes both when it is constructed. The two device calls then carry bloom and the chain through
 * loss and reset, skipping bloom when its handle is empty.
 */
#include "client/renderer/post/StandardPostEffects.h"

#include "client/renderer/post/BloomEffect.h"
#include "client/renderer/post/DepthOfFieldEffect.h"
#include "client/renderer/post/EquirectangularEffect.h"
#include "client/renderer/post/FxaaEffect.h"
#include "client/renderer/post/OutlineAndShadowEffect.h"
#include "client/renderer/post/PostProcessChain.h"

namespace mrv {

StandardPostEffects StandardPostEffects::AddTo(PostProcessChain& chain, bool* made) {
    StandardPostEffects e;
    e.bloom = std::make_shared<BloomEffect>(chain.GetRenderTargetManager(), chain.GetEyeAdaptation(),
                                            kPostEffectBloom, 1);
    bool all = e.bloom->CreateDeviceResources();
    e.bloom->m_enabled = 1;
    e.fxaa = std::make_shared<FxaaEffect>(kPostEffectFxaa, 0);
    e.outline = std::make_shared<OutlineAndShadowEffect>(kPostEffectOutline, 0);
    e.equirectangular = std::make_shared<EquirectangularEffect>(kPostEffectEquirectangular, 10);
    e.depthOfField = std::make_shared<DepthOfFieldEffect>(kPostEffectDepthOfField, 5);
    for (PostEffect* effect : std::initializer_list<PostEffect*>{e.fxaa.get(), e.outline.get(), e.equirectangular.get(),
                                                                 e.depthOfField.get()}) {
        // The call stands left of && so that one failure does not keep the later effects from
        // making their resources.
        all = effect->CreateDeviceResources() && all;
        effect->m_enabled = 0;
    }
    if (made != nullptr) *made = all;
    // Adding order only settles ties: the chain lists priorities 10, 5, 1, then the two 0s, FXAA
    // before outline.
    chain.AddEffect(e.bloom);
    chain.AddEffect(e.fxaa);
    chain.AddEffect(e.outline);
    chain.AddEffect(e.equirectangular);
    chain.AddEffect(e.depthOfField);
    return e;
}

void StandardPostEffects::OnDeviceLost(PostProcessChain& chain) {
    if (bloom) bloom->ResetState();
    chain.ReleaseDeviceResources();
}

void StandardPostEffects::OnDeviceReset(PostProcessChain& chain) {
    chain.CreateDeviceResources();
    if (bloom) bloom->CreateIdentityLUTs(bloom->settings.volumeLookupTables != 0);
}

}  // namespace mrv
