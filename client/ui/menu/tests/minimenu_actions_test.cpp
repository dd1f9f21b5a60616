// The actions' packets at the loopback game server over a ciphered world connection (bytes
// worked out by hand from the field tables), and what the handlers change beside them: the
// walk destination, the markers, the console line, the triggers, the click cross.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/config/DefinitionLists.h"
#include "client/protocol/OutgoingPacket.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/handlers/tests/CipheredSession.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/entities/MarkerEntity.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/scene/entities/SceneEntity.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceList.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentHooks.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/ScriptRunner.h"
#include "client/ui/menu/tests/MenuTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// An entity standing at a fixed world position.
class Placed final : public SceneEntity {
public:
    Placed(Vector3 position, int32_t onLevel) : at(position) { level = onLevel; }
    Vector3 GetWorldPosition() const override { return at; }
    Vector3 at;
};

struct Trigger {
    int32_t number, subject, category;
    bool operator==(const Trigger&) const = default;
};

class TriggerRecorder final : public IScriptRunner {
public:
    void ExecuteEvent(const ScriptEvent& event, int32_t) override { events.push_back(event.scriptId); }
    void RunInterfaceLoadHooks(uint32_t) override {}
    bool IsIdle() const override { return true; }
    void RunTrigger(const TriggerType&, int32_t, int32_t) override {}
    void RunTriggerWithArgs(const TriggerType& t, int32_t subject, int32_t category, int32_t, int32_t) override
    {
        triggers.push_back({t.number, subject, category});
    }
    void RunCharacterTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<SceneEntity>, int32_t) override {}
    void RunLocTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<LocEntity>) override {}
    void RunItemStackTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<ItemStackEntity>) override {}
    void RunMenuTrigger(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void RunMenuCloseTrigger(int32_t, int32_t, bool) override {}

    std::vector<Trigger> triggers;
    std::vector<int32_t> events;
};

class InterfaceHost final : public IInterfaceHost {
public:
    std::shared_ptr<ServerConnection> OpConnection() const override { return connection; }
    std::shared_ptr<ServerConnection> WorldConnection() const override { return connection; }
    std::shared_ptr<ServerConnection> connection;
};

// Interfaces 1 to 6 of the record packer's component records (group 1).
GroupTable InterfaceGroups()
{
    GroupTable table;
    table.groups.resize(7);
    for (int32_t id = 1; id <= 6; ++id) {
        for (int32_t f = 0; f < 5; ++f) {
            std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/igroup1_" + std::to_string(f) + ".dat",
                             std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            PacketT packet(bytes.size());
            std::copy(bytes.begin(), bytes.end(), packet.Data());
            table.groups[size_t(id)].push_back(std::move(packet));
        }
    }
    return table;
}

class MinimenuActionPackets : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.interfaces = &interfaces;
        host.scripts = &scripts;
        host.localPlayer = player;
        host.localIndex = 3;
        menu.OnMainStateChange(0, 30);
    }

    std::shared_ptr<MinimenuEntry> Entry(int32_t action, int32_t a1, int32_t a2, int32_t a3, int32_t priority = 2)
    {
        auto e = menu.CreateEntry();
        e->m_action = &GetMinimenuAction(action);
        e->m_args[1] = a1;
        e->m_args[2] = a2;
        e->m_args[3] = a3;
        e->m_priority = priority;
        return e;
    }
    void Invoke(const std::shared_ptr<MinimenuEntry>& e, float x = 10, float y = 20) { menu.InvokeEntry(e, x, y); }

    test::MenuTestHost host;
    InterfaceHost uiHost;
    InterfaceManager interfaces{nullptr, &uiHost};
    TriggerRecorder scripts;
    std::shared_ptr<Placed> player = std::make_shared<Placed>(Vector3(1234.6f, 56.9f, 99.0f), 0);
    Minimenu menu{nullptr, &host};
};

