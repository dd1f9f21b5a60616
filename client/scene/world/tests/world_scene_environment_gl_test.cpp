// The environment at the camera with the renderer's real sunlight, fog and scattering blocks
// (and plain shadow and volumetric blocks) on a Mesa device: the first environment at once and
// later ones over 5000 ms, nothing new for unchanged parameters, the fog's far distance,
// colours over 255 with and without gamma, the brightness in the ambient colour, the forced
// update and the default parameters while the square has none; the server's override over its
// transition time; the shadow strength and volumetric curves, the post look and the sky box.
// Expected values are hand computations (python3) of the formulas.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <memory>

#include "client/config/tests/DefinitionSet.h"
#include "client/scene/world/EnvironmentOverride.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/EnvironmentSettingsStack.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/DistanceFog.h"
#include "client/renderer/lighting/SimpleScattering.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

// 0x80402000 and 0x20408000 over 255, and raised to 2.2.
constexpr std::array<float, 3> kColourALinear{0.50196078f, 0.25098039f, 0.12549019f};
constexpr std::array<float, 3> kColourAGamma{0.21951972f, 0.04777575f, 0.01039780f};
constexpr std::array<float, 3> kColourBGamma{0.01039780f, 0.04777575f, 0.21951972f};

// A volumetric block that only keeps what the environment gives it.
class QuietVolumetrics final : public VolumetricScattering {
public:
    using VolumetricScattering::VolumetricScattering;
    bool IsAvailable() override { return true; }
    bool Update() override { return true; }
    bool IsReady() const override { return false; }
    bool IsInactive(const EffectBlockSet&) const override { return true; }
};

class WorldSceneEnvironmentGL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        FrameClock::Reset();
        Advance(10'000);
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        EffectBlockSet& effects = renderer->EffectBlocks();
        effects.SetEnabled(EFFECT_TRANSITIONS, true);
        effects.SetEnabled(EFFECT_GAMMA_CORRECT_INPUTS, true);
        for (uint8_t index : {EFFECT_SUNLIGHT_DIRECT_LIGHTING,
                              EFFECT_FOG_DISTANCE, EFFECT_LIGHT_SCATTERING}) {
            effects.SetEnabled(index, true);
            ASSERT_TRUE(effects.ActiveMask().Test(index)) << int(index);
        }
        sun = dynamic_cast<Sunlight*>(&effects.GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
        fog = dynamic_cast<DistanceFog*>(&effects.GetBlock(EFFECT_FOG_DISTANCE));
        scattering = dynamic_cast<SimpleScattering*>(&effects.GetBlock(EFFECT_LIGHT_SCATTERING));
        ASSERT_TRUE(sun != nullptr && fog != nullptr && scattering != nullptr);
        scene = std::make_shared<WorldScene>(nullptr, renderer.get(), nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0,
                                             0, 1, 1, nullptr);
        scene->environmentDirty = &dirty;
        square = MapSquare::Create(new SceneNode(8), scene, 1, 0, nullptr);
        square->newestEnvironment = MapSquareEnvironmentRecord::Create(1, 0, nullptr);
        scene->focusSquare = square;
    }
    void TearDown() override
    {
        if (scene) scene->Reset();
        square.reset();
        scene.reset();
        renderer.reset();
        FrameClock::Reset();
    }
    static void Advance(uint64_t ms)
    {
        s_nowMs += ms;
        FrameClock::UpdateAt(s_nowMs * 1'000'000);
    }
    // Parameters of the test: colour A 0x80402000, colour B 0x20408000, scalars A 2, B 3.
    static std::shared_ptr<EnvironmentParameters> Parameters()
    {
        auto p = std::make_shared<EnvironmentParameters>();
        p->colourA = int32_t(0x80402000u);
        p->colourB = int32_t(0x20408000u);
        p->scalarA = 2.0f;
        p->scalarB = 3.0f;
        p->vectorA = {0.0f, 1.0f, 0.0f};
        p->integerA = 4;
        p->rangeValues = {1000.0f, 30.0f, 6.0f, 0.5f};
        p->lightColours[1] = {0.7f, 0.6f, 0.5f, 0.0f};
        return p;
    }
    void Show(std::shared_ptr<EnvironmentParameters> p) { square->newestEnvironment->squareEnvironment = std::move(p); }
    void Update(float viewDistance = 20000.0f)
    {
        // Camera inside square (1, 0).
        scene->UpdateEnvironment({0, {32768.0f + 100.0f, 0.0f, 100.0f}}, viewDistance);
    }
    static void ExpectNear(const std::array<float, 3>& got, const std::array<float, 3>& want, float scale)
    {
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i] * scale, 1e-5f) << i;
    }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    static inline uint64_t s_nowMs = 0;
    std::unique_ptr<SceneRenderer> renderer;
    Sunlight* sun = nullptr;
    DistanceFog* fog = nullptr;
    SimpleScattering* scattering = nullptr;
    std::shared_ptr<WorldScene> scene;
    std::shared_ptr<MapSquare> square;
    bool dirty = false;
};

