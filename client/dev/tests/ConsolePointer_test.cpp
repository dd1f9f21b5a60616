// The open console's further pointer events: a press in the input box places the cursor, a press
// above it starts the height drag that movements continue and a release ends, the completion
// popup takes presses inside it first, and events whose flag is set are left to others.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dev/tests/ConsoleDrawSupport.h"

namespace mrv {
namespace {

constexpr int kTab = 48;
// trunc(720 x 0.30769232)
constexpr int32_t kStartHeight = 221;

enum class Event { Down, Up, Move };

struct Step {
    const char* what;
    Event event;
    bool flag;
    float x, y;
    bool consumed;
    int32_t cursor;  // the input line's cursor afterwards
    int32_t height;  // the console height afterwards
};

class ConsolePointerTest : public ConsoleDrawFixture {
protected:
    bool Send(Event event, bool flag, float x, float y) {
        switch (event) {
        case Event::Down: return m_console->OnPointerDown(flag, x, y);
        case Event::Up: return m_console->OnPointerUp(flag, x, y);
        case Event::Move: return m_console->OnPointerMove(flag, x, y);
        }
        return false;
    }
};

TEST_F(ConsolePointerTest, PressesPlaceTheCursorOrDragTheHeightAndFlaggedEventsPassThrough) {
    m_console->InputLine().SetText("aaaa");
    m_console->InputLine().m_cursor = 4;
    m_console->InputLine().m_selectionAnchor = 3;
    DrawConsole();
    int32_t box[4];
    m_console->InputBox(box);
    ASSERT_LT(box[0], box[2]);
    ASSERT_EQ(m_console->Height(), kStartHeight);
    const float x0 = float(box[0]), x1 = float(box[2]), mid = float(box[1] + box[3]) / 2.0f;
    const int32_t h = kStartHeight;
    // DejaVu Sans 12 advances "a" by 7 pixels: 15 pixels in lies within the third letter,
    // nearest the boundary after the second.
    const std::vector<Step> steps = {
        {"flagged press in the box", Event::Down, true, x0, mid, false, 4, h},
        {"press at the box's left edge", Event::Down, false, x0, mid, true, 0, h},
        {"press at the box's right edge", Event::Down, false, x1, mid, true, 4, h},
        {"press two letters in", Event::Down, false, x0 + 15.0f, mid, true, 2, h},
        {"press at the console height", Event::Down, false, 10, float(h), false, 2, h},
        {"press above the box", Event::Down, false, 10, 20, true, 2, h},
        {"flagged move", Event::Move, true, 10, 70, false, 2, h},
        {"move 50 down", Event::Move, false, 10, 70, true, 2, h + 50},
        {"flagged release keeps the drag", Event::Up, true, 10, 70, false, 2, h + 50},
        {"move 10 more", Event::Move, false, 10, 80, true, 2, h + 60},
        {"release over the console", Event::Up, false, 10, 80, true, 2, h + 60},
        {"move after the release", Event::Move, false, 10, 90, false, 2, h + 60},
        {"release below the console", Event::Up, false, 10, 600, false, 2, h + 60},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(Send(s.event, s.flag, s.x, s.y), s.consumed);
        EXPECT_EQ(m_console->InputLine().Cursor(), s.cursor);
        EXPECT_EQ(m_console->Height(), s.height);
    }
    // Placing the cursor keeps the anchor.
    EXPECT_EQ(m_console->InputLine().m_selectionAnchor, 3);
}

TEST_F(ConsolePointerTest, ThePopupTakesPressesInsideItAndLosesFocusToOnesOutside) {
    for (const char* name : {"displayfps", "displayfpsfull", "displayfpssmall"}) {
        m_console->RegisterCommand(name, [](const std::vector<std::string>&) {});
    }
    m_console->InputLine().SetText("disp");
    m_console->InputLine().m_cursor = 4;
    EXPECT_TRUE(m_console->OnKeyDown(kTab));
    m_console->Update();
    ASSERT_EQ(m_console->InputLine().Text(), "displayfps");
    DrawConsole();
    const std::shared_ptr<DebugMenu> popup = m_console->CompletionMenu();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(popup->HasKeyboardFocus());
    const DebugRect rect = popup->ScreenRect();
    ASSERT_LT(rect.x0, rect.x1);
    ASSERT_LT(rect.y0, rect.y1);
    int32_t box[4];
    m_console->InputBox(box);

    EXPECT_FALSE(m_console->OnPointerDown(true, float(box[0]), float(box[1] + box[3]) / 2.0f));
    EXPECT_TRUE(popup->HasKeyboardFocus());
    EXPECT_TRUE(m_console->OnPointerDown(false, float(rect.x0 + rect.x1) / 2.0f, float(rect.y0 + rect.y1) / 2.0f));
    EXPECT_TRUE(m_console->OnPointerUp(false, float(rect.x0 + rect.x1) / 2.0f, float(rect.y0 + rect.y1) / 2.0f));
    EXPECT_EQ(m_console->InputLine().Cursor(), 10);  // the popup took it
    EXPECT_TRUE(popup->HasKeyboardFocus());
    EXPECT_EQ(m_console->Height(), kStartHeight);
    // A press at the input box's left end, below the popup's drawn rectangle, is the input
    // line's: the popup loses the keys and the cursor goes to the start.
    const float middle = float(box[1] + box[3]) / 2.0f;
    ASSERT_GT(middle, float(rect.y1));
    EXPECT_TRUE(m_console->OnPointerDown(false, float(box[0]), middle));
    EXPECT_FALSE(popup->HasKeyboardFocus());
    EXPECT_EQ(m_console->InputLine().Cursor(), 0);
    m_console->OnPointerUp(false, float(box[0]), middle);
    // The box's right end puts it at the end.
    EXPECT_TRUE(m_console->OnPointerDown(false, float(box[2]), middle));
    EXPECT_EQ(m_console->InputLine().Cursor(), 10);
    ASSERT_TRUE(m_console->CompletionMenu());  // the popup stays, without the keys
}

}  // namespace
}  // namespace mrv