TEST_F(MinimenuActionPackets, EachActionSendsItsOpcodeLengthAndFields)
{
    test::GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\nwait 30000\n"));
    auto connection = std::make_shared<ServerConnection>();
    ASSERT_TRUE(test::ConnectCiphered(*connection, server.WorldPort()));
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4", 30000));
    host.world = connection;
    uiHost.connection = connection;

    // Walk to (3200, 3201) from the world view, then from the minimap (no cross for it).
    Invoke(Entry(23, 0, 3200, 3201));
    EXPECT_EQ(host.destination.x, 1638656);
    EXPECT_EQ(host.destination.z, 1639168);
    EXPECT_EQ(menu.CrossKind(), 1);
    Invoke(Entry(9, 5, 0, 0));
    EXPECT_EQ(menu.CrossKind(), 2);
    Invoke(Entry(23, 1, 3200, 3201));
    EXPECT_EQ(menu.CrossKind(), 2) << "the minimap walk shows no cross";
    // Control: 1 after z in a loc option, 127 (else 128) in use on a loc, FF (else 00) ending
    // an NPC option; item stack flags 131 from the open menu, 128 closed without keys.
    host.modifiers = kModifierControl;
    Invoke(Entry(3, 0x11223344, 3200, 3201));
    Invoke(Entry(2, 0x11223344, 3200, 3201));
    Invoke(Entry(9, 5, 0, 0));
    host.font = nullptr;
    test::MenuFont font;
    ASSERT_TRUE(font.Load());
    host.font = font.font;
    menu.AddEntry("Take", "Coins", -1, GetMinimenuAction(18), nullptr, 0, 500, 3200, 3201, true, false, -1, false,
                  false, nullptr, false, 3);
    menu.Open(100, 100);
    ASSERT_TRUE(menu.IsOpen());
    Invoke(Entry(18, 500, 3200, 3201));
    menu.Close(false);
    host.modifiers = 0;
    Invoke(Entry(18, 500, 3200, 3201));
    Invoke(Entry(2, 0x11223344, 3200, 3201));
    Invoke(Entry(9, 5, 0, 0));
    // Copies send what their sources send.
    Invoke(Entry(1003, 6, 0, 0));
    Invoke(Entry(3003, 6, 0, 0));
    Invoke(Entry(2044, 7, 0, 0));
    Invoke(Entry(16, -1, 0, 0));
    // Shift + Control with rights: the console line and nothing sent.
    host.modifiers = kModifierShift | kModifierControl;
    host.rights = 1;
    Invoke(Entry(23, 0, 3200, 3201));
    EXPECT_EQ(host.console, (std::vector<std::string>{"tele 0,50,50,0,1"}));
    host.rights = 0;
    host.modifiers = 0;
    // Continue: 21 once, even chosen twice.
    GroupTable groups = InterfaceGroups();
    interfaces.CreateInterfaceList(&groups, nullptr);
    // A component that is not there sends nothing; the one that is, once.
    Invoke(Entry(30, 0, -1, (1 << 16) | 40));
    Invoke(Entry(30, 0, -1, (1 << 16) | 2));
    Invoke(Entry(30, 0, -1, (1 << 16) | 2));
    // Select a target-mode source (25), then use it on a component (58) whose hook 39 runs
    // once, at once; a packed id B3 B2 B1 B0 goes as B1 B0 B3 B2.
    const ArchiveStatus* status = nullptr;
    std::shared_ptr<Component> source = interfaces.Interfaces()->GetComponent(status, (1 << 16) | 3, -1);
    std::shared_ptr<Component> target = interfaces.Interfaces()->GetComponent(status, (1 << 16) | 2, -1);
    ASSERT_TRUE(source && target);
    source->opBase = "Key";
    source->settings = 1u << 16;
    target->hooks = std::make_unique<ComponentHooks>();
    ComponentHook onUse;
    onUse.scriptId = 3900;
    target->hooks->SetHook(39, onUse);
    Invoke(Entry(58, 0, -1, (1 << 16) | 2));
    EXPECT_TRUE(scripts.events.empty()) << "outside target mode nothing runs";
    Invoke(Entry(25, 0, -1, (1 << 16) | 3));
    ASSERT_TRUE(interfaces.TargetMode());
    EXPECT_EQ(interfaces.TargetName(), "Key<col=ffffff>");
    Invoke(Entry(58, 0, -1, (1 << 16) | 2));
    EXPECT_EQ(scripts.events, (std::vector<int32_t>{3900}));
    EXPECT_FALSE(interfaces.TargetMode()) << "choosing an entry leaves target mode";
    // The last packet: the log is complete once it is there.
    Invoke(Entry(60, 0, 3200, 3201));

    ASSERT_TRUE(test::PollUntil(
        [&] {
            connection->FlushSendQueue();
            return connection->QueuedPackets() == 0;
        },
        20000));
    ASSERT_TRUE(server.WaitForLine("world recv 63 4 0C000C01", 30000)) << [&] {
        std::string log;
        for (const std::string& line : server.LogLines()) log += line.substr(0, 120) + "\n";
        return log;
    }();
    std::vector<std::string> received;
    for (const std::string& line : server.LogLines()) {
        if (line.rfind("world recv ", 0) == 0) received.push_back(line.substr(11));
    }
    const std::vector<std::string> want = {
        "117 5 0C00000C01",
        "112 3 050000",
        "115 18 0C00000C01FFFF00003900005904D200383F",
        "52 9 0C81010C0022114433",
        "18 17 0C817F0C00FFFFFFFF7FFFFF7F22114433",
        "112 3 0500FF",
        "75 7 0174830C000C81",
        "75 7 0174800C000C81",
        "18 17 0C81800C00FFFFFFFF7FFFFF7F22114433",
        "112 3 050000",
        "8 3 060000",
        "8 3 060000",
        "48 3 000780",
        "100 11 80FFFFFFFFFFFFFFFF0083",
        "21 6 FF7F00010002",
        "51 16 FF7FFF7FFF7F00030001FF7F00010002",
        "63 4 0C000C01",
    };
    EXPECT_EQ(received, want);
}

