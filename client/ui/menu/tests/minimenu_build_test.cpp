// The per-tick build: the box's place and size from the python measure of the rows, sub-menus,
// closing, the open-always rule, deferred and immediate clicks, and the mouse-over text.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/scene/entities/SceneEntity.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ScriptRunner.h"
#include "client/ui/menu/tests/MenuTestSupport.h"

namespace mrv {
namespace {

// An entity that records the option menu's calls: 'd' for the default-entry hook, 'u' for use.
class HookRecorder final : public SceneEntity {
public:
    void OnMenuEntryInvoked(int32_t tick) override { calls.push_back({'u', tick}); }
    void OnHovered(int32_t tick) override { calls.push_back({'d', tick}); }
    std::vector<std::pair<char, int32_t>> calls;
};

// The menu trigger's arguments, one array per run.
class MenuTriggerRecorder final : public IScriptRunner {
public:
    void ExecuteEvent(const ScriptEvent&, int32_t) override {}
    void RunInterfaceLoadHooks(uint32_t) override {}
    bool IsIdle() const override { return true; }
    void RunTrigger(const TriggerType&, int32_t, int32_t) override {}
    void RunTriggerWithArgs(const TriggerType&, int32_t, int32_t, int32_t, int32_t) override {}
    void RunCharacterTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<SceneEntity>, int32_t) override {}
    void RunLocTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<LocEntity>) override {}
    void RunItemStackTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<ItemStackEntity>) override {}
    void RunMenuTrigger(int32_t subject, int32_t category, int32_t x, int32_t y, int32_t entries, int32_t groups) override
    {
        opens.push_back({subject, category, x, y, entries, groups});
    }
    void RunMenuCloseTrigger(int32_t, int32_t, bool) override {}
    std::vector<std::array<int32_t, 6>> opens;
};

class MinimenuBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_font = new test::MenuFont();
        s_loaded = s_font->Load();
    }
    static void TearDownTestSuite()
    {
        delete s_font;
        s_font = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_loaded);
        host.font = s_font->font;
        host.UseStandardConditions();
        host.interfaces = &interfaces;
        menu.OnMainStateChange(0, 30);
    }

    void File(const std::string& verb, const std::string& target, int32_t action, int32_t arg1 = 0,
              const std::shared_ptr<SceneEntity>& owner = nullptr)
    {
        menu.AddEntry(verb, target, -1, GetMinimenuAction(action), owner, 0, arg1, 3200, 3200, true, false, -1,
                      false, false, nullptr, false, 3);
    }
    // One tick: the client's clear while closed, the filing, the build.
    template <typename F>
    void Tick(F&& file)
    {
        if (!menu.IsOpen() || menu.IsScriptDriven()) {
            menu.Clear(false);
            file();
        }
        menu.Build();
    }
    int Title() const { return s_font->ascent + 6; }
    int Row() const { return s_font->ascent + s_font->descent; }

    static test::MenuFont* s_font;
    static bool s_loaded;
    test::MenuTestHost host;
    InterfaceManager interfaces{nullptr, nullptr};
    Minimenu menu{nullptr, &host};
};
test::MenuFont* MinimenuBuild::s_font = nullptr;
bool MinimenuBuild::s_loaded = false;

