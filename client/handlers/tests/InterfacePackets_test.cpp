// The keyed value, interface, script event, console, colour, walk option and countdown packets
// sent by the loopback game server (its ui encoders) on a ciphered world connection and read by
// the dispatcher through the registered table into the real keyed value store, interface
// manager and script system. The interfaces are the record packer's component records and the
// object record the packer's obj_view, both in archives packed by the content packer, served by
// the loopback content server and loaded by the definition manager; the scripts come from the
// script assembler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/DefinitionManager.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/config/tests/DefinitionSet.h"
#include "client/handlers/HandlerContext.h"
#include "client/handlers/ServerHandlers.h"
#include "client/handlers/tests/CipheredSession.h"
#include "client/handlers/tests/HandlerTestSupport.h"
#include "client/handlers/tests/ServedDefinitions.h"
#include "client/login/LoginRecords.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/renderer/models/Model.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptSystemTestSupport.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/state/ChangeTracker.h"
#include "client/state/KeyedValueStore.h"
#include "client/scene/MapModules.h"
#include "client/scene/entities/MarkerEntity.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/ui/InterfaceManager.h"
#include "client/assets/AssetWorkerPool.h"
#include "client/assets/EntityPools.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/definitionmodels/DefinitionModelBuild.h"
#include "client/animation/SequencePlayer.h"
#include "client/scene/entities/EntityModelComponent.h"
#include "client/ui/components/AnimationRequest.h"
#include "client/ui/components/Components.h"
#include "core/time/FrameClock.h"
#include "client/ui/menu/Minimenu.h"
#include "client/ui/menu/MinimenuAction.h"
#include "client/ui/menu/MinimenuEntry.h"
#include "client/ui/TargetAttachments.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/Interface.h"
#include "client/ui/components/ModelData.h"
#include "client/ui/components/tests/ServedManifest.h"

namespace mrv {
namespace {

// Interface id in the high 16 bits, component index in the low ones: Packed(5, 3) is 0x00050003.
// The index must stay within 16 bits, or it would spill into the interface id.
constexpr int32_t Packed(int32_t iface, int32_t index) { return iface << 16 | index; }
// No group with this id is in the interface archive that Manifest builds, which holds 1, 2, 7 and
// 8.
constexpr int32_t kMissingInterface = 9;

std::string RecordPath(const std::string& name)
{
    return std::string(MRV_COMPONENT_RECORDS) + "/" + name + ".dat";
}

// Interfaces 1 and 2 are the packer's group 1 (0 root container, 1 container child of 0, 2 and
// 3 rectangles, 4 a hidden rectangle); 7 its group 7 (a rectangle); 8 its group 8 (0 a graphic,
// 1 a model). Object 1 is obj_view.
std::string Manifest()
{
    // Starts from the shared definition set's manifest text and swaps two archives in it by plain
    // string replacement, so all the other definitions stay as they are.
    std::string manifest = test::DefinitionSetManifest(MRV_DEJAVU_SANS);
    std::string group1;
    // Builds the file list of five component records, with a comma in front of each but the first.
    // The same list is used for groups 1 and 2, so the two interfaces have equal components under
    // different ids.
    for (int f = 0; f < 5; ++f) {
        group1 += std::string(f ? ", " : "") + "{\"id\": " + std::to_string(f) + ", \"path\": \"" +
                  RecordPath("igroup1_" + std::to_string(f)) + "\"}";
    }
    const std::string interfaces = test::ArchiveJson(
        3, {"{\"id\": 1, \"files\": [" + group1 + "]}", "{\"id\": 2, \"files\": [" + group1 + "]}",
            "{\"id\": 7, \"files\": [{\"id\": 0, \"path\": \"" + RecordPath("igroup7_0") + "\"}]}",
            "{\"id\": 8, \"files\": [{\"id\": 0, \"path\": \"" + RecordPath("igroup8_0") + "\"}, {\"id\": 1, \"path\": \"" +
                RecordPath("igroup8_1") + "\"}]}"});
    // This text has to equal, character for character, what the definition set writes for archive
    // 3, because it is searched for below. The same holds for archive 19, whose two empty records
    // give way to obj_00 and obj_view.
    const std::string archive3 = test::ArchiveJson(
        3, {test::GroupJson(0, {{0, "0102"}, {1, "0304"}, {3, "0506"}}), test::GroupJson(2, {{0, "0708"}})});
    const std::string archive19 = test::ArchiveJson(19, {test::GroupJson(0, test::EmptyRecords(2))});
    for (const auto& [from, to] : {std::pair{archive3, interfaces},
                                   std::pair{archive19, test::ArchiveJson(19, {test::FixtureGroup(0, {"obj_00", "obj_view"})})}}) {
        const size_t at = manifest.find(from);
        // An archive that is not found gives an empty manifest, which Served reports, instead of
        // serving definitions without the records these tests need.
        if (at == std::string::npos) return std::string();
        manifest.replace(at, from.size(), to);
    }
    return manifest;
}

test::ServedDefinitions* Served()
{
    // A function-local static is built on the first call and then shared by the tests of this
    // process, so the content is served and loaded once. When the manifest is empty the stored
    // pointer stays null for later calls too, and SetUp stops each test on it.
    static std::unique_ptr<test::ServedDefinitions> served = []() -> std::unique_ptr<test::ServedDefinitions> {
        const std::string manifest = Manifest();
        EXPECT_FALSE(manifest.empty()) << "the definition set no longer holds the archives replaced here";
        return manifest.empty() ? nullptr : test::ServeLoaded(manifest);
    }();
    return served.get();
}

// What the fixture instruction saw of each run: the script, its int and string locals.
struct ScriptRun {
    int32_t script;
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
    // The defaulted comparison lets whole vectors of runs be checked with EXPECT_EQ, order
    // included.
    bool operator==(const ScriptRun&) const = default;
};
// The instruction below is a plain function without a fixture to write to, so it goes through this
// pointer. SetUp aims it at the fixture's list and TearDown clears it; a recording script may run
// only between the two.
std::vector<ScriptRun>* g_runs = nullptr;

// The number behind "op 50" in the assembled script bodies. Script id 50, used further down, is
// unrelated to it.
constexpr uint16_t kRecordOp = 50;
ScriptStatus& OpRecord(ScriptClient&, ScriptState& s)
{
    // Copies the locals at the moment the instruction runs. The scripts declare as many locals as
    // they expect arguments, so the copies show what was passed. Returning Continue lets the
    // script go on to its own return.
    ScriptRun run{s.GetScript()->Id(), {}, {}};
    for (uint32_t i = 0; i < s.IntLocalCount(); ++i) run.ints.push_back(s.IntLocal(i));
    for (uint32_t i = 0; i < s.StringLocalCount(); ++i) run.strings.emplace_back(s.StringLocal(i).AsString());
    g_runs->push_back(run);
    return ScriptStatus::Continue;
}

// Assembled scripts by id and by trigger key.
class ScriptTable final : public IScriptCache {
public:
    // Lookups answer at once with Ready or Missing, never with a state that asks the caller to
    // wait.
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override { return Look(byId, id, out); }
    const ArchiveStatus* GetByTriggerKey(int32_t key, std::shared_ptr<Script>& out) override
    {
        return Look(byKey, key, out);
    }
    // Nothing ages out: a script added by a test stays for the life of the fixture.
    void AgeScripts(uint64_t) override {}

    // The place in the map and the script's own id are separate. A trigger script is filed under
    // its trigger key but reports its id, as with script 60 below. The script is stored only after
    // it has decoded; on failure the assertion returns early and the map is unchanged.
    void Add(std::map<int32_t, std::shared_ptr<Script>>& map, int32_t at, int32_t id, const std::string& body)
    {
        const std::string bytes = test::Assemble("script \"p\"\n" + body);
        PacketT group = test::GroupOf(bytes);
        auto script = std::make_shared<Script>(id);
        ASSERT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready) << body;
        map[at] = script;
    }

