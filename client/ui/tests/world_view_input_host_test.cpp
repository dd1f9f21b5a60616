// The world-view component's input pass through the interface manager's frame host and a real
// world manager: the component's rectangle reaches the manager's view rectangle on every pass,
// and a queued click is filed at the render-target pixel the manager's explicit render size
// gives (fitted into its aspect, centred, moved to its origin), or without one at the click
// times the pixel scale the prepared frame is drawn at. A click is filed once unless the
// register flag is set. Frames without a world-view component in the root are counted.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldViewModule.h"
#include "client/ui/InteractionInterfaces.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

class Menu final : public IInterfaceMenu {
public:
    bool IsOpen() const override { return false; }
    bool IsScriptDriven() const override { return false; }
    void Clear() override {}
    void AddComponentEntries(const ComponentSlot&) override {}
    void RunPendingAction(float, float) override {}
    void AddSceneEntries(int32_t mx, int32_t my, int32_t w, int32_t h) override
    {
        ++adds;
        lastAdd = {mx, my, w, h};
    }
    int32_t adds = 0;
    std::array<int32_t, 4> lastAdd{};
};

class WorldViewInputHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        FrameClock::Reset();
        SceneNodeRegistry::Create();
        world = std::make_unique<WorldManager>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        interfaces = std::make_unique<InterfaceManager>();
        WorldViewFrameSource source;
        source.view = &view;
        source.mainState = [this] { return state; };
        source.prepare = [this](WorldViewRenderParts& parts, int32_t& width, int32_t& height) {
            width = 1280;
            height = 720;
            parts.targets.interfaceScale = uiScale;
            return true;
        };
        source.worldManager = [this] { return world.get(); };
        interfaces->SetWorldViewFrame(std::move(source));
        component = std::make_shared<WorldViewComponent>(nullptr, 1337);
        component->self = component;
        component->minimenu = &menu;
        component->width = 400;
        component->height = 300;
    }
    void TearDown() override
    {
        component.reset();
        interfaces.reset();
        world->ClearScenes();
        world.reset();
        SceneNodeRegistry::Destroy();
        FrameClock::Reset();
    }
    void Pass(int32_t x, int32_t y, int32_t clickX, int32_t clickY, bool registering)
    {
        ComponentInput input;
        input.runtime = interfaces.get();
        input.hasEvent = true;
        input.eventKind = ComponentInput::kPress;
        input.eventX = clickX;
        input.eventY = clickY;
        input.hovered = true;
        input.lastTick = registering;
        component->HandleInput(input, x, y);
    }

    WorldViewModule view;
    std::unique_ptr<WorldManager> world;
    std::unique_ptr<InterfaceManager> interfaces;
    std::shared_ptr<WorldViewComponent> component;
    Menu menu;
    int32_t state = 30;
    float uiScale = 1.0f;
};

TEST_F(WorldViewInputHost, EveryPassPublishesTheComponentsRectangleToTheWorldManager)
{
    const struct {
        int32_t x, y, w, h;
        bool registering;
    } passes[] = {{0, 0, 1280, 720, true}, {16, 24, 400, 300, false}, {-5, 7, 1, 2, false}};
    for (const auto& p : passes) {
        component->width = p.w;
        component->height = p.h;
        Pass(p.x, p.y, 1, 1, p.registering);
        EXPECT_EQ(world->viewRect.x, p.x);
        EXPECT_EQ(world->viewRect.y, p.y);
        EXPECT_EQ(world->viewRect.width, p.w);
        EXPECT_EQ(world->viewRect.height, p.h);
    }
    // Without a world manager the pass still runs; the last rectangle stays.
    WorldViewFrameSource none;
    interfaces->SetWorldViewFrame(std::move(none));
    Pass(3, 3, 2, 2, false);
    EXPECT_EQ(world->viewRect.x, -5);
}

