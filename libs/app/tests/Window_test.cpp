// The game window on a real X display with a window manager: creation from parameters and
// saved placement, minimum size, menus, delegate reports and closing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "GuiTestSupport.h"
#include "app/BaseApp.h"
#include "app/input/Input.h"
#include "app/window/OpenGLView.h"
#include "app/window/Window.h"
#include "core/image/Image.h"
#include "core/image/Png.h"
#include "core/thread/Thread.h"
#include "platform/Video.h"

using namespace mrv;
using namespace mrv::test;

namespace {

// Plays two parts for the tests below: it is the application a Window is given first and the
// geometry listener given last. A window that gets nullptr or nothing as its listener leaves
// geometryReports alone.
class TestApp : public BaseApp, public IWindowGeometryListener {
public:
    Input input;
    InputLayer layer;
    // The tests read this count before they act and then look for growth, so reports made while a
    // window opens do not matter.
    std::atomic<int> geometryReports{0};
    // Both members are already built when the body runs, so the layer whose address is handed over
    // exists.
    TestApp() { input.SetBaseLayer(&layer); }
    void OnFrame() override {}
    Input* GetInput() override { return &input; }
    void OnWindowGeometryChanged(Window&) override { ++geometryReports; }
};

struct XGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window's geometry as the X server reports it (xwininfo, not our code).
XGeometry QueryXGeometry(const std::string& xid) {
    XGeometry g;
    ToolResult r = RunTool({"xwininfo", "-id", xid});
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // Each line is tried against all four labels, and a label that is not in it leaves its
        // value alone. If the tool prints nothing usable, the geometry therefore stays all zeros.
        // The search is case-sensitive, so the "Border width:" line is not taken for "Width:".
        auto value = [&](const char* label, int& out) {
            const size_t at = line.find(label);
            if (at != std::string::npos) {
                // atoi skips the blanks after the label and stops at the first non-digit, so
                // "Width: 1280" gives 1280.
                out = std::atoi(line.c_str() + at + strlen(label));
            }
        };
        value("Absolute upper-left X:", g.x);
        value("Absolute upper-left Y:", g.y);
        value("Width:", g.width);
        value("Height:", g.height);
    }
    return g;
}

// Widens each byte to 32 unsigned bits before shifting, so the top byte cannot overflow a signed
// int; the final cast brings back the sign of negative coordinates. Bytes 00 00 05 00 give 1280.
// The offset is not checked: the packet must hold four bytes from there.
int32_t BigEndianAt(const PacketT& packet, size_t offset) {
    const uint8_t* b = packet.Data() + offset;
    return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]));
}

class AppWindow : public VideoSuite {
protected:
    // Leaves the placement unset, so a test that wants a saved one adds it to the result. Titles
    // must differ between windows open at the same time, because the tests find the X window by
    // its title.
    WindowInitParams Params(const std::string& title) {
        WindowInitParams params;
        params.width = 1280;
        params.height = 720;
        params.title = title;
        params.minWidth = 160;
        params.minHeight = 100;
        return params;
    }

    // A fixture member outlives the windows, which are locals of the test bodies and hold its
    // address.
    TestApp app;
};