    std::map<int32_t, std::shared_ptr<Script>> byId;
    std::map<int32_t, std::shared_ptr<Script>> byKey;

private:
    static const ArchiveStatus* Look(const std::map<int32_t, std::shared_ptr<Script>>& map, int32_t at,
                                     std::shared_ptr<Script>& out)
    {
        auto it = map.find(at);
        // On a miss, out is left as the caller had it.
        if (it == map.end()) return ArchiveStatus::Missing;
        out = it->second;
        return ArchiveStatus::Ready;
    }
};

class SilentClient final : public ScriptClient {
public:
    // A script error turns into a test failure with its text, so tests need no check of their own
    // for scripts that went wrong.
    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override { ADD_FAILURE() << text; }
    InterfaceList* Interfaces() override { return interfaces; }
    InterfaceList* interfaces = nullptr;
};

// Hands the interface manager its surroundings. The pointers start null and a test sets the ones
// it needs. Those that point to a test's local objects have to be cleared before these go, because
// the manager keeps using the host.
class Host final : public IInterfaceHost {
public:
    IScriptRunner* Scripts() const override { return scripts; }
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = 800;
        height = 600;
        return true;
    }
    IInterfaceMenu* Menu() const override { return menu; }
    MarkerEntityList* Markers() const override { return markers; }
    MinimapModule* Minimap() const override { return minimap; }
    IScriptRunner* scripts = nullptr;
    IInterfaceMenu* menu = nullptr;
    MarkerEntityList* markers = nullptr;
    MinimapModule* minimap = nullptr;
};

struct Reply {
    std::string prefix;
    // Separates a reply without a prefix (null) from one with an empty prefix; both leave the text
    // empty.
    bool hasPrefix = false;
    int32_t total = 0;
    std::vector<std::string> matches;
};

class RecordingConsole final : public IConsoleCompletion {
public:
    void ShowCompletionReply(const char* prefix, int32_t total, std::vector<std::string> matches) override
    {
        // The prefix is copied into a string, so the stored reply does not depend on the caller's
        // buffer.
        replies.push_back({prefix ? prefix : "", prefix != nullptr, total, std::move(matches)});
    }
    std::vector<Reply> replies;
};

class InterfacePacketsTest : public ::testing::Test {
protected:
    // The order matters. The interface list is created before its pointer is handed to the script
    // client, and the context is filled before the handlers are installed. The dispatcher comes
    // last, and the context then gets a pointer to it.
    void SetUp() override
    {
        served = Served();
        ASSERT_NE(served, nullptr);
        g_runs = &runs;
        system.SetOpTable(&table);
        host.scripts = &system;
        manager.CreateInterfaceList(&served->manager->CopiedGroups(0), nullptr);
        client.interfaces = manager.Interfaces();
        keyed.Attach(nullptr, nullptr, &changes, &manager);
        context.keyedValues = &keyed;
        context.changes = &changes;
        context.interfaces = &manager;
        context.scripts = &system;
        context.optionMenu = &menu;
        context.console = &console;
        context.definitions = served->manager.get();
        context.loginReply = &reply;
        context.loginFlags = &flags;
        // Shows up again as the first slot of packets 63 and 101, which carry no player index
        // themselves.
        context.localPlayerIndex = 12;
        context.host = &dispatcherHost;
        // Any state but 20 makes Play use the world connection.
        dispatcherHost.state = 30;
        InstallServerHandlers(&context);
        dispatcher = std::make_unique<PacketDispatcher>(dispatcherHost);
        context.dispatcher = dispatcher.get();
    }
    void TearDown() override
    {
        // The dispatcher goes first, then the handlers lose their pointer to this fixture's
        // context, which is about to be destroyed.
        dispatcher.reset();
        InstallServerHandlers(nullptr);
        g_runs = nullptr;
        // ScriptStatus::Failed is a shared object that outlives the fixture. Clearing what a
        // failed script left in it keeps one test's backtrace and message out of the next.
        ScriptStatus::Failed.backtrace.reset();
        ScriptStatus::Failed.message.clear();
    }

    // One game server session of the script's lines (packet or ui lines, one packet each),
    // read until every byte of them arrived and was consumed (bounded); between passes tick
    // runs when given. The session is on the world connection, in the lobby state (20) on the
    // lobby connection. The log lines of the client come back.
    std::string Play(const std::string& script, const std::function<void()>& tick = nullptr)
    {
        const bool lobby = dispatcherHost.state == 20;
        int32_t lines = 0;
        std::istringstream in(script);
        // rfind with position 0 tests whether the line starts with the word. The result counts as
        // 0 or 1, so the sum is the number of packets the server should send.
        for (std::string line; std::getline(in, line);) lines += line.rfind("ui ", 0) == 0 || line.rfind("packet ", 0) == 0;
        test::GameServerProcess game;
        const std::string session = "seed 1 2 3 4\n" + script;
        EXPECT_TRUE(lobby ? game.Start("", session) : game.Start(session));
        std::shared_ptr<ServerConnection> world = lobby ? dispatcher->Lobby() : dispatcher->World();
        EXPECT_TRUE(test::ConnectCiphered(*world, lobby ? game.LobbyPort() : game.WorldPort()));
        int32_t bytes = 0;
        EXPECT_TRUE(game.WaitForLog([&](const std::vector<std::string>& log) {
            int32_t sent = 0;
            // The callback gets the log afresh each time it is called, so the sum restarts at
            // zero; otherwise lines already counted would be added again.
            bytes = 0;
            for (const std::string& l : log) {
                int32_t op = 0, length = 0;
                if (std::sscanf(l.c_str(), lobby ? "lobby sent %d %d" : "world sent %d %d", &op, &length) != 2) continue;
                int32_t size = 0;
                EXPECT_TRUE(LookUpPacketSize(PacketTableId::Server, op, size));
                // Size on the wire: one opcode byte below 128 and two from there on, a length
                // prefix of one or two bytes for variable packets, then the payload. A variable
                // packet with opcode 140, a one-byte length and 10 payload bytes would count 2 + 1
                // + 10 = 13.
                bytes += (op < 128 ? 1 : 2) + (size == VarByte ? 1 : size == VarShort ? 2 : 0) + length;
                ++sent;
            }
            return sent == lines;
        })) << "the server sent every packet";
        const std::string logged = test::LoggedSession([&] {
            dispatcher->Process(true);
            if (tick) tick();
            // Both conditions are needed. The byte count alone is reached while the last packet
            // may still be waiting for its handler, and an idle opcode alone is also true before
            // the first packet arrives.
            return world->m_bytesReceived >= bytes && world->m_currentOpcode == -1;
        });
        // LoggedSession also ends at its deadline, so these two checks tell a finished session
        // from one that ran out of time.
        EXPECT_EQ(world->m_bytesReceived, bytes) << "every byte of the session arrived";
        EXPECT_EQ(world->m_currentOpcode, -1) << "every packet was read";
        world->Close();
        return logged;
    }

    void LoadRoot(int32_t id)
    {
        // Sets the id and loads in one go, without waiting for an update of the manager. The
        // assertion leaves this helper only; the calling test runs on after a failure.
        manager.SetRootInterfaceId(id);
        manager.LoadRootInterface();
        ASSERT_TRUE(manager.RootInterface()) << id;
    }
    std::shared_ptr<Interface> Get(int32_t id)
    {
        // Fetches the decoded interface, or decodes it when it is not loaded. The tests use that:
        // after an unload the returned pointer differs from one held before. The status is
        // dropped, so callers look at the pointer.
        const ArchiveStatus* status = nullptr;
        return manager.Interfaces()->GetInterface(status, id, false);
    }

    test::ServedDefinitions* served = nullptr;
    test::ValueRegistry registry;
    std::vector<ScriptRun> runs;
    test::OpTable table = test::OpTableWith({{kRecordOp, OpRecord}});
    ScriptTable scripts;
    SilentClient client;
    // Members are built in the order they are declared. The script table and client must stand
    // above the script system, and the host above the manager, as their addresses are passed here.
    ScriptSystem system{&scripts, &client};
    Host host;
    InterfaceManager manager{nullptr, &host};
    ChangeTracker changes;
    KeyedValueStore keyed{nullptr};
    Minimenu menu{nullptr};
    RecordingConsole console;
    // The context holds the address of this shared pointer, not of the record, so a test can swap
    // or reset the record and the handlers see it at the next packet.
    std::shared_ptr<LoginReplyRecord> reply = std::make_shared<LoginReplyRecord>(nullptr);
    std::shared_ptr<LoginFlagsRecord> flags = std::make_shared<LoginFlagsRecord>(nullptr);
    HandlerContext context;
    test::RecordingDispatcherHost dispatcherHost;
    std::unique_ptr<PacketDispatcher> dispatcher;
};

