// The particle draw on Mesa: a system's emitters submitted to the main geometry pass and drawn
// into 64 x 64 pixels with a test body for program 11 that turns the corner bytes into the
// quad, read back against particle_expected.py; the translucent shadows that the sun's cascade
// multiplies into its translucency map; the batches uploaded through GL; what Submit
// queues (depth 0, the passes, the sticky viewport-map masks, the back-to-front order), the
// draw states dropped on device loss and teardown, and the callback pool's heap overflow.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/tests/BloomPreference.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/core/tests/PassFrame.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/RenderFade.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/SunShadowCascades.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/renderer/particles/ParticleDraw.h"
#include "client/renderer/particles/ParticleManager.h"
#include "client/renderer/particles/ParticleQuadBuffers.h"
#include "client/renderer/particles/ParticleSystem.h"
#include "client/renderer/particles/tests/CompiledParticlesSupport.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

#include "particle_expected.inc"

// Corner k at the particle's size along its angle byte (256ths of a turn), scaled into clip
// units; world x and y onto clip x and y, depth / 100 onto clip z.
std::string VertexBody()
{
    // World x times uTestScale minus 1 maps 0 to the left clip edge and 2 / uTestScale to the
    // right one. With w fixed at 1 there is no perspective, so a quad's pixels can be worked out
    // by hand. The term 0.0 * aParticleUV.x mentions the attribute without changing the depth.
    return BuildGLSLHeader(GL_VERTEX_SHADER).str() +
           "attribute vec3 aVertexPosition;\nattribute vec2 aParticleSize;\nattribute vec4 aVertexColour;\n"
           "attribute vec4 aMaterialSettingsSlotXY_Rotation;\nattribute vec2 aParticleUV;\n"
           "uniform float uTestScale;\nout vec4 vColour;\n"
           "void main()\n{\n    float a = aMaterialSettingsSlotXY_Rotation.z * (6.2831853 / 256.0);\n"
           "    vec2 c = aVertexPosition.xy * uTestScale - 1.0 + aParticleSize * vec2(cos(a), sin(a)) * uTestScale;\n"
           "    gl_Position = vec4(c, aVertexPosition.z * 0.01 + 0.0 * aParticleUV.x, 1.0);\n"
           "    vColour = aVertexColour;\n}\n";
}

std::string FragmentBody()
{
    // Passes the vertex colour through with no texture or lighting, so a pixel read back can be
    // compared with the particle's packed colour.
    return BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
           "in vec4 vColour;\nvoid main()\n{\n    gl_FragColor = vColour;\n}\n";
}

// Program 12's output: the particle's transmittance 1 - alpha in red, nothing else.
std::string ShadowFragmentBody()
{
    // Writes the factor alone and leaves the multiplication to the pass's blending. A nearly
    // transparent fragment is discarded and changes nothing in the map.
    return BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
           "in vec4 vColour;\nvoid main()\n{\n    if (vColour.a < 0.001) {\n        discard;\n    }\n"
           "    gl_FragColor.r = 1.0 - vColour.a;\n}\n";
}

Particle Pinned(float x, float y, float z, float size, float rotation, uint32_t colour)
{
    // The braces give the fields not set below a defined start value. The packed colour is
    // 0xRRGGBBAA, so 0xFFFFFF80 is white with alpha 128.
    Particle p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.size = size;
    p.rotation = rotation;
    p.packedColour = colour;
    p.lifetime = 10.0f;
    return p;
}

// Fixture with a bare renderer, its queues, a 64 x 64 target and one particle system that tests
// fill by hand. Nothing here calls Simulate, so particles stay where Pinned puts them. Tests that
// need a fresh system replace the one from SetUp.
class ParticleDrawGL : public test::HalDeviceSuite {
protected:
    static void SetUpTestSuite()
    {
        test::HalDeviceSuite::SetUpTestSuite();
        ParticleVertexLayout::Get();
    }
    static void TearDownTestSuite()
    {
        // Undoes SetUpTestSuite in reverse order: the vertex layout goes before the base suite
        // tears down what it was created on.
        ParticleVertexLayout::Reset();
        test::HalDeviceSuite::TearDownTestSuite();
    }

