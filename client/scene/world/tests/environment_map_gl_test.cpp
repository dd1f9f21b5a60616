// The environment map block on a Mesa device inside a real renderer: maps shown at once or
// faded, a fade restarted from the map it was heading to, the blend drawn into the cube's six
// faces and read back (expected texels from environment_map_reference.py, worked from the
// blend's formulas), the fade ending, TRANSITIONS off, the cleared cube and the override. Then
// the world scene's frame step: the map id of the parameters, the defaults' environment pair's
// map for -1 (defaults records packed by tools/contentpack and served by the content server), and no
// new fade while the map in use stays.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EnvironmentMapBlend.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/tests/TestTools.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

using Texel = std::array<int, 4>;

// The colours of the reference script: A one a face, B everywhere.
constexpr std::array<std::array<uint8_t, 3>, 6> kFacesA{{{200, 40, 10},
                                                         {10, 200, 40},
                                                         {40, 10, 200},
                                                         {220, 220, 30},
                                                         {30, 220, 220},
                                                         {220, 30, 220}}};
constexpr std::array<uint8_t, 3> kColourB{60, 120, 250};

// Expected texels, keyed by the tag that starts each output line; the fade test chooses "srgb" or
// "plain" by what the device supports.
struct Reference {
    std::map<std::string, std::array<Texel, 6>> faces;  // "srgb", "plain"
    Texel clear{};
};

// Parses one line at a time: "clear" is followed by four channels, any other tag by a face number
// and three channels. Alpha isn't printed for faces and is filled in as 255.
Reference LoadReference()
{
    Reference ref;
    int status = -1;
    std::istringstream out(test::RunCommand(
        std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR + "/tests/environment_map_reference.py", &status));
    EXPECT_EQ(status, 0);
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "clear") {
            for (int& v : ref.clear) words >> v;
            continue;
        }
        int face = 0;
        words >> face;
        Texel t{0, 0, 0, 255};
        words >> t[0] >> t[1] >> t[2];
        ref.faces[tag][size_t(face)] = t;
    }
    return ref;
}

// One GL device serves the whole suite, while each test gets its own renderer, and so a fresh
// blend block with no maps.
class EnvironmentMapGL : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // When the process can't be set up the device stays null, and the assertion in SetUp then
        // fails each test with a message instead of letting it run into GL calls.
        if (test::InitHalTestProcess()) s_device = test::MakeDevice(false);
    }
    static void TearDownTestSuite() { s_device.reset(); }
    void SetUp() override
    {
        ASSERT_NE(s_device, nullptr) << "no GL device";
        // The tests pass small absolute times, so no clock state may carry over from an earlier
        // test.
        FrameClock::Reset();
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{},
                                                   0, 1, 1);
        EffectBlockSet& effects = renderer->EffectBlocks();
        effects.SetEnabled(EFFECT_TRANSITIONS, true);
        effects.SetEnabled(EFFECT_GLOBAL_ENVIRONMENTMAPPING, true);
        ASSERT_TRUE(effects.ActiveMask().Test(EFFECT_GLOBAL_ENVIRONMENTMAPPING)) << "the block could not start";
        // The renderer owns the block; this pointer is valid only until TearDown resets the
        // renderer.
        blend = dynamic_cast<EnvironmentMapBlend*>(&effects.GetBlock(EFFECT_GLOBAL_ENVIRONMENTMAPPING));
        ASSERT_NE(blend, nullptr);
        ASSERT_NE(blend->BlendCube(), nullptr);
        // Decides both the format of the source cubes and which set of expected texels applies, so
        // the two always match.
        srgb = GetRenderDevice()->m_hasSRGB;
    }
    // Runs before the suite's device is released, so the renderer's GL objects go while their
    // device still exists.
    void TearDown() override { renderer.reset(); }

    // A 4 x 4 cube, one colour a face, in the blend's colour format; levels > 1 adds a chain.
    std::shared_ptr<TextureCube_OGL> MakeCube(const std::array<std::array<uint8_t, 3>, 6>& colours,
                                              int32_t levels = 1)
    {
        std::vector<uint32_t> faces[6];
        const void* data[6];
        for (size_t f = 0; f < 6; ++f) {
            const auto& c = colours[f];
            // Packed with red in the lowest byte: {200, 40, 10} becomes 0xFF0A28C8, which a
            // little-endian machine stores as the bytes 200, 40, 10, 255. Sixteen copies fill a 4
            // x 4 face.
            faces[f].assign(16, 0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0]);
            data[f] = faces[f].data();
        }
        auto cube = std::make_shared<TextureCube_OGL>("TextureCube");
        TextureDesc desc;
        desc.width = desc.height = 4;
        desc.format = srgb ? 8 : 7;
        desc.levels = levels;
        // Only level 0 is supplied, one pointer a face, so further levels have to be generated.
        // Three levels are the whole chain of a 4 x 4 face: 4, 2, 1.
        desc.generateMipmaps = levels > 1;
        EXPECT_TRUE(cube->CreateGL(desc, data));
        return cube;
    }
    std::shared_ptr<TextureCube_OGL> Solid(const std::array<uint8_t, 3>& c)
    {
        return MakeCube({c, c, c, c, c, c});
    }
    // The centre texel of one face of the blend cube's level 0.
    Texel ReadFace(uint32_t face)
    {
        glFinish();
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        const Texture_OGL* cube = blend->BlendCube()->GetColourTexture(0);
        // GL numbers the six cube face targets consecutively from positive x, so adding the index
        // selects the face.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                               cube->GetGLName(), 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        uint8_t px[4] = {};
        glReadPixels(64, 64, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        // The default framebuffer is bound again so that later drawing doesn't inherit this
        // temporary one.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return {px[0], px[1], px[2], px[3]};
    }
    static void ExpectTexel(const Texel& got, const Texel& want, const std::string& what)
    {
        // Two steps of 255 are allowed for rounding in the shader, the colour conversion and the
        // 8-bit target.
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 2) << what << " channel " << i;
    }
    // The mask handed to each update. SetUp enabled TRANSITIONS, so with this mask a fade may draw
    // and advance.
    EffectMask WithTransitions() const { return renderer->EffectBlocks().EnabledMask(); }

    static inline std::unique_ptr<RenderDevice_OGL> s_device;
    std::unique_ptr<SceneRenderer> renderer;
    EnvironmentMapBlend* blend = nullptr;
    bool srgb = false;
};

