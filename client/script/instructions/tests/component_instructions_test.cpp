// The component instructions over interfaces the record packer wrote (component_interfaces.py),
// decoded by the real interface list of an interface manager, with the keyed value store of the
// test client on the frame clock set here, and scripts from the assembler. Opcodes are the
// ones the instruction tables give; expected values are worked out by hand beside each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/ComponentFrame.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentData.h"
#include "core/time/FrameClock.h"
#include "heap/tests/AllocationCounter.h"

namespace mrv {
namespace {

using namespace test;

// ---- the declared rows ----

struct Row {
    // The base name. The by-id opcode is listed under exactly this name, the active opcode under
    // the name with "OnActive" appended.
    const char* name;
    // For a row whose active is -1 this is simply its one opcode; such handlers do not all take a
    // component id, as 470 and 680 convert a plain child index.
    int32_t byId;
    int32_t active;  // -1: none
};

// Typed from the instruction tables: the pairs, then the standalone handlers.
const Row kRows[] = {
    {"SetComponentPosition", 139, 461},      {"GetComponentX", 327, 1327},
    {"GetComponentY", 348, 1565},            {"SetComponentSize", 485, 1435},
    {"GetComponentWidth", 1027, 77},         {"GetComponentHeight", 616, 239},
    {"SetContainerPadding", 1238, 628},      {"GetContainerPadding", 1146, 1129},
    {"RunComponentResizeHook", 1249, 540},   {"SetComponentHidden", 1735, 1234},
    {"IsComponentHidden", 1270, 1357},       {"SetComponentColour", 1579, 1119},
    {"GetComponentColour", 1278, 1317},      {"SetComponentTransparency", 392, 1160},
    {"GetComponentTransparency", 1489, 1141}, {"SetComponentCursor", 1103, 111},
    {"SetComponentPointerTarget", 1600, 1703}, {"SetComponentOpText", 1074, 841},
    {"GetComponentOpText", 545, 1398},       {"ClearComponentOpTexts", 1760, 31},
    {"SetComponentOpBase", 263, 1229},       {"GetComponentOpBase", 629, 368},
    {"SetComponentPauseText", 1043, 764},    {"SetComponentOpCursor", 145, 1750},
    {"SetComponentScrollSize", 1291, 1563},  {"GetComponentScrollWidth", 1620, 1287},
    {"GetComponentScrollHeight", 14, 331},   {"SetComponentScrollPosition", 1527, 775},
    {"GetComponentScrollX", 800, 1616},      {"GetComponentScrollY", 1158, 820},
    {"SetComponentAspectRatio", 237, 1128},  {"SetContainerSpacing", 845, 371},
    {"GetContainerSpacing", 544, 41},        {"SetBoxLayoutVertical", 1640, 1187},
    {"IsBoxLayoutVertical", 726, 750},       {"SetGridLayout", 811, 823},
    {"GetGridLayout", 405, 1566},            {"GetGridItemWidth", 1793, 1789},
    {"GetGridItemHeight", 1794, 1790},       {"GetGridRowCount", 1795, 1791},
    {"GetGridColumnCount", 1796, 1792},      {"CreateChild", 850, 803},
    {"MoveToOrderEnd", 1536, 498},           {"MoveToOrderStart", 866, 679},
    {"GetLayoutParentId", 1305, 1490},       {"CreateChildAt", 654, -1},
    {"CreateChildUnder", 1079, -1},          {"DeleteChildren", 1153, -1},
    {"DeleteActiveChildren", 439, -1},       {"DeleteChildrenAt", 570, -1},
    {"DeleteActiveChild", 599, -1},          {"HasChild", 1261, -1},
    {"SelectChild", 1743, -1},               {"GetFreeChildIndex", 799, -1},
    {"GetFreeChildIndexInBucket", 1410, -1}, {"ChildIndexToIndexInBucket", 680, -1},
    {"ChildIndexToBucket", 470, -1},         {"SelectComponent", 1576, -1},
    {"SelectComponentChild", 1592, -1},      {"SelectActiveParent", 1004, -1},
    {"SelectActiveStaticAncestor", 1169, -1}, {"GetActiveChildIndex", 314, -1},
    {"GetActiveParentId", 609, -1},          {"GetParentId", 450, -1},
    {"GetComponentName", 181, -1},           {"GetInterfaceName", 1154, -1},
    {"GetInterfaceComponentCount", 1632, -1}, {"GetComponentAuxValue", 1658, -1},
    {"SetHook0", 42, 192}, {"SetHook1", 1478, 1699}, {"SetHook2", 816, 856},
    {"SetHook3", 288, 1472}, {"SetHook4", 462, 1309}, {"SetHook5", 794, 902},
    {"SetHook6", 1502, 586}, {"SetHook7", 818, 406}, {"SetHook8", 1459, 603},
    {"SetHook9", 729, 1701}, {"SetHook10", 555, 1534}, {"SetHook11", 1671, 1649},
    {"SetHook12", 1105, 1256}, {"SetHook13", 1556, 1110}, {"SetHook14", 1054, 1754},
    {"SetHook15", 455, 82}, {"SetHook16", 1621, 1358}, {"SetHook18", 414, 697},
    {"SetHook19", 704, 1510}, {"SetHook20", 72, 622}, {"SetHook21", 1670, 740},
    {"SetHook22", 1764, 158}, {"SetHook23", 1722, 864}, {"SetHook24", 112, 948},
    {"SetHook25", 268, 876}, {"SetHook26", 487, 9}, {"SetHook27", 174, 731},
    {"SetHook28", 635, 168}, {"SetHook30", 703, 1496}, {"SetHook31", 1605, 606},
    {"SetHook32", 645, 1293}, {"SetHook33", 905, 1360}, {"SetHook34", 1712, 732},
    {"SetHook37", 1545, 547}, {"SetHook38", 230, 1573}, {"SetHook39", 675, 385},
    {"SetHook40", 1350, 108}, {"SetHook41", 355, 375}, {"SetHook42", 1619, 1543},
    {"SetHook43", 160, 398}, {"SetHook44", 891, 384}, {"SetHook45", 1447, 1745},
    {"SetHook46", 1041, 1702}, {"SetHook47", 1244, 19}, {"SetHook48", 1558, 408},
    {"SetHook49", 1303, 1203}, {"SetHook50", 204, 1711}, {"SetHook51", 1520, 359},
    {"SetHook52", 1648, 418}, {"ClearHooks", 633, 1280}, {"SetComponentParamInt", 1693, 815},
    {"SetComponentParamString", 873, 931},
    {"SetComponentTargetCursors", 1106, 807}, {"SetComponentTargetVerbCursor", 766, 1031},
    {"SetComponentTargetVerb", 491, 720}, {"GetComponentTargetMask", 241, 591},
    {"SetComponentMouseOver", 1591, 797},
    {"SetComponentExtendToWindow", 1709, 306}, {"SetComponentActive", 1193, 173},
    {"GetComponentActive", 920, 574}, {"SetComponentStyle", 1603, 219},
    {"GetComponentStyle", 252, 755}, {"GetComponentObjectId", 1286, 1056},
    {"GetComponentObjectCount", 528, 1205}, {"SetRectangleFilled", 1253, 1115},
    {"SetLineMirrored", 961, 452}, {"SetLineWidth", 1331, 52},
    {"SetButtonClickMode", 865, 907}, {"GetButtonClickMode", 279, 532},
    {"SetButtonCheckedStrict", 779, 50},
    {"SetComponentDragAxisThreshold", 1516, 1706}, {"SetComponentDragFlags", 1629, 347},
    {"AddComponentDragFlags", 438, 245}, {"RemoveComponentDragFlags", 378, 632},
    {"SetComponentOpKeyCode", 979, 1165}, {"SetComponentTargetKeyCode", 916, 1319},
    {"SetComponentTargetHeldKey", 1061, 1537}, {"SetComponentOpKeyRepeat", 164, 1382},
    {"SetComponentTargetKeyRepeat", 1090, 900}, {"StopComponentOpKeyRepeat", 294, 27},
    {"StopComponentTargetKeyRepeat", 1548, 34}, {"SetActiveComponentOpKeys", 473, -1},
    {"SetComponentOpKey", 569, -1},
    {"PerformComponentOp", 321, -1}, {"PerformActiveComponentOp", 790, -1},
    {"SetComponentDragParent", 1442, 1564}, {"SetComponentDragRenderMode", 1696, 1405},
    {"SetComponentDragDeadZone", 578, 317}, {"SetComponentDragDeadTime", 156, 1446},
    {"SetComponentDragScrollThresholdY", 442, 546}, {"SetComponentDragScrollThresholdX", 57, 978},
    {"SetComponentDragScrollDirections", 1770, 924}, {"AddComponentDragScrollDirections", 1308, 494},
    {"RemoveComponentDragScrollDirections", 890, 175}, {"SetComponentDragScrollInertia", 1008, 1656},
    {"SetComponentDragScrollDamping", 10, 33}, {"StartComponentDrag", 572, 982},
};

// Checks the typed rows against kScriptOpRows by opcode number, so a number typed wrongly shows up
// as a name mismatch. The active form is expected under the same name plus a suffix: 327 must be
// "GetComponentX" and 1327 "GetComponentXOnActive".
TEST(ComponentInstructionRows, TheDeclaredRowsAreTheTablesOnesWithFlagZero)
{
    // One counter per opcode, so that a number given to two rows above, or to both forms of one
    // row, is caught after the loop.
    std::vector<int32_t> seen(kScriptOpCount, 0);
    for (const Row& row : kRows) {
        for (int32_t op : {row.byId, row.active}) {
            // The -1 of a row without an active form has to be skipped before the cast to size_t
            // below, which would turn it into a huge index.
            if (op < 0) continue;
            // An assertion and not an expectation, because the next lines index two arrays with
            // this number.
            ASSERT_LT(size_t(op), kScriptOpCount);
            ++seen[size_t(op)];
            const std::string expected = std::string(row.name) + (op == row.active ? "OnActive" : "");
            // Has to stop the test on null: the next line compares this C string with a
            // std::string, which must not be done with a null pointer.
            ASSERT_NE(kScriptOpRows[op].name, nullptr) << op;
            EXPECT_EQ(kScriptOpRows[op].name, expected) << op;
            EXPECT_EQ(kScriptOpRows[op].flag, 0) << op;
            EXPECT_NE(kScriptOpRows[op].handler, nullptr) << op;
        }
    }
    // At most 1, not exactly 1, since opcodes that belong to no row above keep a count of 0.
    for (size_t op = 0; op < kScriptOpCount; ++op) EXPECT_LE(seen[op], 1) << "opcode " << op << " twice in the tables";
    ComponentRun run;
    for (const Row& row : kRows) {
        // The table behind ScriptOpTable() has to carry the very same handler pointer as the row
        // list, so a handler replaced in one of the two is noticed here.
        EXPECT_EQ(ScriptOpTable()[size_t(row.byId)].handler, kScriptOpRows[row.byId].handler) << row.name;
    }
}

// ---- frames ----

TEST(ComponentFrames, IdMinusOneFailsAndTheFirstLookupDecodesAnUnloadedInterface)
{
    ComponentRun run;
    // Four ids that resolve to nothing, each in a run of its own, because a failure ends the run:
    // no id, a slot without a component, an index beyond the slots and an interface that does not
    // exist. Each must fail and not answer 0.
    ExpectFailed(run.Run(P(-1) + Op(327) + "return\n"), "GetComponentX of -1");
    ExpectFailed(run.Run(P(Packed(kMain, 5)) + Op(327) + "return\n"), "an empty slot");
    ExpectFailed(run.Run(P(Packed(kMain, 99)) + Op(327) + "return\n"), "an index past the slots");
    ExpectFailed(run.Run(P(Packed(9, 0)) + Op(327) + "return\n"), "an interface the archive lacks");

    // By-id instructions take the id from the top of the stack, so the value is pushed first and
    // the id last. No lookup of kUnloaded comes before this run, so the instruction itself has to
    // bring the interface in.
    const InstructionResult r = run.Run(P(0x123456) + P(Packed(kUnloaded, kRectangle)) + Op(1579) + "return\n");
    ExpectEnded(r, "colour of an unloaded interface");
    const std::shared_ptr<Interface> loaded = run.Lookup(kUnloaded, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->detached, 0);
    EXPECT_EQ(loaded->slots[kRectangle].component->colour, 0x123456u);
    // The store keys an entry by kind and packed id together, so the same component can have
    // separate entries for its colour and its position.
    EXPECT_NE(run.keyed->Find(int32_t(KeyedKind::ComponentColour), Packed(kUnloaded, kRectangle)), nullptr)
        << "decoded by the first lookup, so marks are allowed";
}

TEST(ComponentFrames, ByIdReachesTheStaticSlotAndTheOperandChoosesTheActiveSlot)
{
    ComponentRun run;
    // A dynamic child with child index 1 under the container: id low bits 1 still name the
    // rectangle (x 10).
    InstructionResult r = run.Run(Select(Packed(kMain, kContainer)) + P(3) + P(0) + P(1) + Op(803) +
                                  P(77) + P(0) + P(0) + P(0) + Op(461) + P(Packed(kMain, kRectangle)) + Op(327) +
                                  "return\n");
    // 803 takes type, bucket and index and leaves the new child in the active slot, which is why
    // the 461 after it moves the child to x 77 with no further selection. The 327 that follows
    // names the static rectangle and must still read 10.
    ExpectEnded(r, "by id past a child");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{10}));
    // Proves that the 77 went to the child: it is looked up by child index under its parent, not
    // by a packed id.
    EXPECT_EQ(Component::FindChild(run.At(kContainer), 1)->baseX, 77);