TEST_F(WorldSceneEnvironmentGL, TheFirstEnvironmentAppliesAtOnceLaterChangesOver5000Ms)
{
    auto first = Parameters();
    Show(first);
    Update();
    EXPECT_EQ(scene->currentEnvironment, first);
    EXPECT_EQ(scene->targetEnvironment, first);
    EXPECT_FALSE(scene->firstEnvironmentUpdate);
    EXPECT_EQ(sun->m_sunColour.endTime, 0u) << "duration 0";
    ExpectNear(sun->m_sunColour.targetValue, kColourAGamma, 3.0f);
    ExpectNear(sun->m_ambientColour.targetValue, kColourAGamma, 2.0f);
    ExpectNear(sun->m_direction.targetValue, {0.0f, -1.0f, 0.0f}, 1.0f);
    ExpectNear({fog->m_colour.targetValue[0], fog->m_colour.targetValue[1], fog->m_colour.targetValue[2]},
               kColourBGamma, 1.0f);
    EXPECT_EQ(fog->m_colour.targetValue[3], 255.0f);
    EXPECT_EQ(fog->m_intensity, 0.5f);
    EXPECT_TRUE(fog->m_linear);
    EXPECT_EQ(fog->m_angleScale.targetValue[0], 30.0f);
    EXPECT_EQ(fog->m_anglePower.targetValue[0], 6.0f);
    EXPECT_EQ(fog->m_angleOffset.targetValue[0], 0.5f);
    ExpectNear(scattering->m_inScattering.targetValue, {0.7f, 0.6f, 0.5f}, 1.0f);
    // The frame's update copies the fog colour into the scene.
    EXPECT_EQ(scene->fogColour, fog->m_colour.targetValue);

    // Another colour: 5000 ms from now, starting at the value in force.
    auto second = Parameters();
    second->scalarB = 1.0f;
    Show(second);
    Advance(16);
    Update();
    EXPECT_EQ(scene->currentEnvironment, second);
    EXPECT_EQ(sun->m_sunColour.startTime, s_nowMs);
    EXPECT_EQ(sun->m_sunColour.endTime, s_nowMs + 5000);
    ExpectNear(sun->m_sunColour.startValue, kColourAGamma, 3.0f);
    ExpectNear(sun->m_sunColour.targetValue, kColourAGamma, 1.0f);
    EXPECT_EQ(fog->m_distances.endTime - fog->m_distances.startTime, 5000u);

    // The same parameters again (an equal copy too) start nothing, frame after frame.
    const uint64_t started = sun->m_sunColour.startTime;
    Show(std::make_shared<EnvironmentParameters>(*second));
    for (int frame = 0; frame < 100; ++frame) {
        Advance(16);
        Update();
    }
    EXPECT_EQ(sun->m_sunColour.startTime, started);
    EXPECT_EQ(fog->m_distances.startTime, started);
    EXPECT_EQ(scene->targetEnvironment, second) << "an equal record is no change";

    // Forced by the owner: applied again and the flag cleared.
    dirty = true;
    Advance(16);
    Update();
    EXPECT_EQ(sun->m_sunColour.startTime, s_nowMs);
    EXPECT_FALSE(dirty);
}

