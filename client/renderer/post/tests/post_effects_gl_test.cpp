// FXAA, outline and shadow, and the cube-map panorama on Mesa: presets and rebuilds, a flat
// image unchanged and a hard diagonal softened on its edge only, a stepped edge against
// post_expected.py's pixel shader; the dilation passes against
// post_expected.py's table exactly; the panorama's face directions.
#include "PostImageSupport.h"

#include <map>

#include "client/renderer/post/EquirectangularEffect.h"
#include "client/renderer/post/FxaaEffect.h"
#include "client/renderer/post/OutlineAndShadowEffect.h"

namespace mrv {
namespace {

using test::Pixel;
using test::PostChainTest;
using test::RecordFrame;

// Renders single post effects into small targets and compares the texels read back with constants
// or with images computed by a script. The fixture's Draw records one frame that renders an effect
// over the whole w x h area, so a test goes through the same steps: construct the effect, create
// its device resources, make a source texture, Draw, then ReadTarget. The effects are constructed
// directly and not added to the chain, which Draw only passes along. Some tests read the effects'
// own counters and pass tables, because a redundant rebuild or a wrong pass order might not show
// in the pixels.
class PostEffectTest : public PostChainTest {
protected:
    void Draw(PostEffect& effect, RenderTarget_OGL* destination, Texture_OGL* source, int32_t w, int32_t h) {
        RecordFrame(*c, [&] { effect.Render(*c, destination, source, nullptr, Whole(w, h), *m_chain); });
    }
};

TEST(PostFxaaPresets, QualitiesPickTheirPresets) {
    // Qualities outside 0 to 2 share the top preset: 3 and 7 give 39, and so does the negative -1.
    for (const auto& [quality, preset] : {std::pair{0, 10}, std::pair{1, 15}, std::pair{2, 25}, std::pair{3, 39},
                                          std::pair{7, 39}, std::pair{-1, 39}}) {
        EXPECT_EQ(FxaaEffect::PresetFor(quality), preset) << quality;
    }
}

TEST_F(PostEffectTest, FxaaBuildsOncePerQualityAndNotBelowQualityThree) {
    FxaaEffect fxaa(kPostEffectFxaa, 0);
    fxaa.m_enabled = 1;
    EXPECT_TRUE(fxaa.CreateDeviceResources());
    // Creating the device resources already builds quality 1, so the request for 1 below must
    // return without a second build.
    EXPECT_EQ(fxaa.m_builtQuality, 1);
    ASSERT_NE(fxaa.m_program, nullptr);
    EXPECT_TRUE(fxaa.IsEnabled());
    fxaa.BuildShaders(1);
    EXPECT_EQ(fxaa.m_builds, 1);
    // Each quality is requested twice and may build only once: one build from creation plus one
    // each for 0, 2 and 3 makes the 4 checked after the loop.
    for (const int32_t quality : {0, 2, 3}) {
        fxaa.BuildShaders(quality);
        fxaa.BuildShaders(quality);
        EXPECT_NE(fxaa.m_program, nullptr) << quality;
        EXPECT_NE(FxaaEffect::BuildFragmentShader(FxaaEffect::PresetFor(quality))
                      .find("#define FXAA_QUALITY_PRESET " + std::to_string(FxaaEffect::PresetFor(quality))),
                  std::string::npos);
    }
    EXPECT_EQ(fxaa.m_builds, 4);
    RenderDevice_OGL* device = GetRenderDevice();
    // The level belongs to the device and outlives this effect, so it is saved here and put back
    // below. Only EXPECT checks stand in between, since an ASSERT that failed would return before
    // the level is restored.
    const int32_t level = device->m_glslLevel;
    device->m_glslLevel = 2;
    // Quality 3 is the one built at this point, so asking for 1 is a real rebuild and not the
    // early return. m_enabled is still 1, so IsEnabled turning false comes from the null program
    // alone.
    fxaa.BuildShaders(1);
    EXPECT_EQ(fxaa.m_program, nullptr);
    EXPECT_FALSE(fxaa.IsEnabled());
    device->m_glslLevel = level;
    fxaa.ReleaseDeviceResources();
    // After release the built quality is -1, which equals none of the qualities 0 to 3.
    EXPECT_EQ(fxaa.m_builtQuality, -1);
}

TEST_F(PostEffectTest, FxaaLeavesFlatImagesAndSoftensOnlyTheEdge) {
    FxaaEffect fxaa(kPostEffectFxaa, 0);
    ASSERT_TRUE(fxaa.CreateDeviceResources());
    for (const int32_t quality : {0, 1, 3}) {
        SCOPED_TRACE(quality);
        fxaa.BuildShaders(quality);
        // Flat: exactly the source.
        std::vector<Pixel> grey(256, Pixel{90, 140, 30, 200});
        auto flatTexture = test::MakeTexture(*c, 16, 16, 7, grey.data());
        RenderTargetHandle output = test::MakeTarget(16, 16);
        Draw(fxaa, output.get(), flatTexture.get(), 16, 16);
        // The comparison includes alpha, so the source's 200 has to come through as well; a pass
        // that wrote opaque alpha would fail here.
        EXPECT_EQ(test::ReadTarget(*c, output.get(), 16, 16), grey);

        // The script answers with the image followed by one distance per texel on the same stream,
        // so the image has to be read first.
        std::istringstream in(test::PostExpected("diagonal 32 32"));
        test::ExpectedImage diagonal;
        ASSERT_TRUE(test::ReadImage(in, diagonal));
        std::vector<int32_t> distance(32 * 32);
        for (int32_t& d : distance) ASSERT_TRUE(in >> d);
        auto source = test::MakeTexture(*c, diagonal);
        RenderTargetHandle softened = test::MakeTarget(32, 32);
        Draw(fxaa, softened.get(), source.get(), 32, 32);
        const std::vector<Pixel> got = test::ReadTarget(*c, softened.get(), 32, 32);
        int32_t intermediate = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // Green alone decides whether a texel was softened: any value strictly between 0 and
            // 255 counts.
            const bool between = got[i][1] != 0 && got[i][1] != 255;
            // From distance 2 on a texel must equal the source exactly. Nearer ones may change or
            // not and are only counted, which keeps the check valid for all three presets.
            if (distance[i] >= 2) {
                EXPECT_EQ(got[i], diagonal.pixels[i]) << "texel " << i % 32 << ", " << i / 32;
            } else if (between) {
                ++intermediate;
            }
            EXPECT_EQ(got[i][3], 255);
        }
        // The edge texels on both sides of the diagonal, away from the image border.
        EXPECT_GE(intermediate, 40);
    }
}

// A long stepped edge through the whole edge search of qualities 1 and 3: every texel as the
// script's pixel shader gives it.
TEST_F(PostEffectTest, FxaaSearchesLongEdgesAsTheScript) {
    FxaaEffect fxaa(kPostEffectFxaa, 0);
    ASSERT_TRUE(fxaa.CreateDeviceResources());
    for (const int32_t quality : {1, 3}) {
        SCOPED_TRACE(quality);
        fxaa.BuildShaders(quality);
        // The preset is taken from PresetFor so that script and shader run the same one: quality 1
        // asks for "fxaa 96 8 15". The first image is the source, the second the expected result.
        const std::vector<test::ExpectedImage> images =
            test::ExpectedImages("fxaa 96 8 " + std::to_string(FxaaEffect::PresetFor(quality)));
        ASSERT_EQ(images.size(), 2u);
        auto source = test::MakeTexture(*c, images[0]);
        RenderTargetHandle output = test::MakeTarget(96, 8);
        Draw(fxaa, output.get(), source.get(), 96, 8);
        EXPECT_EQ(test::CountMismatches(test::ReadTarget(*c, output.get(), 96, 8), images[1], 1, "fxaa"), 0);
    }
}

TEST_F(PostEffectTest, OutlinePassesAndColours) {
    OutlineAndShadowEffect outline(kPostEffectOutline, 0);
    EXPECT_EQ(outline.PassCount(), 1);
    EXPECT_EQ(outline.PassColour(0), 0u);
    // With a second value of 1 each step of the outline takes one pass, so the three colours
    // follow each other directly.
    outline.outlineValues = {2, 1, 0};
    ASSERT_EQ(outline.PassCount(), 3);
    EXPECT_EQ(outline.PassColour(0), 0xFF000002u);
    EXPECT_EQ(outline.PassColour(1), 0xFFFFFFFFu);
    EXPECT_EQ(outline.PassColour(2), 0u);
    // The values are signed, and a colour with its top bit set does not fit an int32_t inside
    // braces without the cast. PassColour gives the same bits back unsigned. With a second value
    // of 2, the rim colour is still there at pass 1 and the third value's colour starts at pass 2.
    outline.outlineValues = {1, 2, int32_t(0x80FF8040u)};
    EXPECT_EQ(outline.PassCount(), 6);
    EXPECT_EQ(outline.PassColour(1), 0xFF000002u);
    EXPECT_EQ(outline.PassColour(2), 0x80FF8040u);
}

TEST_F(PostEffectTest, OutlineDilationMatchesTheScriptExactly) {
    OutlineAndShadowEffect outline(kPostEffectOutline, 0);
    ASSERT_TRUE(outline.CreateDeviceResources());
    // Both images are expected outputs here, one per round, and not a source and its result. The
    // trailing 1 2 80ff8040 are the outline values of round 1.
    const std::vector<test::ExpectedImage> images = test::ExpectedImages("outline 12 12 4 4 4 1 2 80ff8040");
    ASSERT_EQ(images.size(), 2u);
    // The source: the square alone (the creation values' output of it is itself, opaque).
    std::vector<Pixel> square(144, Pixel{0, 0, 0, 0});
    // The square covers 4 to 7 on both axes, which leaves four transparent texels on every side
    // for the outline to grow into.
    for (int32_t y = 4; y < 8; ++y)
        for (int32_t x = 4; x < 8; ++x) square[size_t(y * 12 + x)] = Pixel{200, 100, 50, 255};
    auto source = test::MakeTexture(*c, 12, 12, 7, square.data());
    for (int32_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        outline.outlineValues = round == 0 ? std::array<int32_t, 3>{0, 1, 0} : std::array<int32_t, 3>{1, 2, int32_t(0x80FF8040u)};
        RenderTargetHandle output = test::MakeTarget(12, 12);
        // Empties the log so that the check below sees this round's entries alone.
        m_manager->Clear();
        Draw(outline, output.get(), source.get(), 12, 12);
        EXPECT_EQ(test::CountMismatches(test::ReadTarget(*c, output.get(), 12, 12), images[size_t(round)], 0, "outline"),
                  0);
        // One temporary target serves the whole render, even for round 1, whose values take six
        // passes.
        EXPECT_EQ(m_manager->m_log,
                  (std::vector<std::string>{"acquire OutlineAndShadowRT", "release OutlineAndShadowRT"}));
    }
}

TEST_F(PostEffectTest, OutlineTreatsAlphaOfTwoHundredthsAsInvisible) {
    OutlineAndShadowEffect outline(kPostEffectOutline, 0);
    ASSERT_TRUE(outline.CreateDeviceResources());
    // The colour is a clear 0.5, so a texel that counted as visible would leave something other
    // than zero in the output.
    auto faint = test::MakeFlatFloatTexture(*c, 8, 8, 0.5f, 0.5f, 0.5f, 0.02f);
    RenderTargetHandle output = test::MakeTarget(8, 8);
    Draw(outline, output.get(), faint.get(), 8, 8);
    for (const Pixel& p : test::ReadTarget(*c, output.get(), 8, 8)) ASSERT_EQ(p, (Pixel{0, 0, 0, 0}));
}

TEST_F(PostEffectTest, OutlineWithoutProgramCopiesTheInput) {
    OutlineAndShadowEffect outline(kPostEffectOutline, 0);
    // CreateDeviceResources is not called, so the effect has no program and Render has to fall
    // back to copying its input.
    Texture2D_OGL* scene = PatternTexture(16, 8);
    RenderTargetHandle output = test::MakeTarget(16, 8);
    Draw(outline, output.get(), scene, 16, 8);
    EXPECT_EQ(test::ReadTarget(*c, output.get(), 16, 8), test::ExpectedPattern(16, 8).pixels);
}

TEST_F(PostEffectTest, PanoramaLooksAtTheScriptsFaces) {
    EquirectangularEffect panorama(kPostEffectEquirectangular, 10);
    ASSERT_TRUE(panorama.CreateDeviceResources());
    RenderTargetHandle output = test::MakeTarget(64, 32);
    // Empty cube: nothing drawn.
    RecordFrame(*c, [&] { c->ClearRenderTargetColour(output.get(), 0.0f, 0.0f, 1.0f, 1.0f); });
    // The source is null because the panorama samples its own cube texture. The blue clear
    // surviving at texel 32, 16 shows that an empty cube draws nothing.
    Draw(panorama, output.get(), nullptr, 64, 32);
    EXPECT_EQ(test::At(test::ReadTarget(*c, output.get(), 64, 32), 64, 32, 16), (Pixel{0, 0, 255, 255}));

    // Faces +x, -x, +y, -y, +z, -z in six colours, 4 x 4 each.
    const std::map<std::string, Pixel> colours = {{"+x", {255, 0, 0, 255}},   {"-x", {0, 255, 0, 255}},
                                                  {"+y", {0, 0, 255, 255}},   {"-y", {255, 255, 0, 255}},
                                                  {"+z", {255, 0, 255, 255}}, {"-z", {0, 255, 255, 255}}};
    // OpenGL numbers the cube faces in this order, and data[i] must follow it. Iterating the map
    // would not do, since its sorted keys put +y straight after +x.
    const char* order[6] = {"+x", "-x", "+y", "-y", "+z", "-z"};
    std::vector<std::vector<Pixel>> faces;
    const void* data[6];
    for (int i = 0; i < 6; ++i) {
        faces.emplace_back(16, colours.at(order[i]));
        // The pointer stays valid when faces grows, because moving the inner vectors keeps their
        // buffers.
        data[i] = faces.back().data();
    }
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = 7;
    // The call waits for the job, so the face data and the descriptor are still alive while the
    // texture is created from them.
    ASSERT_TRUE(c->ExecuteAndWait([&](DeferredRenderContext_OGL&) { EXPECT_TRUE(panorama.CubeTexture().CreateGL(desc, data)); }).value);
    Draw(panorama, output.get(), nullptr, 64, 32);
    const std::vector<Pixel> got = test::ReadTarget(*c, output.get(), 64, 32);
    // After the 64 x 32 size come five points as x y pairs: 32,16, 16,16, 32,0, 5,1 and 48,16.
    std::istringstream in(test::PostExpected("panorama 64 32 32 16 16 16 32 0 5 1 48 16"));
    int32_t x = 0, y = 0, points = 0;
    std::string face;
    while (in >> x >> y >> face) {
        EXPECT_EQ(test::At(got, 64, x, y), colours.at(face)) << x << "," << y << " " << face;
        ++points;
    }
    // Without this count, empty or malformed script output would end the loop early and the test
    // would pass with nothing compared.
    EXPECT_EQ(points, 5);
}

}  // namespace
}  // namespace mrv
