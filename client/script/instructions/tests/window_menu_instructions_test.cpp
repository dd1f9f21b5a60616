// The window-mode and full-screen resolution instructions on real preferences and a real window
// on the X display (its display modes are the screen's size and half of it, the screen's size
// read with xdpyinfo), through the client application's own script client; and the option menu's
// pick margin, the mouse-over hooks switch of the interface manager and the click cross.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/GuiTestSupport.h"
#include "app/window/OpenGLView.h"
#include "app/window/Window.h"
#include "client/app/ClientScriptClient.h"
#include "client/prefs/Preferences.h"
#include "client/prefs/tests/PrefsTestSupport.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/menu/MinimenuSettings.h"

namespace mrv {
namespace {

using test::InstructionResult;

// The screen's size as the X server reports it.
std::pair<int32_t, int32_t> ScreenSize()
{
    const test::ToolResult r = test::RunTool({"xdpyinfo"});
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // The label is 11 characters long, hence the + 11 below, and the blank in the format skips
        // whatever padding follows. "dimensions:    1280x720 pixels" gives {1280, 720}.
        const size_t at = line.find("dimensions:");
        if (at == std::string::npos) continue;
        int w = 0, h = 0;
        if (std::sscanf(line.c_str() + at + 11, " %dx%d", &w, &h) == 2) return {w, h};
    }
    // Zero stands for a size that could not be read, which the fixture's SetUp turns into a
    // failure.
    return {0, 0};
}

// Preferences over a Config table of their own, and the view and window the application's script
// client reads.
class WindowRun : public test::InstructionRun {
public:
    // The renderer comes first because the preferences take references to it and to its effect
    // blocks. The application's script client is made last and is asked only for the view and the
    // full-screen state; the preferences come from this class.
    explicit WindowRun(const std::string& folder)
    {
        renderer = prefs_test::MakeRenderer();
        prefs_test::MakeRangeBlocksAvailable(renderer->EffectBlocks());
        DeviceLimits limits;
        preferences = std::make_unique<Preferences>(folder.c_str(), *renderer, renderer->EffectBlocks(), false, limits);
        // The load must be over before a test sets options, or stored values could arrive on top
        // of them. The check is non-fatal because a fatal one cannot be used in a constructor.
        EXPECT_TRUE(prefs_test::WaitForLoad(*preferences));
        real = MakeClientScriptClient(*app);
    }
    // Teardown undoes OpenWindow in reverse. The window and the application give up the view
    // before this class drops its own reference, and the window goes after the view that was
    // created on it. Events are pumped before the preferences are released.
    ~WindowRun() override
    {
        // There is no window when OpenWindow was not called.
        if (app->GetWindow() != nullptr) app->GetWindow()->SetView(nullptr);
        app->SetView(nullptr);
        view.reset();
        app->SetWindow(nullptr);
        test::PumpFor(20);
        preferences.reset();
        FileSystemSQL::ProcessAllStores();
    }
    bool OpenWindow()
    {
        WindowInitParams params;
        params.width = 320;
        params.height = 200;
        // The process id in the title lets the lookup below find this process's window even when
        // another test process has one open on the same display.
        params.title = "mrv window mode " + std::to_string(::getpid());
        app->SetWindow(std::make_unique<Window>(app.get(), params));
        view = OpenGLView::Create(app->GetWindow(), app->GetInput());
        if (!view) return false;
        app->GetWindow()->SetView(view);
        app->SetView(view);
        // The window must be known to the X server, not just to the application, before the
        // display modes are built.
        if (test::FindXWindow(params.title).empty()) return false;
        view->BuildDisplayModes();
        return true;
    }

    Preferences* PreferenceStore() override { return preferences.get(); }
    OpenGLView* View() override { return real->View(); }
    bool FullScreen() override { return real->FullScreen(); }
    // Counted instead of carried out, so a test can compare the number before and after an
    // instruction.
    void MarkPreferencesUnsent() override { ++unsentMarks; }

    // Runs op on args; whether the script failed.
    bool Fails(int32_t op, std::vector<int32_t> args = {})
    {
        // Arguments are pushed in order, so the last one ends on top of the stack. Fails(1108,
        // {2}) runs "push_int 2", "op 1108", "return".
        std::string text;
        for (int32_t a : args) text += "push_int " + std::to_string(a) + "\n";
        return Run(text + "op " + std::to_string(op) + "\nreturn\n").failed;
    }
    // For scripts that should succeed: a failure is recorded with the text, and the ints are still
    // returned, oldest first.
    std::vector<int32_t> Ints(const std::string& text)
    {
        const InstructionResult r = Run(text + "return\n");
        EXPECT_FALSE(r.failed) << text;
        return r.ints;
    }

