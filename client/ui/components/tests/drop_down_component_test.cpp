// The drop-down's runtime: wheel scrolling and its momentum, hidden rows, hover and release in
// list mode, the selection limit, opening and closing the list through the focus holder, and
// where the list opens. Rows of 10 pixels; figures worked by hand from the scroll rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/renderer/materials/TextureManager.h"
#include "client/ui/components/DropDownComponent.h"
#include "client/ui/components/tests/DropDownTestSupport.h"
#include "client/ui/components/tests/EntryTestSupport.h"

namespace mrv {
namespace {

using Event = std::pair<int32_t, uint32_t>;

using test::Events;

class DropDownComponentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services.textures = &m_textures;
        test::InstallEntryServices(&m_services);
    }
    void TearDown() override { test::InstallEntryServices(nullptr); }

    // A list box (visibleRows 0) or drop-down of count entries, 100 x height, at the origin.
    std::shared_ptr<DropDownComponent> Make(int32_t count, int32_t boxHeight, uint8_t visibleRows = 0,
                                            uint8_t maxSelections = 1)
    {
        auto d = std::make_shared<DropDownComponent>(nullptr, 0);
        d->self = d;
        d->client = test::EntryClient();
        d->width = 100;
        d->height = boxHeight;
        d->visibleRows = visibleRows;
        d->maxSelections = maxSelections;
        for (int32_t i = 0; i < count; ++i) EXPECT_TRUE(d->AddEntry("entry " + std::to_string(i), i));
        return d;
    }
    // hovered: the walk's flag, as it finds the pointer over the list with nothing covering it.
    static ComponentInput Pointer(int32_t x, int32_t y, bool down = false, int32_t wheel = 0, bool hovered = true)
    {
        ComponentInput in;
        in.pointerX = x;
        in.pointerY = y;
        in.buttonDown = down;
        in.wheelDelta = wheel;
        in.hovered = hovered;
        return in;
    }
    static ComponentInput Press(int32_t x, int32_t y)
    {
        ComponentInput in = Pointer(x, y, true);
        in.hasEvent = true;
        in.eventKind = ComponentInput::kPress;
        in.eventX = x;
        in.eventY = y;
        return in;
    }
    // A press and a release over (x, y) in list mode.
    static void ClickRow(DropDownComponent& d, int32_t x, int32_t y)
    {
        ComponentInput press = Press(x, y);
        d.HandleInput(press, 0, 0);
        ComponentInput release = Pointer(x, y);
        d.HandleInput(release, 0, 0);
    }

    TextureManager m_textures;
    test::EntryServices m_services;
};

TEST_F(DropDownComponentTest, WheelScrollsWithMomentumWithinTheRange)
{
    auto d = Make(10, 40);
    ComponentInput wheel = Pointer(50, 20, false, 1);
    ComponentInput still = Pointer(50, 20);
    // trunc(1 x 0.25 x 10) = 2 at once, momentum 2: 2 more on the next pass, then 1 is dropped.
    d->HandleInput(wheel, 0, 0);
    EXPECT_EQ(d->scrollOffset, 2);
    EXPECT_EQ(d->scrollMomentum, 2);
    d->HandleInput(still, 0, 0);
    EXPECT_EQ(d->scrollOffset, 4);
    EXPECT_EQ(d->scrollMomentum, 1);
    d->HandleInput(still, 0, 0);
    EXPECT_EQ(d->scrollOffset, 4);
    EXPECT_EQ(d->scrollMomentum, 0);
    // The range is 100 - 40.
    ComponentInput far = Pointer(50, 20, false, 100);
    d->HandleInput(far, 0, 0);
    EXPECT_EQ(d->scrollOffset, 60);
    EXPECT_EQ(d->firstVisible, 6);

    // Three rows of 10 in a 40-pixel box: nothing to scroll.
    auto small = Make(3, 40);
    small->HandleInput(wheel, 0, 0);
    EXPECT_EQ(small->scrollOffset, 0);
    EXPECT_EQ(small->scrollMomentum, 0);
}

TEST_F(DropDownComponentTest, HiddenEntriesAreSkipped)
{
    auto d = Make(10, 40);
    for (int32_t id : {0, 1, 2, 6}) d->SetEntryVisible(id, false);
    // Visible: 3 4 5 7 8 9; content 60, range 20.
    EXPECT_EQ(d->ScrollRange(), 20);
    for (int32_t offset = 0; offset <= 30; ++offset) {
        d->ScrollTo(offset);
        EXPECT_EQ(d->entries[d->firstVisible].flags & DropDownEntry::kHidden, 0) << offset;
    }
    d->ScrollTo(15);
    EXPECT_EQ(d->firstVisible, 4) << "the second visible entry";
    // Hover: the row under the pointer among the visible entries.
    d->ScrollTo(0);
    ComponentInput over = Pointer(50, 35);
    d->HandleInput(over, 0, 0);
    EXPECT_EQ(d->hoveredSlot, 7) << "the fourth visible row";
}

