// The world drawn for a world-view component into the interface target at an interface render
// scale other than 1, on Mesa: the interface runtime turns the component's rectangle (interface
// units) into pixels of the target it was told (SetWorldOutput), and the world's post chain
// writes exactly that rectangle, turned upward. The world is a uniform scene colour plus a test
// effect's addition; the rectangles are worked out by hand below.
#include "client/scene/tests/WorldViewPostFixture.h"

#include "client/scene/WorldViewRender.h"
#include "client/ui/InterfaceManager.h"

namespace mrv {
namespace {

using test::Pixel;

constexpr int32_t kTargetSide = test::WorldViewPostFixture::kSide;
constexpr Pixel kScene{40, 80, 120, 255};
constexpr Pixel kPosted{50, 100, 150, 255};

class WorldOutputScale : public test::WorldViewPostFixture {
protected:
    void SetUp() override
    {
        WorldViewPostFixture::SetUp();
        Follow();
        if (HasFatalFailure()) return;
        m_scene = FilledTexture(kTargetSide, kTargetSide, kScene);
        m_program = AddProgram();
        DrawsAdding(*AddTestEffect("add", 1, 0), m_program, {10, 20, 30, 0});
    }

    // The frame the client prepares: a window framebufferHeight interface units high at the
    // renderer's uiScale, then the world for the component rectangle (x, y, w, h) into the
    // cleared output at the given output scale.
    std::vector<Pixel> Frame(float uiScale, int32_t framebufferHeight, float outputScale, int32_t x, int32_t y,
                             int32_t w, int32_t h)
    {
        InterfaceManager interfaces;
        WorldViewFrameSource source;
        source.view = &view;
        source.mainState = [] { return 30; };
        source.prepare = [&](WorldViewRenderParts& parts, int32_t& width, int32_t& height) {
            parts.targets.context = c;
            parts.targets.chain = m_chain.get();
            parts.targets.sceneColour = m_scene;
            parts.targets.framebufferHeight = framebufferHeight;
            parts.targets.interfaceScale = uiScale;
            width = framebufferHeight;
            height = framebufferHeight;
            return true;
        };
        interfaces.SetWorldViewFrame(std::move(source));
        interfaces.SetWorldOutput(m_output.get(), outputScale);
        IWorldViewHost* host = interfaces.ComponentWorldView();
        EXPECT_NE(host, nullptr);
        // The frame's start prepares the world (and, with no root interface, draws it whole).
        test::RecordFrame(*c, [&] { interfaces.RenderInterfaces(); });
        test::RecordFrame(*c, [&] { c->ClearRenderTargetColour(m_output.get(), 0, 0, 0, 0); });
        m_calls.clear();
        if (host != nullptr) test::RecordFrame(*c, [&] { host->RenderWorld(x, y, w, h); });
        return test::ReadTarget(*c, m_output.get(), kTargetSide, kTargetSide);
    }

    Texture2D_OGL* m_scene = nullptr;
    ShaderProgramHandle m_program;
};

TEST_F(WorldOutputScale, TheComponentRectangleLandsAtItsScaledPlaceInTheTarget)
{
    // The pixel rectangle: each edge times uiScale x outputScale, rounded half away from zero;
    // GL y = trunc(framebufferHeight x uiScale x outputScale) - bottom edge.
    const struct {
        const char* what;
        float uiScale;
        int32_t framebufferHeight;
        float outputScale;
        int32_t x, y, w, h;
        int32_t gx, gy, gw, gh;
    } cases[] = {
        // Edges 7.5, 4.5, 40, 20 -> 8, 5, 40, 20: 32 x 15 at GL y 64 - 20 = 44.
        {"half size", 1.0f, 128, 0.5f, 15, 9, 65, 31, 8, 44, 32, 15},
        // Edges 8, 4, 40, 20: 32 x 16 at GL y 64 - 20 = 44.
        {"twice the size", 1.0f, 32, 2.0f, 4, 2, 16, 8, 8, 44, 32, 16},
        // A user-interface scale of 2 at half size: edges 3, 11, 50, 61 (the rectangle 3, 11,
        // 47 x 50): GL y 64 - 61 = 3.
        {"ui scale 2, half size", 2.0f, 64, 0.5f, 3, 11, 47, 50, 3, 3, 47, 50},
        // Scale 1 again: the rectangle as it is, 64 - (6 + 20) = 38.
        {"scale 1", 1.0f, 64, 1.0f, 10, 6, 30, 20, 10, 38, 30, 20},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(Frame(k.uiScale, k.framebufferHeight, k.outputScale, k.x, k.y, k.w, k.h),
                  Image(k.gx, k.gy, k.gw, k.gh, kPosted));
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_EQ(m_calls[0].viewport.x, k.gx);
        EXPECT_EQ(m_calls[0].viewport.y, k.gy);
        EXPECT_EQ(m_calls[0].viewport.width, k.gw);
        EXPECT_EQ(m_calls[0].viewport.height, k.gh);
    }
}

}  // namespace
}  // namespace mrv
