// The standard world with a sun in every square's environment (tools/contentpack/world/
// lit_world.py), packed by the test and entered with the real client frame loop in this process,
// on the real render device in a 1280 x 720 window, against the loopback web, content and game
// servers (the world-entry script). The frame, read back before its swap, shows at the points
// that tools/contentpack/world/project.py --case lit works out the gold crate's shadow on the
// ground in the ground's ambient-only colour, the ground beside it in its sunlit colour (diffuse and
// specular sun), the other ground blocks in the light they lie in and the boxes in their colours.
// The lit set's point light (the square's light file) lights the ground under it: that point is
// nearer project.py's colour with the light's diffuse term added than the one without it.
// The water the lit set lays beyond the boxes is reflected: the reflection map (Reflections
// level 1: 1024 x 512) shows something other than its fog-coloured clear where project.py mirrors
// the local player into it. (The batched scenery draws into the reflection pass only beside
// scenery its nearby search flags, which the lit set has none of, so the crates are not there.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/audio/SoundManager.h"
#include "client/renderer/SceneRenderer.h"
#include "client/prefs/Preferences.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/SsaoPass.h"
#include "client/renderer/core/tests/FramebufferReadBack.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PointLightShadowAtlas.h"
#include "client/renderer/lighting/PointLightShadows.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/file/UserPaths.h"
#include "core/tests/TestTools.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

const std::string kSource = MRV_SOURCE_DIR;

// A "mirror" line of project.py's output: the map's size and the named box's texel rectangle.
struct MirrorRect {
    int width = 0, height = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

MirrorRect ReadMirror(const std::string& path, const std::string& box)
{
    MirrorRect r;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        std::istringstream in(line);
        std::string kind, name;
        in >> kind >> name;
        if (kind == "mirror" && name == box) in >> r.width >> r.height >> r.x0 >> r.y0 >> r.x1 >> r.y1;
    }
    return r;
}

