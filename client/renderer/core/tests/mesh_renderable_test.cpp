// Water renderables on Mesa: what a submission files where, with which key and draw item; the
// draw item pool; the buffers as GL holds them; a draw that waits for the water program; and the
// point-in-rectangle test.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "client/renderer/core/MeshRenderable.h"
#include "client/renderer/core/tests/CoreTestSupport.h"
#include "client/renderer/lighting/Caustics.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/SceneTargetBlocks.h"
#include "hal/render/OGL/resources/Texture_OGL.h"

namespace mrv {
namespace {

constexpr float kPi = 3.14159265358979f;
// The lowest of the three effect bits that pass 7 allows beyond those of pass 4.
constexpr uint8_t kCausticsEffect = 42;

class MeshRenderableTest : public test::CoreDeviceTest {
protected:
    void SetUp() override {
        CoreDeviceTest::SetUp();
        // Without a device from the base SetUp the renderer below must not be built, and a fatal
        // failure there does not stop this function.
        if (HasFatalFailure()) return;
        renderer = test::MakeBareRenderer();
        renderer->MeshResources().CreateDeviceResources(*renderer);
        set = std::make_unique<RenderQueueSet>(renderer.get(), std::initializer_list<RenderQueueConfig>{}, 0, 0);
    }
    void TearDown() override {
        // The set was given the raw renderer pointer, so it has to go first.
        set.reset();
        renderer.reset();
    }
    // Four vertices are made whatever the index list is, so indices must stay below 4. Positions
    // and colours differ from vertex to vertex, which lets the byte comparison of the buffer catch
    // a wrong order or stride.
    std::unique_ptr<MeshRenderable> Water(std::vector<uint16_t> indices) {
        std::vector<WaterVertex> vertices(4);
        for (size_t i = 0; i < 4; ++i) {
            vertices[i] = WaterVertex{{int16_t(i * 100), int16_t(-3), int16_t(i * 7), int16_t(9)},
                                      {uint8_t(10 + i), 20, 30, 255},
                                      {int16_t(-int16_t(i)), int16_t(i * 2)}};
        }
        return std::make_unique<MeshRenderable>(*renderer, AABB({-1, 0, -1}, {1, 0, 1}), true,
                                                MakeWaterPlacement(WaterMaterialParams{}), std::move(indices),
                                                std::move(vertices), nullptr);
    }
    static std::vector<uint16_t> Quad() { return {0, 1, 2, 0, 2, 3}; }
    // A camera looking down +z with the water `depth` units ahead.
    void Place(RenderViewDesc& view, float depth) { view.camera.view(3, 2) = depth; }
    size_t Entries(int32_t slot, int32_t queue) { return set->Queue(slot, queue).entries.size(); }
    // Sums slots 0 to 9 and queues 0 to 9, so that a case can show that nothing was filed beside
    // the entries it expects.
    size_t AllEntries() {
        size_t n = 0;
        for (int s = 0; s < 10; ++s)
            for (int q = 0; q < 10; ++q) n += Entries(s, q);
        return n;
    }

    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<RenderQueueSet> set;
    std::vector<std::string> log;
};

TEST_F(MeshRenderableTest, TwoIndicesSubmitNothing) {
    // Two indices cannot form a triangle, so Submit must file nothing even though the pass is one
    // that water takes part in.
    auto water = Water({0, 1});
    test::CountingPass main(4, "main", log);
    RenderViewDesc view;
    view.AddPass(&main);
    Place(view, 10);
    water->Submit(set->Slots(), *renderer, view, renderer->EffectBlocks());
    EXPECT_EQ(AllEntries(), 0u);
}

TEST_F(MeshRenderableTest, PassesTwoAndFourFileOneEntryEach) {
    auto water = Water(Quad());
    EXPECT_EQ(water->flags, 2);
    // Pass 9 is not in the water's pass mask. The total of two entries below shows that it was
    // passed over.
    test::CountingPass reflection(2, "reflection", log), main(4, "main", log), other(9, "other", log);
    RenderViewDesc view;
    view.AddPass(&reflection);
    view.AddPass(&main);
    view.AddPass(&other);
    // The fraction tells the two uses of the depth apart: the sort key holds the whole number 10,
    // the draw item keeps 10.2.
    Place(view, 10.2f);
    water->Submit(set->Slots(), *renderer, view, renderer->EffectBlocks());
    // Pass 2 files under slot 6, not under its own number, in line with its use of the pass 6
    // program.
    ASSERT_EQ(Entries(6, 3), 1u);
    ASSERT_EQ(Entries(4, 3), 1u);
    EXPECT_EQ(AllEntries(), 2u);
    const RenderQueueEntry& entry = set->Queue(4, 3).entries[0];
    ASSERT_TRUE(water->drawState.programs[4].program);
    // The program id fills the low 24 bits of the key, with the inverted depth above it. Depth 10
    // becomes 0xFFFFFFF5 and depth 20 becomes 0xFFFFFFEB, so the farther water has the smaller key
    // and is drawn first, as blending needs.
    const uint64_t program = water->drawState.programs[4].ProgramId();
    // Queue 3 sorts far to near (mode 1): T 2, ~D with D = 10, program id.
    EXPECT_EQ(entry.key, 0x0200000000000000ull | (uint64_t(0xFFFFFFFFu - 10) << 24) | program);
    EXPECT_EQ(entry.renderable, water.get());
    auto* item = static_cast<MeshDrawItem*>(entry.drawItem);
    EXPECT_FLOAT_EQ(item->viewDepth, 10.2f);
    // Row 3 holds the translation. It is 16383 in x and z although the box is centred on the
    // origin, and y stays 0 in this pass.
    EXPECT_EQ(item->worldTransform(3, 0), 16383.0f);
    EXPECT_EQ(item->worldTransform(3, 1), 0.0f);
    EXPECT_EQ(item->worldTransform(3, 2), 16383.0f);
    // The item refers to the renderable's own draw state rather than a copy, so the water must
    // live until its entries have been drawn or cleared.
    EXPECT_EQ(item->drawState, &water->drawState);
    EXPECT_EQ(item->flags, 2);
    EXPECT_EQ(item->bounds.halfExtents, Vector3(1, 0, 1));
    // The reflection entry resolves the reference of pass 6.
    EXPECT_TRUE(water->drawState.programs[6].program);
    // Nothing is resolved for pass 2 itself, although it has just been submitted.
    EXPECT_FALSE(water->drawState.programs[2].program);
    // The requested keys gained the environment map and lost the diffuse maps.
    EXPECT_TRUE(water->drawState.programs[4].allow.Test(49));
    EXPECT_FALSE(water->drawState.programs[4].allow.Test(89));
    EXPECT_FALSE(water->drawState.programs[4].allow.Test(88));  // no normal maps held
}

TEST_F(MeshRenderableTest, RefractionMovesTheMainEntryToQueueFour) {
    EffectBlockSet& effects = renderer->EffectBlocks();
    effects.ReplaceBlockForTest(95, std::make_unique<EffectBlock>(), false);
    effects.SetEnabled(95, true);
    // Checked first, because with effect 95 off the entry would simply stay in queue 3 and the
    // failure below would not show the cause.
    ASSERT_TRUE(effects.EnabledMask().Test(95));
    auto water = Water(Quad());
    test::CountingPass main(4, "main", log);
    RenderViewDesc view;
    view.AddPass(&main);
    Place(view, 10);
    water->Submit(set->Slots(), *renderer, view, effects);
    ASSERT_EQ(Entries(4, 4), 1u);
    EXPECT_EQ(Entries(4, 3), 0u);
    // In queue 4 the program id sits above the depth, so draws that share a program stand
    // together. The depth is not inverted: 10 sorts before 20, near to far. The type byte starts
    // at bit 56, which leaves the id the 16 bits from 40 to 55.
    const uint64_t program = water->drawState.programs[4].ProgramId();
    // Queue 4 sorts by program, then near to far (mode 2) with layer 255.
    EXPECT_EQ(set->Queue(4, 4).entries[0].key, 0x0200000000000000ull | (program << 40) | (10u << 8) | 0xFF);
    EXPECT_TRUE(water->drawState.programs[4].key.Test(95));
}

TEST_F(MeshRenderableTest, ABoxBehindTheCameraHasDepthZeroAndTheMinimapLiftsItsItem) {
    auto water = Water(Quad());
    test::CountingPass minimap(5, "minimap", log);
    RenderViewDesc view;
    view.AddPass(&minimap);
    // A negative offset puts the box behind the camera; its depth must clamp to 0 instead of
    // wrapping to a huge unsigned value in the key.
    Place(view, -10);
    water->Submit(set->Slots(), *renderer, view, renderer->EffectBlocks());
    ASSERT_EQ(Entries(5, 3), 1u);
    const RenderQueueEntry& entry = set->Queue(5, 3).entries[0];
    // Inverting 0 gives all ones in the 32-bit depth field, the largest value, so this entry sorts
    // behind the others of its type.
    EXPECT_EQ((entry.key >> 24) & 0xFFFFFFFFu, 0xFFFFFFFFu);  // D = 0
    auto* item = static_cast<MeshDrawItem*>(entry.drawItem);
    EXPECT_EQ(item->viewDepth, 0.0f);
    // The same item in the main pass has a height of 0; only the minimap pass raises it.
    EXPECT_EQ(item->worldTransform(3, 1), 100.0f);
    // The program key is what the pass allows, cut down to the effects that are enabled at the
    // moment.
    EXPECT_TRUE(water->drawState.programs[5].key == (water->drawState.programs[5].allow &
                                                     renderer->EffectBlocks().EnabledMask()));
}

TEST_F(MeshRenderableTest, TheItemAfterTheTwoHundredFiftySixthComesFromTheHeap) {
    // Items may already be in use when this case starts, so it fills only what is left of the pool
    // and later compares with this count rather than with 0.
    const uint32_t pooled = MeshDrawItem::PooledInUse();
    std::vector<MeshDrawItem*> items;
    for (uint32_t i = pooled; i < MeshDrawItem::kPoolSize; ++i) {
        items.push_back(MeshDrawItem::Take());
        EXPECT_TRUE(items.back()->InPool());
    }
    // With the pool full, Take still succeeds and falls back to the heap. Release has to tell the
    // two kinds apart, which the heap count checks.
    MeshDrawItem* extra = MeshDrawItem::Take();
    EXPECT_FALSE(extra->InPool());
    EXPECT_EQ(MeshDrawItem::HeapInUse(), 1u);
    extra->Release();
    EXPECT_EQ(MeshDrawItem::HeapInUse(), 0u);
    // Giving back in any order keeps the dense list right: every item can be taken again.
    for (size_t i = 0; i < items.size(); i += 2) items[i]->Release();
    // The even items went first, so these releases meet a list with gaps in it. If a slot were
    // lost on the way, the second round of Take calls would run out early and InPool would fail.
    for (size_t i = 1; i < items.size(); i += 2) items[i]->Release();
    EXPECT_EQ(MeshDrawItem::PooledInUse(), pooled);
    std::vector<MeshDrawItem*> again;
    for (uint32_t i = pooled; i < MeshDrawItem::kPoolSize; ++i) again.push_back(MeshDrawItem::Take());
    for (MeshDrawItem* item : again) EXPECT_TRUE(item->InPool());
    for (MeshDrawItem* item : again) item->Release();
}

TEST_F(MeshRenderableTest, BuffersHoldTheVerticesAndIndices) {
    auto water = Water(Quad());
    // Six indices of two bytes each.
    ASSERT_EQ(water->indexBytes, 12u);
    ASSERT_EQ(MeshRenderResources::WaterVertexLayout().m_strides[0], 16u);
    std::vector<uint8_t> back(64);
    glBindBuffer(GL_ARRAY_BUFFER, water->vertexBuffer.GetName());
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 64, back.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Four vertices at a stride of 16 make the 64 bytes compared here; the buffer must match the
    // vertex array the renderable keeps, byte for byte.
    EXPECT_EQ(std::memcmp(back.data(), water->vertices.data(), 64), 0);
    uint16_t indices[6] = {};
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, water->indexBuffer.GetName());
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, sizeof indices, indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), Quad());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(MeshRenderableTest, ADrawWaitingForTheWaterProgramDrawsOnceWhenItLinks) {
    auto water = Water(Quad());
    test::CountingPass main(4, "main", log);
    RenderViewDesc view;
    view.AddPass(&main);
    Place(view, 10);
    water->Submit(set->Slots(), *renderer, view, renderer->EffectBlocks());
    ASSERT_EQ(Entries(4, 3), 1u);
    ASSERT_TRUE(water->drawState.programs[4].program);
    // Counting starts after Submit, so only calls made by DrawVisible are counted.
    test::InstallGLCallCounter();
    test::ResetGLCounts();
    RenderItem item;
    // Set after Submit and before drawing: DrawVisible then waits for a program that is still
    // linking instead of leaving the water out of this frame.
    view.renderFlags = kRenderViewWaitForPrograms;
    set->DrawVisible(4, 3, *renderer, item, view, renderer->EffectBlocks(),
                     [](const OrientedBox&, const RenderViewDesc&) { return true; }, false, 0);
    // The drawn flag and the ready program are the lasting results of the draw. The two counts
    // below are summed because the draw may go through either GL call.
    EXPECT_TRUE(water->flags & kRenderableDrawn);
    EXPECT_TRUE(water->drawState.programs[4].IsReady());
    EXPECT_EQ(test::GLCount(GLFunction::DrawElements) + test::GLCount(GLFunction::DrawRangeElements), 1u);
}

