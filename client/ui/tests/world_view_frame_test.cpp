// The interface frame's world view: drawn over the whole drawable in main state 30 only, with
// worldViewDrawn telling whether it was; a frame the client cannot prepare is skipped. The
// frame prepared for a world-view component is drawn into the rectangle it asks for.
#include <gtest/gtest.h>

#include "client/scene/WorldViewModule.h"
#include "client/ui/InterfaceManager.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

TEST(InterfaceWorldView, DrawnInTheWorldStateOnlyAndWhenPrepared)
{
    FrameClock::Reset();
    InterfaceManager interfaces;
    WorldViewModule view;
    int32_t state = 30;
    bool ready = true;
    int32_t prepares = 0;
    WorldViewFrameSource source;
    source.view = &view;
    source.mainState = [&] { return state; };
    source.prepare = [&](WorldViewRenderParts& parts, int32_t& width, int32_t& height) {
        ++prepares;
        width = 1280;
        height = 720;
        parts.viewportWidth = width;
        parts.viewportHeight = height;
        return ready;
    };
    interfaces.SetWorldViewFrame(std::move(source));
    // The overlay (the console) is drawn last in every frame, whatever the state.
    int32_t overlays = 0;
    bool drawnBeforeOverlay = false;
    interfaces.SetOverlayDraw([&] {
        ++overlays;
        drawnBeforeOverlay = interfaces.worldViewDrawn;
    });

    struct Case {
        int32_t state;
        bool ready;
        bool drawn;
        int32_t prepares;
    };
    const Case cases[] = {{30, true, true, 1}, {10, true, false, 1}, {25, true, false, 1},
                          {30, false, false, 2}, {30, true, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        state = c.state;
        ready = c.ready;
        // A drawn frame ends the scene focus; any other leaves it.
        view.SetSceneFocus(0, 7, 9);
        interfaces.RenderInterfaces();
        EXPECT_EQ(interfaces.worldViewDrawn, c.drawn);
        EXPECT_EQ(prepares, c.prepares);
        EXPECT_EQ(view.m_sceneFocus.level, c.drawn ? -1 : 0);
        EXPECT_EQ(view.m_sceneFocus.x, c.drawn ? 0 : 7);
        EXPECT_EQ(drawnBeforeOverlay, c.drawn);
    }
    EXPECT_EQ(overlays, 5);
    FrameClock::Reset();
}

TEST(InterfaceWorldView, TheFramePreparedForAWorldViewComponentIsDrawnWhereItAsks)
{
    FrameClock::Reset();
    InterfaceManager interfaces;
    WorldViewModule view;
    int32_t state = 30;
    WorldViewFrameSource source;
    source.view = &view;
    source.mainState = [&] { return state; };
    source.prepare = [&](WorldViewRenderParts&, int32_t& width, int32_t& height) {
        width = 1280;
        height = 720;
        return true;
    };
    interfaces.SetWorldViewFrame(std::move(source));
    int32_t texts = 0;
    interfaces.SetEntityTextDraw([&](int32_t x, int32_t y, int32_t w, int32_t h) {
        ++texts;
        EXPECT_EQ(x + y + w + h, 10 + 20 + 300 + 200);
    });
    IWorldViewHost* host = interfaces.ComponentWorldView();
    ASSERT_NE(host, nullptr);
    // Drawn by the frame, the world is not handed to a component again.
    interfaces.worldViewDrawn = true;
    EXPECT_EQ(interfaces.ComponentWorldView(), nullptr);
    for (int32_t s : {30, 10}) {
        SCOPED_TRACE(s);
        state = s;
        view.SetSceneFocus(0, 7, 9);
        interfaces.RenderInterfaces();
        // Without a root interface the frame draws the world itself.
        EXPECT_EQ(interfaces.worldViewDrawn, s == 30);
        EXPECT_EQ(host->ThreeDViewOn(), s == 30);
        int32_t w = 0, h = 0;
        host->WindowSize(w, h);
        EXPECT_EQ(w, s == 30 ? 1280 : 0);
        EXPECT_EQ(h, s == 30 ? 720 : 0);
        // A component's rectangle draws the prepared frame only.
        view.SetSceneFocus(0, 7, 9);
        host->RenderWorld(10, 20, 300, 200);
        host->DrawEntityTexts(10, 20, 300, 200);
        EXPECT_EQ(view.m_sceneFocus.x, s == 30 ? 0 : 7);
    }
    EXPECT_EQ(texts, 2);
    FrameClock::Reset();
}

}  // namespace
}  // namespace mrv