    // Slot 2 the rectangle (40 wide), slot 1 the container (200 wide).
    const std::string both = Select(Packed(kMain, kContainer), 0) + Select(Packed(kMain, kRectangle), 1);
    // Operand 1 picks the second slot; 0, 2 and 255 all read the first. The four widths are
    // therefore 200, 40, 200 and 200, and a handler that treated every non-zero operand as the
    // second slot would give 40 for the last two.
    r = run.Run(both + Op(77, 0) + Op(77, 1) + Op(77, 2) + Op(77, 255) + "return\n");
    ExpectEnded(r, "the two slots");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{200, 40, 200, 200}));
}

ScriptStatus& SuspendingBody(const std::shared_ptr<Component>&, const std::shared_ptr<Interface>&, ScriptClient&,
                             ScriptState&)
{
    return ScriptStatus::Suspend;
}

// Pushes 1 when the table it was handed is the one the component owns. A frame that passed a
// temporary table, or attached the table after the call, would leave 0.
ScriptStatus& HookBody(const std::shared_ptr<Component>& component, ComponentHooks& hooks, ScriptClient&,
                       ScriptState& state)
{
    state.PushInt(component->hooks.get() == &hooks ? 1 : 0);
    return ScriptStatus::Continue;
}

// Calls the four frames directly with the two bodies above, without the interpreter, so the stacks
// and slots can be read right after each call.
TEST(ComponentFrames, SuspendPutsTheIdBackAndTheHookFramesAttachAnEmptyTable)
{
    ComponentRun run;
    ScriptState state;
    // Lies under the id and belongs to no instruction. It shows that the frame takes one operand,
    // and it is still there for the counts further down.
    state.PushInt(5);
    state.PushInt(Packed(kMain, kRectangle));
    EXPECT_EQ(RunComponentOpById(run, state, &SuspendingBody).code, ScriptStatus::kSuspend);
    // The frame popped the id to resolve the component and pushed it again on suspend, so the
    // count is back at 2: the 5 and the id. Without the push, running the instruction again would
    // take the 5 as its id.
    ASSERT_EQ(state.IntCount(), 2u);
    // Besides checking the value, this pop leaves the 5 alone on the stack for the active frame's
    // turn.
    EXPECT_EQ(state.PopInt(), Packed(kMain, kRectangle));
    state.primaryComponent.component = run.main->slots[kRectangle].component;
    EXPECT_EQ(RunComponentOpOnActive(run, state, &SuspendingBody).code, ScriptStatus::kSuspend);
    EXPECT_EQ(state.IntCount(), 1u) << "the active frame pushes nothing back";

    // A precondition: if the rectangle already had a table, the next lines would not show that the
    // frame creates it.
    ASSERT_FALSE(run.At(kRectangle).hooks);
    EXPECT_EQ(RunHookOpOnActive(run, state, &HookBody).code, ScriptStatus::kContinue);
    EXPECT_TRUE(run.At(kRectangle).hooks);
    // Removes the value HookBody pushed, so the stack is down to the 5 again before the id is
    // pushed for the by-id frame.
    EXPECT_EQ(state.PopInt(), 1);
    state.PushInt(Packed(kMain, kText));
    EXPECT_EQ(RunHookOpById(run, state, &HookBody).code, ScriptStatus::kContinue);
    EXPECT_TRUE(run.At(kText).hooks);
    EXPECT_EQ(state.PopInt(), 1);
    // With an empty slot, and then with id -1, the frames must fail by themselves: HookBody
    // returns Continue, so a kFailed result means it did not decide the outcome.
    state.primaryComponent.Clear();
    EXPECT_EQ(RunHookOpOnActive(run, state, &HookBody).code, ScriptStatus::kFailed);
    state.PushInt(-1);
    EXPECT_EQ(RunHookOpById(run, state, &HookBody).code, ScriptStatus::kFailed);
}