TEST_F(EnvironmentMapGL, AMapWithoutDurationIsShownAtOnceAndNoBlendIsDrawn)
{
    auto a = Solid({10, 20, 30});
    blend->UpdateBlend(0, WithTransitions());
    // The arguments are the map, the fade's duration and the current time, both in ms. With
    // duration 0 no interval is kept: start and end stay 0 although the time given is 100.
    blend->SetMap(a, 0, 100);
    EXPECT_EQ(blend->CurrentMap(), a);
    EXPECT_EQ(blend->TargetMap(), nullptr);
    EXPECT_EQ(blend->BlendStart(), 0u);
    EXPECT_EQ(blend->BlendEnd(), 0u);
    blend->UpdateBlend(200, WithTransitions());
    EXPECT_FALSE(blend->BlendDrawn());
    EXPECT_EQ(blend->GetCurrentTexture(true), a.get());
    // The first parameter is the level count of the texture in use, here the single level of the
    // map.
    EXPECT_EQ(blend->Parameters(), (std::array<float, 4>{1.0f, 8192.0f, 0.0f, 0.0f}));
}

TEST_F(EnvironmentMapGL, AFadeDrawsTheMixOfBothMapsIntoEveryFaceAndEndsOnTheTarget)
{
    const Reference ref = LoadReference();
    const std::array<Texel, 6>& expected = ref.faces.at(srgb ? "srgb" : "plain");
    auto a = MakeCube(kFacesA);
    auto b = Solid(kColourB);
    blend->UpdateBlend(0, WithTransitions());
    // The first map goes in without a duration so that the second has something to fade from; its
    // fade then runs from 1000 to 1000 + 5000 = 6000.
    blend->SetMap(a, 0, 0);
    blend->SetMap(b, 5000, 1000);
    EXPECT_EQ(blend->CurrentMap(), a);
    EXPECT_EQ(blend->TargetMap(), b);
    EXPECT_EQ(blend->BlendStart(), 1000u);
    EXPECT_EQ(blend->BlendEnd(), 6000u);
    // Before the first blend frame the old map is sampled.
    EXPECT_EQ(blend->GetCurrentTexture(true), a.get());

    // 1250 of 5000 ms: t = 0.25.
    blend->UpdateBlend(2250, WithTransitions());
    // Stops here if nothing was drawn, since the texels read below would then say nothing about
    // the mix.
    ASSERT_TRUE(blend->BlendDrawn());
    const Texture_OGL* cube = blend->BlendCube()->GetColourTexture(0);
    EXPECT_EQ(blend->GetCurrentTexture(true), cube);
    EXPECT_EQ(blend->GetCurrentTexture(false), a.get()) << "the blend is not allowed";
    // A has a different colour on each face and B the same on all, so a face mixed from the wrong
    // side of A gives a wrong texel.
    for (uint32_t face = 0; face < 6; ++face) {
        ExpectTexel(ReadFace(face), expected[face], "face " + std::to_string(face));
    }
    // With generated mipmaps the cube has its full chain, 128 down to 1, which is eight levels;
    // otherwise only level 0 counts.
    const float levels = GetRenderDevice()->m_hasGenerateMipmap ? 8.0f : 1.0f;
    EXPECT_EQ(blend->Parameters(), (std::array<float, 4>{levels, 8192.0f, 0.0f, 0.0f})) << "the cube's levels";

    // At its end the fade gives way to the target.
    blend->UpdateBlend(6000, WithTransitions());
    // The end time itself already counts as finished: at exactly 6000 the target becomes the
    // current map and the interval returns to 0.
    EXPECT_EQ(blend->CurrentMap(), b);
    EXPECT_EQ(blend->TargetMap(), nullptr);
    EXPECT_EQ(blend->BlendStart(), 0u);
    EXPECT_EQ(blend->BlendEnd(), 0u);
    EXPECT_EQ(blend->GetCurrentTexture(true), b.get());
}