TEST_F(DropDownComponentTest, ListModeSelectsOnReleaseButNotOnADisabledRow)
{
    auto d = Make(4, 40, 0, 2);
    d->SetEntryEnabled(1, false);
    ClickRow(*d, 50, 15);
    EXPECT_TRUE(d->events.Empty()) << "a disabled row gives no hover, so nothing to select";
    EXPECT_TRUE(d->selection.Empty());
    ClickRow(*d, 50, 5);
    ClickRow(*d, 50, 25);
    EXPECT_EQ(Events(*d), (std::vector<Event>{{0, DropDownData::kSelected}, {2, DropDownData::kSelected}}));
    EXPECT_FALSE(d->MoreMayBeSelected());
    // The selection is full: a third row queues the refused event.
    d->events.Clear();
    ClickRow(*d, 50, 35);
    EXPECT_EQ(Events(*d), (std::vector<Event>{{3, DropDownData::kRefusedFull}}));
    // Clicking a selected row deselects it.
    d->events.Clear();
    ClickRow(*d, 50, 5);
    EXPECT_EQ(Events(*d), (std::vector<Event>{{0, DropDownData::kDeselected}}));
    // A press that leaves the component before the release selects nothing.
    d->events.Clear();
    ComponentInput press = Press(50, 25);
    d->HandleInput(press, 0, 0);
    ComponentInput outside = Pointer(500, 25, false, 0, false);
    d->HandleInput(outside, 0, 0);
    ComponentInput release = Pointer(50, 25);
    d->HandleInput(release, 0, 0);
    EXPECT_TRUE(d->events.Empty());
}

TEST_F(DropDownComponentTest, OpenListThroughTheFocusHolder)
{
    auto d = Make(5, 20, 3);
    ComponentInput press = Press(10, 10);
    d->HandleInput(press, 0, 0);
    ASSERT_EQ(d->open, 1);
    EXPECT_EQ(m_services.focus.lock().get(), static_cast<IKeyboardFocus*>(d.get()));
    EXPECT_FALSE(d->TakesKeyEvents());
    // The list opens over 0.15 s.
    ComponentDrawArgs args;
    // No batch: only the list's place and the opening are computed.
    args.seconds = 0.075f;
    d->Draw(args);
    EXPECT_NEAR(d->openProgress, 0.5f, 1e-6f);
    EXPECT_EQ(d->listY, 20 + 2);
    EXPECT_TRUE(d->HitTestList(50, 22 + 15));
    EXPECT_FALSE(d->HitTestList(50, 22 + 16)) << "half of 3 rows of 10 shown";
    d->Draw(args);
    d->Draw(args);
    EXPECT_EQ(d->openProgress, 1.0f);

    // A queued click on the list's third row selects entry 2 and closes the list.
    ComponentInput listClick = Press(50, 22 + 25);
    m_services.frameInput = &listClick;
    d->Tick();
    m_services.frameInput = nullptr;
    EXPECT_EQ(d->open, 0);
    EXPECT_TRUE(m_services.focus.expired());
    ASSERT_EQ(d->selection.Size(), 1u);
    EXPECT_EQ(d->selection[0], 2);

    // Every other way of closing.
    struct Case {
        const char* what;
        void (*close)(DropDownComponent&, test::EntryServices&);
    } cases[] = {
        {"a click on the box", [](DropDownComponent& c, test::EntryServices&) {
             ComponentInput again = Press(10, 10);
             c.HandleInput(again, 0, 0);
         }},
        {"SetActive(false)", [](DropDownComponent& c, test::EntryServices&) { c.SetActive(false); }},
        {"ClearEntries", [](DropDownComponent& c, test::EntryServices&) { c.ClearEntries(); }},
        {"the focus moving away", [](DropDownComponent&, test::EntryServices& s) { s.ClearKeyboardFocus(); }},
    };
    for (const Case& c : cases) {
        auto e = Make(5, 20, 3);
        ComponentInput open = Press(10, 10);
        e->HandleInput(open, 0, 0);
        ASSERT_EQ(e->open, 1) << c.what;
        e->Draw(args);
        c.close(*e, m_services);
        EXPECT_EQ(e->open, 0) << c.what;
        EXPECT_TRUE(m_services.focus.expired()) << c.what;
        e->SetActive(true);
        e->HandleInput(open, 0, 0);
        if (c.what == std::string("ClearEntries")) {
            EXPECT_EQ(e->open, 0) << "nothing left to open";
        } else {
            EXPECT_EQ(e->open, 1) << c.what << ": opens again";
            EXPECT_EQ(e->openProgress, 0.0f) << c.what << ": the animation restarts";
        }
    }
    // Without entries a click does not open.
    auto empty = Make(0, 20, 3);
    empty->HandleInput(press, 0, 0);
    EXPECT_EQ(empty->open, 0);
}

TEST_F(DropDownComponentTest, NearTheWindowBottomTheListOpensUpward)
{
    auto d = Make(5, 20, 3);
    d->listFrameSprite.borderTop = 4;
    d->listFrameSprite.borderBottom = 6;
    ComponentDrawArgs args;
    args.x = 7;
    args.y = 200;
    // Below: 200 + 20 + 2 + 4 + 6 + 30 = 262.
    m_services.windowHeight = 262;
    d->Draw(args);
    EXPECT_EQ(d->listX, 7);
    EXPECT_EQ(d->listY, 222);
    m_services.windowHeight = 261;
    d->Draw(args);
    EXPECT_EQ(d->listY, 200 - 2 - 10 - 30);
}

}  // namespace
}  // namespace mrv
