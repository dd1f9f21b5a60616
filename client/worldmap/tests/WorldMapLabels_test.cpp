// The world-map component over a view that is still loading: the bar and the loading text of the
// client's language in the font the client names for the labels, read back and compared with
// labels_expected.py (the bar from the rectangle and load state, the text's ink from FreeType's
// glyphs of the standard set's font).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/scene/MapModules.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/worldmap/tests/ServedWorldMapView.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using test::ServedView;

// The language and label font the component asks the client for.
class LabelServices final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return nullptr; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    int32_t ComponentLanguage() override { return language; }
    int32_t ComponentWorldMapLabelFont() override { return font; }

    int32_t language = 0;
    int32_t font = -1;
};

LabelServices g_services;

// The test's client: only ever handed to the services lookup below, never used as a client.
ClientApp* const kClient = reinterpret_cast<ClientApp*>(&g_services);

IComponentServices* ServicesOf(ClientApp* client) { return client == kClient ? &g_services : nullptr; }

using Box = std::array<int32_t, 4>;  // x0, y0, x1, y1 (exclusive), y downwards
constexpr Box kNone{0, 0, 0, 0};

// A folder of this process's own for the script's font tables (removed at exit).
const std::string& ScratchDir()
{
    static const std::string dir = [] {
        const std::string made = test::MakeTempDirRemovedAtExit("mrv_labels");
        return made.empty() ? ::testing::TempDir() : made;
    }();
    return dir;
}

