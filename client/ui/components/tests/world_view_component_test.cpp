// The world-view component drawn on Mesa into a 256 x 256 target and read back: the world a
// fake frame source draws (a green rectangle over the component) inside the interface pass,
// the 2-D quads queued before it flushed under it or dropped when it covers the window, the
// black bars beside a narrower 3-D image, and nothing at all without a current scene. Its input
// pass: clicks converted into render-target pixels (by the render scale, or fitted into an
// explicit render area), and the register flag's and the option menu's rules for filing the
// world under the mouse.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/scene/world/WorldScene.h"
#include "client/text/tests/Batch2DTestSupport.h"
#include "client/ui/components/ComponentRuntime.h"
#include "client/ui/components/Components.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"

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
        w = windowWidth;
        h = windowHeight;
    }
    int32_t windowWidth = 256;
    int32_t windowHeight = 256;
    // The world: green over the rectangle, drawn and flushed through the same batch.
    void RenderWorld(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        ++renders;
        batch->DrawQuad(x + inset, y + inset, x + w - inset, y + h - inset, kGreen, 0.0f, 0.0f, 1.0f, 1.0f, nullptr,
                        true);
        batch->Flush();
        if (afterWorld) afterWorld();
    }
    // Run after the world is drawn, as the world's last passes would.
    std::function<void()> afterWorld;
    void DrawEntityTexts(int32_t, int32_t, int32_t, int32_t) override { ++texts; }
    bool WorldImageSize(int32_t& w, int32_t& h) override
    {
        w = imageWidth;
        h = imageHeight;
        return imageWidth > 0;
    }
    void MarkWorldViewDrawn() override { drawn = true; }
    float WorldRenderScale() override { return renderScale; }
    void SetCurrentWorldView(std::shared_ptr<Component> component) override { current = std::move(component); }
    bool ExplicitRenderArea(WorldRenderArea& out) override
    {
        out = area;
        return area.width > 0;
    }
    void OfferPickCandidates() override { ++pickOffers; }

    float renderScale = 1.0f;
    WorldRenderArea area;
    std::shared_ptr<Component> current;
    int32_t pickOffers = 0;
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

// The world's passes leave the context on their own target and viewport; the interface drawn
// after the component finds its own again.
TEST_F(WorldViewDrawing, TheWorldGivesTheInterfacesTargetAndViewportBack)
{
    RenderTargetHandle other = test::MakeTarget(16, 16);
    m_runtime.host.afterWorld = [&] {
        const Viewport small{0, 0, 16, 16, 0.0f, 1.0f};
        m_main->SetRenderTarget(other.get());
        m_main->SetViewport(&small, 1);
    };
    m_view->width = 100;
    m_view->height = 100;
    GLint framebuffer = -1;
    std::vector<GLint> viewport(4, -1);
    Frame([&](Batch2D& batch) {
        const Viewport interfaceViewport{4, 6, 40, 30, 0.0f, 1.0f};
        m_main->SetRenderTarget(m_target.get());
        m_main->SetViewport(&interfaceViewport, 1);
        ComponentDrawArgs args;
        args.batch = &batch;
        args.renderer = m_renderer.get();
        args.x = 50;
        args.y = 60;
        args.runtime = &m_runtime;
        m_view->Draw(args);
        m_main->Run([&](DeferredRenderContext_OGL&) {
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
            glGetIntegerv(GL_VIEWPORT, viewport.data());
        });
    });
    EXPECT_EQ(m_runtime.host.renders, 1);
    EXPECT_EQ(framebuffer, GLint(m_target->GetFramebuffer()));
    EXPECT_EQ(viewport, (std::vector<GLint>{4, 6, 40, 30}));
    EXPECT_TRUE(Is(At(Pixels(), 100, 110), kGreen)) << "the world was drawn";
}

