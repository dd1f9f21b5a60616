// The engine commands over a real render device and real debug overlays: the overlay switches
// on the panels' flags, and renderer's lines against the strings this test reads from GL itself.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "client/dev/console/GameConsole.h"
#include "client/dev/overlays/DebugOverlays.h"
#include "client/dev/overlays/FpsCounterDisplay.h"
#include "core/time/FrameTimer.h"
#include "client/dev/tests/GameConsoleTestHost.h"
#include "client/dev/widgets/tests/WidgetTestSupport.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

// Drives a GameConsole through typed commands and server request codes, with the answers coming
// from a real render device and a real DebugOverlays. SetUp builds the overlays, points the host
// at them and then makes the console on that host; TearDown takes them apart in the opposite
// order. Run submits one line and returns what it printed, and Visible gives the ids of the shown
// panels. State carries over between the steps of a test, so each expected row depends on the
// commands before it.
class GameConsoleEngineTest : public test::WidgetFixture {
protected:
    void SetUp() override {
        test::WidgetFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // test the code below would go on to use a renderer that may not be there.
        if (HasFatalFailure()) return;
        m_overlays = std::make_shared<DebugOverlays>(m_input, *m_renderer, m_text, false);
        // Only panel 5 gets true as its third argument, and no step below expects it among the
        // visible ids, not even after displayfpsfull.
        for (int32_t id : {1, 5, 8, 10, 19}) {
            m_overlays->AddDisplay(std::make_shared<DebugDisplay>(m_overlays.get(), id, id == 5));
        }
        m_host.overlays = m_overlays.get();
        // The device is looked up on each call, and both a missing device and a null description
        // come back as false.
        m_host.device = [](uint32_t kind, std::string& text) {
            RenderDevice_OGL* device = GetRenderDevice();
            return device && device->GetDescription(text, kind) != nullptr;
        };
        m_console = std::make_unique<GameConsole>(&m_host);
        m_console->OnMainStateChange(0, 10);
    }
    void TearDown() override {
        m_console.reset();
        m_overlays.reset();
        // This flag is static and displayfpssmall leaves it false, so it would otherwise carry
        // over into later tests in the same process.
        DebugDisplay::s_showGraphs = true;
        test::WidgetFixture::TearDown();
    }
    std::vector<std::string> Run(const std::string& line) {
        const size_t before = m_console->CopyOutput().size();
        {
            auto lock = m_console->Lock();
            m_console->InputLine().SetText(line);
            m_console->SubmitLine(nullptr, -1);
        }
        std::vector<std::string> out;
        const std::vector<ConsoleLine> all = m_console->CopyOutput();
        // The first new line is left out. With 3 lines before and 8 after, indexes 4 to 7 are
        // returned and index 3 is dropped.
        for (size_t i = before + 1; i < all.size(); ++i) {
            EXPECT_EQ(all[i].type, 2) << all[i].text;
            out.push_back(all[i].text);
        }
        return out;
    }
    std::vector<int32_t> Visible() const {
        std::vector<int32_t> ids;
        for (const auto& display : m_overlays->Displays()) {
            if (display->m_visible) ids.push_back(display->m_id);
        }
        return ids;
    }

    // Declared before the console and so destroyed after it, because the console holds this
    // object's address.
    TestHost m_host;
    std::shared_ptr<DebugOverlays> m_overlays;
    std::unique_ptr<GameConsole> m_console;
};

TEST_F(GameConsoleEngineTest, OverlaySwitchesSetThePanelsAndFlipTheOverlays) {
    struct Step {
        const char* command;
        bool enabled;
        std::vector<int32_t> visible;
        bool graphs;
        bool hoverExpand;
    };
    // Every command flips m_enabled, whichever panels it selects: displayfpsfull switches off what
    // displayfpssmall switched on, yet still sets the panels, graphs and hover flag.
    const Step steps[] = {
        {"displayfps", true, {1, 8, 10, 19}, true, false},
        {"displayfps", false, {1, 8, 10, 19}, true, false},
        {"displayfpssmall", true, {1}, false, false},
        {"displayfpsfull", false, {1, 8, 10, 19}, true, true},
        {"displayfpsfull", true, {1, 8, 10, 19}, true, true},
        {"displayfpssmall", false, {1}, false, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Run(s.command), std::vector<std::string>{}) << s.command;
        EXPECT_EQ(m_overlays->m_enabled, s.enabled) << s.command;
        EXPECT_EQ(Visible(), s.visible) << s.command;
        EXPECT_EQ(DebugDisplay::s_showGraphs, s.graphs) << s.command;
        EXPECT_EQ(m_overlays->m_hoverExpand, s.hoverExpand) << s.command;
    }
}

TEST_F(GameConsoleEngineTest, ServerRequestsSwitchTheOverlaysAndPrintTheFrameRate) {
    // A second 13 leaves the overlays on, so it sets rather than flips. 20 switches them off, and
    // 0, 14, 21 and 65535 leave the state as it was.
    const struct {
        int32_t code;
        bool enabled;
    } steps[] = {{13, true}, {13, true}, {0, true}, {14, true}, {20, false}, {21, false}, {65535, false}, {13, true}};
    for (const auto& s : steps) {
        m_console->HandleServerRequest(s.code);
        EXPECT_EQ(m_overlays->m_enabled, s.enabled) << s.code;
    }
    EXPECT_TRUE(m_console->CopyOutput().empty());
    // 19 prints the main thread's frame rate, not the render thread's.
    FrameTimer* render = RenderThreadFrameStats();
    ASSERT_NE(render, nullptr);
    render->fps = 31.2f;
    FrameTimer mainFrames;
    // The two rates differ so that the printed text shows which timer was read, and 58.9 must come
    // out cut to 58, not rounded to 59.
    mainFrames.fps = 58.9f;
    m_host.mainFrames = &mainFrames;
    m_console->HandleServerRequest(19);
    // mainFrames is a local of this test, while the host lives on until the fixture is destroyed.
    m_host.mainFrames = nullptr;
    ASSERT_EQ(m_console->CopyOutput().size(), 1u);
    EXPECT_EQ(m_console->CopyOutput()[0].text, "58");
}

TEST_F(GameConsoleEngineTest, RendererPrintsTheDeviceStringsAndItsExtensionsInColumns) {
    auto text = [](GLenum name) { return std::string(reinterpret_cast<const char*>(glGetString(name))); };
    std::vector<std::string> names;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i))));
    ASSERT_GT(names.size(), 3u);
    std::vector<std::string> expected = {"Backend: OpenGL  (CGL)", "Name: " + text(GL_VERSION),
                                         "Vendor: " + text(GL_VENDOR), "Renderer: " + text(GL_RENDERER)};
    // The heading takes the first cell. Four extensions make five cells, padded with three blanks
    // to eight, which gives two rows.
    std::vector<std::string> cells = {"Capabilities:"};
    cells.insert(cells.end(), names.begin(), names.end());
    while (cells.size() % 4 != 0) cells.push_back(" ");
    for (size_t i = 0; i < cells.size(); i += 4) {
        expected.push_back(cells[i] + "\x08" + cells[i + 1] + "\x08" + cells[i + 2] + "\x08" + cells[i + 3]);
    }
    EXPECT_EQ(Run("renderer"), expected);
}

}  // namespace
}  // namespace mrv
