// The hook and parameter instructions over the packer's interfaces, with scripts from the
// assembler and parameter definitions the record packer wrote (records/vars.table: an int
// parameter with the default 5, a text parameter with the default "hello"). Expected values are
// worked out by hand beside each case.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ParamMap.h"
#include "client/config/records/ParamType.h"
#include "client/script/ScriptOps.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/ui/components/ComponentData.h"
#include "client/ui/components/ComponentHooks.h"
#include "client/ui/components/ScriptEvent.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using namespace test;

// The ids under which the two definitions are registered. Tests also use 30, 40 and 77, for which
// there is no definition.
constexpr int32_t kIntParam = 10;
constexpr int32_t kStringParam = 20;

// The fixture with parameter definitions that answer pending until ready is set.
class ParamRun : public ComponentRun, public ParamTypeSource {
public:
    // Decodes the packed definitions once per fixture, so each test starts from the real defaults
    // and not from values built by hand. A definition that does not decode as ready is reported
    // under its fixture name.
    ParamRun()
    {
        for (const auto& [name, id] : {std::pair<const char*, int32_t>{"param_int", kIntParam},
                                       std::pair<const char*, int32_t>{"param_string", kStringParam}}) {
            auto type = std::make_shared<ParamType>(nullptr, id);
            PacketT packet = PacketOf(ReadFixture(name));
            EXPECT_EQ(type->Decode(packet), ArchiveStatus::Ready) << name;
            m_params[id] = type;
        }
    }
    // The fixture is its own definition source, which lets a test change the answers in the middle
    // of a run of scripts by setting ready.
    ParamTypeSource* ParamTypes() override { return this; }
    // Sets the status on each path: pending while not ready, missing for an unknown id, ready with
    // the definition otherwise. A null result alone does not tell the first two apart.
    std::shared_ptr<ParamType> GetParamType(int32_t id, const ArchiveStatus** status) override
    {
        // Checked before the lookup, so even a known id answers pending.
        if (!ready) {
            *status = ArchiveStatus::Pending;
            return nullptr;
        }
        auto it = m_params.find(id);
        *status = it != m_params.end() ? ArchiveStatus::Ready : ArchiveStatus::Missing;
        return it != m_params.end() ? it->second : nullptr;
    }

    bool ready = true;

private:
    std::map<int32_t, std::shared_ptr<ParamType>> m_params;
};

// "i 7", "s abc", "l 9": each argument with its kind.
std::vector<std::string> Args(const ScriptArgList& args)
{
    // The kind goes into the text as well as the value, so an int 7 stored as a long would show as
    // "l 7" and fail the comparison.
    std::vector<std::string> out;
    for (const Variant& v : args) {
        if (v.Kind() == GetIntValueKind()) {
            out.push_back("i " + std::to_string(v.AsInt()));
        } else if (v.Kind() == GetLongValueKind()) {
            out.push_back("l " + std::to_string(v.AsInt64()));
        } else if (v.Kind() == GetStringValueKind()) {
            out.push_back("s " + std::string(v.AsString()));
        } else {
            // Any other kind becomes a text that no expected list contains.
            out.push_back("?");
        }
    }
    return out;
}

std::vector<int32_t> List(const HookTriggerList& list) { return std::vector<int32_t>(list.begin(), list.end()); }

// Keeps the order of storage, as the tests use it to check that the records stay sorted by hook
// number.
std::vector<int32_t> HookNumbers(const ComponentHooks& hooks)
{
    std::vector<int32_t> out;
    for (const ComponentHook& r : hooks.records) out.push_back(r.hook);
    return out;
}

const std::string kRect = P(Packed(kMain, kRectangle));

// ---- hooks ----

