// The screen renderer's world warm-up leaves every square of the current scene's grid with its
// frame mark at 0; a frame that does not warm up leaves the marks alone.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "client/renderer/core/SceneNode.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "client/ui/ScreenRenderer.h"

namespace mrv {
namespace {

class ScreenFrameMark : public ::testing::Test {
protected:
    void SetUp() override
    {
        SceneNodeRegistry::Create();
        // A 3 x 2 grid with one empty cell: five squares, no renderer (no square lighting).
        scene = std::make_shared<WorldScene>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 3, 0, 0,
                                             2, 1, nullptr);
        for (auto [x, z] : std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}}) {
            auto square = MapSquare::Create(nullptr, scene, x, z, nullptr);
            SquareCell* cell = scene->MutableCell(x, z);
            cell->square = square;
            cell->status = ArchiveStatus::Ready;
            squares.push_back(square);
        }
        screen = std::make_unique<ScreenRenderer>(nullptr, nullptr, nullptr, nullptr, nullptr);
        ScreenFrameServices& services = screen->FrameServices();
        services.currentScene = [this]() -> WorldScene* { return scene.get(); };
        services.progress = [this] { return progress; };
    }
    void TearDown() override
    {
        screen.reset();
        squares.clear();
        scene->Reset();
        scene.reset();
        SceneNodeRegistry::Destroy();
    }
    // Marks 1..5 (and the top bit on the last, so that a 32-bit clear would show).
    void Mark()
    {
        uint64_t mark = 1;
        for (const std::shared_ptr<MapSquare>& square : squares) square->frameMark = mark++;
        squares.back()->frameMark |= 0x8000000000000000ull;
    }
    std::vector<uint64_t> Marks() const
    {
        std::vector<uint64_t> marks;
        for (const std::shared_ptr<MapSquare>& square : squares) marks.push_back(square->frameMark);
        return marks;
    }

    std::shared_ptr<WorldScene> scene;
    std::vector<std::shared_ptr<MapSquare>> squares;
    std::unique_ptr<ScreenRenderer> screen;
    FrameProgress progress;
};

TEST_F(ScreenFrameMark, AWarmUpFrameClearsEverySquaresMarkAndNoOtherFrameDoes)
{
    const std::vector<uint64_t> marked{1, 2, 3, 4, 0x8000000000000005ull};
    const std::vector<uint64_t> cleared(5, 0);
    const struct {
        const char* name;
        bool messageShown, preloadActive, areaLoading;
        bool warmsUp;
    } cases[] = {
        {"loading message", true, false, false, true},
        {"loading message during the preload", true, true, true, true},
        {"area loading after the preload", false, false, true, true},
        {"area loading during the preload", false, true, true, false},
        {"area loaded", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mark();
        ASSERT_EQ(Marks(), marked);
        screen->m_loadingMessageShown = c.messageShown;
        progress.worldPreloadActive = c.preloadActive;
        progress.worldAreaLoading = c.areaLoading;
        screen->RenderFrame(1.0f / 60.0f);
        EXPECT_EQ(Marks(), c.warmsUp ? cleared : marked);
    }
}

}  // namespace
}  // namespace mrv