// The option menu as the input pass sees it: its flags, and what is filed into it.
class Menu final : public IInterfaceMenu {
public:
    bool IsOpen() const override { return open; }
    bool IsScriptDriven() const override { return scriptDriven; }
    void Clear() override {}
    void AddComponentEntries(const ComponentSlot&) override {}
    void RunPendingAction(float, float) override {}
    void AddSceneEntries(int32_t mx, int32_t my, int32_t w, int32_t h) override
    {
        ++adds;
        lastAdd = {mx, my, w, h};
    }
    void RefileKeptEntries() override { ++refiles; }
    bool IsShown() const override { return scriptDriven ? scriptMenuOpen : open; }

    bool open = false;
    bool scriptDriven = false;
    bool scriptMenuOpen = false;
    int32_t adds = 0;
    int32_t refiles = 0;
    std::array<int32_t, 4> lastAdd{};
};

class WorldViewInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_view = std::make_shared<WorldViewComponent>(nullptr, 1337);
        m_view->self = m_view;
        m_view->minimenu = &m_menu;
        m_view->width = 400;
        m_view->height = 300;
    }
    // One input pass at the component's (x, y): a queued press at (ex, ey) or none, the
    // pointer at (px, py).
    // (button: 0 left, 2 right; the walk sets hasEvent for a left press only.)
    void Pass(int32_t x, int32_t y, bool press, int32_t ex, int32_t ey, int32_t px, int32_t py, bool registering,
              bool hovered = true, int32_t button = 0)
    {
        ComponentInput input;
        input.runtime = &m_runtime;
        input.hasEvent = press && button == 0;
        input.pressQueued = press;
        input.eventKind = input.hasEvent ? ComponentInput::kPress : ComponentInput::kNoEvent;
        input.eventX = ex;
        input.eventY = ey;
        input.pointerX = px;
        input.pointerY = py;
        input.hovered = hovered;
        input.lastTick = registering;
        m_view->HandleInput(input, x, y);
    }

    Runtime m_runtime;
    Menu m_menu;
    std::shared_ptr<WorldViewComponent> m_view;
};

TEST_F(WorldViewInput, AClickIsFiledAtItsRenderTargetPixelRelativeToTheComponent)
{
    // Expected points by hand. An explicit area of aspect a in a W x H window is fitted to
    // fw = min(aH, W) by fh = (W < aH ? W / a : H), centred: x' = (x + (fw - W) / 2) / fw * w + ox.
    const struct {
        const char* what;
        float scale;
        WorldRenderArea area;
        int32_t componentX, componentY, clickX, clickY;
        int32_t filedX, filedY;
    } cases[] = {
        {"scale 1", 1.0f, {}, 10, 20, 100, 50, 90, 30},
        {"scale 0.5, halves truncated", 0.5f, {}, 10, 20, 101, 51, 40, 5},
        // 640 x 480 in 1280 x 720: fw 960, fh 720, bars of 160 left and right.
        {"4:3 area, window centre", 1.0f, {640, 480, 0, 0}, 0, 0, 640, 360, 320, 240},
        {"4:3 area, in the left bar: truncated towards zero", 1.0f, {640, 480, 0, 0}, 0, 0, 101, 10, -39, 6},
        // 1600 x 400 at (16, 8): fw 1280, fh 320, bars of 200 above and below.
        {"4:1 area with an origin", 1.0f, {1600, 400, 16, 8}, 0, 0, 320, 300, 416, 133},
        {"4:1 area, component at (6, 3)", 1.0f, {1600, 400, 16, 8}, 6, 3, 320, 300, 410, 130},
        // The render scale does not apply over an explicit area.
        {"explicit area ignores the scale", 0.5f, {640, 480, 0, 0}, 0, 0, 640, 360, 320, 240},
    };
    m_runtime.host.windowWidth = 1280;
    m_runtime.host.windowHeight = 720;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_runtime.host.renderScale = c.scale;
        m_runtime.host.area = c.area;
        const int32_t before = m_menu.adds;
        Pass(c.componentX, c.componentY, true, c.clickX, c.clickY, 0, 0, false);
        ASSERT_EQ(m_menu.adds, before + 1);
        EXPECT_EQ(m_menu.lastAdd, (std::array<int32_t, 4>{c.filedX, c.filedY, 400, 300}));
        // The same click again files nothing.
        Pass(c.componentX, c.componentY, true, c.clickX, c.clickY, 0, 0, false);
        EXPECT_EQ(m_menu.adds, before + 1);
        m_view->lastPickX = m_view->lastPickY = -1.0f;
    }
}