TEST(ComponentHookOps, ArgumentsInPushOrderFromTheirOwnStacksAndUnbinding)
{
    ParamRun run;
    // Push order is the script id, the arguments, the type string and then the component id. "is"
    // reads the arguments as an int followed by a text. Ints and texts sit on separate stacks, so
    // the string is what restores their order.
    ExpectEnded(run.Run(P(500) + P(7) + S("abc") + S("is") + kRect + Op(42) + "return\n"), "hook 0");
    ComponentHooks& hooks = *run.At(kRectangle).hooks;
    ASSERT_EQ(hooks.records.Size(), 1u);
    EXPECT_EQ(hooks.records[0].scriptId, 500);
    EXPECT_EQ(Args(hooks.records[0].arguments), (std::vector<std::string>{"i 7", "s abc"}));
    // Bit n of presentBits stands for hook n: hook 0 alone gives 1.
    EXPECT_EQ(hooks.presentBits, 1u);

    // The "l" argument comes from the long stack and the "i" argument from the int stack, where it
    // lies above the script id 501.
    InstructionResult r = run.Run(P(501) + "push_long 9000000000\n" + P(3) + S("li") + kRect + Op(1478) + "return\n");
    ExpectEnded(r, "hook 1 with a long");
    // All three stacks are empty: each operand was taken from its own stack and nothing was left
    // behind.
    EXPECT_TRUE(r.ints.empty() && r.longs.empty() && r.strings.empty());
    const ComponentHook* one = hooks.Find(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(Args(one->arguments), (std::vector<std::string>{"l 9000000000", "i 3"}));

    // The script id -1 unbinds. The type string must still be obeyed, or the 1 and the "x" would
    // stay behind for the next instruction.
    r = run.Run(P(-1) + P(1) + S("x") + S("is") + kRect + Op(42) + "return\n");
    ExpectEnded(r, "unbind");
    EXPECT_TRUE(r.ints.empty() && r.strings.empty()) << "the arguments are popped and dropped";
    EXPECT_EQ(hooks.presentBits, 2u) << "bit 0 cleared, bit 1 kept";
    // Unbinding keeps the record in place with no script and no arguments. The number of records
    // therefore does not tell how many hooks are bound.
    ASSERT_EQ(hooks.records.Size(), 2u);
    EXPECT_EQ(hooks.records[0].scriptId, kNoHookScript);
    EXPECT_TRUE(hooks.records[0].arguments.Empty());
    // Find answers null for the unbound hook although its record is still in the list.
    EXPECT_EQ(hooks.Find(0), nullptr);

    // An empty type string pops only the script id; a negative id other than -1 is stored.
    ExpectEnded(run.Run(P(-7) + S("") + kRect + Op(1105) + "return\n"), "hook 12");
    ASSERT_NE(hooks.Find(12), nullptr);
    EXPECT_EQ(hooks.Find(12)->scriptId, -7);
    EXPECT_TRUE(hooks.Find(12)->arguments.Empty());
}

TEST(ComponentHookOps, TriggerListsSortedRecordsAndClearing)
{
    ParamRun run;
    // The trailing Y adds a trigger list: its values, then their count, lie above the ordinary
    // arguments. Taken from the top, that is 3, then 30, 20 and 10, then the argument 4, then the
    // script id 600.
    const std::string set18 = P(600) + P(4) + P(10) + P(20) + P(30) + P(3) + S("iY") + kRect + Op(414);
    ExpectEnded(run.Run(set18 + "return\n"), "hook 18");
    ComponentHooks* hooks = run.At(kRectangle).hooks.get();
    ASSERT_NE(hooks, nullptr);
    // Stored in push order although the stack gives the values in reverse.
    EXPECT_EQ(List(hooks->triggerLists[0]), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(Args(hooks->Find(18)->arguments), (std::vector<std::string>{"i 4"}));
    // Hook 18 owns list 0, so no other list may have been touched.
    for (int32_t k = 1; k < ComponentHooks::kTriggerListCount; ++k) EXPECT_TRUE(hooks->triggerLists[k].Empty());

    ExpectEnded(run.Run(P(601) + P(5) + P(0) + S("iY") + kRect + Op(414) + "return\n"), "count 0");
    EXPECT_EQ(List(hooks->triggerLists[0]), (std::vector<int32_t>{10, 20, 30})) << "a count of 0 keeps the list";
    // Just the list survives a count of 0; the script id and the arguments are replaced as usual.
    EXPECT_EQ(hooks->Find(18)->scriptId, 601);
    // Written even when the script id unbinds; hook 23 takes list 5 through the active form.
    ExpectEnded(run.Run(Select(Packed(kMain, kRectangle)) + P(-1) + P(8) + P(1) + S("Y") + Op(864) + "return\n"), "23");
    EXPECT_EQ(List(hooks->triggerLists[5]), (std::vector<int32_t>{8}));

    // A Y string on a hook without a list: the values are popped and dropped.
    InstructionResult r = run.Run(P(700) + P(1) + P(2) + P(2) + S("Y") + kRect + Op(160) + P(702) + S("") + kRect +
                                  Op(818) + "return\n");
    ExpectEnded(r, "hooks 43 then 7");
    // Had hook 43 left its list values on the stack, the second bind in the same script would have
    // found them beneath its own operands.
    EXPECT_TRUE(r.ints.empty());
    // The hooks were set in the order 18, 23, 43, 7 and come out sorted. 23 is listed although it
    // was bound to -1, as its record stays.
    EXPECT_EQ(HookNumbers(*hooks), (std::vector<int32_t>{7, 18, 23, 43}));

    // The clear drops the decoded hooks of the text component too.
    Component& text = run.At(kText);
    // The null test comes first, since a component without hooks has no object to ask for records.
    ASSERT_TRUE(text.hooks && !text.hooks->records.Empty()) << "the packer gives the text component hooks";
    ExpectEnded(run.Run(P(Packed(kMain, kText)) + Op(633) + "return\n"), "clear");
    // Clearing drops the whole hook object, not just the records in it.
    EXPECT_FALSE(text.hooks);
    ExpectEnded(run.Run(kRect + Op(633) + P(800) + S("") + kRect + Op(42) + "return\n"), "clear, then hook 0");
    // Fetched again because the clear let go of the object the old pointer named; the bind after
    // it made a new one.
    hooks = run.At(kRectangle).hooks.get();
    ASSERT_NE(hooks, nullptr);
    EXPECT_EQ(HookNumbers(*hooks), (std::vector<int32_t>{0}));
    // The lists went with the old object, so the values set for hooks 18 and 23 do not come back
    // with the new one.
    for (const HookTriggerList& list : hooks->triggerLists) EXPECT_TRUE(list.Empty());
}

TEST(ComponentHookOps, OperandsBeyondTheStacksFailBeforeAnythingChanges)
{
    ParamRun run;
    // The state each failing case must leave as it is: hook 18 with script 600, the argument 4 and
    // the list {10}. The cases share one fixture, so a partial change in one would also show in
    // those after it.
    ExpectEnded(run.Run(P(600) + P(4) + P(10) + P(1) + S("iY") + kRect + Op(414) + "return\n"), "set-up");
    const struct {
        std::string pushes;
        const char* what;
    } cases[] = {
        {P(600) + P(4) + P(10) + P(1000000) + S("iY"), "a count above the stack"},
        {P(600) + P(4) + S("isss"), "three strings missing"},
        {P(600) + S("l"), "no long"},
        {P(600) + P(1) + S("iiii"), "ints missing"},
        {P(1) + S("Y"), "no script id under the count"},
        {"", "no type string"},
    };
    // Each row runs short in another place. Under the count 1000000 lie three ints, "isss" finds
    // no text left once it is popped itself, and "iiii" finds two ints for four.
    for (const auto& c : cases) {
        const InstructionResult r = run.Run(c.pushes + kRect + Op(414) + "return\n");
        ExpectFailed(r, c.what);
        const ComponentHooks& hooks = *run.At(kRectangle).hooks;
        // Both the list and the record are looked at, because a set that checked its operands
        // piece by piece could write one before failing on the other.
        EXPECT_EQ(List(hooks.triggerLists[0]), (std::vector<int32_t>{10})) << c.what;
        ASSERT_EQ(hooks.records.Size(), 1u) << c.what;
        EXPECT_EQ(hooks.records[0].scriptId, 600) << c.what;
        EXPECT_EQ(Args(hooks.records[0].arguments), (std::vector<std::string>{"i 4"})) << c.what;
    }
}

TEST(ComponentHookOps, ABoundHookRunsItsScriptWithTheArgumentsInOrder)
{
    ParamRun run;
    // The hook's script writes its text argument as the option text its int argument names.
    run.AddScript(500, "script \"hook\"\nlocals int 1 string 1\nargs int 1 string 1\npush_string_local 0\npush_int_local 0\n" +
                           P(Packed(kMain, kText)) + Op(1074) + "return\n");
    // The option number 2 is the int argument and "fired" the text; the script receives them as
    // its int local 0 and string local 0.
    ExpectEnded(run.Run(P(500) + P(2) + S("fired") + S("is") + P(Packed(kMain, kText)) + Op(1671) + "return\n"),
                "bind hook 11");
    // Holding the component keeps it, and the record found in its hooks, alive while the event
    // runs.
    const std::shared_ptr<Component> text = run.main->slots[kText].component;
    const ComponentHook* record = text->hooks->Find(11);
    ASSERT_NE(record, nullptr);
    // The event is executed directly, without waiting for input to raise it, so the test covers
    // the path from the stored arguments to the script's locals.
    run.system->ExecuteEvent(ScriptEvent::ForHook(text, record), ScriptSystem::kRunBudget);
    EXPECT_TRUE(run.Collect().reports.empty());
    // Options count from 1, so option 2 is index 1; the list grew to reach it and index 0 was
    // filled with an empty text.
    EXPECT_EQ(text->opTexts, (std::vector<std::string>{"", "fired"}));
}

// ---- parameters ----

std::vector<std::string> Params(const Component& component)
{
    std::vector<std::string> out;
    // A component without a parameter list and one with an empty list both give an empty result,
    // so tests that care about the difference look at params itself.
    if (!component.params) return out;
    for (const ParamEntry& e : *component.params) {
        out.push_back(std::to_string(e.key) + (e.value.Kind() == GetStringValueKind()
                                                   ? " s " + std::string(e.value.AsString())
                                                   : " i " + std::to_string(e.value.AsInt())));
    }
    return out;
}

TEST(ComponentParamOps, DefaultsRemoveIdsStaySortedAndBothActiveOpcodesAgree)
{
    ParamRun run;
    Component& rect = run.At(kRectangle);
    // 5 is the default of this parameter. There is nothing to remove and nothing is stored.
    ExpectEnded(run.Run(P(kIntParam) + P(5) + kRect + Op(1693) + "return\n"), "default on no list");
    EXPECT_FALSE(rect.params) << "the default makes no list";

    // The int form pushes the parameter id and then the value. In the text form the value goes to
    // the string stack, so its place relative to the id does not matter.
    ExpectEnded(run.Run(P(30) + P(1) + kRect + Op(1693) + P(kIntParam) + P(9) + kRect + Op(1693) + P(kIntParam) +
                        P(11) + kRect + Op(1693) + S("hell") + P(kStringParam) + kRect + Op(873) + "return\n"),
                "sets");
    EXPECT_EQ(Params(rect), (std::vector<std::string>{"10 i 11", "20 s hell", "30 i 1"}))
        << "sorted, the second int replaces the first, a prefix of the default is stored";
    // Setting a parameter to its default takes the entry out, so the list holds just values that
    // differ. Id 30 has no definition and its 1 stays.
    ExpectEnded(run.Run(S("hello") + P(kStringParam) + kRect + Op(873) + P(kIntParam) + P(5) + kRect + Op(1693) +
                        "return\n"),
                "defaults remove");
    EXPECT_EQ(Params(rect), (std::vector<std::string>{"30 i 1"}));

    // Both opcodes set an int parameter on the active component and must leave the same list.
    for (int32_t op : {815, 171}) {
        ParamRun fresh;
        const std::string select = Select(Packed(kMain, kRectangle));
        // Parameter 40 has no definition, so its default counts as 0, and setting it to 0 stores
        // nothing.
        ExpectEnded(fresh.Run(select + P(kIntParam) + P(8) + Op(op) + P(40) + P(0) + Op(op) + S("x") +
                              P(kStringParam) + Op(931) + "return\n"),
                    std::to_string(op));
        EXPECT_EQ(Params(fresh.At(kRectangle)), (std::vector<std::string>{"10 i 8", "20 s x"})) << op;
    }
}

TEST(ComponentParamOps, BeforeTheDefinitionsAreReadyTheSetFailsAndChangesNothing)
{
    ParamRun run;
    // The stored 9 differs from the default 5, so there is an entry that a careless set could
    // overwrite or remove.
    ExpectEnded(run.Run(P(kIntParam) + P(9) + kRect + Op(1693) + "return\n"), "set-up");
    // From here on the definitions answer pending. Without the default, the set cannot tell
    // whether to store or to remove, so it has to fail.
    run.ready = false;
    for (const std::string& script : {P(kIntParam) + P(3) + kRect + Op(1693), S("a") + P(kStringParam) + kRect + Op(873)}) {
        const InstructionResult r = run.Run(script + "return\n");
        ExpectFailed(r, script);
        EXPECT_EQ(Params(run.At(kRectangle)), (std::vector<std::string>{"10 i 9"})) << script;
    }
}

TEST(ComponentParamOps, TheActiveReadTakesTheComponentsValueElseTheDefault)
{
    ParamRun run;
    const std::string select = Select(Packed(kMain, kRectangle));
    ExpectEnded(run.Run(P(kIntParam) + P(42) + kRect + Op(1693) + "return\n"), "set-up");
    // Three reads in one script: id 20 has no stored value and gives its default text, id 10 gives
    // the stored 42, and the undefined id 77 gives 0 on the int stack.
    InstructionResult r = run.Run(select + P(kStringParam) + Op(1689) + P(kIntParam) + Op(1689) + P(77) + Op(1689) +
                                  "return\n");
    ExpectEnded(r, "reads");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"hello"}));
    EXPECT_EQ(r.ints, (std::vector<int32_t>{42, 0})) << "an id without a definition reads the empty default";

    // An int stored under the text parameter reads as the text default.
    ExpectEnded(run.Run(P(kStringParam) + P(3) + kRect + Op(1693) + "return\n"), "int under the text id");
    // The definition decides which stack receives the result; a stored value of another kind is
    // passed over.
    r = run.Run(select + P(kStringParam) + Op(1689) + "return\n");
    ExpectEnded(r, "mixed");
    EXPECT_EQ(r.strings, (std::vector<std::string>{"hello"}));
    EXPECT_TRUE(r.ints.empty());

    // No Select comes before the read, so there is no active component to take the value from.
    ExpectFailed(run.Run(P(kIntParam) + Op(1689) + "return\n"), "no active component");
    r = run.Run(Op(1775) + "return\n");
    ExpectEnded(r, "root id");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1}));
}

