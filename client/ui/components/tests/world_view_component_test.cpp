// The world-view component drawn on Mesa into a 256 x 256 target and read back: the world a
// fake frame source draws (a green rectangle over the component) inside the interface pass,
// the 2-D quads queued before it flushed under it or dropped when it covers the window, the
// black bars beside a narrower 3-D image, and nothing at all without a current scene.
#include <gtest/gtest.h>

#include "client/scene/world/WorldScene.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/Components.h"
#include "client/ui/text/tests/Batch2DTestSupport.h"

namespace mrv {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0x00FF00FFu;

class Host final : public IWorldViewHost {
public:
    WorldScene* CurrentWorldScene() override { return scene; }
    bool ThreeDViewOn() override { return threeD; }
    bool WorldRenderOn() override { return true; }
    void WindowSize(int32_t& w, int32_t& h) override
    {
        w = 256;
        h = 256;
    }
    // The world: green over the rectangle, drawn and flushed through the same batch.
    void RenderWorld(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        ++renders;
        batch->DrawQuad(x + inset, y + inset, x + w - inset, y + h - inset, kGreen, 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                        true);
        batch->Flush();
    }
    void DrawEntityTexts(int32_t, int32_t, int32_t, int32_t) override { ++texts; }
    bool WorldImageSize(int32_t& w, int32_t& h) override
    {
        w = imageWidth;
        h = imageHeight;
        return imageWidth > 0;
    }
    void MarkWorldViewDrawn() override { drawn = true; }

    Batch2D* batch = nullptr;
    WorldScene* scene = nullptr;
    bool threeD = true;
    bool drawn = false;
    int32_t renders = 0;
    int32_t texts = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t inset = 0;
};

class Runtime final : public IComponentRuntime {
public:
    void DrawChildList(const std::vector<ComponentSlot>&, int32_t, int32_t, int32_t, int32_t, float, int32_t,
                       int32_t) override
    {
    }
    const std::vector<ComponentSlot>* AttachedRootList(int32_t) override { return nullptr; }
    bool IsPendingComponent(const Component&) const override { return false; }
    bool IsDragDrawn(const Component&) const override { return false; }
    int32_t ComponentLanguage() const override { return 0; }
    void DropDeferredOps(const Component&) override {}
    IWorldViewHost* ComponentWorldView() override { return &host; }

    Host host;
};

class WorldViewDrawing : public test::Batch2DFixture {
protected:
    void SetUp() override
    {
        test::Batch2DFixture::SetUp();
        m_runtime.host.batch = m_batch;
        m_runtime.host.scene = &m_scene;
        m_view = std::make_shared<WorldViewComponent>(nullptr, 1337);
    }

    // One frame: a red quad over the whole target queued first, then the component at (x, y).
    void DrawFrame(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        m_view->width = w;
        m_view->height = h;
        ComponentInput input;
        input.runtime = &m_runtime;
        m_view->HandleInput(input, x, y);
        Frame([&](Batch2D& batch) {
            batch.DrawQuad(0, 0, 256, 256, kRed, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, true);
            ComponentDrawArgs args;
            args.batch = &batch;
            args.renderer = m_renderer.get();
            args.x = x;
            args.y = y;
            args.runtime = &m_runtime;
            m_view->Draw(args);
            batch.Flush();
        });
    }

    static bool Is(const test::Pixel& p, uint32_t rgba)
    {
        return p[0] == int32_t(rgba >> 24) && p[1] == int32_t(rgba >> 16 & 0xFF) && p[2] == int32_t(rgba >> 8 & 0xFF);
    }

