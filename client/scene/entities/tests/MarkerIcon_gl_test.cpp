// The click marker's icon drawn through the 2-D batch on a Mesa device: a 4 x 4 red icon in a
// page of the renderer's texture manager, its marker at the view's centre, read back from a
// 256 x 256 target. The icon rectangle is worked by hand from the placement formula.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/core/RenderView.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/MarkerEntity.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

constexpr int64_t kIconT0 = 80000;

class MarkerIconGL : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        if (HasFatalFailure()) return;
        SceneNodeRegistry::Create();
        FrameClock::UpdateAt(uint64_t(kIconT0) * 1000000u);
        scene = std::make_shared<EntityWorld>();
        scene->entityRoot = new SceneNode(8);
    }
    void TearDown() override
    {
        marker.reset();
        icon.reset();
        if (scene != nullptr) delete scene->entityRoot;
        scene.reset();
        SceneNodeRegistry::Destroy();
        FrameClock::Reset();
        test::Batch2DFixture::TearDown();
    }

    std::shared_ptr<EntityWorld> scene;
    TextureHandle icon;
    std::unique_ptr<MarkerEntity> marker;
};

TEST_F(MarkerIconGL, TheIconIsDrawnCentredOverTheMarkerAtItsAlpha)
{
    TextureManager& textures = m_renderer->Textures();
    textures.BindArchive(&textures, nullptr, nullptr);
    std::vector<uint8_t> red(4 * 4 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 0xFF;
        red[i + 3] = 0xFF;
    }
    icon = textures.CreateTexture(red.data(), 4, 4, 0, {});
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(icon->IsReady());
    ASSERT_EQ(icon->page->GetSlot(icon->slot).rect.w, 4);

    // The node at y -300: raised by 300 the anchor is the origin, the view's centre.
    auto* node = new SceneNode(0);
    scene->entityRoot->AddChild(node);
    marker = std::make_unique<MarkerEntity>(nullptr, node, scene, MarkerPosition{0, 0.0f, -300.0f, 0.0f});
    node->SetOwner(marker.get());
    marker->PlaceAt(0.0f, -300.0f, 0.0f);
    marker->icon = icon;
    RenderViewDesc view;
    view.camera.viewProjection = Matrix4x4::Scaling(Vector3(0.001f, 0.001f, 0.001f));
    view.viewports.PushBack(Viewport{0, 0, test::kSize, test::kSize});
    view.passMask = 1u << 4;  // the main geometry pass

    // At T0 + 100 the fade-in is done (alpha 1). The bob from 0.5 towards 0 over 375 ms:
    // t = 100 / 375, smoothstep 0.175407, bob 0.412296 (python3: t=100/375;
    // 0.5-0.5*t*t*(3-2*t)); size 4 x 0.941230 = 3.764918; left 128 - 1.882459 = 126.1175, top
    // 128 - 3.298370 - 1.882459 = 122.8192, right 129.8824, bottom 126.5841.
    FrameClock::UpdateAt(uint64_t(kIconT0 + 100) * 1000000u);
    Frame([&](Batch2D&) { marker->Render(nullptr, *m_renderer, Matrix4x4::Identity(), view, m_renderer->EffectBlocks()); });
    const std::vector<test::Pixel> pixels = Pixels();
    const test::Pixel inside = At(pixels, 127, 124);
    EXPECT_GE(inside[0], 250);
    EXPECT_LE(inside[1], 5);
    EXPECT_LE(inside[2], 5);
    for (const auto& [x, y] : std::vector<std::pair<int32_t, int32_t>>{{124, 124}, {131, 124}, {127, 120}, {127, 128}}) {
        SCOPED_TRACE(x * 1000 + y);
        EXPECT_LE(At(pixels, x, y)[0], 5) << "outside the icon";
    }
    // The bob moved on while drawing: it was read at T0 + 100.
    EXPECT_EQ(marker->bob.endMs, kIconT0 + 375);

    // Off the view (the anchor 2 view widths to the right) nothing is drawn.
    // (A blue square in the corner makes each frame clear and replace the target.)
    const auto drawWithCorner = [&](Batch2D& batch) {
        batch.FillRect(0, 0, 4, 4, 0x0000FFFFu, true);
        marker->Render(nullptr, *m_renderer, Matrix4x4::Identity(), view, m_renderer->EffectBlocks());
    };
    const auto expectOnlyTheCorner = [&] {
        const std::vector<test::Pixel> after = Pixels();
        EXPECT_GE(At(after, 1, 1)[2], 250) << "the frame was drawn";
        EXPECT_LE(At(after, 127, 124)[0], 5);
    };
    marker->PlaceAt(2000.0f, -300.0f, 0.0f);
    Frame(drawWithCorner);
    expectOnlyTheCorner();

    // Views without the main geometry pass (a shadow cascade, the reflection), and a main view
    // whose render flags keep markers out (0x10), draw nothing either; the world view's own
    // render flags (2 | 1) do not.
    marker->PlaceAt(0.0f, -300.0f, 0.0f);
    struct PassCase {
        uint32_t passMask, renderFlags;
        bool drawn;
    };
    for (const PassCase c : {PassCase{1u << 0, 0u, false}, PassCase{1u << 2, 0u, false},
                             PassCase{1u << 4, 0x10u, false}, PassCase{1u << 4 | 1u << 3, 3u, true}}) {
        SCOPED_TRACE(c.passMask * 1000 + c.renderFlags);
        view.passMask = c.passMask;
        view.renderFlags = c.renderFlags;
        Frame(drawWithCorner);
        if (c.drawn) EXPECT_GE(At(Pixels(), 127, 124)[0], 250);
        else expectOnlyTheCorner();
    }
    // And back in the plain main pass it is drawn again.
    view.passMask = 1u << 4;
    view.renderFlags = 0;
    Frame(drawWithCorner);
    EXPECT_GE(At(Pixels(), 127, 124)[0], 250);

    // A view at (20, 10) in the window (render scale 1): the batch's origin moves there for the
    // icon, which lands 20 right and 10 down (the rectangle above plus the offset), and goes
    // back to what it was for the calls after it.
    ASSERT_EQ(m_renderer->RenderScale(), 1.0f);
    view.offset[0] = 20;
    view.offset[1] = 10;
    Frame([&](Batch2D& batch) {
        batch.FillRect(0, 0, 4, 4, 0x0000FFFFu, true);
        batch.SetOrigin(3, 5);
        marker->Render(nullptr, *m_renderer, Matrix4x4::Identity(), view, m_renderer->EffectBlocks());
        EXPECT_EQ(batch.OriginX(), 3);
        EXPECT_EQ(batch.OriginY(), 5);
        batch.SetOrigin(0, 0);
    });
    const std::vector<test::Pixel> moved = Pixels();
    EXPECT_GE(At(moved, 147, 134)[0], 250) << "inside the moved icon";
    EXPECT_LE(At(moved, 147, 134)[2], 5);
    EXPECT_LE(At(moved, 127, 124)[0], 5) << "not at the unmoved place";
    EXPECT_LE(At(moved, 150, 134)[0], 5) << "right of the moved icon";
    EXPECT_LE(At(moved, 144, 134)[0], 5) << "left of it";

    // Half way through the fade-out (alpha 1 towards 0 over 200 ms, read at 100 ms): the icon at
    // half alpha (0.5 x 255 = 127 over black), and a built model's colour transform from the
    // alpha: diagonal (0.5, 0.5, 0.5, 1), the first rows halved, the last one as it was.
    view.offset[0] = view.offset[1] = 0;
    marker->StartFadeOut();
    FrameClock::UpdateAt(uint64_t(kIconT0 + 200) * 1000000u);
    marker->model = std::make_shared<Model>();
    marker->model->buildState = ModelBuildState::Renderable;
    marker->model->SetWorldTransform(Matrix4x4::Translation({0.0f, -300.0f, 0.0f}));  // the icon's anchor is the model's position now
    marker->model->colourRows[0][0] = 0.8f;
    marker->model->colourRows[3][1] = 0.4f;
    Frame([&](Batch2D&) { marker->Render(nullptr, *m_renderer, Matrix4x4::Identity(), view, m_renderer->EffectBlocks()); });
    // The bob at 200 of its 375 ms: t = 0.533333, bob 0.5 - 0.5 x 0.549926 = 0.225037; the icon
    // spans x 126.155..129.845, y 124.355..128.045.
    const test::Pixel half = At(Pixels(), 127, 126);
    EXPECT_NEAR(half[0], 127, 3);
    EXPECT_LE(half[1], 5);
    const ModelColourTransform& t = marker->model->colourTransform;
    EXPECT_FLOAT_EQ(t.diagonal[0], 0.5f);
    EXPECT_FLOAT_EQ(t.diagonal[2], 0.5f);
    EXPECT_FLOAT_EQ(t.diagonal[3], 1.0f);
    EXPECT_FLOAT_EQ(t.rows[0][0], 0.4f);
    EXPECT_FLOAT_EQ(t.rows[1][1], 0.5f);
    EXPECT_FLOAT_EQ(t.rows[3][1], 0.4f);
    EXPECT_FLOAT_EQ(t.rows[3][3], 1.0f);
    // The model's fade, which the programs add to the vertex alpha, is the alpha less 1: -0.5
    // here, 0 once faded in (a fresh model's -1 would draw nothing at all).
    EXPECT_FLOAT_EQ(marker->model->fade, -0.5f);
    marker->alpha.Restart(kIconT0 + 200, 1.0f, 1.0f, 0);
    Frame([&](Batch2D&) { marker->Render(nullptr, *m_renderer, Matrix4x4::Identity(), view, m_renderer->EffectBlocks()); });
    EXPECT_FLOAT_EQ(marker->model->fade, 0.0f);
}

}  // namespace
}  // namespace mrv