TEST_F(MinimenuBuild, TheBoxIsAsWideAsItsWidestRowCentredOnTheMouseAndKeptOnScreen)
{
    const std::vector<int> w = s_font->Widths({"Choose Option", "Walk here", "Take Coins", "Cancel",
                                               "Pick the longest row of them all"});
    ASSERT_EQ(w.size(), 5u);
    auto file = [&] {
        File("Walk here", "", 23);
        File("Take", "Coins", 18);
    };
    struct Case {
        float x, y;
        int wantX, wantY;
    };
    const int width = std::max({w[0], w[1], w[2], w[3]}) + 18;
    const int height = Title() + 3 * Row();
    for (const Case& c : {Case{400, 300, 400 - width / 2, 300}, Case{795, 590, 800 - width, 600 - height},
                          Case{3, 2, 0, 2}}) {
        host.Press(2, c.x, c.y);
        Tick(file);
        ASSERT_TRUE(menu.IsOpen()) << c.x;
        EXPECT_TRUE(host.menuOpenFlag);
        EXPECT_EQ(menu.MainBox().width, width);
        EXPECT_EQ(menu.MainBox().height, height);
        EXPECT_EQ(menu.MainBox().x, c.wantX) << c.x;
        EXPECT_EQ(menu.MainBox().y, c.wantY) << c.y;
        menu.Close(false);
        EXPECT_FALSE(host.menuOpenFlag);
    }

    // A row wider than the title sets the width; a box wider than the screen goes to x = 0.
    host.screenWidth = 120;
    host.Press(2, 60, 10);
    Tick([&] { File("Pick the longest row of them all", "", 23); });
    ASSERT_TRUE(menu.IsOpen());
    EXPECT_EQ(menu.MainBox().width, w[4] + 18);
    EXPECT_EQ(menu.MainBox().x, 0);
}

TEST_F(MinimenuBuild, SubMenusOpenBesideTheGroupRowAndTheBoxClosesTenUnitsOutside)
{
    menu.SetGroupThreshold(1);
    // Rows: Walk here, the Door group (Close, Open, Examine), Cancel.
    auto file = [&] {
        File("Open", "Door", 3);
        File("Close", "Door", 4);
        File("Examine", "Door", 1002);
        File("Walk here", "", 23);
    };
    const std::vector<int> w = s_font->Widths({"Choose Option", "Close Door", "Open Door", "Examine Door"});
    const int subWidth = std::max({w[0], w[1], w[2], w[3]}) + 8;
    const int subHeight = 3 * Row() + Title();
    struct Case {
        float pressX, pressY;
        bool right;
        bool pushedUp;
    };
    for (const Case& c : {Case{200, 100, true, false}, Case{790, 100, false, false}, Case{200, 598, true, true}}) {
        host.Press(2, c.pressX, c.pressY);
        Tick(file);
        ASSERT_TRUE(menu.IsOpen());
        ASSERT_TRUE(menu.IsGrouped());
        ASSERT_EQ(menu.GroupOrder().size(), 3u);
        ASSERT_EQ(menu.GroupOrder()[1]->m_target, "Door");
        const Minimenu::Box box = menu.MainBox();
        host.Move(float(box.x + 5), float(box.y + Title() + Row() + Row() / 2));
        Tick(file);
        ASSERT_NE(menu.OpenGroup(), nullptr);
        const Minimenu::Box sub = menu.SubBox();
        EXPECT_EQ(sub.width, subWidth);
        EXPECT_EQ(sub.height, subHeight);
        EXPECT_EQ(sub.x, c.right ? box.x + box.width : box.x - subWidth);
        EXPECT_EQ(sub.y, c.pushedUp ? 600 - subHeight : box.y + Row()) << "level with the group row";

        // Within 10 units of the box it stays open; 11 outside closes it.
        host.Move(float(box.x - 10), float(box.y - 10));
        Tick(file);
        EXPECT_TRUE(menu.IsOpen());
        host.Move(float(box.x - 11), float(box.y - 11));
        Tick(file);
        EXPECT_FALSE(menu.IsOpen());
    }
}