// ---- attributes ----

constexpr int32_t kButton = 2;  // of interface 22
constexpr int32_t kLine = 3;

TEST(ComponentAttributeOps, NarrowingFlagsAndTypeLimits)
{
    ParamRun run;
    Component& rect = run.At(kRectangle);
    // The two cursors are narrowed to 16 bits: 70000 - 65536 = 4464, and -1 becomes 0xFFFF. The
    // two flag setters are given 2, which is not 1 and therefore clears.
    ExpectEnded(run.Run(P(70000) + P(-1) + kRect + Op(1106) + P(2) + kRect + Op(1591) +
                        P(2) + kRect + Op(1193) + kRect + Op(920) + "return\n"),
                "cursors, flags");
    EXPECT_EQ(rect.targetOptionCursor, 4464) << "70000 & 0xFFFF";
    EXPECT_EQ(rect.targetModeCursor, 0xFFFF) << "-1, read as -1";
    EXPECT_EQ(rect.mouseOver, 0) << "2 clears";
    EXPECT_EQ(rect.active, 0) << "2 clears";
    // 1 switches the active flag on, which the read then reports. A line width sent to a rectangle
    // is ignored and lets the script run on to its end.
    InstructionResult r = run.Run(P(1) + kRect + Op(1193) + kRect + Op(920) + S("Use") + kRect + Op(491) +
                                  P(1) + kRect + Op(1253) + P(9) + kRect + Op(1331) + "return\n");
    ExpectEnded(r, "active, verb, filled, a line width on a rectangle");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1}));
    EXPECT_TRUE(static_cast<RectangleComponent&>(rect).filled);
    EXPECT_EQ(rect.targetVerb, "Use");

    const std::shared_ptr<Interface> group1 = run.Lookup(kUnnamed, false);
    // The type is asserted first because the static_cast below would not notice a wrong component.
    ASSERT_EQ(group1->slots[kButton].component->type, ButtonData::kType);
    const std::string button = P(Packed(kUnnamed, kButton));
    auto& buttonData = static_cast<ButtonData&>(*group1->slots[kButton].component);
    // -1 and 2 come back as given, and the rectangle, which has no click mode, reads as 0.
    r = run.Run(P(-1) + button + Op(865) + button + Op(279) + P(2) + button + Op(865) + button + Op(279) + kRect +
                Op(279) + "return\n");
    ExpectEnded(r, "click modes");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{-1, 2, 0}));
    r = run.Run(P(3) + button + Op(865) + "return\n");
    ExpectFailed(r, "click mode 3");
    EXPECT_TRUE(r.ints.empty()) << "the operand stays popped";
    // The mode set before the refused 3 is still in place.
    EXPECT_EQ(buttonData.pressMode, 2);
    // The mode is a 32-bit value: only 3 and above fail, however far below 0 it lies.
    for (const int32_t mode : {-129, -70000, INT32_MIN}) {
        r = run.Run(P(mode) + button + Op(865) + button + Op(279) + "return\n");
        ExpectEnded(r, "click mode " + std::to_string(mode));
        EXPECT_EQ(r.ints, (std::vector<int32_t>{mode}));
    }
    // 256 would pass as 0 if the value were cut to a byte before the check, so it must fail along
    // with the largest int.
    for (const int32_t mode : {256, INT32_MAX}) ExpectFailed(run.Run(P(mode) + button + Op(865) + "return\n"), "large");
    // The two setters treat a wrong type differently: the click mode lets the script go on, while
    // 779 fails it. Even a mode out of range is ignored here, so the type is looked at first.
    ExpectEnded(run.Run(P(3) + kRect + Op(865) + "return\n"), "click mode off a button is ignored");
    ExpectFailed(run.Run(P(1) + kRect + Op(779) + "return\n"), "strict checked off a button");
    ExpectEnded(run.Run(P(1) + button + Op(779) + "return\n"), "strict checked on a button");

    auto& line = static_cast<LineComponent&>(*group1->slots[kLine].component);
    ExpectEnded(run.Run(P(6) + P(Packed(kUnnamed, kLine)) + Op(1331) + P(1) + P(Packed(kUnnamed, kLine)) + Op(961) +
                        "return\n"),
                "line");
    EXPECT_EQ(line.lineWidth, 6);
    EXPECT_TRUE(line.mirrored);
    // The width is stored whole: no 8-bit field clamps it.
    for (const int32_t width : {300, 70000, -5}) {
        ExpectEnded(run.Run(P(width) + P(Packed(kUnnamed, kLine)) + Op(1331) + "return\n"), "width");
        EXPECT_EQ(line.lineWidth, width);
    }
}