TEST_F(WorldViewInput, TheRegisterFlagAndTheMenuDecideWhatThePassFiles)
{
    // One pass per row, in order, the component at (0, 0), scale 1.
    const struct {
        const char* what;
        bool press;
        int32_t ex, ey, px, py;
        bool registering, hovered, open, scriptDriven, scriptMenuOpen;
        // After the row: scene entry adds, the last add's point, refiles, pick offers.
        int32_t adds, addX, addY, refiles, picks;
        int32_t button = 0;
    } rows[] = {
        {"a new click", true, 30, 40, 5, 5, false, true, false, false, false, 1, 30, 40, 0, 0},
        {"the same click: kept entries filed again", true, 30, 40, 5, 5, false, true, false, false, false, 1, 30, 40,
         1, 0},
        {"no click, pointer moved", false, 0, 0, 70, 80, false, true, false, false, false, 1, 30, 40, 2, 0},
        {"registering without a click: the pointer", false, 0, 0, 70, 80, true, true, false, false, false, 2, 70, 80,
         2, 0},
        {"registering again at the same point", false, 0, 0, 70, 80, true, true, false, false, false, 3, 70, 80, 2, 0},
        {"registering with the same click", true, 30, 40, 70, 80, true, true, false, false, false, 4, 30, 40, 2, 0},
        {"menu open: pick candidates only", true, 90, 90, 5, 5, false, true, true, false, false, 4, 30, 40, 2, 1},
        {"menu open while registering", true, 91, 91, 5, 5, true, true, true, false, false, 4, 30, 40, 2, 2},
        {"script menu open: candidates, then kept entries", true, 92, 92, 5, 5, false, true, false, true, true, 4, 30,
         40, 3, 3},
        {"script-driven, its menu closed: a new click", true, 93, 94, 5, 5, false, true, false, true, false, 5, 93, 94,
         3, 3},
        {"not hovered: nothing filed", true, 120, 130, 5, 5, true, false, false, false, false, 5, 93, 94, 3, 3},
        // A right press is queued too: it is picked at, not the pointer a frame ago.
        {"a right press at a new point", true, 150, 160, 5, 5, false, true, false, false, false, 6, 150, 160, 3, 3, 2},
        {"the same right press: kept entries filed again", true, 150, 160, 5, 5, false, true, false, false, false, 6,
         150, 160, 4, 3, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        m_menu.open = r.open;
        m_menu.scriptDriven = r.scriptDriven;
        m_menu.scriptMenuOpen = r.scriptMenuOpen;
        Pass(0, 0, r.press, r.ex, r.ey, r.px, r.py, r.registering, r.hovered, r.button);
        EXPECT_EQ(m_menu.adds, r.adds);
        EXPECT_EQ(m_menu.lastAdd[0], r.addX);
        EXPECT_EQ(m_menu.lastAdd[1], r.addY);
        EXPECT_EQ(m_menu.refiles, r.refiles);
        EXPECT_EQ(m_runtime.host.pickOffers, r.picks);
    }
}

TEST_F(WorldViewInput, OnlyARegisteringPassMakesTheComponentTheCurrentWorldView)
{
    Pass(0, 0, false, 0, 0, 5, 5, false);
    EXPECT_EQ(m_runtime.host.current, nullptr);
    // Registering even when the pointer is elsewhere.
    Pass(0, 0, false, 0, 0, 5, 5, true, false);
    EXPECT_EQ(m_runtime.host.current, m_view);
    // A second component takes over; the first is let go.
    auto other = std::make_shared<WorldViewComponent>(nullptr, 1337);
    other->self = other;
    ComponentInput input;
    input.runtime = &m_runtime;
    input.lastTick = true;
    other->HandleInput(input, 0, 0);
    EXPECT_EQ(m_runtime.host.current, other);
    EXPECT_EQ(m_view.use_count(), 1);
}

}  // namespace
}  // namespace mrv