// The slots of an entry as text: "i:N" an int, "l:N" a 64-bit int, "s:T" a text, "v:T,X,Y,Z"
// a position, "-" empty.
std::string Slot(const Variant& v)
{
    if (!v.HasValue()) return "-";
    const int32_t kind = v.Kind()->GetKindCode();
    // The kind code picks the accessor: 0 for 32 bits, 1 for 64 bits, 3 for a position. Whatever
    // else is stored is read as text, so a new kind needs its own branch before the last line.
    if (kind == 0) return "i:" + std::to_string(v.AsInt());
    if (kind == 1) return "l:" + std::to_string(v.AsInt64());
    if (kind == 3) {
        const VectorValue p = v.AsVector();
        std::ostringstream out;
        out << "v:" << p.tag << "," << p.x << "," << p.y << "," << p.z;
        return out.str();
    }
    return "s:" + std::string(v.AsString());
}
std::string Slots(const KeyedValueEntry* e)
{
    // A missing entry reads "none", which differs from an entry with three empty slots, "- - -".
    if (e == nullptr) return "none";
    return Slot(e->slot1) + " " + Slot(e->slot2) + " " + Slot(e->slot3);
}

constexpr const char* kId = "0x00050003";
// The same packed id as the 0x00050003 written in the packet lines.
constexpr int32_t kPacked = Packed(5, 3);

TEST_F(InterfacePacketsTest, KeyedValuePacketsWriteTheirKindsAndSlots)
{
    // Each row gives a packet line and the entry it must leave: kind, id, pair, slots. Some values
    // are converted on the way. The 15-bit colour 0x7FFF has 31 in each channel, and 31 * 8 = 248
    // gives 0xF8F8F8, or 16316664. Packet 66 joins 0x0102 and 0x0304 to 0x01020304, or 16909060.
    struct Case {
        std::string line;
        int32_t kind;
        int32_t id;
        int32_t pair;
        const char* slots;
    } cases[] = {
        {"ui 89 0x00050003 'Caf\xc3\xa9 au lait'", 3, kPacked, 0, "s:Caf\xc3\xa9 au lait - -"},
        {"ui 82 0x00050003 0x1234", 4, kPacked, 0, "i:4660 i:1 i:-1"},
        {"ui 111 77 0x00050004", 4, Packed(5, 4), 0, "i:77 i:2 i:-1"},
        {"ui 63 0x00050005", 4, Packed(5, 5), 0, "i:12 i:3 i:0"},
        {"ui 93 0xFFFF 7 0x00050006", 4, Packed(5, 6), 0, "i:65535 i:3 i:7"},
        {"ui 101 0x00050007", 4, Packed(5, 7), 0, "i:12 i:5 i:0"},
        {"ui 125 0x00050008 300 -1", 4, Packed(5, 8), 0, "i:300 i:5 i:-1"},
        {"ui 165 0x00050009 0x80", 4, Packed(5, 9), 0, "i:-2 i:5 i:0"},
        {"ui 165 0x0005000A 0x7F", 4, Packed(5, 10), 0, "i:-257 i:5 i:0"},
        {"ui 66 9 0x0304 0x0102 0x0005000B", 4, Packed(5, 11), 0, "i:16909060 i:7 i:9"},
        {"ui 115 0x00050003 -1", 5, kPacked, 0, "i:-1 - -"},
        {"ui 9 0x00050003 0x7FFF", 6, kPacked, 0, "i:16316664 - -"},
        {"ui 9 0x00050004 0", 6, Packed(5, 4), 0, "i:0 - -"},
        {"ui 96 0x00050003 0x81", 7, kPacked, 0, "i:1 - -"},
        {"ui 96 0x00050004 0x01", 7, Packed(5, 4), 0, "i:0 - -"},
        {"ui 23 10 20 0x00050003 0xFFFF", 8, kPacked, 0, "i:20 i:10 i:65535"},
        {"ui 39 0x00050003 -2 300", 11, kPacked, 0, "i:-2 i:300 -"},
        {"ui 91 0x00050003 0x1234", 12, kPacked, 0, "i:4660 - -"},
        {"ui 78 -1 0x00050003", 13, kPacked, 0, "i:-1 - -"},
        {"ui 12 0x00050003 0x7FFFFFFF", 15, kPacked, 0, "i:2147483647 - -"},
        {"ui 129 3 0x1234 0x00050003 0x5678", 17, kPacked, 3, "i:3 i:4660 i:22136"},
        {"ui 129 20 1 0x00050003 2", 17, kPacked, 20, "i:20 i:1 i:2"},
        {"ui 138 0x5678 0x00050003 0x1234 7", 18, kPacked, 7, "i:7 i:4660 i:22136"},
        {"ui 167 0x00050003 0x01", 20, kPacked, 0, "i:1 - -"},
        {"ui 167 0x00050004 0xFF", 20, Packed(5, 4), 0, "i:0 - -"},
        {"ui 55 0xFF 0x00050003", 21, kPacked, 0, "i:1 - -"},
        {"ui 55 0x01 0x00050004", 21, Packed(5, 4), 0, "i:0 - -"},
    };
    // All rows travel in a single session. Their kind, id and pair together are distinct, so no
    // packet overwrites another's entry and each can be checked after the last one.
    std::string script;
    for (const Case& c : cases) script += c.line + "\n";
    Play(script);
    // The flag packets differ in how their byte is read. Packet 96 takes 0x81 as 1 and 0x01 as 0,
    // which fits a byte less 0x80. Packet 55 takes 0xFF as 1 and 0x01 as 0, which fits a negated
    // byte. Packet 167 takes 0x01 as it stands.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const KeyedValueEntry* entry = keyed.Find(c.kind, c.id, c.pair);
        EXPECT_EQ(Slots(entry), c.slots);
        // A missing entry has already failed the check above as "none"; the guard keeps the test
        // from reading through null.
        if (entry != nullptr) {
            EXPECT_EQ(entry->id, c.id) << "the entry keeps the true packed id";
        }
    }
    EXPECT_EQ(keyed.ReceiveCount(), int32_t(std::size(cases)));
    // Pair 1 of component 0 and pair 0 of component 5 are two entries (the packed id OR 5 n of
    // both would be the same key).
    Play("ui 129 1 10 0x00050000 11\nui 129 0 20 0x00050005 21\n");
    // With the pair folded into the id, 0x00050000 OR 5 and 0x00050005 OR 0 would both be
    // 0x00050005, and the second packet would overwrite the first.
    EXPECT_EQ(Slots(keyed.Find(17, Packed(5, 0), 1)), "i:1 i:10 i:11");
    EXPECT_EQ(Slots(keyed.Find(17, Packed(5, 5), 0)), "i:0 i:20 i:21");
}

TEST_F(InterfacePacketsTest, ObjectPacketCopiesTheDefinitionsViewOnlyWhileTheyAreReady)
{
    Play("ui 88 5 1 0x00050003\nui 88 1 0xFFFF 0x00050004\n");
    // One packet writes three entries: kind 9 with object and amount, and kinds 8 and 10 with the
    // view values from the object's definition. It still counts as one change, so two packets give
    // a receive count of 2.
    EXPECT_EQ(Slots(keyed.Find(9, kPacked)), "i:1 i:5 -");
    EXPECT_EQ(Slots(keyed.Find(8, kPacked)), "i:-2 i:300 i:1500");
    EXPECT_EQ(Slots(keyed.Find(10, kPacked)), "i:-40 i:25 i:-256");
    // The object id 0xFFFF arrives as -1, while the packet's entries are written all the same.
    EXPECT_EQ(Slots(keyed.Find(9, Packed(5, 4))), "i:-1 i:1 -");
    EXPECT_EQ(Slots(keyed.Find(8, Packed(5, 4))), "i:0 i:0 i:2000") << "no record for -1: the record's defaults";
    EXPECT_EQ(Slots(keyed.Find(10, Packed(5, 4))), "i:0 i:0 i:0");
    EXPECT_EQ(keyed.ReceiveCount(), 2);

    // The context is read at each packet, so dropping the definitions here takes effect at once.
    // The object itself is still stored, but no view values are made up for it.
    context.definitions = nullptr;
    Play("ui 88 5 1 0x00050006\n");
    EXPECT_EQ(Slots(keyed.Find(9, Packed(5, 6))), "i:1 i:5 -");
    EXPECT_EQ(keyed.Find(8, Packed(5, 6)), nullptr);
    EXPECT_EQ(keyed.Find(10, Packed(5, 6)), nullptr);
}