    void SetUp() override
    {
        // Compiled against the same vertex layout as the particle draw, so the attribute names in
        // VertexBody have to match that layout.
        ASSERT_TRUE(entry->program.CreateFromSource(VertexBody(), FragmentBody(), ParticleVertexLayout::Get(), 0));
        entry->program.WaitUntilReady();
        entry->bound = true;
        target = test::MakeTarget(kPxSide, kPxSide, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kPxSide, kPxSide});
        // The clear colour is kept as bytes in the expected table and turned into 0 to 1 here, so
        // an untouched pixel reads back as kPxClear.
        for (int i = 0; i < 3; ++i) view.clearColour[i] = float(kPxClear[i]) / 255.0f;
        view.clearColour[3] = 1.0f;
        view.clearFlags = kClearColour | kClearDepth;
        view.AddPass(&renderer->MainPass());
        system = std::make_unique<ParticleSystem>(&manager);
        // The bounds are set by hand because Simulate, which would rebuild them, does not run. A
        // new system starts with an inverted box, its minimum above its maximum.
        for (int i = 0; i < 3; ++i) {
            system->boundsMin[i] = 0.0f;
            system->boundsMax[i] = 64.0f;
        }
    }
    void TearDown() override
    {
        // The queued draws refer to the system, so the queues are emptied before it is destroyed.
        queues->Clear();
        system.reset();
        renderer->Particles().QuadBuffers().ReleaseDeviceResources();
        target.reset();
        // The clock is shared by the whole process; resetting it keeps one test's time out of the
        // next.
        FrameClock::Reset();
    }

    ParticleEmitter& AddEmitter()
    {
        // Appends straight to the list, without a source or compiled definitions, which
        // AddOrUpdateEmitter would ask for. The flag tells Submit to rebuild the material binding.
        // The returned reference is meant for use before the next append, since a list that grows
        // past its four inline places moves its emitters.
        system->emitters.PushBack(ParticleEmitter());
        system->materialsChanged = 1;
        return system->emitters[system->emitters.Size() - 1];
    }

    // Submits the system to the main pass, gives its pass-4 reference this test's program,
    // records the pass into the cleared target and reads it back.
    std::vector<test::Pixel> Draw()
    {
        // Submit comes first because it fills the queue and sets up the draw state. The program is
        // replaced after it and before the pass is recorded, so the queued draw runs with the
        // test's shaders.
        system->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks());
        EXPECT_EQ(queues->Queue(kPassMainGeometry, 2).entries.size(), 1u);
        system->drawState.programs[4].program = entry;
        SetUniform1f(&entry->program, entry->program.GetUniformLocation(UniformName("uTestScale")), kPxScale);
        MainGeometryPass& pass = renderer->MainPass();
        DeferredRenderContext_OGL& context = Context();
        test::RecordPassFrame(pass, *renderer, context, view, *queues);
        // Leaves the queues empty for the next call, whose check expects exactly one entry.
        queues->Clear();
        return test::ReadTarget(context, target.get(), kPxSide, kPxSide);
    }

    ShaderProgramEntryPtr entry = std::make_shared<ShaderProgramEntry>();
    // Declared before the queues, which keep a pointer to it: members are built in this order and
    // destroyed in reverse. The manager stands before the system for the same reason.
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    std::unique_ptr<RenderQueueSet> queues =
        std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    RenderViewDesc view;
    RenderTargetHandle target;
    ParticleManager manager{1024, nullptr};
    std::unique_ptr<ParticleSystem> system;
};

