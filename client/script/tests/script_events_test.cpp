// The runners of the script system over assembled scripts and small fixture instructions: hook
// events with their placeholder arguments, the order of queued work, load hooks over interfaces
// the record packer wrote, the trigger keys and runners, and the run limits on event scripts.
// The scripts store the locals they were given in client variables (records the record packer
// wrote) with the real variable instructions; the tests read them from the variable store.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/records/VarType.h"
#include "client/config/tests/RecordFixtures.h"
#include "client/scene/SceneEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptSystemTestSupport.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/state/ClientVarDomain.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/components/Component.h"
#include "client/ui/components/ComponentFactory.h"
#include "client/ui/components/Interface.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::Assemble;
using test::GroupOf;
using test::OpTable;
using test::ValueRegistry;

// Fixture opcodes.
constexpr uint16_t kSuspendWhile = 11;  // Suspend while the run was resumed fewer times than the operand
constexpr uint16_t kJumpSelf = 13;      // the next fetch is this instruction again
constexpr uint16_t kRaise = 14;         // raises g_world->raised[operand]
constexpr uint16_t kRecord = 50;        // records what the run sees

// A copy of the run's state at the moment op 50 executes. It is taken then because the subject,
// the depth and the domain bindings last only for the run. The domain pointers are compared by
// address.
struct Seen {
    int32_t script;
    uint64_t subject;
    int32_t depth;
    VarDomain* primary1;
    VarDomain* secondary0;
    uint32_t budgetLeftCount;  // the instruction count at the record
};

struct World {
    ScriptSystem* system = nullptr;
    std::vector<Seen> seen;
    std::vector<ScriptEvent> raised;
};
// Instruction functions receive just the client and the state, so they reach the test's data
// through this pointer. ScriptEvents sets it in its constructor and clears it in its destructor.
// The fixture instructions that use it need a live ScriptEvents.
World* g_world = nullptr;

ScriptStatus& OpRecord(ScriptClient&, ScriptState& s)
{
    g_world->seen.push_back({s.GetScript()->Id(), s.subjectValue, s.eventDepth, s.primaryDomains.Find(1),
                             s.secondaryDomains.Find(0), g_world->system->InstructionCount()});
    return ScriptStatus::Continue;
}
ScriptStatus& OpSuspendWhile(ScriptClient&, ScriptState& s)
{
    // The suspended instruction is executed again on each resumption. With operand 1 the first
    // pass sees 0 < 1 and suspends, and the first resumption sees 1 < 1 and goes on. Operand 2
    // therefore holds the run back through two resumptions.
    return s.resumptions < uint32_t(s.Operand()) ? ScriptStatus::Suspend : ScriptStatus::Continue;
}
ScriptStatus& OpJumpSelf(ScriptClient&, ScriptState& s)
{
    // Stepping back by one cancels the advance between instructions. Such a run does not end by
    // itself, only its instruction budget stops it.
    s.SetProgramCounter(s.ProgramCounter() - 1);
    return ScriptStatus::Continue;
}
ScriptStatus& OpRaise(ScriptClient&, ScriptState& s)
{
    // The event is raised from inside a run, which is how the tests get work queued halfway
    // through an update. An operand without an entry in raised throws from at() instead of reading
    // past the vector.
    g_world->system->RaiseEvent(g_world->raised.at(size_t(s.Operand())));
    return ScriptStatus::Continue;
}

// The scripts here also use push, var set and return, so the table has to hold those instructions
// beside the four fixture ones.
OpTable FixtureTable()
{
    return test::OpTableWith(
        {{kSuspendWhile, OpSuspendWhile}, {kJumpSelf, OpJumpSelf}, {kRaise, OpRaise}, {kRecord, OpRecord}});
}

// The client variables (domain 2) the scripts store their locals in: int local i of a script
// given base b goes to variable b + i, string local i to 100 + b + i, 64-bit local i to
// 200 + b + i. Each variable's record is the record packer's int, text or 64-bit one.
constexpr int32_t kSeenDomain = 2;
// The bases also split the ids by type: below 100 is an int, 100 to 199 a text, and 200 up a
// 64-bit value. A base plus its number of locals must stay under 100, or FindVarType would pick
// the record of the next type.
constexpr int32_t kStringBase = 100;
constexpr int32_t kLongBase = 200;

// Writes assembler text, a push and a store for each local. StoreLocals(10, 3) stores int locals
// 0, 1 and 2 in variables 10, 11 and 12. The script must declare at least as many locals of each
// type itself.
std::string StoreLocals(int32_t base, int32_t ints, int32_t strings = 0, int32_t longs = 0)
{
    std::string text;
    auto store = [&](const char* push, int32_t count, int32_t first) {
        for (int32_t i = 0; i < count; ++i)
            text += std::string(push) + " " + std::to_string(i) + "\nvar set " + std::to_string(kSeenDomain) + " " +
                    std::to_string(first + i) + " 0\n";
    };
    store("push_int_local", ints, base);
    store("push_string_local", strings, kStringBase + base);
    store("push_long_local", longs, kLongBase + base);
    return text;
}