TEST_F(InterfacePacketsTest, DestinationPacketKeepsTheCountAndPlacesItsPositions)
{
    // z1 2, high 7, z2 3, x2 4, tag2 9, x1 5, mode 0: both positions in world units of the
    // zone tiles (zone base 0).
    Play("ui 16 2 7 3 4 9 5 0\n");
    // Tiles become world units at 512 each: x1 5 gives 2560, z1 2 gives 1024, x2 4 gives 2048 and
    // z2 3 gives 1536. The 64-bit slot carries the high value above the mode: 7 * 2^32 + 0 =
    // 30064771072.
    EXPECT_EQ(Slots(keyed.Find(14, 0)), "v:-1,2560,0,1024 l:30064771072 v:9,2048,0,1536");
    // x1 byte 129 (x1 -1): no target; mode byte 1 (-1): x2 and z2 as they came.
    Play("packet 16 FE00000007 83FC09 81 01\n");
    // Mode -1 fills the low 32 bits: 7 * 2^32 + 4294967295 = 34359738367. The second position
    // stays 4 and 3, without the factor of 512.
    EXPECT_EQ(Slots(keyed.Find(14, 0)), "v:-1,-1,0,-1 l:34359738367 v:9,4,0,3");
    EXPECT_EQ(keyed.ReceiveCount(), 0) << "the destination counts no change";
    // Both packets wrote to the same key, so the queue holds that entry once.
    EXPECT_EQ(keyed.ApplyQueue().size(), 1u);
}

TEST_F(InterfacePacketsTest, TwoPacketsForOneKeyInATickLeaveTheSecondQueuedOnce)
{
    Play("ui 9 0x00050003 0x7FFF\nui 9 0x00050003 0x001F\nui 96 0x00050003 0x81\n");
    // The later colour wins: 0x001F has 31 in its lowest channel alone, and 31 * 8 = 248.
    EXPECT_EQ(Slots(keyed.Find(6, kPacked)), "i:248 - -");
    EXPECT_EQ(keyed.ApplyQueue().size(), 2u) << "the colour entry once, the hidden entry once";
    EXPECT_EQ(keyed.ReceiveCount(), 3);
    EXPECT_TRUE(keyed.AckPending());
}