TEST(ComponentAttributeOps, TheTargetMaskIgnoresTheOwnSettingsWhenTheServerSetSome)
{
    ParamRun run;
    // The mask starts at bit 11 of the settings, so the instruction answers the value shifted down
    // by 11, here 5.
    run.At(kRectangle).settings = 0x5u << 11;
    InstructionResult r = run.Run(kRect + Op(241) + "return\n");
    ExpectEnded(r, "own");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{5}));
    // The extra bit 0 lies below the mask and must not show in the answer.
    run.manager->SetComponentSettingsRange(uint32_t(Packed(kMain, kRectangle)), -1, -1, 0x42u << 11 | 1u, -1, false);
    r = run.Run(kRect + Op(241) + "return\n");
    ExpectEnded(r, "server's");
    // The two values are not merged: 0x42 | 0x5 would give 0x47.
    EXPECT_EQ(r.ints, (std::vector<int32_t>{0x42}));
}

// ---- drag ----

TEST(ComponentDragOps, TheBoundAndTheStoredBytes)
{
    ParamRun run;
    Component& rect = run.At(kRectangle);
    const std::string container = P(Packed(kMain, kContainer));
    // The script first creates the child in the container and then binds the rectangle's drag to
    // it. The bound is named by two operands, the component id and the child index.
    ExpectEnded(run.Run(container + P(3) + P(60159) + Op(654) + container + P(60159) + kRect + Op(1442) + "return\n"),
                "bound to child 60159 (the highest a container holds)");
    const std::shared_ptr<Component> child = Component::FindChild(run.At(kContainer), 60159);
    ASSERT_TRUE(child);
    // The bound is held weakly, so it has to be locked before it can be compared.
    EXPECT_EQ(rect.dragContainer.lock(), child);

    // Each pair names a bound that cannot be found. The script must fail and the earlier bound
    // must stay, so a bad pair never empties it.
    for (const auto& [pushes, what] : {std::pair<std::string, const char*>{container + P(64256), "child 64256"},
                                       {container + P(64255), "child 64255, which no container holds"},
                                       {P(-1) + P(5), "id -1 with child 5"},
                                       {container + P(-2), "child -2"},
                                       {P(Packed(kMain, kRectangle)) + P(0), "a child of no container"},
                                       {container + P(7), "a child that does not exist"},
                                       {P(Packed(9, 0)) + P(-1), "a missing interface"}}) {
        ExpectFailed(run.Run(pushes + kRect + Op(1442) + "return\n"), what);
        EXPECT_EQ(rect.dragContainer.lock(), child) << what;
    }
    // Child -1 means the component itself and not a child of it.
    ExpectEnded(run.Run(P(Packed(kMain, kText)) + P(-1) + kRect + Op(1442) + "return\n"), "a static bound");
    EXPECT_EQ(rect.dragContainer.lock(), run.main->slots[kText].component);
    // -1 for both operands clears the bound; -1 with a child index was refused above.
    ExpectEnded(run.Run(P(-1) + P(-1) + kRect + Op(1442) + "return\n"), "emptied");
    EXPECT_TRUE(rect.dragContainer.expired());

    // Draw mode 2 is set, then -1 and 4 are sent and must not replace it. In the same script the
    // direction bits 2 and 5 are added one after the other.
    ExpectEnded(run.Run(P(2) + kRect + Op(1696) + P(-1) + kRect + Op(1696) + P(4) + kRect + Op(1696) + P(300) + kRect +
                        Op(578) + P(260) + kRect + Op(156) + P(2) + kRect + Op(1770) + P(5) + kRect + Op(1308) +
                        "return\n"),
                "bytes");
    EXPECT_EQ(rect.dragDrawMode, 2) << "-1 and 4 are ignored";
    EXPECT_EQ(rect.dragThreshold, 44) << "300 & 0xFF";
    EXPECT_EQ(rect.dragDelay, 4);
    EXPECT_EQ(rect.dragDirections, 7) << "2 | 5";
    const std::string select = Select(Packed(kMain, kRectangle));
    // With no id pushed, each setter reaches the rectangle through Select. 175 takes bits away
    // where 1770 and 1308 add them.
    ExpectEnded(run.Run(select + P(1) + Op(175) + P(17) + Op(546) + P(18) + Op(978) + P(150) + Op(1656) + P(3) +
                        Op(33) + "return\n"),
                "active forms");
    EXPECT_EQ(rect.dragDirections, 6) << "7 & ~1";
    EXPECT_EQ(rect.dragDeadZoneY, 17);
    EXPECT_EQ(rect.dragDeadZoneX, 18);
    EXPECT_EQ(rect.dragFriction, 150) << "stored as given; the runtime caps it at 100";
    EXPECT_EQ(rect.dragStopExponent, 3);
    // 1629 adds the bits 2, 438 adds 5 and the active form 632 removes 1, which gives 7 and then
    // 6. These axes are kept apart from the drag directions changed above.
    ExpectEnded(run.Run(P(300) + kRect + Op(1516) + P(2) + kRect + Op(1629) + P(5) + kRect + Op(438) + select + P(1) +
                        Op(632) + "return\n"),
                "axis threshold and flags");
    EXPECT_EQ(rect.stepDistance, 44) << "300 & 0xFF";
    EXPECT_EQ(rect.dragThreshold, 44) << "the dead zone is its own field";
    EXPECT_EQ(rect.stepAxes, 6) << "(2 | 5) & ~1";
}