// With TRANSITIONS off the blocks show every target at once, but the transitions are recorded
// on the frame clock all the same: switched on inside the window, the rest of the blend shows.
// Fog far 1000 -> 3000 over 5000 ms, 2500 ms in: f = 0.5, far 2000 (by hand).
TEST_F(WorldSceneEnvironmentGL, WithTransitionsOffTheChangesAreRecordedOnTheFrameClock)
{
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.SetEnabled(EFFECT_TRANSITIONS, false);
    Show(Parameters());
    Update();
    EXPECT_EQ(fog->GetBlockData()[5], 1000.0f);
    auto farther = Parameters();
    farther->rangeValues[0] = 3000.0f;
    farther->scalarB = 1.0f;
    Show(farther);
    Advance(16);
    const uint64_t changed = s_nowMs;
    Update();
    EXPECT_EQ(fog->m_distances.startTime, changed);
    EXPECT_EQ(fog->m_distances.endTime, changed + 5000);
    EXPECT_EQ(sun->m_sunColour.startTime, changed);
    EXPECT_EQ(sun->m_sunColour.endTime, changed + 5000);
    EXPECT_EQ(scattering->m_density.startTime, changed);
    EXPECT_EQ(fog->GetBlockData()[5], 3000.0f) << "the target at once while transitions are off";

    effects.SetEnabled(EFFECT_TRANSITIONS, true);
    Advance(2500);
    fog->UpdateUniforms();
    EXPECT_FLOAT_EQ(fog->GetBlockData()[5], 2000.0f);

    // The view distance's fog change likewise.
    effects.SetEnabled(EFFECT_TRANSITIONS, false);
    scene->SetFogViewDistance(5000, 500.0f);
    EXPECT_EQ(fog->m_distances.startTime, s_nowMs);
    EXPECT_EQ(fog->m_distances.endTime, s_nowMs + 5000);
}

TEST_F(WorldSceneEnvironmentGL, TheFogEndsAtRangeValueAOrTheViewDistance)
{
    // Far E, near = max(0, E x -0.017246025 x (4 x 4 + 1024) + 256 E) / 256, in world units: the
    // fog block's distances (its setter takes 1/256 units).
    const struct {
        float rangeA;
        float viewDistance;
        float nearDistance, farDistance;
    } cases[] = {
        {1000.0f, 20000.0f, 929.93802f, 1000.0f},
        {0.0f, 20000.0f, 18598.7605f, 20000.0f},
        {30001.0f, 30000.0f, 27898.1407f, 30000.0f},
        {30000.0f, 30000.0f, 27898.1407f, 30000.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rangeA << " at " << c.viewDistance);
        auto p = Parameters();
        p->rangeValues[0] = c.rangeA;
        Show(p);
        Update(c.viewDistance);
        EXPECT_NEAR(fog->m_distances.targetValue[0], c.nearDistance, 0.05f);
        EXPECT_NEAR(fog->m_distances.targetValue[1], c.farDistance, 0.01f);
    }
    // Another view distance for the parameters in force.
    scene->SetFogViewDistance(0, 1000.0f);
    EXPECT_NEAR(fog->m_distances.targetValue[0], 929.93802f, 0.01f);
    EXPECT_NEAR(fog->m_distances.targetValue[1], 1000.0f, 0.01f);
}

TEST_F(WorldSceneEnvironmentGL, ColoursWithoutGammaTheBrightnessAndTheDefaultInScattering)
{
    renderer->EffectBlocks().SetEnabled(EFFECT_GAMMA_CORRECT_INPUTS, false);
    scene->SetBrightness(4);  // offset +0.5: ambient = colour x 1.5 x scalar A
    auto p = Parameters();
    p->lightColours[1] = EnvironmentParameters().lightColours[1];
    p->lightColours[1][0] += 0.0015f;  // within 0.002 of the default
    Show(p);
    Update();
    ExpectNear(sun->m_sunColour.targetValue, kColourALinear, 3.0f);
    ExpectNear(sun->m_ambientColour.targetValue, kColourALinear, 3.0f);
    EXPECT_FALSE(fog->m_linear);
    // The default in-scattering colour gives way to half the fog colour (0x20408000 over 255).
    ExpectNear(scattering->m_inScattering.targetValue, {0.12549019f, 0.25098039f, 0.50196078f}, 0.5f);
}