TEST_F(ParticleDrawGL, PinnedParticlesShowTheirColourAtTheProjectedPixelAndTheClearBeyond)
{
    ParticleEmitter& e = AddEmitter();
    for (const PxParticle& p : kPxParticles) e.particles.PushBack(Pinned(p.x, p.y, p.depth, p.size, p.rotation, p.colour));
    const std::vector<test::Pixel> pixels = Draw();
    for (const PxParticle& p : kPxParticles) {
        // The centre alone would match for a quad of any size. The second sample, just past the
        // edge, shows that the quad also ends where it should. A tolerance of 2 steps out of 255
        // absorbs rounding.
        const test::Pixel centre = test::At(pixels, kPxSide, p.centreX, p.centreY);
        const test::Pixel beyond = test::At(pixels, kPxSide, p.beyondX, p.beyondY);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(centre[size_t(c)], p.rgb[c], 2) << "centre of the particle at " << p.x << ", " << p.y;
            EXPECT_NEAR(beyond[size_t(c)], kPxClear[c], 2) << "3 px beyond the particle at " << p.x << ", " << p.y;
        }
    }
}

// Cascade 0 of the sun's shadows draws the particles into the translucency map beside its depth,
// cleared to 1.0: each multiplies what is there by its transmittance, so the order does not
// matter. By hand, in 8 bits: alpha 128 leaves 255 - 128 = 127, alpha 64 leaves 191, and both
// 127 x 191 / 255 = 95.1, so 95.
TEST_F(ParticleDrawGL, TranslucentShadowsMultiplyTheMapsTransmittanceInEitherOrder)
{
    EffectBlockSet& effects = renderer->EffectBlocks();
    auto* sun = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    ASSERT_NE(sun, nullptr);
    // The driver decides whether shadows and the translucency map exist, so their absence skips
    // the test instead of failing it.
    if (!sun->SetQualityLevel(1)) GTEST_SKIP() << "no sun shadows on this driver";
    SunShadowCascades& cascades = sun->Cascades();
    if (cascades.GetTranslucencyTexture() == nullptr) GTEST_SKIP() << "no translucency map on this driver";
    effects.SetEnabled(EFFECT_TRANSLUCENT_SHADOWS, true);
    ASSERT_TRUE(effects.EnabledMask().Test(EFFECT_TRANSLUCENT_SHADOWS));
    SunShadowCascadePass& pass = cascades.Pass(0);
    ShaderProgramEntryPtr shadowProgram = std::make_shared<ShaderProgramEntry>();
    // A separate program, because this pass wants the transmittance in red where the fixture's
    // program would write the colour.
    ASSERT_TRUE(shadowProgram->program.CreateFromSource(VertexBody(), ShadowFragmentBody(), ParticleVertexLayout::Get(), 0));
    shadowProgram->program.WaitUntilReady();
    shadowProgram->bound = true;
    // Cell pixel 1 + p for the particle at p, with a half width of its size.
    const Particle a = Pinned(20.0f, 20.0f, 40.0f, 8.0f, 0.0f, 0xFFFFFF80u);
    const Particle b = Pinned(30.0f, 20.0f, 30.0f, 8.0f, 0.0f, 0xFFFFFF40u);
    // The particle at 20 covers cell pixels 21 - 8 = 13 to 29 and the one at 30 covers 23 to 39.
    // So 26 lies under both, 16 and 35 under one each, and 50 keeps the cleared 255.
    const struct {
        int32_t x;
        int red;
        const char* name;
    } texels[] = {{26, 95, "under both"}, {16, 127, "under alpha 128 only"}, {35, 191, "under alpha 64 only"},
                  {50, 255, "under neither"}};
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "alpha 64 first" : "alpha 128 first");
        uint32_t counters[SunShadowCascades::kMaxCascades] = {};
        // Fits the cascades for this frame; the assertion below stops the test if cascade 0 got no
        // fit, as there would be nothing to draw into.
        cascades.Update(ViewConstants{}, Vector3{0.3f, -1.0f, 0.2f}, counters, false);
        ASSERT_TRUE(pass.fittedThisFrame);
        RenderViewDesc shadow;
        shadow.AddPass(&pass);
        // A new system each round, so that neither the particles nor the draw state of the first
        // order carry over into the second.
        system = std::make_unique<ParticleSystem>(&manager);
        for (int i = 0; i < 3; ++i) {
            system->boundsMin[i] = 0.0f;
            system->boundsMax[i] = 64.0f;
        }
        ParticleEmitter& e = AddEmitter();
        e.particles.PushBack(swapped ? b : a);
        e.particles.PushBack(swapped ? a : b);
        system->Submit(queues->Slots(), *renderer, shadow, effects);
        ASSERT_EQ(queues->Queue(kPassSunShadowCascade, 2).entries.size(), 1u);
        // Index 0 is the sun shadow cascade's pass, as index 4 is the main geometry pass in Draw.
        // It is set after Submit for the same reason as there.
        system->drawState.programs[0].program = shadowProgram;
        // 2 / width makes one world unit one pixel of the cascade's viewport, whatever size the
        // driver's quality level gave it.
        SetUniform1f(&shadowProgram->program, shadowProgram->program.GetUniformLocation(UniformName("uTestScale")),
                     2.0f / float(pass.viewport.width));
        test::RecordFrame(Context(), [&] {
            queues->PrepareView(shadow, effects, 0);
            queues->ExecutePasses(shadow, Context(), effects, 0);
        });
        queues->Clear();
        // The square read back starts at the atlas origin and ends 64 pixels past the cell's left
        // edge, which takes in the farthest sample at 50.
        const int32_t side = pass.viewport.x + 64;
        const std::vector<test::Pixel> pixels = test::ReadTarget(Context(), cascades.Atlas(), side, side);
        for (const auto& t : texels) {
            EXPECT_NEAR(test::At(pixels, side, pass.viewport.x + t.x, pass.viewport.y + 21)[0], t.red, 1) << t.name;
        }
    }
}