// Serves both ends of a check. The decoder asks it for the variable types a script names, the
// script writes through the store, and the test reads the same store back with the same type
// objects.
class SeenVariables final : public ScriptVarSource {
public:
    VarTypeRef FindVarType(int32_t domain, int32_t id) override
    {
        if (domain != kSeenDomain) return nullptr;
        // The lookup creates an empty slot on first use, and the reference lets the decoded type
        // be put into it below. Later requests for the id get the same shared type, so scripts and
        // readers agree on one object per variable.
        VarTypeRef& type = m_types[id];
        if (!type) {
            // For example, id 10 takes var_int, 105 takes var_string and 200 takes var_long.
            const char* record = id < kStringBase ? "var_int" : id < kLongBase ? "var_string" : "var_long";
            auto decoded = std::make_shared<VarType>(nullptr, id, FindVarDomain(domain));
            PacketT packet = test::PacketOf(test::ReadFixture(record));
            EXPECT_EQ(decoded->Decode(packet), ArchiveStatus::Ready) << record;
            type = decoded;
        }
        return type;
    }
    VarBitTypeRef FindVarBitType(int32_t) override { return nullptr; }

    // What the store holds for the count locals a script given base stored.
    std::vector<int32_t> Ints(int32_t base, size_t count)
    {
        std::vector<int32_t> out;
        for (size_t i = 0; i < count; ++i) out.push_back(store.GetValue(Known(base + int32_t(i))).AsInt());
        return out;
    }
    std::vector<std::string> Strings(int32_t base, size_t count)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < count; ++i)
            out.emplace_back(store.GetValue(Known(kStringBase + base + int32_t(i))).AsString());
        return out;
    }
    std::vector<int64_t> Longs(int32_t base, size_t count)
    {
        std::vector<int64_t> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(store.GetValue(Known(kLongBase + base + int32_t(i))).AsInt64());
        return out;
    }

    ClientVarDomain store{nullptr};

private:
    // A variable some decoded script stores in.
    VarTypeRef Known(int32_t id)
    {
        auto it = m_types.find(id);
        // A wrong variable number in a test is reported here. The type is then made anyway, so
        // that GetValue is not handed an empty reference and the remaining checks can still run.
        EXPECT_NE(it, m_types.end()) << "no script stores in variable " << id;
        return it != m_types.end() ? it->second : FindVarType(kSeenDomain, id);
    }
    std::map<int32_t, VarTypeRef> m_types;
};

std::shared_ptr<Script> Make(int32_t id, const std::string& body, ScriptVarSource* vars)
{
    // The assembler runs once for each text.
    static std::map<std::string, std::string> assembled;
    // Only the assembled bytes are shared between tests. The script is decoded afresh on each
    // call, because its constants refer to the variable types of the vars passed in, and those
    // belong to one test's fixture.
    auto [it, fresh] = assembled.try_emplace(body);
    if (fresh) it->second = Assemble("script \"e\"\n" + body);
    const std::string& bytes = it->second;
    PacketT group = GroupOf(bytes);
    auto script = std::make_shared<Script>(id);
    EXPECT_EQ(Script::Decode(*script, group, vars), ArchiveStatus::Ready) << body;
    return script;
}

// Scripts by id and by trigger key, each Ready or Pending; the keys asked for, in order.
class TableCache final : public IScriptCache {
public:
    // The script may be null while the status is Pending, since there is nothing to run yet.
    struct Slot {
        const ArchiveStatus* status;
        std::shared_ptr<Script> script;
    };
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override
    {
        return Look(byId, id, out);
    }
    const ArchiveStatus* GetByTriggerKey(int32_t key, std::shared_ptr<Script>& out) override
    {
        // Recorded before the lookup, so keys that find nothing are listed too. That lets a test
        // see in which order the keys were tried and where the search stopped. They are kept
        // unsigned to compare with hex constants such as 0xFFFFFC13.
        keys.push_back(uint32_t(key));
        return Look(byKey, key, out);
    }
    void AgeScripts(uint64_t) override {}

    std::map<int32_t, Slot> byId;
    std::map<int32_t, Slot> byKey;
    std::vector<uint32_t> keys;

private:
    static const ArchiveStatus* Look(const std::map<int32_t, Slot>& map, int32_t at, std::shared_ptr<Script>& out)
    {
        auto it = map.find(at);
        // An id or key without a slot is Missing, and out is left as it was. A test makes a script
        // missing simply by not registering it.
        if (it == map.end()) return ArchiveStatus::Missing;
        out = it->second.script;
        return it->second.status;
    }
};

// Collects the error texts instead of showing them. Both pointers start as null: ScriptEvents
// fills in gameVariables, and interfaces stays null except in LoadHooks.
class ReportingClient final : public ScriptClient {
public:
    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override { reports.emplace_back(text); }
    InterfaceList* Interfaces() override { return interfaces; }
    VarDomain* GameVariables() override { return gameVariables; }
    std::vector<std::string> reports;
    InterfaceList* interfaces = nullptr;
    VarDomain* gameVariables = nullptr;
};

// A component of the fixture's own kind.
class PlainComponent final : public Component {
public:
    PlainComponent() : Component(nullptr, 3, 0) {}
    void HandleInput(ComponentInput&, int32_t, int32_t) override {}
    void Draw(ComponentDrawArgs&) override {}
    bool Decode(PacketT&, int32_t) override { return true; }
};

// The two numbers form the component's id, so interface 5 and index 3 give 0x50003. A child index
// of kNoIndex makes a static component.
std::shared_ptr<Component> MakeComponent(uint16_t interfaceId, uint16_t index, uint16_t child)
{
    auto c = std::make_shared<PlainComponent>();
    c->interfaceId = interfaceId;
    c->componentIndex = index;
    c->childIndex = child;
    return c;
}