class LitWorldTest : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_litworld", s_dir, s_script));
        // The lit set beside the test's files.
        ASSERT_NO_FATAL_FAILURE(PackWorldSet(s_dir, "lit_world.py", "lit"));
        ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, "lit", s_expected));
        s_mirror = ReadMirror(s_dir + "/lit-points.txt", "player");
        ASSERT_GT(s_mirror.width, 0);
    }

    // The reflection map's colour after the next frame's commands, before its swap (RGBA
    // floats, first row first); empty without a map or when no frame was taken.
    std::vector<float> CaptureReflectionMap(int width, int height)
    {
        auto* reflection = dynamic_cast<ReflectionBlock*>(&app->GetSceneRenderer()->EffectBlocks().GetBlock(94));
        DeferredRenderContext_OGL* context = GetRenderDevice() ? GetRenderDevice()->GetMainContext() : nullptr;
        if (reflection == nullptr || context == nullptr || !reflection->View().GetMapTarget()) return {};
        struct Capture {
            std::mutex mutex;
            bool armed = false;
            bool taken = false;
            std::vector<float> rgba;
        };
        auto capture = std::make_shared<Capture>();
        RenderTargetHandle map = reflection->View().GetMapTarget();
        context->SetBeforeSwapHook([capture, map, width, height](DeferredRenderContext_OGL& c) {
            std::lock_guard<std::mutex> lock(capture->mutex);
            if (!capture->armed || capture->taken || map->GetColourCount() == 0) return;
            GLuint fbo = 0;
            gl.GenFramebuffers(1, &fbo);
            gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                    map->GetColourTexture(0)->GetGLName(), 0);
            capture->rgba.resize(size_t(width) * size_t(height) * 4);
            gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, capture->rgba.data());
            gl.BindFramebuffer(GL_FRAMEBUFFER, c.Immediate().m_state.m_framebuffer);
            gl.DeleteFramebuffers(1, &fbo);
            capture->taken = true;
        });
        Frame();
        {
            std::lock_guard<std::mutex> lock(capture->mutex);
            capture->armed = true;
        }
        const bool taken = FramesUntil(
            [&] {
                std::lock_guard<std::mutex> lock(capture->mutex);
                return capture->taken;
            },
            20);
        context->SetBeforeSwapHook(RenderCallable());
        Frame();
        std::lock_guard<std::mutex> lock(capture->mutex);
        return taken ? capture->rgba : std::vector<float>();
    }

    // Runs steps[k] on the render thread before the swap of the k-th frame recorded after the
    // call, one after another; false when they did not all run within 20 frames.
    bool AtSwaps(std::vector<std::function<void()>> steps)
    {
        DeferredRenderContext_OGL* context = GetRenderDevice() ? GetRenderDevice()->GetMainContext() : nullptr;
        if (context == nullptr || steps.empty()) return false;
        struct Run {
            std::mutex mutex;
            bool armed = false;
            size_t next = 0;
            std::vector<std::function<void()>> steps;
        };
        auto run = std::make_shared<Run>();
        run->steps = std::move(steps);
        context->SetBeforeSwapHook([run](DeferredRenderContext_OGL&) {
            std::lock_guard<std::mutex> lock(run->mutex);
            if (!run->armed || run->next >= run->steps.size()) return;
            run->steps[run->next]();
            ++run->next;
        });
        Frame();
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->armed = true;
        }
        const bool done = FramesUntil(
            [&] {
                std::lock_guard<std::mutex> lock(run->mutex);
                return run->next == run->steps.size();
            },
            20);
        context->SetBeforeSwapHook(RenderCallable());
        Frame();
        return done;
    }

    // The (x, y) texels of a target's colour or depth (first row at the bottom), read on the
    // render thread through the target's framebuffer: RGBA, or the depth in the first channel.
    static std::vector<std::array<float, 4>> ReadTexels(const RenderTarget_OGL& target, bool depth,
                                                        const std::vector<std::array<int, 2>>& texels)
    {
        std::vector<std::array<float, 4>> out(texels.size(), std::array<float, 4>{-1.0f, -1.0f, -1.0f, -1.0f});
        test::WithFramebufferBound(target.GetFramebuffer(), [&] {
            gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
            for (size_t i = 0; i < texels.size(); ++i) {
                gl.ReadPixels(texels[i][0], texels[i][1], 1, 1, depth ? GL_DEPTH_COMPONENT : GL_RGBA, GL_FLOAT,
                              out[i].data());
            }
        });
        return out;
    }

    // Clears a target's first colour to `value` on the render thread, with the scissor off and
    // every channel written, and puts GL's scissor and colour mask back as they were.
    static void ClearColour(const RenderTarget_OGL& target, const std::array<float, 4>& value)
    {
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        test::WithFramebufferBound(target.GetFramebuffer(), [&] {
            gl.Disable(GL_SCISSOR_TEST);
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearBufferfv(GL_COLOR, 0, value.data());
            gl.ColorMask(mask[0], mask[1], mask[2], mask[3]);
            if (scissor) gl.Enable(GL_SCISSOR_TEST);
        });
    }

    // The light square's lights, grid block and intensities, for a failure's message.
    std::string LampState()
    {
        std::ostringstream out;
        WorldScene* scene = Scene();
        const MapSquare* square = scene != nullptr ? scene->SquareAt(50, 50) : nullptr;
        if (square == nullptr) return "no square (50, 50)";
        out << "lights " << square->lightEntities.size() << ", active " << square->activeLights.size();
        for (const auto& light : square->activeLights) {
            if (light && light->node != nullptr) {
                const Vector3 p = light->node->GetWorldPosition();
                out << " at " << p.x << " " << p.y << " " << p.z << " range " << light->range;
            }
        }
        if (square->lightGrid && square->lightGrid->block) {
            const auto& block = *square->lightGrid->block;
            out << ", block level " << block.level << " unit " << block.textureUnit << " spheres " << block.lights.size()
                << " clamp " << block.clampLimits[0] << " " << block.clampLimits[1] << " " << block.clampLimits[2] << " "
                << block.clampLimits[3] << " data";
            for (uint32_t i = 0; i < block.lightDataCount; ++i) out << " " << block.lightData[i];
            out << ", texture " << (square->lightGrid->texture != nullptr);
        } else {
            out << ", no grid block";
        }
        out << ", POINT_LIGHTING " << app->GetSceneRenderer()->EffectBlocks().IsEnabled(EFFECT_POINT_LIGHTING);
        return out.str();
    }

    void SetUp() override { SetUpClient(); }
    void TearDown() override { TearDownClient(); }
    // In the lit set with the camera settled.
    void EnterSettled()
    {
        ASSERT_NO_FATAL_FAILURE(EnterWorld(s_dir + "/lit", s_script, s_dir));
        Vector3 eye, look;
        ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    }

    static std::string s_dir, s_script;
    static test::WorldPoints s_expected;
    static MirrorRect s_mirror;
};