// ---- the change mark ----

TEST(ComponentChangeMark, AServerColourWaitsUntil500MsAfterTheLastMark)
{
    // The clock stands at 1000 when the run is built. A script's write marks the component for 500
    // ms, and a value from the server that arrives meanwhile is kept back until the mark runs out.
    ComponentRun run;
    const int32_t id = Packed(kMain, kRectangle);
    const std::string setColour = P(0xABCDEF) + P(id) + Op(1579) + "return\n";
    ExpectEnded(run.Run(setColour), "first mark at 1000");
    run.Tick(1100);
    // The server's value arrives 100 ms after the first mark, which alone would release it at
    // 1500.
    run.keyed->SetComponentColour(true, id, 0x111111);
    run.Tick(1300);
    // The second mark moves the release from 1500 to 1300 + 500 = 1800, also for the value that is
    // already waiting.
    ExpectEnded(run.Run(setColour), "second mark at 1300");
    // The last millisecond of the hold. Together with the tick to 1800 this pins the bound
    // exactly: released when the clock reaches the release time, not one tick later.
    run.Tick(1799);
    EXPECT_EQ(run.At(kRectangle).colour, 0xABCDEFu) << "held until 800 ms after the first mark";
    run.Tick(1800);
    EXPECT_EQ(run.At(kRectangle).colour, 0x111111u) << "then the server's latest value wins";

    // One mark: released at 500 ms after it.
    run.Tick(3000);
    // Far past the earlier release, so this mark stands alone. The script's colour is written
    // again first, which is why 0xABCDEF is expected at 3499 and not the 0x111111 from before.
    ExpectEnded(run.Run(setColour), "a mark at 3000");
    run.keyed->SetComponentColour(true, id, 0x222222);
    run.Tick(3499);
    EXPECT_EQ(run.At(kRectangle).colour, 0xABCDEFu);
    run.Tick(3500);
    EXPECT_EQ(run.At(kRectangle).colour, 0x222222u);
}

TEST(ComponentChangeMark, DynamicChildrenAndDetachedInterfacesMakeNone)
{
    ComponentRun run;
    // The interface has to be there as a detached one before the script runs, since the
    // instruction looks it up by id.
    ASSERT_TRUE(run.Lookup(kDetached, true));
    ExpectEnded(run.Run(P(5) + P(Packed(kDetached, kRectangle)) + Op(1579) + "return\n"), "detached");
    // The write itself still takes effect; only the mark is left out.
    EXPECT_EQ(run.Lookup(kDetached, false)->slots[kRectangle].component->colour, 5u);
    // The count is over the whole store, so a mark of any kind under any id would show, not just a
    // colour mark.
    EXPECT_EQ(run.keyed->EntryCount(), 0u);
    // A child of the container made, coloured and hidden through the active slot.
    ExpectEnded(run.Run(Select(Packed(kMain, kContainer)) + P(3) + P(0) + P(4) + Op(803) + P(6) + Op(1119) + P(1) +
                        Op(1234) + "return\n"),
                "dynamic child");
    // 1119 and 1234 act on the child because 803 left it in the active slot. Both a colour and a
    // hidden write are tried, as each could make a mark of its own.
    EXPECT_EQ(Component::FindChild(run.At(kContainer), 4)->colour, 6u);
    EXPECT_EQ(run.keyed->EntryCount(), 0u);
}

// ---- geometry ----

TEST(ComponentGeometry, ModesAreClampedAndTheCentredXIsLaidOut)
{
    // Inputs are signed as they come off the stack; the stored side has the unsigned byte the
    // component keeps.
    struct Case {
        int32_t xMode, widthMode;
        uint8_t storedX, storedWidth;
    };
    // Out of range modes are clamped, not wrapped or refused: x mode 9 becomes 5 and width mode 7
    // becomes 4, the upper ends, and -1 becomes 0. Storing -1 without the clamp would leave 255 in
    // the byte. The last case is in range and passes unchanged.
    const Case cases[] = {{9, 7, 5, 4}, {-1, -1, 0, 0}, {1, 0, 1, 0}};
    ComponentRun run;
    const int32_t id = Packed(kMain, kRectangle);
    for (const Case& c : cases) {
        // Position takes x, y, x mode, y mode and then the id; size takes width, height, width
        // mode, height mode and then the id.
        ExpectEnded(run.Run(P(3) + P(4) + P(c.xMode) + P(0) + P(id) + Op(139) + P(40) + P(30) + P(c.widthMode) +
                            P(0) + P(id) + Op(485) + "return\n"),
                    "modes");
        EXPECT_EQ(run.At(kRectangle).xMode, c.storedX);
        EXPECT_EQ(run.At(kRectangle).widthMode, c.storedWidth);
    }
    // Mode 1 in the 200 wide container, 40 wide, x 7: (200 - 40) / 2 + 7 = 87.
    const InstructionResult r = run.Run(P(7) + P(4) + P(1) + P(0) + P(id) + Op(139) + P(40) + P(30) + P(0) +
                                        P(0) + P(id) + Op(485) + P(id) + Op(327) + P(id) + Op(348) + P(id) +
                                        Op(1027) + P(id) + Op(616) + "return\n");
    ExpectEnded(r, "centred");
    // The x is read after the size instruction has run as well, so 87 also shows that the size
    // instruction lays the position out again for a width of 40. The y of 4 is in mode 0 and stays
    // as given.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{87, 4, 40, 30}));
}

// Separates three effects of a position instruction: laying out and marking happen on each call,
// while telling the parent's layout happens only when a stored value changes.
TEST(ComponentGeometry, TheSamePositionTwiceLaysOutAndMarksWithoutDirtyingTheParent)
{
    ComponentRun run;
    // A child of the box layout, positioned twice through the active slot.
    const std::string make = Select(Packed(kMain, kBox)) + P(3) + P(0) + P(2) + Op(803);
    // The active form takes the same four values as 139 but no id; the target is the child that
    // 803 or 1743 put into the slot.
    const std::string place = P(6) + P(8) + P(0) + P(0) + Op(461);
    ExpectEnded(run.Run(make + place + "return\n"), "first");
    auto& box = run.As<StackLayoutData>(kBox);
    EXPECT_TRUE(box.dirty);
    // Cleared by hand, so that a true value after the second run could come only from that run.
    box.dirty = false;
    // A new run starts with empty active slots, so the child is selected again with 1743 (parent
    // id, bucket, index). Its result of 1 or 0 is discarded to keep the stack clear.
    ExpectEnded(run.Run(P(Packed(kMain, kBox)) + P(0) + P(2) + Op(1743) +
                        "pop_int_discard\n" + place + "return\n"),
                "again");
    EXPECT_FALSE(box.dirty) << "unchanged values tell no one";

    // A static rectangle: the second run still lays out and marks again.
    const int32_t id = Packed(kMain, kRectangle);
    const std::string placeStatic = P(11) + P(12) + P(0) + P(0) + P(id) + Op(139) + "return\n";
    ExpectEnded(run.Run(placeStatic), "static first");
    const KeyedValueEntry* entry = run.keyed->Find(int32_t(KeyedKind::ComponentPosition), id);
    ASSERT_NE(entry, nullptr);
    // The clock is still at its starting value of 1000, so the mark ends at 1000 + 500.
    EXPECT_EQ(entry->releaseTime, 1500);
    // A value the layout could not produce, while the base position stays at 11. If the second run
    // skipped the layout because nothing changed, the -999 would still be there.
    run.At(kRectangle).x = -999;
    run.Tick(1200);
    ExpectEnded(run.Run(placeStatic), "static again");
    EXPECT_EQ(run.At(kRectangle).x, 11);
    entry = run.keyed->Find(int32_t(KeyedKind::ComponentPosition), id);
    ASSERT_NE(entry, nullptr);
    // 1200 + 500: the repeated call renewed the mark even though it wrote the same values.
    EXPECT_EQ(entry->releaseTime, 1700);
}

