// The interface-manager instructions over the component fixture's interfaces: options performed
// through the option hook, the click and close packets at the loopback game server, the
// attachments a script opens and closes, the open-interface list, and the manager's target,
// flag, cursor, drag and tooltip state.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/TargetAttachments.h"

namespace mrv {
namespace {

using namespace test;

// The fixture's host with a connection, a screen, the test's script system and main state 30.
class LinkedHost final : public IInterfaceHost {
public:
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = 800;
        height = 600;
        return true;
    }
    int32_t MainState() const override { return 30; }
    IScriptRunner* Scripts() const override { return scripts; }
    std::shared_ptr<ServerConnection> OpConnection() const override { return connection; }
    std::shared_ptr<ServerConnection> WorldConnection() const override { return connection; }
    ScreenRenderer* Screen() const override { return screen; }

    IScriptRunner* scripts = nullptr;
    std::shared_ptr<ServerConnection> connection;
    ScreenRenderer* screen = nullptr;
};

class ManagerRun : public ComponentRun {
public:
    ManagerRun()
    {
        host.scripts = system.get();
        host.screen = &screen;
        manager->SetHost(&host);
    }
    ~ManagerRun() override { manager->SetHost(nullptr); }
    ManagerRun(const ManagerRun&) = delete;
    ManagerRun& operator=(const ManagerRun&) = delete;

    int32_t One(const std::string& script)
    {
        const InstructionResult r = Run(script + "return\n");
        ExpectEnded(r, script.substr(0, 60));
        EXPECT_EQ(r.ints.size(), 1u) << script.substr(0, 60);
        return r.ints.empty() ? -99 : r.ints[0];
    }

    LinkedHost host;
    ScreenRenderer screen{nullptr, nullptr, nullptr, nullptr, nullptr};
};

const std::string kTextId = P(Packed(kMain, kText));

TEST(InterfaceManagerOps, OptionsReachTheOptionHookAndAChildPastTheLastFails)
{
    ManagerRun run;
    // The option hook (38) writes "hit" as the option text of the option index it is given.
    run.AddScript(700, "script \"op\"\nlocals int 1 string 1\nargs int 1 string 1\npush_string_local 0\n"
                       "push_int_local 0\n" + kTextId + Op(1074) + "return\n");
    ExpectEnded(run.Run(P(700) + P(int32_t(0x80000004u)) + S("hit") + S("is") + kTextId + Op(230) + "return\n"),
                "bind hook 38");
    const struct {
        int32_t opcode;
        size_t option;
    } options[] = {{232, 1}, {8, 2}, {374, 3}, {997, 4}, {1474, 5}, {928, 6}, {1508, 7}, {1015, 8}, {837, 9}, {1432, 10}};
    for (const auto& o : options) {
        run.At(kText).opTexts.clear();
        ExpectEnded(run.Run(kTextId + P(-1) + Op(o.opcode) + "return\n"), "option " + std::to_string(o.option));
        std::vector<std::string> expected(o.option);
        expected.back() = "hit";
        EXPECT_EQ(run.At(kText).opTexts, expected) << "opcode " << o.opcode;
    }
    run.At(kText).opTexts.clear();
    ExpectFailed(run.Run(kTextId + P(64256) + Op(374) + "return\n"), "child 64256");
    // A component that is not there performs nothing and the run goes on.
    ExpectEnded(run.Run(P(Packed(kMain, 5)) + P(-1) + Op(374) + "return\n"), "empty slot");
    EXPECT_TRUE(run.At(kText).opTexts.empty());
}

std::vector<std::string> RecvLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> seen;
    for (const std::string& l : lines)
        if (l.rfind("world recv ", 0) == 0) seen.push_back(l);
    return seen;
}

// Packet 21 carries the child index (high byte, low byte + 128) and the packed id; packet 77 is
// empty. The log line "world recv OP LEN HEX" shows what arrived.
TEST(InterfaceManagerOps, TheClickGoesOnceWhilePendingAndTheKindZeroCloseSendsItsEmptyPacket)
{
    GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\n"));
    RecordingDispatcherHost dispatcherHost;
    PacketDispatcher dispatcher(dispatcherHost);
    ManagerRun run;
    run.groups.groups.resize(201);
    run.groups.groups[200] = run.groups.groups[kLooks];
    run.host.connection = dispatcher.World();
    run.host.connection->Connect("127.0.0.1", server.WorldPort());
    ASSERT_TRUE(run.host.connection->IsConnected());
    const uint32_t seed[4] = {1, 2, 3, 4};
    run.host.connection->InstallSessionCiphers(seed);
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4"));

    const std::string id = P(0x00C80005);
    ExpectEnded(run.Run(id + Op(1131) + id + Op(1131) + "return\n"), "two clicks");
    ASSERT_TRUE(run.manager->PendingClickComponent());
    // The active form finds the click still pending too.
    ExpectEnded(run.Run(Select(0x00C80005) + Op(1609) + "return\n"), "active click");
    ExpectFailed(run.Run(P(Packed(kMain, 5)) + Op(1131) + "return\n"), "a click without a component");
    ExpectEnded(run.Run(Op(270) + "return\n"), "close kind 0");
    EXPECT_FALSE(run.manager->PendingClickComponent()) << "the close releases the pending click";
    ASSERT_TRUE(run.host.connection->FlushSendQueue());
    const std::vector<std::string> expected = {"world recv 21 6 FF7F00C80005", "world recv 77 0"};
    server.WaitForLog([&](const std::vector<std::string>& lines) { return RecvLines(lines).size() >= 2; });
    EXPECT_EQ(RecvLines(server.LogLines()), expected);
}

