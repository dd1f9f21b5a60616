// The launcher connection and the client's real window on the test display: the launcher's
// menu, the menu bar hidden and shown, the placement report, and bringing the window forward.
#include <gtest/gtest.h>

#include "app/tests/GuiTestSupport.h"
#include "app/window/OpenGLView.h"
#include "client/app/tests/LauncherSupport.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "platform/Video.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {
namespace {

using test::HexOf;

// Each test connects a client to the fake launcher, opens a real window and checks both directions
// of traffic between them. What the client sends comes back as "client ..." lines that the child
// process logs, and LinesUntilMarker() cuts that log into batches. What the launcher sends comes
// from the script passed to Connect() and takes effect once the client's queued tasks run.
// Connect() comes before MakeWindow(), so a placement carried by the hello is known when the
// window is created.
class LauncherWindowTest : public test::LauncherFixture {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(platform::InitVideo(&error)) << error;
    }
    static void TearDownTestSuite() { platform::QuitVideo(); }
    void TearDown() override {
        // app is still null if SetUp() failed before creating it. The window has to go first,
        // because the base TearDown() destroys the app and stops the launcher.
        if (app) app->DestroyWindow();
        LauncherFixture::TearDown();
    }
    void MakeWindow(const std::string& title) {
        app->m_windowParams.title = title;
        SystemInitParams params;
        params.width = 320;
        params.height = 200;
        app->CreateWindow(params);
        ASSERT_NE(app->GetWindow(), nullptr);
    }
    // Lines up to the marker message 24 (sent by the test), without the marker and, unless
    // asked for, without the placement reports the window's geometry changes send.
    std::vector<std::string> LinesUntilMarker(bool withPlacements = false) {
        // The marker follows everything already sent on the connection, so a test can show that
        // nothing was sent without waiting for a timeout.
        Connection().SendErrorReport(1);
        std::vector<std::string> lines;
        for (std::string line = Next(); !line.empty() && line != "client 24 1 01"; line = Next()) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            if (withPlacements || line.rfind("client 26 ", 0) != 0) lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(LauncherWindowTest, MenuFromTheLauncherTextsAndTheMenuBarHiddenAndShown) {
    ASSERT_TRUE(Connect({"hello", "after 0 send menu Game \"Item A\" Quit \"Item B\" \"Item C\""}));
    // The menu arrives after the hello, so without this wait SendMenuItems() could run with no
    // texts and leave the window's menu alone.
    ASSERT_TRUE(WaitUntil([&] { return !Connection().MenuTexts()[0].empty(); }));
    MakeWindow("mrv launcher menu");
    Window& window = *app->GetWindow();
    Connection().SendMenuItems();
    EXPECT_EQ(LinesUntilMarker(), (std::vector<std::string>{"client 3 1"}));

    ASSERT_EQ(window.RootMenu().children.size(), 1u);
    EXPECT_EQ(window.RootMenu().title, "");
    const MenuItem& menu = window.RootMenu().children[0];
    EXPECT_EQ(menu.title, "Game");
    std::vector<std::string> titles;
    for (const MenuItem& item : menu.children) titles.push_back(item.title);
    // The script gives Quit third, but the built menu puts it last; the empty titles are the
    // separators.
    EXPECT_EQ(titles, (std::vector<std::string>{"Item A", "", "Item B", "Item C", "", "Quit"}));
    EXPECT_TRUE(window.IsMenuBuilt());

    // Items are numbered from the first leaf; separators get none.
    window.SelectMenuItem(Window::kFirstMenuId);
    // The children are Item A, separator, Item B, Item C, separator, Quit, so offset 1 is Item B,
    // 2 is Item C and 3 is Quit.
    window.SelectMenuItem(Window::kFirstMenuId + 1);
    window.SelectMenuItem(Window::kFirstMenuId + 2);
    EXPECT_EQ(LinesUntilMarker(), (std::vector<std::string>{"client 27 1", "client 29 1", "client 30 1"}));

    Connection().SendMenuItems();  // a second call: nothing sent, the menu stays
    EXPECT_TRUE(LinesUntilMarker().empty());
    EXPECT_EQ(window.RootMenu().children[0].children.size(), 6u);

    Connection().SetMenuBarHidden(true);
    EXPECT_FALSE(window.IsMenuBuilt());
    EXPECT_FALSE(window.IsMenuWanted());
    Connection().SetMenuBarHidden(false);
    EXPECT_TRUE(window.IsMenuBuilt());
    EXPECT_TRUE(window.IsMenuWanted());
    EXPECT_EQ(LinesUntilMarker(), (std::vector<std::string>{"client 4 1", "client 5 1"}));

    window.SelectMenuItem(Window::kFirstMenuId + 3);  // the quit item
    EXPECT_TRUE(StopsWithin(5000));
}

TEST_F(LauncherWindowTest, WithoutMenuTextsTheWindowMenuIsLeftAlone) {
    ASSERT_TRUE(Connect({"hello"}));
    MakeWindow("mrv launcher no menu");
    Window& window = *app->GetWindow();
    MenuItem own;
    own.title = "Own";
    own.children = {MenuItem{{}, 0, "Keep", {}, false}};
    window.RootMenu().children = {own};
    Connection().SendMenuItems();
    // Message 3 goes out even when there are no texts to build a menu from.
    EXPECT_EQ(LinesUntilMarker(), (std::vector<std::string>{"client 3 1"}));
    ASSERT_EQ(window.RootMenu().children.size(), 1u);
    EXPECT_EQ(window.RootMenu().children[0].title, "Own");
}

TEST_F(LauncherWindowTest, PlacementFromTheHelloOpensTheWindowAndIsReportedBack) {
    const std::string rect = test::BigEndian32({100, 200, 1280, 720});
    ASSERT_TRUE(Connect({"hello " + test::CurrentFolders() + " launcher=4 placement=" + HexOf(rect)}));
    MakeWindow("mrv launcher placement");
    test::FindXWindow("mrv launcher placement");
    test::PumpFor(100);
    app->ReportWindowPlacement();
    std::string last;
    // The filter has to be off here, since the report under test is itself a message 26. The last
    // one wins: 100 + 1280 / 2 = 740 is 02e4, and 200 + 720 / 2 = 560 is 0230.
    for (const std::string& line : LinesUntilMarker(true)) {
        if (line.rfind("client 26 ", 0) == 0) last = line;  // geometry changes report too
    }
    // Centre 740, 560; length 16; the rectangle.
    EXPECT_EQ(last, "client 26 1 02e40230" + std::string("0010") + HexOf(rect));
}

TEST_F(LauncherWindowTest, BringToFrontFromTheLauncherGoesThroughTheGameThread) {
    // The launcher counts message 24, the marker, so this test must call LinesUntilMarker()
    // exactly once before it is ready for the raise.
    ASSERT_TRUE(Connect({"hello", "after 24#2 send front"}));
    MakeWindow("mrv launcher front");
    const std::shared_ptr<OpenGLView> view = app->GetView();
    ASSERT_NE(view, nullptr);
    const std::string xid = test::FindXWindow("mrv launcher front");
    ASSERT_FALSE(xid.empty());
    ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", xid}));
    ASSERT_TRUE(test::PumpUntil([&] { return view->IsFocused(); }, 10000));

    WindowInitParams otherParams;
    otherParams.width = 200;
    otherParams.height = 100;
    otherParams.title = "mrv launcher other";
    // Another window takes the focus, so that regaining it later can be put down to the raise.
    Window other(app.get(), otherParams, nullptr);
    const std::string otherId = test::FindXWindow("mrv launcher other");
    ASSERT_FALSE(otherId.empty());
    ASSERT_TRUE(test::RunOk({"xdotool", "windowactivate", "--sync", otherId}));
    ASSERT_TRUE(test::PumpUntil([&] { return !view->IsFocused(); }, 10000));

    LinesUntilMarker();  // the first marker
    const size_t queued = app->QueuedTaskCount();
    LinesUntilMarker();  // the second: the launcher answers it with 31
    // The reader only queues the raise; the game thread runs it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // This loop runs no tasks, unlike WaitUntil(), which would execute the raise and drain the
    // count being watched.
    while (app->QueuedTaskCount() <= queued && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(app->QueuedTaskCount(), queued);
    // Still unfocused with the task queued: the raise has not run on the reader's side.
    EXPECT_FALSE(view->IsFocused());
    app->ProcessMainThreadTasks();
    EXPECT_TRUE(test::PumpUntil([&] { return view->IsFocused(); }, 10000));
}

}  // namespace
}  // namespace mrv