TEST(ComponentGeometry, TheAspectPairSizesModeFourAndAZeroPartKeepsTheAxis)
{
    struct Case {
        int32_t widthPart, heightPart, widthMode, heightMode;
        int32_t width, height;
        const char* what;
    };
    // Base size 40 x 30 in the 200 x 100 container. Width mode 4: 30 * 16 / 9 = 53; height
    // mode 4: 40 * 9 / 16 = 22; both: the width from the old height 30 (30 * 2 / 1 = 60), then
    // the height from it (60 * 1 / 2 = 30). A zero divisor keeps the size the layout had.
    const Case cases[] = {
        {16, 9, 4, 0, 53, 30, "width from height"},
        {16, 9, 0, 4, 40, 22, "height from width"},
        {2, 1, 4, 4, 60, 30, "both"},
        {5, 0, 4, 0, 40, 30, "zero height part"},
        {0, 5, 0, 4, 40, 30, "zero width part"},
    };
    // Each case gets a run of its own, since the aspect pair and the laid out size stay on the
    // component and the next case would otherwise start from them.
    for (const Case& c : cases) {
        ComponentRun run;
        const std::string id = P(Packed(kMain, kRectangle));
        // The first size instruction, with modes 0, fixes the 40 x 30 that the ratio is applied
        // to; then 237 sets the pair; then the same base size is given with the modes under test.
        // The divisions drop the fraction: 480 / 9 is 53 and 360 / 16 is 22.
        const InstructionResult r = run.Run(P(40) + P(30) + P(0) + P(0) + id + Op(485) + P(c.widthPart) +
                                            P(c.heightPart) + id + Op(237) + P(40) + P(30) + P(c.widthMode) +
                                            P(c.heightMode) + id + Op(485) + id + Op(1027) + id + Op(616) + "return\n");
        ExpectEnded(r, c.what);
        EXPECT_EQ(r.ints, (std::vector<int32_t>{c.width, c.height})) << c.what;
    }
}

TEST(ComponentGeometry, PaddingKeepsTheLow16BitsAndOtherTypesAnswerZeros)
{
    ComponentRun run;
    const int32_t container = Packed(kMain, kContainer);
    // 1238 takes the four paddings and then the id; 1146 pushes four values back in the same
    // order. For a component that is no container it still pushes four, all 0, so a script finds
    // the same number of results either way.
    InstructionResult r = run.Run(P(70000) + P(1) + P(2) + P(3) + P(container) + Op(1238) + P(container) + Op(1146) +
                                  P(Packed(kMain, kRectangle)) + Op(1146) + "return\n");
    ExpectEnded(r, "padding");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{4464, 1, 2, 3, 0, 0, 0, 0}));
    // 70000 & 0xFFFF = 4464.
    EXPECT_EQ(run.As<ContainerData>(kContainer).margins[0], 4464);
    // The setter ends normally on a type without padding, but it must still take its five
    // operands, or they would be left for the instructions that follow.
    r = run.Run(P(9) + P(9) + P(9) + P(9) + P(Packed(kMain, kRectangle)) + Op(1238) + "return\n");
    ExpectEnded(r, "on a rectangle the operands are consumed");
    EXPECT_TRUE(r.ints.empty());
}

// The event the instruction queues carries the depth of the running event plus one. The limit is
// on the running depth: 9 still queues an event of depth 10, while 10 fails the run.
TEST(ComponentGeometry, TheResizeHookQueuesOneLevelDeeperAndFailsAtDepthTen)
{
    ComponentRun run;
    const std::string script = P(Packed(kMain, kRectangle)) + Op(1249) + "return\n";
    ExpectEnded(run.Run(script), "no hook: nothing");
    EXPECT_TRUE(run.manager->HookEvents().empty());
    ComponentHook record;
    record.scriptId = 55;
    run.At(kRectangle).hooks = std::make_unique<ComponentHooks>();
    // 43 is the hook the resize instruction looks for. The table is attached by hand because the
    // rectangle has none at this point, which the run before it relied on.
    run.At(kRectangle).hooks->SetHook(43, record);
    run.eventDepth = 9;
    ExpectEnded(run.Run(script), "depth 9");
    ASSERT_EQ(run.manager->HookEvents().size(), 1u);
    EXPECT_EQ(run.manager->HookEvents()[0].depth, 10);
    EXPECT_EQ(run.manager->HookEvents()[0].scriptId, 55);
    // The event refers to the component itself, not to a copy.
    EXPECT_EQ(run.manager->HookEvents()[0].source.get(), &run.At(kRectangle));
    run.eventDepth = 10;
    ExpectFailed(run.Run(script), "depth 10");
    // Still the one event from depth 9, so the failing run queued nothing before it ended.
    EXPECT_EQ(run.manager->HookEvents().size(), 1u);
    run.manager->HookEvents().clear();
}

// ---- visibility, colour and pointer ----

TEST(ComponentVisibility, FlagsTransparencyAndColour)
{
    ComponentRun run;
    const std::string id = P(Packed(kMain, kRectangle));
    struct Case {
        std::string script;
        std::vector<int32_t> ints;
        const char* what;
    };
    // The cases share one run, and the order matters for the second: it starts from the hidden
    // state the first one left, so its 0 shows that 2 clears the flag and does not just leave it
    // alone. Transparency keeps the low 8 bits, so 256 is stored as 0, while colour has no such
    // cut.
    const Case cases[] = {
        {P(1) + id + Op(1735) + id + Op(1270), {1}, "1 hides"},
        {P(2) + id + Op(1735) + id + Op(1270), {0}, "2 shows"},
        {P(256) + id + Op(392) + id + Op(1489), {0}, "256 is opaque"},
        {P(255) + id + Op(392) + id + Op(1489), {255}, "255 is not drawn"},
        {P(0x1000000) + id + Op(1579) + id + Op(1278), {0x1000000}, "all 32 bits kept"},
    };
    for (const Case& c : cases) {
        const InstructionResult r = run.Run(c.script + "return\n");
        ExpectEnded(r, c.what);
        EXPECT_EQ(r.ints, c.ints) << c.what;
    }
    ExpectEnded(run.Run(P(-1) + id + Op(1103) + P(7) + id + Op(1600) + "return\n"), "cursor and target");
    // -1 cut to 16 bits.
    EXPECT_EQ(run.At(kRectangle).hoverCursor, 0xFFFF);
    EXPECT_EQ(run.At(kRectangle).stopsHoverBelow, 0) << "only 1 counts";
    // The 7 before has just stored 0, so reading 1 now comes from this run.
    ExpectEnded(run.Run(P(1) + id + Op(1600) + "return\n"), "target");
    EXPECT_EQ(run.At(kRectangle).stopsHoverBelow, 1);
    // A child taken out of its container's lists reads hidden.
    const InstructionResult r = run.Run(Select(Packed(kMain, kContainer)) + P(3) + P(0) + P(9) + Op(803) +
                                        Op(1357) + Op(599) + Op(1357) + "return\n");
    // 599 takes the child out of its parent's lists but leaves it in the active slot, so the same
    // 1357 can ask before and after: first 0, then 1.
    ExpectEnded(r, "removed child");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 1}));
}

// 570 puts the container into the active slot and leaves the slot's interface; the hidden flag
// of that container is still its own interface's.
TEST(ComponentVisibility, AContainerLeftInTheSlotByAnotherInterfaceHidesInItsOwn)
{
    ComponentRun run;
    const std::shared_ptr<Interface> unnamed = run.Lookup(kUnnamed, false);
    ASSERT_TRUE(unnamed && unnamed->slots[0].component);
    // Remembered so the checks can show that the flag of kUnnamed's slot 0 stays as it was,
    // whatever value the record gave it.
    const uint8_t unnamedBefore = unnamed->slots[0].hidden;
    // The slot ends as (kMain's container, interface kUnnamed); 570 pushes 1.
    const std::string mixed = Select(Packed(kMain, kContainer)) + P(3) + P(0) + P(0) + Op(803) +
                              Select(Packed(kUnnamed, 0)) + P(0) + P(0) + P(Packed(kMain, kContainer)) + Op(570);
    // Each list of results starts with the 1 that 570 pushes; the second number is the answer of
    // 1357. The cases share one run: the second hides nothing itself and reads what the first
    // stored, and the third undoes it.
    const struct {
        std::string script;
        std::vector<int32_t> ints;
        uint8_t mainHidden;
        const char* what;
    } cases[] = {
        {mixed + P(1) + Op(1234) + Op(1357), {1, 1}, 1, "1 hides the container"},
        {mixed + Op(1357), {1, 1}, 1, "read back from its own interface"},
        {mixed + P(2) + Op(1234) + Op(1357), {1, 0}, 0, "2 shows it"},
    };
    for (const auto& c : cases) {
        const InstructionResult r = run.Run(c.script + "return\n");
        ExpectEnded(r, c.what);
        EXPECT_EQ(r.ints, c.ints) << c.what;
        // The flag is held twice, in the interface's slot and in the component. Both are checked,
        // because a write through the wrong interface would set the component's copy and leave
        // this slot behind.
        EXPECT_EQ(run.main->slots[kContainer].hidden, c.mainHidden) << c.what;
        EXPECT_EQ(run.At(kContainer).hidden, c.mainHidden) << c.what;
        EXPECT_EQ(unnamed->slots[0].hidden, unnamedBefore) << c.what << ": the other interface keeps its flag";
        EXPECT_EQ(unnamed->slots[0].component->hidden, unnamedBefore) << c.what;
    }
}

// ---- option texts ----