TEST_F(ParticleDrawGL, EmittersAreUploadedInBatchesOfAtMost2048)
{
    struct Case {
        std::vector<size_t> emitters;
        std::vector<size_t> batches;
    };
    // 1500 and 1500 would pass the limit together and go up apart. 1000 and 1048 add up to exactly
    // 2048 and still take two batches. A single emitter of 2049 is split into 2048 and 1.
    for (const Case& c : {Case{{1500, 1500}, {1500, 1500}}, Case{{1000, 1048}, {1000, 1048}},
                          Case{{2049}, {2048, 1}}}) {
        system = std::make_unique<ParticleSystem>(&manager);
        for (int i = 0; i < 3; ++i) {
            system->boundsMin[i] = 0.0f;
            system->boundsMax[i] = 64.0f;
        }
        for (size_t n : c.emitters) {
            ParticleEmitter& e = AddEmitter();
            for (size_t i = 0; i < n; ++i) {
                // x runs from 2 to 61 and starts over, so any count stays inside the target.
                // Particle 28 sits at x = 30, which is the pixel checked at the end.
                e.particles.PushBack(Pinned(float(i % 60) + 2.0f, 30.0f, 40.0f, 2.0f, 0.0f, 0xFF0000FFu));
            }
        }
        ParticleQuadBuffers& buffers = renderer->Particles().QuadBuffers();
        // Drops the buffers of the previous case, so that the ones counted after the draw belong
        // to this case.
        buffers.ReleaseDeviceResources();
        const std::vector<test::Pixel> pixels = Draw();
        std::vector<size_t> uploaded;
        // Each particle takes 128 bytes, so the size of a buffer gives its particle count: a full
        // batch of 2048 is 262144 bytes.
        for (size_t i = 0; i < buffers.BuffersInFlight(); ++i) uploaded.push_back(buffers.BufferBytes(i) / 128);
        EXPECT_EQ(uploaded, c.batches) << c.emitters.size() << " emitters, the first of " << c.emitters[0];
        EXPECT_EQ(test::At(pixels, kPxSide, 30, 30)[0], 255) << "the batches are drawn";
    }
}