Variant Int(int32_t v)
{
    Variant x;
    x.SetInt(v);
    return x;
}
Variant Text(const char* t)
{
    Variant x;
    x.AssignString(t);
    return x;
}
Variant Long(int64_t v)
{
    Variant x;
    x.SetInt64(v);
    return x;
}

class ScriptEvents : public ::testing::Test {
protected:
    ScriptEvents()
    {
        system.SetOpTable(&table);
        client.gameVariables = &vars.store;
        world.system = &system;
        g_world = &world;
    }
    // ScriptStatus::Failed is one object shared by all runs in the process. Its backtrace and
    // message are cleared so that a run cut off in one test leaves nothing for the next.
    ~ScriptEvents() override
    {
        g_world = nullptr;
        ScriptStatus::Failed.backtrace.reset();
        ScriptStatus::Failed.message.clear();
    }

    // Registering an id again replaces its slot, which is how a pending script later becomes
    // ready.
    void Ready(int32_t id, const std::string& body)
    {
        cache.byId[id] = {ArchiveStatus::Ready, Make(id, body, &vars)};
    }
    void ReadyKey(uint32_t key, int32_t id, const std::string& body)
    {
        // The key finds the script, while id is what Script::Id returns and so what Ran lists.
        cache.byKey[int32_t(key)] = {ArchiveStatus::Ready, Make(id, body, &vars)};
    }
    static ScriptEvent Event(int32_t id)
    {
        ScriptEvent e;
        e.scriptId = id;
        return e;
    }
    // A run of script 900 that waits for one tick.
    void StartWaitingRun()
    {
        // The run suspends at its first instruction and records itself as 900 on the first Update.
        // While it waits, further events are queued rather than run. The ASSERT leaves only this
        // helper, not the test that called it.
        Ready(900, "op 11 1\nop 50\nreturn\n");
        system.RaiseEvent(Event(900));
        ASSERT_EQ(system.WaitingRuns().size(), 1u);
    }
    std::vector<int32_t> Ran() const
    {
        std::vector<int32_t> out;
        for (const Seen& s : world.seen) out.push_back(s.script);
        return out;
    }

    // The order of these members matters. The system is given pointers to the cache, the client
    // and the table, and decoded scripts refer to types from vars, so all of these are declared
    // before it and destroyed after it.
    ValueRegistry registry;
    SeenVariables vars;
    OpTable table = FixtureTable();
    TableCache cache;
    ReportingClient client;
    ScriptSystem system{&cache, &client};
    World world;
};

// ---- The event -------------------------------------------------------------------------------

TEST(ScriptEvent, MoveTakesTheReferencesAndStringsCopyTakesNewReferences)
{
    ScriptEvent e;
    e.scriptId = 5;
    e.args.PushBack(Int(9));
    e.source = MakeComponent(2, 1, kNoIndex);
    e.target = MakeComponent(2, 4, 0);
    e.opBase = "Take";
    e.text = "typed";
    e.mouseX = 3;
    // The copy shares both components with e, hence the use count of 2. It also keeps them at hand
    // for comparison once e has given its references away.
    const ScriptEvent copy = e;
    EXPECT_EQ(e.source.use_count(), 2);
    // The checks on e after this line are intended, because the state left behind is part of the
    // behaviour tested. References and strings leave e, while the argument list and plain numbers
    // stay in both events.
    ScriptEvent moved = std::move(e);
    EXPECT_EQ(moved.source, copy.source);
    EXPECT_EQ(moved.target, copy.target);
    EXPECT_EQ(moved.opBase, "Take");
    EXPECT_EQ(moved.text, "typed");
    EXPECT_EQ(moved.args.Size(), 1u);
    EXPECT_EQ(moved.mouseX, 3);
    EXPECT_EQ(e.source, nullptr);
    EXPECT_EQ(e.target, nullptr);
    EXPECT_TRUE(e.opBase.empty());
    EXPECT_TRUE(e.text.empty());
    EXPECT_EQ(e.args.Size(), 1u) << "the arguments are copied";
    EXPECT_EQ(e.scriptId, 5);
}

TEST(ScriptEvent, AHookEventTakesItsRecordAndItsComponentsSubject)
{
    ComponentHook record;
    record.hook = 36;
    record.scriptId = 77;
    record.arguments.PushBack(Int(1));
    record.arguments.PushBack(Text("a"));
    const auto child = MakeComponent(5, 3, 2);
    const ScriptEvent e = ScriptEvent::ForHook(child, &record);
    EXPECT_EQ(e.scriptId, 77);
    EXPECT_EQ(e.args.Size(), 2u);
    // The low half is interface 5 and index 3 as 0x50003. The high half is the child index plus
    // one, here 2 + 1 = 3, which leaves 0 there for a static component.
    EXPECT_EQ(e.subject, uint64_t(3) << 32 | 0x50003u);
    EXPECT_EQ(e.source, child);
    // The record still holds its two arguments, yet an event for a cleared hook must carry none of
    // them.
    record.scriptId = kNoHookScript;
    const ScriptEvent cleared = ScriptEvent::ForHook(child, &record);
    EXPECT_EQ(cleared.scriptId, kNoHookScript);
    EXPECT_EQ(cleared.args.Size(), 0u);
    EXPECT_EQ(ScriptEvent::SubjectOf(*MakeComponent(5, kNoIndex, kNoIndex)), 0xFFFFFFFFu);
}

