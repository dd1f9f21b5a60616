// Custom cursors through the interface manager: cursor records and their sprites from a
// definition set the content packer wrote, served by the loopback content server to a real
// definition manager; the cursor of a real window read back from the X server with
// XFixesGetCursorImage once the pointer is inside the window. Outside the root interface's area
// (smaller than the window here) the system cursor shows.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/GraphicsApp.h"
#include "app/input/Input.h"
#include "app/input/InputLayer.h"
#include "app/input/MouseCapture.h"
#include "app/tests/GuiTestSupport.h"
#include "app/window/OpenGLView.h"
#include "app/window/Window.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/config/DefinitionLists.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Interface.h"
#include "client/ui/tests/WindowTestApp.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#undef None
#undef Bool
#undef Status

namespace mrv {
namespace {

const std::vector<std::string>& CursorFixtures()
{
    static const std::vector<std::string> names = {"cursor_origin", "cursor_beyond",       "cursor_offset",
                                                   "cursor_held",   "cursor_missing",      "cursor_none",
                                                   "cursor_offset_large", "cursor_hotspot_only"};
    return names;
}
int32_t IdOf(const char* name) { return test::FixtureId(CursorFixtures(), name); }

// Sprite 250: an 8 x 6 frame at (0, 0) of its canvas; 251: a 6 x 5 frame at (3, 2) of a
// 12 x 10 canvas; 252: the same as 250, held back. Every pixel opaque.
constexpr uint32_t kPalette[3] = {0xFF2010, 0x10C040, 0x2040FF};
std::string Indices(int32_t width, int32_t height)
{
    std::string hex;
    char b[4];
    for (int32_t i = 0; i < width * height; ++i) {
        std::snprintf(b, sizeof b, "%02x", 1 + (i % 3));
        hex += b;
    }
    return hex;
}
std::string PaletteSprite(int32_t id, int32_t canvasW, int32_t canvasH, int32_t left, int32_t top, int32_t w,
                          int32_t h)
{
    return "{\"id\": " + std::to_string(id) + ", \"files\": [{\"sprite\": {\"layout\": \"palette\", \"canvas\": [" +
           std::to_string(canvasW) + ", " + std::to_string(canvasH) +
           "], \"palette\": [\"ff2010\", \"10c040\", \"2040ff\"], \"frames\": [{\"left\": " + std::to_string(left) +
           ", \"top\": " + std::to_string(top) + ", \"width\": " + std::to_string(w) + ", \"height\": " +
           std::to_string(h) + ", \"indices\": \"" + Indices(w, h) + "\"}]}}]}";
}

std::string Manifest()
{
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    const std::string last = test::GroupJson(83, test::EmptyRecords(3));
    const std::string polled = test::ArchiveJson(8, {test::GroupJson(0, {{0, "00"}})});
    const size_t cursorsAt = manifest.find(last);
    const size_t spritesAt = manifest.find(polled);
    if (cursorsAt == std::string::npos || spritesAt == std::string::npos) return std::string();
    manifest.replace(spritesAt, polled.size(),
                     "{\"id\": 8, \"groups\": [" + PaletteSprite(250, 8, 6, 0, 0, 8, 6) + ", " +
                         PaletteSprite(251, 12, 10, 3, 2, 6, 5) + ", " + PaletteSprite(252, 8, 6, 0, 0, 8, 6) + "]}");
    manifest.replace(cursorsAt, last.size(), last + ", " + test::FixtureGroup(33, CursorFixtures()));
    return manifest;
}

using WindowApp = test::WindowTestApp;

// The root area is the back buffer this host names, in interface units (UI scale 1); the mouse
// is the capture the window's input feeds.
class RootAreaHost final : public IInterfaceHost {
public:
    static constexpr int32_t kRootWidth = 100;
    static constexpr int32_t kRootHeight = 80;
    MouseCapture* Mouse() const override { return mouse; }
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = kRootWidth;
        height = kRootHeight;
        return true;
    }
    MouseCapture* mouse = nullptr;
};

GroupTable PackedInterface()
{
    GroupTable table;
    table.groups.resize(2);
    for (int32_t f = 0; f < 5; ++f) {
        std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/igroup1_" + std::to_string(f) + ".dat",
                         std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        PacketT packet(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.Data());
        table.groups[1].push_back(std::move(packet));
    }
    return table;
}

struct ShownCursor {
    int32_t width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<uint32_t> argb;
    bool operator==(const ShownCursor&) const = default;
};

class CursorUpdates : public test::VideoSuite {
protected:
    static void SetUpTestSuite()
    {
        test::VideoSuite::SetUpTestSuite();
        const std::string manifest = Manifest();
        ASSERT_FALSE(manifest.empty()) << "the definition set no longer holds the groups replaced here";
        std::string log;
        s_root = test::PackDefinitionSet(manifest, &log);
        ASSERT_FALSE(s_root.empty()) << log;
    }