TEST_F(MinimenuBuild, ChoosingARowRunsItAndTheBottomEdgeIsNoRow)
{
    auto file = [&] {
        File("Walk here", "", 23);
        File("Face here", "", 60);
    };
    host.Press(2, 300, 200);
    Tick(file);
    ASSERT_TRUE(menu.IsOpen());
    const Minimenu::Box box = menu.MainBox();
    // The bottom edge counts as inside but is past the last row: nothing is run, the box stays.
    host.Press(0, float(box.x + 4), float(box.y + box.height));
    Tick(file);
    EXPECT_TRUE(menu.IsOpen());
    EXPECT_EQ(menu.CrossKind(), 0);
    // Row 1 from the top: the entry before the top one (Walk here).
    host.Press(0, float(box.x + 4), float(box.y + Title() + Row() + 1));
    Tick(file);
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(menu.CrossKind(), 1) << "walk here from the world view shows the first cross";
    EXPECT_EQ(menu.CrossX(), box.x + 4);
    // The title band closes an ungrouped box without running anything.
    host.Press(2, 300, 200);
    Tick(file);
    ASSERT_TRUE(menu.IsOpen());
    host.Press(0, float(menu.MainBox().x + 4), float(menu.MainBox().y + 2));
    Tick(file);
    EXPECT_FALSE(menu.IsOpen());
}

TEST_F(MinimenuBuild, WithoutAFontTheMainListAndTheClickSkipComeBack)
{
    host.font = nullptr;
    Minimenu bare(nullptr, &host);
    bare.OnMainStateChange(0, 30);
    bare.AddEntry("Walk here", "", -1, GetMinimenuAction(23), nullptr, 0, 0, 1, 1, true, false, -1, false, false,
                  nullptr, false, 3);
    bare.AddEntry("Face here", "", -1, GetMinimenuAction(60), nullptr, 0, 0, 1, 1, true, false, -1, false, false,
                  nullptr, true, 3);
    bare.SetSkipClick();
    host.Press(0, 5, 5);
    bare.Build();
    ASSERT_EQ(bare.Entries().size(), 2u) << "the main list, not the secondary copy";
    EXPECT_EQ(bare.Entries()[1]->m_verb, "Walk here");
    // The skip was for one tick: with a font the next select runs.
    host.font = s_font->font;
    bare.Clear(false);
    bare.AddEntry("Walk here", "", -1, GetMinimenuAction(23), nullptr, 0, 0, 1, 1, true, false, -1, false, false,
                  nullptr, false, 3);
    bare.Build();
    EXPECT_EQ(bare.CrossKind(), 1);
}

TEST_F(MinimenuBuild, TheCursorOfTheRowUnderTheMouseAndNoRowPastTheLast)
{
    auto file = [&] {
        menu.AddEntry("Walk here", "", 11, GetMinimenuAction(23), nullptr, 0, 0, 1, 1, true, false, -1, false, false,
                      nullptr, false, 3);
        menu.AddEntry("Take", "Coins", 12, GetMinimenuAction(18), nullptr, 0, 0, 1, 1, true, false, -1, false, false,
                      nullptr, false, 3);
    };
    host.Move(100, 100);
    Tick(file);
    EXPECT_EQ(menu.GetCursor(), 12) << "closed: the default entry's";
    host.Press(2, 100, 100);
    Tick(file);
    ASSERT_TRUE(menu.IsOpen());
    const Minimenu::Box box = menu.MainBox();
    host.Move(float(box.x + 3), float(box.y + Title() + 1));
    EXPECT_EQ(menu.GetCursor(), 12);
    host.Move(float(box.x + 3), float(box.y + Title() + Row() + 1));
    EXPECT_EQ(menu.GetCursor(), 11);
    host.Move(float(box.x + 3), float(box.y + box.height));
    EXPECT_EQ(menu.GetCursor(), -1) << "the bottom edge is no row";
    host.Move(float(box.x + 3), float(box.y + 2));
    EXPECT_EQ(menu.GetCursor(), -1) << "the title";
}

TEST_F(MinimenuBuild, TwoEntriesWithFaceHereOnTopDoNotOpen)
{
    host.objectDefaults.menuShowsSingleEntry = false;
    menu.SetFaceHereMode(true);
    host.Press(2, 300, 200);
    Tick([&] { File("Face here", "", 60); });
    EXPECT_FALSE(menu.IsOpen());
    Tick([&] { File("Walk here", "", 23); });
    EXPECT_TRUE(menu.IsOpen()) << "another top entry opens";
    menu.Close(false);
    menu.SetFaceHereMode(false);
    Tick([&] { File("Face here", "", 60); });
    EXPECT_TRUE(menu.IsOpen());
    menu.Close(false);
    Tick([] {});
    EXPECT_FALSE(menu.IsOpen()) << "Cancel alone never opens without the open-always flag";
}