TEST_F(InterfacePacketsTest, CutPayloadsChangeNothing)
{
    // The payloads are too short for their packets; the one for 96, for instance, holds the four
    // id bytes and lacks the flag. They go directly to the registered handlers, since a session
    // would have to frame them with a proper length.
    struct Case {
        int32_t opcode;
        const char* hex;
    } cases[] = {{89, "03000500 4142"}, {1, "697300 616263"}, {1, "6900 00000007 0000"}, {140, "00 61626300 0000000C"},
                 {140, "00 00 0000000C 0002 6100 62"}, {0, "0005 0001 0003 FF80"}, {4, "4100 00"}, {96, "00050003"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        PacketT in;
        EXPECT_EQ(&test::RunServerHandler(c.opcode, c.hex, in), &HandlerStatus::Failed);
    }
    // Checks each place these handlers can write to, so a field stored before the cut was noticed
    // would show. The walk cursor is still at its starting value of -1.
    EXPECT_EQ(keyed.ReceiveCount(), 0);
    EXPECT_EQ(keyed.EntryCount(), 0u);
    EXPECT_TRUE(console.replies.empty());
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(menu.m_walkHereCursor, -1);
}

TEST_F(InterfacePacketsTest, KeyedValuePacketsApplyToTheComponentsOfTheInterfaceManager)
{
    // The clock is set by hand in nanoseconds, so 1000000000 is 1000 ms. Times stay the same from
    // run to run.
    FrameClock::UpdateAt(1000000000ull);
    // Receiving and applying are two steps: Play leaves the entry in the store's queue, and
    // ApplyDue passes it on to the component.
    const auto apply = [&](const std::string& line) {
        Play(line);
        keyed.ApplyDue(FrameClock::NowMs());
    };
    // 91 (kind 12, an unsigned 16-bit scroll) on the root container of interface 1, 300 high
    // inside 100: the scroll clamps to 200.
    const std::shared_ptr<Interface> one = Get(1);
    // The pointer shares ownership of the component, and the interface is held as well, so the
    // same container is looked at after each packet.
    auto container = std::dynamic_pointer_cast<ContainerBase>(one->slots[0].component);
    ASSERT_NE(container, nullptr);
    container->height = 100;
    container->scrollHeight = 300;
    for (const auto& [asked, result] : {std::pair{500, 200}, std::pair{0, 0}, std::pair{120, 120}, std::pair{120, 120}}) {
        apply("ui 91 0x00010000 " + std::to_string(asked) + "\n");
        EXPECT_EQ(container->scrollY, result) << asked;
    }

    // The model of interface 8 (component 1) showing object 1234 at width 64: 23 (kind 8)
    // takes the angles and scales zoom 512 by 32 / 64.
    const std::shared_ptr<Interface> eight = Get(8);
    auto* model = dynamic_cast<ModelData*>(eight->slots[1].component.get());
    ASSERT_NE(model, nullptr);
    // The same object seen from its other side: the object id and base width belong to the
    // component, the angles and zoom to the model data it also derives from.
    Component& shown = *eight->slots[1].component;
    shown.SetObjectId(1234);
    shown.baseWidth = 64;
    model->referenceWidth = 0;
    apply("ui 23 22 11 0x00080001 512\n");
    EXPECT_EQ(std::tuple(model->pitch, model->yaw, model->zoom), std::tuple(11, 22, 256));

    // 82 (kind 4) with the model kind the component has: only the model id changes, and the
    // same packet again rebuilds nothing.
    model->modelKind = 1;
    model->animationId = 5;
    // The rebuild mark is cleared before each packet, so a 1 afterwards can come from that packet
    // alone.
    model->rebuildModel = 0;
    apply("ui 82 0x00080001 0x1234\n");
    EXPECT_EQ(std::tuple(model->modelId, model->modelKind, model->animationId), std::tuple(0x1234, 1, 5));
    EXPECT_EQ(model->rebuildModel, 1);
    model->rebuildModel = 0;
    apply("ui 82 0x00080001 0x1234\n");
    EXPECT_EQ(model->rebuildModel, 0) << "an unchanged model id is no change";
    EXPECT_EQ(keyed.EntryCount(), 0u) << "every applied entry left the store";

    // 115 (kind 5) with a new animation: the build in flight and the pending animation go,
    // the model on screen stays until the rebuild ends, and the new animation starts afresh;
    // the same animation again drops nothing. The build is a model job submitted to workers
    // that never run it, so the handle keeps the job and the model it builds into.
    const auto drawn = std::make_shared<Model>();
    // Zero workers means that the job submitted below is never picked up, which keeps it in flight
    // for as long as the test needs it.
    AssetWorkerPool idleWorkers(nullptr, nullptr, 0, 0, AssetWorkerPool::kNoLimit);
    // Puts the component into the same state before each of the two packets. The marks are set to
    // the opposite of what a new animation leaves behind: rebuild 0 and resync 1 here, against 1
    // and 0 afterwards.
    const auto build = [&] {
        model->drawnModel = drawn;
        std::vector<ModelRequest> inputs;
        SubmitModelJob(idleWorkers, CreateDefinitionModelJob(0, 4, nullptr, inputs, {0x1234}), model->modelHandles);
        model->pendingAnimation = std::make_shared<AnimationRequest>(5);
        model->rebuildModel = 0;
        model->resyncAnimation = 1;
    };
    build();
    apply("ui 115 0x00080001 9\n");
    EXPECT_EQ(model->animationId, 9);
    EXPECT_EQ(model->drawnModel, drawn);
    EXPECT_EQ(std::tuple(model->modelHandles.job, model->modelHandles.result, model->pendingAnimation),
              std::tuple(nullptr, nullptr, nullptr));
    EXPECT_EQ(std::pair(int(model->rebuildModel), int(model->resyncAnimation)), std::pair(1, 0));
    // The second packet names animation 9, which is now the current one. All that build has set up
    // must survive it, marks included.
    build();
    apply("ui 115 0x00080001 9\n");
    EXPECT_NE(model->modelHandles.job, nullptr) << "an unchanged animation is no change";
    EXPECT_NE(model->pendingAnimation, nullptr);
    EXPECT_EQ(std::pair(int(model->rebuildModel), int(model->resyncAnimation)), std::pair(0, 1));
    // Drops what build attached, so that the component, which outlives this test's local worker
    // pool, keeps no job that was submitted to it.
    model->drawnModel.reset();
    model->modelHandles = AssetRequestHandle{};
    model->pendingAnimation.reset();

    // 16 (kind 14) with x1 -1: every marker fades out over 200 ms from where it stands, none
    // is added, and the minimap's destination flag takes the server's (none), of kind 1.
    MinimapModule minimap(nullptr);
    // A flag position other than -1, so that the -1 expected later must have been written by the
    // packet.
    minimap.GetState().flagX = 1024;
    minimap.GetState().flagZ = 2048;
    MarkerEntityList markers(nullptr);
    // Both are locals of this test, lent to the host; they are taken back below, before they go
    // out of scope.
    host.markers = &markers;
    host.minimap = &minimap;
    const uint64_t t0 = 5000000000ull;
    FrameClock::UpdateAt(t0);
    markers.List().PushBack(std::make_unique<MarkerEntity>(nullptr, nullptr, nullptr, MarkerPosition{0, 1000, 0, 1000}));
    // The marker was made at 5000 ms and the packet is applied at 5200 ms. The fade runs over 200
    // ms from there: alpha 1 at 5200, 0.5 at 5300 and 0 at 5400.
    FrameClock::UpdateAt(t0 + 200000000ull);
    apply("packet 16 FE00000007 83FC09 81 01\n");
    // The marker is still in the list: applying the packet starts its fade and does not remove it.
    ASSERT_EQ(markers.List().Size(), 1u);
    const MarkerEntity& marker = *markers.List()[0];
    EXPECT_TRUE(marker.fadingOut);
    EXPECT_NEAR(marker.alpha.Linear(5200), 1.0f, 1e-6f);
    EXPECT_NEAR(marker.alpha.Linear(5300), 0.5f, 1e-6f);
    EXPECT_EQ(marker.alpha.Linear(5400), 0.0f);
    const MinimapModule::State& flag = minimap.GetState();
    EXPECT_EQ(std::tuple(flag.flagX, flag.flagZ, int(flag.flagKind)), std::tuple(-1, -1, 1));
    host.markers = nullptr;
    host.minimap = nullptr;

    // Entries the packets wrote, not applied yet: 30 -> 35 keeps them, 30 -> 10 empties the
    // store.
    Play("ui 9 0x00330003 0x7FFF\nui 91 0x00330004 7\n");
    ASSERT_EQ(keyed.EntryCount(), 2u);
    // The argument pair is the old and the new main state. The entries are left unapplied on
    // purpose, since applied ones would already have gone.
    keyed.OnMainStateChange(30, 35);
    EXPECT_EQ(keyed.EntryCount(), 2u);
    keyed.OnMainStateChange(30, 10);
    EXPECT_EQ(keyed.EntryCount(), 0u);
    // The clock is global, so the fixed time is withdrawn for the tests that follow.
    FrameClock::Reset();
}

// ---- Interfaces ------------------------------------------------------------------------------

TEST_F(InterfacePacketsTest, OpeningWaitsForTheRootAndRejectsAMissingInterface)
{
    // Before a root is loaded the packet waits, offered again every pass; once a pass has loaded
    // the root the next one opens it.
    int32_t waited = 0;
    bool openedEarly = false;
    Play("ui 44 7 1 0x00010002\n", [&] {
        // Counts only the passes in which the whole packet (24 bytes with its opcode) has arrived
        // and no root exists. Once the root is loaded this returns at once, so the count stays at
        // 10.
        if (manager.RootInterface() || dispatcher->World()->m_bytesReceived != 24) return;
        // Remembers an opening on any waiting pass. A check after the session alone could not tell
        // an early opening from a timely one.
        openedEarly = openedEarly || manager.FindAttachment(Packed(1, 2)) != nullptr;
        if (++waited == 10) LoadRoot(1);
    });
    EXPECT_EQ(waited, 10);
    EXPECT_FALSE(openedEarly);
    ASSERT_TRUE(manager.FindAttachment(Packed(1, 2)));
    EXPECT_EQ(manager.FindAttachment(Packed(1, 2))->m_interfaceId, 7);
    EXPECT_EQ(manager.FindAttachment(Packed(1, 2))->m_kind, 1);
    // The packet was offered ten times before it was handled, yet it counts once: waiting passes
    // add nothing.
    EXPECT_EQ(keyed.ReceiveCount(), 1);

    const std::string log = Play("ui 44 9 0 0x00010003\n");
    EXPECT_NE(log.find("Server packet 44: no such interface"), std::string::npos) << log;
    EXPECT_FALSE(manager.FindAttachment(Packed(1, 3)));
    EXPECT_EQ(manager.Attachments().size(), 1u);
    EXPECT_EQ(keyed.ReceiveCount(), 1) << "no change counted for a missing interface";
}

TEST_F(InterfacePacketsTest, BoundOpeningsCarryTheirTargets)
{
    // With a root in place the openings do not wait.
    LoadRoot(1);
    Play("ui 25 0x00010000 7 2 300\n"
         "ui 20 0x00010001 3 7 0x0203\n"
         "ui 126 7 0x00010002 4 0x0B -1 0x01020304\n"
         "ui 126 7 0x00010003 0 0x8B 0x1000C002 5\n"
         "ui 19 6 995 0x1000C002 0x00010004 7\n"
         "ui 19 6 995 -1 0x00020000 7\n");
    // The concrete attachment class tells which target the packet bound. The raw pointer stays
    // good because the manager goes on holding the attachment.
    auto* player = dynamic_cast<PlayerAttachment*>(manager.FindAttachment(Packed(1, 0)).get());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->m_playerIndex, 300);
    EXPECT_EQ(player->m_kind, 2);
    auto* npc = dynamic_cast<NpcAttachment*>(manager.FindAttachment(Packed(1, 1)).get());
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->m_npcIndex, 0x0203);
    EXPECT_EQ(npc->m_kind, 3);
    auto* none = dynamic_cast<SceneryAttachment*>(manager.FindAttachment(Packed(1, 2)).get());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->m_kind, 4);
    EXPECT_EQ(none->m_placement.level, -1);
    EXPECT_EQ(none->m_placement.x, 0);
    EXPECT_EQ(none->m_placement.z, 0);
    // The byte 0x0B holds the rotation in its low two bits (0x0B & 3 = 3) and the shape above them
    // (0x0B >> 2 = 2). The placement keeps them the other way round, rotation in the high byte.
    EXPECT_EQ(none->m_placement.shape, 3 << 8 | 2) << "rotation 3, shape 2";
    // The loc id sits in the upper 32 bits of the key and the lower half is zero.
    EXPECT_EQ(none->m_placement.locKey, uint64_t(0x01020304) << 32);
    EXPECT_EQ(none->m_placement.transform, LocTransform{}) << "no transform block in the payload";
    auto* placed = dynamic_cast<SceneryAttachment*>(manager.FindAttachment(Packed(1, 3)).get());
    ASSERT_NE(placed, nullptr);
    // 0x1000C002 unpacks to level 1 in the top bits, x = (value >> 14) & 0x3FFF = 3 and z = value
    // & 0x3FFF = 2. The target -1 in the packet before gives level -1 and tile 0, 0 instead.
    EXPECT_EQ(placed->m_placement.level, 1);
    EXPECT_EQ(placed->m_placement.x, 3);
    EXPECT_EQ(placed->m_placement.z, 2);
    auto* stack = dynamic_cast<ItemStackAttachment*>(manager.FindAttachment(Packed(1, 4)).get());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->m_objectId, 995);
    EXPECT_EQ(stack->m_level, 1);
    // Item stacks keep world units, 512 to a tile, where the scenery placement above keeps the
    // tile numbers.
    EXPECT_EQ(stack->m_x, 3 * 512);
    EXPECT_EQ(stack->m_z, 2 * 512);
    EXPECT_EQ(stack->m_kind, 6);
    auto* nowhere = dynamic_cast<ItemStackAttachment*>(manager.FindAttachment(Packed(2, 0)).get());
    ASSERT_NE(nowhere, nullptr);
    // No position is level 255 here, not -1 as for scenery.
    EXPECT_EQ(nowhere->m_level, 255);
    EXPECT_EQ(nowhere->m_x, 0);
    EXPECT_EQ(nowhere->m_z, 0);
    EXPECT_EQ(keyed.ReceiveCount(), 6);
}