    void Start(const std::vector<std::string>& switches = {})
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(served.Start(s_root, switches));
        ASSERT_TRUE(served.store->TickUntil([&] {
            served.manager->Update();
            return served.manager->IsLoadingComplete();
        }, 30000));
        WindowInitParams params;
        params.width = 160;
        params.height = 120;
        params.title = "mrv cursor " + std::to_string(::getpid());
        app.SetWindow(std::make_unique<Window>(&app, params));
        view = OpenGLView::Create(app.GetWindow(), &app.input);
        app.GetWindow()->SetView(view);
        app.SetView(view);
        const std::string xid = test::FindXWindow(params.title);
        ASSERT_FALSE(xid.empty());
        ASSERT_TRUE(test::RunOk({"xdotool", "mousemove", "--window", xid, "40", "30"}));
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int event = 0, error = 0;
        ASSERT_TRUE(XFixesQueryExtension(display, &event, &error));
        test::PumpFor(50);
        system = Shown();
        interfaces.SetCursorSources(served.manager.get(), &app);
    }
    void TearDown() override
    {
        interfaces.SetCursorSources(nullptr, nullptr);
        interfaces.SetRootInterfaceId(-1);

        if (display != nullptr) XCloseDisplay(display);
        if (app.GetWindow() != nullptr) app.GetWindow()->SetView(nullptr);
        app.SetView(nullptr);
        view.reset();
        app.SetWindow(nullptr);
        test::PumpFor(20);
    }

    ShownCursor Shown()
    {
        ShownCursor out;
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        if (image == nullptr) return out;
        out.width = image->width;
        out.height = image->height;
        out.hotX = image->xhot;
        out.hotY = image->yhot;
        for (int32_t i = 0; i < out.width * out.height; ++i) out.argb.push_back(uint32_t(image->pixels[i]));
        XFree(image);
        return out;
    }
    // The cursor the frame makes: width x height of the palette colours in turn.
    static ShownCursor Expected(int32_t width, int32_t height, int32_t hotX, int32_t hotY)
    {
        ShownCursor out{width, height, hotX, hotY, {}};
        for (int32_t i = 0; i < width * height; ++i) out.argb.push_back(0xFF000000u | kPalette[i % 3]);
        return out;
    }
    // Updates (ticking the store) until the X server shows the wanted cursor.
    bool ShowsAfterUpdates(int32_t id, const ShownCursor& wanted)
    {
        return test::PumpUntil([&] {
            served.store->Tick();
            interfaces.UpdateCursor(id);
            return Shown() == wanted;
        });
    }

    static inline std::string s_root;
    // The mouse the window's input feeds once a test makes its layer the base (outliving the
    // application that holds the layer).
    InputLayer layer;
    UiScaleState scale;
    MouseCapture mouse{layer, scale};
    test::ServedDefinitions served;
    WindowApp app;
    std::shared_ptr<OpenGLView> view;
    Display* display = nullptr;
    ShownCursor system;
    RootAreaHost host;
    InterfaceManager interfaces{nullptr, &host};
};

TEST_F(CursorUpdates, HotSpotsAreClampedAndCorrectedByTheFrameOffsets)
{
    Start();
    EXPECT_EQ(interfaces.CurrentCursor(), -1);
    struct Case {
        const char* record;
        ShownCursor shown;
    };
    const Case cases[] = {
        {"cursor_origin", Expected(8, 6, 0, 0)},        // (0, 0): the frame's top-left
        // (200, 100): the frame's width and height, which the window system puts on the last pixel
        {"cursor_beyond", Expected(8, 6, 7, 5)},
        {"cursor_offset", Expected(6, 5, 2, 2)},        // (5, 4) less the offsets (3, 2)
        {"cursor_offset_large", Expected(6, 5, 0, 0)},  // (1, 1) less (3, 2): raised to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_TRUE(ShowsAfterUpdates(IdOf(c.record), c.shown));
        EXPECT_EQ(interfaces.CurrentCursor(), IdOf(c.record));
    }
    EXPECT_TRUE(ShowsAfterUpdates(-1, system)) << "-1 restores the system cursor";
    EXPECT_EQ(interfaces.CurrentCursor(), -1);
}

