// The lit model program (0) and the ground program (6) over a floor under the sun, with the sun
// shadow cascades at each quality level: a box top drawn into the atlas's cascades shadows the
// floor, and a pixel in its shadow and one beside it read back equal the ambient-only and the
// sunlit colours sun_shadow_cases.py works out (kDrawCase's camera, sun and box; kLitDrawCase's
// colours and pixels); with a far distance that puts the shadowed pixel into the fade band, its
// colour follows the level's standard or smooth fade (kFadeCase).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/renderer/ground/GroundTileRenderable.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SunShadowCascadePass.h"
#include "client/renderer/lighting/Sunlight.h"
#include "client/renderer/lighting/SunlightShadows.h"
#include "client/renderer/lighting/ViewBlocks.h"
#include "client/renderer/lighting/tests/SunShadowTestSupport.h"
#include "client/renderer/models/ModelVertexLayout.h"
#include "client/renderer/shaders/tests/EffectGLTestSupport.h"
#include "client/renderer/shaders/tests/ProgramMaskTable.h"
#include "hal/render/OGL/commands/RenderItem.h"
#include "hal/render/OGL/device/RenderStates.h"
#include "hal/render/OGL/resources/RenderTarget_OGL.h"
#include "hal/render/OGL/resources/Texture_OGL.h"
#include "hal/render/OGL/tests/DrawTestSupport.h"
#include "hal/render/OGL/tests/HalTestSupport.h"

namespace mrv {
namespace {

#include "client/renderer/lighting/tests/sun_shadow_cases.inc"

// Both floors carry these bytes as their vertex colour, so the two programs can be held to the
// same expected values.
constexpr uint8_t kAlbedo[3] = {200, 160, 120};
// The floor's x from -400 to 400 and z from -100 to 400: wholly in front of the eye (at z -80,
// looking down towards the origin), since the ground stage interpolates the view depth's
// magnitude between its vertices.
constexpr int16_t kFloorHalf = 400, kFloorNear = -100;

// The floor (y = 0, normal up, the albedo as vertex colour) in the model layout's two streams.
struct ModelFloor {
    // Positions take 8 bytes a vertex (four int16) and records take 24, and both streams list the
    // four corners in the same order.
    VertexBuffer_OGL positions, records;
    IndexBuffer_OGL indices;

    ModelFloor() {
        const int16_t h = kFloorHalf;
        const int16_t n = kFloorNear;
        // The corners run (-400, 0, -100), (400, 0, -100), (400, 0, 400), (-400, 0, 400). The
        // casts are there because negating an int16_t gives an int, which a braced initialiser
        // will not narrow.
        const int16_t p[4][4] = {{int16_t(-h), 0, n, 0}, {h, 0, n, 0}, {h, 0, h, 0}, {int16_t(-h), 0, h, 0}};
        uint8_t r[4][24] = {};
        for (auto& v : r) {
            const int8_t normal[4] = {0, 127, 0, 0};
            std::memcpy(v + 4, normal, 4);
            const int8_t tangent[4] = {127, 0, 0, 127};
            std::memcpy(v + 8, tangent, 4);
            // The albedo goes in twice, at byte 12 with an alpha of 255 and at byte 16, where the
            // fourth byte stays zero. Bytes that are not written here keep the zero of the
            // initialiser.
            std::memcpy(v + 12, kAlbedo, 3);
            v[15] = 255;
            std::memcpy(v + 16, kAlbedo, 3);
        }
        // Two triangles share the diagonal from corner 0 to corner 2. The six indices are the
        // count DrawFloor passes to DrawIndexed.
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        // A constructor cannot use the fatal ASSERT macros, so a failed buffer is reported here
        // and the test runs on.
        EXPECT_TRUE(positions.Create(sizeof p, 0, p));
        EXPECT_TRUE(records.Create(sizeof r, 0, r));
        EXPECT_TRUE(indices.Create(sizeof order, 0, order, GL_UNSIGNED_SHORT));
    }
    void Fill(RenderItem& item) const {
        const Buffer_OGL* streams[2] = {&positions, &records};
        item.GetGeometry()->SetVertexBuffers(&ModelVertexLayout::Get(), 2, streams);
        item.GetGeometry()->SetIndexBuffer(&indices);
    }
};

// The same floor in the ground layout's 36-byte vertices: lit (flag byte 0), untextured.
struct GroundFloor {
    VertexBuffer_OGL vertices;
    IndexBuffer_OGL indices;

