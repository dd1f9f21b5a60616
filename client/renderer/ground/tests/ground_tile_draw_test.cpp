// The ground draw on Mesa: a 4 x 4-tile square submitted and drawn top-down into 64 x 64 pixels
// by the main geometry pass with a test body for program 6, read back against
// ground_expected.py, whole and through a batch list; the uniforms the draw sends, read back.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "client/renderer/core/MainGeometryPass.h"
#include "client/renderer/core/RenderQueue.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/core/tests/PassFrame.h"
#include "client/renderer/ground/GroundTileBuilders.h"
#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/lighting/EffectBlock.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/PerDrawUniforms.h"
#include "client/renderer/lighting/ViewportMap.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "core/time/FrameClock.h"
#include "hal/render/OGL/resources/GlslPrologue.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"

namespace mrv {
namespace {

#include "ground_expected.inc"

// Builds a ground square from a tile grid, draws it through the real pass and checks pixels, draw
// calls and uniform values. SetUp makes the vertex arrays with one renderable and hands them to a
// second one, which is the one drawn; DrawWith submits it, swaps in the test shader, records the
// pass and returns the pixels. The level reads node and fade through pointers, so a test may
// change both between SetUp and DrawWith. The frame clock and the light grid registry are static
// state that outlives a test, so both are put back after use.
constexpr int32_t kSide = 64;
// 16 * 512 = 8192 units a tile, so the square is 32768 units wide. On 64 pixels that is 512 units
// a pixel and 16 pixels a tile.
constexpr int32_t kTileSize = (64 / 4) * 512;

// Position through uModelMatrix and a test view-projection; the vertex colour, unless the sum
// of the draw's other uniforms is absurd (which keeps each of them active in the program).
std::string VertexBody() {
    // A GLSL linker may drop a uniform that cannot affect the output, and glGetUniformLocation
    // then gives -1. The sum makes each one count. The largest sum in these tests, in
    // TheDrawSendsItsUniforms, is about 579000, mostly the four clamp limits, so the 1.0e9 branch
    // is not taken and the vertex colour stands. A new uniform the tests read back must join the
    // sum.
    return BuildGLSLHeader(GL_VERTEX_SHADER).str() +
           "attribute vec3 aVertexPosition;\nattribute vec4 aVertexColour;\n"
           "uniform mat4 uModelMatrix;\nuniform mat4 uTestViewProj;\n"
           "uniform float uTextureAnimationTime;\nuniform float uGridSize;\nuniform float uFade;\n"
           "uniform vec4 uIrradianceSHCoefs[7];\nuniform vec4 uAtlasMeta;\n"
           "uniform vec4 uPointLightIndicesClampLimits;\nuniform float uPointLightIndicesLevel;\n"
           "uniform vec2 uStippleTransparencyClipNearParams;\nuniform vec2 uStippleTransparencyClipFarParams;\n"
           "out vec4 vColour;\n"
           "void main()\n{\n    gl_Position = uTestViewProj * (uModelMatrix * vec4(aVertexPosition, 1.0));\n"
           "    float s = uTextureAnimationTime + uGridSize + uFade + dot(uAtlasMeta, vec4(1.0)) +\n"
           "              dot(uPointLightIndicesClampLimits, vec4(1.0)) + uPointLightIndicesLevel +\n"
           "              dot(uStippleTransparencyClipNearParams + uStippleTransparencyClipFarParams, vec2(1.0));\n"
           "    for (int i = 0; i < 7; ++i) s += dot(uIrradianceSHCoefs[i], vec4(1.0));\n"
           "    vColour = s > 1.0e9 ? vec4(1.0, 0.0, 1.0, 1.0) : aVertexColour;\n}\n";
}

std::string FragmentBody() {
    // The three samplers are read for the same reason: SamplerUnit needs them active. Their red
    // channels only enter the comparison, so the bound textures do not tint the result.
    return BuildGLSLHeader(GL_FRAGMENT_SHADER).str() +
           "in vec4 vColour;\nuniform sampler2D uTextureAtlas;\nuniform sampler2D uTextureAtlasSettings;\n"
           "uniform sampler2D uPointLightIndicesMap;\n"
           "void main()\n{\n    float t = texture(uTextureAtlas, vec2(0.5)).r + texture(uTextureAtlasSettings, "
           "vec2(0.5)).r +\n              texture(uPointLightIndicesMap, vec2(0.5)).r;\n"
           "    gl_FragColor = t > 1.0e9 ? vec4(1.0, 0.0, 1.0, 1.0) : vColour;\n}\n";
}

// Both colours are set alike, so the expected pixel does not depend on which of the two the
// builder picks.
GroundLayer Solid(uint32_t colour) {
    GroundLayer layer;
    layer.colour = colour;
    layer.baseColour = colour;
    layer.blendFlag = 0;
    layer.present = 1;
    return layer;
}

// Globals, because a plain GL function pointer carries no state of its own.
uint32_t g_multiDrawRanges = 0;
int g_multiDraws = 0;
void (*g_realMultiDraw)(GLenum, const GLint*, const GLsizei*, GLsizei) = nullptr;
void CountingMultiDraw(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei n) {
    ++g_multiDraws;
    // Keeps the range count of the last call only; g_multiDraws tells whether there was just one.
    g_multiDrawRanges = static_cast<uint32_t>(n);
    g_realMultiDraw(mode, firsts, counts, n);
}

// Holds one drawable level together with all that its submission points at: the view, the matrix,
// the fade and the target.
class GroundTileDrawTest : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        renderer->GroundResources().Initialise(*renderer);
        ASSERT_TRUE(entry->program.CreateFromSource(VertexBody(), FragmentBody(), kGroundVertexLayout, 0));
        entry->program.WaitUntilReady();
        entry->bound = true;