std::string LitWorldTest::s_dir, LitWorldTest::s_script;
test::WorldPoints LitWorldTest::s_expected;
MirrorRect LitWorldTest::s_mirror;

TEST_F(LitWorldTest, TheGoldCratesShadowLiesOnTheGroundAndTheSunlitGroundBesideIt)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(s_dir + "/lit", s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    ASSERT_GT(SettleAdaptedLuminance(), 0.0f);
    const std::vector<uint8_t> rgba = CaptureFrame();
    ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);
    // The lit colours through the frame's tone mapping at the luminance it adapted to.
    const float adapted = AdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    test::WorldPoints expected;
    ASSERT_NO_FATAL_FAILURE(CasePoints(s_dir, "lit", expected, adapted));
    ASSERT_EQ(expected.points.size(), s_expected.points.size());
    // Two colours of the table within one step of each other on every channel count as the same.
    auto sameColour = [&](const std::string& a, const std::string& b) {
        const test::WorldColour* ca = nullptr;
        const test::WorldColour* cb = nullptr;
        for (const test::WorldColour& c : expected.colours) {
            if (c.name == a) ca = &c;
            if (c.name == b) cb = &c;
        }
        if (ca == nullptr || cb == nullptr) return false;
        for (int i = 0; i < 3; ++i) {
            if (std::abs(ca->rgb[size_t(i)] - cb->rgb[size_t(i)]) > 1.0) return false;
        }
        return true;
    };
    auto colourOf = [&](const std::string& name) -> const test::WorldColour* {
        for (const test::WorldColour& c : expected.colours) {
            if (c.name == name) return &c;
        }
        return nullptr;
    };
    bool shadowChecked = false, sunlitChecked = false, lampChecked = false;
    for (const test::CheckPoint& point : expected.points) {
        SCOPED_TRACE(point.name);
        if (point.name == "lamp_ground") {
            // "lamp_groundN" with the light, "unlit_groundN" without.
            const test::WorldColour* lit = colourOf(point.colour);
            const test::WorldColour* unlit = colourOf("unlit_" + point.colour.substr(5));
            ASSERT_NE(lit, nullptr);
            ASSERT_NE(unlit, nullptr);
            std::array<double, 3> mean;
            (void)test::NearestColour(rgba, kWidth, kHeight, point, expected.colours, mean);
            const auto distance = [&](const test::WorldColour& c) {
                return std::hypot(mean[0] - c.rgb[0], mean[1] - c.rgb[1], mean[2] - c.rgb[2]);
            };
            EXPECT_LT(distance(*lit), distance(*unlit))
                << "at (" << point.x << ", " << point.y << ") the mean is " << mean[0] << " " << mean[1] << " "
                << mean[2] << "; lit " << lit->rgb[0] << " " << lit->rgb[1] << " " << lit->rgb[2] << ", unlit "
                << unlit->rgb[0] << " " << unlit->rgb[1] << " " << unlit->rgb[2] << "; " << LampState();
            lampChecked = true;
            continue;
        }
        const bool gold = point.name == "gold_shadow" || point.name == "gold_sunlit";
        shadowChecked |= point.name == "gold_shadow";
        sunlitChecked |= point.name == "gold_sunlit";
        std::array<double, 3> mean;
        const std::string nearest = test::NearestColour(rgba, kWidth, kHeight, point, expected.colours, mean);
        // The crate's shadow and the sunlit ground beside it by name; the rest within one step.
        EXPECT_TRUE(nearest == point.colour || (!gold && sameColour(nearest, point.colour)))
            << "nearest " << nearest << " at (" << point.x << ", " << point.y << "), the mean is " << mean[0] << " "
            << mean[1] << " " << mean[2];
    }
    EXPECT_TRUE(shadowChecked);
    EXPECT_TRUE(sunlitChecked);
    EXPECT_TRUE(lampChecked);

    // The light carries the shadow flag: it holds an allocation of the point-light atlas at a
    // level, each face drawn, and still frames redraw none of them.
    {
        WorldScene* world = Scene();
        ASSERT_NE(world, nullptr);
        const MapSquare* square = world->SquareAt(50, 50);
        ASSERT_TRUE(square != nullptr && square->activeLights.size() == 1u) << LampState();
        const auto& light = square->activeLights[0];
        ASSERT_TRUE(light && light->shadowLight && light->shadowLight->shadowAllocation) << "no allocation";
        ShadowMapAllocation& allocation = *light->shadowLight->shadowAllocation;
        auto* shadows = dynamic_cast<PointLightShadows*>(&app->GetSceneRenderer()->EffectBlocks().GetBlock(35));
        ASSERT_TRUE(shadows != nullptr && shadows->Atlas().Target() != nullptr);
        const int32_t level = allocation.CurrentLevel();
        ASSERT_GE(level, 0);
        ASSERT_LT(size_t(level), allocation.Levels().size());
        uint32_t draws[6];
        for (int f = 0; f < 6; ++f) {
            draws[f] = allocation.Face(f).draws;
            EXPECT_GT(draws[f], 0u) << "face " << f;
        }
        Frame();
        Frame();
        for (int f = 0; f < 6; ++f) EXPECT_EQ(allocation.Face(f).draws, draws[f]) << "face " << f << " redrawn";

        // ShadowQuality 1: two lights, three levels, faces from 256 texels.
        Preferences& prefs = *app->GetPreferences();
        EXPECT_EQ(int32_t(prefs.ShadowQuality.GetValue()), 1);
        const ShadowMapAtlasSettings& settings = shadows->Atlas().Settings();
        EXPECT_EQ(settings.maximumLights, 2);
        EXPECT_EQ(settings.levels, 3);
        EXPECT_EQ(settings.faceSize, 256);
        // The faces keep the depths drawn after the first frame: the player's box, the one caster
        // in the light's range, where lit_world_expected.py finds it (|d|^2 / range^2 of its
        // first hit), and the clear (1.0) at the middle of every face that sees no caster.
        const ShadowMapLevel& layout = allocation.Levels()[size_t(level)];
        const int32_t side = layout.viewports[0][2];
        ASSERT_GT(side, 0);
        int status = -1;
        const std::string out =
            test::RunCommand("python3 " + kSource + "/client/app/tests/lit_world_expected.py faces " +
                                 std::to_string(side),
                             &status);
        ASSERT_EQ(status, 0) << out;
        std::array<float, 6> want;
        want.fill(1.0f);
        std::array<std::array<int, 2>, 6> at;
        for (int f = 0; f < 6; ++f) at[size_t(f)] = {side / 2, side / 2};
        std::istringstream lines(out);
        int casterFaces = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string kind;
            int f = -1, i = 0, j = 0;
            float d = 0.0f;
            in >> kind;
            if (kind != "texel" || !(in >> f >> i >> j >> d) || f < 0 || f > 5) continue;
            want[size_t(f)] = d;
            at[size_t(f)] = {i, j};
            ++casterFaces;
        }
        ASSERT_GT(casterFaces, 0) << out;
        std::vector<std::array<int, 2>> texels;
        for (int f = 0; f < 6; ++f) {
            texels.push_back({layout.viewports[f][0] + at[size_t(f)][0], layout.viewports[f][1] + at[size_t(f)][1]});
        }
        RenderTarget_OGL* atlasTarget = shadows->Atlas().Target();
        std::vector<std::array<float, 4>> depths;
        ASSERT_TRUE(AtSwaps({[&] { depths = ReadTexels(*atlasTarget, true, texels); }}));
        ASSERT_EQ(depths.size(), 6u);
        for (int f = 0; f < 6; ++f) {
            EXPECT_NEAR(depths[size_t(f)][0], want[size_t(f)], want[size_t(f)] < 1.0f ? 0.01f : 1e-6f)
                << "face " << f << " texel " << at[size_t(f)][0] << " " << at[size_t(f)][1] << ", planes "
                << allocation.Face(f).usedNear << " " << allocation.Face(f).usedFar << "; " << LampState();
        }
        for (int f = 0; f < 6; ++f) EXPECT_EQ(allocation.Face(f).draws, draws[f]) << "face " << f << " redrawn";
    }

    // The water in view: its reflection renders into the level-1 map, and the mirrored player's
    // rectangle (its middle third, which the box's outline always covers) is drawn over the
    // clear, the scene's fog colour: at most a quarter of it keeps the clear. The player's faces
    // carry near-white texels, and how many of them fall inside changes with the frame the map is
    // taken in (2 to 13 of 108 seen); a map without the player keeps the clear everywhere.
    WorldScene* scene = Scene();
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return scene->DrawContext().Frame().water.visible != 0; }, 600))
        << "no water in view";
    EXPECT_EQ(scene->DrawContext().Frame().water.height, 0);
    ASSERT_TRUE(app->GetSceneRenderer()->EffectBlocks().IsEnabled(94)) << "Reflections 1 keeps the reflection on";
    const std::vector<float> map = CaptureReflectionMap(s_mirror.width, s_mirror.height);
    ASSERT_EQ(map.size(), size_t(s_mirror.width) * size_t(s_mirror.height) * 4);
    const std::array<float, 4> fog = scene->fogColour;
    const int w = s_mirror.x1 - s_mirror.x0, h = s_mirror.y1 - s_mirror.y0;
    int texels = 0, cleared = 0;
    for (int y = s_mirror.y0 + h / 3; y <= s_mirror.y1 - h / 3; ++y) {
        for (int x = s_mirror.x0 + w / 3; x <= s_mirror.x1 - w / 3; ++x) {
            const float* t = &map[(size_t(y) * size_t(s_mirror.width) + size_t(x)) * 4];
            bool same = true;
            for (int i = 0; i < 3; ++i) same = same && std::fabs(t[i] - fog[size_t(i)]) <= 1.5f / 255.0f;
            cleared += same;
            ++texels;
        }
    }
    EXPECT_GT(texels, 0);
    EXPECT_LE(cleared * 4, texels) << "of " << texels << " texels in (" << s_mirror.x0 << ", " << s_mirror.y0 << ") - ("
                          << s_mirror.x1 << ", " << s_mirror.y1 << "); fog " << fog[0] << " " << fog[1] << " "
                          << fog[2];
}