TEST_F(CursorUpdates, TheSameIdAgainDoesNothing)
{
    Start();
    const int32_t id = IdOf("cursor_origin");
    ASSERT_TRUE(ShowsAfterUpdates(id, Expected(8, 6, 0, 0)));
    // Behind the manager's back: the same id again must not put the image back.
    view->ClearCursorImage();
    ASSERT_TRUE(test::PumpUntil([&] { return Shown() == system; }));
    for (int i = 0; i < 10; ++i) interfaces.UpdateCursor(id);
    test::PumpFor(100);
    EXPECT_EQ(Shown(), system);
    EXPECT_EQ(interfaces.CurrentCursor(), id);
}

TEST_F(CursorUpdates, APendingSpriteLeavesCursorAndIdAndALaterCallAppliesIt)
{
    Start({"--hold", "8/252"});
    const int32_t origin = IdOf("cursor_origin");
    ASSERT_TRUE(ShowsAfterUpdates(origin, Expected(8, 6, 0, 0)));
    const int32_t held = IdOf("cursor_held");
    ASSERT_TRUE(test::PumpUntil([&] {
        served.store->Tick();
        interfaces.UpdateCursor(held);
        return served.content.Has("fault hold 8/252");
    }));
    for (int i = 0; i < 30; ++i) {
        served.store->Tick();
        interfaces.UpdateCursor(held);
        test::PumpFor(2);
    }
    EXPECT_EQ(interfaces.CurrentCursor(), origin);
    EXPECT_EQ(Shown(), Expected(8, 6, 0, 0));
    ASSERT_EQ(kill(served.content.Pid(), SIGUSR1), 0);
    EXPECT_TRUE(ShowsAfterUpdates(held, Expected(8, 6, 1, 1)));
    EXPECT_EQ(interfaces.CurrentCursor(), held);
}

TEST_F(CursorUpdates, AMissingSpriteOrNoSpriteBecomesTheCurrentId)
{
    Start();
    const int32_t origin = IdOf("cursor_origin");
    ASSERT_TRUE(ShowsAfterUpdates(origin, Expected(8, 6, 0, 0)));
    const int32_t missing = IdOf("cursor_missing");
    ASSERT_TRUE(test::PumpUntil([&] {
        served.store->Tick();
        interfaces.UpdateCursor(missing);
        return interfaces.CurrentCursor() == missing;
    }));
    test::PumpFor(50);
    EXPECT_EQ(Shown(), Expected(8, 6, 0, 0)) << "the cursor stays as it was";
    // A record without op 1: sprite -1, the system cursor.
    const int32_t none = IdOf("cursor_none");
    EXPECT_TRUE(ShowsAfterUpdates(none, system));
    EXPECT_EQ(interfaces.CurrentCursor(), none);
}

// The pointer moved by the X server over a window larger than the root area: outside it the
// system cursor, back inside the custom one again.
TEST_F(CursorUpdates, OutsideTheRootAreaTheSystemCursorShowsAndInsideTheCustomOneAgain)
{
    Start();
    app.input.SetBaseLayer(&layer);
    host.mouse = &mouse;
    GroupTable groups = PackedInterface();
    interfaces.CreateInterfaceList(&groups, nullptr);
    interfaces.SetRootInterfaceId(1);
    interfaces.LoadRootInterface();
    ASSERT_TRUE(interfaces.RootInterface()) << "the packer's interface loads";
    const std::string xid = test::FindXWindow("mrv cursor " + std::to_string(::getpid()));
    ASSERT_FALSE(xid.empty());
    const int32_t id = IdOf("cursor_origin");
    const ShownCursor custom = Expected(8, 6, 0, 0);
    // Where the pointer goes (window pixels), and what shows there.
    struct Step {
        const char* where;
        int32_t x, y;
        bool inside;
    };
    const Step steps[] = {
        {"inside", 50, 35, true},
        {"right of the root area", RootAreaHost::kRootWidth + 20, 30, false},
        {"back inside", 40, 30, true},
        {"below the root area", 40, RootAreaHost::kRootHeight + 10, false},
        {"on the last column inside", RootAreaHost::kRootWidth - 1, 30, true},
        {"on the first column outside", RootAreaHost::kRootWidth, 30, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.where);
        ASSERT_TRUE(test::RunOk({"xdotool", "mousemove", "--window", xid, std::to_string(step.x),
                                 std::to_string(step.y)}));
        ASSERT_TRUE(test::PumpUntil([&] {
            float x = 0.0f, y = 0.0f;
            mouse.GetRawPosition(x, y);
            return x == float(step.x) && y == float(step.y);
        })) << "the move reached the mouse capture";
        EXPECT_TRUE(ShowsAfterUpdates(id, step.inside ? custom : system));
        EXPECT_EQ(interfaces.CurrentCursor(), step.inside ? id : -1);
    }
    host.mouse = nullptr;
}

}  // namespace
}  // namespace mrv