        auto grid = std::make_shared<GroundTileGrid>();
        // Four tiles a side plus a border of one tile all round, so the drawn tiles have indices 1
        // to 4 and each has neighbours on every side.
        grid->Resize(6);
        // Every cell, the border included, first gets a present layer and the shape-0 builder; the
        // table then overwrites the cells it names.
        for (auto& row : grid->cells) {
            for (GroundCell& cell : row) {
                cell.Base() = Solid(0x000000FFu);
                cell.Base().builder = GroundTileBuilders::ForShape(0);
            }
        }
        for (const DrawTile& t : kDrawTiles) {
            GroundCell& cell = grid->cells[static_cast<size_t>(t.gx)][static_cast<size_t>(t.gz)];
            cell.Base() = Solid(t.colour);
            cell.Base().builder = GroundTileBuilders::ForShape(t.shape);
            cell.Base().rotation = t.rotation;
            cell.Base().kind = t.batch;
            // Shape 0 needs the base layer alone. The other shapes get both extra layers, in
            // colours that differ from the tile's own.
            if (t.shape != 0) {
                cell.layers[GroundCell::kLayerA] = Solid(kDrawA);
                cell.layers[GroundCell::kLayerB] = Solid(kDrawB);
            }
        }
        // This renderable is only a source of arrays. It lives in raw storage, so its destructor
        // has to be called by hand below, after its bounds and arrays have been used.
        auto built = std::make_unique<Storage>();
        auto* b = GroundTileRenderable::Build(built->bytes, 0, nullptr, grid, 4, kTileSize);
        // CreateFromArrays takes the batch map from a caller's variable and empties it, so the map
        // is moved out to a local first.
        GroundBatchMap batches = std::move(b->batches);
        // Passes the addresses of node and fade, not their values; both must outlive the level.
        level = GroundTileRenderable::CreateFromArrays(storage.bytes, 0, b->boundsMin, b->boundsMax, b->vertices,
                                                       b->positions, 4, kTileSize, -1, nullptr, batches, &node,
                                                       &fade);
        b->~GroundTileRenderable();
        target = test::MakeTarget(kSide, kSide, 7, 15);
        view.renderTarget = target.get();
        view.viewports.PushBack(Viewport{0, 0, kSide, kSide});
        // Only alpha is set here. Pixels that no tile covers are expected to read back as black.
        view.clearColour[3] = 1.0f;
        view.clearFlags = kClearColour | kClearDepth;
        view.AddPass(&renderer->MainPass());
    }
    void TearDown() override {
        // The queues are emptied before the level goes, so that no entry is left for a destroyed
        // renderable.
        queues->Clear();
        // The level sits in storage, not on the heap, so it is destroyed in place and not deleted.
        // It stays null if SetUp stopped early at its assertion.
        if (level != nullptr) level->~GroundTileRenderable();
        target.reset();
        // One test moves the clock on by 70000 s; without the reset later tests in the process
        // would start from there.
        FrameClock::Reset();
    }