TEST_F(AppWindow, OpensFromItsParametersAndKeepsItsMinimumSize) {
    Window window(&app, Params("mrv window min"), &app);
    ASSERT_TRUE(window.IsCreated());
    const std::string xid = FindXWindow("mrv window min");
    ASSERT_FALSE(xid.empty());
    // Gives the window manager time to decorate and place the window before the X server is asked
    // about it.
    PumpFor(200);
    XGeometry g = QueryXGeometry(xid);
    EXPECT_EQ(g.width, 1280);
    EXPECT_EQ(g.height, 720);
    // Without a saved placement it opens at the origin, its title bar still on the screen.
    EXPECT_LT(g.x, 20);
    EXPECT_LT(g.y, 60);
    EXPECT_GT(g.y, 0);
    EXPECT_EQ(window.Native()->GetContentRect().width, 1280);

    const int before = app.geometryReports.load();
    // Both sides are under the 160 x 100 minimum, so neither may be granted as asked.
    ASSERT_TRUE(RunOk({"xdotool", "windowsize", xid, "50", "40"}));
    // Waits for any width other than 1280, since the final size is only known to be no less than
    // the minimum. The pump after it lets the size settle before the X server and the window are
    // compared.
    PumpUntil([&] { return window.Native()->GetContentRect().width != 1280; }, 10000);
    PumpFor(200);
    g = QueryXGeometry(xid);
    EXPECT_GE(g.width, 160);
    EXPECT_GE(g.height, 100);
    EXPECT_LT(g.width, 1280);  // the request did shrink it, down to the minimum
    const platform::ScreenRect rect = window.Native()->GetContentRect();
    EXPECT_EQ(rect.width, g.width);
    EXPECT_EQ(rect.height, g.height);
    EXPECT_GT(app.geometryReports.load(), before);
    int32_t w = 0, h = 0;
    window.GetIntSize(w, h);
    EXPECT_EQ(w, g.width);
    EXPECT_EQ(h, g.height);
}

TEST_F(AppWindow, AResizeInvokesTheInstalledLayoutNotificationOnly) {
    Window window(&app, Params("mrv window layout"), &app);
    ASSERT_TRUE(window.IsCreated());
    const std::string xid = FindXWindow("mrv window layout");
    ASSERT_FALSE(xid.empty());
    PumpFor(200);

    std::atomic<int> first{0};
    std::atomic<int> second{0};
    // Once held is reset, the copy captured by the first callable is the sole owner. The weak
    // pointer can then expire only if the swap really destroyed that callable.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> heldByFirst = held;
    window.SwapLayoutNotification([&first, held] { ++first; });
    held.reset();
    // The swap destroys the old callable (its captures go with it) and the new one is the only
    // one called from then on.
    window.SwapLayoutNotification([&second] { ++second; });
    EXPECT_TRUE(heldByFirst.expired());

    ASSERT_TRUE(RunOk({"xdotool", "windowsize", xid, "900", "500"}));
    PumpUntil([&] { return second.load() > 0; }, 10000);
    EXPECT_GT(second.load(), 0);
    EXPECT_EQ(first.load(), 0);

    // The same size again is no layout change; an empty callable makes a later resize do nothing.
    const int seen = second.load();
    // No new size is requested here; pumping on gives a stray notification the chance to show up
    // in the count.
    PumpFor(300);
    EXPECT_EQ(second.load(), seen);
    window.SwapLayoutNotification({});
    ASSERT_TRUE(RunOk({"xdotool", "windowsize", xid, "700", "400"}));
    // With no callable installed the counter cannot tell when this resize has arrived, so the wait
    // watches the native width instead.
    PumpUntil([&] { return window.Native()->GetContentRect().width == 700; }, 10000);
    PumpFor(200);
    EXPECT_EQ(second.load(), seen);
}