TEST_F(MinimenuActionPackets, DestinationsMarkersAndWhatDoesNotWalk)
{
    MarkerEntityList markers(nullptr);
    host.markers = &markers;
    KeyedValueStore keyed(nullptr);
    host.keyed = &keyed;
    // An ordinary loc option walks to the tile centre; attack and examine entries never do.
    Invoke(Entry(3, 77, 10, 20));
    EXPECT_EQ(host.destination.x, 10 * 512 + 256);
    EXPECT_EQ(host.destination.z, 20 * 512 + 256);
    // The destination is marked changed: kind 14, id 0, released.
    ASSERT_EQ(keyed.ReleaseQueue().size(), 1u);
    EXPECT_EQ((*keyed.ReleaseQueue().begin())->kind, 14);
    EXPECT_EQ((*keyed.ReleaseQueue().begin())->id, 0);
    for (int32_t priority : {0, 1}) {
        Invoke(Entry(4, 77, 30, 40, priority));
        EXPECT_EQ(host.destination.x, 10 * 512 + 256) << priority;
    }
    // An NPC that is alive: its position; gone: the packet, and no walk to tile (0, 0).
    auto npc = std::make_shared<Placed>(Vector3(5000.9f, 0, 7000.2f), 0);
    auto e = Entry(9, 5, 0, 0);
    e->m_owner = npc;
    Invoke(e);
    EXPECT_EQ(host.destination.x, 5000);
    EXPECT_EQ(host.destination.z, 7000);
    npc.reset();
    Invoke(e);
    EXPECT_EQ(host.destination.x, 5000);
    EXPECT_EQ(host.destination.z, 7000);
    // Player options never walk; use on self sets nothing; use on a player walks to it.
    Invoke(Entry(44, 2, 0, 0));
    Invoke(Entry(16, 0, 0, 0));
    EXPECT_EQ(host.destination.x, 5000);
    host.players.resize(8);
    host.players[7] = std::make_shared<Placed>(Vector3(900.5f, 0, 800.5f), 1);
    Invoke(Entry(15, 7, 0, 0));
    EXPECT_EQ(host.destination.x, 900);
    EXPECT_EQ(host.destination.z, 800);

    // A second destination fades the shown marker from its opacity now over 200 ms; one that
    // already fades keeps its fade.
    SceneNodeRegistry::Create();
    auto* shown = new MarkerEntity(nullptr, new SceneNode(0), nullptr, MarkerPosition{});
    markers.List().PushBack(std::unique_ptr<MarkerEntity>(shown));
    const TimedValue fadeIn = shown->alpha;
    Invoke(Entry(23, 0, 3200, 3201));
    EXPECT_TRUE(shown->fadingOut);
    EXPECT_EQ(shown->alpha.endMs - shown->alpha.startMs, 200);
    EXPECT_EQ(shown->alpha.targetValue, 0.0f);
    EXPECT_EQ(shown->alpha.startValue, fadeIn.Linear(shown->alpha.startMs)) << "from the opacity it had then";
    const TimedValue fade = shown->alpha;
    Invoke(Entry(23, 0, 3000, 3001));
    EXPECT_EQ(shown->alpha.startMs, fade.startMs);
    EXPECT_EQ(shown->alpha.startValue, fade.startValue);
    EXPECT_EQ(host.destination.x, 3000 * 512 + 256);
    markers.List().Clear();
    SceneNodeRegistry::Destroy();

    // No local player: walk and face do nothing; a walk source other than 0 or 1 neither.
    Invoke(Entry(23, 2, 1, 1));
    EXPECT_EQ(host.destination.x, 3000 * 512 + 256);
    host.localPlayer = nullptr;
    Invoke(Entry(23, 0, 1, 1));
    Invoke(Entry(60, 0, 1, 1));
    EXPECT_EQ(host.destination.x, 3000 * 512 + 256);
}