    // Declared ahead of the preferences, which refer to it; members are destroyed in reverse
    // order, so the renderer outlives them.
    std::unique_ptr<SceneRenderer> renderer;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<ScriptClient> real;
    std::shared_ptr<OpenGLView> view;
    int unsentMarks = 0;
};

class WindowModeInstructions : public test::VideoSuite {
protected:
    void SetUp() override
    {
        // The folder is named after the test, which gives each test its own stored preferences.
        run = std::make_unique<WindowRun>(mrv::testing::CurrentTestName());
        ASSERT_TRUE(run->OpenWindow());
        screen = ScreenSize();
        ASSERT_GT(screen.first, 0);
    }
    // GoogleTest calls this even when SetUp stopped at a failed assertion, so the run may have
    // only part of its window set up.
    void TearDown() override { run.reset(); }
    // The live option, not a copy: tests change its range and value directly to reach states
    // without going through an instruction.
    WindowModeOption& Mode() { return run->preferences->WindowMode; }
    // The size last handed to the view for full screen; {0, 0} until a resolution instruction
    // passes one on.
    std::pair<int32_t, int32_t> ViewSize() { return {run->view->m_fullScreenWidth, run->view->m_fullScreenHeight}; }
    std::pair<int32_t, int32_t> Stored()
    {
        std::pair<int32_t, int32_t> size;
        Mode().GetFullScreenSize(size.first, size.second);
        return size;
    }
    std::string Resolution(int32_t w, int32_t h)
    {
        // Width is pushed first and height ends on top. Op 524 takes both and leaves one int, the
        // first value in the results compared below.
        return "push_int " + std::to_string(w) + "\npush_int " + std::to_string(h) + "\nop 524\n";
    }
    std::unique_ptr<WindowRun> run;
    std::pair<int32_t, int32_t> screen;
};

TEST_F(WindowModeInstructions, TheModeReadsThreeWhileTheWindowIsFullScreen)
{
    run->Fails(1108, {1});
    // The result of Fails was dropped above, so this is what proves that op 1108 took effect.
    ASSERT_EQ(Mode().ValueBits(), 1);
    EXPECT_EQ(run->Ints("op 674\nop 103\n"), (std::vector<int32_t>{1, 1}));
    // Just the window's flag changes here; the stored option stays at 1, so the 3 must come from
    // the window.
    run->app->GetWindow()->SetFullScreenFlag(true);
    EXPECT_EQ(run->Ints("op 674\nop 103\n"), (std::vector<int32_t>{3, 3}));
    run->app->GetWindow()->SetFullScreenFlag(false);
    run->Fails(1416);
    EXPECT_EQ(run->Ints("op 674\nop 103\n"), (std::vector<int32_t>{2, 2}));
}

TEST_F(WindowModeInstructions, AResolutionTheDisplayLacksBecomesItsFirstMode)
{
    // The display's modes: the screen and half of it.
    EXPECT_EQ(run->Ints("push_int 0\nop 457\npush_int 1\nop 457\npush_int 2\nop 457\n"),
              (std::vector<int32_t>{screen.first, screen.second, screen.first / 2, screen.second / 2, 0, 0}));
    // Full screen has to be within the option's range, or op 524 would store the size and stop
    // there, as the next test shows.
    Mode().m_max = WindowModeOption::kFullScreen;
    run->Fails(1108, {2});
    // Taken after the mode was set, so that only the resolution instructions below are measured.
    const int marks = run->unsentMarks;
    // A listed size is kept and goes to the window; the mode is back at 2 afterwards.
    EXPECT_EQ(run->Ints(Resolution(screen.first / 2, screen.second / 2) + "op 105\n"), (std::vector<int32_t>{0, 1}));
    // Op 524 left 0 and op 105 left 1, the place of the half-size mode in the list read through op
    // 457. The stored size and the view's size are checked apart because the instruction has to
    // update both.
    EXPECT_EQ(Stored(), std::make_pair(screen.first / 2, screen.second / 2));
    EXPECT_EQ(ViewSize(), Stored());
    EXPECT_EQ(Mode().ValueBits(), 2);
    // A size Xvfb does not offer: display mode 0's size is stored and given to the window.
    EXPECT_EQ(run->Ints(Resolution(1234, 567) + "op 105\n"), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Stored(), screen);
    EXPECT_EQ(ViewSize(), screen);
    EXPECT_EQ(Mode().ValueBits(), 2);
    EXPECT_EQ(run->unsentMarks, marks) << "the resolution does not mark the preferences unsent";
}

TEST_F(WindowModeInstructions, WhileFullScreenIsOutOfReachOnlyTheSizeIsStored)
{
    // The mode's range ends at 2: the passing switch to full screen does not happen.
    ASSERT_EQ(Mode().MaxBits(), 2);
    run->Fails(1108, {1});
    EXPECT_EQ(run->Ints(Resolution(1234, 567)), (std::vector<int32_t>{0}));
    EXPECT_EQ(Stored(), std::make_pair(1234, 567));
    // Nothing reached the view, although the size was stored just as it was given.
    EXPECT_EQ(ViewSize(), std::make_pair(0, 0));
    EXPECT_EQ(Mode().ValueBits(), 1);
    // Already full screen: the size is checked and handed over, the mode stays.
    Mode().m_max = WindowModeOption::kFullScreen;
    // Set directly, so the option says full screen without a real switch of the display. 99x98 is
    // no display mode and is replaced by the screen's size, as in the windowed case.
    Mode().m_value = WindowModeOption::kFullScreen;
    EXPECT_EQ(run->Ints(Resolution(99, 98)), (std::vector<int32_t>{0}));
    EXPECT_EQ(Stored(), screen);
    EXPECT_EQ(ViewSize(), screen);
    EXPECT_EQ(Mode().ValueBits(), WindowModeOption::kFullScreen);
}

TEST(WindowModeWithoutStore, ReadsZeroAndStillPushesTheResult)
{
    // The plain run supplies no preferences. The mode reads give 0, and op 524 must still take its
    // two operands and push its result, or the script's stack would be out of step.
    test::InstructionRun run;
    const InstructionResult r = run.Run("op 674\nop 103\npush_int 800\npush_int 600\nop 524\nreturn\n");
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(run.Run("push_int 800\nop 524\nreturn\n").failed) << "one operand short";
}

// ---- the option menu and the interface manager ----

class ManagerRun : public test::InstructionRun {
public:
    InterfaceManager* InterfaceRuntime() override { return manager; }
    InterfaceManager own;
    // Null at first, so a test chooses whether the instructions find a manager, by pointing this
    // at own.
    InterfaceManager* manager = nullptr;
};

TEST(MenuSettingInstructions, PickMarginRefusesANegativeValue)
{
    ManagerRun run;
    // The margin is read through a free function and outlives the run, so this relies on nothing
    // earlier in the process having changed it; the last step sets it back to 0.
    EXPECT_EQ(run.Run("op 956\nreturn\n").ints, std::vector<int32_t>{0}) << "picks exactly at start";
    EXPECT_FALSE(run.Run("push_int 7\nop 1578\nreturn\n").failed);
    EXPECT_EQ(MinimenuPickMargin(), 7);
    const InstructionResult r = run.Run("push_int -1\nop 1578\nreturn\n");
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(run.Run("op 956\nreturn\n").ints, std::vector<int32_t>{7}) << "unchanged by the failure";
    EXPECT_FALSE(run.Run("push_int 0\nop 1578\nreturn\n").failed);
    EXPECT_EQ(run.Run("op 956\nreturn\n").ints, std::vector<int32_t>{0});
}

TEST(MenuSettingInstructions, MouseOverHooksFollowOnlyTheValueOne)
{
    ManagerRun run;
    run.manager = &run.own;
    ASSERT_TRUE(run.manager->MouseOverHooksEnabled());
    // Both 2 and -1 come right after a 1, so they have to switch the hooks off and cannot pass by
    // leaving them as they were.
    for (auto [value, on] : {std::pair{0, false}, {1, true}, {2, false}, {1, true}, {-1, false}}) {
        EXPECT_FALSE(run.Run("push_int " + std::to_string(value) + "\nop 1635\nreturn\n").failed);
        EXPECT_EQ(run.manager->MouseOverHooksEnabled(), on) << value;
    }
    run.manager = nullptr;
    // The operand is still taken and the script ends normally; there is just nothing to switch.
    EXPECT_FALSE(run.Run("push_int 1\nop 1635\nreturn\n").failed) << "without a manager";
}

TEST(MenuSettingInstructions, ClickCrossSettings)
{
    ManagerRun run;
    // Defaults of settings shared by the whole process, so they must be read before the first op
    // 1528.
    EXPECT_EQ(ClickCross().ticksPerFrame, 5);
    EXPECT_FALSE(ClickCross().fade);
    // Ticks below 1 are raised to 1, as -5 and 0 show. Fade is on for exactly 1, so 2 stores
    // false. A set of -1 becomes the default set, while 77 is kept as given.
    struct Case {
        int32_t set, ticks, fade;
        int32_t storedSet, storedTicks;
        bool storedFade;
    } cases[] = {
        {1200, 3, 1, 1200, 3, true}, {1200, -5, 0, 1200, 1, false}, {77, 0, 2, 77, 1, false},
        {-1, 9, 1, ClickCrossSettings::kDefaultSet, 9, true},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(run.Run("push_int " + std::to_string(c.set) + "\npush_int " + std::to_string(c.ticks) +
                             "\npush_int " + std::to_string(c.fade) + "\nop 1528\nreturn\n")
                         .failed);
        EXPECT_EQ(ClickCross().spriteSet, c.storedSet) << c.set;
        EXPECT_EQ(ClickCross().ticksPerFrame, c.storedTicks) << c.ticks;
        EXPECT_EQ(ClickCross().fade, c.storedFade) << c.fade;
    }
    // The built-in set's own id selects the default set.
    SetDefaultClickCrossSet(431);
    // 431 would be stored as it is, like 77 above, had it not just been named the built-in set's
    // id.
    EXPECT_FALSE(run.Run("push_int 431\npush_int 2\npush_int 0\nop 1528\nreturn\n").failed);
    EXPECT_EQ(ClickCross().spriteSet, ClickCrossSettings::kDefaultSet);
    EXPECT_TRUE(run.Run("push_int 1\npush_int 2\nop 1528\nreturn\n").failed) << "one operand short";
}

}  // namespace
}  // namespace mrv