// At 3000 the first fade is 2000 of 5000 ms along, yet the new one starts from b in full, and its
// end is 3000 + 5000 = 8000 rather than the earlier 6000.
TEST_F(EnvironmentMapGL, ASecondMapDuringAFadeStartsFromTheEarlierTarget)
{
    auto a = Solid({200, 0, 0});
    auto b = Solid({0, 200, 0});
    auto c = Solid({0, 0, 200});
    blend->UpdateBlend(0, WithTransitions());
    blend->SetMap(a, 0, 0);
    blend->SetMap(b, 5000, 1000);
    blend->UpdateBlend(2000, WithTransitions());
    // Makes sure the flag was set, so that finding it false after the next SetMap shows that the
    // new fade cleared it.
    ASSERT_TRUE(blend->BlendDrawn());
    blend->SetMap(c, 5000, 3000);
    EXPECT_EQ(blend->CurrentMap(), b) << "not the blended image, not the first map";
    EXPECT_EQ(blend->TargetMap(), c);
    EXPECT_EQ(blend->BlendStart(), 3000u);
    EXPECT_EQ(blend->BlendEnd(), 8000u);
    // The cube still holds the mix of a and b, which belongs to neither end of the new fade, so b
    // itself is sampled until the next blend frame.
    EXPECT_FALSE(blend->BlendDrawn());
    EXPECT_EQ(blend->GetCurrentTexture(true), b.get());
    blend->UpdateBlend(7999, WithTransitions());
    EXPECT_EQ(blend->TargetMap(), c) << "one ms before its end";
    blend->UpdateBlend(8000, WithTransitions());
    EXPECT_EQ(blend->CurrentMap(), c);
}

TEST_F(EnvironmentMapGL, WithoutTransitionsTheFadeNeitherDrawsNorEnds)
{
    auto a = MakeCube(kFacesA, 3);
    auto b = Solid(kColourB);
    EffectMask still = WithTransitions();
    // The mask is an array of 64-bit words: the shift by 6 picks the word and the low six bits
    // pick the bit. Only this copy changes; the renderer's own mask keeps TRANSITIONS on.
    still.words[EFFECT_TRANSITIONS >> 6] &= ~(uint64_t{1} << (EFFECT_TRANSITIONS & 63));
    blend->UpdateBlend(0, still);
    blend->SetMap(a, 0, 0);
    blend->SetMap(b, 5000, 0);
    // Twice the fade's length has passed, so with TRANSITIONS on this update would have ended it.
    blend->UpdateBlend(10000, still);
    EXPECT_FALSE(blend->BlendDrawn());
    EXPECT_EQ(blend->CurrentMap(), a);
    EXPECT_EQ(blend->TargetMap(), b) << "the fade does not advance";
    // The parameters come from the map itself: its three levels, not the cube's.
    EXPECT_EQ(blend->Parameters()[0], 3.0f);
}