TEST(InterfaceManagerOps, ScriptAttachmentsOpenCloseAndListWithTheServersOwn)
{
    ManagerRun run;
    const int32_t container = Packed(kMain, kContainer);
    const int32_t box = Packed(kMain, kBox);
    EXPECT_EQ(run.One(Op(695)), 0) << "no root, no attachment";
    ExpectEnded(run.Run(P(container) + P(kUnnamed) + Op(751) + "return\n"), "open under the container");
    const std::shared_ptr<InterfaceAttachment> opened = run.manager->FindAttachment(container);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->m_kind, 3);
    EXPECT_EQ(opened->m_fromScript, 1);
    EXPECT_EQ(opened->m_state, 0);
    EXPECT_EQ(opened->m_interfaceId, kUnnamed);

    // The server's attachment (kind 0) under the box.
    ASSERT_TRUE(run.manager->OpenSubInterface(MakePlainAttachment(kLooks, box, 0), false));
    EXPECT_EQ(run.One(Op(695)), 2);
    std::vector<int32_t> listed = {run.One(P(0) + Op(236)), run.One(P(1) + Op(236))};
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<int32_t>{kUnnamed, kLooks}));
    EXPECT_EQ(run.One(P(2) + Op(236)), -1);

    for (int32_t opcode : {120, 1306}) {
        EXPECT_EQ(run.One(P(container) + P(kUnnamed) + Op(opcode)), 1) << opcode;
        EXPECT_EQ(run.One(P(container) + P(kLooks) + Op(opcode)), 0) << opcode;
    }
    EXPECT_EQ(run.One(P(box) + Op(445)), 1);
    EXPECT_EQ(run.One(P(Packed(kMain, kText)) + Op(445)), 0);

    // The script's close leaves the server's attachment open.
    ExpectEnded(run.Run(P(box) + Op(93) + "return\n"), "close under the box");
    EXPECT_EQ(run.One(P(box) + Op(445)), 1);
    ExpectEnded(run.Run(P(container) + Op(93) + "return\n"), "close under the container");
    EXPECT_EQ(run.One(P(container) + Op(445)), 0);
    EXPECT_FALSE(run.manager->FindAttachment(container));

    // A closing attachment still counts but is attached no more.
    run.manager->FindAttachment(box)->m_state = 2;
    EXPECT_EQ(run.One(P(box) + P(kLooks) + Op(120)), 0);
    EXPECT_EQ(run.One(P(box) + Op(445)), 0);
    EXPECT_EQ(run.One(Op(695)), 1);

    // With a root the root comes first.
    run.manager->SetRootInterfaceId(kMain);
    EXPECT_EQ(run.One(Op(695)), 2);
    EXPECT_EQ(run.One(P(0) + Op(236)), kMain);
    EXPECT_EQ(run.One(P(1) + Op(236)), kLooks);

    // Under a parent that names no component the run goes on (only the option instructions
    // fail): the attachment is kept, not laid out, and the instruction after it runs.
    for (const int32_t parent : {Packed(kMain, 5), -1}) {
        EXPECT_EQ(run.One(P(parent) + P(kUnnamed) + Op(751) + P(parent) + Op(445)), 1) << parent;
        const std::shared_ptr<InterfaceAttachment> kept = run.manager->FindAttachment(parent);
        ASSERT_TRUE(kept) << parent;
        EXPECT_EQ(kept->m_kind, 3);
        EXPECT_EQ(kept->m_interfaceId, kUnnamed);
    }
}