// ---- Placeholders ----------------------------------------------------------------------------

TEST_F(ScriptEvents, PlaceholderArgumentsBecomeTheEventsFields)
{
    Ready(1, "locals int 3 string 2 long 1\n" + StoreLocals(0, 3, 2, 1) + "op 50\nreturn\n");
    struct Case {
        const char* name;
        std::vector<Variant> args;
        std::shared_ptr<Component> source;
        // The expected values of the leading int locals. Only as many as are listed get checked,
        // since locals without an argument are not reset between runs.
        std::vector<int32_t> ints;
        std::vector<std::string> strings;
        uint64_t subject;
        bool longs = false;
    };
    const auto staticSource = MakeComponent(5, 3, kNoIndex);
    const auto childSource = MakeComponent(5, 3, 2);
    // Arguments fill the locals of their own type, each type counted from 0. In the first case the
    // text between the ints goes to string local 0, so 12, 7 and -1 land in int locals 0, 1 and 2.
    // Text placeholders match whole, so "event_textx" stays as it is. The fourth case passes six
    // ints to three int locals, and the surplus must cause no error.
    const Case cases[] = {
        {"mouse x, op base, a plain int, the child of a static source",
         {Int(int32_t(0x80000001u)), Text("event_opbase"), Int(7), Int(int32_t(0x80000005u))},
         staticSource,
         {12, 7, -1},
         {"Use"},
         0x50003},
        {"the component id without a source", {Int(int32_t(0x80000003u))}, nullptr, {-1}, {}, 0},
        {"a child source",
         {Int(int32_t(0x80000003u)), Int(int32_t(0x80000005u)), Text("event_textx"), Text("event_text"), Long(-5)},
         childSource,
         {0x50003, 2},
         {"event_textx", "typed"},
         uint64_t(3) << 32 | 0x50003,
         true},
        {"mouse y, op index, key code and char, input state and code",
         {Int(int32_t(0x80000002u)), Int(int32_t(0x80000004u)), Int(int32_t(0x80000008u)),
          Int(int32_t(0x80000009u)), Int(int32_t(0x8000000Au)), Int(int32_t(0x8000000Bu))},
         staticSource,
         {-3, 4, 65},
         {},
         0x50003},
        {"target id and child without a target",
         {Int(int32_t(0x80000006u)), Int(int32_t(0x80000007u))},
         staticSource,
         {-1, -1},
         {},
         0x50003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.seen.clear();
        // Without the reset, a value stored by the case before could satisfy this one.
        vars.store.Reset();
        ScriptEvent e = Event(1);
        for (const Variant& a : c.args) e.args.PushBack(a);
        e.source = c.source;
        // The subject is set by hand because the event is built directly and not through ForHook.
        // Without a source it keeps its default, 0.
        if (c.source) e.subject = ScriptEvent::SubjectOf(*c.source);
        e.mouseX = 12;
        e.mouseY = -3;
        e.opIndex = 4;
        e.keyCode = 65;
        e.opBase = "Use";
        e.text = "typed";
        system.RaiseEvent(e);
        ASSERT_EQ(world.seen.size(), 1u);
        // The locals the arguments wrote, as the script stored them (the others keep what the
        // state's last run left).
        EXPECT_EQ(vars.Ints(0, c.ints.size()), c.ints);
        EXPECT_EQ(vars.Strings(0, c.strings.size()), c.strings);
        EXPECT_EQ(world.seen[0].subject, c.subject);
        if (c.longs) {
            EXPECT_EQ(vars.Longs(0, 1), std::vector<int64_t>{-5});
        }
    }
    EXPECT_TRUE(client.reports.empty());
}

TEST_F(ScriptEvents, PlaceholderTestsRunInTheirOrderAndTheChildStopsThem)
{
    // Hand-worked from the test order: a field that itself holds a placeholder is replaced again
    // by a later test; the child index and a missing component end the tests.
    ScriptEvent e;
    e.mouseX = int32_t(0x80000004u);  // then replaced by the op index
    e.opIndex = int32_t(0x80000009u);  // then by the key char
    e.keyChar = 44;
    e.keyCode = int32_t(0x80000007u);  // key code first, so the target child test is skipped
    // The value goes from 0x80000001 to mouse x, which is 0x80000004, then to the op index,
    // 0x80000009, and last to the key char, 44. Each replacement matches a test still to come.
    EXPECT_EQ(ScriptSystem::ReplacePlaceholders(int32_t(0x80000001u), e), 44);
    // The key code is itself the target child placeholder. That test has already been passed when
    // the key code is put in, so the placeholder comes back unreplaced.
    EXPECT_EQ(ScriptSystem::ReplacePlaceholders(int32_t(0x80000008u), e), int32_t(0x80000007u));
    e.source = MakeComponent(1, 2, 9);
    e.mouseY = int32_t(0x80000005u);
    // Mouse y supplies 0x80000005, which a later test replaces with the child index of the source,
    // 9.
    EXPECT_EQ(ScriptSystem::ReplacePlaceholders(int32_t(0x80000002u), e), 9);
    e.source = MakeComponent(1, kNoIndex, kNoIndex);
    // A source without a component index has the id 0xFFFFFFFF, which reads as -1.
    EXPECT_EQ(ScriptSystem::ReplacePlaceholders(int32_t(0x80000003u), e), -1);
    EXPECT_EQ(ScriptSystem::ReplacePlaceholders(12345, e), 12345);
}

TEST_F(ScriptEvents, TheEventDepthLastsForTheRunAndMissingScriptsAreDropped)
{
    Ready(2, "op 50\nreturn\n");
    ScriptEvent e = Event(2);
    e.depth = 4;
    system.RaiseEvent(e);
    // Neither of these two events may be queued. An event kept for a script that does not exist
    // would hold up all later ones, and the idle check below would fail.
    system.RaiseEvent(Event(3));               // no such script
    system.RaiseEvent(Event(kNoHookScript));  // no script at all
    ASSERT_EQ(world.seen.size(), 1u);
    EXPECT_EQ(world.seen[0].depth, 4);
    // States are pooled, so a depth left in the slot would leak into whichever run takes it next.
    EXPECT_EQ(system.Slot(0).eventDepth, 0);
    EXPECT_TRUE(system.IsIdle());
}

// ---- Order -------------------------------------------------------------------------------------

TEST_F(ScriptEvents, EventsWaitBehindAWaitingRunAndEachOtherInTheirOrder)
{
    // The waiting run raises event 12 after its wait: no run waits then, yet 12 goes behind 10
    // and 11.
    Ready(901, "op 11 1\nop 14 0\nop 50\nreturn\n");
    for (int32_t id : {10, 11, 12}) Ready(id, "op 50\nreturn\n");
    // Entry 0 is what "op 14 0" in script 901 raises.
    world.raised = {Event(12)};
    system.RaiseEvent(Event(901));
    ASSERT_EQ(system.WaitingRuns().size(), 1u);
    system.RaiseEvent(Event(10));
    system.RaiseEvent(Event(11));
    ASSERT_EQ(system.QueuedEvents().size(), 2u);
    EXPECT_FALSE(system.IsIdle());
    EXPECT_TRUE(world.seen.empty());

    // Resumed runs come before the queue, so event 12 is raised and queued before the queue is
    // served. It therefore still runs in this same update, behind 10 and 11.
    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{901, 10, 11, 12})) << "the waiting run first, then the queue in order";
    EXPECT_TRUE(system.IsIdle());
}