TEST(ComponentOpTexts, GrowAndIgnoreAsTheTableSays)
{
    // Option numbers start at 1 and the list grows on demand: writing number 3 into an empty list
    // gives three entries, the first two empty.
    ComponentRun run;
    const std::string id = P(Packed(kMain, kText));
    ExpectEnded(run.Run(S("third") + P(3) + id + Op(1074) + "return\n"), "n 3");
    EXPECT_EQ(run.At(kText).opTexts, (std::vector<std::string>{"", "", "third"}));
    // The nearest numbers outside the range at both ends. They are ignored without failing the
    // run, the list keeps its three entries, and the text as well as the two ints must be gone
    // from the stacks.
    for (int32_t n : {0, 11}) {
        const InstructionResult r = run.Run(S("x") + P(n) + id + Op(1074) + "return\n");
        ExpectEnded(r, "out of range");
        EXPECT_TRUE(r.ints.empty() && r.strings.empty()) << n << ": both operands consumed";
        EXPECT_EQ(run.At(kText).opTexts.size(), 3u);
    }
    InstructionResult r = run.Run(P(3) + id + Op(545) + P(5) + id + Op(545) + P(0) + id + Op(545) + "return\n");
    ExpectEnded(r, "get");
    // Number 5 lies past the three entries and 0 is no valid number; both read as an empty text
    // and neither ends the run.
    EXPECT_EQ(r.strings, (std::vector<std::string>{"third", "", ""}));
    ExpectEnded(run.Run(P(4) + P(99) + id + Op(145) + "return\n"), "cursor n 4");
    // The cursor list grows apart from the texts and is filled with -1, not 0. Number 4 is the
    // fourth entry, so three fillers come before the 99.
    EXPECT_EQ(run.At(kText).opCursors, (std::vector<int32_t>{-1, -1, -1, 99}));
    r = run.Run(id + Op(1760) + P(1) + id + Op(545) + S("Use") + id + Op(263) + id + Op(629) + S("Go on") + id +
                Op(1043) + "return\n");
    ExpectEnded(r, "clear, base, pause");
    // The first string is option 1 read after the clear, the second the base text read back. The
    // pause text has no getter in the script and is checked on the component below.
    EXPECT_EQ(r.strings, (std::vector<std::string>{"", "Use"}));
    EXPECT_TRUE(run.At(kText).opTexts.empty());
    EXPECT_EQ(run.At(kText).bit0OpText, "Go on");
}

// ---- scrolling ----

TEST(ComponentScroll, OffsetsAreClampedToTheContent)
{
    struct Case {
        int32_t content, x;
        int32_t stored;
    };
    // The box is 100 wide: the bound is max(100, content) - 100.
    const Case cases[] = {{80, 50, 0}, {300, 250, 200}, {300, -10, 0}, {300, 150, 150}};
    // One run serves all cases. The last one leaves content 300 and x 150, which the shrinking
    // step after the loop starts from.
    ComponentRun run;
    const std::string id = P(Packed(kMain, kBox));
    for (const Case& c : cases) {
        const InstructionResult r = run.Run(P(c.content) + P(0) + id + Op(1291) + P(c.x) + P(0) + id + Op(1527) +
                                            id + Op(800) + id + Op(1620) + "return\n");
        ExpectEnded(r, "scroll");
        EXPECT_EQ(run.As<StackLayoutData>(kBox).scrollX, c.stored) << c.content << " " << c.x;
        // Both numbers come from getters: the offset after clamping and the content width as it
        // was given, so a content of 80, smaller than the box, is not raised to 100.
        EXPECT_EQ(r.ints, (std::vector<int32_t>{c.stored, c.content}));
    }
    // Content shrunk to 120 after x 150: the getter answers 20, the stored value stays.
    const InstructionResult r = run.Run(P(120) + P(0) + id + Op(1291) + id + Op(800) + "return\n");
    // The bound is applied again on reading: max(100, 120) - 100 = 20. Setting a smaller content
    // does not rewrite the stored offset, so code that uses scrollX directly can see a value
    // beyond the bound.
    ExpectEnded(r, "shrunk");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{20}));
    EXPECT_EQ(run.As<StackLayoutData>(kBox).scrollX, 150);
    // Not a container: getters 0, setters nothing.
    const InstructionResult other = run.Run(P(5) + P(5) + P(Packed(kMain, kRectangle)) + Op(1527) +
                                            P(Packed(kMain, kRectangle)) + Op(800) + "return\n");
    ExpectEnded(other, "rectangle");
    // A single 0, from the getter; had the setter left its operands, two 5s would come before it.
    EXPECT_EQ(other.ints, (std::vector<int32_t>{0}));
}

// ---- box and grid layouts ----

TEST(ComponentLayouts, GridMeasuresAndDirtyOnlyOnChange)
{
    ComponentRun run;
    const std::string grid = P(Packed(kMain, kGrid));
    // The order of the expected numbers: item width, column count, row count.
    const std::string measures = grid + Op(1793) + grid + Op(1796) + grid + Op(1795) + "return\n";
    struct Case {
        std::string setup;
        std::vector<int32_t> ints;
        const char* what;
    };
    // The cases build on each other in one grid with spacing 4. The first operand of 811 chooses
    // whether the next two are counts (0) or cell sizes (1). The third case changes only the
    // scroll height and so still uses the 50 x 40 cells of the second; in the last one the scroll
    // height of 300 is still set, but the counts decide.
    const Case cases[] = {
        // 200 / 3 - 4 = 62; rows: 1.
        {P(0) + P(3) + P(1) + grid + Op(811), {62, 3, 1}, "counts"},
        // Cells 50 x 40: 50 - 4 = 46, 200 / 50 = 4, 100 / 40 = 2.
        {P(1) + P(50) + P(40) + grid + Op(811), {46, 4, 2}, "cell sizes"},
        // Scroll height 300 over height 100: 300 / 40 = 7 rows.
        {P(0) + P(300) + grid + Op(1291), {46, 4, 7}, "scroll height"},
        // (0, 0, 0): counts of 1; 200 / 1 - 4 = 196, rows 1.
        {P(0) + P(0) + P(0) + grid + Op(811), {196, 1, 1}, "zeros"},
    };
    for (const Case& c : cases) {
        const InstructionResult r = run.Run(c.setup + measures);
        ExpectEnded(r, c.what);
        EXPECT_EQ(r.ints, c.ints) << c.what;
    }
    auto& g = run.As<GridLayoutData>(kGrid);
    // Cleared by hand, since the setups above changed the grid. 4 is the spacing it already has,
    // so writing it again must leave the flag alone.
    g.dirty = false;
    ExpectEnded(run.Run(P(4) + grid + Op(845) + "return\n"), "unchanged spacing");
    EXPECT_FALSE(g.dirty);
    const InstructionResult r = run.Run(P(300) + grid + Op(845) + grid + Op(544) + "return\n");
    ExpectEnded(r, "new spacing");
    EXPECT_TRUE(g.dirty);
    // Spacing is not cut to 8 bits: 300 would then come back as 44.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{300})) << "32 bits kept";

    const std::string box = P(Packed(kMain, kBox));
    const InstructionResult v = run.Run(P(1) + box + Op(1640) + box + Op(726) + P(2) + box + Op(1640) + box +
                                        Op(726) + "return\n");
    ExpectEnded(v, "vertical");
    // Only 1 means vertical; the 2 turns the flag set just before back to 0.
    EXPECT_EQ(v.ints, (std::vector<int32_t>{1, 0}));
    // The layout instructions are stricter than the padding and scroll ones: on a component of
    // another type they end the run and do not answer 0 or do nothing.
    ExpectFailed(run.Run(P(1) + grid + Op(1640) + "return\n"), "box op on a grid");
    ExpectFailed(run.Run(P(Packed(kMain, kRectangle)) + Op(544) + "return\n"), "spacing of a rectangle");
}

// A script can set any 32-bit spacing, so the layout must cope with sums beyond int32. Here 200 -
// (-2147483648) = 2147483848, which is 201 more than the largest int32; in plain 32-bit arithmetic
// that would be signed overflow.
TEST(ComponentLayouts, ExtremeScriptValuesSaturateInTheGridLayout)
{
    ComponentRun run;
    const std::string grid = P(Packed(kMain, kGrid));
    // One cell of the 200 wide grid, spacing -2^31: the cell is 200 + 2^31 wide (kept as
    // 2^31 - 1 for the child's span); the grid's offset is (200 - 2^31 - 200) / 2 = -2^30.
    ExpectEnded(run.Run(P(0) + P(1) + P(1) + grid + Op(811) + P(INT32_MIN) + grid + Op(845) +
                        Select(Packed(kMain, kGrid)) + P(3) + P(0) + P(0) + Op(803) + P(10) + P(10) + P(1) + P(0) +
                        Op(1435) + "return\n"),
                "extreme spacing");
    auto& g = run.As<GridLayoutData>(kGrid);
    // Runs the grid's layout directly, because the child's x and width checked below are what it
    // writes.
    ASSERT_TRUE(g.ArrangeChildren(true));
    const std::shared_ptr<Component> child = Component::FindChild(g, 0);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->x, -(1 << 30));
    EXPECT_EQ(child->width, INT32_MAX - 10) << "width mode 1: the saturated span less 10";
}

