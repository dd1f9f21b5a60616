// Interfaces whose group the definition manager is still copying: the loopback content server
// holds the interface archive's groups back, so the real interface list answers Pending. A load
// hook asked for then is kept and runs in the tick after the group arrives; a script's component
// reference answers as for a loading interface (the component Pending with the old reference
// kept, a child Missing) and resolves once the group is there.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptSystemTestSupport.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/ComponentRefs.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/components/ComponentFactory.h"
#include "client/ui/components/Components.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::OpTable;
using test::ValueRegistry;
// Both opcodes are overridden in the fixture's table, so the scripts below write them as plain "op
// 50" and "op 51".
constexpr uint16_t kRecord = 50;  // records the script id and subject
constexpr uint16_t kPopInt = 51;  // records the popped int

// One row for each fixture instruction run. The defaulted equality lets a test compare the whole
// run, order included, with one expected vector.
struct Seen {
    int32_t script;
    uint64_t subject;
    int32_t value;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << "{" << s.script << " " << s.subject << " " << s.value << "}";
}
// The handlers are plain functions with no room for a fixture pointer, so they reach the running
// test's rows through this. SetUp points it at the fixture's vector and TearDown nulls it; the
// handlers don't check it, so scripts may run only in between.
std::vector<Seen>* g_seen = nullptr;

ScriptStatus& OpRecord(ScriptClient&, ScriptState& s)
{
    g_seen->push_back({s.GetScript()->Id(), s.subjectValue, 0});
    return ScriptStatus::Continue;
}
ScriptStatus& OpPopInt(ScriptClient&, ScriptState& s)
{
    const int32_t v = s.PopInt();
    // The fault is tested before the row is written, so a pop that failed leaves no made-up value
    // in the results.
    if (s.Faulted()) return ScriptStatus::Failed;
    g_seen->push_back({s.GetScript()->Id(), s.subjectValue, v});
    return ScriptStatus::Continue;
}

OpTable FixtureTable() { return test::OpTableWith({{kRecord, OpRecord}, {kPopInt, OpPopInt}}); }

// Assembled scripts by id, all Ready.
class AssembledScripts final : public IScriptCache {
public:
    // The body holds instructions only, as the script header is put in front here. A failed decode
    // is reported but doesn't stop the test, and adding an id again replaces its script.
    void Add(int32_t id, const std::string& body)
    {
        PacketT group = test::GroupOf(test::Assemble("script \"p\"\n" + body));
        auto script = std::make_shared<Script>(id);
        EXPECT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready) << body;
        m_scripts[id] = script;
    }
    // On Missing, out is left as the caller passed it.
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override
    {
        auto it = m_scripts.find(id);
        if (it == m_scripts.end()) return ArchiveStatus::Missing;
        out = it->second;
        return ArchiveStatus::Ready;
    }
    const ArchiveStatus* GetByTriggerKey(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    // Nothing ages out, so a script added once stays for the whole test however many ticks it
    // runs.
    void AgeScripts(uint64_t) override {}

private:
    std::map<int32_t, std::shared_ptr<Script>> m_scripts;
};

// An error reported by a script fails the test. The interface list is borrowed: the fixture sets
// the pointer and must null it before the list goes.
class ListClient final : public ScriptClient {
public:
    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override { ADD_FAILURE() << text; }
    InterfaceList* Interfaces() override { return interfaces; }
    InterfaceList* interfaces = nullptr;
};

std::string RecordPath(const std::string& name) { return std::string(MRV_COMPONENT_RECORDS) + "/" + name + ".dat"; }

// File ids are the positions in names, so the order of the names decides the slots: with {"a",
// "b"}, a.dat becomes file 0 and b.dat file 1. Names go into the JSON unescaped.
std::string GroupWith(uint32_t id, const std::vector<std::string>& names)
{
    std::string group = "{\"id\": " + std::to_string(id) + ", \"files\": [";
    for (size_t f = 0; f < names.size(); ++f) {
        group += std::string(f == 0 ? "" : ", ") + "{\"id\": " + std::to_string(f) + ", \"path\": \"" +
                 RecordPath(names[f]) + "\"}";
    }
    return group + "]}";
}