// Reflections 1 also asks for refraction where the device has it. With the lit set's water in
// view the world frames keep REFRACTION on, and each frame copies the scene into a "RefractionRT"
// of half the G-buffer's size (the 1280 x 720 window halved) in the scene colour's format, taken
// from the renderer's pool.
TEST_F(LitWorldTest, WaterInViewKeepsRefractionOnWithAHalfSizeCopyOfTheSceneColour)
{
    ASSERT_NO_FATAL_FAILURE(EnterSettled());
    SceneRenderer& renderer = *app->GetSceneRenderer();
    EffectBlockSet& effects = renderer.EffectBlocks();
    if (!effects.GetBlock(EFFECT_REFRACTION).IsAvailable()) GTEST_SKIP() << "the device cannot refract";
    EXPECT_EQ(int32_t(app->GetPreferences()->Reflections.GetValue()), 1);
    WorldScene* scene = Scene();
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return scene->DrawContext().Frame().water.visible != 0; }, 600))
        << "no water in view";
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(effects.IsEnabled(EFFECT_REFRACTION)) << "a world frame switched refraction off";

    const RenderTargetHandle gbuffer = renderer.FrameTargetHandle(SceneRenderer::kGBufferSlot);
    ASSERT_TRUE(gbuffer);
    ASSERT_EQ(gbuffer->GetColourTexture(0)->GetDesc().width, kWidth);
    ASSERT_EQ(gbuffer->GetColourTexture(0)->GetDesc().height, kHeight);
    std::vector<const RenderTargetManager::Entry*> made;
    for (const RenderTargetManager::Entry& entry : renderer.RenderTargets().GetEntries()) {
        if (entry.target && entry.target->GetName() == RefractionBlock::kTargetName) made.push_back(&entry);
    }
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->colour.width, kWidth / 2);
    EXPECT_EQ(made[0]->colour.height, kHeight / 2);
    EXPECT_EQ(made[0]->depth.width, kWidth / 2);
    // The copy keeps the scene colour's format (the lit frame's range), not the G-buffer's.
    const RenderTarget_OGL* sceneColour = renderer.FrameTarget(SceneRenderer::kForwardLightingSlot);
    ASSERT_NE(sceneColour, nullptr);
    const int32_t format = sceneColour->GetColourTexture(0)->GetDesc().format;
    ASSERT_NE(format, gbuffer->GetColourTexture(0)->GetDesc().format);
    EXPECT_EQ(made[0]->colour.format, format);
}