TEST_F(InterfacePacketsTest, CloseAndMoveUnloadUnlessTheSameInterfaceStays)
{
    LoadRoot(1);
    Play("ui 44 7 0 0x00010001\nui 44 7 0 0x00010002\nui 44 2 0 0x00010003\n");
    ASSERT_EQ(manager.Attachments().size(), 3u);
    // Held by the test so that the state of each record can still be read after the manager has
    // let it go. State 2 is what a closed record shows.
    const std::shared_ptr<InterfaceAttachment> atTwo = manager.FindAttachment(Packed(1, 2));
    const std::shared_ptr<InterfaceAttachment> atThree = manager.FindAttachment(Packed(1, 3));
    // Source 1/4 holds nothing, target 1/3 interface 2: closed, unloaded, nothing moves.
    const std::shared_ptr<Interface> two = Get(2);
    // The old interface is still held while the new one is decoded, so the two cannot share an
    // address and the comparison of pointers is sound.
    Play("ui 42 0x00010004 0x00010003\n");
    EXPECT_EQ(atThree->m_state, 2);
    EXPECT_NE(Get(2), two) << "interface 2 was unloaded and decodes anew";
    EXPECT_FALSE(manager.FindAttachment(Packed(1, 4)));
    // Interface 7 from 1/1 onto 1/2 showing 7 as well: that one closes without unloading.
    const std::shared_ptr<Interface> seven = Get(7);
    Play("ui 42 0x00010001 0x00010002\n");
    EXPECT_EQ(atTwo->m_state, 2);
    // The target showed the interface that was moving in, so unloading it would have taken away
    // what the moved record is to show.
    EXPECT_EQ(Get(7), seven) << "the same interface stays loaded";
    ASSERT_TRUE(manager.FindAttachment(Packed(1, 2)));
    // The moved record names its new place; the map key and the record's parent id have to agree.
    EXPECT_EQ(manager.FindAttachment(Packed(1, 2))->m_parentId, Packed(1, 2));
    EXPECT_FALSE(manager.FindAttachment(Packed(1, 1)));
    // Closing: the record closes with its interface unloaded; nothing attached is no change.
    const std::shared_ptr<InterfaceAttachment> moved = manager.FindAttachment(Packed(1, 2));
    Play("ui 81 0x00010002\nui 81 0x00010004\n");
    EXPECT_EQ(moved->m_state, 2);
    EXPECT_NE(Get(7), seven);
    EXPECT_TRUE(manager.Attachments().empty());
    // Three openings, two moves and two closings. The move from an empty place and the close of
    // one count as well.
    EXPECT_EQ(keyed.ReceiveCount(), 3 + 2 + 2);
}