// 572 hands the component to the runtime's drag start: not without a drag bit or a living bound,
// and not while another drag is in progress.
TEST(ComponentDragOps, StartingADragNeedsADragBitOrABoundAndNoDragInProgress)
{
    ParamRun run;
    Component& rect = run.At(kRectangle);
    // A refused start is silent: the script ends normally, so the missing drag source is the sole
    // sign of it.
    ExpectEnded(run.Run(P(3) + P(4) + kRect + Op(572) + "return\n"), "no drag bit, no bound");
    EXPECT_EQ(run.manager->DragSource(), nullptr);

    // Drag bits live in the component's settings; bit 19 is enough without any bound.
    rect.settings = 1u << 19;
    ExpectEnded(run.Run(P(3) + P(4) + kRect + Op(572) + "return\n"), "drag bit 19");
    EXPECT_EQ(run.manager->DragSource(), run.main->slots[kRectangle].component);
    // The instruction makes the component the source, but the drag has not begun yet and its tick
    // count is 0.
    EXPECT_FALSE(run.manager->DragStarted());
    EXPECT_EQ(run.manager->DragTicks(), 0);

    // The text component gets a drag bit of its own, so the drag in progress is the one reason
    // left for refusing it.
    run.At(kText).settings = 1u << 18;
    ExpectEnded(run.Run(Select(Packed(kMain, kText)) + P(1) + P(2) + Op(982) + "return\n"), "a drag in progress");
    EXPECT_EQ(run.manager->DragSource(), run.main->slots[kRectangle].component);

    // A bound alone lets a component be dragged; the bound is the drag's parent.
    run.manager->SetDragSource(nullptr, false, false, 0.0f, 0.0f);
    // With the drag bits gone, just the bound set in the next script can allow the start.
    rect.settings = 0;
    ExpectEnded(run.Run(P(Packed(kMain, kText)) + P(-1) + kRect + Op(1442) + P(0) + P(0) + kRect + Op(572) +
                        "return\n"),
                "a living bound");
    EXPECT_EQ(run.manager->DragSource(), run.main->slots[kRectangle].component);
    EXPECT_EQ(run.manager->DragParent(), run.main->slots[kText].component);
    ExpectFailed(run.Run(P(0) + kRect + Op(572) + "return\n"), "an operand short");
}