// The AmbientOcclusion option over the lit set. At its default 0 neither the occlusion pre-pass
// (pass 3) nor the SSAO pass (pass 12) runs: no "SSAO" image is made, and the G-buffer's normals
// keep what the test cleared them to before the frame, at the gold crate's face, its foot and the
// open ground before it (points lit_world_expected.py works out through project.py's camera).
// At 2, set through the option, the image is made and both passes run in the next frame over
// the marks, and the "SSAO"
// texel at the crate's foot reads below the open ground's: the lit set's crates are opaque, so
// the pre-pass draws them. The cascade selection and deferred shadow passes (14 and 15) have no
// targets, so they never draw.
TEST_F(LitWorldTest, AmbientOcclusionTwoRunsThePrePassAndTheSsaoPassAndZeroNeither)
{
    ASSERT_NO_FATAL_FAILURE(EnterSettled());
    SceneRenderer& renderer = *app->GetSceneRenderer();
    EffectBlockSet& effects = renderer.EffectBlocks();
    Preferences& prefs = *app->GetPreferences();
    EXPECT_FALSE(renderer.ShadowCascadeSelection().inputTarget) << "pass 14 has no input";
    EXPECT_FALSE(renderer.DeferredShadows().outputTarget) << "pass 15 has no output";

    int status = -1;
    const std::string out =
        test::RunCommand("python3 " + kSource + "/client/app/tests/lit_world_expected.py occlusion", &status);
    ASSERT_EQ(status, 0) << out;
    std::array<int, 2> foot{-1, -1}, open{-1, -1}, crate{-1, -1};
    {
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string kind;
            std::array<int, 2> p{-1, -1};
            in >> kind >> p[0] >> p[1];
            if (kind == "foot") foot = p;
            if (kind == "open") open = p;
            if (kind == "crate") crate = p;
        }
    }
    ASSERT_GE(foot[0], 0) << out;
    ASSERT_GE(open[0], 0) << out;
    ASSERT_GE(crate[0], 0) << out;

    const RenderTargetHandle gbuffer = renderer.FrameTargetHandle(SceneRenderer::kGBufferSlot);
    ASSERT_TRUE(gbuffer);
    ASSERT_GT(gbuffer->GetColourCount(), 0u);
    // Frame pixels (first row at the top) to each target's texels (first row at the bottom).
    const auto texelsOf = [&](const RenderTarget_OGL& target) {
        const TextureDesc& desc = target.GetColourTexture(0)->GetDesc();
        std::vector<std::array<int, 2>> texels;
        for (const auto& p : {foot, open, crate}) {
            texels.push_back({p[0] * int(desc.width) / kWidth, (kHeight - 1 - p[1]) * int(desc.height) / kHeight});
        }
        return texels;
    };
    const std::vector<std::array<int, 2>> gbufferTexels = texelsOf(*gbuffer);
    // Before one frame the G-buffer and "SSAO" colours are cleared to marks; after it, read back.
    const std::array<float, 4> gbufferMark{0.25f, 0.5f, 0.75f, 1.0f}, ssaoMark{0.25f, 0.25f, 0.25f, 1.0f};
    const auto frameAfterMarks = [&](const RenderTargetHandle& ssao, std::vector<std::array<float, 4>>& normals,
                                     std::vector<std::array<float, 4>>& ao) {
        const std::vector<std::array<int, 2>> ssaoTexels = ssao ? texelsOf(*ssao) : std::vector<std::array<int, 2>>{};
        return AtSwaps({[&] {
                            ClearColour(*gbuffer, gbufferMark);
                            if (ssao) ClearColour(*ssao, ssaoMark);
                        },
                        [&] {
                            normals = ReadTexels(*gbuffer, false, gbufferTexels);
                            if (ssao) ao = ReadTexels(*ssao, false, ssaoTexels);
                        }});
    };
    const auto marked = [](const std::array<float, 4>& texel, const std::array<float, 4>& mark, int channels) {
        for (int c = 0; c < channels; ++c) {
            if (std::fabs(texel[size_t(c)] - mark[size_t(c)]) > 1.5f / 255.0f) return false;
        }
        return true;
    };

    // At 0 no pass draws into an "SSAO" image, so none is made.
    EXPECT_EQ(int32_t(prefs.AmbientOcclusion.GetValue()), 0);
    EXPECT_FALSE(effects.IsEnabled(EFFECT_SSAO));
    EXPECT_FALSE(renderer.FrameTargetHandle(SceneRenderer::kSsaoSlot)) << "an SSAO image at level 0";
    std::vector<std::array<float, 4>> normals, ao;
    ASSERT_TRUE(frameAfterMarks(nullptr, normals, ao));
    ASSERT_EQ(normals.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(marked(normals[i], gbufferMark, 3)) << "pass 3 ran: " << normals[i][0] << " " << normals[i][1]
                                                        << " " << normals[i][2];
    }

    prefs.AmbientOcclusion.SetValue(AmbientOcclusionLevel(2), renderer, effects);
    EXPECT_TRUE(effects.IsEnabled(EFFECT_SSAO));
    EXPECT_EQ(SsaoMode.load(), 2u);
    for (int i = 0; i < 5; ++i) Frame();
    const RenderTargetHandle ssao = renderer.FrameTargetHandle(SceneRenderer::kSsaoSlot);
    ASSERT_TRUE(ssao);
    ASSERT_GT(ssao->GetColourCount(), 0u);
    ASSERT_TRUE(frameAfterMarks(ssao, normals, ao));
    ASSERT_EQ(normals.size(), 3u);
    ASSERT_EQ(ao.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(marked(normals[i], gbufferMark, 3)) << "pass 3 did not run";
        EXPECT_FALSE(marked(ao[i], ssaoMark, 1)) << "pass 12 did not run";
    }
    // The crate stands in the pre-pass's depth, so the ground at its foot is occluded and the
    // open ground is not: the foot's texel reads darker by more than one R8 step.
    EXPECT_LT(ao[0][0] + 1.5f / 255.0f, ao[1][0])
        << "foot (" << foot[0] << ", " << foot[1] << ") " << ao[0][0] << ", open (" << open[0] << ", " << open[1]
        << ") " << ao[1][0] << ", crate " << ao[2][0];
    EXPECT_FALSE(renderer.ShadowCascadeSelection().inputTarget);
    EXPECT_FALSE(renderer.DeferredShadows().outputTarget);

    prefs.AmbientOcclusion.SetValue(AmbientOcclusionLevel(0), renderer, effects);
    EXPECT_FALSE(effects.IsEnabled(EFFECT_SSAO));
    EXPECT_FALSE(renderer.FrameTargetHandle(SceneRenderer::kSsaoSlot)) << "the SSAO image stays at level 0";
}