TEST_F(InterfacePacketsTest, ServerOpensRunTheirHooksAndClosingTakesTheScriptsAttachmentsBelow)
{
    scripts.Add(scripts.byId, 3600, 3600, "op 50\nreturn\n");
    scripts.Add(scripts.byId, 4100, 4100, "op 50\nreturn\n");
    // Attaches a script to a decoded component, creating its hook table when the record brought
    // none. Hooks set this way last as long as the decoded interface, since a fresh decode starts
    // from the record again.
    const auto hook = [](Component& component, uint8_t number, int32_t script) {
        if (!component.hooks) component.hooks = std::make_unique<ComponentHooks>();
        ComponentHook record;
        record.scriptId = script;
        component.hooks->SetHook(number, record);
    };
    // Sorted, so the checks do not depend on the order in which the manager keeps its attachments.
    const auto attached = [&] {
        std::vector<int32_t> ids;
        for (const auto& [key, record] : manager.Attachments()) ids.push_back(record->m_interfaceId);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    LoadRoot(1);
    // Drops runs recorded while the root was loaded, so the comparison below covers the server's
    // opening alone.
    runs.clear();
    std::shared_ptr<Interface> seven = Get(7);
    hook(*seven->slots[0].component, 36, 3600);
    hook(*manager.RootInterface()->slots[2].component, 41, 4100);
    // A server open: the opened interface's load hooks, then hook 41 over the tree.
    Play("ui 44 7 0 0x00010001\n");
    // The order is part of the check: hook 36 of the opened interface comes first, then hook 41 of
    // the root's component.
    EXPECT_EQ(runs, (std::vector<ScriptRun>{{3600, {}, {}}, {4100, {}, {}}}));
    // Reopening the same interface there keeps it decoded.
    const std::weak_ptr<Interface> kept = seven;
    // Gives up the test's own reference. From here on the weak pointer tells whether the manager
    // still holds the interface.
    seven.reset();
    Play("ui 44 7 0 0x00010001\n");
    EXPECT_FALSE(kept.expired());

    // Script opens below it run no hooks; a server open further down is the server's.
    runs.clear();
    // Builds a chain: 2 inside 7, then 3 inside 2, both opened as a script would. The server's
    // interface 8 is put inside 2 afterwards, so it sits below records that will be closed.
    ASSERT_TRUE(manager.OpenSubInterface(std::make_shared<InterfaceAttachment>(2, Packed(7, 0), 3, true), true));
    ASSERT_TRUE(manager.OpenSubInterface(std::make_shared<InterfaceAttachment>(3, Packed(2, 1), 3, true), true));
    EXPECT_TRUE(runs.empty()) << "a script open runs neither the load hooks nor hook 41";
    const std::string opened = Play("ui 44 8 0 0x00020002\n");
    ASSERT_EQ(attached(), (std::vector<int32_t>{2, 3, 7, 8})) << opened;
    // Option entries of components of 7, 2 and 8 (action 57 acts on a component).
    host.menu = &menu;
    menu.OnMainStateChange(0, 30);
    for (int32_t at : {Packed(7, 0), Packed(2, 1), Packed(8, 0)}) {
        menu.AddEntry("Use", "Thing", -1, GetMinimenuAction(57), nullptr, 0, 0, 0, at, true, false, -1, false, false,
                      nullptr, false, 3);
    }
    const auto entryInterfaces = [&] {
        // Entries with another verb are passed over. The fourth argument is the packed component
        // id, and shifting it right by 16 leaves the interface.
        std::vector<int32_t> ids;
        for (const auto& e : menu.Entries()) {
            if (e->m_verb == "Use") ids.push_back(e->m_args[3] >> 16);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    ASSERT_EQ(entryInterfaces(), (std::vector<int32_t>{2, 7, 8}));
    // One settings range for an interface that closes and one for the interface that stays, so the
    // checks below show both removal and keeping.
    manager.SetComponentSettingsRange(uint32_t(Packed(7, 0)), 0, 0, 0x6, -1, false);
    manager.SetComponentSettingsRange(uint32_t(Packed(8, 0)), 0, 0, 0x6, -1, false);
    // Closing 7 closes the script's attachments below it, recursively, and keeps the server's;
    // the closed interfaces' settings and option entries go.
    Play("ui 81 0x00010001\n");
    // Interface 8 stays attached although interface 2, which contains its place, is gone.
    EXPECT_EQ(attached(), std::vector<int32_t>{8});
    EXPECT_EQ(entryInterfaces(), std::vector<int32_t>{8});
    EXPECT_EQ(manager.Settings().count(Packed(7, 0)), 0u);
    EXPECT_EQ(manager.Settings().count(Packed(8, 0)), 1u);
    // The menu is declared after the manager and so destroyed before it; the host must not point
    // to it by then.
    host.menu = nullptr;
    EXPECT_TRUE(kept.expired()) << "closing unloads the interface";

    // Another interface opened where one is shown unloads the first.
    Play("ui 44 7 0 0x00010003\n");
    const std::weak_ptr<Interface> shown = Get(7);
    // The shared pointer returned by Get was a temporary, so a weak pointer that is still alive
    // here proves that the manager keeps the interface loaded.
    ASSERT_FALSE(shown.expired());
    Play("ui 44 2 0 0x00010003\n");
    EXPECT_TRUE(shown.expired());
    EXPECT_EQ(manager.FindAttachment(Packed(1, 3))->m_interfaceId, 2);
}

TEST_F(InterfacePacketsTest, PlainAttachmentsBeyondThePoolComeFromTheHeapAndGoBack)
{
    // The pool is shared by the whole process, so counts are taken relative to what is live when
    // the test starts.
    SharedObjectPool<InterfaceAttachment>& pool = PlainAttachmentPool();
    ASSERT_EQ(pool.Capacity(), 128);
    const int32_t pooledBefore = pool.PooledLive();
    std::vector<std::shared_ptr<InterfaceAttachment>> held;
    // Takes up the remaining places of the pool. These records are never given to the manager;
    // they only occupy their slots.
    for (int32_t i = pooledBefore; i < 128; ++i) held.push_back(MakePlainAttachment(7, Packed(3, i), 0));
    LoadRoot(1);
    // Read after the root is loaded and just before the opening, so the difference of one belongs
    // to the packet's record.
    const int64_t heapBefore = pool.HeapLive();
    Play("ui 44 7 0 0x00010004\n");
    std::shared_ptr<InterfaceAttachment> extra = manager.FindAttachment(Packed(1, 4));
    ASSERT_TRUE(extra);
    EXPECT_FALSE(pool.InPool(extra.get())) << "the 129th is a heap record";
    EXPECT_EQ(pool.HeapLive(), heapBefore + 1);
    Play("ui 81 0x00010004\n");
    EXPECT_TRUE(manager.Attachments().empty());
    // Closing must drop all the manager's references; one left behind would keep the heap record
    // alive beyond the reset below.
    EXPECT_EQ(extra.use_count(), 1) << "only the test holds it";
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), heapBefore) << "closing freed the heap record";
    held.clear();
    EXPECT_EQ(pool.PooledLive(), pooledBefore) << "the pooled records went back";
}

TEST_F(InterfacePacketsTest, SettingsRangesAndTheRootPackets)
{
    LoadRoot(1);
    // 15: both children 0xFFFF (-1): the component's own entry; first 5, last 3: nothing.
    Play("ui 15 0xFFFF 0x00010002 0x11223344 0xFFFF\n"
         "ui 15 3 0x00010003 7 5\n"
         "ui 114 9 0 1 0x00010003\n");
    ASSERT_TRUE(manager.Settings().count(Packed(1, 2)));
    const auto& own = manager.Settings().at(Packed(1, 2));
    ASSERT_EQ(own.size(), 1u);
    // The component's own entry is filed under -1, apart from child indexes, which start at 0.
    EXPECT_EQ(own.at(-1).m_flags, 0x11223344u);
    ASSERT_TRUE(manager.Settings().count(Packed(1, 3)));
    const auto& children = manager.Settings().at(Packed(1, 3));
    EXPECT_EQ(children.size(), 2u) << "children 0 and 1 of packet 114 only";
    EXPECT_EQ(children.at(0), (ComponentSettings{0, 9}));
    EXPECT_EQ(children.at(1), (ComponentSettings{0, 9}));
    // 11 sets a graphic's remote image; for none and for a component that is not a graphic
    // the value is dropped.
    Play("ui 11 77 0x00080000\nui 11 5 -1\nui 11 5 0x00010002\n");
    auto* graphic = dynamic_cast<SpriteComponentBase*>(Get(8)->slots[0].component.get());
    // The raw pointer outlives the temporary returned by Get because the manager keeps interface 8
    // loaded.
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->webImageId, 77);
    // Three settings packets and three graphic packets. The empty range and the two dropped values
    // count like the rest.
    EXPECT_EQ(keyed.ReceiveCount(), 6);
    keyed.ClearAckPending();

    // 62 runs hook 40 over the root; without a root it does nothing, counting nothing.
    Play("ui 62\n");
    // Packet 62 adds nothing to the count with a root loaded either, so it stays at 6.
    EXPECT_EQ(keyed.ReceiveCount(), 6);
    // 87 restarts the model animations of a loaded interface and makes it the root to load.
    ASSERT_EQ(Get(8)->slots.size(), 2u);
    ASSERT_TRUE(Get(8)->slots[1].component);
    auto* model = dynamic_cast<ModelComponent*>(Get(8)->slots[1].component.get());
    ASSERT_NE(model, nullptr) << int(Get(8)->slots[1].component->type);
    // A sequence two frames in, with progress counted.
    model->currentAnimation = std::make_shared<AnimationRequest>(0);
    // The animation is assembled by hand from state, sequence and player, so the restart has a
    // running player to work on without any animation being loaded.
    model->currentAnimation->state = CreatePooledSequenceState(nullptr, nullptr, 0, 0, false, false);
    model->currentAnimation->state->sequence = std::make_shared<AnimSequenceType>(nullptr, 0);
    model->currentAnimation->state->player = CreatePooledSequencePlayer();
    // A reference into the component's own animation. It stays good because packet 87 restarts
    // this player in place and does not make a new one.
    SequencePlayer& player = *model->currentAnimation->state->player;
    player.m_frame = 2;
    player.m_frameStartTick = 40;
    model->currentAnimation->progress = {1, 2, 3};
    Play("ui 87 8\n");
    // Frame 2 goes back to 0, and the start tick moves from 40 to the manager's current tick,
    // which is 0 here.
    EXPECT_EQ(player.m_frame, 0u);
    EXPECT_EQ(player.m_frameStartTick, 0) << "the manager's tick without a host";
    EXPECT_EQ(model->currentAnimation->progress, (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(manager.RootInterfaceId(), 8);
    EXPECT_FALSE(manager.RootInterface()) << "loaded by the next update";
    // 87 for an interface the archive lacks still becomes the root id; nothing restarts.
    player.m_frame = 2;
    Play("ui 87 9\n");
    EXPECT_EQ(manager.RootInterfaceId(), kMissingInterface);
    EXPECT_FALSE(manager.RootInterface());
    // The frame was set to 2 again before the packet, so a restart of the previous interface's
    // animations would show as 0.
    EXPECT_EQ(player.m_frame, 2u);
    EXPECT_EQ(keyed.ReceiveCount(), 8);
    // The packet took the id without checking it. Loading is where the missing interface is
    // noticed, and the root id falls back to -1.
    manager.LoadRootInterface();
    EXPECT_EQ(manager.RootInterfaceId(), -1);
    Play("ui 62\n");
    EXPECT_EQ(keyed.ReceiveCount(), 8);
}

// ---- Script events ---------------------------------------------------------------------------

TEST_F(InterfacePacketsTest, ScriptEventsTakeTheirArgumentsLastFirst)
{
    scripts.Add(scripts.byId, 50, 50, "locals int 1 string 1\nop 50\nreturn\n");
    scripts.Add(scripts.byId, 51, 51, "op 50\nreturn\n");
    scripts.Add(scripts.byId, 52, 52, "locals int 3\nop 50\nreturn\n");
    // The first word gives a type per argument, i for an integer and s for a text, followed by the
    // values; the last number is the script. Two quotes stand for no arguments at all.
    Play("ui 1 is 7 abc 50\n"
         "ui 1 '' 51\n"
         "ui 1 x1i 0x80000003 0x80000001 -5 52\n"
         "ui 1 i 1 999\n");
    // The arguments end up in the order of the type string, -5 in the third local and not in the
    // first. The event for script 999 runs nothing but counts, which makes the total 4.
    EXPECT_EQ(runs, (std::vector<ScriptRun>{{50, {7}, {"abc"}}, {51, {}, {}}, {52, {-1, 0, -5}, {}}}))
        << "x and 1 are integers; the component-id placeholder is -1 and mouse x 0 for a server event; "
           "script 999 does not exist";
    EXPECT_EQ(keyed.ReceiveCount(), 4);
}

// Takes the place of the script system and notes serial, budget and number of arguments of each
// event without running a script. The remaining methods are empty because the interface demands
// them.
class SerialRunner final : public IScriptRunner {
public:
    void ExecuteEvent(const ScriptEvent& event, int32_t budget) override
    {
        serials.push_back(event.m_eventSerial);
        budgets.push_back(budget);
        args.push_back(event.args.Size());
    }
    void RunInterfaceLoadHooks(uint32_t) override {}
    bool IsIdle() const override { return true; }
    void RunTrigger(const TriggerType&, int32_t, int32_t) override {}
    void RunTriggerWithArgs(const TriggerType&, int32_t, int32_t, int32_t, int32_t) override {}
    void RunCharacterTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<SceneEntity>, int32_t) override {}
    void RunLocTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<LocEntity>) override {}
    void RunItemStackTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<ItemStackEntity>) override {}
    void RunMenuTrigger(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void RunMenuCloseTrigger(int32_t, int32_t, bool) override {}
    std::vector<uint64_t> serials;
    std::vector<int32_t> budgets;
    std::vector<size_t> args;
};