TEST_F(ParticleDrawGL, SubmitQueuesOneDrawPerParticlePassAndNothingAtDepthZero)
{
    // A second particle pass in the same view, to show that one Submit queues a draw in each.
    view.AddPass(&renderer->ReflectionScenePass());
    ParticleEmitter& e = AddEmitter();
    e.particles.PushBack(Pinned(10.0f, 10.0f, 0.0f, 3.0f, 0.0f, 0xFFFFFFFFu));
    system->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks());
    EXPECT_TRUE(queues->Queue(kPassMainGeometry, 2).entries.empty()) << "every particle at depth exactly 0";
    // Still the start value, which shows that the particle at depth 0 did not enter the
    // measurement.
    EXPECT_EQ(system->depthNearest, 3.4028235e38f);

    // The particle at depth 0 stays in the list beside this one. Had it been measured, the nearest
    // depth would be 0 and the item's view depth would not be 30.
    e.particles.PushBack(Pinned(10.0f, 10.0f, 30.0f, 3.0f, 0.0f, 0xFFFFFFFFu));
    system->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks());
    ASSERT_EQ(queues->Queue(kPassMainGeometry, 2).entries.size(), 1u);
    EXPECT_EQ(queues->Queue(kPassReflection, 2).entries.size(), 1u) << "the reflection pass takes one too";
    const DrawItem* item = queues->Queue(kPassMainGeometry, 2).entries[0].drawItem;
    EXPECT_EQ(item->viewDepth, 30.0f) << "nearest and farthest are 30: the zero depth is not measured";
    // The box from SetUp runs from 0 to 64, so its centre and its half extent are both 32.
    EXPECT_EQ(item->bounds.centre[0], 32.0f);
    EXPECT_EQ(item->bounds.halfExtents[1], 32.0f);
    // 21 is 1 + 4 + 16, the bits of passes 0, 2 and 4.
    EXPECT_EQ(item->flags, 21);
}

TEST_F(ParticleDrawGL, SubmitSortsBackToFrontByTheLastDepths)
{
    ParticleEmitter& e = AddEmitter();
    const float depths[] = {5.0f, 40.0f, 12.0f, 33.0f, 1.0f, 60.0f, 7.5f, 20.0f};
    for (int round = 0; round < 5; ++round) {
        // Five rounds of eight give 40 particles. The step of 0.1 per round keeps all depths
        // distinct, so there is one correct order.
        for (float d : depths) e.particles.PushBack(Pinned(d, 10.0f, d + float(round) * 0.1f, 3.0f, 0.0f, 0xFFu));
    }
    // This submit has no measured depths to sort by yet; it measures them for the next one. The
    // order is therefore checked after two submits.
    system->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks());
    queues->Clear();
    // The second submit sorts by the depths the first measured.
    system->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks());
    queues->Clear();
    // Guards the loop below: a sort that lost particles could still leave a correct order.
    ASSERT_EQ(e.particles.Size(), 40u);
    for (size_t i = 1; i < e.particles.Size(); ++i) {
        EXPECT_GE(e.particles[i - 1].position[2], e.particles[i].position[2]) << "place " << i;
    }
}