// ---- key bindings ----

std::vector<int32_t> Codes(const OpKeyTable& table)
{
    // Copies the fixed array into a vector, so that one comparison covers all the slots.
    return std::vector<int32_t>(std::begin(table.characterCode), std::end(table.characterCode));
}

TEST(ComponentKeyOps, PressCodesRecordsAndRepeats)
{
    ParamRun run;
    Component& rect = run.At(kRectangle);
    ExpectEnded(run.Run(P(0) + kRect + Op(916) + P(-1) + kRect + Op(916) + "return\n"), "codes 0 and -1");
    EXPECT_FALSE(rect.opKeys) << "no record for a code that cannot fire";
    // Repeats and stops act on an existing key record and fail without one; they do not create it.
    ExpectFailed(run.Run(P(2) + P(10) + P(0) + kRect + Op(164) + "return\n"), "a repeat before any binding");
    ExpectFailed(run.Run(kRect + Op(1548) + "return\n"), "a stop before any binding");

    ExpectEnded(run.Run(P(65) + kRect + Op(916) + "return\n"), "code 65");
    ASSERT_TRUE(rect.opKeys);
    // The table has 11 slots: options 1 to 10 use slots 0 to 9, and the target key uses slot 10.
    std::vector<int32_t> expected(11, -1);
    expected[10] = 65;
    EXPECT_EQ(Codes(*rect.opKeys), expected);
    EXPECT_EQ(rect.opKeys->hasPressCodes, 1);

    ExpectEnded(run.Run(P(-1) + kRect + Op(916) + "return\n"), "code -1 on the record");
    // Once a record exists, -1 is written into it, and the flag is worked out again over the
    // slots.
    EXPECT_EQ(rect.opKeys->hasPressCodes, 0) << "every slot -1";
    ExpectEnded(run.Run(P(2) + P(0) + kRect + Op(979) + "return\n"), "option 2 code 0");
    EXPECT_EQ(rect.opKeys->characterCode[1], 0);
    EXPECT_EQ(rect.opKeys->hasPressCodes, 1) << "0 is not -1";

    // Option 2 gets the interval 10 and the delay 3 in slot 1; the target key gets 30 and 4 in
    // slot 10. Both are then stopped, and key 81 with modifier 8 is bound as the held target key.
    ExpectEnded(run.Run(P(2) + P(10) + P(3) + kRect + Op(164) + P(30) + P(4) + kRect + Op(1090) + P(2) + kRect +
                        Op(294) + kRect + Op(1548) + P(81) + P(8) + kRect + Op(1061) + "return\n"),
                "repeats, stops and the held target key");
    EXPECT_EQ(rect.opKeys->repeatInterval[1], 10);
    EXPECT_EQ(rect.opKeys->initialDelay[1], 3);
    EXPECT_EQ(rect.opKeys->repeatInterval[10], 30);
    EXPECT_EQ(rect.opKeys->initialDelay[10], 4);
    // Stopping moves the next repeat to the largest tick value and leaves the interval and the
    // delay as they were set.
    EXPECT_EQ(rect.opKeys->nextFire[1], INT32_MAX);
    EXPECT_EQ(rect.opKeys->nextFire[10], INT32_MAX);
    EXPECT_EQ(rect.opKeys->keyCodes[10], (std::vector<int32_t>{81}));
    EXPECT_EQ(rect.opKeys->modifierMasks[10], (std::vector<int32_t>{8}));
    EXPECT_EQ(rect.opKeys->anyHeld, 1);

    // 0 and 11 lie just outside the options 1 to 10. Without the check, 11 would land in slot 10,
    // which belongs to the target key.
    for (int32_t n : {0, 11}) {
        const std::string opt = P(n);
        // Covers the press code, the repeat, the stop, the single held pair and the form with five
        // pairs, each with its full number of operands, so that the option number is what fails.
        for (const std::string& script : {opt + P(5) + kRect + Op(979), opt + P(1) + P(1) + kRect + Op(164),
                                          opt + kRect + Op(294), opt + P(1) + P(2) + kRect + Op(569),
                                          Select(Packed(kMain, kRectangle)) + opt + P(81) + P(0) + P(0) + P(0) +
                                              P(0) + P(0) + P(0) + P(0) + P(0) + P(0) + Op(473)}) {
            ExpectFailed(run.Run(script + "return\n"), script);
        }
    }
    EXPECT_EQ(rect.opKeys->keyCodes[0].size(), 0u) << "the failures bound nothing";
}

