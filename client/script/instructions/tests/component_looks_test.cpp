// The sprite and text block instructions over the packer's group 2 (a graphic, a button, a text
// button, an input field, a drop-down and a text, records/component_interfaces.py), with scripts
// from the assembler. Expected values are worked out by hand from the field widths beside each
// case; decoded starting values come from the packer's blocks (tools/recordpack/component_blocks.py).
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "client/content/ArchiveRegistration.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/renderer/materials/TextureManager.h"
#include "client/renderer/materials/tests/MaterialsTestSupport.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/DropDownData.h"
#include "client/ui/components/InputFieldComponent.h"

namespace mrv {
namespace {

using namespace test;

// Builds small scripts, runs them against the packed components, and checks both the values the
// getters push back and the state the setters leave in the component objects. The first test only
// compares names and flags in the instruction table. The others assemble their calls mostly with
// OnLook and run them through a LookRun, whose components and keyed entries keep their changes
// from one script to the next, so some cases and the entry counts depend on script order. The size
// test adds a GL device, a content server and a texture manager, because that instruction can
// suspend until a sprite's group arrives.
struct LookRow {
    const char* name;
    int32_t byId;
    int32_t active;
};

// Typed from the instruction tables.
const LookRow kLookRows[] = {
    {"SetGraphicSprite", 597, 863},           {"GetGraphicSprite", 1101, 235},
    {"SetGraphicShadowColour", 1226, 554},    {"SetGraphicAngle", 587, 860},
    {"GetGraphicAngle", 749, 1580},           {"SetGraphicVerticalFlip", 985, 716},
    {"SetGraphicHorizontalFlip", 1152, 1771}, {"SetGraphicTiled", 981, 74},
    {"SetGraphicOutline", 908, 862},          {"SetGraphicVariantFlag", 44, 1366},
    {"SetGraphicFlag", 1433, 1599},           {"SetGraphicSlotSprite", 883, 1615},
    {"GetGraphicSlotSprite", 1542, 870},      {"SetGraphicSlotFlips", 808, 1379},
    {"GetGraphicSlotFlips", 170, 466},        {"SetGraphicSlotBorders", 209, 571},
    {"GetGraphicSlotBorders", 909, 129},      {"GetGraphicSlotAngle", 51, 1525},
    {"SetGraphicSlotAngle", 460, 913},        {"GetGraphicSlotTiled", 363, 1756},
    {"SetGraphicSlotTiled", 959, 735},        {"GetGraphicSlotOutline", 1050, 1723},
    {"SetGraphicSlotOutline", 851, 967},      {"GetGraphicSlotColour", 1587, 734},
    {"SetGraphicSlotColour", 887, 224},       {"GetGraphicSlotAlpha", 1439, 513},
    {"SetGraphicSlotAlpha", 786, 484},        {"GetGraphicSlotShadowColour", 1298, 1218},
    {"SetGraphicSlotShadowColour", 449, 1728}, {"GetGraphicSlotFlag", 1654, 1133},
    {"SetGraphicSlotFlag", 125, 1213},        {"SetText", 377, 1210},
    {"GetGraphicSpriteSize", 944, 1500},
    {"GetText", 552, 1304},                   {"SetTextFont", 184, 983},
    {"GetTextFont", 431, 1718},               {"ReadTextFont", 1602, 284},
    {"SetTextAlignment", 443, 904},           {"SetTextShadow", 1492, 1682},
    {"SetTextMaxLines", 777, 1245},           {"SetTextFlagA", 1352, 1194},
    {"SetTextFlagB", 61, 634},                {"SetTextSlotText", 468, 1538},
    {"GetTextSlotText", 1032, 1680},          {"SetTextSlotAlignment", 893, 216},
    {"GetTextSlotAlignment", 1207, 495},      {"GetTextSlotFont", 66, 559},
    {"SetTextSlotFont", 659, 1415},           {"GetTextSlotColour", 867, 1224},
    {"SetTextSlotColour", 260, 661},          {"GetTextSlotAlpha", 456, 1197},
    {"SetTextSlotAlpha", 1180, 940},          {"GetTextSlotMaxLines", 1243, 1476},
    {"SetTextSlotMaxLines", 1120, 1479},      {"GetTextSlotShadow", 153, 214},
    {"SetTextSlotShadow", 782, 508},          {"GetTextSlotFlagA", 614, 1177},
    {"SetTextSlotFlagA", 1541, 146},          {"GetTextCharAtPoint", 323, 558},
    {"GetTextCharPosition", 1072, 945},
};

TEST(ComponentLookRows, EveryPairIsDeclaredWithItsNamesAndFlagZero)
{
    for (const LookRow& row : kLookRows) {
        for (int32_t op : {row.byId, row.active}) {
            // Has to come before the string comparison, which would read through a null name. The
            // assertion leaves the test at the first undeclared opcode.
            ASSERT_NE(kScriptOpRows[op].name, nullptr) << row.name << " " << op;
            // The active form carries the same name plus a suffix: for the first row, 597 must be
            // SetGraphicSprite and 863 SetGraphicSpriteOnActive.
            EXPECT_EQ(kScriptOpRows[op].name, std::string(row.name) + (op == row.active ? "OnActive" : "")) << op;
            EXPECT_EQ(kScriptOpRows[op].flag, 0) << op;
        }
    }
}

// Fixture around the kLooks interface, which it looks up once at construction. Look and LookAs go
// straight through the pointer, so they need a successful lookup and an index whose slot holds a
// component.
class LookRun : public ComponentRun {
public:
    LookRun() : looks(Lookup(kLooks, false)) {}
    Component& Look(int32_t index) { return *looks->slots[size_t(index)].component; }
    // T has to fit the component's real type. The cast is to a reference, so a mismatch throws
    // std::bad_cast instead of giving null.
    template <typename T>
    T& LookAs(int32_t index)
    {
        return dynamic_cast<T&>(Look(index));
    }
    // Entries are found by kind and packed id together, so one component can be marked under
    // TextFlag and still be unmarked under TextFont.
    bool Marked(KeyedKind kind, int32_t index) const { return keyed->Find(int32_t(kind), LookId(index)) != nullptr; }
    // Adds the closing return itself, so a body is just a chain of instructions and two bodies can
    // be joined with +. The result is the whole int stack left at the end, oldest value first. A
    // run that suspends or fails does not meet ExpectEnded.
    std::vector<int32_t> Ints(const std::string& body)
    {
        const InstructionResult r = Run(body + "return\n");
        ExpectEnded(r, body);
        return r.ints;
    }
    std::shared_ptr<Interface> looks;
};

// A by-id run on a component: operands (first pushed first), then the packed id and the opcode.
std::string OnLook(int32_t index, const std::vector<int32_t>& operands, int32_t opcode)
{
    // The id goes on last and lies on top of the operands. OnLook(kLookButton, {66, 0}, 883)
    // pushes sprite 66, slot 0 and then the button's packed id. A negative index pushes the id -1,
    // which the cases use for a missing component.
    std::string text;
    for (int32_t v : operands) text += P(v);
    return text + P(index < 0 ? -1 : LookId(index)) + Op(opcode);
}

// One script and the complete int stack it must leave. An empty expected list is a check too: it
// shows that the setters consumed their operands and pushed nothing.
struct ScriptCase {
    const char* what;
    std::string script;
    std::vector<int32_t> expected;
};

TEST(ComponentGraphics, SettersStoreInTheFieldWidthAndGettersAnswerTheirDefaults)
{
    // One run serves the whole table, so a case starts from the values that earlier cases stored.
    LookRun run;
    ASSERT_TRUE(run.looks);
    // Slot forms take the slot after the values, so {2, 0} is value 2 for slot 0. The plain
    // switches turn on for 1 and off for 2, while the slot forms also turn on for 2 or 5. Narrow
    // fields keep the low bits: border 300 - 256 = 44, angle 65537 - 65536 = 1, outline 258 - 256
    // = 2, and opacity 511 becomes 255. Colours come back whole.
    const ScriptCase cases[] = {
        {"plain tiled 1 then 2 clears", OnLook(kLookGraphic, {1}, 981) + OnLook(kLookGraphic, {2}, 981) +
                                            OnLook(kLookGraphic, {0}, 363), {0}},
        {"slot tiled with 2 sets", OnLook(kLookGraphic, {0}, 981) + OnLook(kLookGraphic, {2, 0}, 959) +
                                       OnLook(kLookGraphic, {0}, 363), {1}},
        {"slot 0 on a drop-down has no block", OnLook(kLookDropDown, {0}, 1542), {-1}},
        {"slot 2 on a graphic has no block", OnLook(kLookGraphic, {2}, 1542), {-1}},
        {"slot 2 on a drop-down is its box sprite (22 as packed)", OnLook(kLookDropDown, {2}, 1542), {22}},
        {"slots 1 and 3 of the drop-down", OnLook(kLookDropDown, {1}, 1542) + OnLook(kLookDropDown, {3}, 1542), {21, 23}},
        {"slot 4 does not exist", OnLook(kLookDropDown, {4}, 1542), {-1}},
        {"angle 65537 keeps its low 16 bits", OnLook(kLookGraphic, {65537}, 587) + OnLook(kLookGraphic, {}, 749) +
                                                  OnLook(kLookGraphic, {0}, 51), {1, 1}},
        {"a text has no graphic block: slot angle -1, plain 0", OnLook(kLookText, {0}, 51) + OnLook(kLookText, {}, 749), {-1, 0}},
        {"border 300 stores 44", OnLook(kLookButton, {300, 2, 3, 4, 0}, 209) + OnLook(kLookButton, {0}, 909), {44, 2, 3, 4}},
        {"borders of a missing component are zeros", OnLook(-1, {0}, 909), {0, 0, 0, 0}},
        {"flips: horizontal 5, vertical 0", OnLook(kLookField, {5, 0, 0}, 808) + OnLook(kLookField, {0}, 170), {1, 0}},
        {"plain flips take only 1", OnLook(kLookGraphic, {0, 0, 0}, 808) + OnLook(kLookGraphic, {2}, 985) +
                                        OnLook(kLookGraphic, {1}, 1152) + OnLook(kLookGraphic, {0}, 170), {1, 0}},
        {"outline, colour and opacity of a drop-down's list", OnLook(kLookDropDown, {258, 3}, 851) +
             OnLook(kLookDropDown, {0x7F123456, 3}, 887) + OnLook(kLookDropDown, {511, 3}, 786) +
             OnLook(kLookDropDown, {3}, 1050) + OnLook(kLookDropDown, {3}, 1587) + OnLook(kLookDropDown, {3}, 1439),
         {2, 0x7F123456, 255}},
        {"the text button's shadow through the plain and slot forms", OnLook(kLookTextButton, {0xABCDEF}, 1226) +
             OnLook(kLookTextButton, {0}, 1298) + OnLook(kLookTextButton, {7, 0}, 449) + OnLook(kLookTextButton, {0}, 1298),
         {0xABCDEF, 7}},
        {"graphic flag: plain 2 clears, slot 2 sets", OnLook(kLookGraphic, {2}, 1433) + OnLook(kLookGraphic, {0}, 1654) +
             OnLook(kLookGraphic, {2, 0}, 125) + OnLook(kLookGraphic, {0}, 1654), {0, 1}},
        {"getters of a missing component", OnLook(-1, {}, 1101) + OnLook(-1, {}, 749) + OnLook(-1, {0}, 1587), {-1, 0, -1}},
        {"setters of a missing component change nothing", OnLook(-1, {5}, 597) + OnLook(-1, {1, 0}, 959), {}},
    };
    // A failed case does not stop the loop, and its label tells which script was wrong.
    for (const ScriptCase& c : cases) EXPECT_EQ(run.Ints(c.script), c.expected) << c.what;
    // The count covers all scripts above. The plain flag setter 1433 was given 2, which stored 0,
    // and the entry exists all the same, so the mark does not depend on the flag ending up set.
    // The slot form 125 ran on the same component and cannot be told apart here; a later test runs
    // it without the plain form.
    EXPECT_EQ(run.keyed->EntryCount(), 1u) << "only the plain graphic flag marked";
    EXPECT_TRUE(run.Marked(KeyedKind::SpriteFlag, kLookGraphic));
}

TEST(ComponentGraphics, KeyResetsAndTheObjectDroppedBySprites)
{
    LookRun run;
    auto& graphic = run.LookAs<GraphicData>(kLookGraphic);
    auto& button = run.LookAs<ButtonData>(kLookButton);
    // 99 is a marker value: if it is still there after a script, the instruction left the key
    // alone.
    graphic.sprite.key = 99;
    // Reads the current shadow colour so that the script below writes the very same value. The
    // reset is thus shown to follow from the write and not from a change of value.
    const int32_t shadow = int32_t(graphic.sprite.shadowColour);
    run.Ints(OnLook(kLookGraphic, {shadow}, 1226));
    EXPECT_EQ(graphic.sprite.key, SpriteRef::kNoKey) << "the same shadow still resets the key";
    // The shadow script has just reset the key, so the marker is put back before the setters that
    // must not touch it.
    graphic.sprite.key = 99;
    // Three setters share one script, and the single check after it covers them all: angle 45,
    // tiling on, and colour 0x10 in slot 0.
    run.Ints(OnLook(kLookGraphic, {45}, 587) + OnLook(kLookGraphic, {1}, 981) + OnLook(kLookGraphic, {0x10, 0}, 887));
    EXPECT_EQ(graphic.sprite.key, 99) << "angle, tiling and colour leave the key";
    run.Ints(OnLook(kLookGraphic, {1}, 44));
    EXPECT_EQ(graphic.sprite.key, SpriteRef::kNoKey) << "the variant bit resets it";
    EXPECT_TRUE(graphic.sprite.Has(SpriteRef::kKeyFlag));

    // Both components get an object id first, so that the -1 expected below can only come from the
    // sprite setters.
    graphic.SetObjectId(77);
    button.SetObjectId(88);
    // The graphic is set through the plain form 597 and the button through slot 0 of 883. The
    // plain getter 1101 then reads both, which shows that slot 0 and the plain form reach the same
    // sprite of a button.
    EXPECT_EQ(run.Ints(OnLook(kLookGraphic, {55}, 597) + OnLook(kLookButton, {66, 0}, 883) + OnLook(kLookGraphic, {}, 1101) +
                       OnLook(kLookButton, {}, 1101)),
              (std::vector<int32_t>{55, 66}));
    EXPECT_EQ(graphic.GetObjectId(), -1) << "the graphic shows the sprite, not the object";
    EXPECT_EQ(button.GetObjectId(), -1) << "the button drops its object";
    EXPECT_TRUE(run.Marked(KeyedKind::ComponentSprite, kLookGraphic));
    // The button was set through the slot form only, so for sprites that form marks as well,
    // unlike the slot forms of the graphic flag and the font.
    EXPECT_TRUE(run.Marked(KeyedKind::ComponentSprite, kLookButton));
}

TEST(ComponentGraphics, ADynamicSpriteAndTheSlotFlagMarkNothing)
{
    LookRun run;
    // A graphic child at index 4 of the root, then its sprite through the active slot.
    const std::string child = Select(LookId(0)) + P(5) + P(0) + P(4) + Op(803) + P(31) + Op(863);
    // Opcode 803 leaves the new child in the active slot, which is why 863 can set sprite 31
    // without an id being pushed. The slot flag setter then runs on the packed graphic in the same
    // script, and the empty result shows that no operand is left over.
    EXPECT_EQ(run.Ints(child + OnLook(kLookGraphic, {1, 0}, 125)), std::vector<int32_t>{});
    // The child is looked up from the root by index 4, the last operand given to 803. The null
    // check has to precede the cast, which dereferences the pointer.
    Component* made = Component::FindChild(run.Look(0), 4).get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(dynamic_cast<GraphicData&>(*made).sprite.spriteId, 31);
    EXPECT_TRUE(run.LookAs<GraphicData>(kLookGraphic).sprite.Has(SpriteRef::kFlag4));
    // Zero entries covers both halves of the script. The sprite of a component made by a script is
    // not recorded, though the same kind of setter on a packed component is, and the slot flag
    // form records nothing even for a packed one.
    EXPECT_EQ(run.keyed->EntryCount(), 0u);
}

TEST(ComponentTexts, FlagsSlotsAndAlignment)
{
    LookRun run;
    ASSERT_TRUE(run.looks);
    // Order matters here as well: the case that writes to slot 1 of the button expects 2, 1, 14
    // from slot 0, which the case before it stored. There 258 became 2 and 270 became 14, each
    // less 256. Opacity 300 likewise reads 44 and the line limit 257 reads 1, but the colour
    // 0x1FFFFFF keeps its bits above 24.
    const ScriptCase cases[] = {
        {"plain shadow 2 is off", OnLook(kLookText, {1}, 1492) + OnLook(kLookText, {2}, 1492) + OnLook(kLookText, {0}, 153), {0}},
        {"slot shadow 2 is on", OnLook(kLookText, {2, 0}, 782) + OnLook(kLookText, {0}, 153), {1}},
        {"slot font of slot 1 is -1 on a text with a font", OnLook(kLookText, {1}, 66) + OnLook(kLookText, {0}, 66), {-1, 300}},
        {"alignment 258 stores 2, pushed back in push order", OnLook(kLookButton, {258, 1, 270}, 443) +
             OnLook(kLookButton, {0}, 1207), {2, 1, 14}},
        {"slot alignment of slot 1 changes nothing", OnLook(kLookButton, {0, 0, 0, 1}, 893) + OnLook(kLookButton, {1}, 1207) +
             OnLook(kLookButton, {0}, 1207), {0, 0, 0, 2, 1, 14}},
        {"GetTextFont and ReadTextFont agree", OnLook(kLookDropDown, {} , 431) + OnLook(kLookDropDown, {}, 1602), {300, 300}},
        {"a graphic has no text block", OnLook(kLookGraphic, {}, 431) + OnLook(kLookGraphic, {0}, 867), {-1, -1}},
        {"colour and opacity keep their widths", OnLook(kLookField, {0x1FFFFFF, 0}, 260) + OnLook(kLookField, {300, 0}, 1180) +
             OnLook(kLookField, {0}, 867) + OnLook(kLookField, {0}, 456), {0x1FFFFFF, 44}},
        {"line limit", OnLook(kLookTextButton, {257}, 777) + OnLook(kLookTextButton, {0}, 1243) +
             OnLook(kLookTextButton, {9, 0}, 1120) + OnLook(kLookTextButton, {0}, 1243), {1, 9}},
        {"flag A: plain 2 clears, slot 2 sets", OnLook(kLookText, {2}, 1352) + OnLook(kLookText, {0}, 614) +
             OnLook(kLookText, {2, 0}, 1541) + OnLook(kLookText, {0}, 614), {0, 1}},
    };
    for (const ScriptCase& c : cases) EXPECT_EQ(run.Ints(c.script), c.expected) << c.what;
    EXPECT_TRUE(run.Marked(KeyedKind::TextFlag, kLookText)) << "the plain flag A marks";
    // Must be checked before the scripts below, which add entries of their own. Up to here shadow,
    // alignment, colour, opacity, line limit and the slot forms have run without leaving an entry.
    EXPECT_EQ(run.keyed->EntryCount(), 1u);

    run.Ints(OnLook(kLookButton, {1}, 61));
    EXPECT_EQ(run.LookAs<ButtonData>(kLookButton).textStyle.flagB, 1);
    EXPECT_TRUE(run.Marked(KeyedKind::TextOption, kLookButton));
    // Plain and slot font setters go to different components on purpose. On a single component the
    // entry of the plain form would hide whether the slot form had made one.
    run.Ints(OnLook(kLookText, {7}, 184) + OnLook(kLookButton, {8, 0}, 659));
    EXPECT_TRUE(run.Marked(KeyedKind::TextFont, kLookText));
    EXPECT_FALSE(run.Marked(KeyedKind::TextFont, kLookButton)) << "the slot font never marks";
    // The missing mark does not mean that the write was lost: font 8 is stored in the button's
    // text style.
    EXPECT_EQ(run.LookAs<ButtonData>(kLookButton).textStyle.fontId, 8);
}

TEST(ComponentTexts, TheTextOfEachTypeAndItsMark)
{
    LookRun run;
    ASSERT_TRUE(run.looks);
    // A graphic takes no text and marks nothing.
    InstructionResult r = run.Run(S("x") + P(LookId(kLookGraphic)) + Op(377) + P(LookId(kLookGraphic)) + Op(552) + "return\n");
    ExpectEnded(r, "graphic");
    EXPECT_EQ(r.strings, std::vector<std::string>{""});
    // This has to be read before the next scripts, which do mark a component.
    EXPECT_EQ(run.keyed->EntryCount(), 0u);

    // The slot form with slot 3 reaches the input field's text (the packed field takes numbers), not a
    // text component's.
    r = run.Run(S("42") + P(3) + P(LookId(kLookField)) + Op(468) + S("zz") + P(3) + P(LookId(kLookText)) + Op(468) +
                P(7) + P(LookId(kLookField)) + Op(1032) + P(LookId(kLookText)) + Op(552) + "return\n");
    // The getter 1032 was asked for slot 7 and still answers the input field's text, so the read
    // does not depend on the slot 3 used for writing. The text component ignored "zz" and gives
    // its packed text, with the accented letter as two UTF-8 bytes.
    ExpectEnded(r, "slot 3");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"42", "Caf\xc3\xa9 text"}));
    EXPECT_EQ(run.LookAs<InputFieldComponent>(kLookField).GetText(), "42");
    EXPECT_TRUE(run.Marked(KeyedKind::ComponentText, kLookField));
    EXPECT_FALSE(run.Marked(KeyedKind::ComponentText, kLookText));

    // The plain form on a drop-down and the active form on a button.
    r = run.Run(S("menu") + P(LookId(kLookDropDown)) + Op(377) + Select(LookId(kLookButton)) + S("Go") + Op(1210) +
                P(LookId(kLookDropDown)) + Op(552) + Op(1304) + "return\n");
    // The button selected in the middle of the script is still active at the end: the by-id getter
    // 552 on the drop-down runs in between, and 1304 nevertheless answers "Go".
    ExpectEnded(r, "drop-down and button");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"menu", "Go"}));
    EXPECT_TRUE(run.Marked(KeyedKind::ComponentText, kLookButton));
}

