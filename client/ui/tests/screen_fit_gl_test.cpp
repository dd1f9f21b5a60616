// Screen-fit layout at a UI scale of 1.5 through the UI scaler of a scene renderer on a Mesa
// device: the component's size moves by the scaled back buffer minus the root size, as the
// screen_fit_expected.py script of the layout formulas computes from the scaler's factor.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "CacheTestSupport.h"
#include "client/renderer/SceneRenderer.h"
#include "client/text/UiRenderParts.h"
#include "client/text/UiScaler.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"

namespace mrv {
namespace {

// Lays out one window-scaled component for three back buffer sizes and compares its size with what
// a Python script computes. The host passes the renderer's back buffer size and scaler to the
// interface manager. It borrows the renderer, so the fixture sets that pointer before any layout
// runs. The scaler's ratio is read after its update and handed to the script, so both sides work
// from the same factor.
class ScalerHost final : public IInterfaceHost {
public:
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = renderer->BackBufferWidth();
        height = renderer->BackBufferHeight();
        return true;
    }
    const UiScaler* Scaler() const override { return GetUiScaler(*renderer); }
    SceneRenderer* renderer = nullptr;
};

// The result holds, in order, the width change, the height, the root width and the root height.
std::vector<int32_t> Expected(int32_t backW, int32_t backH, float ratio, int32_t w, int32_t h)
{
    // The ratio travels as its bit pattern, so no decimal rounding creeps in: 1.5f is sent as
    // 1069547520.
    uint32_t bits = 0;
    std::memcpy(&bits, &ratio, sizeof bits);
    const std::string command = std::string("python3 ") + MRV_SCREEN_FIT_SCRIPT + " " + std::to_string(backW) + " " +
                                std::to_string(backH) + " " + std::to_string(bits) + " " + std::to_string(w) + " " +
                                std::to_string(h);
    // Zeros remain if the script cannot start or prints nothing, and the root size comparison then
    // fails.
    std::vector<int32_t> out(4, 0);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[128] = {};
    if (fgets(line, sizeof line, pipe) != nullptr) std::istringstream(line) >> out[0] >> out[1] >> out[2] >> out[3];
    pclose(pipe);
    return out;
}

class ScreenFitLayout : public test::CacheTest {
protected:
    void SetUp() override
    {
        StartDevice(true);
        renderer = std::make_unique<SceneRenderer>(nullptr, std::array<ArchiveInfo*, SceneRenderer::kArchiveRecords>{}, 0, 1, 1);
        InstallUiRenderParts(*renderer);
        host.renderer = renderer.get();
    }
    void TearDown() override
    {
        // The renderer goes before the base fixture's teardown; the host's pointer is not used
        // after this.
        renderer.reset();
        test::CacheTest::TearDown();
    }

    std::unique_ptr<SceneRenderer> renderer;
    ScalerHost host;
};

TEST_F(ScreenFitLayout, AtScaleOnePointFiveTheSizeMovesByTheScaledScreenLessTheRoot)
{
    // Not every size divides evenly by 1.5, for example 1601 / 1.5 = 1067.33, so rounding matters
    // too.
    for (const auto& [backW, backH] : {std::pair{1500, 1000}, std::pair{1601, 1203}, std::pair{1999, 1333}}) {
        m_main->SetSurfaceSize(backW, backH);
        UiScaler* scaler = GetUiScaler(*renderer);
        ASSERT_NE(scaler, nullptr);
        // The scale is a percentage, and the surface size is set before it is applied.
        scaler->SetPendingInterfaceScale(150);
        scaler->ApplyPendingInterfaceScale();
        scaler->Update();
        ASSERT_NEAR(scaler->Scale(), 1.5f, 0.01f) << backW;

        InterfaceManager manager(nullptr, &host);
        auto component = std::make_shared<TextComponent>(nullptr, 0);
        component->scaleToWindow = 1;
        component->widthMode = 1;
        component->heightMode = 0;
        component->baseWidth = 20;
        component->baseHeight = 30;
        component->baseX = 4;
        component->baseY = 5;
        int32_t rootW = 0;
        int32_t rootH = 0;
        manager.RootSize(rootW, rootH);
        manager.LayoutSlots({{0, component}}, rootW, rootH, false);
        // Width 0 makes the script return the width change alone, while height 30 comes back
        // already adjusted.
        const std::vector<int32_t> expected = Expected(backW, backH, scaler->Ratio(), 0, 30);
        EXPECT_EQ((std::vector<int32_t>{rootW, rootH}), (std::vector<int32_t>{expected[2], expected[3]})) << backW;
        // Width mode 1 subtracts the base width from the root: a root of 1000 gives 980 before the
        // change is added.
        EXPECT_EQ(component->width, rootW - 20 + expected[0]) << backW;
        EXPECT_EQ(component->height, expected[1]) << backW;
        EXPECT_EQ((std::pair{component->x, component->y}), (std::pair{4, 5})) << "the scaled screen starts at 0";
    }
}

}  // namespace
}  // namespace mrv
