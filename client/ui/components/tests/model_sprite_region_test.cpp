// How much of a model sprite's render goes through the post-processing chain, on Mesa with the
// standard post effects: the chain reads a copy of the area the model can reach, held in a
// pooled target whose sides are powers of two. model_sprite_expected.py region works that area
// out from the projected corners of the model's box: the box itself, the box grown by half its
// size on every side while a sequence plays (a pose may reach past the built one), or the whole
// render for a model with particle emitters (particles go anywhere).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/records/AnimSequenceType.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/materials/ParticleDefinition.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/renderer/post/PostProcessChain.h"
#include "client/renderer/post/StandardPostEffects.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"
#include "client/ui/components/AnimationRequest.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/ModelComponentTestSupport.h"
#include "hal/render/OGL/resources/RenderTargetManager_OGL.h"

namespace mrv {
namespace {

using test::kBoxModel;
// The standard model with two particle emitter points.
constexpr int32_t kEmitterModel = 104;
constexpr int32_t kSequence = 0;
constexpr int32_t kStart = 1000;
const std::string kRegionPrefix = "ModelSpriteRegion_";

class ModelSpriteRegion : public test::ModelComponentFixture {
protected:
    void SetUp() override
    {
        test::ModelComponentFixture::SetUp();
        if (HasFatalFailure()) return;
        PostProcessChain& chain = m_renderer->PostChain();
        chain.CreateEyeAdaptation();
        m_effects = StandardPostEffects::AddTo(chain);
        ASSERT_NE(m_effects.fxaa, nullptr);
        m_renderer->EnvironmentStack().SetRenderer(m_renderer.get());
        m_renderer->EnvironmentStack().Reset(&chain);
    }
    void TearDown() override
    {
        m_effects = StandardPostEffects{};
        if (m_renderer) m_renderer->PostChain().ClearEffects();
        test::ModelComponentFixture::TearDown();
    }

    // The emitter and effector definitions compiled, as the renderer does once they are loaded.
    void CompileParticleDefinitions()
    {
        ParticleDefinitionTable& table = m_renderer->Particles().Table();
        ASSERT_TRUE(table.emitterEntries.Resize(10, kArrayReallocate));
        ParticleDefinition::SetDefaults(table.emitterEntries.Data(), 10);
        ASSERT_TRUE(table.effectorEntries.Resize(7, kArrayReallocate));
        table.emitterIdBound = 10;
        table.effectorIdBound = 7;
        m_renderer->Particles().CompileDefinitions();
        ASSERT_TRUE(m_renderer->Particles().Compiled());
    }

    // Standard sequence 0 for the box, its frames cached as a finished load leaves them.
    void PlaySequence(ModelComponent& model)
    {
        model.animationId = kSequence;
        m_services.reach.tick = kStart;
        std::shared_ptr<AnimSequenceType> record;
        ASSERT_TRUE(s_served->store->TickUntil([&] {
            s_served->manager->Update();
            record = FetchSequenceRecord(s_served->manager.get(), kSequence);
            return record != nullptr;
        }, 30000));
        test::InsertLoadedForm(*record, kBoxModel);
    }

    // The region copies in the pool after one frame of the component alone: free targets are
    // dropped first, so only the frame's own is left.
    std::vector<const RenderTargetManager::Entry*> RegionCopiesOf(ModelComponent& model)
    {
        for (int i = 0; i < 2; ++i) Frame([](Batch2D&) {});
        m_renderer->RenderTargets().Trim(true);
        DrawFrame(model);
        std::vector<const RenderTargetManager::Entry*> copies;
        for (const RenderTargetManager::Entry& e : m_renderer->RenderTargets().GetEntries()) {
            if (e.target && e.target->GetName().rfind(kRegionPrefix, 0) == 0) copies.push_back(&e);
        }
        return copies;
    }

    StandardPostEffects m_effects;
};

TEST_F(ModelSpriteRegion, TheChainReadsTheBoxTheGrownBoxOrTheWholeRender)
{
    const struct Case {
        const char* what;
        int32_t model, zoom;
        bool sequence, particles;
        const char* mode;  // the script's region mode
    } cases[] = {
        {"the box at rest", kBoxModel, 500, false, false, "box"},
        {"the box while a sequence plays", kBoxModel, 500, true, false, "grown"},
        {"the emitter model with its emitters", kEmitterModel, 250, false, true, "whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.particles) {
            ASSERT_NO_FATAL_FAILURE(CompileParticleDefinitions());
        }
        auto model = Component(1, c.model);
        model->zoom = c.zoom;
        if (c.sequence) {
            ASSERT_NO_FATAL_FAILURE(PlaySequence(*model));
        }
        ASSERT_TRUE(DrawnWithin(*model, 30000));
        EXPECT_EQ(model->currentAnimation != nullptr, c.sequence);
        EXPECT_EQ(!model->emitterRenderables.Empty(), c.particles);

        std::ostringstream arguments;
        arguments << "region " << c.model << " " << c.zoom << " " << model->pitch << " " << model->yaw << " "
                  << model->roll << " " << c.mode;
        std::istringstream in(test::RunModelSpriteScript(arguments.str()));
        std::string word;
        int32_t x = 0, y = 0, w = 0, h = 0, copyW = 0, copyH = 0;
        in >> word >> x >> y >> w >> h >> word >> copyW >> copyH;
        ASSERT_GT(copyW, 0);

        const std::vector<const RenderTargetManager::Entry*> copies = RegionCopiesOf(*model);
        ASSERT_EQ(copies.size(), 1u) << "one copy for the frame's one sprite";
        EXPECT_EQ(copies[0]->target->GetName(), kRegionPrefix + std::to_string(copyW) + std::to_string(copyH))
            << "region " << x << ", " << y << " of " << w << " x " << h;
        EXPECT_EQ(copies[0]->colour.width, copyW);
        EXPECT_EQ(copies[0]->colour.height, copyH);
    }
}

}  // namespace
}  // namespace mrv