// ---- dynamic children ----

TEST(ComponentChildren, BucketsAndConversions)
{
    ComponentRun run;
    const std::string sel = Select(Packed(kMain, kContainer));
    struct Case {
        int32_t bucket, index;
        int32_t childIndex;  // -1: fails
    };
    // Bucket 0 holds the indices 0 to 4095 and each later one 256, so for a bucket b above 0 the
    // child index is 4096 + (b - 1) * 256 + index. For (234, 255): 4096 + 59648 + 255 = 63999. 234
    // is the last bucket a child can be created in, and 256 is one past the end of bucket 1.
    const Case cases[] = {{0, 4095, 4095}, {1, 0, 4096}, {234, 255, 63999}, {235, 0, -1}, {1, 256, -1}, {-1, 0, -1}};
    for (const Case& c : cases) {
        // 314 reads the index back from the child that 803 just made active, so the whole path is
        // tested and not only the arithmetic.
        const InstructionResult r = run.Run(sel + P(3) + P(c.bucket) + P(c.index) + Op(803) + Op(314) + "return\n");
        if (c.childIndex < 0) {
            ExpectFailed(r, "bad pair");
        } else {
            ExpectEnded(r, "pair");
            EXPECT_EQ(r.ints, (std::vector<int32_t>{c.childIndex}));
        }
    }
    struct Conversion {
        int32_t value, bucket, index;
        bool fails;
    };
    // The way back: 64255 - 4096 = 60159, which is 234 * 256 + 255, giving bucket 234 + 1 = 235
    // and index 255. The conversions accept bucket 235 although no child can be created there;
    // 64256 is the first value they refuse.
    const Conversion conversions[] = {
        {64255, 235, 255, false}, {4096, 1, 0, false}, {4095, 0, 4095, false}, {64256, 0, 0, true}, {-1, 0, 0, true}};
    for (const Conversion& c : conversions) {
        // Two separate runs, because a failure in the first conversion would end the run before
        // the second was reached.
        const InstructionResult b = run.Run(P(c.value) + Op(470) + "return\n");
        const InstructionResult i = run.Run(P(c.value) + Op(680) + "return\n");
        if (c.fails) {
            ExpectFailed(b, "bucket");
            ExpectFailed(i, "index");
        } else {
            EXPECT_EQ(b.ints, (std::vector<int32_t>{c.bucket})) << c.value;
            EXPECT_EQ(i.ints, (std::vector<int32_t>{c.index})) << c.value;
        }
    }
}

TEST(ComponentChildren, CreateReplaceSiblingFreeIndexAndOrder)
{
    ComponentRun run;
    const int32_t container = Packed(kMain, kContainer);
    // A reference to the live container, so its lists can be read after each run below without
    // looking it up again.
    const auto& lists = run.As<ContainerBase>(kContainer);
    // Replaced: the second child at index 5 is a graphic, and it is the active one.
    InstructionResult r = run.Run(Select(container) + P(3) + P(0) + P(5) + Op(803) + P(5) + P(0) + P(5) + Op(803) +
                                  P(0x42) + Op(1119) + "return\n");
    ExpectEnded(r, "replace");
    ASSERT_TRUE(Component::FindChild(run.At(kContainer), 5));
    // The type tells the new child from the old one, and the colour shows that the active slot
    // moved on to the new child and did not keep the replaced one.
    EXPECT_EQ(Component::FindChild(run.At(kContainer), 5)->type, 5);
    EXPECT_EQ(Component::FindChild(run.At(kContainer), 5)->colour, 0x42u);
    EXPECT_EQ(lists.dynamicChildren.size(), 1u);
    // On the text: a sibling under the container.
    ExpectEnded(run.Run(Select(Packed(kMain, kText)) + P(3) + P(0) + P(7) + Op(803) + "return\n"), "sibling");
    EXPECT_TRUE(Component::FindChild(run.At(kContainer), 7));
    // Creating on a component that is no container falls back to its parent. Component 6 sits at
    // the root and has no parent to take the child, so the run fails.
    ExpectFailed(run.Run(Select(Packed(kMain, 6)) + P(3) + P(0) + P(8) + Op(803) + "return\n"), "a root graphic");
    ExpectFailed(run.Run(Select(container) + P(7) + P(0) + P(8) + Op(803) + "return\n"), "a type without a class");
    // Children 0, 1 and 3 (and 5, 7): the free index is 2.
    ExpectEnded(run.Run(P(container) + P(3) + P(0) + Op(654) + P(container) + P(3) + P(1) + Op(654) + P(container) +
                        P(3) + P(3) + Op(654) + "return\n"),
                "create at");
    r = run.Run(P(container) + Op(799) + P(0) + P(container) + Op(1410) + P(Packed(kMain, kRectangle)) + Op(799) +
                "return\n");
    ExpectEnded(r, "free");
    // Both free index queries see 0, 1 and 3 taken and answer 2; the one for bucket 0 takes the
    // bucket before the id. A rectangle has no children, so its first free index is 0 and the
    // query does not fail.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{2, 2, 0}));
    ExpectEnded(run.Run(P(Packed(kMain, kRectangle)) + P(3) + P(0) + Op(654) + "return\n"), "create at a rectangle");
    // Order: no order list yet; moving the box to the start builds it.
    ASSERT_TRUE(lists.staticDrawOrder.empty());
    ExpectEnded(run.Run(P(Packed(kMain, kBox)) + Op(866) + "return\n"), "to start");
    std::vector<int32_t> order;
    for (const ComponentSlot& slot : lists.staticDrawOrder) order.push_back(slot.component->componentIndex);
    // The list receives all the static children at once and not just the one that was moved; an
    // empty list stands for the default order.
    EXPECT_EQ(order, (std::vector<int32_t>{kBox, kRectangle, kText, kGrid}));
    // Find, select and delete.
    r = run.Run(P(0) + P(3) + P(container) + Op(1261) + P(0) + P(2) + P(container) + Op(1261) + P(container) + P(0) +
                P(3) + Op(1743) + Op(314) + "return\n");
    ExpectEnded(r, "has and select");
    // HasChild (1261) takes bucket, index and then the id, while SelectChild (1743) takes the id
    // first. The results are child 3 found, child 2 not found, the selection's 1, and the index of
    // the child now active.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 0, 1, 3}));
    // 599 deletes dynamic children only. A static component in the slot fails the run, and so does
    // a slot with nothing in it.
    ExpectFailed(run.Run(Select(container) + Op(599) + "return\n"), "a static active child");
    ExpectFailed(run.Run(Op(599) + "return\n"), "an empty slot");
    r = run.Run(P(container) + P(0) + P(7) + Op(1743) + "pop_int_discard\n" + Op(599) + P(0) + P(7) + P(container) +
                Op(1261) + "return\n");
    ExpectEnded(r, "delete the active child");
    // The single 0 is HasChild's answer for index 7 after the deletion; the selection's result was
    // discarded.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0}));
    // Like creation, this works on the parent when the active component is no container, so
    // selecting the text empties the container's dynamic list, whatever children are still in it.
    ExpectEnded(run.Run(Select(Packed(kMain, kText)) + Op(439) + "return\n"), "delete the text's parent's children");
    EXPECT_TRUE(lists.dynamicChildren.empty());
}

// ---- selection and queries ----