TEST(ComponentKeyOps, HeldKeyPairsUpToTheFirstNegativeKeyInReverse)
{
    ParamRun run;
    Component& text = run.At(kText);
    const std::string select = Select(Packed(kMain, kText));
    // 473 takes the option and five pairs of key and modifier. The very first key is negative, so
    // there are no pairs at all and no record is made.
    ExpectEnded(run.Run(select + P(3) + P(-1) + P(5) + P(5) + P(5) + P(5) + P(5) + P(5) + P(5) + P(5) + P(5) + Op(473) +
                        "return\n"),
                "p1 -1 on no record");
    EXPECT_FALSE(text.opKeys);
    // The pairs are (81, 0), (87, 2), (-1, 0), (5, 5) and (6, 6). Reading stops at -1, so the last
    // two are ignored although their keys are valid.
    ExpectEnded(run.Run(select + P(3) + P(81) + P(0) + P(87) + P(2) + P(-1) + P(0) + P(5) + P(5) + P(6) + P(6) +
                        Op(473) + "return\n"),
                "option 3");
    ASSERT_TRUE(text.opKeys);
    // Stored last pair first; the modifiers are turned round in the same way, so index i in both
    // lists still belongs to one pair.
    EXPECT_EQ(text.opKeys->keyCodes[2], (std::vector<int32_t>{87, 81}));
    EXPECT_EQ(text.opKeys->modifierMasks[2], (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(text.opKeys->anyHeld, 1);
    ExpectEnded(run.Run(P(4) + P(33) + P(1) + P(Packed(kMain, kText)) + Op(569) + "return\n"), "one pair by id");
    EXPECT_EQ(text.opKeys->keyCodes[3], (std::vector<int32_t>{33}));
    EXPECT_EQ(text.opKeys->modifierMasks[3], (std::vector<int32_t>{1}));
    // With a first key of -1 the active form empties slot 2 of the record it finds. The by-id form
    // in the second half has no such rule.
    ExpectEnded(run.Run(select + P(3) + P(-1) + P(0) + P(0) + P(0) + P(0) + P(0) + P(0) + P(0) + P(0) + P(0) + Op(473) +
                        P(4) + P(-1) + P(0) + P(Packed(kMain, kText)) + Op(569) + "return\n"),
                "clear slots 2 and 3");
    EXPECT_TRUE(text.opKeys->keyCodes[2].empty());
    EXPECT_EQ(text.opKeys->keyCodes[3], (std::vector<int32_t>{-1})) << "the by-id form stores its one pair as given";
}

// ---- performing options ----

TEST(ComponentOptionOps, PerformingAnOptionRunsTheOptionHookWithItsIndex)
{
    ParamRun run;
    // Lets hooks raised by a performed option run in the script system that holds the script added
    // below.
    run.host.scripts = run.system.get();
    // Hook 38's script writes "x" as the option text the selected option's index names.
    run.AddScript(510, "script \"op\"\nlocals int 1 string 1\nargs int 1 string 1\npush_string_local 0\n"
                       "push_int_local 0\n" +
                           kRect + Op(1074) + "return\n");
    // Not an option number but a marker in the stored argument: when the hook runs, the script
    // gets the index of the chosen option in its place, as the texts below show.
    const std::string opIndex = P(int32_t(0x80000004u));
    ExpectEnded(run.Run(P(510) + opIndex + S("x") + S("is") + kRect + Op(230) + "return\n"), "bind hook 38");
    ExpectEnded(run.Run(kRect + P(-1) + P(3) + Op(321) + "return\n"), "option 3 by id");
    // Option 3 lands at index 2, and the two places before it are filled with empty texts.
    EXPECT_EQ(run.At(kRectangle).opTexts, (std::vector<std::string>{"", "", "x"}));
    // The same binding serves the active form. The marker is replaced anew on each run, so this
    // time the text goes to index 4.
    ExpectEnded(run.Run(Select(Packed(kMain, kRectangle)) + P(5) + Op(790) + "return\n"), "option 5 of the active");
    EXPECT_EQ(run.At(kRectangle).opTexts, (std::vector<std::string>{"", "", "x", "", "x"}));

    // Options 0 and 11 lie just outside 1 to 10. The other rows name a child or a component that
    // cannot be found, or have no active component.
    for (const auto& [script, what] : {std::pair<std::string, const char*>{kRect + P(64256) + P(3) + Op(321), "child 64256"},
                                       {kRect + P(-1) + P(0) + Op(321), "option 0"},
                                       {kRect + P(-1) + P(11) + Op(321), "option 11"},
                                       {P(-1) + P(-1) + P(3) + Op(321), "id -1"},
                                       {P(3) + Op(790), "no active component"}}) {
        ExpectFailed(run.Run(script + "return\n"), what);
    }
    // The five texts from the two successful calls are still all there is, so no refused call
    // reached the hook.
    EXPECT_EQ(run.At(kRectangle).opTexts.size(), 5u) << "nothing performed";
}

}  // namespace
}  // namespace mrv