    GroundFloor() {
        const int16_t h = kFloorHalf;
        // These are the x and z of the same four corners, in the same order as in ModelFloor; y is
        // filled in as 0 below.
        const int16_t corners[4][2] = {{int16_t(-h), kFloorNear}, {h, kFloorNear}, {h, h}, {int16_t(-h), h}};
        uint8_t v[4][36] = {};
        for (int i = 0; i < 4; ++i) {
            const int16_t position[3] = {corners[i][0], 0, corners[i][1]};
            // Each 36-byte vertex gets its position at byte 0, its normal at 16 and its colour at
            // 24 with alpha at 27. The rest stays zero, which is what makes the floor lit and
            // untextured.
            std::memcpy(v[i] + 0, position, 6);
            const int8_t normal[4] = {0, 127, 0, 0};
            std::memcpy(v[i] + 16, normal, 4);
            std::memcpy(v[i] + 24, kAlbedo, 3);
            v[i][27] = 255;
        }
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(vertices.Create(sizeof v, 0, v));
        EXPECT_TRUE(indices.Create(sizeof order, 0, order, GL_UNSIGNED_SHORT));
    }
    void Fill(RenderItem& item) const {
        item.GetGeometry()->SetVertexBuffer(&GroundTileRenderResources::GroundTileVertexLayout(), &vertices);
        item.GetGeometry()->SetIndexBuffer(&indices);
    }
};

// Holds one effect set with the view and sunlight blocks, and beside it a shadow block the tests
// steer directly. For each quality level a test sets the level, calls PrepareAtlas, restores the
// camera in the view block and then calls DrawFloor once per program. The blocks point at the set,
// the slot units and the target manager, so those must outlive them.
class SunShadowedFloorGL : public test::HalDeviceSuite {
protected:
    void SetUp() override {
        ground.CreateLayouts();
        effects = std::make_unique<EffectBlockSet>(nullptr);
        // The set needs its slot allocator before the shadow block's Update, which has to obtain
        // texture units.
        effects->SetTextureSlots(&units);
        effects->ReplaceBlockForTest(EFFECT_VIEW_TRANSFORMS, std::make_unique<ViewTransforms>(nullptr, effects.get()),
                                     true);
        effects->SetEnabled(EFFECT_VIEW_TRANSFORMS, true);
        // A fatal failure in SetUp makes the test body be skipped, while TearDown still runs, so
        // the reset calls there must cope with a block that was never made.
        ASSERT_TRUE(effects->IsEnabled(EFFECT_VIEW_TRANSFORMS)) << "its buffer";
        // The fixture owns this block and the set does not, which is why DrawFloor binds it
        // separately from the set's blocks.
        block = std::make_unique<SunlightShadows>(nullptr, effects.get());
        block->SetDeviceServices(&targets, nullptr);
        ASSERT_TRUE(block->Update()) << "texture units and buffers";
        effects->SetEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING, true);
        ASSERT_TRUE(effects->IsEnabled(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
        auto& sun = static_cast<Sunlight&>(effects->GetBlock(EFFECT_SUNLIGHT_DIRECT_LIGHTING));
        // The sun direction is the one PrepareAtlas gives the cascades, so the shading and the
        // shadow agree on where the light comes from.
        sun.SetDirection({kDrawCase[3], kDrawCase[4], kDrawCase[5]}, 0, 0);
        sun.SetAmbientColour({kLitDrawCase[3], kLitDrawCase[4], kLitDrawCase[5]}, 0, 0);
        sun.SetSunColour({kLitDrawCase[6], kLitDrawCase[7], kLitDrawCase[8]}, 0, 0);
    }
    void TearDown() override {
        // The shadow block was built on the set's pointer, so it goes first. The target manager
        // releases its targets only after both of their possible users are gone.
        block.reset();
        effects.reset();
        targets.ReleaseAll();
        ground.ReleaseDeviceResources();
    }

    ViewTransforms& Transforms() { return static_cast<ViewTransforms&>(effects->GetBlock(EFFECT_VIEW_TRANSFORMS)); }

    // The box top in the cascades' cells of an atlas cleared to 1.0, at the block's current level.
    void PrepareAtlas(const ViewConstants& camera) {
        SunShadowCascades& cascades = block->Cascades();
        RenderTarget_OGL* atlas = cascades.Atlas();
        // A fatal assertion leaves only this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_NE(atlas, nullptr);
        uint32_t counters[4] = {};
        // The cascades are fitted to the camera and sun before anything is drawn, since the loop
        // below uses each pass's viewport and enabled flag. The quality level and far distance
        // must therefore be set before this function is called.
        cascades.Update(camera, Vector3{kDrawCase[3], kDrawCase[4], kDrawCase[5]}, counters, false);
        Context().SetRenderTarget(atlas);
        const Viewport full{0, 0, cascades.AtlasSize(), cascades.AtlasSize(), 0.0f, 1.0f};
        Context().SetViewport(&full, 1);
        // A GL clear obeys the scissor box and the depth write mask. Both are set first so that
        // the clear reaches the whole atlas and no depth from an earlier level survives in a cell.
        Context().SetScissor(false, 0, 0, full.width, full.height);
        Context().SetDepthStencilState(&GetDefaultRenderStatesOrCreate().m_defaultDepthStencil);
        // 1.0 is the farthest depth, so a texel the box top does not cover casts no shadow.
        Context().ClearRenderTargetDepthStencil(atlas, 0, kClearDepth, 1.0f);
        // Into every active cascade's cell, so the shadow is there whichever cascade a point takes.
        for (int k = 0; k < 4 && cascades.Pass(k).enabled; ++k) {
            // The loop ends at the first pass that is not enabled, so the active cascades are
            // taken to be an unbroken run from 0.
            RenderItem prepare;
            RenderViewDesc view;
            ASSERT_TRUE(cascades.Pass(k).PrepareWork(prepare, Context(), *effects, view, nullptr));
            // Only the pass's preparation is wanted. The item is dropped and the box top is drawn
            // by the test helper in place of real shadow casters.
            prepare.Reset();
            test::DrawQuadIntoCell(Context(), *atlas, cascades.Pass(k).viewport, Transforms(), kDrawCase + 54, kDrawCase[58]);
        }
        // The uniforms follow the cascade update, so the floor's shader looks up the atlas with
        // the cascades just drawn.
        block->UpdateUniforms();
    }

    // The floor drawn by `number` with the keys over the camera into an RGBA32F target.
    std::vector<float> DrawFloor(uint32_t number, const uint64_t keys[2]) {
        const int w = int(kLitDrawCase[15]), h = int(kLitDrawCase[16]);
        // Program 0 reads the two model streams and any other number the ground vertices. The
        // choice must match the Fill call further down, or the attributes would be read from the
        // wrong bytes.
        const VertexLayout& layout =
            number == 0 ? ModelVertexLayout::Get() : GroundTileRenderResources::GroundTileVertexLayout();
        ShaderProgram_OGL program("SunShadowedFloor");
        EXPECT_TRUE(program.CreateFromSource(test::VertexText(number, keys), test::FragmentText(number, keys), layout, 0));
        program.WaitUntilReady();
        EXPECT_EQ(program.GetState(), ProgramState::Ready) << program.GetLastError();
        // A function returning a value cannot use ASSERT, so a program that fails to build yields
        // an empty vector. The callers compare the size before they index into it.
        if (program.GetState() != ProgramState::Ready) return {};
        // Both floors are built whichever program runs. They are declared before the item, so they
        // are destroyed after it.
        ModelFloor modelFloor;
        GroundFloor groundFloor;
        RenderTargetHandle target = test::MakeTarget(w, h, 1);
        RenderItem item;
        if (number == 0) {
            modelFloor.Fill(item);
        } else {
            groundFloor.Fill(item);
        }
        item.GetStateSet()->m_program = &program;
        // With culling and the depth test off, neither the winding of the triangles nor a depth
        // value can remove the floor from the picture.
        item.GetStateSet()->m_rasterizer = &GetDefaultRenderStates()->m_noCullRasterizer;
        item.GetStateSet()->m_depthStencil = &GetDefaultRenderStates()->m_depthDisabledDepthStencil;
        SetRenderTarget(*item.GetTargetSetup(), target.get());
        ShaderProgram_OGL* p = &program;
        auto at = [p](const char* name) { return p->GetUniformLocation(UniformName(name)); };
        // An identity model matrix and a scale of 1 leave the int16 corners as world units, so the
        // floor lies where the expected values assume it.
        SetUniformMatrix4fv(p, at("uModelMatrix"), 1, test::kIdentity, 0);
        SetUniform1f(p, at("uVertexScale"), 1.0f);
        SetUniform1f(p, at("uFade"), 0.0f);
        // The view and sunlight blocks through the set, the shadow block on its own.
        EffectMask setKeys;
        for (uint8_t bit : {EFFECT_VIEW_TRANSFORMS, EFFECT_SUNLIGHT_DIRECT_LIGHTING}) setKeys.Set(bit);
        effects->BindUniformBlocks(program, setKeys);
        effects->BindUsed(item, Context(), program, setKeys);
        block->BindUniformBlock(program);
        block->BindResources(item, program);
        DeferredRenderContext_OGL& context = Context();
        EXPECT_TRUE(context.BeginFrame());
        // No lit colour is negative, so a pixel the floor misses reads -1 and fails the
        // comparison; it cannot pass for a dark shadow.
        context.ClearRenderTargetColour(target.get(), -1.0f, -1.0f, -1.0f, -1.0f);
        context.DrawIndexed(item, GL_TRIANGLES, 6, 0);
        context.EndFrame();
        item.Reset();
        return test::ReadFloatPixels(context, *target, w, h);
    }

    test::SunShadowUnits units;
    RenderTargetManager targets{"SunShadowedFloorTargets", 8, -1};
    GroundTileRenderResources ground;
    std::unique_ptr<EffectBlockSet> effects;
    std::unique_ptr<SunlightShadows> block;
};

// Every quality level has to give the same two colours, because both pixels lie clear of the fade:
// the shadowed one loses the whole sun term and the other keeps it. Each level is checked with
// both programs.
TEST_F(SunShadowedFloorGL, TheShadowShowsTheAmbientColourAndTheGroundBesideItTheSunlitOne) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    ViewConstants camera;
    for (int i = 0; i < 3; ++i) camera.uCameraPosition[i] = kDrawCase[i];
    camera.uViewMatrix = test::MatrixAt(kDrawCase + 6);
    camera.uProjectionMatrix = test::MatrixAt(kDrawCase + 22);
    const int w = int(kLitDrawCase[15]);
    // The wanted colours point straight into kLitDrawCase: entries 9 to 11 for the shadowed pixel
    // and 12 to 14 for the sunlit one. Entries 17 to 20 hold the two pixel positions.
    const struct {
        const char* name;
        const float* want;
        int x, y;
    } points[] = {{"in the shadow", kLitDrawCase + 9, int(kLitDrawCase[17]), int(kLitDrawCase[18])},
                  {"beside it", kLitDrawCase + 12, int(kLitDrawCase[19]), int(kLitDrawCase[20])}};
    for (int32_t level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        ASSERT_TRUE(block->SetQualityLevel(level));
        ASSERT_NO_FATAL_FAILURE(PrepareAtlas(camera));
        // This comes after PrepareAtlas because the quad draws there are handed the same view
        // block, and the floor has to be seen through the camera.
        Transforms().SetTransforms(camera.uViewMatrix, camera.uProjectionMatrix, 1.0f, 20000.0f);
        // Ambient, diffuse and albedo terms, the sun, its shadows at this quality, the view
        // block and vertex colour.
        uint64_t keys[2] = {0, 0};
        // The quality keys lie next to each other, so level 2 sets the bit two above
        // EFFECT_SHADOWS_QUALITY_LOW. The key must name the level given to SetQualityLevel, so
        // that the shader variant and the atlas belong together.
        test::SetBits(keys, {21, 22, 24, EFFECT_SUNLIGHT_DIRECT_LIGHTING, EFFECT_SUNLIGHT_SHADOWS,
                             uint32_t(EFFECT_SHADOWS_QUALITY_LOW + level), EFFECT_VIEW_TRANSFORMS, 73});
        for (uint32_t number : {0u, 6u}) {
            SCOPED_TRACE(number == 0 ? "model program" : "ground program");
            const std::vector<float> pixels = DrawFloor(number, keys);
            // An empty result from DrawFloor stops the test here, before the pixel lookups.
            ASSERT_EQ(pixels.size(), size_t(w) * size_t(kLitDrawCase[16]) * 4);
            for (const auto& point : points) {
                // Pixels are stored row by row with four floats each. In an image 64 wide, pixel
                // (3, 2) would start at float (2 * 64 + 3) * 4 = 524.
                const float* got = &pixels[(size_t(point.y) * size_t(w) + size_t(point.x)) * 4];
                for (int k = 0; k < 3; ++k) {
                    // The tolerance is one step of an 8-bit channel, about 0.0039. Alpha is not
                    // compared.
                    EXPECT_NEAR(got[k], point.want[k], 1.0f / 255.0f) << point.name << " channel " << k;
                }
            }
        }
    }
    // The set lets go of the fixture's slot allocator before TearDown destroys the blocks.
    effects->SetTextureSlots(nullptr);
}

// Only the shadowed pixel is read, since a sunlit one has no shadow to fade and would look the
// same at any distance. Each level has its own far distance and expected colour.
TEST_F(SunShadowedFloorGL, PastTheFadeStartTheShadowFadesAsTheQualitysFade) {
    if (!s_device->m_hasUniformBuffers) GTEST_SKIP() << "the driver has no uniform buffers";
    ViewConstants camera;
    for (int i = 0; i < 3; ++i) camera.uCameraPosition[i] = kDrawCase[i];
    camera.uViewMatrix = test::MatrixAt(kDrawCase + 6);
    camera.uProjectionMatrix = test::MatrixAt(kDrawCase + 22);
    const int w = int(kLitDrawCase[15]);
    const int x = int(kLitDrawCase[17]), y = int(kLitDrawCase[18]);
    for (int32_t level = 0; level <= 3; ++level) {
        SCOPED_TRACE("level " + std::to_string(level) + (level < 2 ? " (standard fade)" : " (smooth fade)"));
        // Each level has four floats, the far distance and then the red, green and blue wanted.
        // Level 2 starts at entry 8, with its colour in 9 to 11.
        const float* fade = kFadeCase + 4 * level;
        ASSERT_TRUE(block->SetQualityLevel(level));
        // The distance is set after the level and before PrepareAtlas, whose cascade update and
        // uniform upload then work with it.
        block->SetCascadeFarDistance(fade[0]);
        ASSERT_NO_FATAL_FAILURE(PrepareAtlas(camera));
        Transforms().SetTransforms(camera.uViewMatrix, camera.uProjectionMatrix, 1.0f, 20000.0f);
        uint64_t keys[2] = {0, 0};
        test::SetBits(keys, {21, 22, 24, EFFECT_SUNLIGHT_DIRECT_LIGHTING, EFFECT_SUNLIGHT_SHADOWS,
                             uint32_t(EFFECT_SHADOWS_QUALITY_LOW + level), EFFECT_VIEW_TRANSFORMS, 73});
        for (uint32_t number : {0u, 6u}) {
            SCOPED_TRACE(number == 0 ? "model program" : "ground program");
            const std::vector<float> pixels = DrawFloor(number, keys);
            ASSERT_EQ(pixels.size(), size_t(w) * size_t(kLitDrawCase[16]) * 4);
            const float* got = &pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], fade[1 + k], 1.0f / 255.0f) << "channel " << k;
        }
    }
    effects->SetTextureSlots(nullptr);
}

}  // namespace
}  // namespace mrv