TEST(ComponentSelection, SelectionsAndQueries)
{
    ComponentRun run;
    const int32_t container = Packed(kMain, kContainer);
    // The selection with -1 does not fail; the 77 after it does, because the slot is empty. The
    // next run leaves out the 77 to read the 0 that the selection pushes.
    ExpectFailed(run.Run(Select(container) + P(-1) + Op(1576) + Op(77) + "return\n"), "-1 empties the slot");
    InstructionResult r = run.Run(Select(container) + P(-1) + Op(1576) + "return\n");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0}));
    // The contrast to 1576: here -1 is the child index, and the slot keeps its component. The
    // result is still 0, and 77 can read the container's width of 200.
    r = run.Run(Select(container) + P(container) + P(-1) + Op(1592) + Op(77) + "return\n");
    ExpectEnded(r, "-1 keeps the slot");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0, 200}));
    // 64255 is a valid child index without a child, so this selection goes through the lookup and
    // clears the slot when nothing is found.
    ExpectFailed(run.Run(Select(container) + P(container) + P(64255) + Op(1592) + Op(77) + "return\n"),
                 "64255 is resolved (no such child): the slot is emptied");
    // A child of the box: its parent id is the box's (its static ancestor's) id; its parent
    // selected is the box.
    r = run.Run(Select(Packed(kMain, kBox)) + P(3) + P(1) + P(0) + Op(803) + Op(314) + Op(609) + Op(1004) + Op(77) +
                Op(1004) + "return\n");
    ExpectEnded(r, "child queries");
    // Bucket 1, index 0 is child index 4096. Then come the box's id, the 1 of the first parent
    // selection and the box's width of 100. The second 1004 also answers 1, as the box has the
    // container as its parent.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{4096, Packed(kMain, kBox), 1, 100, 1}));
    // The container is at the root, so its parent id is -1. The count of 7 covers the slots 0 to 6
    // and so includes slot 5, which is empty. For the missing interface 9 the name is empty and
    // the value 0, without failing.
    r = run.Run(P(container) + Op(450) + P(Packed(kMain, kRectangle)) + Op(450) + P(Packed(kMain, kRectangle)) +
                Op(1305) + P(kMain) + Op(1154) + P(kUnnamed) + Op(1154) + P(9) + Op(1154) + P(container) + Op(181) +
                P(kMain) + Op(1632) + P(container) + Op(1658) + P(Packed(9, 0)) + Op(1658) + "return\n");
    ExpectEnded(r, "queries");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1, container, container, 7, 0, 0}));
    EXPECT_EQ(r.strings, (std::vector<std::string>{"abcde", "", "", "abcde:rest"}));
    // The parent id and the component count are the queries that do fail on a missing interface.
    ExpectFailed(run.Run(P(Packed(9, 0)) + Op(450) + "return\n"), "parent id of a missing interface");
    ExpectFailed(run.Run(P(9) + Op(1632) + "return\n"), "count of a missing interface");
}

// ---- bad operands ----

// What each row does on empty stacks with empty active slots: all fail but these.
const int32_t kQuietOnEmpty[] = {1287, 331, 1616, 820, 498, 679, 1490, 1004, 1169, 314, 609};

// Writes a comma after each value, so that neighbours cannot run together: 1, 23 and 12, 3 give
// different texts. std::to_string also prints the byte-sized members as numbers and not as
// characters.
template <typename T>
std::string Values(const T* first, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) text += std::to_string(first[i]) + ",";
    return text;
}

// Declared ahead because the two functions call each other: a list describes its components, and a
// container describes its lists.
std::string Describe(const Component& c, uint8_t hidden);

std::string DescribeList(const std::vector<ComponentSlot>& slots)
{
    std::string text = "[";
    // An empty slot still leaves a "-", so a component that moves to another position changes the
    // text. The flag passed on is the slot's own copy.
    for (const ComponentSlot& slot : slots) text += slot.component ? Describe(*slot.component, slot.hidden) : "-";
    return text + "]";
}

// Every member the component rows write or lay out, with the lists and values of containers.
std::string Describe(const Component& c, uint8_t hidden)
{
    // Both copies of the hidden flag are listed, so a change to just one of them shows. Of the
    // hooks only the presence of a table is recorded, not its contents.
    const int32_t ints[] = {c.type, c.componentIndex, c.childIndex, hidden, c.hidden, c.xMode, c.yMode, c.widthMode,
                            c.heightMode, c.baseX, c.baseY, c.baseWidth, c.baseHeight, c.aspectWidth, c.aspectHeight,
                            c.x, c.y, c.width, c.height, int32_t(c.colour), c.alpha, c.hoverCursor, c.stopsHoverBelow,
                            c.hooks ? 1 : 0};
    std::string text = "{" + Values(ints, std::size(ints)) + c.opBase + "|" + c.bit0OpText + "|";
    for (const std::string& op : c.opTexts) text += op + "|";
    text += Values(c.opCursors.data(), c.opCursors.size());
    if (c.IsContainer()) {
        // Valid only after the IsContainer check. The recursion goes down from a container to its
        // children, so a nested component appears under its interface's slots and again under its
        // parent.
        const auto& container = static_cast<const ContainerBase&>(c);
        const int32_t scroll[] = {container.scrollX, container.scrollY, container.scrollWidth, container.scrollHeight};
        text += " scroll " + Values(scroll, 4) + " static " + DescribeList(container.staticChildren) + " order " +
                DescribeList(container.staticDrawOrder) + " dynamic " + DescribeList(container.dynamicChildren) +
                " dynamic order " + DescribeList(container.dynamicDrawOrder);
    }
    // The type is compared before the cast here and in the two blocks below, since these members
    // exist only in that one class.
    if (c.type == ContainerData::kType) text += " margins " + Values(static_cast<const ContainerData&>(c).margins, 4);
    if (c.type == StackLayoutData::kType) {
        const auto& box = static_cast<const StackLayoutData&>(c);
        const int32_t values[] = {box.vertical, box.spacing, box.dirty};
        text += " box " + Values(values, 3);
    }
    if (c.type == GridLayoutData::kType) {
        const auto& grid = static_cast<const GridLayoutData&>(c);
        const int32_t values[] = {grid.spacing, grid.gridWidth, grid.gridHeight, grid.fixedCellSize, grid.dirty};
        text += " grid " + Values(values, 5);
    }
    return text + "}";
}

// The four interfaces' components (all loaded before), the keyed values with their queues and
// the queued hook events.
std::string WholeState(ComponentRun& run)
{
    std::string text;
    for (int32_t id : {kMain, kDetached, kUnnamed, kUnloaded}) {
        const std::shared_ptr<Interface> iface = run.Lookup(id, false);
        text += std::to_string(id) + (iface ? DescribeList(iface->slots) : "not loaded") + "\n";
    }
    // Only the sizes are recorded: an entry added, queued or released shows in the text, while one
    // altered in place does not.
    const size_t keyed[] = {run.keyed->EntryCount(), run.keyed->ApplyQueue().size(), run.keyed->ReleaseQueue().size(),
                            run.manager->HookEvents().size()};
    return text + "keyed " + Values(keyed, 4);
}

// Used to show that a failing instruction may have taken operands from the top but pushed nothing:
// what is left must be the lower part of what was there.
bool IsPrefix(const std::vector<int32_t>& left, const std::vector<int32_t>& pushed)
{
    // The size comparison has to come first, as std::equal would otherwise read past the end of
    // the shorter list.
    return left.size() <= pushed.size() && std::equal(left.begin(), left.end(), pushed.begin());
}

struct BadCase {
    // Pushed from left to right, so the last value is on top. For most by-id instructions that is
    // the id.
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
    int32_t op;
    // 1 makes the handler use the second active slot, 0 the first.
    int32_t operand;
    // The active slots hold the container (first) and the text (second) before the instruction.
    bool selected;
    std::string what;
    // Also run through the interpreter (each run assembles a script, so the empty-stack cases of
    // the hook, parameter, attribute, drag and key rows are checked at the handler only).
    bool interpreted = true;
};