TEST_F(MeshRenderableTest, TheCausticsPassWritesTheIntegerImageAndTheStencilStepSamplesIt) {
    EffectBlockSet& fx = renderer->EffectBlocks();
    auto owned = std::make_unique<Caustics>(renderer.get(), &fx, &renderer->RenderTargets());
    // Ownership moves to the block set below, so the raw pointer stays valid only as long as that
    // set keeps the block.
    Caustics* caustics = owned.get();
    // The check comes before the block is installed, so a skipped run leaves the block set
    // unchanged.
    if (!caustics->IsAvailable()) GTEST_SKIP() << "the driver has no image load/store: no caustics block";
    fx.ReplaceBlockForTest(kCausticsEffect, std::move(owned), true);
    fx.SetEnabled(kCausticsEffect, true);
    // Plain blocks are enough for 43 and 44, since the test only needs their enabled bits. 43
    // stays on; 44 is what switches between the compute and the stencil step.
    for (uint8_t bit : {uint8_t(43), uint8_t(44)}) fx.ReplaceBlockForTest(bit, std::make_unique<EffectBlock>(), true);
    fx.SetEnabled(43, true);
    // Both calls must succeed before the targets are read, because the texture names below come
    // from them.
    ASSERT_TRUE(caustics->Update());
    ASSERT_TRUE(caustics->SetQualityLevel(0));
    // SetUp already ran this, but before the caustics block was installed. The unit is read after
    // this second call, once the block is there to share it.
    renderer->MeshResources().CreateDeviceResources(*renderer);
    const int32_t unit = renderer->MeshResources().causticsUnit;
    ASSERT_EQ(unit, caustics->TextureUnit()) << "the mesh and the block share binding id 9";
    const GLint integer = GLint(caustics->IntegerTarget()->GetColourTexture(0)->GetGLName());
    const GLint floatMap = GLint(caustics->FloatTarget()->GetColourTexture(0)->GetGLName());

    auto water = Water(Quad());
    test::CountingPass pass(7, "caustics", log);
    struct Step {
        bool stencil;
        GLint image;      // image unit 0 after the draw
        GLint sampled;    // the 2-D texture on the caustics unit after the draw
    };
    // Compute: the sums go to the integer image; the block's float map is what the unit holds.
    // Stencil: the integer image is read through the unit, over the block's float map.
    for (const Step step : {Step{false, integer, floatMap}, Step{true, 0, integer}}) {
        SCOPED_TRACE(step.stencil ? "stencil" : "compute");
        fx.SetEnabled(44, step.stencil);
        // Clears image unit 0 before each step. Otherwise the image bound by the compute step
        // would still be there in the stencil step, where 0 is expected.
        glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32UI);
        RenderViewDesc view;
        view.AddPass(&pass);
        Place(view, 10);
        water->Submit(set->Slots(), *renderer, view, fx);
        ASSERT_EQ(Entries(7, 3), 1u);
        // Confirms that the submission picked the intended variant; otherwise the bindings checked
        // below would belong to the other step.
        ASSERT_EQ(water->drawState.programs[7].key.Test(44), step.stencil);
        RenderItem item;
        view.renderFlags = kRenderViewWaitForPrograms;
        test::InstallGLCallCounter();
        test::ResetGLCounts();
        set->DrawVisible(7, 3, *renderer, item, view, fx, [](const OrientedBox&, const RenderViewDesc&) { return true; },
                         false, 0);
        ASSERT_EQ(test::GLCount(GLFunction::DrawElements) + test::GLCount(GLFunction::DrawRangeElements), 1u);
        // Starting from -1 keeps a query that writes nothing from passing, as 0 is a valid answer
        // for the image name.
        GLint name = -1, access = -1, format = -1, bound = -1;
        glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 0, &name);
        glGetIntegeri_v(GL_IMAGE_BINDING_ACCESS, 0, &access);
        glGetIntegeri_v(GL_IMAGE_BINDING_FORMAT, 0, &format);
        // The HAL's GL unit of a table unit is one higher (GL unit 0 is its own).
        glActiveTexture(GLenum(GL_TEXTURE0 + unit + 1));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // Unit 0 is made active again so that the next step does not start with the caustics unit
        // selected.
        glActiveTexture(GL_TEXTURE0);
        EXPECT_EQ(name, step.image);
        if (!step.stencil) {
            EXPECT_EQ(access, GLint(GL_READ_WRITE)) << "the atomic sums read as well";
            EXPECT_EQ(format, GLint(GL_R32UI));
        }
        EXPECT_EQ(bound, step.sampled);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Empties the queues so that the next step again finds exactly one entry in slot 7.
        set->Clear();
    }
    caustics->SetQualityLevel(-1);
}