TEST_F(ScriptEvents, AnEventRaisedWhileTheQueueHoldsOneWaitsEvenWithNoRunWaiting)
{
    cache.byId[20] = {ArchiveStatus::Pending, nullptr};
    Ready(21, "op 50\nreturn\n");
    // ExecuteEvent takes its own budget. The script is pending, so the event is queued, and the
    // budget has to wait with it.
    system.ExecuteEvent(Event(20), 1234);
    system.RaiseEvent(Event(21));
    ASSERT_EQ(system.QueuedEvents().size(), 2u);
    EXPECT_EQ(system.QueuedEvents()[0].budget, 1234) << "queued with its budget";
    EXPECT_TRUE(world.seen.empty()) << "21 waits behind the pending 20";

    // Event 20 is still pending and goes back into the queue. Event 21 could run by itself, but
    // finds the queue occupied again and follows it, which keeps the order.
    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{})) << "20 still pending: both queued again, in order";
    ASSERT_EQ(system.QueuedEvents().size(), 2u);
    EXPECT_EQ(system.QueuedEvents()[0].event.scriptId, 20);

    cache.byId[20] = {ArchiveStatus::Ready, Make(20, "op 50\nreturn\n", &vars)};
    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{20, 21}));
    EXPECT_TRUE(system.IsIdle());
}

TEST_F(ScriptEvents, EventsQueuedWhileTheQueueIsServedRunNextTick)
{
    StartWaitingRun();
    Ready(30, "op 11 1\nop 50\nreturn\n");  // waits a tick
    Ready(31, "op 50\nreturn\n");
    system.RaiseEvent(Event(30));
    system.RaiseEvent(Event(31));
    // Run 900 ends first, so the queue is served. Event 30 starts and suspends at once, and from
    // then on a run is waiting, so 31 goes back into the queue for the next update.
    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{900})) << "30 now waits, so 31 is queued again";
    ASSERT_EQ(system.QueuedEvents().size(), 1u);
    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{900, 30, 31}));
    EXPECT_TRUE(system.IsIdle());
}