TEST_F(InterfacePacketsTest, EventSerialsFollowEachOtherAndSevenArgumentsGrowTheList)
{
    SerialRunner runner;
    // The installed handlers read the context through its pointer, so replacing the runner after
    // SetUp takes effect with the next packet.
    context.scripts = &runner;
    Play("ui 1 '' 5\nui 1 iiiiiii 1 2 3 4 5 6 7 5\n");
    ASSERT_EQ(runner.serials.size(), 2u);
    // Only the relation between the two serials is fixed. Their start depends on the events that
    // earlier tests in the same process have sent.
    EXPECT_GT(runner.serials[0], 0u);
    EXPECT_EQ(runner.serials[1], runner.serials[0] + 1);
    EXPECT_EQ(runner.budgets, (std::vector<int32_t>{500000, 500000}));
    EXPECT_EQ(runner.args, (std::vector<size_t>{0, 7}));
}

TEST_F(InterfacePacketsTest, TrackedValuesRunTheirTriggersOnChangeOnly)
{
    // The constant leaves the low ten bits free for the trigger number. Trigger 19 is filed with
    // script 60 and trigger 21 with script 61, so the recorded id tells which packet ran it.
    scripts.Add(scripts.byKey, 0x3FFFC00 | 19, 60, "op 50\nreturn\n");
    scripts.Add(scripts.byKey, 0x3FFFC00 | 21, 61, "op 50\nreturn\n");
    // 152 with 00 01 02 03 twice: 0x01000302, one run.
    Play("packet 152 00010203\npacket 152 00010203\n");
    // The two bytes of each 16-bit half are swapped: 00 01 becomes 0100 and 02 03 becomes 0302.
    EXPECT_EQ(reply->m_trackedValueA, 0x01000302);
    EXPECT_EQ(runs, (std::vector<ScriptRun>{{60, {}, {}}}));
    // 159 with -1 right after a world login (the record's -1) runs nothing; 5 runs trigger 21.
    runs.clear();
    // A new record stands for a new login. Its value B starts at -1, so a packet with -1 is no
    // change and only the 5 runs the trigger.
    reply = std::make_shared<LoginReplyRecord>(nullptr);
    Play("ui 159 -1\nui 159 5\n");
    EXPECT_EQ(reply->m_trackedValueB, 5);
    EXPECT_EQ(runs, (std::vector<ScriptRun>{{61, {}, {}}}));
    // Without a record the packets are consumed and nothing happens.
    runs.clear();
    reply.reset();
    Play("ui 152 7\nui 159 7\n");
    EXPECT_TRUE(runs.empty());
    // Tracked values do not go through the keyed value count, with a record or without.
    EXPECT_EQ(keyed.ReceiveCount(), 0);
}

// ---- Console, colours, walk option, countdown -----------------------------------------------

TEST_F(InterfacePacketsTest, CompletionRepliesGoToTheConsole)
{
    Play("ui 140 req abcd 12 2 e f\n"
         "ui 140 req '' 4 3 one '' three\n"
         "ui 140 req 'set ' 0 0\n");
    ASSERT_EQ(console.replies.size(), 3u);
    // The prefix gets a space when it has none at its end, and each match is put behind it. "set "
    // in the third reply already ends in a space and gets no second one.
    EXPECT_EQ(console.replies[0].prefix, "abcd ");
    // The total is passed on as sent and may exceed the number of matches listed, here 12 against
    // 2.
    EXPECT_EQ(console.replies[0].total, 12);
    EXPECT_EQ(console.replies[0].matches, (std::vector<std::string>{"abcd e", "abcd f"}));
    // An empty prefix reaches the console as null, and the matches then stand alone, without a
    // leading space.
    EXPECT_FALSE(console.replies[1].hasPrefix);
    EXPECT_EQ(console.replies[1].matches, (std::vector<std::string>{"one"})) << "an empty text ends the list";
    EXPECT_EQ(console.replies[2].prefix, "set ");
    EXPECT_TRUE(console.replies[2].matches.empty());
    EXPECT_EQ(keyed.ReceiveCount(), 0);
}

TEST_F(InterfacePacketsTest, ColoursWalkOptionAndCountdown)
{
    // The numbers are interface, first component and end component, then three colour bytes per
    // component. The end is exclusive: 2 to 4 colours components 2 and 3, which takes two triples.
    Play("ui 0 1 2 4 0xFF 0x80 0 1 2 3\n"  // components 2 and 3 of interface 1
         "ui 0 1 3 3\n"                     // first = end: nothing, still counted
         "ui 0 9 0 1 5 5 5\n"               // an interface the archive lacks
         "ui 0 1 4 6 7 7 7 8 8 8\n");       // component 4 is there, 5 is not
    const std::shared_ptr<Interface> one = Get(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->slots[2].component->m_serverColour, 0xFF8000);
    EXPECT_EQ(one->slots[3].component->m_serverColour, 0x010203);
    // Component 4 got its colour although 5 does not exist: a missing component is skipped and
    // does not undo the others.
    EXPECT_EQ(one->slots[4].component->m_serverColour, 0x070707);
    EXPECT_EQ(one->slots[0].component->m_serverColour, 0);
    // All four packets count, including the empty range and the one for the missing interface.
    EXPECT_EQ(keyed.ReceiveCount(), 4);

    // Picks the language whose walk verb is used when the packet brings none; the expected texts
    // below belong to index 1.
    context.languageIndex = [] { return 1; };
    struct Case {
        std::string line;
        const char* verb;
        int32_t cursor;
    } walks[] = {
        {"ui 4 0xFFFF", "Hierhin gehen", -1},  // the cursor only: the language's verb
        {"ui 4 '' 5", "", 5},                   // 00 00 05: an empty verb
        {"ui 4 Go 7", "Go", 7},
        {"packet 4 01", "Hierhin gehen", -1},   // one byte holds no cursor
        {"ui 4", "Hierhin gehen", -1},
    };
    for (const Case& c : walks) {
        SCOPED_TRACE(c.line);
        // Neither the default -1 nor any value a row sends, so the cursor expected below must have
        // been written by the packet.
        menu.m_walkHereCursor = 99;
        Play(c.line + "\n");
        EXPECT_EQ(menu.m_walkHereText, c.verb);
        EXPECT_EQ(menu.m_walkHereCursor, c.cursor);
    }

    // The count is scaled by state: 30 per unit in state 30 (10 gives 300) and 2.5 in state 20 (10
    // gives 25). Halves are cut off, so 1 gives 2.
    struct Count {
        int32_t state;
        const char* line;
        int32_t ticks;
    } counts[] = {{30, "ui 60 10", 300}, {20, "ui 60 10", 25}, {20, "ui 60 1", 2}, {30, "ui 60 0", 0}};
    for (const Count& c : counts) {
        SCOPED_TRACE(c.line);
        // State 20 also makes Play send the packet over the lobby connection, so both the route
        // and the scale change with this line.
        dispatcherHost.state = c.state;
        Play(std::string(c.line) + "\n");
        EXPECT_EQ(flags->m_countdown, c.ticks);
    }
    // Without a record the packet must still be read to its end, which Play checks through the
    // byte count and the idle opcode.
    flags.reset();
    Play("ui 60 10\n");
    EXPECT_EQ(keyed.ReceiveCount(), 4) << "the walk option and the countdown count nothing";
}

}  // namespace
}  // namespace mrv