    // Submits the level to the main geometry pass, gives its pass-4 reference this test's
    // program, records the pass into the cleared target and reads it back.
    std::vector<test::Pixel> DrawWith(std::span<const uint8_t> batchList) {
        // An empty batch list draws the whole square.
        level->Submit(queues->Slots(), *renderer, view, renderer->EffectBlocks(), batchList);
        // Submit must come first: it resolves the pass-4 program and key. Only the program is
        // replaced below, so the key still shows the features Submit chose.
        ShaderProgramRef& ref = level->drawState.programs[4];
        EXPECT_TRUE(ref.program) << "pass 4 resolved no program";
        EXPECT_EQ(queues->Queue(kPassMainGeometry, 0).entries.size(), 1u);
        ref.program = entry;
        // World x and z of the square (0 to 4 T) onto clip x and y.
        const float scale = 2.0f / (4.0f * kTileSize);
        // Column-major: clip x = x * scale - 1 and clip y = z * scale - 1, while world y is
        // dropped and depth is 0. World x = 16384, the middle of the square, gives 2 / 32768 *
        // 16384 - 1 = 0, and x = 32768 gives 1.
        const float viewProj[16] = {scale, 0, 0, 0, 0, 0, 0, 0, 0, scale, 0, 0, -1, -1, 0, 1};
        SetUniformMatrix4fv(&entry->program, entry->program.GetUniformLocation(UniformName("uTestViewProj")), 1,
                            viewProj, 0);
        MainGeometryPass& pass = renderer->MainPass();
        DeferredRenderContext_OGL& context = Context();
        test::RecordPassFrame(pass, *renderer, context, view, *queues);
        // Leaves the queue empty, so that a second DrawWith in one test again finds exactly one
        // entry.
        queues->Clear();
        return test::ReadTarget(context, target.get(), kSide, kSide);
    }

    // count floats of a uniform as GL holds it.
    std::vector<float> Uniform(const std::string& name, size_t count) {
        // The -99 filler stays if the uniform is not active, so the caller's comparison fails too.
        // count must cover the uniform's components, as GL writes them all; an array is read one
        // element per call.
        std::vector<float> values(count, -99.0f);
        const GLuint name_ = entry->program.GetProgramName();
        const GLint location = glGetUniformLocation(name_, name.c_str());
        EXPECT_GE(location, 0) << name;
        if (location >= 0) glGetUniformfv(name_, location, values.data());
        return values;
    }
    GLint SamplerUnit(const char* name) {
        GLint unit = -99;
        const GLint location = glGetUniformLocation(entry->program.GetProgramName(), name);
        EXPECT_GE(location, 0) << name;
        if (location >= 0) glGetUniformiv(entry->program.GetProgramName(), location, &unit);
        return unit;
    }

    // The 2-D texture GL holds on a unit after the draw.
    static GLint BoundTexture(GLint unit) {
        // GL reports 0 when nothing is bound, so -1 marks a query that wrote nothing.
        GLint name = -1;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        // Back to unit 0, so that reading a binding does not leave a different unit active for
        // later GL calls.
        glActiveTexture(GL_TEXTURE0);
        return name;
    }

