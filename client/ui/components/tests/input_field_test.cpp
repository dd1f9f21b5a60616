// The input field's editing on a bitmap face (advance 6 a character, line height 10): amount
// rules and their normalising, parsing, masking, swallowed characters, limits, focus moves
// through a focus holder that acts as the interface runtime's, multi-line Return and the wheel.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/components/tests/ComponentTestSupport.h"
#include "client/ui/components/tests/EntryTestSupport.h"

namespace mrv {
namespace {

using K = InputFieldComponent;
using test::Char;
using test::Key;

class InputFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_services.font = std::make_shared<Font>(nullptr, test::EntryFace(), nullptr);
        test::InstallEntryServices(&m_services);
    }
    void TearDown() override { test::InstallEntryServices(nullptr); }

    std::shared_ptr<InputFieldComponent> Field(int32_t mode = 0, int32_t option = 0, int32_t maxLength = 0)
    {
        auto f = std::make_shared<InputFieldComponent>(nullptr, 0);
        f->self = f;
        f->client = test::EntryClient();
        f->width = 200;
        f->height = 20;
        f->SetInputMode(option, mode, maxLength);
        f->background.borderLeft = f->background.borderRight = 2;
        f->background.borderTop = f->background.borderBottom = 2;
        // One input pass with no press lays the text out with the face.
        ComponentInput idle;
        f->HandleInput(idle, 0, 0);
        return f;
    }
    // A press at (x, y) relative to a field drawn at the origin, as the walk hands it on.
    static void Click(InputFieldComponent& f, int32_t x, int32_t y)
    {
        ComponentInput in;
        in.hasEvent = true;
        in.eventKind = ComponentInput::kPress;
        in.eventX = in.pointerX = x;
        in.eventY = in.pointerY = y;
        in.buttonDown = true;
        in.click = in.held = in.hovered = true;
        f.HandleInput(in, 0, 0);
    }
    // The pointer at (x, y) with the button down; hovered as the walk found it.
    static void Drag(InputFieldComponent& f, int32_t x, int32_t y, bool hovered)
    {
        ComponentInput in;
        in.pointerX = x;
        in.pointerY = y;
        in.buttonDown = true;
        in.held = in.hovered = hovered;
        f.HandleInput(in, 0, 0);
    }
    static void Type(InputFieldComponent& f, const std::string& text)
    {
        for (char c : text) f.HandleKey(Char(uint8_t(c)));
    }

    test::EntryServices m_services;
};

TEST_F(InputFieldTest, AmountSuffixesAndRefusedDigit)
{
    auto f = Field(3);
    f->GainFocus();
    Type(*f, "12k");
    EXPECT_EQ(f->GetText(), "12K");
    EXPECT_EQ(f->inputState, K::kNormal);
    EXPECT_EQ(f->cursor, 2) << "the caret stays where it was";
    Type(*f, "m");
    EXPECT_EQ(f->GetText(), "12M");
    Type(*f, "M");
    EXPECT_EQ(f->GetText(), "12M") << "the same suffix again changes nothing";
    Type(*f, "5");
    EXPECT_EQ(f->GetText(), "12M");
    EXPECT_EQ(f->inputState, K::kRefused);
    f->HandleKey(Key(K::kEnd));
    Type(*f, "5");
    EXPECT_EQ(f->GetText(), "12M") << "after the suffix";
    // A digit inside the number is fine.
    f->HandleKey(Key(K::kHome));
    Type(*f, "3");
    EXPECT_EQ(f->GetText(), "312M");
    EXPECT_EQ(f->inputState, K::kNormal);
    Type(*f, "x");
    EXPECT_EQ(f->GetText(), "312M");
    EXPECT_EQ(f->inputState, K::kRefused) << "letters are not amount characters";
}