// The window's icon property as the X server holds it (xprop): width, height, ARGB pixels.
std::vector<unsigned long> XIcon(const std::string& xid) {
    // The explicit 32c format makes xprop print the property as plain unsigned decimal numbers,
    // which the parser below depends on.
    ToolResult r = RunTool({"xprop", "-id", xid, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
    std::vector<unsigned long> values;
    const size_t eq = r.out.find(" = ");
    // rfind with position 0 is a prefix test. A window without the property prints a different
    // text and yields an empty vector, which no expected icon equals.
    if (r.out.rfind("_NET_WM_ICON(CARDINAL)", 0) != 0 || eq == std::string::npos) return values;
    std::stringstream in(r.out.substr(eq + 3));
    // stoul skips the blank after each comma, so "3, 2, 4294901760" becomes 3, 2, 0xFFFF0000.
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
    return values;
}

TEST_F(AppWindow, TheIconComesFromAPngFileAndRefusesWhatIsNoIcon) {
    Window window(&app, Params("mrv window icon"), &app);
    ASSERT_TRUE(window.IsCreated());
    const std::string xid = FindXWindow("mrv window icon");
    ASSERT_FALSE(xid.empty());

    // 3 x 2: red, green, blue over white, transparent black, half-transparent grey.
    const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                            255, 255, 255, 255, 0, 0, 0, 0, 128, 128, 128, 128};
    Image picture;
    ASSERT_TRUE(picture.Create(3, 2, rgba));
    PacketT png;
    ASSERT_TRUE(EncodePng(png, picture));
    char folder[] = "/tmp/mrv-icon-XXXXXX";
    // mkdtemp writes the generated name over the X characters, so the template has to be a
    // writable array and not a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string good = std::string(folder) + "/icon.png";
    const std::string bad = std::string(folder) + "/bad.png";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the window reads it.
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(png.Data()), std::streamsize(png.Size()));
    std::ofstream(bad) << "no picture";

    EXPECT_TRUE(window.SetIconFromPng(Path(good)));
    // Width and height come first, then the pixels row by row with alpha moved to the top byte:
    // 255, 0, 0, 255 becomes 0xFFFF0000. The grey pixel stays 0x80808080, which shows that colours
    // are not multiplied by alpha.
    const std::vector<unsigned long> expected = {3, 2, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0x00000000,
                                                 0x80808080};
    EXPECT_EQ(XIcon(xid), expected);

    // Nothing that is no icon replaces the one set.
    Image empty, tooWide;
    // One pixel over the limit in width alone is enough for a refusal; the widest icon further
    // down shows that the limit itself is still allowed.
    ASSERT_TRUE(tooWide.Create(Window::kMaxIconSide + 1, 1));
    EXPECT_FALSE(window.SetIcon(empty));
    EXPECT_FALSE(window.SetIcon(tooWide));
    EXPECT_FALSE(window.SetIconFromPng(Path(bad)));
    EXPECT_FALSE(window.SetIconFromPng(Path(std::string(folder) + "/missing.png")));
    EXPECT_EQ(XIcon(xid), expected);

    Image widest;
    ASSERT_TRUE(widest.Create(Window::kMaxIconSide, 1));
    EXPECT_TRUE(window.SetIcon(widest));
    const std::vector<unsigned long> icon = XIcon(xid);
    // Two size values plus one value for each pixel of the single row.
    ASSERT_EQ(icon.size(), 2u + Window::kMaxIconSide);
    EXPECT_EQ(icon[0], unsigned(Window::kMaxIconSide));
    EXPECT_EQ(icon[1], 1u);
    (void)std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

// Moves a window, checks the saved bytes against the X server's own figures, then feeds those
// bytes to a second window and expects the same rectangle.
TEST_F(AppWindow, SavedPlacementIsSixteenBigEndianBytesOfTheContentRect) {
    Window window(&app, Params("mrv window placement"), &app);
    ASSERT_TRUE(window.IsCreated());
    const std::string xid = FindXWindow("mrv window placement");
    ASSERT_FALSE(xid.empty());
    const int before = app.geometryReports.load();
    ASSERT_TRUE(RunOk({"xdotool", "windowmove", "--sync", xid, "300", "200"}));
    // The X server may know of the move before the window does, so the test waits for the
    // listener's report before it saves.
    PumpUntil([&] { return app.geometryReports.load() > before; }, 10000);
    PumpFor(200);
    EXPECT_GT(app.geometryReports.load(), before);

    PacketT placement;
    placement = PacketT(3);  // replaced, not appended to
    window.SaveContentRect(placement);
    ASSERT_EQ(placement.Size(), 16u);
    // Saving leaves the position behind the last byte, which is why the packet is rewound before
    // it is reused below.
    EXPECT_EQ(placement.position, 16u);
    const XGeometry g = QueryXGeometry(xid);
    EXPECT_EQ(BigEndianAt(placement, 0), g.x);
    EXPECT_EQ(BigEndianAt(placement, 4), g.y);
    EXPECT_EQ(BigEndianAt(placement, 8), g.width);
    EXPECT_EQ(BigEndianAt(placement, 12), g.height);
    int32_t cx = 0, cy = 0;
    window.GetContentCentre(cx, cy);
    // Halves are integer divisions: x 300 and width 1280 give a centre of 940.
    EXPECT_EQ(cx, g.x + g.width / 2);
    EXPECT_EQ(cy, g.y + g.height / 2);

    // A window made from that placement opens where this one is.
    WindowInitParams again = Params("mrv window placement 2");
    // Back to the first byte, so that the copy in the parameters is read from x onwards. The first
    // window is still open, hence the second title.
    placement.position = 0;
    again.placement = placement;
    Window restored(&app, again, &app);
    const std::string xid2 = FindXWindow("mrv window placement 2");
    ASSERT_FALSE(xid2.empty());
    PumpFor(300);
    const XGeometry g2 = QueryXGeometry(xid2);
    EXPECT_EQ(g2.width, g.width);
    EXPECT_EQ(g2.height, g.height);
    // The content, not the frame, lands on the saved spot: placements do not creep.
    EXPECT_EQ(g2.x, g.x);
    EXPECT_EQ(g2.y, g.y);
}

// The frame the window manager drew around a window, as it announces it (xprop, not our code).
bool QueryFrameExtents(const std::string& xid, int& left, int& right, int& top, int& bottom) {
    // The property lists left, right, top and bottom in that order, as in "= 1, 1, 20, 1".
    ToolResult r = RunTool({"xprop", "-id", xid, "_NET_FRAME_EXTENTS"});
    const size_t at = r.out.find("= ");
    // True only if all four numbers were read. After a failure the outputs may be partly written,
    // so callers must check the result before using them.
    return at != std::string::npos &&
           std::sscanf(r.out.c_str() + at + 2, "%d, %d, %d, %d", &left, &right, &top, &bottom) == 4;
}

// Opens one window for each saved rectangle and compares what the X server reports with the
// limits. The frame extents are needed because the reported size covers the content without its
// decorations.
TEST_F(AppWindow, PlacementIsClampedToTheScreenAndTheMinimum) {
    struct Case {
        int32_t x, y, w, h;
        int expectW, expectH;  // of the frame, once the window manager's extents are added
    };
    // The test screen is 1920 x 1080.
    const Case cases[] = {
        {5000, 5000, 640, 480, 640, 480},    // off every screen: back to the origin
        {10, 10, 4000, 3000, 1920, 1080},    // larger than the screen: the frame fits it
        {10, 10, 50, 20, 160, 100},          // smaller than the minimum
    };
    int index = 0;
    for (const Case& c : cases) {
        // The running index gives each window its own title, so the search cannot pick up an
        // earlier one that is still going away.
        WindowInitParams params = Params("mrv window clamp " + std::to_string(index++));
        // Four values of four bytes fill the 16, in the order x, y, width, height that
        // SaveContentRect writes; the position is then rewound for reading.
        params.placement = PacketT(16);
        params.placement.WriteI32(c.x);
        params.placement.WriteI32(c.y);
        params.placement.WriteI32(c.w);
        params.placement.WriteI32(c.h);
        params.placement.position = 0;
        Window window(&app, params, &app);
        ASSERT_TRUE(window.IsCreated());
        const std::string xid = FindXWindow(params.title);
        ASSERT_FALSE(xid.empty());
        PumpFor(200);
        const XGeometry g = QueryXGeometry(xid);
        int left = 0, right = 0, top = 0, bottom = 0;
        ASSERT_TRUE(QueryFrameExtents(xid, left, right, top, bottom)) << "no frame extents from the window manager";
        EXPECT_GT(top, 0) << "the window manager decorates";
        // The requested width picks the check. Below the minimum, the content itself must be 160 x
        // 100, without the frame. A size that fits is kept as it is. For an oversized one the
        // frame must fill the screen: with extents 1, 1, 20, 1 the content would be 1918 x 1059.
        if (c.w < 160) {
            EXPECT_EQ(g.width, 160);
            EXPECT_EQ(g.height, 100);
        } else if (c.w <= 1920) {
            EXPECT_EQ(g.width, c.expectW);
            EXPECT_EQ(g.height, c.expectH);
            EXPECT_LT(g.x, 100) << "an off-screen placement opens at the origin";
        } else {
            EXPECT_EQ(g.width + left + right, c.expectW) << params.title;
            EXPECT_EQ(g.height + top + bottom, c.expectH) << params.title;
        }
        // What it saves is the content rectangle the X server holds.
        PacketT saved;
        window.SaveContentRect(saved);
        EXPECT_EQ(BigEndianAt(saved, 8), g.width);
        EXPECT_EQ(BigEndianAt(saved, 12), g.height);
    }
}

TEST_F(AppWindow, ReportsFocusToItsViewAndReleasesInputOnFocusLoss) {
    Window window(&app, Params("mrv window focus"), &app);
    auto view = OpenGLView::Create(&window, &app.input);
    window.SetView(view);
    const std::string xid = FindXWindow("mrv window focus");
    ASSERT_FALSE(xid.empty());
    ASSERT_TRUE(RunOk({"xdotool", "windowactivate", "--sync", xid}));
    PumpUntil([&] { return view->IsFocused(); }, 10000);
    EXPECT_TRUE(view->IsFocused());

    // Key and button go straight into the input object instead of through X, so their release
    // further down can only come from the loss of focus.
    app.input.OnKeyDown(12);
    app.input.OnMouseDown(5, 5);
    ASSERT_TRUE(IsKeyDown(12));

    // This window exists to take the focus away. It has no geometry listener and no view of its
    // own.
    Window other(&app, Params("mrv window other"), nullptr);
    const std::string otherId = FindXWindow("mrv window other");
    ASSERT_FALSE(otherId.empty());
    ASSERT_TRUE(RunOk({"xdotool", "windowactivate", "--sync", otherId}));
    PumpUntil([&] { return !view->IsFocused(); }, 10000);
    EXPECT_FALSE(view->IsFocused());
    // No key-up or button-up event was sent, yet both must read as released; otherwise they would
    // stay held while another window has the focus.
    EXPECT_FALSE(IsKeyDown(12));
    EXPECT_FALSE(IsMouseButtonDown(0));

    ASSERT_TRUE(RunOk({"xdotool", "windowactivate", "--sync", xid}));
    PumpUntil([&] { return view->IsFocused(); }, 10000);
    EXPECT_TRUE(view->IsFocused());
    // Detaches the view while window and view both still exist.
    window.SetView(nullptr);
}

TEST_F(AppWindow, CloseRequestsAskTheCloseListeners) {
    Window window(&app, Params("mrv window close"), &app);
    const std::string xid = FindXWindow("mrv window close");
    ASSERT_FALSE(xid.empty());
    std::atomic<int> asked{0};
    // Returning true refuses the close. The listener list is given the address of this function
    // object, so it must stay alive until Remove is called with the same address.
    std::function<bool()> veto = [&] {
        ++asked;
        return true;
    };
    window.closeListeners.Add(&veto);
    ASSERT_TRUE(RunOk({"wmctrl", "-c", "mrv window close"}));
    PumpUntil([&] { return asked.load() > 0; }, 10000);
    // One request must ask exactly once, and not again while the window stays open.
    EXPECT_EQ(asked.load(), 1);
    PumpFor(200);
    EXPECT_FALSE(FindXWindow("mrv window close").empty());  // still there
    // A hidden window could still be found by title, so a second search covers visible windows
    // only. The ^ and $ keep longer titles from matching.
    ToolResult visible = RunTool({"xdotool", "search", "--onlyvisible", "--name", "^mrv window close$"});
    EXPECT_NE(visible.out.find(xid), std::string::npos);

    window.closeListeners.Remove(&veto);
    ASSERT_TRUE(RunOk({"wmctrl", "-c", "mrv window close"}));
    // With the veto gone, the window may be hidden or destroyed; either way it leaves the visible
    // search. The search is repeated afterwards because the wait can also end by running out of
    // time.
    PumpUntil([&] {
        return RunTool({"xdotool", "search", "--onlyvisible", "--name", "^mrv window close$"}).out.empty();
    }, 3000);
    EXPECT_TRUE(RunTool({"xdotool", "search", "--onlyvisible", "--name", "^mrv window close$"}).out.empty());
}

class AppMenu : public VideoSuite {};

// Builds a menu tree as plain data, lets the window number it and then selects items by id without
// touching the screen.
TEST_F(AppMenu, MenusAreDataWithIdsFrom4920) {
    MenuItem root;
    std::vector<std::string> ran;
    MenuItem top;
    top.title = "&Game";
    MenuItem quit;
    // The & before a letter is a marker that DisplayTitle drops, while the one followed by a blank
    // is text and stays.
    quit.title = "&Quit & leave";
    quit.action = [&] { ran.push_back("quit"); };
    MenuItem separator;
    MenuItem sub;
    sub.title = "More";
    MenuItem help;
    help.title = "Help";
    help.action = [&] { ran.push_back("help"); };
    MenuItem silent;
    silent.title = "Nothing";
    // Children are stored as copies, so the tree is filled from the innermost level outwards; a
    // later change to help would not reach sub.
    sub.children = {help, silent};
    top.children = {quit, separator, sub};
    MenuItem ignored;  // only the root's first child becomes a menu
    ignored.children = {MenuItem{{}, 0, "Ignored", {}, false}};
    root.children = {top, ignored};

    EXPECT_EQ(top.DisplayTitle(), "Game");
    EXPECT_EQ(quit.DisplayTitle(), "Quit & leave");
    EXPECT_EQ(help.DisplayTitle(), "Help");

    {
        class App : public BaseApp {
            void OnFrame() override {}
        } app;
        WindowInitParams params;
        params.width = 320;
        params.height = 200;
        params.title = "mrv window menu";
        Window window(&app, params);
        // The window gets its own copy of the tree. Ids are written there, so the checks read
        // through RootMenu() and not through the local items.
        window.RootMenu() = root;
        window.BuildMenu();
        ASSERT_TRUE(window.IsMenuBuilt());
        // This reference is used again after the menu is taken down and rebuilt, which relies on
        // the item tree staying in place meanwhile.
        MenuItem& game = window.RootMenu().children[0];
        EXPECT_EQ(game.children[0].id, 4920u);
        EXPECT_EQ(game.children[1].id, 0u);  // separator: no id
        EXPECT_EQ(game.children[2].id, 0u);  // submenu: no id of its own
        // Numbering goes depth first and counts only items that can be chosen: Quit 4920, Help
        // 4921, Nothing 4922. A missing action does not cost an item its id.
        EXPECT_EQ(game.children[2].children[0].id, 4921u);
        EXPECT_EQ(game.children[2].children[1].id, 4922u);
        EXPECT_EQ(window.RootMenu().children[1].children[0].id, 0u);

        // Help is chosen before Quit so that the recorded order shows each id reaching its own
        // action.
        window.SelectMenuItem(4921);
        window.SelectMenuItem(4920);
        window.SelectMenuItem(4922);  // no action
        window.SelectMenuItem(9999);  // no such item
        EXPECT_EQ(ran, (std::vector<std::string>{"help", "quit"}));
        // Compares addresses: the lookup must return the item inside the window's tree, not a
        // copy.
        EXPECT_EQ(FindMenuItem(window.RootMenu().children, 4922), &game.children[2].children[1]);

        window.SetMenuWanted(false);
        EXPECT_FALSE(window.IsMenuBuilt());
        window.SetMenuWanted(true);
        EXPECT_TRUE(window.IsMenuBuilt());
        EXPECT_EQ(game.children[0].id, 4920u);  // fresh ids from 4920 again
    }
}

}  // namespace