TEST_F(ScriptEvents, WhenOneResumedRunWaitsAgainTheRestWaitAndNoQueueIsServed)
{
    // Waiting A, B, C: A ends, B waits again; C stays behind B and the queued event waits.
    Ready(40, "op 11 1\nop 50\nreturn\n");
    Ready(41, "op 11 2\nop 50\nreturn\n");
    Ready(42, "op 11 1\nop 50\nreturn\n");
    Ready(43, "op 50\nreturn\n");
    for (int32_t id : {40, 41, 42}) {
        // The runs are started directly on acquired states. Raised as events, the second and third
        // would be queued behind the first and not become waiting runs.
        PooledScriptState* state = system.AcquireState(cache.byId[id].script);
        ASSERT_NE(state, nullptr);
        system.StartRun(cache.byId[id].script, 100, *state);
    }
    ASSERT_EQ(system.WaitingRuns().size(), 3u);
    system.RaiseEvent(Event(43));
    // No script is registered for the trigger yet, so this request leaves nothing behind. The same
    // request after ReadyKey is the one that gets queued.
    system.RunTrigger(GetTriggerType(CameraEvent), 1, -1);
    ReadyKey(0x3FFFC00 | 76, 44, "op 50\nreturn\n");
    system.RunTrigger(GetTriggerType(CameraEvent), 1, -1);
    ASSERT_EQ(system.QueuedTriggers().size(), 1u);

    // Run 40 ends. Run 41 has now been resumed once, needs two resumptions and suspends again. Run
    // 42 is not resumed at all, which keeps it behind 41.
    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{40}));
    ASSERT_EQ(system.WaitingRuns().size(), 2u);
    EXPECT_EQ(system.WaitingRuns()[0].state->GetScript()->Id(), 41);
    EXPECT_EQ(system.WaitingRuns()[1].state->GetScript()->Id(), 42);
    EXPECT_EQ(system.QueuedEvents().size(), 1u);
    EXPECT_EQ(system.QueuedTriggers().size(), 1u);

    // The second resumption of 41 and the first of 42 let both finish. With no run left waiting,
    // the queued event runs and then the queued trigger.
    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{40, 41, 42, 43, 44}));
    EXPECT_TRUE(system.IsIdle());
}

TEST_F(ScriptEvents, WithAllStatesInUseEventsAndTriggerRequestsWaitAndEntityTriggersAreDropped)
{
    Ready(50, "op 50\nreturn\n");
    ReadyKey(0x3FFFC00 | 19, 51, "op 50\nreturn\n");
    ReadyKey(0x3FFFC00 | 24, 52, "op 50\nreturn\n");
    ReadyKey(0x3FFFC00 | 30, 53, "op 50\nreturn\n");
    std::vector<PooledScriptState*> held;
    // Takes all states from the pool without running them, so the next request for one returns
    // null. No run is waiting in this test. Events and triggers are held back purely by the lack
    // of a state.
    for (uint32_t i = 0; i < ScriptSystem::kStateCount; ++i) held.push_back(system.AcquireState(cache.byId[50].script));
    ASSERT_EQ(system.AcquireState(cache.byId[50].script), nullptr);
    system.RaiseEvent(Event(50));
    system.RunTrigger(GetTriggerType(LocalPlayerValue1Changed), -1, -1);
    system.RunTriggerWithArgs(GetTriggerType(MapElementMouseEnter), 8, 1, 2, 3);
    // Requests with an entity are not queued when they cannot start, and neither is the menu
    // request below. Both have a registered script, so it is not a missing script that stops them.
    system.RunCharacterTrigger(GetTriggerType(NpcTrigger), 7, -1, std::make_shared<NpcEntity>(), 3);
    system.RunMenuTrigger(0, 0, 1, 2, 3, 4);
    EXPECT_EQ(system.QueuedEvents().size(), 1u);
    EXPECT_EQ(system.QueuedTriggers().size(), 1u);
    EXPECT_EQ(system.QueuedTriggersWithArgs().size(), 0u) << "no script for trigger 15";
    EXPECT_TRUE(world.seen.empty());
    // Running script 50 to its end gives each state back to the pool. It takes two instructions,
    // well within the budget of 10. These runs record themselves too, which is why seen is cleared
    // before the update.
    for (uint32_t i = 0; i < ScriptSystem::kStateCount; ++i) system.Execute(*held[i], 10);
    world.seen.clear();
    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{50, 51})) << "the NPC and the menu requests were dropped";
    EXPECT_TRUE(system.IsIdle());
}

// ---- Load hooks --------------------------------------------------------------------------------