    struct Storage {
        // Raw bytes with the right size and alignment: Build and CreateFromArrays construct the
        // renderable in memory the caller supplies.
        alignas(GroundTileRenderable) unsigned char bytes[sizeof(GroundTileRenderable)];
    };
    ShaderProgramEntryPtr entry = std::make_shared<ShaderProgramEntry>();
    std::unique_ptr<SceneRenderer> renderer = test::MakeBareRenderer();
    // Takes the renderer's pointer, so it must stay declared after renderer: members are
    // initialised in declaration order and destroyed in reverse.
    std::unique_ptr<RenderQueueSet> queues =
        std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    RenderViewDesc view;
    Matrix4x4 node;
    float fade = 0.0f;
    Storage storage;
    GroundTileRenderable* level = nullptr;
    RenderTargetHandle target;
};

void ExpectColour(const test::Pixel& got, int r, int g, int b, int x, int y) {
    // One step of tolerance out of 255 allows for rounding in interpolation and in the write to
    // the target. Alpha is not compared.
    EXPECT_NEAR(got[0], r, 1) << "at " << x << "," << y;
    EXPECT_NEAR(got[1], g, 1) << "at " << x << "," << y;
    EXPECT_NEAR(got[2], b, 1) << "at " << x << "," << y;
}

TEST_F(GroundTileDrawTest, TileCentresAndShapedTilesShowTheirColours) {
    const std::vector<test::Pixel> pixels = DrawWith({});
    for (const DrawPoint& p : kDrawPoints) {
        ExpectColour(test::At(pixels, kSide, p.px, p.py), p.r, p.g, p.b, p.px, p.py);
    }
}

TEST_F(GroundTileDrawTest, ABatchListDrawsOnlyItsBatchesInOneRange) {
    // Batch 7 has a record but no triangles, so it tests that a listed batch with nothing to draw
    // adds no range.
    ASSERT_NE(level->batches.Find(7), nullptr);
    EXPECT_EQ(level->batches.Find(7)->triangleCount, 0);
    // The hook goes in after the assertion above, which could leave the test early, and comes out
    // straight after the draw, before any check.
    g_realMultiDraw = gl.MultiDrawArrays;
    gl.MultiDrawArrays = &CountingMultiDraw;
    g_multiDraws = 0;
    const uint8_t list[] = {3, 7};
    const std::vector<test::Pixel> pixels = DrawWith(list);
    gl.MultiDrawArrays = g_realMultiDraw;
    EXPECT_EQ(g_multiDraws, 1);
    // Two batches are listed, but only batch 3 has triangles: one range, not two.
    EXPECT_EQ(g_multiDrawRanges, 1u);
    for (const DrawPoint& p : kDrawPoints) {
        if (p.inBatch3 != 0) {
            ExpectColour(test::At(pixels, kSide, p.px, p.py), p.r, p.g, p.b, p.px, p.py);
        } else {
            // Points outside batch 3 must show the clear colour, which proves that the other tiles
            // were left out.
            ExpectColour(test::At(pixels, kSide, p.px, p.py), 0, 0, 0, p.px, p.py);
        }
    }
}

// Adds nothing to the base block, so a feature can be enabled without the state its real block may
// need.
class PlainBlock final : public EffectBlock {};