TEST_F(EnvironmentMapGL, WithoutMapsTheCubeIsClearedToTheFogColourAndSampled)
{
    const Reference ref = LoadReference();
    // Set before the first update because that update does the clearing, as Initialised shows
    // below.
    blend->SetClearColour({0.25f, 0.5f, 0.75f, 1.0f});
    blend->UpdateBlend(0, WithTransitions());
    EXPECT_TRUE(blend->Initialised());
    // With neither a current nor a target map, the cleared cube is what gets sampled.
    blend->SetMap(nullptr, 0, 10);
    const Texture_OGL* cube = blend->BlendCube()->GetColourTexture(0);
    EXPECT_EQ(blend->GetCurrentTexture(true), cube);
    for (uint32_t face = 0; face < 6; ++face) {
        ExpectTexel(ReadFace(face), ref.clear, "face " + std::to_string(face));
    }
}

// The override is returned whether or not the blend is allowed, and it leaves the map underneath
// in place: removing it brings a and its single level back.
TEST_F(EnvironmentMapGL, TheOverrideWinsAndTheParametersFollowItsLevels)
{
    auto a = Solid({1, 2, 3});
    auto model = MakeCube(kFacesA, 3);
    blend->UpdateBlend(0, WithTransitions());
    blend->SetMap(a, 0, 0);
    blend->SetOverride(model);
    EXPECT_EQ(blend->GetCurrentTexture(true), model.get());
    EXPECT_EQ(blend->GetCurrentTexture(false), model.get());
    EXPECT_EQ(blend->Parameters(), (std::array<float, 4>{3.0f, 8192.0f, 0.0f, 0.0f}));
    blend->SetOverride(nullptr);
    EXPECT_EQ(blend->GetCurrentTexture(true), a.get());
    EXPECT_EQ(blend->Parameters()[0], 1.0f);
}

TEST_F(EnvironmentMapGL, DeviceLossDropsTheMapsAndTheCube)
{
    blend->SetMap(Solid({1, 2, 3}), 0, 0);
    // A second map with a duration leaves both the current and the target map held, so the release
    // has two references to drop.
    blend->SetMap(Solid({4, 5, 6}), 5000, 0);
    blend->ReleaseDeviceResources();
    EXPECT_EQ(blend->BlendCube(), nullptr);
    EXPECT_EQ(blend->CurrentMap(), nullptr);
    EXPECT_EQ(blend->TargetMap(), nullptr);
    // The cube is what an empty block falls back to; with that gone as well there is nothing to
    // sample, and callers get null.
    EXPECT_EQ(blend->GetCurrentTexture(true), nullptr);
    ASSERT_TRUE(blend->CreateDeviceResources());
    EXPECT_NE(blend->BlendCube(), nullptr);
    EXPECT_FALSE(blend->Initialised()) << "cleared again at the next update";
}

// The scene's frame step: the parameters' map id, or the definitions' default one for -1.
class WorldSceneEnvironmentMapGL : public EnvironmentMapGL {
protected:
    // Builds a scene whose focus square carries parameters with the given map id in integerB, the
    // field the frame step takes it from. definitions may be null. The caller has to add the scene
    // to scenes so that TearDown resets it.
    std::shared_ptr<WorldScene> MakeScene(DefinitionManager* definitions, int32_t mapId)
    {
        auto scene = std::make_shared<WorldScene>(nullptr, renderer.get(), nullptr, definitions, nullptr, nullptr,
                                                  nullptr, 3, 0, 0, 1, 1, nullptr);
        auto square = MapSquare::Create(new SceneNode(8), scene, 1, 0, nullptr);
        square->newestEnvironment = MapSquareEnvironmentRecord::Create(1, 0, nullptr);
        auto parameters = std::make_shared<EnvironmentParameters>();
        parameters->integerB = mapId;
        square->newestEnvironment->squareEnvironment = parameters;
        scene->focusSquare = square;
        squares.push_back(square);
        return scene;
    }
    // Moves the clock first, since the environment update takes its time from it. UpdateAt counts
    // nanoseconds, hence the factor of a million.
    static void Frame(WorldScene& scene, uint64_t ms)
    {
        FrameClock::UpdateAt(ms * 1'000'000);
        scene.UpdateEnvironment({0, {32768.0f + 100.0f, 0.0f, 100.0f}}, 20000.0f);
    }
    // The scenes were given a raw pointer to the renderer, so they are reset and released, then
    // the squares, before the base class destroys it.
    void TearDown() override
    {
        for (auto& scene : scenes) scene->Reset();
        scenes.clear();
        squares.clear();
        EnvironmentMapGL::TearDown();
    }
    std::vector<std::shared_ptr<WorldScene>> scenes;
    std::vector<std::shared_ptr<MapSquare>> squares;
};