    WorldScene m_scene;
    Runtime m_runtime;
    std::shared_ptr<WorldViewComponent> m_view;
};

TEST_F(WorldViewDrawing, QuadsQueuedBeforeTheWorldAreDroppedOnlyWhenItCoversTheWindowAfterAFirstRender)
{
    struct Case {
        const char* what;
        int32_t x, y, w, h;
        bool renderedOnce;
        bool red;  // the red quad queued first reached the target
    };
    const Case cases[] = {
        {"covering, rendered once: dropped", 0, 0, 256, 256, true, false},
        {"covering, not rendered yet: flushed under", 0, 0, 256, 256, false, true},
        {"not at the origin: flushed under", 1, 0, 255, 256, true, true},
        {"smaller than the window: flushed under", 0, 0, 200, 256, true, true},
    };
    // The fake world leaves a 20 px frame of the component bare, so that what lay under it
    // shows: the target's black where the quad was dropped, red where it was flushed.
    m_runtime.host.inset = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_scene.renderedOnce = c.renderedOnce;
        m_runtime.host.drawn = false;
        DrawFrame(c.x, c.y, c.w, c.h);
        const auto pixels = Pixels();
        EXPECT_TRUE(Is(At(pixels, 128, 128), kGreen));
        EXPECT_TRUE(Is(At(pixels, c.x + 5, 5), c.red ? kRed : 0x000000FFu));
        EXPECT_TRUE(m_runtime.host.drawn);
    }
}

TEST_F(WorldViewDrawing, ANarrowerImageGetsBlackBarsOfHalfTheDifferenceOnBothSides)
{
    struct Case {
        const char* what;
        int32_t imageWidth, imageHeight;
        int32_t bar;       // bar width on each side
        bool horizontal;   // bars left and right
    };
    const Case cases[] = {
        {"7 px narrower: 3 px each side", 93, 100, 3, true},
        {"8 px lower: 4 px top and bottom", 100, 92, 4, false},
    };
    m_scene.renderedOnce = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_runtime.host.imageWidth = c.imageWidth;
        m_runtime.host.imageHeight = c.imageHeight;
        DrawFrame(50, 60, 100, 100);
        const auto pixels = Pixels();
        for (int32_t i = 0; i < c.bar; ++i) {
            if (c.horizontal) {
                EXPECT_TRUE(Is(At(pixels, 50 + i, 110), 0x000000FFu)) << i;
                EXPECT_TRUE(Is(At(pixels, 149 - i, 110), 0x000000FFu)) << i;
            } else {
                EXPECT_TRUE(Is(At(pixels, 100, 60 + i), 0x000000FFu)) << i;
                EXPECT_TRUE(Is(At(pixels, 100, 159 - i), 0x000000FFu)) << i;
            }
        }
        // Next to the bars the world shows; outside the component the red quad.
        EXPECT_TRUE(Is(At(pixels, c.horizontal ? 50 + c.bar : 100, c.horizontal ? 110 : 60 + c.bar), kGreen));
        EXPECT_TRUE(Is(At(pixels, c.horizontal ? 149 - c.bar : 100, c.horizontal ? 110 : 159 - c.bar), kGreen));
        EXPECT_TRUE(Is(At(pixels, 20, 20), kRed));
    }
}

TEST_F(WorldViewDrawing, WithoutASceneOrWithTheViewOffNothingIsDrawn)
{
    m_runtime.host.imageWidth = 93;
    m_runtime.host.imageHeight = 100;
    // No current scene: no world, no bars, the red quad everywhere and no drawn mark.
    m_runtime.host.scene = nullptr;
    DrawFrame(50, 60, 100, 100);
    auto pixels = Pixels();
    EXPECT_TRUE(Is(At(pixels, 51, 110), kRed));
    EXPECT_TRUE(Is(At(pixels, 100, 110), kRed));
    EXPECT_EQ(m_runtime.host.renders, 0);
    EXPECT_EQ(m_runtime.host.texts, 0);
    EXPECT_FALSE(m_runtime.host.drawn);
    // The 3-D view off: nothing either, and the scene must render again before it covers.
    m_runtime.host.scene = &m_scene;
    m_runtime.host.threeD = false;
    m_scene.renderedOnce = true;
    DrawFrame(50, 60, 100, 100);
    EXPECT_TRUE(Is(At(Pixels(), 51, 110), kRed));
    EXPECT_FALSE(m_scene.renderedOnce);
    EXPECT_EQ(m_runtime.host.renders, 0);
    EXPECT_FALSE(m_runtime.host.drawn);
    // On again: the world and the entity texts over it.
    m_runtime.host.threeD = true;
    DrawFrame(50, 60, 100, 100);
    EXPECT_TRUE(Is(At(Pixels(), 100, 110), kGreen));
    EXPECT_EQ(m_runtime.host.renders, 1);
    EXPECT_EQ(m_runtime.host.texts, 1);
}

}  // namespace
}  // namespace mrv