TEST_F(ParticleDrawGL, AViewportMapBelowMinusOneClearsScatteringAndFogForGood)
{
    ParticleEmitter& e = AddEmitter();
    e.particles.PushBack(Pinned(10.0f, 10.0f, 30.0f, 3.0f, 0.0f, 0xFFFFFFFFu));
    // Keeps Submit from rebuilding the material binding, so it works on the masks and the map
    // index set here by hand.
    system->materialsChanged = 0;
    EffectMask& allow = system->drawState.programs[4].allow;
    // The effect has to be allowed at first, or finding it cleared later would prove nothing.
    ASSERT_TRUE(allow.Test(EFFECT_LIGHT_SCATTERING));
    system->drawState.viewportMapIndex = -3;
    system->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks());
    queues->Clear();
    EXPECT_TRUE(allow.Test(EFFECT_VIEWPORTMAP));
    EXPECT_FALSE(allow.Test(EFFECT_LIGHT_SCATTERING));
    EXPECT_FALSE(allow.Test(EFFECT_FOG_DISTANCE));
    // Back at -1 the viewport map's own bit is taken out again, but the two bits cleared on the
    // way are not put back.
    system->drawState.viewportMapIndex = -1;
    system->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks());
    queues->Clear();
    EXPECT_FALSE(allow.Test(EFFECT_VIEWPORTMAP));
    EXPECT_FALSE(allow.Test(EFFECT_LIGHT_SCATTERING)) << "stays cleared";
    EXPECT_FALSE(allow.Test(EFFECT_FOG_DISTANCE)) << "stays cleared";
}