std::string RecordFile(const std::string& name)
{
    std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/" + name + ".dat", std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A named null pointer is needed because BindComponentCreator receives the address of the pointer,
// which has to stay valid as long as the interface list uses it.
ClientApp* const kNoClient = nullptr;

class LoadHooks : public ScriptEvents {
protected:
    LoadHooks()
    {
        // Interface 0: two components with hook 36 (script 1036, no arguments) around one
        // without hooks; interface 1: only the one without.
        table.groups.resize(2);
        // The order sets the component indices: rec_v6 is 0, rec_ratio is 1 and rec_v5 is 2. The
        // hooks then run with subjects 0 and 2.
        for (const char* name : {"rec_v6", "rec_ratio", "rec_v5"}) table.groups[0].push_back(GroupOf(RecordFile(name)));
        table.groups[1].push_back(GroupOf(RecordFile("rec_ratio")));
        client.interfaces = &interfaces;
    }

    // This hides the base class's instruction table of the same name, which the base constructor
    // has already given to the system. It must stay above interfaces, which takes its address.
    GroupTable table;
    InterfaceList interfaces{nullptr, &table, nullptr, BindComponentCreator(&kNoClient)};
};

TEST_F(LoadHooks, EveryComponentWithHook36RunsItsScriptWithTheLoadBudget)
{
    Ready(1036, "op 50\nreturn\n");
    system.RunInterfaceLoadHooks(0);
    ASSERT_EQ(world.seen.size(), 2u);
    EXPECT_EQ(world.seen[0].subject, 0u) << "interface 0, index 0, static";
    EXPECT_EQ(world.seen[1].subject, 2u);
    world.seen.clear();
    system.RunInterfaceLoadHooks(1);
    system.RunInterfaceLoadHooks(7);  // no such interface
    EXPECT_TRUE(world.seen.empty());
    EXPECT_TRUE(system.IsIdle());
}

TEST_F(LoadHooks, AnEndlessLoadHookEndsAfterFiveMillionAndAnEventAfterHalfAMillion)
{
    Ready(1036, "loop:\nop 13\nreturn\n");
    Ready(60, "op 13\nreturn\n");
    Ready(61, "op 50\nreturn\n");
    // Both hooked components run the endless script. The second still starts after the first is
    // cut off, which gives two reports. The count is that of the last run alone, five million plus
    // the instruction that went over.
    system.RunInterfaceLoadHooks(0);
    EXPECT_EQ(system.InstructionCount(), 5000001u);
    ASSERT_EQ(client.reports.size(), 2u);
    // The report names the script id and then the opcode at which the run was stopped.
    EXPECT_EQ(client.reports[0], "S 1036 13");

    // With a run waiting, both events are queued and served by the same update. The test can then
    // show that cutting off the first does not cost the second its turn.
    StartWaitingRun();
    system.RaiseEvent(Event(60));
    system.RaiseEvent(Event(61));
    system.Update();
    ASSERT_EQ(client.reports.size(), 3u);
    EXPECT_EQ(client.reports[2], "S 60 13");
    EXPECT_EQ(Ran(), (std::vector<int32_t>{900, 61})) << "the event behind the cut-off one still runs";
    world.seen.clear();
    system.RaiseEvent(Event(61));
    EXPECT_EQ(Ran(), (std::vector<int32_t>{61})) << "and the client goes on";
}

// ---- Triggers ----------------------------------------------------------------------------------

TEST(TriggerKeys, SubjectCategoryAndDefaultKeys)
{
    struct Case {
        int32_t trigger, subject, category;
        uint32_t keys[3];
    };
    // Worked by hand from (s << 10 | n), ((c + 0x10000) << 10 | n), (0xFFFF << 10 | n).
    const Case cases[] = {
        {19, -1, -1, {0xFFFFFC13u, 0x3FFFC13u, 0x3FFFC13u}},
        {10, 1234, 7, {0x13480Au, 0x4001C0Au, 0x3FFFC0Au}},
        {76, 0, 0, {0x4Cu, 0x400004Cu, 0x3FFFC4Cu}},
    };
    for (const Case& c : cases) {
        // For subject 1234 and trigger 10, 1234 << 10 is 0x134800 and the key 0x13480A. The
        // 0x10000 added to the category keeps the two kinds apart: category 7 gives 0x4001C0A,
        // while subject 7 would give 0x1C0A. Category -1 gives 0xFFFF, so its key equals the
        // default one.
        const auto keys = ScriptSystem::TriggerKeys(c.trigger, c.subject, c.category);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(uint32_t(keys[size_t(k)]), c.keys[k]) << c.trigger << " key " << k;
    }
    EXPECT_EQ(GetTriggerType(15).takesArguments, 1);
    EXPECT_EQ(GetTriggerType(10).takesArguments, 0);
    // Numbers without a trigger still return a type, marked by the number -1. Here these are 28,
    // inside the range, and 77.
    EXPECT_EQ(GetTriggerType(28).number, -1);
    EXPECT_EQ(GetTriggerType(73).number, 73);
    EXPECT_EQ(GetTriggerType(77).number, -1);
}

TEST_F(ScriptEvents, TheFirstKeyFoundDecides)
{
    ReadyKey(0x3FFFC13, 70, "op 50\nreturn\n");
    system.RunTrigger(GetTriggerType(LocalPlayerValue1Changed), -1, -1);
    EXPECT_EQ(Ran(), (std::vector<int32_t>{70}));
    // The subject key finds nothing. The category key for -1 is already the default key and finds
    // script 70, so the third key is not asked for.
    EXPECT_EQ(cache.keys, (std::vector<uint32_t>{0xFFFFFC13u, 0x3FFFC13u}));

    ReadyKey(0x13480A, 71, "locals int 3\n" + StoreLocals(0, 3) + "op 50\nreturn\n");
    ReadyKey(0x4001C0A, 72, "locals int 3\n" + StoreLocals(10, 3) + "op 50\nreturn\n");
    // Both the subject key and the category key have a script, and the subject's wins, so 72 does
    // not run. Trigger 10 takes no arguments: the subject goes to local 0 and the mouse position
    // 5, 6 is not passed.
    system.RunTriggerWithArgs(GetTriggerType(MapElementOp1), 1234, 7, 5, 6);
    ASSERT_EQ(Ran(), (std::vector<int32_t>{70, 71}));
    EXPECT_EQ(vars.Ints(0, 3), (std::vector<int32_t>{1234, 0, 0})) << "trigger 10 fills only local 0";

    // A pending lookup decides too: the request waits.
    cache.byKey[int32_t(0xFFFFFC13u)] = {ArchiveStatus::Pending, nullptr};
    // The default key still has the ready script 70, but the pending subject key comes first and
    // must not be skipped. Otherwise the more general script would run just because the right one
    // is still loading.
    system.RunTrigger(GetTriggerType(LocalPlayerValue1Changed), -1, -1);
    EXPECT_EQ(system.QueuedTriggers().size(), 1u);
    EXPECT_EQ(Ran().size(), 2u);
    system.RunTrigger(GetTriggerType(28), -1, -1);  // undefined
    system.RunTrigger(GetTriggerType(LocalPlayerValue2Changed), -1, -1);  // no script
    EXPECT_EQ(system.QueuedTriggers().size(), 1u);
}

TEST_F(ScriptEvents, MapElementTriggersPassTheMousePosition)
{
    ReadyKey(0x3FFFC00 | 15, 80, "locals int 3\n" + StoreLocals(0, 3) + "op 50\nreturn\n");
    // Trigger 15 takes arguments, so subject and mouse position fill locals 0 to 2. The category 2
    // serves only the key lookup and is not handed to the script.
    system.RunTriggerWithArgs(GetTriggerType(MapElementMouseEnter), 900, 2, 31, 42);
    ASSERT_EQ(world.seen.size(), 1u);
    EXPECT_EQ(vars.Ints(0, 3), (std::vector<int32_t>{900, 31, 42}));
}

TEST_F(ScriptEvents, TriggerRequestsWhileARunWaits)
{
    ReadyKey(0x3FFFC00 | 19, 90, "op 50\nreturn\n");
    ReadyKey(0x3FFFC00 | 24, 91, "op 50\nreturn\n");
    // Base 10 keeps these values away from variable 0, which script 93 writes in the same update.
    ReadyKey(0x3FFFC00 | 15, 92, "locals int 3\n" + StoreLocals(10, 3) + "op 50\nreturn\n");
    ReadyKey(0x3FFFC00 | 30, 93, "locals int 1\n" + StoreLocals(0, 1) + "op 50\nreturn\n");
    StartWaitingRun();
    system.RunTrigger(GetTriggerType(LocalPlayerValue1Changed), -1, -1);
    system.RunTriggerWithArgs(GetTriggerType(MapElementMouseEnter), 5, -1, 6, 7);
    system.RunCharacterTrigger(GetTriggerType(NpcTrigger), 3, -1, std::make_shared<NpcEntity>(), 4);
    // Unlike the other requests, this one takes a state at once and joins the waiting runs. It is
    // therefore resumed right after 900, ahead of both trigger queues.
    system.RunMenuCloseTrigger(1, 0, true);
    EXPECT_TRUE(world.seen.empty());
    EXPECT_EQ(system.QueuedTriggers().size(), 1u);
    EXPECT_EQ(system.QueuedTriggersWithArgs().size(), 1u);
    ASSERT_EQ(system.WaitingRuns().size(), 2u) << "the menu close run waits behind the run";

    system.Update();
    EXPECT_EQ(Ran(), (std::vector<int32_t>{900, 93, 90, 92})) << "the NPC request left no trace";
    EXPECT_EQ(vars.Ints(0, 1), std::vector<int32_t>{1});
    EXPECT_EQ(vars.Ints(10, 3), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_TRUE(system.IsIdle());
}

TEST_F(ScriptEvents, EntityTriggersSetTheSubjectAndTheContextAndItsBindings)
{
    ReadyKey(0x3FFFC00 | 24, 100, "op 50\nreturn\n");
    ReadyKey(0x3FFFC00 | 25, 101, "op 50\nreturn\n");
    ReadyKey(0x3FFFC00 | 27, 102, "op 50\nreturn\n");
    ReadyKey(0x3FFFC00 | 30, 103, "locals int 4\n" + StoreLocals(0, 4) + "op 50\nreturn\n");
    auto npc = std::make_shared<NpcEntity>();
    auto player = std::make_shared<PlayerEntity>();
    auto stack = std::make_shared<ItemStackEntity>();
    stack->AddEntry(995, 2);
    stack->AddEntry(996, 1);
    // The 1 is the subject used for the key lookup, and the last argument, 12, is the subject the
    // script sees. Nothing is waiting, so the four requests run at once and in order.
    system.RunCharacterTrigger(GetTriggerType(NpcTrigger), 1, -1, npc, 12);
    system.RunCharacterTrigger(GetTriggerType(PlayerTrigger), 1, -1, player, 13);
    system.RunItemStackTrigger(GetTriggerType(ItemStackTrigger), 1, -1, stack);
    system.RunMenuTrigger(0, 0, 10, 20, 3, 4);
    ASSERT_EQ(Ran(), (std::vector<int32_t>{100, 101, 102, 103}));
    EXPECT_EQ(world.seen[0].subject, 12u);
    EXPECT_EQ(world.seen[0].primary1, &npc->variableDomain) << "an NPC binds its variable face as domain 1";
    EXPECT_EQ(world.seen[0].secondary0, nullptr);
    EXPECT_EQ(world.seen[1].subject, 13u);
    // The NPC bound by the run before must not remain, so a player's run finds no primary domain
    // 1.
    EXPECT_EQ(world.seen[1].primary1, nullptr);
    EXPECT_EQ(world.seen[1].secondary0, &player->variableDomain) << "a player binds its face as domain 0 of the secondary map";
    EXPECT_EQ(world.seen[2].subject, 995u) << "the first item's id";
    EXPECT_EQ(world.seen[2].primary1, nullptr) << "no domain 1 without a character";
    EXPECT_EQ(vars.Ints(0, 4), (std::vector<int32_t>{10, 20, 3, 4}));
    // One reference is the test's own. A context kept by the pooled state would show as a second
    // one and hold the entity alive after its run.
    EXPECT_EQ(npc.use_count(), 1) << "the run's end releases the context";
    EXPECT_EQ(stack.use_count(), 1);
    EXPECT_TRUE(client.reports.empty());
}

}  // namespace
}  // namespace mrv
