// The input-field, keyboard-focus and scroll-bar instructions over the packer's group 2
// (records/component_interfaces.py), with scripts from the assembler; expected values are worked
// out by hand beside each case.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/script/ScriptOps.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/DropDownComponent.h"
#include "client/ui/components/InputFieldComponent.h"

namespace mrv {
namespace {

using namespace test;

// One row of a bounds table: accepted tells whether a script that passes value must end normally
// or must fail.
struct IntCase {
    const char* what;
    int32_t value;
    bool accepted;
};

// The id goes on last and so lies on top of the operands. Unlike a fixed target, index picks the
// slot of the group, which lets one helper address the field, the drop-down and the buttons.
std::string On(int32_t index, const std::vector<int32_t>& operands, int32_t opcode)
{
    std::string text;
    for (int32_t v : operands) text += P(v);
    return text + P(LookId(index)) + Op(opcode);
}

// Runs scripts against the components of one group and hands out those same components for direct
// checks. Tests assert looks before they call LookAs, which dereferences it.
class FieldRun : public ComponentRun {
public:
    FieldRun() : looks(Lookup(kLooks, false)) {}
    template <typename T>
    T& LookAs(int32_t index)
    {
        // T may be a base of the component's class, as with CheckBoxData for the text button; a
        // slot of an unrelated type makes the cast throw.
        return dynamic_cast<T&>(*looks->slots[size_t(index)].component);
    }
    // Requires the script to end normally and returns the whole int stack in push order. Setters
    // are run through it too, with the result dropped, so that a failure still shows.
    std::vector<int32_t> Ints(const std::string& body)
    {
        const InstructionResult r = Run(body + "return\n");
        ExpectEnded(r, body);
        return r.ints;
    }
    std::shared_ptr<Interface> looks;
};

TEST(ComponentFieldRows, EveryRowIsDeclared)
{
    const struct {
        const char* name;
        int32_t byId;
        int32_t active;
    } rows[] = {
        {"SetInputFieldMode", 1258, 1498},       {"GetInputFieldInputType", 1067, 155},
        {"GetInputFieldTextMode", 984, 358},     {"GetInputFieldMaxLength", 1686, 1246},
        {"SetInputFieldPlaceholder", 523, 1531}, {"SetInputFieldColours", 688, 1546},
        {"SetInputFieldKeyPassMode", 1787, 1785}, {"GetInputFieldKeyPassMode", 1788, 1786},
        {"FocusComponent", 1782, 1781},          {"ClearComponentFocus", 1783, -1},
        {"ActivateFocusedComponent", 1784, -1},  {"SetScrollBarTrackSprite", 989, 974},
        {"SetScrollBarMetrics", 20, 565},        {"GetScrollBarMetrics", 471, 1685},
        {"SetScrollBarEnabled", 1727, 1515},     {"IsScrollBarEnabled", 767, 1233},
        {"GetButtonChecked", 1022, 1247},        {"IsButtonChecked", 543, 1292},
        {"SetButtonChecked", 1581, 744},         {"SetButtonObjectDisplay", 1634, 712},
        {"GetButtonObjectDisplay", 423, 381},    {"SetButtonContentOverlap", 479, 696},
        {"GetButtonContentOverlap", 627, 1577},  {"SetTextButtonChecked", 1643, 1149},
        {"GetTextButtonChecked", 1552, 996},     {"SetTextButtonIconPlacement", 1318, 1768},
        {"GetTextButtonIconPlacement", 1059, 662}, {"SetTextButtonIconSize", 1540, 1206},
        {"GetTextButtonIconSize", 1700, 1343},
    };
    for (const auto& row : rows) {
        for (int32_t op : {row.byId, row.active}) {
            if (op < 0) continue;
            // A null name ends the test here, before the string comparison below would read it.
            ASSERT_NE(kScriptOpRows[op].name, nullptr) << row.name;
            EXPECT_EQ(kScriptOpRows[op].name, std::string(row.name) + (op == row.active ? "OnActive" : "")) << op;
            EXPECT_EQ(kScriptOpRows[op].flag, 0) << op;
        }
    }
}

TEST(ComponentInputFields, ModesLengthsColoursAndTheirFailures)
{
    FieldRun run;
    ASSERT_TRUE(run.looks);
    // Three reads in the order of the expected column: text mode, input type, maximum length.
    const std::string read = On(kLookField, {}, 984) + On(kLookField, {}, 1067) + On(kLookField, {}, 1686);
    const struct {
        const char* what;
        std::vector<int32_t> operands;  // text mode, input type, max length
        std::vector<int32_t> expected;  // text mode, input type, max length
    } modes[] = {
        {"length 0 is 255", {2, 3, 0}, {2, 3, 255}},
        {"length -1 counts as large", {0, 0, -1}, {0, 0, 2500}},
        {"length 2500 and above", {1, 1, 70000}, {1, 1, 2500}},
        {"a negative mode passes the signed bounds", {-1, -2, 2499}, {-1, -2, 2499}},
    };
    // Each case overwrites the one before. The last leaves -1, -2 and 2499 in the field, and the
    // refusals below rely on exactly those values. 2499 is also the largest length kept as given,
    // since 2500 is the cap.
    for (const auto& m : modes) EXPECT_EQ(run.Ints(On(kLookField, m.operands, 1258) + read), m.expected) << m.what;

    // The first row puts the text mode one above its highest value, 2; the second puts the input
    // type one above its highest, 3.
    for (const std::vector<int32_t>& bad : {std::vector<int32_t>{3, 0, 10}, std::vector<int32_t>{0, 4, 10}}) {
        ExpectFailed(run.Run(On(kLookField, bad, 1258) + "return\n"), "bounds");
        // All three operands are refused together: the length 10, fine by itself, was not stored
        // either.
        EXPECT_EQ(run.Ints(read), (std::vector<int32_t>{-1, -2, 2499})) << "unchanged";
    }

    // Colours arrive as 0xRRGGBB and are stored shifted up by eight bits with 0xFF in the low
    // byte, so 0x123456 becomes 0x123456FF. The shift pushes out 0x7F from the third one.
    run.Ints(On(kLookField, {0xFF0000, 0x123456, 0x7F00FF00}, 688) + On(kLookField, {1}, 1787));
    const auto& field = run.LookAs<InputFieldComponent>(kLookField);
    EXPECT_EQ(field.caretColour, 0xFF0000FFu);
    EXPECT_EQ(field.refusedCaretColour, 0x123456FFu);
    EXPECT_EQ(field.selectionColour, 0x00FF00FFu) << "the top byte is lost";
    EXPECT_EQ(run.Ints(On(kLookField, {}, 1788)), std::vector<int32_t>{1});

    const InstructionResult r = run.Run(S("Name") + On(kLookField, {0x11000000, 0x0000FF}, 523) + "return\n");
    ExpectEnded(r, "placeholder");
    EXPECT_EQ(field.hintText, "Name");
    // Here the leading 0x11 survives, while the colours set by 688 lose their top byte; the two
    // setters do not convert alike.
    EXPECT_EQ(field.hintColour, 0x110000FFu);

    // Another type fails each of them; the placeholder's operands are taken first.
    for (int32_t opcode : {1258, 1067, 984, 1686, 688, 1787, 1788}) {
        // Each opcode gets as many operands as it takes, three for 1258 and 688, one for 1787 and
        // none for the getters, so that the component type is what fails the call and not a short
        // stack.
        std::string operands = opcode == 1258 || opcode == 688 ? P(0) + P(0) + P(0) : opcode == 1787 ? P(0) : "";
        ExpectFailed(run.Run(operands + P(LookId(kLookButton)) + Op(opcode) + "return\n"), std::to_string(opcode));
    }
    const InstructionResult refused =
        run.Run(P(77) + S("x") + On(kLookButton, {1, 2}, 523) + "return\n");
    ExpectFailed(refused, "placeholder on a button");
}

TEST(ComponentFocus, FocusTheActiveAdoptionAndItsRefusals)
{
    FieldRun run;
    ASSERT_TRUE(run.looks);
    // Adoption reports by value and not by failure: 0 means that there was no focused component to
    // make active.
    EXPECT_EQ(run.Ints(Op(1784)), std::vector<int32_t>{0}) << "nothing focused";
    ExpectFailed(run.Run(P(LookId(kLookButton)) + Op(1782) + "return\n"), "a button takes no focus");

    auto& drop = run.LookAs<DropDownComponent>(kLookDropDown);
    drop.visibleRows = 3;  // packed as a list box; with rows it opens as a drop-down
    run.Ints(P(LookId(kLookDropDown)) + Op(1782));
    ASSERT_EQ(drop.open, 1) << "focus opens the list";
    // Set by hand as a marker. Closing the list would reset the drag mode, so finding it unchanged
    // after the second focus shows that focusing the holder again does not first take its focus
    // away.
    drop.scrollBar.dragMode = ScrollBar::kThumb;
    run.Ints(P(LookId(kLookDropDown)) + Op(1782));
    EXPECT_EQ(drop.scrollBar.dragMode, ScrollBar::kThumb) << "no lost-focus notice: the list did not close";

    // The field takes the focus, the drop-down closes, and the active form reaches the field.
    auto& field = run.LookAs<InputFieldComponent>(kLookField);
    // One script throughout: focus the field, adopt it (answer 1), then set and read the length
    // with no id pushed. The adoption must come before 1498 and 1246, as they act on the active
    // component.
    EXPECT_EQ(run.Ints(P(LookId(kLookField)) + Op(1782) + Op(1784) + P(0) + P(0) + P(40) + Op(1498) + Op(1246)),
              (std::vector<int32_t>{1, 40}));
    EXPECT_EQ(drop.open, 0);
    EXPECT_EQ(field.maxLength, 40);
    // The cast makes both sides the same pointer type, the focus interface inside the field.
    EXPECT_EQ(run.manager->KeyboardFocus().get(), static_cast<IKeyboardFocus*>(&field));

    // Operand 1 fills the second slot; clearing the focus leaves nothing to adopt.
    EXPECT_EQ(run.Ints(Op(1784, 1) + Op(1246, 1)), (std::vector<int32_t>{1, 40}));
    EXPECT_EQ(run.Ints(Op(1783) + Op(1784)), std::vector<int32_t>{0});
    EXPECT_EQ(run.manager->KeyboardFocus(), nullptr);
}

TEST(ComponentScrollBars, EachTypeReachesItsOwnBar)
{
    FieldRun run;
    ASSERT_TRUE(run.looks);
    auto& field = run.LookAs<InputFieldComponent>(kLookField);
    auto& drop = run.LookAs<DropDownComponent>(kLookDropDown);
    // A key other than kNoKey is planted first; otherwise the check below could not show that
    // setting the sprite resets it.
    field.scrollBar.track.key = 5;
    // p1 .. p9: p3 the sprite, p8 the left and right insets, p9 the top and bottom ones.
    run.Ints(On(kLookField, {1, 2, 77, 4, 5, 6, 7, 260, 9}, 989));
    EXPECT_EQ(field.scrollBar.track.spriteId, 77);
    EXPECT_EQ(field.scrollBar.track.borderLeft, 4);
    EXPECT_EQ(field.scrollBar.track.borderRight, 4);
    EXPECT_EQ(field.scrollBar.track.borderTop, 9);
    EXPECT_EQ(field.scrollBar.track.borderBottom, 9);
    EXPECT_EQ(field.scrollBar.track.key, SpriteRef::kNoKey);
    EXPECT_NE(drop.scrollBar.track.spriteId, 77) << "the drop-down's bar is its own";

    // The first set stores 300 - 256 = 44, then 7 and 1. The second stores 20 and 8, and its flag
    // 2 reads back as 0, because just 1 turns auto-hide on.
    EXPECT_EQ(run.Ints(On(kLookDropDown, {300, 7, 1}, 20) + On(kLookDropDown, {}, 471) + On(kLookDropDown, {20, 8, 2}, 20) +
                       On(kLookDropDown, {}, 471)),
              (std::vector<int32_t>{44, 7, 1, 20, 8, 0}))
        << "low bytes; auto-hide 2 clears";
    // The enabled flag is compared with 1 in the same way: 2 switches the bar off and 1 switches
    // it on.
    EXPECT_EQ(run.Ints(On(kLookField, {2}, 1727) + On(kLookField, {}, 767) + On(kLookField, {1}, 1727) +
                       On(kLookField, {}, 767)),
              (std::vector<int32_t>{0, 1}));
    // With auto-hide off, it cannot be the reason why the bar stays hidden; the disabled flag must
    // be.
    field.scrollBar.Set(ScrollBar::kAutoHide, false);
    run.Ints(On(kLookField, {0}, 1727));
    EXPECT_FALSE(field.scrollBar.IsShown(10, 1000)) << "a disabled bar is not shown, whatever auto-hide says";

    for (int32_t opcode : {989, 20, 471, 1727, 767}) {
        // Operands each opcode takes beneath the id, so that the text component's type causes the
        // failure and not a missing value.
        const int32_t count = opcode == 989 ? 9 : opcode == 20 ? 3 : opcode == 1727 ? 1 : 0;
        std::string operands;
        for (int32_t i = 0; i < count; ++i) operands += P(i);
        ExpectFailed(run.Run(operands + P(LookId(kLookText)) + Op(opcode) + "return\n"), std::to_string(opcode));
    }
}

TEST(ComponentButtons, CheckedStatesOverlapsAndIconPlacement)
{
    FieldRun run;
    ASSERT_TRUE(run.looks);
    auto& button = run.LookAs<ButtonComponent>(kLookButton);
    // The first set below must be a real change, as setting the state it already has would leave
    // the press alone.
    ASSERT_FALSE(button.toggled);
    button.pressState = ButtonComponent::kPressed;
    EXPECT_EQ(run.Ints(On(kLookButton, {1}, 1581) + On(kLookButton, {}, 1022) + On(kLookButton, {}, 543)),
              (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(button.pressState, ButtonComponent::kIdle) << "a change puts the press at rest";
    button.pressState = ButtonComponent::kPressed;
    run.Ints(On(kLookButton, {1}, 1581));
    EXPECT_EQ(button.pressState, ButtonComponent::kPressed) << "the same state again resets nothing";
    // 2 unchecks the button, as 1 is the value that checks it.
    EXPECT_EQ(run.Ints(On(kLookButton, {2}, 1581) + On(kLookButton, {}, 1022)), std::vector<int32_t>{0});

    // Three overlaps fit a byte, and 260 comes back as 4. Of the two display flags, 1 reads back
    // as 1 and 2 as 0.
    EXPECT_EQ(run.Ints(On(kLookButton, {1, 2, 3, 260}, 479) + On(kLookButton, {}, 627) + On(kLookButton, {1, 2}, 1634) +
                       On(kLookButton, {}, 423)),
              (std::vector<int32_t>{1, 2, 3, 4, 1, 0}));

    // The accepted range is -1 to 2. The accepted rows come first and end on 2, which is the value
    // the refused rows must find unchanged.
    const IntCase placements[] = {{"-1", -1, true}, {"2", 2, true}, {"3", 3, false}, {"-2", -2, false}};
    for (const IntCase& p : placements) {
        // Set and read share one script, so a refused set ends it before the read can run.
        const InstructionResult r = run.Run(On(kLookTextButton, {p.value}, 1318) + On(kLookTextButton, {}, 1059) + "return\n");
        if (p.accepted) {
            ExpectEnded(r, p.what);
            EXPECT_EQ(r.ints, std::vector<int32_t>{p.value}) << p.what;
        } else {
            ExpectFailed(r, p.what);
            EXPECT_EQ(run.LookAs<CheckBoxData>(kLookTextButton).boxSide, 2) << p.what << " keeps the old placement";
        }
    }
    auto& box = run.LookAs<CheckBoxComponent>(kLookTextButton);
    // Starts unchecked, so the 1 read back can come from nothing but the set. The icon size 258 is
    // narrowed to 258 - 256 = 2.
    box.SetChecked(false);
    EXPECT_EQ(run.Ints(On(kLookTextButton, {1}, 1643) + On(kLookTextButton, {}, 1552) + On(kLookTextButton, {258}, 1540) +
                       On(kLookTextButton, {}, 1700)),
              (std::vector<int32_t>{1, 2}));
    for (int32_t opcode : {1022, 1581, 627, 1552, 1318, 1700}) {
        // Of these opcodes, 1581 and 1318 are setters with one operand under the id; the others
        // take the id alone.
        const bool pops = opcode == 1581 || opcode == 1318;
        // Each opcode is sent to the other kind of button: the plain button's to the text button,
        // and the text button's to the plain one. Neither kind stands in for the other.
        ExpectFailed(run.Run((pops ? P(1) : "") + P(LookId(opcode == 1552 || opcode == 1318 || opcode == 1700 ? kLookButton
                                                                                                          : kLookTextButton)) +
                             Op(opcode) + "return\n"),
                     std::to_string(opcode));
    }
}

}  // namespace
}  // namespace mrv