// The lit passes take the sun's light and shadows while the scattering runs over the particles:
// the view has the scattering and the sun's light and shadows, the environment's curves (set as
// the world scene sets them) give a density, and the scattering or the extinction ratio is not 0.
TEST_F(ParticleDrawGL, TheVolumetricFadeLetsTheLitPassesTakeTheSunsLightAndShadows)
{
    ParticleEmitter& e = AddEmitter();
    e.particles.PushBack(Pinned(10.0f, 10.0f, 30.0f, 3.0f, 0.0f, 0xFFFFFFFFu));
    system->materialsChanged = 0;
    EffectBlockSet& effects = renderer->EffectBlocks();
    VolumetricScattering* block = FindVolumetricScattering(effects);
    ASSERT_NE(block, nullptr);
    // The last flag is the expected result: it is true where the volumetric and sun effects are
    // both on, the density is above 0 and at least one of the two ratios is not 0.
    const struct {
        float density, scattering, extinction;
        bool volumetric, sun;
        bool applies;
        const char* name;
    } cases[] = {
        {0.0f, 1.0f, 1.0f, true, true, false, "no density: the effect is off"},
        {5.0f, 1.0f, 1.0f, true, true, true, "density and scattering"},
        {5.0f, 0.0f, 1.0f, true, true, true, "extinction alone still darkens"},
        {5.0f, 0.0f, 0.0f, true, true, false, "both ratios 0"},
        {5.0f, 1.0f, 1.0f, true, false, false, "without the sun's light and shadows"},
        {5.0f, 1.0f, 1.0f, false, true, false, "the view lacks the scattering"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        block->SetCurveValues({c.density, c.scattering, c.extinction, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f}, 0,
                              uint64_t(FrameClock::NowMs()));
        // All three effects are set in each case, on or off, because the cases share one renderer
        // and one system. The pass masks must therefore also lose the sun's bits again when a
        // later case no longer applies.
        effects.SetEnabled(EFFECT_VOLUMETRIC_SCATTERING, c.volumetric);
        effects.SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, c.sun);
        effects.SetEnabled(EFFECT_SUNLIGHT_SHADOWS, c.sun);
        if (c.sun) {
            // Makes sure the sun's effects really are active, so that a missing bit further down
            // comes from the fade and not from the setup.
            ASSERT_TRUE(effects.ActiveMask().Test(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
            ASSERT_TRUE(effects.ActiveMask().Test(EFFECT_SUNLIGHT_SHADOWS));
        }
        system->Submit(queues->Slots(), *renderer, view, effects);
        queues->Clear();
        const EffectMask& allow = system->drawState.programs[4].allow;
        EXPECT_EQ(allow.Test(EFFECT_SUNLIGHT_SHADOWS), c.applies);
        // Direct light has a second way in: it is also allowed while plain light scattering is
        // enabled, whatever the volumetric case says.
        EXPECT_EQ(allow.Test(EFFECT_SUNLIGHT_DIRECT_LIGHTING),
                  c.applies || effects.EnabledMask().Test(EFFECT_LIGHT_SCATTERING));
        // The lit program's key then has both defines its march is compiled under.
        const EffectMask& key = system->drawState.programs[4].key;
        EXPECT_EQ(key.Test(EFFECT_SUNLIGHT_SHADOWS) && key.Test(EFFECT_VOLUMETRIC_SCATTERING), c.applies);
    }
    EXPECT_TRUE(RenderFade::IsVisible(&effects.GetBlock(EFFECT_FOG_DISTANCE), effects)) << "not a scattering block";
}

// Device loss and renderer teardown drop every system's programs and material binding and put
// its draw state back to the first masks and flags, so that its next submit binds them again;
// the restore does not, and only teardown empties the definitions.
TEST_F(ParticleDrawGL, DeviceLossAndTeardownDropTheSystemsProgramsAndMaterials)
{
    // Uses the renderer's own manager instead of the fixture's, since the renderer's device events
    // reach the systems registered there.
    ParticleManager& particles = renderer->Particles();
    test::CompileTestDefinitions(particles);
    ASSERT_TRUE(particles.Compiled());
    ASSERT_EQ(particles.Materials(), &renderer->Materials());
    // Teardown stands last because afterwards the manager no longer points at the renderer's
    // materials, which the other cases expect at their end.
    const struct {
        const char* name;
        std::function<void()> act;
        bool resets, keepsDefinitions;
    } cases[] = {
        {"device lost", [&] { renderer->OnDeviceLost(); }, true, true},
        {"device reset, phase 0", [&] { renderer->OnDeviceReset(0); }, true, true},
        {"device reset, phase 1", [&] { renderer->OnDeviceReset(1); }, false, true},
        {"renderer teardown", [&] { particles.ReleaseBindings(); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The queues may still refer to the system of the previous case, so they are emptied
        // before it is replaced.
        queues->Clear();
        system = std::make_unique<ParticleSystem>(&particles);
        ParticleEmitter& e = AddEmitter();
        e.particles.PushBack(Pinned(10.0f, 10.0f, 30.0f, 3.0f, 0.0f, 0xFFFFFFFFu));
        system->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks());
        queues->Clear();
        ParticleRenderBindings& state = system->drawState;
        // Confirms that the submit bound the materials and cleared the flag; both must be in that
        // state for the reset to show.
        ASSERT_TRUE(state.materials);
        ASSERT_EQ(system->materialsChanged, 0);
        // From here each value is moved away from its start state: programs set, a mask bit
        // cleared, the index at -3 and another flag word. A reset then shows in each of them, and
        // so does a case that leaves them alone.
        for (int32_t pass : {0, 2, 4}) state.programs[size_t(pass)].program = entry;
        state.programs[4].allow.Clear(EFFECT_LIGHT_SCATTERING);
        state.viewportMapIndex = -3;
        state.flagsWord = ParticleRenderBindings::kLayeredFlag;

        c.act();
        for (int32_t pass : {0, 2, 4}) EXPECT_EQ(state.programs[size_t(pass)].program == nullptr, c.resets) << pass;
        EXPECT_EQ(!state.materials, c.resets);
        EXPECT_EQ(system->materialsChanged, c.resets ? 1 : 0) << "the next submit binds the materials again";
        EXPECT_EQ(state.programs[4].allow.Test(EFFECT_LIGHT_SCATTERING), c.resets) << "the first masks again";
        EXPECT_EQ(state.viewportMapIndex, c.resets ? -1 : -3);
        EXPECT_EQ(state.flagsWord, c.resets ? ParticleRenderBindings::kSoftFlag : ParticleRenderBindings::kLayeredFlag);
        // Holds in all cases: 21 is the start value and nothing here changes it.
        EXPECT_EQ(state.passMask, 21u);
        EXPECT_TRUE(particles.Compiled()) << "the compiled definitions stay";
        EXPECT_EQ(particles.Materials() == &renderer->Materials(), c.keepsDefinitions);
    }
}

TEST_F(ParticleDrawGL, The257thCallbackComesFromTheHeapAndItsReleaseDeletesIt)
{
    OrientedBox box;
    std::vector<ParticleDrawCallback*> taken;
    const int32_t before = ParticleDrawCallbackPool::Count();
    // Starts at the number of slots already in use, so the loop fills the pool and takes exactly
    // one callback more. With none in use that makes 257.
    for (int i = before; i < ParticleDrawCallbackPool::kSize + 1; ++i) {
        taken.push_back(ParticleDrawCallback::Create(*system, box, 1.0f, nullptr));
    }
    // The count stops at the pool's size, as a callback from the heap takes no slot. Releasing
    // that one further down leaves the count unchanged for the same reason.
    EXPECT_EQ(ParticleDrawCallbackPool::Count(), ParticleDrawCallbackPool::kSize);
    EXPECT_FALSE(ParticleDrawCallbackPool::Holds(taken.back())) << "the 257th";
    EXPECT_TRUE(ParticleDrawCallbackPool::Holds(taken.front()));
    // Release out of order: the middle one, the heap one, then the rest.
    taken[10]->Release();
    EXPECT_EQ(ParticleDrawCallbackPool::Count(), ParticleDrawCallbackPool::kSize - 1);
    taken.back()->Release();  // the address sanitizer sees a leak or a bad free here
    EXPECT_EQ(ParticleDrawCallbackPool::Count(), ParticleDrawCallbackPool::kSize - 1);
    // Stops before the last entry and passes over index 10, as both were released above and a
    // second release would free them twice.
    for (size_t i = 0; i + 1 < taken.size(); ++i) {
        if (i != 10) taken[i]->Release();
    }
    EXPECT_EQ(ParticleDrawCallbackPool::Count(), before);
    // The freed slots are handed out again.
    ParticleDrawCallback* again = ParticleDrawCallback::Create(*system, box, 1.0f, nullptr);
    EXPECT_TRUE(ParticleDrawCallbackPool::Holds(again));
    again->Release();
}

// The lit pass keeps HDR_SCALE in its key exactly while the Bloom preference is on.
TEST_F(ParticleDrawGL, HdrScaleFollowsTheBloomPreference)
{
    EffectBlockSet& effects = renderer->EffectBlocks();
    // A plain block takes the place of effect 60, so that the effect can be switched on without
    // the setup of the real one.
    effects.ReplaceBlockForTest(60, std::make_unique<EffectBlock>(), false);
    effects.SetEnabled(60, true);
    ASSERT_TRUE(effects.EnabledMask().Test(60));
    ParticleEmitter& e = AddEmitter();
    e.particles.PushBack(Pinned(10.0f, 10.0f, 30.0f, 3.0f, 0.0f, 0xFFFFFFFFu));
    system->materialsChanged = 0;
    // Allowed by hand, and kept because the cleared flag above stops Submit from binding
    // materials. Whether the bit reaches the key then depends on the preference.
    system->drawState.programs[4].allow.Set(60);
    // Going back to 0 after 1 shows that the bit is removed again, and 3 shows that a level other
    // than 1 counts as on.
    for (int32_t level : {0, 1, 0, 3}) {
        test::SetBloomPreference(*renderer, level);
        system->Submit(queues->Slots(), *renderer, view, effects);
        ASSERT_EQ(queues->Queue(kPassMainGeometry, 2).entries.size(), 1u);
        EXPECT_EQ(system->drawState.programs[4].key.Test(60), level != 0) << "Bloom " << level;
        // Emptied each round, so that the check for one entry counts this round's submit alone.
        queues->Clear();
    }
}

}  // namespace
}  // namespace mrv