TEST_F(MinimenuBuild, ClicksWhileDraggingWaitForTheReleaseSelectSecondDoesNot)
{
    auto dragged = std::make_shared<TextComponent>(nullptr, 0);
    auto file = [&] {
        File("Walk here", "", 23);
        File("Face here", "", 60);
    };
    interfaces.SetDragSource(dragged, true, false, 0, 0);
    host.Press(0, 50, 60);
    Tick(file);
    EXPECT_EQ(menu.PendingAction(), 1);
    EXPECT_EQ(menu.CrossKind(), 0) << "nothing ran yet";
    menu.RunPendingAction(70, 80);
    EXPECT_EQ(menu.PendingAction(), 0);
    EXPECT_EQ(menu.CrossKind(), 1);
    EXPECT_EQ(menu.CrossX(), 70) << "at the release position";
    EXPECT_EQ(menu.CrossY(), 80);

    // Deferred, then a tick that is not busy drops it.
    host.Press(0, 50, 60);
    Tick(file);
    EXPECT_EQ(menu.PendingAction(), 1);
    interfaces.SetDragSource(nullptr, false, false, 0, 0);
    host.Move(50, 60);
    Tick(file);
    EXPECT_EQ(menu.PendingAction(), 0);

    // Select-second (a middle press here) runs the second entry at once, also while busy.
    host.conditions->condition2 = test::MenuTestHost::KindCondition(1);
    interfaces.SetDragSource(dragged, true, false, 0, 0);
    host.Press(1, 90, 95);
    Tick([&] {
        File("Take", "Coins", 18);
        File("Walk here", "", 23);
        File("Face here", "", 60);
    });
    EXPECT_EQ(menu.PendingAction(), 0);
    EXPECT_EQ(menu.CrossX(), 90);
    EXPECT_EQ(menu.CrossKind(), 1) << "walk here, the entry before the top one";
    interfaces.SetDragSource(nullptr, false, false, 0, 0);
}

// A right press during a drag opens a script-driven menu at the release: the trigger gets the
// release position and the tick's list in the build's order, as an immediate open gives it:
// Cancel, Walk here, Take and Examine Coins (late ones first: Cancel, Examine, Walk here, Take)
// in three groups (empty targets are never grouped).
TEST_F(MinimenuBuild, ADeferredScriptDrivenOpenHandsTheScriptsTheTicksList)
{
    MenuTriggerRecorder scripts;
    host.scripts = &scripts;
    menu.SetScriptDriven(true);
    auto file = [&] {
        File("Walk here", "", 23);
        File("Take", "Coins", 20);
        File("Examine", "Coins", 1004);
    };
    auto dragged = std::make_shared<TextComponent>(nullptr, 0);
    interfaces.SetDragSource(dragged, true, false, 0, 0);
    host.Press(2, 50, 60);
    Tick(file);
    EXPECT_EQ(menu.PendingAction(), 2);
    EXPECT_TRUE(scripts.opens.empty());
    // The next tick: the filing, then the drag ends (the interface update), then the build.
    host.Move(100, 50);
    menu.Clear(false);
    file();
    interfaces.SetDragSource(nullptr, false, false, 0, 0);
    menu.RunPendingAction(100, 50);
    menu.Build();
    EXPECT_EQ(scripts.opens, (std::vector<std::array<int32_t, 6>>{{0, 0, 100, 50, 4, 3}}));
    std::vector<std::string> rows;
    for (int32_t sub = 0; sub < 5; ++sub) {
        const std::shared_ptr<MinimenuEntry> e = menu.FindScriptEntry(-1, sub);
        rows.push_back(e != nullptr ? e->m_verb : "-");
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"Take", "Walk here", "Examine", "Cancel", "-"}));
    menu.Close(false);
    menu.SetScriptDriven(false);
}