TEST_F(GroundTileDrawTest, TheDrawSendsItsUniforms) {
    EffectBlockSet& effects = renderer->EffectBlocks();
    const uint32_t transitions = GroundFeatureIndex("TRANSITIONS"), softOff = GroundFeatureIndex("SOFT_DISABLE_IRRADIANCE");
    // VIEWPORTMAP is left out here: it keeps its real block, which is cast to ViewportMap and read
    // after the draw.
    for (const char* name : {"TEXTURE_ALBEDO_GLOBAL", "TEXTURE_ATLAS", "IRRADIANCE_LIGHTING", "POINT_LIGHTING",
                             "STIPPLE_CLIP_PLANE_FADE", "TRANSITIONS", "SOFT_DISABLE_IRRADIANCE"}) {
        effects.ReplaceBlockForTest(static_cast<uint8_t>(GroundFeatureIndex(name)), std::make_unique<PlainBlock>(),
                                    false);
    }
    // TRANSITIONS and SOFT_DISABLE_IRRADIANCE stay off for the first draw, so that the second can
    // show what each of them changes.
    for (const char* name : {"TEXTURE_ALBEDO_GLOBAL", "TEXTURE_ATLAS", "IRRADIANCE_LIGHTING", "POINT_LIGHTING",
                             "STIPPLE_CLIP_PLANE_FADE", "VIEWPORTMAP"}) {
        effects.SetEnabled(static_cast<uint8_t>(GroundFeatureIndex(name)), true);
        ASSERT_TRUE(effects.IsEnabled(static_cast<uint8_t>(GroundFeatureIndex(name)))) << name;
    }
    // The binding: a material set bound to an atlas of the renderer's texture manager, built
    // with layout preset 0 (its textures exist once built). The light grid reads a small render
    // target's colour texture.
    RenderTargetHandle source = test::MakeTarget(4, 4, 7);
    auto atlas = std::make_shared<TextureAtlas>(&renderer->Textures(), 0, TextureAtlasLayout::Preset(0),
                                                &AtlasKind::kValues[0], uint8_t(0));
    ASSERT_TRUE(atlas->TexturesExist());
    level->drawState.atlas = std::make_shared<MaterialSet>(atlas, MaterialRefList{}, false);
    level->drawState.viewportMapTextureId = 77;
    // The square at (3, 5): one light whose sphere reaches the level's box.
    node(3, 0) = 3.0f * 32768.0f;
    node(3, 2) = 5.0f * 32768.0f;
    auto grid = std::make_shared<MapSquareLightGrid>();
    grid->block = std::make_shared<MapSquareLightGridBlock>(9);
    MapSquareLightGrids::Register(3, 5, grid);
    // The sphere of radius 10 sits on the square's corner in world units, so it is found only if
    // the level's box is moved by node first.
    grid->block->lights.push_back(PointLightSphere{3.0f * 32768.0f, 0.0f, 5.0f * 32768.0f, 10.0f});
    // The source's texture, not owned by the block.
    grid->block->SetTexture(std::shared_ptr<Texture_OGL>(source->GetColourTexture(0), [](Texture_OGL*) {}));
    // Cut to the tile centres of square (3, 5): x 98560..130816, z 164096..196352.
    const float limits[4] = {90000.0f, 170000.0f, 100000.0f, 200000.0f};
    grid->block->SetClampLimits(limits);
    for (int t = 0; t < 7; ++t) {
        // 28 different values, 0 to 13.5, so a swapped term or component shows up. Halves are
        // exact in a float, which allows comparison with EXPECT_EQ.
        for (int c = 0; c < 4; ++c) level->irradiance.terms[t][c] = static_cast<float>(t * 4 + c) * 0.5f;
    }
    view.stippleClipNearParams[0] = 3.0f;
    view.stippleClipNearParams[1] = 0.25f;
    view.stippleClipFarParams[0] = 900.0f;
    view.stippleClipFarParams[1] = 0.5f;
    // Not 0 on purpose: the first draw must send 0 in spite of it, the second must send it.
    fade = 0.375f;
    // 70000 s after the start.
    FrameClock::UpdateAt(1000000ull);
    FrameClock::UpdateAt(70000ull * 1000000000ull + 1000000ull);

    DrawWith({});
    const EffectMask key = level->drawState.programs[4].key;
    for (const char* name : {"VIEWPORTMAP", "TEXTURE_ATLAS", "IRRADIANCE_LIGHTING", "POINT_LIGHTING",
                             "STIPPLE_CLIP_PLANE_FADE"}) {
        EXPECT_TRUE(key.Test(GroundFeatureIndex(name))) << name;
    }
    // Viewport map: the clock brought into [0, 65535), the block given the draw state's id.
    EXPECT_FLOAT_EQ(Uniform("uTextureAnimationTime", 1)[0], 4465.0f);
    auto* map = dynamic_cast<ViewportMap*>(&effects.GetBlock(static_cast<uint8_t>(GroundFeatureIndex("VIEWPORTMAP"))));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->TextureId(), 77);
    // Atlas: both textures on the renderer's ground units (GL unit = slot + 1), its meta and the
    // tile size. Preset 0: 256 cells of 16 texels per row (a 4096-texel virtual side), level
    // limit 5 for grid mode 0.
    const GroundTileRenderResources& units = renderer->GroundResources();
    ASSERT_GE(units.atlasUnit, 0);
    EXPECT_EQ(SamplerUnit("uTextureAtlas"), units.atlasUnit + 1);
    EXPECT_EQ(SamplerUnit("uTextureAtlasSettings"), units.atlasSettingsUnit + 1);
    EXPECT_EQ(BoundTexture(units.atlasUnit + 1), GLint(atlas->ColourTexture().GetGLName()));
    EXPECT_EQ(BoundTexture(units.atlasSettingsUnit + 1), GLint(atlas->SettingsTexture().GetGLName()));
    EXPECT_EQ(Uniform("uAtlasMeta", 4), (std::vector<float>{256.0f, 16.0f, 1.0f / 4096.0f, 4.0f}));
    EXPECT_EQ(Uniform("uGridSize", 1)[0], static_cast<float>(kTileSize));
    // Without TRANSITIONS in the set the fade is 0.
    EXPECT_EQ(Uniform("uFade", 1)[0], 0.0f);
    for (int t = 0; t < 7; ++t) {
        // glGetUniformfv returns a single array element, so each term is asked for by its own
        // indexed name.
        const std::vector<float> term = Uniform("uIrradianceSHCoefs[" + std::to_string(t) + "]", 4);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(term[size_t(c)], static_cast<float>(t * 4 + c) * 0.5f) << t << c;
    }
    // The light grid: level max(0, level), its clamp limits and its unit.
    EXPECT_EQ(Uniform("uPointLightIndicesClampLimits", 4), (std::vector<float>{98560.0f, 170000.0f, 100000.0f, 196352.0f}));
    EXPECT_EQ(Uniform("uPointLightIndicesLevel", 1)[0], 0.0f);
    EXPECT_EQ(SamplerUnit("uPointLightIndicesMap"), 9 + 1);
    EXPECT_EQ(Uniform("uStippleTransparencyClipNearParams", 2), (std::vector<float>{3.0f, 0.25f}));
    EXPECT_EQ(Uniform("uStippleTransparencyClipFarParams", 2), (std::vector<float>{900.0f, 0.5f}));
    // Pass 4: the world matrix alone, its x and z raised by 16383.
    const std::vector<float> model = Uniform("uModelMatrix", 16);
    // 98304 + 16383 = 114687. Packed positions start at -16383, so this offset puts the first
    // tile's edge exactly on the square's corner.
    EXPECT_EQ(model[12], 3.0f * 32768.0f + 16383.0f);
    EXPECT_EQ(model[13], 0.0f);
    EXPECT_EQ(model[14], 5.0f * 32768.0f + 16383.0f);

    // With TRANSITIONS the fade goes through; SOFT_DISABLE_IRRADIANCE sends its constant.
    effects.SetEnabled(static_cast<uint8_t>(transitions), true);
    effects.SetEnabled(static_cast<uint8_t>(softOff), true);
    // Submits again, which resolves a new key with the two added features; DrawWith then puts the
    // test program back in.
    DrawWith({});
    EXPECT_EQ(Uniform("uFade", 1)[0], 0.375f);
    for (int t = 0; t < 7; ++t) {
        const std::vector<float> term = Uniform("uIrradianceSHCoefs[" + std::to_string(t) + "]", 4);
        // The first three terms become (0, 0, 0, 1) and the other four 0, whatever the level's own
        // terms hold.
        for (int c = 0; c < 4; ++c) EXPECT_EQ(term[size_t(c)], t < 3 && c == 3 ? 1.0f : 0.0f) << t << c;
    }
    // The registry is static, so the entry would otherwise still be there for later tests.
    MapSquareLightGrids::Remove(3, 5);
}

}  // namespace
}  // namespace mrv