// The lit set's air carries a scattering density (lit_world.VOLUMETRIC_DENSITY). At the
// VolumetricLighting option's default 0 the scattering block stays off; at 2 it runs with 16
// samples at block level 1, holds the square's density, and the far half of the frame (the
// distant ground) changes while the near ground stays close to what it was; the far ground point
// of tools/contentpack/world/scattered.py shows its colour through the air, not its clear one.
TEST_F(LitWorldTest, VolumetricLightingTwoScattersTheLitSetsAirAndZeroLeavesItClear)
{
    ASSERT_NO_FATAL_FAILURE(EnterWorld(s_dir + "/lit", s_script, s_dir));
    Vector3 eye, look;
    ASSERT_TRUE(CameraSettled(eye, look)) << Dump();
    ASSERT_TRUE(FramesUntil([&] { return LightingSettled(); }, 600)) << Dump() << LightingState();
    SceneRenderer& renderer = *app->GetSceneRenderer();
    EffectBlockSet& effects = renderer.EffectBlocks();
    Preferences& prefs = *app->GetPreferences();
    EXPECT_EQ(int32_t(prefs.VolumetricLighting.GetValue()), 0);
    EXPECT_FALSE(effects.IsEnabled(EFFECT_VOLUMETRIC_SCATTERING)) << "the default leaves the block off";
    const std::vector<uint8_t> clear = CaptureFrame();
    ASSERT_EQ(clear.size(), size_t(kWidth) * kHeight * 4);

    prefs.VolumetricLighting.SetValue(VolumetricLightingLevel(2), renderer, effects);
    VolumetricScattering* block = FindVolumetricScattering(effects);
    ASSERT_NE(block, nullptr);
    ASSERT_TRUE(effects.ActiveMask().Test(EFFECT_VOLUMETRIC_SCATTERING));
    EXPECT_TRUE(block->IsReady());
    EXPECT_EQ(block->sampleCount, 16);
    EXPECT_EQ(block->m_qualityLevel, 1);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_FALSE(block->IsInactive(effects));
    EXPECT_FLOAT_EQ(block->Current().density, 20.0f) << "the square's density";
    const std::vector<uint8_t> scattered = CaptureFrame();
    ASSERT_EQ(scattered.size(), clear.size());
    // Mean absolute change per channel over a band of rows.
    auto change = [&](int y0, int y1) {
        double sum = 0.0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const size_t i = (size_t(y) * kWidth + size_t(x)) * 4 + size_t(c);
                    sum += std::abs(int(scattered[i]) - int(clear[i]));
                }
            }
        }
        return sum / (double(y1 - y0) * kWidth * 3);
    };
    // The frame is read bottom row first: the distant ground lies in the last rows, the near in
    // the first.
    const double far = change(kHeight * 3 / 4, kHeight), nearby = change(0, kHeight / 4);
    EXPECT_GT(far, 1.0) << "the distant air scatters";
    EXPECT_GT(far, nearby) << "more air lies in front of the distant ground";

    // The far ground point scattered.py picks is nearer its colour through the air than its
    // clear one, at the luminance the eye adapted to with the air on and the sun shadows' reach.
    float adapted = SettleAdaptedLuminance();
    ASSERT_GT(adapted, 0.0f);
    const std::vector<uint8_t> settled = CaptureFrame();
    ASSERT_EQ(settled.size(), clear.size());
    adapted = AdaptedLuminance();
    auto* sun = dynamic_cast<SunlightShadows*>(&effects.GetBlock(EFFECT_SUNLIGHT_SHADOWS));
    ASSERT_NE(sun, nullptr);
    const float shadowFar = sun->BlockData()[9];  // uSunlightFadeAttenParams.y
    ASSERT_GT(shadowFar, 0.0f);
    char args[64];
    std::snprintf(args, sizeof args, " %.6g %.6g ", double(adapted), double(shadowFar));
    const std::string out = s_dir + "/scattered-points.txt";
    int status = -1;
    test::RunCommand("python3 " + kSource + "/tools/contentpack/world/scattered.py" + args + out, &status);
    ASSERT_EQ(status, 0);
    const test::WorldPoints air = test::ReadWorldPoints(out);
    ASSERT_EQ(air.points.size(), 1u);
    ASSERT_EQ(air.colours.size(), 2u);
    std::array<double, 3> mean;
    const std::string nearest = test::NearestColour(settled, kWidth, kHeight, air.points[0], air.colours, mean);
    EXPECT_EQ(nearest, "scattered") << "at (" << air.points[0].x << ", " << air.points[0].y << ") the mean is "
                                    << mean[0] << " " << mean[1] << " " << mean[2] << "; clear "
                                    << air.colours[0].rgb[0] << " " << air.colours[0].rgb[1] << " "
                                    << air.colours[0].rgb[2] << ", scattered " << air.colours[1].rgb[0] << " "
                                    << air.colours[1].rgb[1] << " " << air.colours[1].rgb[2] << "; adapted "
                                    << adapted << ", shadow far " << shadowFar;

    prefs.VolumetricLighting.SetValue(VolumetricLightingLevel(0), renderer, effects);
    EXPECT_FALSE(effects.IsEnabled(EFFECT_VOLUMETRIC_SCATTERING));
}

}  // namespace
}  // namespace mrv