std::vector<BadCase> BadCases()
{
    std::vector<BadCase> cases;
    // Empty stacks: the by-id forms of the pairs with both active slots taken, the others with
    // both empty.
    const Row* firstHandlerOnly = std::find_if(std::begin(kRows), std::end(kRows),
                                               [](const Row& row) { return std::string(row.name) == "SetHook0"; });
    for (const Row& row : kRows) {
        // Depends on the order of kRows: the rows before SetHook0 also go through the interpreter.
        // A row added above SetHook0 joins them, one added after it is run at the handler only.
        const bool interpreted = &row < firstHandlerOnly;
        for (int32_t op : {row.byId, row.active}) {
            if (op < 0 || std::find(std::begin(kQuietOnEmpty), std::end(kQuietOnEmpty), op) != std::end(kQuietOnEmpty))
                continue;
            // With both slots filled, a by-id form that fell back on the active component when its
            // id was missing would succeed, and the test would notice. Rows without an active form
            // may really use the slots, so they get empty ones.
            const bool selected = row.active >= 0 && op == row.byId;
            cases.push_back({{}, {}, op, 0, selected, row.name + std::string(" ") + std::to_string(op), interpreted});
            if (op == row.active)
                cases.push_back({{}, {}, op, 1, false, row.name + std::string(" second slot"), interpreted});
        }
    }
    // Missing ids, indexes out of range, too few operands.
    const int32_t missing = Packed(9, 0);
    const int32_t container = Packed(kMain, kContainer);
    // Here operands are present but wrong. Where an instruction takes the id first, as 654 and
    // 1743 do, it stands at the front of the list. {container, 1, 256} is a real container with an
    // index one past bucket 1, and the trigger count of 1000000 asks for far more values than the
    // stack holds.
    const BadCase more[] = {
        {{1, 2, 3, 4, missing}, {}, 139, 0, true, "position of a missing id"},
        {{1, 2, 3}, {}, 139, 0, true, "position with three operands"},
        {{40, 30, 0, 0, Packed(kMain, 5)}, {}, 485, 0, true, "size of an empty slot"},
        {{1, missing}, {}, 1735, 0, true, "hide a missing id"},
        {{1, missing}, {}, 1579, 0, true, "colour of a missing id"},
        {{1, Packed(kMain, 99)}, {}, 392, 0, true, "transparency past the slots"},
        {{3, missing}, {"x"}, 1074, 0, true, "option text of a missing id"},
        {{3, Packed(kMain, kText)}, {}, 1074, 0, true, "option text without its string"},
        {{3, 0, 0, missing}, {}, 654, 0, true, "create at a missing id"},
        {{container, 3, 64256}, {}, 654, 0, true, "create at index 64256"},
        {{container, 3, -1}, {}, 654, 0, true, "create at index -1"},
        {{3, 235, 0}, {}, 803, 0, true, "create in bucket 235"},
        {{7, 0, 8}, {}, 803, 0, true, "create a type without a class"},
        {{3, 0, 0, 0, 0, missing}, {}, 1079, 0, true, "create under a missing id"},
        {{0, 0, missing}, {}, 1261, 0, true, "has child of a missing id"},
        {{missing, 0, 0}, {}, 1743, 0, true, "select a child of a missing id"},
        {{container, 1, 256}, {}, 1743, 0, true, "select a child index out of its bucket"},
        {{1, missing}, {}, 1410, 0, true, "free index of a missing id"},
        {{235, container}, {}, 1410, 0, true, "free index of bucket 235"},
        {{64256}, {}, 470, 0, true, "bucket of 64256"},
        {{-1}, {}, 680, 0, true, "index of -1"},
        {{}, {}, 599, 0, true, "delete a static active child"},
        {{missing}, {}, 450, 0, true, "parent id of a missing interface"},
        {{9}, {}, 1632, 0, true, "count of a missing interface"},
        {{600, 1000000, Packed(kMain, kRectangle)}, {"Y"}, 414, 0, true, "trigger count above the stack"},
        {{600, Packed(kMain, kRectangle)}, {"ss"}, 42, 0, true, "hook strings missing"},
        {{10, 3, Packed(kMain, kRectangle)}, {}, 1693, 0, true, "int parameter without definitions"},
        {{10, Packed(kMain, kRectangle)}, {"a"}, 873, 0, true, "text parameter without definitions"},
    };
    cases.insert(cases.end(), std::begin(more), std::end(more));
    return cases;
}

// Runs each bad case twice, once at the bare handler and once in a script, and compares a text of
// the whole state with the one taken before the first case. All cases share one run, which works
// because none of them may change anything.
TEST(ComponentBadOperands, EveryFailureEndsTheRunWithItsErrorAndChangesNothing)
{
    ComponentRun run;
    const std::shared_ptr<Component> container = run.main->slots[kContainer].component;
    const std::shared_ptr<Component> text = run.main->slots[kText].component;
    // A dynamic child, a hook table and option texts, so that their lists are part of the state.
    ExpectEnded(run.Run(Select(Packed(kMain, kContainer)) + P(3) + P(0) + P(6) + Op(803) + S("a") + P(2) +
                        P(Packed(kMain, kText)) + Op(1074) + "return\n"),
                "set-up");
    // The hook frames attach an empty table before they call the body, so a failing hook
    // instruction on a rectangle without one would still change the state text. With the table
    // attached beforehand, "before" already records it.
    run.At(kRectangle).hooks = std::make_unique<ComponentHooks>();
    ASSERT_TRUE(run.Lookup(kDetached, true));
    const std::string before = WholeState(run);
    // Guards the comparison itself: if the set-up child were not part of the text, damage to the
    // dynamic lists would go unnoticed.
    ASSERT_NE(before.find("dynamic [{"), std::string::npos) << before;

    for (const BadCase& c : BadCases()) {
        // Straight through the handler, to see the active slots as the failure left them.
        ScriptState state;
        // Otherwise both slots stay as a new ScriptState has them, empty.
        if (c.selected) {
            state.primaryComponent = {container, run.main};
            state.secondaryComponent = {text, run.main};
        }
        // Set by hand because no interpreter is there to pass the instruction's operand on.
        state.secondary = c.operand == 1;
        for (const std::string& s : c.strings) state.PushString(s);
        for (int32_t v : c.ints) state.PushInt(v);
        const ScriptStatus& status = kScriptOpRows[c.op].handler(run, state);
        // A failure can show in two ways: the handler returns kFailed, or a pop from an empty
        // stack marks the state as faulted. Either one counts.
        EXPECT_TRUE(status.code == ScriptStatus::kFailed || state.Faulted()) << c.what;
        // A failing instruction must not have cleared or replaced the selection, including that of
        // the slot it did not use.
        EXPECT_EQ(state.primaryComponent.component, c.selected ? container : nullptr) << c.what;
        EXPECT_EQ(state.secondaryComponent.component, c.selected ? text : nullptr) << c.what;
        EXPECT_LE(state.StringCount(), c.strings.size()) << c.what << ": nothing pushed";
        std::vector<int32_t> left(state.IntCount());
        // Pops come from the top, so the list is filled from the back to regain the order of
        // pushing that IsPrefix compares.
        for (size_t i = left.size(); i-- > 0;) left[i] = state.PopInt();
        EXPECT_TRUE(IsPrefix(left, c.ints)) << c.what << ": only operands left, none pushed";
        EXPECT_EQ(WholeState(run), before) << c.what;

        // Through the interpreter: the run ends with one report and its backtrace (the second
        // slot's cases fail as the first slot's do, so one of them is enough).
        if (c.operand == 1 || !c.interpreted) continue;
        // Select leaves nothing on the int stack, so the operands pushed after it are the whole
        // stack and the prefix check on the results holds.
        std::string script = c.selected ? Select(Packed(kMain, kContainer), 0) + Select(Packed(kMain, kText), 1) : "";
        for (const std::string& s : c.strings) script += S(s);
        for (int32_t v : c.ints) script += P(v);
        const InstructionResult r = run.Run(script + Op(c.op, c.operand) + "return\n");
        ExpectFailed(r, c.what);
        EXPECT_TRUE(IsPrefix(r.ints, c.ints)) << c.what;
        EXPECT_LE(r.strings.size(), c.strings.size()) << c.what;
        // Checked again, since the script also ran the selections and the interpreter's own error
        // handling.
        EXPECT_EQ(WholeState(run), before) << c.what;
    }
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// ---- allocations ----

TEST(ComponentAllocations, TenThousandInstructionsThatCreateNothingAllocateNothing)
{
    // Without the counter both measurements would be meaningless, so the test is skipped and does
    // not pass on nothing.
    if (!test::AllocationCounter::Available()) GTEST_SKIP() << "needs the runtime floor's allocator stack";
    ComponentRun run;
    // Ten instructions a round: by-id and active getters and setters, a selection and a query.
    const std::string round = P(Packed(kMain, kRectangle)) + Op(327) + "pop_int_discard\n" + P(3) +
                              P(Packed(kMain, kRectangle)) + Op(392) + Select(Packed(kMain, kGrid)) + Op(1789) +
                              "pop_int_discard\n" + Op(41) + "pop_int_discard\n";
    std::string text;
    int32_t instructions = 0;
    // The rounds are written one after another into one long script without a loop, so what is
    // measured is a single run.
    while (instructions < 10000) {
        text += round;
        instructions += 14;
    }
    // Decoding the script and acquiring its state happen outside the counted call, as both may
    // allocate; the count covers StartRun alone.
    const auto measure = [&](const std::string& body) {
        std::shared_ptr<Script> script = run.Decode(1, body + "return\n");
        // Expectations and an explicit return are used here because the fatal assertions of
        // GoogleTest need a function returning void, and this lambda returns the count.
        EXPECT_TRUE(script);
        PooledScriptState* state = run.system->AcquireState(script);
        EXPECT_NE(state, nullptr);
        if (!script || state == nullptr) return -1;
        return test::CountAllocations([&] { run.system->StartRun(script, ScriptSystem::kRunBudget, *state); });
    };
    // The cost of a run that does nothing but return. Comparing with it removes whatever starting
    // and ending a run allocates.
    const int empty = measure("");
    const int busy = measure(text);
    // Needed because measure returns -1 on failure: if both calls failed, -1 would equal -1 and
    // the comparison below would pass.
    EXPECT_GE(empty, 0);
    EXPECT_EQ(busy, empty) << "the component instructions allocate nothing of their own";
    // A run that failed early would have executed few of its instructions and could still match
    // the count, so there must be no error report.
    EXPECT_TRUE(run.Collect().reports.empty());
}

}  // namespace
}  // namespace mrv