// The definition set with archive 3 holding interface 0 (hook 36 on slots 0 and 2) and
// interface 1 (slot 1 a container), packed once per program.
const std::string& PackedRoot()
{
    // A failure is kept as an empty string and not tried again, so each test of the fixture then
    // stops at the first assertion of SetUp.
    static const std::string root = [] {
        std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
        // Found by its exact text, so this must stay identical to the archive 3 that
        // DefinitionSetManifest writes.
        const std::string archive3 = test::ArchiveJson(
            3, {test::GroupJson(0, {{0, "0102"}, {1, "0304"}, {3, "0506"}}), test::GroupJson(2, {{0, "0708"}})});
        const size_t at = manifest.find(archive3);
        EXPECT_NE(at, std::string::npos) << "the definition set no longer has the archive 3 replaced here";
        if (at == std::string::npos) return std::string();
        // The new archive has groups 0 and 1 only. Dropping group 2 is what lets a test ask for an
        // interface absent from the index.
        manifest.replace(at, archive3.size(),
                         test::ArchiveJson(3, {GroupWith(0, {"rec_v6", "rec_ratio", "rec_v5"}),
                                               GroupWith(1, {"igroup1_0", "igroup1_1", "igroup1_2", "igroup1_3",
                                                             "igroup1_4"})}));
        std::string log;
        std::string packed = test::PackDefinitionSet(manifest, &log);
        EXPECT_FALSE(packed.empty()) << log;
        return packed;
    }();
    return root;
}

// The creator is given the address of a client pointer, so even a null client needs a named
// object; at namespace scope it outlives every list.
ClientApp* const kNoClient = nullptr;

// Interface groups 3/0 and 3/1 held by the content server until Release.
class HeldInterfaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(PackedRoot().empty());
        ASSERT_TRUE(served.Start(PackedRoot(), {"--hold", "3/0", "--hold", "3/1"}));
        interfaces = std::make_unique<InterfaceList>(nullptr, &Groups(), nullptr, BindComponentCreator(&kNoClient));
        system.SetOpTable(&table);
        client.interfaces = interfaces.get();
        g_seen = &seen;
        // Until both requests are held and the archive's index is known.
        ASSERT_TRUE(served.store->TickUntil([&] {
            served.manager->Update();
            // A group not yet requested, or an index still pending, would leave the tests' Pending
            // and Missing answers dependent on timing.
            return served.content.Count("fault hold 3/") == 2 && !Groups().indexPending;
        }, 30000));
    }
    // The client lets go of the list before it is destroyed. ScriptStatus::Failed is shared by the
    // whole program, so its backtrace and message are cleared here lest they reach the next test.
    void TearDown() override
    {
        g_seen = nullptr;
        client.interfaces = nullptr;
        interfaces.reset();
        ScriptStatus::Failed.backtrace.reset();
        ScriptStatus::Failed.message.clear();
    }

    const GroupTable& Groups() const { return served.manager->CopiedGroups(0); }
    // A few ticks of the store and the manager with the groups still held.
    void Spin()
    {
        // No condition can be waited for, since the point is that nothing arrives; a fixed number
        // of rounds gives a wrong arrival the chance to show.
        for (int i = 0; i < 20; ++i) {
            served.store->Tick();
            served.manager->Update();
        }
    }
    void ReleaseAndLoad()
    {
        // The signal makes the server let the held groups go. A failed assertion here leaves only
        // this helper; the calling test goes on.
        ASSERT_EQ(kill(served.content.Pid(), SIGUSR1), 0);
        ASSERT_TRUE(served.store->TickUntil([&] {
            served.manager->Update();
            return !Groups().IsLoading(0) && !Groups().IsLoading(1);
        }, 30000));
    }
    const ArchiveStatus* StatusOf(int32_t id)
    {
        const ArchiveStatus* status = nullptr;
        interfaces->GetInterface(status, id, false);
        return status;
    }

    // Members are destroyed in reverse order, so the script system goes before the table, scripts
    // and client it was given, and the served definitions go last.
    test::ServedDefinitions served;
    ValueRegistry registry;
    OpTable table = FixtureTable();
    AssembledScripts scripts;
    ListClient client;
    ScriptSystem system{&scripts, &client};
    std::unique_ptr<InterfaceList> interfaces;
    std::vector<Seen> seen;
};