TEST_F(WorldViewInputHost, AClickIsFiledAtThePixelTheExplicitRenderSizeOrThePixelScaleGives)
{
    // Prepared in a 1280 x 720 window. Expected by hand: an explicit size w x h at (ox, oy) has
    // a = w / h, fw = min(a * 720, 1280), fh = 1280 / a when 1280 < a * 720 else 720, and
    // x' = (x + (fw - 1280) / 2) / fw * w + ox, y' = (y + (fh - 720) / 2) / fh * h + oy,
    // truncated, less the component's corner.
    const struct {
        const char* what;
        WorldManager::RenderSize size;
        float uiScale, outputScale;
        int32_t componentX, componentY, clickX, clickY;
        int32_t filedX, filedY;
    } cases[] = {
        // a 4/3: fw 960, fh 720; (480 / 960 * 800 + 10, 360 / 720 * 600 + 20).
        {"800 x 600 at (10, 20), window centre", {800, 600, 10, 20}, 1.0f, 1.0f, 0, 0, 640, 360, 410, 320},
        // a 4: fw 1280, fh 320; (100 / 1280 * 1920, (200 - 200) / 320 * 480) - (20, 30).
        {"1920 x 480, component at (20, 30)", {1920, 480, 0, 0}, 1.0f, 1.0f, 20, 30, 100, 200, 130, -30},
        // (1279 / 1280 * 1920, 519 / 320 * 480) = (1918.5, 778.5).
        {"1920 x 480, bottom-right pixel", {1920, 480, 0, 0}, 1.0f, 1.0f, 0, 0, 1279, 719, 1918, 778},
        // Above the fitted band: (0 / 1280 * 1920, (10 - 200) / 320 * 480) = (0, -285).
        {"1920 x 480, above the band", {1920, 480, 0, 0}, 1.0f, 1.0f, 0, 0, 0, 10, 0, -285},
        // The explicit size wins over both scales.
        {"800 x 600 under scales", {800, 600, 10, 20}, 2.0f, 0.5f, 0, 0, 640, 360, 410, 320},
        // Without one: the click times ui scale times output scale, (150.5, 49.5) and (602, 198).
        {"no size, output scale 0.5", {}, 1.0f, 0.5f, 0, 0, 301, 99, 150, 49},
        {"no size, ui scale 2", {}, 2.0f, 1.0f, 0, 0, 301, 99, 602, 198},
        {"no size, both, component at (7, 9)", {}, 2.0f, 0.5f, 7, 9, 301, 99, 294, 90},
        // A size of zero height is no size.
        {"zero height clears", {640, 0, 5, 5}, 1.0f, 1.0f, 0, 0, 33, 44, 33, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world->SetExplicitRenderSize(c.size.width, c.size.height, c.size.x, c.size.y);
        uiScale = c.uiScale;
        interfaces->SetWorldOutput(nullptr, c.outputScale);
        interfaces->RenderInterfaces();
        const int32_t before = menu.adds;
        Pass(c.componentX, c.componentY, c.clickX, c.clickY, false);
        ASSERT_EQ(menu.adds, before + 1);
        EXPECT_EQ(menu.lastAdd, (std::array<int32_t, 4>{c.filedX, c.filedY, 400, 300}));
        // The same click again is not filed twice, unless the pass registers.
        Pass(c.componentX, c.componentY, c.clickX, c.clickY, false);
        EXPECT_EQ(menu.adds, before + 1);
        Pass(c.componentX, c.componentY, c.clickX, c.clickY, true);
        EXPECT_EQ(menu.adds, before + 2);
        EXPECT_EQ(menu.lastAdd, (std::array<int32_t, 4>{c.filedX, c.filedY, 400, 300}));
        component->lastPickX = component->lastPickY = -1.0f;
    }
    world->ClearExplicitRenderSize();
    WorldManager::RenderSize size;
    EXPECT_FALSE(world->ExplicitRenderSize(size));
}

TEST_F(WorldViewInputHost, OnlyFramesWhoseRootHasNoWorldViewCountAsWholeWindowDraws)
{
    // No root interface: the frame draws the world itself in state 30 only.
    const struct {
        int32_t state;
        uint64_t draws;
    } frames[] = {{30, 1}, {30, 2}, {10, 2}, {30, 3}};
    for (const auto& f : frames) {
        state = f.state;
        interfaces->RenderInterfaces();
        EXPECT_EQ(interfaces->WholeWindowWorldDraws(), f.draws) << "state " << f.state;
    }
}

}  // namespace
}  // namespace mrv