TEST_F(MeshRenderableTest, AFullReflectionWithoutTheSkyBoxTextureDropsTheEnvironmentMap) {
    EffectBlockSet& fx = renderer->EffectBlocks();
    auto owned = std::make_unique<ReflectionBlock>(renderer.get(), &fx, &renderer->RenderTargets());
    // The block set takes ownership in the next line; the pointer is kept to change the
    // contribution between cases.
    ReflectionBlock* reflection = owned.get();
    fx.ReplaceBlockForTest(94, std::move(owned), true);
    fx.SetEnabled(94, true);
    fx.ReplaceBlockForTest(76, std::make_unique<EffectBlock>(), true);
    auto water = Water(Quad());
    test::CountingPass main(4, "main", log);
    struct Case {
        float contribution;
        bool skyBoxTexture;
        bool environment;  // GLOBAL_ENVIRONMENTMAPPING asked for
    };
    // The map is dropped only when the reflection contributes fully and effect 76 is off; a
    // contribution of 0.75 or an enabled 76 keeps it. One water serves all three cases, so the bit
    // dropped in the first has to come back in the second: Submit must decide it anew each time.
    for (const Case c : {Case{1.0f, false, false}, Case{0.75f, false, true}, Case{1.0f, true, true}}) {
        reflection->contribution = c.contribution;
        fx.SetEnabled(76, c.skyBoxTexture);
        RenderViewDesc view;
        view.AddPass(&main);
        Place(view, 10);
        water->Submit(set->Slots(), *renderer, view, fx);
        EXPECT_EQ(water->drawState.programs[4].allow.Test(49), c.environment)
            << c.contribution << " " << c.skyBoxTexture;
        set->Clear();
    }
}