TEST_F(WorldSceneEnvironmentGL, AServerOverrideReplacesItsValuesOverItsTransitionTimeUntilLifted)
{
    std::shared_ptr<const EnvironmentOverride> held;
    bool changed = false;
    scene->environmentOverride = &held;
    scene->environmentOverrideChanged = &changed;
    auto first = Parameters();
    Show(first);
    Update();

    // Row 2 (scalar B) = 0x3F000000 = 0.5, over 3000 ms.
    EnvironmentOverride record;
    record.active = true;
    record.groups[0] = true;
    record.rows[2].present = true;
    record.rows[2].value = 0x3F000000u;
    record.transitionTime = 3000;
    held = std::make_shared<const EnvironmentOverride>(record);
    changed = true;
    Advance(16);
    Update();
    EXPECT_FALSE(changed);
    EXPECT_EQ(scene->targetEnvironment, first) << "the target keeps the parameters as found";
    ASSERT_NE(scene->currentEnvironment, first);
    EXPECT_EQ(scene->currentEnvironment->scalarB, 0.5f);
    EXPECT_EQ(sun->m_sunColour.endTime - sun->m_sunColour.startTime, 3000u);
    ExpectNear(sun->m_sunColour.targetValue, kColourAGamma, 0.5f);
    ExpectNear(sun->m_ambientColour.targetValue, kColourAGamma, 2.0f);
    // The scattering values are the defaults' under an override: the default in-scattering
    // colour, replaced by half the fog colour.
    EXPECT_EQ(scene->currentEnvironment->lightValues, EnvironmentParameters().lightValues);
    ExpectNear(scattering->m_inScattering.targetValue, kColourBGamma, 0.5f);

    // Unchanged, frame after frame: nothing new.
    const uint64_t started = sun->m_sunColour.startTime;
    for (int frame = 0; frame < 100; ++frame) {
        Advance(16);
        Update();
    }
    EXPECT_EQ(sun->m_sunColour.startTime, started);

    // Lifted (an inactive record) over its 2000 ms: the parameters as found again.
    EnvironmentOverride lift;
    lift.transitionTime = 2000;
    held = std::make_shared<const EnvironmentOverride>(lift);
    changed = true;
    Advance(16);
    Update();
    EXPECT_EQ(scene->currentEnvironment, first);
    EXPECT_EQ(sun->m_sunColour.endTime - sun->m_sunColour.startTime, 2000u);
    ExpectNear(sun->m_sunColour.targetValue, kColourAGamma, 3.0f);
    ExpectNear(scattering->m_inScattering.targetValue, {0.7f, 0.6f, 0.5f}, 1.0f);
}

TEST_F(WorldSceneEnvironmentGL, ExposureToneMappingBloomAndLookupTablesGoToThePostLookInForce)
{
    EnvironmentSettingsStack& stack = renderer->EnvironmentStack();
    stack.Push(EnvironmentSettingsStack::DefaultRecord(nullptr));
    auto p = Parameters();
    const float blended[6] = {0.02f, 2.0f, 0.6f, 0.1f, 4.0f, 0.7f};
    for (size_t i = 0; i < 6; ++i) p->blended[i].value = blended[i];
    p->flagD = false;
    p->flagC = false;
    p->mode = 1;
    p->vectorB = {1.2f, 0.4f, 0.9f};
    p->ids = {5, -1, -1};
    p->weights = {1.0f, 0.0f, 0.0f};
    Show(p);
    Update();
    const EnvironmentSettings& post = stack.Top();
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(post.chain.values[i].targetValue[0], blended[i]) << i;
        EXPECT_EQ(post.chain.values[i].endTime, 0u) << "at once";
    }
    EXPECT_EQ(post.chain.adaptationFlag, 0);
    EXPECT_EQ(post.bloom.toneMapping, 0);
    EXPECT_EQ(post.bloom.toneMappingOperator, 1);
    EXPECT_EQ(post.bloom.brightnessThreshold.transition.targetValue[0], 1.2f);
    EXPECT_EQ(post.bloom.secondScalar.transition.targetValue[0], 0.4f);
    EXPECT_EQ(post.bloom.bloomScale.transition.targetValue[0], 1.1f) << "y below 0.5 lifts z to 1.1";
    EXPECT_EQ(post.bloom.remaps.current, (ColourRemapEntries{{{5, 1.0f}, {-1, 0.0f}, {-1, 0.0f}}}));

    // A later change over 5000 ms; y at 0.5 keeps z as it is.
    auto q = std::make_shared<EnvironmentParameters>(*p);
    q->blended[0].value = 0.05f;
    q->vectorB = {1.2f, 0.5f, 0.9f};
    q->ids = {6, -1, -1};
    q->weights = {0.5f, 0.0f, 0.0f};
    Show(q);
    Advance(16);
    Update();
    EXPECT_EQ(post.chain.values[0].startTime, s_nowMs);
    EXPECT_EQ(post.chain.values[0].endTime, s_nowMs + 5000);
    EXPECT_EQ(post.chain.values[0].startValue[0], 0.02f);
    EXPECT_EQ(post.chain.values[0].targetValue[0], 0.05f);
    EXPECT_EQ(post.bloom.bloomScale.transition.targetValue[0], 0.9f);
    EXPECT_EQ(post.bloom.bloomScale.transition.endTime, s_nowMs + 5000);
    EXPECT_EQ(post.bloom.remaps.to, (ColourRemapEntries{{{6, 0.5f}, {-1, 0.0f}, {-1, 0.0f}}}));
    EXPECT_EQ(post.bloom.remaps.endTime, s_nowMs + 5000);
}