// The frame, fill and ink boxes of the script for the rectangle, state, language and font.
std::array<Box, 3> Expected(const std::array<int32_t, 4>& rect, int32_t state, int32_t language, int32_t font)
{
    std::ostringstream command;
    command << "/usr/bin/python3 -B " << MRV_TEST_SOURCE_DIR << "/tests/labels_expected.py " << ScratchDir();
    for (int32_t v : rect) command << ' ' << v;
    command << ' ' << state << ' ' << language << ' ' << font;
    int status = -1;
    std::istringstream out(test::RunCommand(command.str(), &status));
    EXPECT_EQ(status, 0) << command.str();
    std::array<Box, 3> boxes{kNone, kNone, kNone};
    for (std::string line; std::getline(out, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        Box b = kNone;
        if (!(words >> b[0] >> b[1] >> b[2] >> b[3])) b = kNone;
        if (head == "frame") boxes[0] = b;
        if (head == "fill") boxes[1] = b;
        if (head == "ink") boxes[2] = b;
    }
    return boxes;
}

class WorldMapLabels : public ServedView {
protected:
    void SetUp() override
    {
        ServedView::SetUp();
        RegisterComponentServices(&ServicesOf);
    }
    void TearDown() override
    {
        RegisterComponentServices(nullptr);
        ServedView::TearDown();
    }
    std::vector<test::Pixel> DrawComponent(WorldMapComponent& component)
    {
        for (int i = 0; i < 3; ++i) {
            harness->Tick();
            Frame([&](Batch2D& b) {
                b.FillRect(0, 0, test::kSize, test::kSize, 0x00FF00FFu, true);
                ComponentDrawArgs args;
                args.batch = &b;
                args.x = kRect[0];
                args.y = kRect[1];
                component.Draw(args);
            });
        }
        return Pixels();
    }
    static constexpr std::array<int32_t, 4> kRect{4, 4, 250, 200};
};

// The read-back (bottom row first) at batch coordinates.
test::Pixel Top(const std::vector<test::Pixel>& pixels, int32_t x, int32_t y)
{
    return test::At(pixels, test::kSize, x, test::kSize - 1 - y);
}

bool Same(const test::Pixel& a, const test::Pixel& b)
{
    for (size_t k = 0; k < 3; ++k) {
        if (std::abs(int32_t(a[k]) - int32_t(b[k])) > 1) return false;
    }
    return true;
}

using Rgb = std::array<uint8_t, 3>;
Rgb RgbOf(const test::Pixel& p) { return {p[0], p[1], p[2]}; }

TEST_F(WorldMapLabels, TheComponentDrawsTheBarAndTheLanguagesTextInTheClientsLabelFont)
{
    Serve({"--hold", "23/4"});
    if (HasFatalFailure()) return;
    view->SetMap(0, -1, -1, false);
    ASSERT_TRUE(StepUntil(7));
    WorldMapView* shown = view.get();
    WorldMapModule module(nullptr);
    module.SetViewMaker([&] { return std::move(view); });
    ASSERT_EQ(module.CreateWorldMapView(), shown);
    WorldMapComponent component(nullptr, 1400);
    component.client = kClient;
    component.worldMap = &module;
    component.width = kRect[2];
    component.height = kRect[3];

    // Without a label font: the bar alone, where the script puts it.
    g_services.language = 0;
    g_services.font = -1;
    const std::vector<test::Pixel> bare = DrawComponent(component);
    const std::array<Box, 3> bar = Expected(kRect, shown->loadState, 0, -1);
    const Box frame = bar[0], fill = bar[1];
    ASSERT_EQ(bar[2], kNone);
    const Rgb red{0x8C, 0x11, 0x11}, black{0, 0, 0}, green{0, 255, 0};
    EXPECT_EQ(RgbOf(Top(bare, fill[2] - 1, 100)), red) << "the fill's last column";
    EXPECT_EQ(RgbOf(Top(bare, fill[2] + 2, 100)), black) << "the gap after the fill";
    EXPECT_EQ(RgbOf(Top(bare, fill[2] + 2, frame[1])), red) << "the frame's top row";
    EXPECT_EQ(RgbOf(Top(bare, fill[2] + 2, frame[1] + 1)), red);
    EXPECT_EQ(RgbOf(Top(bare, fill[2] + 2, frame[1] + 2)), black);
    EXPECT_EQ(RgbOf(Top(bare, fill[2] + 2, frame[3] - 1)), red) << "the frame's bottom row";
    EXPECT_EQ(RgbOf(Top(bare, 128, frame[1] - 1)), black) << "the component is black around it";
    EXPECT_EQ(RgbOf(Top(bare, kRect[0], kRect[1])), black);
    EXPECT_EQ(RgbOf(Top(bare, kRect[0] - 1, kRect[1])), green) << "and nothing beyond it";
    EXPECT_EQ(RgbOf(Top(bare, kRect[0] + kRect[2], 100)), green);

    struct Case {
        int32_t language;
        int32_t font;
    };
    const Case cases[] = {
        {0, 0},  // "Loading..." in DejaVu Sans 12
        {3, 0},  // "Carregando..."
        {6, 3},  // "Cargando..." in DejaVu Sans 16
        {2, 1},  // "Chargement en cours..." in DejaVu Sans Bold 12
        {1, 2},  // "Lade..." in DejaVu Sans Mono 12
        {4, 0},  // an empty text
        {9, 0},  // past the table: empty too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("language " + std::to_string(c.language) + ", font " + std::to_string(c.font));
        ASSERT_TRUE(harness->TickUntil([&] { return fonts->GetFont(c.font, nullptr) != nullptr; }));
        g_services.language = c.language;
        g_services.font = c.font;
        const std::vector<test::Pixel> drawn = DrawComponent(component);
        const Box ink = Expected(kRect, shown->loadState, c.language, c.font)[2];
        // The text's ink: every pixel that differs from the bare bar.
        Box found = kNone;
        bool any = false;
        for (int32_t y = 0; y < test::kSize; ++y) {
            for (int32_t x = 0; x < test::kSize; ++x) {
                if (Same(Top(drawn, x, y), Top(bare, x, y))) continue;
                found = any ? Box{std::min(found[0], x), std::min(found[1], y), std::max(found[2], x + 1),
                                  std::max(found[3], y + 1)}
                            : Box{x, y, x + 1, y + 1};
                any = true;
            }
        }
        if (ink == kNone) {
            EXPECT_FALSE(any) << "no text drawn";
            continue;
        }
        ASSERT_TRUE(any) << "the text is drawn";
        // Within a pixel of the script's ink box on every side (the edges' faint coverage).
        for (size_t k = 0; k < 4; ++k) EXPECT_LE(std::abs(found[k] - ink[k]), 1) << "side " << k;
    }

    // Loaded, the component draws the map instead (the map's background, no bar).
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(test::WaitFor([&] {
        harness->Tick();
        definitions->Update();
        shown->Update(player, nullptr, includeRestricted);
        return shown->loadState == WorldMapView::kLoaded;
    }, 20000));
    const std::vector<test::Pixel> loaded = DrawComponent(component);
    EXPECT_NE(RgbOf(Top(loaded, fill[2] - 1, 100)), red);
}

}  // namespace
}  // namespace mrv
