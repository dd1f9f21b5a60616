// The interface frame's world view: drawn over the whole drawable in main state 30 only, with
// worldViewDrawn telling whether it was; a frame the client cannot prepare is skipped.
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

}  // namespace
}  // namespace mrv