TEST_F(WorldSceneEnvironmentGL, TheShadowStrengthAndTheVolumetricCurvesFollowTheParameters)
{
    EffectBlockSet& effects = renderer->EffectBlocks();
    auto shadowBlock = std::make_unique<SunlightShadows>(renderer.get(), &effects);
    auto volumetricBlock = std::make_unique<QuietVolumetrics>(renderer.get(), &effects);
    SunlightShadows& shadows = *shadowBlock;
    QuietVolumetrics& volumetrics = *volumetricBlock;
    effects.ReplaceBlockForTest(EFFECT_SUNLIGHT_SHADOWS, std::move(shadowBlock), true);
    effects.ReplaceBlockForTest(EFFECT_VOLUMETRIC_SCATTERING, std::move(volumetricBlock), true);
    for (uint8_t index : {EFFECT_SUNLIGHT_SHADOWS, EFFECT_VOLUMETRIC_SCATTERING}) {
        effects.SetEnabled(index, true);
        ASSERT_TRUE(effects.ActiveMask().Test(index)) << int(index);
    }
    const std::array<float, 8> curves{0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    auto p = Parameters();
    p->scalarD = 0.25f;
    p->curveValues = curves;
    Show(p);
    Update();
    EXPECT_EQ(shadows.strength.targetValue[0], 0.25f);
    EXPECT_EQ(shadows.strength.endTime, 0u) << "at once the first time";
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(volumetrics.scalars[i].targetValue[0], curves[i]) << i;
        EXPECT_EQ(volumetrics.scalars[i].endTime, 0u) << i;
    }

    auto q = std::make_shared<EnvironmentParameters>(*p);
    q->scalarD = 0.75f;
    q->curveValues[7] = 9.0f;
    Show(q);
    Advance(16);
    Update();
    EXPECT_EQ(shadows.strength.startValue[0], 0.25f);
    EXPECT_EQ(shadows.strength.targetValue[0], 0.75f);
    EXPECT_EQ(shadows.strength.endTime, s_nowMs + 5000);
    EXPECT_EQ(volumetrics.scalars[7].targetValue[0], 9.0f);
    EXPECT_EQ(volumetrics.scalars[7].startValue[0], 7.0f);
    EXPECT_EQ(volumetrics.scalars[7].endTime, s_nowMs + 5000);
}

TEST_F(WorldSceneEnvironmentGL, TheSkyBoxTakesTheRequestAndLeavesTheCacheOnReset)
{
    // The scene's sky is the renderer's entry -1.
    ASSERT_NE(scene->skyBox, nullptr);
    ASSERT_EQ(renderer->SkyBoxes().Entries().size(), 1u);
    EXPECT_EQ(renderer->SkyBoxes().Entries()[0].id, -1);
    EXPECT_EQ(renderer->SkyBoxes().Entries()[0].skyBox, scene->skyBox);

    // The first parameters ask for sky 6 at once; without definitions the request waits.
    auto p = Parameters();
    p->skyBoxId = 6;
    Show(p);
    Update();
    EXPECT_EQ(scene->skyBox->pendingId, 6);
    EXPECT_EQ(scene->skyBox->pendingDuration, 0u);

    // No sky, over 5000 ms: the request is gone and the cube map fades to none.
    auto none = Parameters();
    none->skyBoxId = -1;
    scene->skyBox->cubeMaps[0] = std::make_shared<TextureCube_OGL>("TextureCube");
    Show(none);
    Advance(16);
    Update();
    EXPECT_EQ(scene->skyBox->pendingId, -1);
    EXPECT_EQ(scene->skyBox->cubeMaps[1], nullptr);
    EXPECT_EQ(scene->skyBox->fadeStart, s_nowMs);
    EXPECT_EQ(scene->skyBox->fadeEnd, s_nowMs + 5000);

    // Reset takes the sky out of the cache; the scene keeps it.
    const std::shared_ptr<SkyBox> sky = scene->skyBox;
    scene->Reset();
    EXPECT_TRUE(renderer->SkyBoxes().Entries().empty());
    EXPECT_EQ(scene->skyBox, sky);
}