// The look fixture with a texture manager over the content server's sprite archive.
class SpriteRun : public LookRun {
public:
    // Null until the test sets the pointer. The manager is borrowed, so it has to outlive the run.
    TextureManager* SpriteTextures() override { return textures; }
    TextureManager* textures = nullptr;
};

// Sprite 32 of the standard set (direct colours, 3 x 2 in the packer's manifest) while the
// content server holds back its group, then after it lets it go; sprite 40000 is in no group.
TEST(ComponentGraphicSize, TheSizeWaitsForTheSpriteAndIsZeroForOneNeverServed)
{
    // The locals are destroyed in reverse order: the run first, then the texture manager, the
    // store harness and the server, and the GL device last. The manager is handed a raw pointer to
    // the store, so keep it declared after the harness.
    std::unique_ptr<RenderDevice_OGL> device = MakeMaterialsDevice();
    ASSERT_NE(device, nullptr) << "no GL device";
    ContentServerProcess server;
    ASSERT_TRUE(server.Start({"--hold", "8/32"}));
    StoreWithWorker harness(server);
    TextureManager textures;
    textures.BindArchive(&textures, harness.store.get(), GetArchiveInfo(8));
    SpriteRun run;
    ASSERT_TRUE(run.looks);
    run.textures = &textures;

    // Ints expects the run to end, so this also shows that sprite -1 gives its size without
    // suspending.
    EXPECT_EQ(run.Ints(OnLook(kLookGraphic, {-1}, 597) + OnLook(kLookGraphic, {}, 944)), (std::vector<int32_t>{0, 0}))
        << "sprite -1 at once";
    // A text and a missing component each push a pair of zeros, so the results still line up for a
    // script that takes two values.
    EXPECT_EQ(run.Ints(OnLook(kLookText, {}, 944) + OnLook(-1, {}, 944)), (std::vector<int32_t>{0, 0, 0, 0})) << "no block";

    // The size instruction has already popped the id when it finds the sprite absent. With the id
    // back on the stack, the instruction can run again on resume and find its operand.
    InstructionResult r = run.Run(OnLook(kLookGraphic, {32}, 597) + OnLook(kLookGraphic, {}, 944) + "return\n");
    ASSERT_TRUE(r.suspended) << "the group is on its way";
    EXPECT_EQ(r.ints, (std::vector<int32_t>{LookId(kLookGraphic)})) << "the id is put back";
    // The server's log is the evidence that the request arrived and is being held, and not merely
    // that it has not been sent yet.
    auto held = [&] {
        for (const std::string& line : server.LogLines()) {
            if (line.find("fault hold 8/32") != std::string::npos) return true;
        }
        return false;
    };
    // This predicate has effects: each call retries the pending textures, resumes the script and
    // replaces r. The checks after it therefore see the latest attempt.
    auto resumed = [&] {
        textures.RetryPending();
        r = run.Resume();
        return !r.suspended;
    };
    // The resume is tried first, so the log is searched only while the script is still suspended.
    // Had the size come through without a hold, the loop would end with r finished and the next
    // assertion would catch it.
    ASSERT_TRUE(harness.TickUntil([&] { return resumed() || held(); }));
    ASSERT_TRUE(r.suspended) << "ends while held";
    // Twenty more resumes must each leave exactly one id. An instruction that put the id back
    // without taking it off would grow the stack by one each time.
    for (int i = 0; i < 20; ++i) {
        harness.Tick();
        ASSERT_FALSE(resumed()) << "while the group is held";
        EXPECT_EQ(r.ints, (std::vector<int32_t>{LookId(kLookGraphic)}));
    }
    // The signal makes the server let the held group go, so the next wait can end.
    ASSERT_EQ(::kill(server.Pid(), SIGUSR1), 0);
    ASSERT_TRUE(harness.TickUntil(resumed));
    ExpectEnded(r, "served");
    // Width is pushed before height, which the uneven 3 x 2 sprite makes visible.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{3, 2}));

    // On the active component, a sprite the archive does not hold: 0 and 0 once the index says so.
    r = run.Run(OnLook(kLookGraphic, {40000}, 597) + Select(LookId(kLookGraphic)) + Op(1500) + "return\n");
    // Whether this suspends depends on what has been loaded by now, so both courses are accepted.
    // The lambda writes to the same r, and the checks below serve either one.
    if (r.suspended) {
        ASSERT_TRUE(harness.TickUntil(resumed));
    }
    ExpectEnded(r, "never served");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 0}));
    textures.ResetPages();
}

}  // namespace
}  // namespace mrv