TEST(InterfaceManagerOps, TargetModeFlagCursorDragAndTooltipState)
{
    ManagerRun run;
    EXPECT_EQ(run.One(Op(39)), 0);
    ExpectEnded(run.Run(kTextId + P(-1) + Op(1080) + "return\n"), "enter target mode");
    EXPECT_EQ(run.One(Op(39)), 1);
    EXPECT_EQ(run.manager->TargetComponentId(), Packed(kMain, kText));
    ExpectEnded(run.Run(P(Packed(kMain, 5)) + P(-1) + Op(1080) + "return\n"), "no component: nothing changes");
    EXPECT_EQ(run.manager->TargetComponentId(), Packed(kMain, kText));
    ExpectEnded(run.Run(Op(1390) + "return\n"), "leave");
    EXPECT_EQ(run.One(Op(39)), 0);

    ExpectEnded(run.Run(P(1) + Op(1049) + "return\n"), "flag 1");
    EXPECT_TRUE(run.manager->WorldViewWanted());
    ExpectEnded(run.Run(P(2) + Op(1049) + "return\n"), "flag 2");
    EXPECT_FALSE(run.manager->WorldViewWanted());
    EXPECT_TRUE(run.manager->WorldViewWantedLatch()) << "2 leaves the latched flag";
    run.manager->OnMainStateChange(30, 10);
    EXPECT_FALSE(run.manager->WorldViewWantedLatch()) << "the login screen clears it";
    // The latch the loading message waits for is the one the instruction sets again.
    ExpectEnded(run.Run(P(2) + Op(1049) + "return\n"), "flag 2 after the login screen");
    EXPECT_FALSE(run.manager->WorldViewWantedLatch());
    ExpectEnded(run.Run(P(1) + Op(1049) + "return\n"), "flag 1 after the login screen");
    EXPECT_TRUE(run.manager->WorldViewWantedLatch());

    EXPECT_EQ(run.One(Op(912)), -1);
    EXPECT_EQ(run.One(Op(1267)), -1) << "the default cursor";
    run.manager->UpdateCursor(77);
    EXPECT_EQ(run.One(Op(1267)), 77);

    ExpectEnded(run.Run(Op(1598) + "return\n"), "drag started");
    EXPECT_TRUE(run.manager->DragStarted());
    ExpectEnded(run.Run(Op(817) + "return\n"), "drag cleared");
    EXPECT_FALSE(run.manager->DragStarted());
    EXPECT_EQ(run.One(Op(187)), 0);
    run.manager->SetDragSource(run.main->slots[kText].component, false, false, 0.0f, 0.0f);
    EXPECT_EQ(run.One(Op(187)), 1);
    EXPECT_EQ(run.One(Op(646)), 0);
    ExpectEnded(run.Run(Op(1132) + "return\n"), "mouse tracking reset");
    EXPECT_EQ(run.One(Op(646)), 0);

    std::string pushes;
    for (int32_t v = 1; v <= 11; ++v) pushes += P(v * 10);
    ExpectEnded(run.Run(pushes + Op(1584) + "return\n"), "tooltip box");
    EXPECT_EQ(run.screen.Tooltip().Settings(),
              (std::array<int32_t, 11>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}));
    ExpectFailed(run.Run(P(1) + P(2) + Op(1584) + "return\n"), "eleven values wanted");
}

// 912 answers the world view of the root: registered by the input pass of a frame's last tick,
// dropped when another root is set or everything closes.
TEST(InterfaceManagerOps, TheRootBoundComponentIsTheWorldViewTheRootsLastTickRegistered)
{
    ManagerRun run;
    InterfaceManager& manager = *run.manager;
    const int32_t view = Packed(kWorldRoot, kWorldViewIndex);
    const struct {
        std::function<void()> step;
        int32_t expected;
        const char* what;
    } steps[] = {
        {[] {}, -1, "no root"},
        {[&] { manager.SetRootInterfaceId(kWorldRoot); }, -1, "root wanted, not loaded"},
        {[&] { manager.Update(false); }, -1, "loaded; a tick before the frame's last registers nothing"},
        {[&] { manager.Update(true); }, view, "the frame's last tick"},
        {[&] { manager.SetRootInterfaceId(kMain); }, -1, "another root set"},
        {[&] { manager.Update(true); }, -1, "a root without a world view"},
        {[&] {
             manager.SetRootInterfaceId(kWorldRoot);
             manager.Update(true);
         },
         view, "the world root again"},
        {[&] { manager.CloseAll(); }, -1, "everything closed"},
    };
    for (const auto& s : steps) {
        s.step();
        EXPECT_EQ(run.One(Op(912)), s.expected) << s.what;
    }
}

// The run ends and is reported as an opcode without a handler is: "S <script> <opcode>".
TEST(InterfaceManagerOps, EndWithNoHandlerEndsTheRunAsAMissingHandlerDoes)
{
    ManagerRun run;
    const InstructionResult ended = run.Run(P(5) + Op(165) + P(6) + "return\n");
    EXPECT_EQ(ended.ints, (std::vector<int32_t>{5})) << "nothing after it ran";
    EXPECT_EQ(ended.reports, (std::vector<std::string>{"S 1 165"}));
}

}  // namespace
}  // namespace mrv