TEST_F(InputFieldTest, LeavingAnAmountNormalisesIt)
{
    struct Case {
        const char* typed;
        const char* left;
    } cases[] = {
        {"007", "7"}, {"00k", "0K"}, {"", "0"}, {"0", "0"}, {"k", "0K"}, {"000", "0"}, {"100", "100"},
    };
    for (const Case& c : cases) {
        auto f = Field(3);
        f->GainFocus();
        Type(*f, c.typed);
        f->LoseFocus();
        EXPECT_EQ(f->GetText(), c.left) << c.typed;
        EXPECT_EQ(f->focused, 0) << c.typed;
        EXPECT_EQ(f->cursor, 0) << c.typed;
    }
    EXPECT_EQ(m_services.clears, int32_t(std::size(cases))) << "each leave tells the holder";
}

TEST_F(InputFieldTest, ParsingAmountsAndPlainNumbers)
{
    struct Case {
        int32_t mode;
        const char* text;
        bool parses;
        int32_t value;
    } cases[] = {
        {3, "2147M", true, 2147000000},
        {3, "2148M", false, 0},
        {3, "2147483K", true, 2147483000},
        {3, "2147484K", false, 0},
        {3, "12", true, 12},
        {2, "2147483647", true, 2147483647},
        {2, "2147483648", false, 0},
        {3, "99999999999999999999", false, 0},
        {2, "", true, 0},
    };
    for (const Case& c : cases) {
        auto f = Field(c.mode);
        f->SetText(c.text);
        int32_t value = -1;
        EXPECT_EQ(f->ParseValue(value), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        // Normalising a text that does not parse refuses it.
        if (c.mode == 3) {
            EXPECT_EQ(f->inputState, c.parses ? K::kNormal : K::kRefused) << c.text;
        }
        EXPECT_EQ(f->changed, 0) << c.text << ": a text set for the field is not a change";
    }
}

TEST_F(InputFieldTest, MaskedFieldRevealsTheLastCharacterFor100Passes)
{
    auto f = Field(0, 1);
    f->GainFocus();
    Type(*f, "ab");
    EXPECT_EQ(f->revealCountdown, K::kRevealDraws);
    ComponentInput idle;
    for (int32_t i = 0; i < 99; ++i) f->HandleInput(idle, 0, 0);
    EXPECT_TRUE(f->editText.ShowLast());
    const EditableTextRun tail = f->editText.GetRun(0, 2);
    EXPECT_TRUE(tail.showLast);
    EXPECT_EQ(f->editText.Records()[1].x - f->editText.Records()[0].x, 4) << "the first shows as *";
    f->HandleInput(idle, 0, 0);
    EXPECT_FALSE(f->editText.ShowLast());
    EXPECT_EQ(f->CaretX(2), 8) << "both as *";
    // Typing inside the text reveals nothing.
    f->HandleKey(Key(K::kLeft));
    Type(*f, "c");
    EXPECT_EQ(f->revealCountdown, 0);
    EXPECT_EQ(f->GetText(), "acb");
}

TEST_F(InputFieldTest, CharacterAfterAKeyIsSwallowed)
{
    struct Case {
        const char* what;
        KeyEvent key;
        bool multiLine;
        const char* after;  // the text once the key and then "z" arrived, from "ab"
    } cases[] = {
        {"Return (multi-line)", Key(K::kReturn), true, "ab\n"},
        // A single-line Return is not consumed (its record never reaches the field) and gives
        // up the focus, the caret going to 0: the next record is not dropped.
        {"Return (single-line)", Key(K::kReturn), false, "zab"},
        {"Tab (multi-line)", Key(K::kTab), true, "ab\t"},
        {"Backspace", Key(K::kBackspace), false, "a"},
        {"select all", Key(K::kKeyA, 4), false, "ab"},
        {"copy", Key(K::kKeyC, 4), false, "ab"},
        {"plain A is no shortcut", Key(K::kKeyA, 1), false, "abz"},
        {"Left", Key(K::kLeft), false, "azb"},
    };
    for (const Case& c : cases) {
        auto f = Field();
        if (c.multiLine) f->textStyle.maxLines = 5;
        f->GainFocus();
        Type(*f, "ab");
        f->HandleKey(c.key);
        f->HandleKey(Char('z'));
        EXPECT_EQ(f->GetText(), c.after) << c.what;
    }
    // Only the one record after the key is dropped.
    auto f = Field();
    f->GainFocus();
    f->HandleKey(Key(K::kBackspace));
    Type(*f, "xy");
    EXPECT_EQ(f->GetText(), "y");
}

TEST_F(InputFieldTest, LengthLimits)
{
    struct Case {
        int32_t maxLength;
        size_t offered;
        size_t kept;
    } cases[] = {{0, 300, 255}, {3000, 2600, 2500}, {3, 5, 3}};
    for (const Case& c : cases) {
        auto f = Field(0, 0, c.maxLength);
        f->GainFocus();
        for (size_t i = 0; i < c.offered; ++i) f->HandleKey(Char('a'));
        EXPECT_EQ(f->GetText().size(), c.kept) << c.maxLength;
        EXPECT_EQ(f->inputState, K::kRefused) << c.maxLength;
        EXPECT_EQ(size_t(f->cursor), c.kept);
    }
}

TEST_F(InputFieldTest, ClickFocusesThroughTheHolderAndPlacesTheCaret)
{
    auto f = Field();
    f->SetText("abcdef");
    // The area starts at 4 (border 2 + 2); "c" covers 16..22 of the text.
    Click(*f, 4 + 14, 8);
    EXPECT_EQ(f->focused, 1);
    EXPECT_EQ(m_services.focus.lock().get(), static_cast<IKeyboardFocus*>(f.get()));
    EXPECT_EQ(f->cursor, 2);
    EXPECT_EQ(f->selectionAnchor, 2);
    // Dragging with the button held extends the selection.
    Drag(*f, 4 + 32, 8, true);
    EXPECT_EQ(f->cursor, 5);
    EXPECT_EQ(f->selectionAnchor, 2);
    // Where the walk finds the field not hovered (covered, or the pointer off it), the caret
    // stays although the button is still down.
    Drag(*f, 4 + 8, 8, false);
    Drag(*f, 199, 30, false);
    EXPECT_EQ(f->cursor, 5);
    EXPECT_EQ(f->selectionAnchor, 2);
    // Beyond the area's right edge: the end.
    Click(*f, 199, 8);
    EXPECT_EQ(f->cursor, 6);
    // The holder moving the focus elsewhere takes it from the field.
    m_services.ClearKeyboardFocus();
    EXPECT_EQ(f->focused, 0);
    // The button held over the field focuses it (the gained focus puts caret and anchor at the
    // end) and moves the caret; only a click sets the anchor.
    Drag(*f, 4 + 14, 8, true);
    EXPECT_EQ(f->focused, 1);
    EXPECT_EQ(m_services.focus.lock().get(), static_cast<IKeyboardFocus*>(f.get()));
    EXPECT_EQ(f->cursor, 2);
    EXPECT_EQ(f->selectionAnchor, 6);
    m_services.ClearKeyboardFocus();
    // Switched off while focused: loses focus.
    Click(*f, 10, 8);
    f->SetActive(false);
    EXPECT_EQ(f->focused, 0);
    EXPECT_TRUE(m_services.focus.expired());
}

TEST_F(InputFieldTest, TabMovesToTheNextFieldOfTheContainer)
{
    auto root = std::make_shared<test::Concrete<ContainerData>>();
    auto& lists = static_cast<ContainerBase&>(*root);
    auto add = [&](bool dynamic) {
        auto f = Field();
        f->parentRef = root;
        (dynamic ? lists.dynamicChildren : lists.staticChildren).push_back({0, f});
        return f;
    };
    auto a = add(false);
    auto other = std::make_shared<test::Concrete<RectangleComponent>>();
    lists.staticChildren.push_back({0, other});
    auto b = add(false);
    auto c = add(true);
    struct Step {
        std::shared_ptr<InputFieldComponent> from, to;
    } steps[] = {{a, b}, {b, c}, {c, a}};
    Click(*a, 10, 8);
    for (const Step& s : steps) {
        ASSERT_EQ(s.from->focused, 1);
        EXPECT_TRUE(s.from->HandleKey(Key(K::kTab)));
        EXPECT_EQ(s.from->focused, 0);
        EXPECT_EQ(s.to->focused, 1);
        EXPECT_EQ(s.to->swallowNextChar, 1);
        EXPECT_EQ(m_services.focus.lock().get(), static_cast<IKeyboardFocus*>(s.to.get()));
        // The tab's own character record is not typed into the new field.
        s.to->HandleKey(Char('\t'));
        EXPECT_EQ(s.to->GetText(), "");
    }
    // Tab with shift inserts a tab instead.
    a->HandleKey(Key(K::kTab, K::kExtendModifier));
    EXPECT_EQ(a->GetText(), "\t");

    // The only field of its container, and a field without a container: refused.
    auto lone = std::make_shared<test::Concrete<ContainerData>>();
    auto only = Field();
    only->parentRef = lone;
    static_cast<ContainerBase&>(*lone).staticChildren.push_back({0, only});
    auto orphan = Field();
    for (auto* f : {only.get(), orphan.get()}) {
        f->GainFocus();
        f->HandleKey(Key(K::kTab));
        EXPECT_EQ(f->inputState, K::kRefused);
    }
}

TEST_F(InputFieldTest, MultiLineReturnUntilTheLineLimitAndWheelScrolling)
{
    auto f = Field();
    f->textStyle.maxLines = 3;
    f->GainFocus();
    Type(*f, "a");
    f->HandleKey(Key(K::kReturn));
    f->HandleKey(Key(K::kReturn));
    EXPECT_EQ(f->GetText(), "a\n\n");
    EXPECT_EQ(f->inputState, K::kNormal);
    f->HandleKey(Key(K::kReturn));
    EXPECT_EQ(f->GetText(), "a\n\n");
    EXPECT_EQ(f->inputState, K::kRefused);
    EXPECT_EQ(f->focused, 1) << "a multi-line Return does not submit";
    EXPECT_EQ(f->submitted, 0);

    // Eight lines of 10 in a 12-pixel area (20 less borders 2 + 2 and 4): the wheel moves
    // int(10 x 0.25) = 2 a step, and the velocity adds the same again, halving each pass.
    auto g = Field();
    g->textStyle.maxLines = 20;
    g->SetText("1\n2\n3\n4\n5\n6\n7\n8");
    EXPECT_EQ(g->scrollY, 70 + 10 - 12) << "the caret's line at the end of the area";
    g->GainFocus();
    g->HandleKey(Key(K::kHome));
    ASSERT_EQ(g->scrollY, 0);
    ComponentInput wheel;
    wheel.pointerX = 10;
    wheel.pointerY = 10;
    wheel.wheelDelta = 1;
    wheel.hovered = true;
    ComponentInput still;
    still.pointerX = 10;
    still.pointerY = 10;
    g->HandleInput(wheel, 0, 0);
    EXPECT_EQ(g->scrollY, 2);
    EXPECT_EQ(g->scrollVelocity, 2);
    g->HandleInput(still, 0, 0);
    EXPECT_EQ(g->scrollY, 4);
    EXPECT_EQ(g->scrollVelocity, 1);
    g->HandleInput(still, 0, 0);
    EXPECT_EQ(g->scrollY, 4);
    EXPECT_EQ(g->scrollVelocity, 0);
    // A wheel while the walk finds the field not hovered does nothing, also with the pointer
    // inside its rectangle (a blocking component over it); scrolling stops at the last line's top.
    ComponentInput covered = wheel;
    covered.hovered = false;
    g->HandleInput(covered, 0, 0);
    EXPECT_EQ(g->scrollY, 4);
    wheel.wheelDelta = 100;
    g->HandleInput(wheel, 0, 0);
    EXPECT_EQ(g->scrollY, 70);
}

// The press of a key that types a character comes before its character record: the field takes
// it, so that the character reaches it (the focus holder stops at a declined key); keys that type
// nothing, and character keys with the shortcut modifier, are left to the game.
TEST_F(InputFieldTest, KeysThatTypeCharactersAreTakenAndTheOthersLeftToTheGame)
{
    auto f = Field();
    Click(*f, 10, 8);
    const struct {
        int32_t key;
        uint32_t modifiers;
        bool taken;
    } cases[] = {
        {K::kKeyA, 0, true},  {K::kKeyC, K::kExtendModifier, true}, {16, 0, true},   {83, 0, true},
        {73, 0, true},        {K::kKeyA, 2, false},                 {13, 0, false},  {81, 0, false},
        {104, 0, false},      {K::kKeyX, 8, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f->HandleKey(Key(c.key, c.modifiers)), c.taken) << c.key << " with " << c.modifiers;
        if (!f->focused) Click(*f, 10, 8);
    }
    EXPECT_EQ(f->GetText(), "") << "a key press inserts nothing itself";
    f->HandleKey(Char('a'));
    EXPECT_EQ(f->GetText(), "a");
}

TEST_F(InputFieldTest, SubmitKeysAndChangeFlags)
{
    auto f = Field();
    Click(*f, 10, 8);
    Type(*f, "hi");
    EXPECT_EQ(f->changed, 1);
    f->Tick();
    EXPECT_EQ(f->changed, 0) << "the per-frame step clears the flags";
    EXPECT_FALSE(f->HandleKey(Key(K::kSubmitKey))) << "left to the game";
    EXPECT_EQ(f->focused, 0);
    EXPECT_EQ(f->submitted, 1);
    EXPECT_EQ(f->changed, 1);
    f->ClearText();
    EXPECT_EQ(f->GetText(), "");
    EXPECT_EQ(f->submitted, 0);
    // Destroying a focused field gives the focus up.
    Click(*f, 10, 8);
    const int32_t clears = m_services.clears;
    f.reset();
    EXPECT_EQ(m_services.clears, clears + 1);
}

TEST_F(InputFieldTest, EditingKeys)
{
    auto f = Field();
    f->GainFocus();
    Type(*f, "abcd");
    f->HandleKey(Key(K::kLeft, K::kExtendModifier));
    f->HandleKey(Key(K::kLeft, K::kExtendModifier));
    EXPECT_EQ(f->cursor, 2);
    EXPECT_EQ(f->selectionAnchor, 4);
    Type(*f, "X");
    EXPECT_EQ(f->GetText(), "abX");
    f->HandleKey(Key(K::kHome));
    f->HandleKey(Key(K::kDelete));
    EXPECT_EQ(f->GetText(), "bX");
    f->HandleKey(Key(K::kEnd, K::kExtendModifier));
    f->HandleKey(Key(K::kBackspace));
    EXPECT_EQ(f->GetText(), "");
    // With a selection 2..5 (caret 2), Shift+Home and Shift+End take the old caret as anchor.
    struct Extend {
        int32_t key;
        int32_t anchor, caret;
    } extends[] = {{K::kHome, 2, 0}, {K::kEnd, 2, 6}, {K::kLeft, 5, 1}, {K::kRight, 5, 3}};
    for (const Extend& e : extends) {
        auto g = Field();
        g->GainFocus();
        Type(*g, "abcdef");
        g->HandleKey(Key(K::kLeft));
        for (int32_t i = 0; i < 3; ++i) g->HandleKey(Key(K::kLeft, K::kExtendModifier));
        ASSERT_EQ(g->selectionAnchor, 5);
        ASSERT_EQ(g->cursor, 2);
        g->HandleKey(Key(e.key, K::kExtendModifier));
        EXPECT_EQ(g->selectionAnchor, e.anchor) << e.key;
        EXPECT_EQ(g->cursor, e.caret) << e.key;
    }
    // Arrow keys left to the game unless option is held.
    f->ignoreArrowKeys = 1;
    EXPECT_FALSE(f->HandleKey(Key(K::kLeft)));
    EXPECT_TRUE(f->HandleKey(Key(K::kLeft, K::kArrowModifier)));
}

}  // namespace
}  // namespace mrv