TEST_F(MinimenuActionPackets, MapElementOptionsRunTheirTriggersAndSendNothing)
{
    Invoke(Entry(1010, 44, 9, 0));
    Invoke(Entry(1008, 45, 8, 0));
    EXPECT_EQ(scripts.triggers, (std::vector<Trigger>{{12, 44, 9}, {10, 45, 8}}));
    EXPECT_EQ(menu.CrossKind(), 0) << "map element options show no cross";
}

TEST_F(MinimenuActionPackets, TheFieldFormsAsTheTableGivesThem)
{
    // B3 B2 B1 B0 = 11 22 33 44: int M1 gives B2 B3 B0 B1, int M2 B1 B0 B3 B2.
    struct Case {
        FieldForm form;
        int32_t value;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Case> cases = {
        {FieldForm::IntM1, 0x11223344, {0x22, 0x11, 0x44, 0x33}}, {FieldForm::IntM2, 0x11223344, {0x33, 0x44, 0x11, 0x22}},
        {FieldForm::Int, 0x11223344, {0x11, 0x22, 0x33, 0x44}},  {FieldForm::ShortA, 3200, {0x0C, 0x00}},
        {FieldForm::Short, 3200, {0x0C, 0x80}},                   {FieldForm::ShortLE, 5, {0x05, 0x00}},
        {FieldForm::ShortLEA, 5, {0x85, 0x00}},                   {FieldForm::ByteAdd, 3, {0x83}},
        {FieldForm::ByteSub, 1, {0x7F}},                          {FieldForm::ByteNeg, 1, {0xFF}},
        {FieldForm::Byte, 300, {0x2C}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EncodeField(out, c.form, c.value);
        EXPECT_EQ(out, c.bytes) << int(c.form);
    }
    // Every layout writes the bytes of its packet's fixed size.
    for (const MinimenuAction& a : MinimenuActions()) {
        if (a.m_opcode < 0) continue;
        EXPECT_EQ(int32_t(LayoutBytes(a.m_layout)), FindClientPacket(a.m_opcode)->m_size) << a.m_id;
    }
    EXPECT_EQ(LayoutBytes(MinimenuLayout::MinimapWalk), 18u);
    EXPECT_EQ(FindClientPacket(115)->m_size, 18);
}

}  // namespace
}  // namespace mrv