TEST_F(MeshRenderableTest, ThePlacementFormBoundsTheRotatedBox) {
    WaterPlacement placement;
    placement.position = {50, 7, 60};
    placement.sizeX = 4;
    placement.sizeY = 2;
    placement.sizeZ = 6;
    // A quarter turn about y swaps the half extents 2 and 3 of x and z, so x reaches to -3 and z
    // to 2.
    placement.orientation = Quaternion::FromAxisAngle({0, 1, 0}, kPi / 2);
    MeshRenderable patch(placement);
    EXPECT_TRUE(patch.enabled);
    EXPECT_EQ(patch.flags, 2);
    EXPECT_NEAR(patch.localBounds.min.x, -3.0f, 1e-5f);
    EXPECT_NEAR(patch.localBounds.max.z, 2.0f, 1e-5f);
    // The height is part of the bounds, 7 - 1 = 6 and 7 + 1 = 8, while the x and z position of 50
    // and 60 is not: those two axes stay centred on 0.
    EXPECT_NEAR(patch.localBounds.min.y, 6.0f, 1e-5f);
    EXPECT_NEAR(patch.localBounds.max.y, 8.0f, 1e-5f);
}

TEST(IsPointInWaterRect, CentreInsideFarPointOutside) {
    WaterPlacement placement;
    placement.position = {1000, 0, 2000};
    placement.sizeX = 512;
    placement.sizeZ = 256;
    placement.orientation = Quaternion::FromAxisAngle({0, 1, 0}, kPi / 6);
    float sum = 0.0f;
    EXPECT_TRUE(IsPointInWaterRect(placement, 1000, 2000, &sum));
    // The sum adds up the angles between the corners as seen from the point. From inside they make
    // a full turn, 2 pi or about 6.2832; from outside they come to less. 6.2203536 lies just under
    // the full turn, which leaves room for rounding.
    EXPECT_NEAR(sum, 2.0f * kPi, 1e-4f);
    EXPECT_FALSE(IsPointInWaterRect(placement, 5000, 5000, &sum));
    EXPECT_LT(sum, 6.2203536f);
    // 200 units along the rotated long axis is inside, along the short one outside.
    const Vector3 along = Transform(Vector3{200, 0, 0}, Matrix3x3::FromQuaternion(placement.orientation));
    // Half of sizeX is 256, so 200 along that axis is inside; half of sizeZ is 128, so 200 along
    // the other is outside. The centre lies far enough from 0 that the sums stay positive for the
    // unsigned casts, which drop only the fraction.
    EXPECT_TRUE(IsPointInWaterRect(placement, uint32_t(1000 + along.x), uint32_t(2000 + along.z)));
    const Vector3 across = Transform(Vector3{0, 0, 200}, Matrix3x3::FromQuaternion(placement.orientation));
    EXPECT_FALSE(IsPointInWaterRect(placement, uint32_t(1000 + across.x), uint32_t(2000 + across.z)));
}

}  // namespace
}  // namespace mrv