TEST_F(HeldInterfaces, AHeldGroupIsPendingAndAnUnlistedOneMissing)
{
    Spin();
    EXPECT_EQ(StatusOf(0), ArchiveStatus::Pending);
    EXPECT_EQ(StatusOf(1), ArchiveStatus::Pending);
    EXPECT_EQ(StatusOf(2), ArchiveStatus::Missing) << "not in the archive's index";
    EXPECT_EQ(StatusOf(40), ArchiveStatus::Missing);
    // Neither a Pending nor a Missing answer leaves an entry in the list.
    EXPECT_EQ(interfaces->EntryCount(), 0u);
    ReleaseAndLoad();
    EXPECT_EQ(StatusOf(0), ArchiveStatus::Ready);
    EXPECT_EQ(StatusOf(1), ArchiveStatus::Ready);
}

TEST_F(HeldInterfaces, ALoadHookOfAPendingInterfaceIsRetriedEachTickAndRunsOnceItIsReady)
{
    scripts.Add(1036, "op 50\nreturn\n");
    system.RunInterfaceLoadHooks(0);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(system.IsIdle()) << "the interface load waits";
    for (int tick = 0; tick < 3; ++tick) {
        Spin();
        system.Update();
        EXPECT_TRUE(seen.empty()) << tick;
        // A retry that finds the group still pending must neither drop the request nor queue it a
        // second time.
        EXPECT_EQ(system.QueuedInterfaceLoads(), 1u) << "kept once, in tick " << tick;
    }
    ReleaseAndLoad();
    EXPECT_TRUE(seen.empty()) << "nothing runs before the next tick";
    system.Update();
    // Slots 0 and 2 of interface 0, static.
    EXPECT_EQ(seen, (std::vector<Seen>{{1036, 0, 0}, {1036, 2, 0}}));
    EXPECT_TRUE(system.IsIdle());
    seen.clear();
    system.Update();
    EXPECT_TRUE(seen.empty()) << "run once";
}

TEST_F(HeldInterfaces, ReferencesIntoALoadingInterfaceAnswerPendingForTheComponentAndMissingForAChild)
{
    // Interface number in the high 16 bits, slot in the low: interface 1, slot 1 is 65537.
    const uint32_t container = 1u << 16 | 1u;
    // The reference still names a component of an interface that is there: a hand-made one.
    ComponentRef ref;
    auto old = std::make_shared<RectangleComponent>(nullptr, uint16_t(0));
    ref.component = old;
    Spin();
    EXPECT_EQ(ref.Resolve(*interfaces, container), ArchiveStatus::Pending);
    EXPECT_EQ(ref.component, old) << "the old reference kept";
    EXPECT_EQ(ref.ResolveChild(*interfaces, container, 3), ArchiveStatus::Missing);
    // Unlike Resolve, a failed child lookup clears the reference, so the check of the kept one has
    // to come first.
    EXPECT_EQ(ref.component, nullptr);

    // A script selecting the child while the group is held gets 0, then 1 once it is there.
    scripts.Add(70, "push_int " + std::to_string(container) + "\npush_int 3\nop 1592\nop 51\nreturn\n");
    // The same event is raised before and after the release, so only the state of the group
    // differs between the two runs.
    ScriptEvent event;
    event.scriptId = 70;
    system.RaiseEvent(event);
    EXPECT_EQ(seen, (std::vector<Seen>{{70, 0, 0}}));
    // The event ran at once and isn't kept for a retry, unlike a load hook.
    EXPECT_TRUE(system.IsIdle());

    ReleaseAndLoad();
    const ArchiveStatus* status = nullptr;
    const std::shared_ptr<Interface> iface = interfaces->GetInterface(status, 1, false);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    const std::shared_ptr<Component> holder = iface->slots[1].component;
    auto* lists = dynamic_cast<ContainerBase*>(holder.get());
    ASSERT_NE(lists, nullptr) << "slot 1 of interface 1 is a container";
    std::shared_ptr<Component> child = BindComponentCreator(&kNoClient)(interfaces.get(), 0, 0);
    // The child gets index 3 but is stored at position 0 of the vector, so the lookups of child 3
    // below succeed by its index and not by its position.
    Component::InitAsChild(*child, holder, 3);
    lists->dynamicChildren.push_back(ComponentSlot{0, child});

    seen.clear();
    system.RaiseEvent(event);
    EXPECT_EQ(seen, (std::vector<Seen>{{70, 0, 1}}));
    EXPECT_EQ(ref.ResolveChild(*interfaces, container, 3), ArchiveStatus::Ready);
    EXPECT_EQ(ref.component, child);
    EXPECT_EQ(ref.interface, iface);
}

}  // namespace
}  // namespace mrv