TEST_F(WorldSceneEnvironmentMapGL, TheParametersMapIdStartsAFadeThatTheLoadedMapKeeps)
{
    auto scene = MakeScene(nullptr, 12);
    scenes.push_back(scene);
    Frame(*scene, 1000);
    // The id is taken up and the fade's interval set at once, without waiting for the map's
    // texture.
    EXPECT_EQ(scene->environmentMapId, 12);
    EXPECT_EQ(blend->BlendStart(), 1000u);
    EXPECT_EQ(blend->BlendEnd(), 6000u) << "5000 ms";
    EXPECT_TRUE(blend->Initialised()) << "the blend was updated";

    // The map arrives (the textures here have no material archive): the same id keeps it and
    // starts nothing new.
    auto loaded = Solid({9, 9, 9});
    scene->environmentMapA = loaded;
    // A frame 16 ms later with an unchanged id; a restarted fade would show 1016 as its start.
    Frame(*scene, 1016);
    EXPECT_EQ(scene->environmentMapA, loaded);
    EXPECT_EQ(blend->BlendStart(), 1000u);
    // Without definitions -1 has no map to fall back to.
    auto none = MakeScene(nullptr, -1);
    scenes.push_back(none);
    Frame(*none, 2000);
    EXPECT_EQ(none->environmentMapId, -1);
}

TEST_F(WorldSceneEnvironmentMapGL, IdMinusOneFallsBackToTheDefinitionsDefaultMap)
{
    // The defaults' environment pair (group 1: opcode 1, map 5; opcode 10, record 9) names the
    // map; the character label pair of group 12 (opcode 1: 7 and -1, as 0x7FFF) does not.
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    // Pins the record the shared definition set already carries, so a change to that set fails
    // here rather than as a puzzling map id further down.
    ASSERT_NE(manifest.find("{\"id\": 1, \"files\": [{\"id\": 0, \"hex\": \"0100050a000900\"}]}"),
              std::string::npos);
    const std::string plain = "{\"id\": 12, \"files\": [{\"id\": 0, \"hex\": \"00\"}]}";
    const size_t at = manifest.find(plain);
    ASSERT_NE(at, std::string::npos);
    // Gives group 12 a first id of its own, 7, so that a fallback reading the wrong pair would
    // yield 7 instead of 5.
    manifest.replace(at, plain.size(), "{\"id\": 12, \"files\": [{\"id\": 0, \"hex\": \"0100077fff00\"}]}");
    std::string log;
    const std::string root = test::PackDefinitionSet(manifest, &log);
    // An empty root means that packing failed; the log then tells why.
    ASSERT_FALSE(root.empty()) << log;
    test::ServedDefinitions served;
    ASSERT_TRUE(served.Start(root));
    // Loading needs both sides driven: the store ticks between checks, and the condition updates
    // the manager before asking whether it is done.
    ASSERT_TRUE(served.store->TickUntil([&] {
        served.manager->Update();
        return served.manager->IsLoadingComplete();
    }, 30000));
    // Both pairs are checked as loaded with different ids, so the 5 expected of the scene can only
    // come from the environment pair.
    ASSERT_NE(served.manager->Defaults().group1, nullptr);
    EXPECT_EQ(served.manager->Defaults().group1->first, 5);
    ASSERT_NE(served.manager->Defaults().idPairs, nullptr);
    EXPECT_EQ(served.manager->Defaults().idPairs->first, 7);

    auto scene = MakeScene(served.manager.get(), -1);
    scenes.push_back(scene);
    Frame(*scene, 1000);
    EXPECT_EQ(scene->environmentMapId, 5);
    // A map of its own is taken over the default.
    auto own = MakeScene(served.manager.get(), 31);
    // Joins the first scene in the list; both use the renderer's one blend block, but each keeps
    // its own environmentMapId.
    scenes.push_back(own);
    Frame(*own, 1100);
    EXPECT_EQ(own->environmentMapId, 31);
    // The scenes hold a raw pointer to the manager in served, which is a local and goes at the end
    // of this body, before TearDown runs. They are therefore reset and released here.
    for (auto& s : scenes) s->Reset();
    scenes.clear();
    (void)std::system(("rm -rf '" + root.substr(0, root.rfind('/')) + "'").c_str());
}

}  // namespace
}  // namespace mrv
