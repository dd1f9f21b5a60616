// The point-light entity's tick: a repeated tick changes nothing, the scale transition, the
// shadow region's fade over 1.25 s, its 0.5 s hold and release, the flicker from the light's
// own waveform evaluation, and the shader record.
#include <gtest/gtest.h>

#include <memory>

#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/lighting/PointLight.h"
#include "client/scene/world/WorldScene.h"

namespace mrv {
namespace {

class PointLightEntityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        auto record = std::make_shared<PointLight>();
        record->range = 1536;
        record->colour = 0xFF4020;
        record->waveform = 1;
        record->speed = 300;
        record->amplitude = 1024;
        record->base = 512;
        record->falloffExponent = 2.5f;
        record->wrapFactor = 0.25f;
        light = record;
        SceneNode* node = new SceneNode(0);
        node->SetPosition(Vector3(1000.0f, 200.0f, 3000.0f));
        entity = std::make_unique<PointLightEntity>(node, nullptr, 11, 0);
        entity->SetLight(record, 0x00320105);
        entity->frameSeconds = [this] { return dt; };
    }
    void TearDown() override
    {
        entity.reset();
        SceneNodeRegistry::Destroy();
    }
    void Tick(int32_t tick) { entity->Update(0, tick, Matrix4x4::Identity()); }

    std::shared_ptr<PointLight> light;
    std::unique_ptr<PointLightEntity> entity;
    float dt = 0.25f;
};

// A region on its own (no atlas): the entity's hold on it is what the tests watch.
std::shared_ptr<ShadowMapAllocation> Region() { return std::make_shared<ShadowMapAllocation>(); }

TEST_F(PointLightEntityTest, ARepeatedTickChangesNothingAndTheScaleMovesToItsTarget)
{
    // Scale 1 -> 0.5 (50 percent) over ticks 10..20: at 15 halfway, 0.75.
    EXPECT_FLOAT_EQ(entity->scale.currentValue, 1.0f) << "a new light at full strength";
    entity->scale.SetTarget(50, 10, 20);
    entity->SetShadowRegion(Region());
    entity->SetShadowRequested(true);
    Tick(15);
    EXPECT_FLOAT_EQ(entity->scale.currentValue, 0.75f);
    const float intensity = entity->currentIntensity, fade = entity->shadowFadeTime;
    dt = 1.0f;
    Tick(15);
    Tick(14);
    EXPECT_FLOAT_EQ(entity->scale.currentValue, 0.75f);
    EXPECT_EQ(entity->currentIntensity, intensity);
    EXPECT_EQ(entity->shadowFadeTime, fade);
    Tick(25);
    EXPECT_FLOAT_EQ(entity->scale.currentValue, 0.5f);
}

// A tick before the fade's start: the unsigned difference of the times is a fraction above 1,
// which clamps to 1, so the target shows (1 -> 0.2 from tick 100 to 200, ticked at 40).
TEST_F(PointLightEntityTest, ATickBeforeTheFadesStartShowsItsTarget)
{
    entity->scale.SetTarget(20, 100, 200);
    Tick(40);
    EXPECT_FLOAT_EQ(entity->scale.currentValue, 0.2f);
}

TEST_F(PointLightEntityTest, TheFlickerIsTheLightsOwnEvaluationTimesTheScale)
{
    entity->scale.SetTarget(50, 0, 0);
    for (int32_t tick : {1, 7, 40, 333}) {
        Tick(tick);
        // The same light record, evaluated for the same tick.
        const float expected = light->EvaluateIntensity(nullptr, uint32_t(tick), SteadyLightIntensities()).first;
        EXPECT_FLOAT_EQ(entity->currentIntensity, expected * 0.5f) << tick;
    }
}

TEST_F(PointLightEntityTest, TheShadowFadesInOverOneAndAQuarterSecondsAndIsHeldHalfASecond)
{
    entity->SetShadowRegion(Region());
    ASSERT_NE(entity->ShadowRegion(), nullptr);
    const std::weak_ptr<ShadowMapAllocation> held = entity->ShadowRegion();
    EXPECT_FLOAT_EQ(entity->maxShadowIntensity, 1.0f);
    entity->SetShadowRequested(true);
    EXPECT_TRUE(entity->HasHighlight());
    // 0.25 s a tick: min(t x 0.8, 1).
    const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    int32_t tick = 1;
    for (float e : expected) {
        Tick(tick++);
        EXPECT_NEAR(entity->shadowIntensity, e, 1e-6) << tick;
    }
    // Off for 0.25 s, then on again: the fade is kept.
    entity->SetShadowRequested(false);
    Tick(tick++);
    EXPECT_NE(entity->ShadowRegion(), nullptr);
    entity->SetShadowRequested(true);
    Tick(tick++);
    EXPECT_FLOAT_EQ(entity->unusedShadowTime, 0.0f);
    EXPECT_FLOAT_EQ(entity->shadowIntensity, 1.0f);
    // Off: kept at 0.25 and 0.5 s, given back after that.
    entity->SetShadowRequested(false);
    Tick(tick++);
    Tick(tick++);
    EXPECT_NE(entity->ShadowRegion(), nullptr);
    EXPECT_FALSE(held.expired());
    Tick(tick++);
    EXPECT_EQ(entity->ShadowRegion(), nullptr);
    EXPECT_TRUE(held.expired()) << "given back";
}

TEST_F(PointLightEntityTest, ANewRegionReleasesTheOldAndTheShaderRecordCarriesTheLight)
{
    entity->SetShadowRegion(Region());
    const std::weak_ptr<ShadowMapAllocation> first = entity->ShadowRegion();
    // The next region still holds another light's face keys.
    std::shared_ptr<ShadowMapAllocation> next = Region();
    next->Face(2).keys[0] = 5;
    next->Face(2).keys[1] = 6;
    const std::weak_ptr<ShadowMapAllocation> second = next;
    entity->SetShadowRegion(std::move(next));
    EXPECT_TRUE(first.expired()) << "the old region is given back";
    EXPECT_EQ(entity->ShadowRegion()->Face(2).keys[0], kFaceKeyNone);
    EXPECT_EQ(entity->ShadowRegion()->Face(2).keys[1], kFaceKeyNone);
    entity.reset();
    EXPECT_TRUE(second.expired()) << "the destructor gives the region back";

    SceneNode* node = new SceneNode(0);
    node->SetPosition(Vector3(1000.0f, 200.0f, 3000.0f));
    PointLightEntity other(node, nullptr, 11, 0);
    other.SetLight(light, 7);
    PointLightEntity::ShaderLight record;
    other.GetShaderLight(record);
    EXPECT_FLOAT_EQ(record.x, 1000.0f);
    EXPECT_FLOAT_EQ(record.y, 200.0f);
    EXPECT_FLOAT_EQ(record.z, 3000.0f);
    EXPECT_FLOAT_EQ(record.range, 1536.0f);
    // 0xFFFF4020: red 255, green 64, blue 32, alpha 255.
    EXPECT_FLOAT_EQ(record.colour[0], 1.0f);
    EXPECT_FLOAT_EQ(record.colour[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(record.colour[2], 32.0f / 255.0f);
    EXPECT_FLOAT_EQ(record.colour[3], 1.0f);
    EXPECT_FLOAT_EQ(record.falloff, 2.5f);
    EXPECT_FLOAT_EQ(record.wrap, 0.25f);
}

}  // namespace
}  // namespace mrv