TEST_F(MinimenuBuild, MainState40RunsNothing)
{
    host.mainState = 40;
    host.Press(0, 50, 60);
    Tick([&] {
        File("Walk here", "", 23);
        File("Face here", "", 60);
    });
    EXPECT_EQ(menu.CrossKind(), 0);
    host.mainState = 30;
    Tick([&] {
        File("Walk here", "", 23);
        File("Face here", "", 60);
    });
    EXPECT_EQ(menu.CrossKind(), 1);
}

TEST_F(MinimenuBuild, FiveEntriesHoverAsTheDefaultWithThreeMoreOptions)
{
    host.Move(10, 10);
    Tick([&] {
        File("Walk here", "", 23);
        File("Take", "Coins", 18);
        File("Take", "Bones", 18);
        File("Chop down", "Tree", 3);
    });
    ASSERT_EQ(menu.Entries().size(), 5u);
    std::string text;
    menu.GetHoverText(text);
    EXPECT_EQ(text, "Chop down Tree<col=ffffff> / 3 more options");
    host.language = 1;
    menu.OnMainStateChange(30, 30);
    Tick([&] {
        File("Hierhin gehen", "", 23);
        File("Nehmen", "M\xC3\xBCnzen", 18);
    });
    menu.GetHoverText(text);
    EXPECT_EQ(text, "Nehmen M\xC3\xBCnzen<col=ffffff> / 1 weitere Optionen") << "the plain text's single space";
    Tick([] {});
    menu.GetHoverText(text);
    EXPECT_EQ(text, "");
}

TEST_F(MinimenuBuild, OwnersHearOfTheDefaultEveryTickAndOfUseWhenOpenedOrRun)
{
    using Calls = std::vector<std::pair<char, int32_t>>;
    auto top = std::make_shared<HookRecorder>();
    auto second = std::make_shared<HookRecorder>();
    auto file = [&] {
        File("Walk here", "", 23, 0, second);
        File("Face here", "", 60, 0, top);
    };
    // Closed: the default entry's owner is stamped with every tick's value, the other not at all.
    host.tick = 11;
    Tick(file);
    host.tick = 12;
    Tick(file);
    EXPECT_EQ(top->calls, (Calls{{'d', 11}, {'d', 12}}));
    // Opening marks the default's owner as used after its default stamp of the tick.
    top->calls.clear();
    host.tick = 13;
    host.Press(2, 300, 200);
    Tick(file);
    ASSERT_TRUE(menu.IsOpen());
    EXPECT_EQ(top->calls, (Calls{{'d', 13}, {'u', 13}}));
    // Choosing the second row runs its entry: its owner hears of the use with the tick's value.
    top->calls.clear();
    host.tick = 14;
    const Minimenu::Box box = menu.MainBox();
    host.Press(0, float(box.x + 4), float(box.y + Title() + Row() + 1));
    Tick(file);
    EXPECT_FALSE(menu.IsOpen());
    EXPECT_EQ(top->calls, (Calls{{'d', 14}}));
    EXPECT_EQ(second->calls, (Calls{{'u', 14}}));
    // An owner gone since the filing is not called, and nothing is reached through it.
    second->calls.clear();
    host.tick = 15;
    host.Move(300, 200);
    menu.Clear(false);
    File("Walk here", "", 23, 0, second);
    {
        auto gone = std::make_shared<HookRecorder>();
        File("Face here", "", 60, 0, gone);
    }
    menu.Build();
    host.Press(2, 300, 200);
    menu.Build();
    ASSERT_TRUE(menu.IsOpen());
    host.Press(0, float(menu.MainBox().x + 4), float(menu.MainBox().y + Title() + 1));
    menu.Build();
    EXPECT_FALSE(menu.IsOpen()) << "the gone owner's entry still runs";
    EXPECT_TRUE(second->calls.empty());
}

}  // namespace
}  // namespace mrv