// The real definition manager over the content server, whose set has no sky box records: a
// requested sky is Pending while the definitions load, then Missing, and fades to none.
TEST_F(WorldSceneEnvironmentGL, ASkyTheDefinitionsDoNotHaveFadesToNone)
{
    std::string log;
    const std::string root = test::PackDefinitionSet(test::DefinitionSetManifest(MRV_DEJAVU_SANS), &log);
    ASSERT_FALSE(root.empty()) << log;
    test::ServedDefinitions served;
    ASSERT_TRUE(served.Start(root));
    auto servedScene = std::make_shared<WorldScene>(nullptr, renderer.get(), nullptr, served.manager.get(), nullptr,
                                                     nullptr, nullptr, 3, 0, 0, 1, 1, nullptr);
    auto servedSquare = MapSquare::Create(new SceneNode(8), servedScene, 1, 0, nullptr);
    servedSquare->newestEnvironment = MapSquareEnvironmentRecord::Create(1, 0, nullptr);
    auto parameters = Parameters();
    parameters->skyBoxId = 3;
    servedSquare->newestEnvironment->squareEnvironment = parameters;
    servedScene->focusSquare = servedSquare;
    auto update = [&] { servedScene->UpdateEnvironment({0, {32768.0f + 100.0f, 0.0f, 100.0f}}, 20000.0f); };

    // Before the definitions are ready the request waits.
    update();
    EXPECT_EQ(servedScene->skyBox->pendingId, 3);
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        return served.manager->IsLoadingComplete();
    }, 30000));
    servedScene->skyBox->cubeMaps[0] = std::make_shared<TextureCube_OGL>("TextureCube");
    Advance(16);
    update();
    EXPECT_EQ(servedScene->skyBox->pendingId, -1) << "taken";
    EXPECT_EQ(servedScene->skyBox->cubeMaps[1], nullptr);
    EXPECT_EQ(servedScene->skyBox->fadeStart, servedScene->skyBox->fadeEnd) << "the first sky: at once";
    EXPECT_EQ(servedScene->skyBox->cubeMaps[0], nullptr);
    servedScene->Reset();
    (void)std::system(("rm -rf '" + root.substr(0, root.rfind('/')) + "'").c_str());
}

TEST_F(WorldSceneEnvironmentGL, WithoutParametersTheDefaultsStandAndNothingIsApplied)
{
    const std::array<float, 3> sunBefore = sun->m_sunColour.targetValue;
    // Pending (the record has nothing yet): nothing at all.
    Update();
    EXPECT_EQ(scene->currentEnvironment, nullptr);
    EXPECT_TRUE(scene->firstEnvironmentUpdate);
    // Missing (the camera outside the focus square): the defaults, nothing applied.
    scene->UpdateEnvironment({0, {100.0f, 0.0f, 100.0f}}, 20000.0f);
    ASSERT_NE(scene->currentEnvironment, nullptr);
    EXPECT_TRUE(*scene->currentEnvironment == EnvironmentParameters());
    EXPECT_EQ(scene->targetEnvironment, nullptr);
    EXPECT_EQ(sun->m_sunColour.targetValue, sunBefore);
    // The first parameters found still apply at once: the defaults were never applied.
    Show(Parameters());
    Advance(16);
    Update();
    EXPECT_EQ(sun->m_sunColour.endTime, 0u);
    ExpectNear(sun->m_sunColour.targetValue, kColourAGamma, 3.0f);
    EXPECT_FALSE(scene->firstEnvironmentUpdate);
}

}  // namespace
}  // namespace mrv
