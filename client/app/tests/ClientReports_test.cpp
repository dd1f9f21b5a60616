// The reports to the game server, the pointer recorders and the list and channel senders of a
// real application in the world state, read back from the loopback game server's log (its own
// decoding table). Time is the frame clock, set by the tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/window/OpenGLView.h"
#include "app/window/Window.h"
#include "client/app/ClientApp.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/WorldViewModule.h"
#include "client/state/GroupRecords.h"
#include "client/state/GroupSlots.h"
#include "client/state/KeyedValueStore.h"
#include "client/state/tests/VarTestSupport.h"
#include "client/app/GameClient.h"
#include "client/ui/InterfaceManager.h"
#include "core/time/FrameClock.h"
#include "platform/Video.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

// Each test file opens the application through an access class of its own.
namespace {
struct ClientReportsTag {};
}  // namespace

template <>
class ClientAppTestAccessT<ClientReportsTag> {
public:
    static ClientServices& Services(ClientApp& a) { return *a.m_ClientServices; }
    static TypedListHolder& Lists(ClientApp& a) { return *a.m_TypedListHolder; }
    static ChatChannelModule& Channels(ClientApp& a) { return *a.m_ChatChannelModule; }
    static WorldViewModule& WorldView(ClientApp& a) { return static_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static InterfaceManager& Interfaces(ClientApp& a) { return *a.m_InterfaceManager; }
};
namespace {
using ClientReportsAccess = ClientAppTestAccessT<ClientReportsTag>;
}  // namespace

namespace {

using test::GameServerProcess;
using test::Int;

constexpr uint64_t kStart = 100000;

std::string Hex(const std::string& bytes)
{
    static const char* const kDigits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

class ClientReportsTest : public test::VarDefinitionsTest {
protected:
    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        TickEntityRefs::Destroy();
        FrameClock::Reset();
        At(kStart);
        ASSERT_TRUE(server.Start(WorldScript()));
        auto device = std::make_unique<test::NullDevice>();
        device->renderWidth = 1280;
        device->renderHeight = 720;
        app = std::make_unique<ClientApp>(std::move(device));
        Args args;
        args.Append("/opt/morvath/morvath");
        args.Append("5");
        args.Append("0");
        app->GetLaunchParameters().Parse(args);
        ASSERT_NE(app->CreateServerSelection(), nullptr);
        app->CreateSubsystems();
        world = app->GetPacketDispatcher()->World();
        world->Connect("127.0.0.1", server.WorldPort());
        for (int i = 0; i < 20000 && world->IsConnecting(); ++i) usleep(500);
        ASSERT_TRUE(world->IsConnected());
        const uint32_t key[4] = {1, 2, 3, 4};
        world->InstallSessionCiphers(key);
        // The server reads ciphered packets only once its script has taken the seed.
        ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4", 20000));
        services = &ClientReportsAccess::Services(*app);
        app->SetMainState(MainState::InWorld);
    }
    void TearDown() override
    {
        app.reset();
        TickEntityRefs::Destroy();
        FrameClock::Reset();
        test::VarDefinitionsTest::TearDown();
    }

    // The world listener's script: the seed, then what a test has the server send.
    virtual std::string WorldScript() const { return "seed 1 2 3 4\n"; }

    static void At(uint64_t ms) { FrameClock::UpdateAt(ms * 1000000u); }

    void Flush()
    {
        for (int i = 0; i < 10000 && world->QueuedPackets() > 0; ++i) ASSERT_TRUE(world->FlushSendQueue());
        ASSERT_EQ(world->QueuedPackets(), 0u);
    }

    // Sends a packet no report uses and waits until the server logged it: every packet queued
    // before it has then been logged too.
    void Settle()
    {
        auto marker = OutgoingPacket::Create(ClientPacketTable[6], ClientPacketTable[6].m_size, world->OutCipher());
        marker->WriteU32(0xC0FFEE00u + ++m_markers);
        world->QueuePacket(marker);
        Flush();
        char line[64];
        std::snprintf(line, sizeof line, "world recv 6 4 %08X", 0xC0FFEE00u + m_markers);
        ASSERT_TRUE(server.WaitForLine(line, 20000)) << line;
    }

    // The decoded lines of client packet op, without the listener and packet prefix.
    std::vector<std::string> Decoded(int op)
    {
        std::vector<std::string> out;
        const std::string prefix = "world client " + std::to_string(op) + " ";
        for (const std::string& line : server.LogLines()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }
    // The "recv" lines of op: "LEN HEX".
    std::vector<std::string> Received(int op)
    {
        std::vector<std::string> out;
        const std::string prefix = "world recv " + std::to_string(op) + " ";
        for (const std::string& line : server.LogLines()) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    GameServerProcess server;
    std::unique_ptr<ClientApp> app;
    std::shared_ptr<ServerConnection> world;
    ClientServices* services = nullptr;
    uint32_t m_markers = 0;
};

TEST_F(ClientReportsTest, WindowStatusOnEnteringTheWorldAndOnAModeChange)
{
    Settle();
    EXPECT_EQ(Received(66), (std::vector<std::string>{"6 02050002D000"})) << "mode 2, the device's 1280 x 720";

    ClientReportSources& s = services->Sources();
    s.renderSize = [](int32_t& w, int32_t& h) {
        w = 1024;
        h = 768;
    };
    s.antialiasingMode = [] { return 2; };
    int32_t mode = 2;
    s.hasWindow = [] { return true; };
    s.windowFocused = [] { return true; };
    s.windowMode = [&] { return mode; };
    services->SendInWorldReports();  // mode 2 as recorded: nothing
    mode = 3;
    services->SendInWorldReports();
    services->SendInWorldReports();  // recorded now: once
    Settle();
    EXPECT_EQ(Decoded(66), (std::vector<std::string>{"window-status mode=2 width=1280 height=720 antialiasing=0",
                                                     "window-status mode=3 width=1024 height=768 antialiasing=2"}));
    EXPECT_EQ(services->lastWindowMode, 3);

    // The status record of the error report holds the same mode and the antialiasing flag.
    PacketT record;
    app->GetInfoSource().WriteStatusRecord(record);
    ASSERT_GE(record.position, 5u);
    EXPECT_EQ(record.Data()[3], 1) << "antialiasing mode 2 is on";
    EXPECT_EQ(record.Data()[4], 3) << "the alternate mode";
    s.antialiasingMode = nullptr;
    app->GetInfoSource().WriteStatusRecord(record);
    EXPECT_EQ(record.Data()[3], 0) << "no preference: off";
}

TEST_F(ClientReportsTest, FocusAndWindowModeComeFromTheApplicationWindow)
{
    std::string error;
    ASSERT_TRUE(platform::InitVideo(&error)) << error;
    SystemInitParams params;
    params.width = 320;
    params.height = 200;
    app->CreateWindow(params);
    const std::shared_ptr<OpenGLView> view = app->GetView();
    ASSERT_NE(view, nullptr);

    view->SetFocused(true);
    services->SendInWorldReports();  // focused, as recorded at start: nothing
    view->SetFocused(false);
    view->SetFocused(true);
    services->SendInWorldReports();  // lost and regained between two ticks: nothing
    view->SetFocused(false);
    services->SendInWorldReports();
    services->SendInWorldReports();
    view->SetFocused(true);
    services->SendInWorldReports();
    Settle();
    EXPECT_EQ(Received(55), (std::vector<std::string>{"1 00", "1 01"}));
    EXPECT_EQ(Decoded(66), (std::vector<std::string>{"window-status mode=2 width=1280 height=720 antialiasing=0"}))
        << "a window in neither mode: 2, as recorded on entering the world";

    // The window's own mode: its full-screen flag gives 3, a full-screen size in its view (as
    // the full-screen resolution step writes it) 1, over the flag.
    Window* window = app->GetWindow();
    ASSERT_NE(window, nullptr);
    window->SetFullScreenFlag(true);
    services->SendInWorldReports();
    view->m_fullScreenWidth = 1920;
    view->m_fullScreenHeight = 1080;
    services->SendInWorldReports();
    view->m_fullScreenWidth = 0;
    view->m_fullScreenHeight = 0;
    window->SetFullScreenFlag(false);
    services->SendInWorldReports();
    Settle();
    EXPECT_EQ(Decoded(66), (std::vector<std::string>{"window-status mode=2 width=1280 height=720 antialiasing=0",
                                                     "window-status mode=3 width=1280 height=720 antialiasing=0",
                                                     "window-status mode=1 width=1280 height=720 antialiasing=0",
                                                     "window-status mode=2 width=1280 height=720 antialiasing=0"}));
    PacketT record;
    window->SetFullScreenFlag(true);
    app->GetInfoSource().WriteStatusRecord(record);
    ASSERT_GE(record.position, 5u);
    EXPECT_EQ(record.Data()[4], 3) << "the error report's status record";
    window->SetFullScreenFlag(false);
    app->DestroyWindow();
}

TEST_F(ClientReportsTest, KeyTimingFocusCameraAndPreferences)
{
    ClientReportSources& s = services->Sources();
    std::vector<KeyDownEvent> keys;
    s.keyDownEvents = [&](std::vector<KeyDownEvent>& out) {
        out = keys;
        keys.clear();
    };
    bool focused = true;
    s.hasWindow = [] { return true; };
    s.windowFocused = [&] { return focused; };
    bool cameraMoved = false;
    s.takeMovedCamera = [&](std::array<double, 4>& q) {
        if (!cameraMoved) return false;
        q = {0, 0, 0, 1};
        return true;
    };

    // Auto-repeats alone send nothing; the first press after a long pause carries the cap.
    keys = {{30, true, kStart}, {31, true, kStart + 5}};
    services->SendInWorldReports();
    keys = {{30, true, 20000000}, {44, false, 20000010}, {45, false, 20000110}, {46, true, 20000111}};
    services->SendInWorldReports();
    keys = {{47, false, 20000105}};  // earlier than the last press: the cap too
    services->SendInWorldReports();

    // Focus lost and regained within one tick is never seen; a loss across a tick is.
    focused = false;
    focused = true;
    services->SendInWorldReports();
    focused = false;
    services->SendInWorldReports();
    services->SendInWorldReports();

    // The camera along +z, moving on every tick, reports at most once per 20 ticks.
    cameraMoved = true;
    for (int tick = 0; tick < 45; ++tick) services->SendInWorldReports();
    cameraMoved = false;

    // Preferences: none while the flag is set; once each time the auto-setup clears it.
    services->SendInWorldReports();
    services->preferencesSent = false;
    services->SendInWorldReports();
    services->SendInWorldReports();
    services->preferencesSent = false;
    services->SendInWorldReports();
    Settle();

    EXPECT_EQ(Decoded(1), (std::vector<std::string>{"key-timing keys=44:16777215,45:100",
                                                    "key-timing keys=47:16777215"}));
    EXPECT_EQ(services->lastKeyPressTime, 20000105u);
    EXPECT_EQ(Received(55), (std::vector<std::string>{"1 00"}));
    EXPECT_EQ(Received(56), (std::vector<std::string>(3, "4 00040000"))) << "ticks 1, 21 and 41 of 45";
    const std::vector<std::string> prefs = Received(4);
    ASSERT_EQ(prefs.size(), 2u);
    // The one encoder's block; without preferences its option fields are 0.
    const PacketT block = Preferences::EncodeForServer(nullptr);
    std::string hex;
    for (size_t i = 0; i < block.position; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", block.Data()[i]);
        hex += digits;
    }
    EXPECT_EQ(prefs[0], "58 " + hex);
    EXPECT_EQ(prefs[1], prefs[0]);
}

TEST_F(ClientReportsTest, KeyPressesOfTheGameKeyboardReachTheKeyTimingPacketThroughTheInterfaceUpdate)
{
    // A (key value 0, game key 48) at 100000 ms, held on as an auto-repeat at 100040, released;
    // S (key value 1, game key 49) at 100100. The tick's interface update takes the presses from
    // the game client's keyboard and the in-world reports send them: 100000 since the start
    // (time 0), then 100; the auto-repeat is left out.
    GameClient* client = app->GetGameClient();
    ASSERT_NE(client, nullptr);
    InterfaceManager& interfaces = ClientReportsAccess::Interfaces(*app);
    client->keyboard.OnKeyDown(0);
    At(kStart + 40);
    client->keyboard.OnKeyDown(0);
    client->keyboard.OnKeyUp(0);
    At(kStart + 100);
    client->keyboard.OnKeyDown(1);
    client->keyboard.OnKeyUp(1);
    interfaces.Update(true);
    services->SendInWorldReports();
    // The next tick's update holds no presses: nothing more is sent.
    interfaces.Update(true);
    services->SendInWorldReports();
    Settle();
    EXPECT_EQ(Decoded(1), (std::vector<std::string>{"key-timing keys=48:100000,49:100"}));
}

// The world view drawn by the interface frames: the world-entry report (packet 59) goes once,
// after the first frame drawn after loading, with the low 32 bits of the time since the entry.
TEST_F(ClientReportsTest, WorldEntryReportAfterTheFirstFrameDrawnAfterLoading)
{
    WorldViewModule& view = ClientReportsAccess::WorldView(*app);
    InterfaceManager& interfaces = ClientReportsAccess::Interfaces(*app);
    // The detached view draws without camera targets.
    view.ResetCamera(true);
    view.ToggleDetachedView();
    ASSERT_TRUE(view.IsDetached());
    view.m_entryReportPending = true;
    view.m_entryStartMs = 0x300000000ull + kStart - 250;
    view.m_loading = true;

    At(kStart + 1000);
    app->Render(0.0f, 0.0f);
    EXPECT_TRUE(interfaces.worldViewDrawn);
    Settle();
    EXPECT_TRUE(Received(59).empty());

    view.m_loading = false;
    At(kStart + 1500);
    app->Render(0.0f, 0.0f);
    At(kStart + 1520);
    app->Render(0.0f, 0.0f);
    Settle();
    // 1500 + 250 ms since the entry's low 32 bits.
    EXPECT_EQ(Received(59), (std::vector<std::string>{"4 000006D6"}));
    EXPECT_EQ(Decoded(59), (std::vector<std::string>{"world-entry elapsed=1750"}));
    EXPECT_FALSE(view.m_entryReportPending);

    // Outside the world nothing is drawn.
    app->SetMainState(MainState::LoginScreen);
    view.m_entryReportPending = true;
    app->Render(0.0f, 0.0f);
    EXPECT_FALSE(interfaces.worldViewDrawn);
    EXPECT_TRUE(view.m_entryReportPending);
}

TEST_F(ClientReportsTest, WorldEntryReportIsDroppedWhileTheWorldConnectionIsNotConnected)
{
    WorldViewModule& view = ClientReportsAccess::WorldView(*app);
    view.ResetCamera(true);
    view.ToggleDetachedView();
    ASSERT_TRUE(view.IsDetached());
    Settle();
    world->Close();
    ASSERT_FALSE(world->IsConnected());
    view.m_entryReportPending = true;
    view.m_entryStartMs = kStart;
    view.m_loading = false;
    At(kStart + 10);
    app->Render(0.0f, 0.0f);
    EXPECT_FALSE(view.m_entryReportPending);
    EXPECT_EQ(world->QueuedPackets(), 0u);
    EXPECT_TRUE(Received(59).empty());
}

TEST(CameraAngles, OrientationsToTurns)
{
    const struct {
        const char* name;
        std::array<double, 4> q;
        int32_t yaw, pitch;
    } cases[] = {
        {"+z", {0, 0, 0, 1}, 0, 0},
        // A quarter turn about y: the view along +x.
        {"+x", {0, 0.7071067811865476, 0, 0.7071067811865476}, 512, 0},
        // Half a turn about y: along -z.
        {"-z", {0, 1, 0, 0}, 1024, 0},
        // Looking up by 30 degrees (a turn of -30 degrees about x takes +z up).
        {"up 30", {-0.25881904510252074, 0, 0, 0.9659258262890683}, 0, 170},
        // Turns of 5184 and 5776 16384ths about y, on the boundary of their 16384ths: the
        // angle times (16384 / 2 pi) truncates to the boundary (python3 reference), the angle
        // times 16384, then divided, one below.
        {"5184", {0, 0.8382247055393447, 0, 0.5453249884458613}, 648, 0},
        {"5776", {0, 0.8945994856172367, 0, 0.4468688401906934}, 722, 0},
    };
    for (const auto& c : cases) {
        const CameraAngles a = CameraAnglesOf(c.q);
        EXPECT_EQ(a.yaw, c.yaw) << c.name;
        EXPECT_EQ(a.pitch, c.pitch) << c.name;
    }
}

TEST_F(ClientReportsTest, KeyedValueAcknowledgementAndPing)
{
    ClientReportSources& s = services->Sources();
    bool ackPending = true;
    s.keyedValueAckPending = [&](uint32_t& value) {
        value = 0x0102A0B0;
        return ackPending;
    };
    s.clearKeyedValueAck = [&] { ackPending = false; };
    services->SendKeyedValueAck();
    services->SendKeyedValueAck();

    int restarts = 0;
    int32_t roundTrip = -1;
    int32_t fps = 60;
    s.pingServiceExists = [] { return true; };
    s.pingsSucceeded = [] { return true; };
    s.restartPings = [&] { ++restarts; };
    s.worldRoundTrip = [&] { return roundTrip; };
    s.framesPerSecond = [&] { return fps; };
    GameClient& client = *app->GetGameClient();
    services->SendPingReport();  // the clock is past 0: a cycle starts
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(client.nextPingTime, kStart + 30000);
    EXPECT_TRUE(client.pingDue);
    services->SendPingReport();  // no measurement yet: still pending
    EXPECT_TRUE(client.pingDue);
    roundTrip = 37;
    services->SendPingReport();
    EXPECT_FALSE(client.pingDue);
    services->SendPingReport();  // reported: nothing until the next cycle
    At(kStart + 30001);
    fps = 300;
    services->SendPingReport();
    EXPECT_EQ(restarts, 2);
    services->SendPingReport();
    Settle();

    EXPECT_EQ(Decoded(82), (std::vector<std::string>{"keyed-ack value=16949424"}));
    EXPECT_EQ(Decoded(108), (std::vector<std::string>{"ping rtt=37 fps=68 zero=0", "ping rtt=37 fps=129 zero=0"}));
}

TEST_F(ClientReportsTest, ClientVariablesGoInBatchesAtLeastASecondApart)
{
    test::DecodedVarTypes types;
    std::vector<VarTypeRef> vars;
    for (int32_t i = 0; i < 300; ++i) vars.push_back(types.Add("cvar_tracked_int", 2, 1000 + i));
    services->Sources().varTypes = [&types]() -> VarTypeSource* { return &types; };
    ClientVarDomain& domain = app->GetGameClient()->clientVars;
    for (int32_t i = 0; i < 300; ++i) domain.SetValue(vars[size_t(i)], Int(i));
    Settle();

    // More than 1,200 bytes queued: the batch is collected but waits.
    const auto filler = [&](size_t bytes) {
        auto p = OutgoingPacket::Create(ClientPacketTable[3], ClientPacketTable[3].m_size, world->OutCipher());
        p->BeginLength();
        const std::vector<uint8_t> zeros(bytes - 3);
        p->WriteBytes(zeros.data(), zeros.size());
        p->EndLength();
        world->QueuePacket(p);
    };
    filler(1201);
    services->SendClientVarBatch();
    EXPECT_EQ(world->QueuedPackets(), 1u);
    EXPECT_EQ(domain.Upload().Size(), 300u);
    EXPECT_EQ(domain.Upload().SentCount(), 0);
    Flush();

    // 600 bytes queued: the first packet ends where the next entry would pass 1,500 bytes.
    filler(600);
    services->SendClientVarBatch();
    EXPECT_EQ(domain.Upload().SentCount(), 150);
    EXPECT_EQ(domain.NextSendTime(), kStart + 1000);
    // An acknowledgement while entries are unsent keeps the batch.
    EXPECT_FALSE(domain.ClearAcknowledged());
    EXPECT_EQ(domain.Upload().Size(), 300u);
    Flush();
    At(kStart + 999);
    services->SendClientVarBatch();
    EXPECT_EQ(world->QueuedPackets(), 0u) << "not before a second has passed";
    At(kStart + 1000);
    services->SendClientVarBatch();
    EXPECT_EQ(domain.Upload().SentCount(), 300);
    Flush();
    At(kStart + 5000);
    services->SendClientVarBatch();
    EXPECT_EQ(world->QueuedPackets(), 0u) << "a fully sent batch waits for the acknowledgement";

    // The world login step: the unacknowledged batch goes again from its first entry.
    app->SetMainState(MainState(35));
    app->SetMainState(MainState::InWorld);
    EXPECT_EQ(domain.Upload().SentCount(), 0);
    Flush();  // the window status of the new entry
    services->SendClientVarBatch();
    Settle();

    const std::vector<std::string> batches = Decoded(92);
    ASSERT_EQ(batches.size(), 3u);
    const auto entries = [](int32_t from, int32_t count) {
        std::string hex;
        char entry[16];
        for (int32_t i = from; i < from + count; ++i) {
            std::snprintf(entry, sizeof entry, "%04X%08X", 1000 + i, i);
            hex += entry;
        }
        return hex;
    };
    EXPECT_EQ(batches[0], "var-batch last=0 entries=" + entries(0, 150));
    EXPECT_EQ(batches[1], "var-batch last=1 entries=" + entries(150, 150));
    // Alone on the connection a packet takes 250 entries: 4 + 6 x 249 <= 1,500 < 4 + 6 x 250.
    EXPECT_EQ(batches[2], "var-batch last=0 entries=" + entries(0, 250));
    const std::vector<std::string> sizes = Received(92);
    EXPECT_EQ(sizes[0].substr(0, 4), "901 ");
    EXPECT_EQ(sizes[2].substr(0, 5), "1501 ");

    // Once all is sent again, the acknowledgement empties the batch.
    At(kStart + 7000);
    services->SendClientVarBatch();
    EXPECT_TRUE(domain.ClearAcknowledged());
    EXPECT_TRUE(domain.Upload().Empty());
}

TEST_F(ClientReportsTest, MouseCaptureSamplesAndPresses)
{
    MouseCapture& mouse = app->GetGameClient()->mouse;
    MouseCaptureRecorder& recorder = services->MouseRecorder();
    mouse.OnMove(100, 50);
    recorder.FlushSamples();  // idle for more than 2 s: the first sample, six-byte form
    At(kStart + 20);
    mouse.OnMove(100, 50);  // the position last sent: skipped
    At(kStart + 61);
    mouse.OnMove(103, 48);
    recorder.FlushSamples();  // nothing waits and 2 s have not passed: no batch
    At(kStart + 2100);
    recorder.FlushSamples();

    // Presses: the first carries the cap, then the interval; one 40 s later the cap again.
    const uint64_t press = kStart + 3000;
    for (uint64_t t : {press, press + 100, press + 40100}) {
        At(t);
        mouse.OnLeftDown(7.9f, 70000.0f);
        recorder.FlushSamples();  // the press is due; no movement waits: no batch
        mouse.PopPress();         // the tick's end moves the click ring
    }
    Settle();

    EXPECT_EQ(Received(110), (std::vector<std::string>{"8 0000FFFF00320064", "4 010038DE"}));
    EXPECT_EQ(Decoded(110), (std::vector<std::string>{"moves mean=0 rest=0 count=1 samples=a:8191:100:50",
                                                      "moves mean=1 rest=0 count=1 samples=d:3:3:-2"}));
    EXPECT_EQ(Decoded(22), (std::vector<std::string>{"press x=7 y=65535 dt=32767 button=0",
                                                     "press x=7 y=65535 dt=100 button=0",
                                                     "press x=7 y=65535 dt=32767 button=0"}));
    EXPECT_EQ(recorder.LastPressTime(), press + 40100);
}

TEST(PointerSamples, CoordinatesTruncatedIntoTheSampleRange)
{
    const struct {
        float value;
        int32_t sample;
    } cases[] = {{12.7f, 12},     {-0.5f, 0},       {-1.0f, -1},     {-1.5f, -1},
                 {-1e9f, -1},     {65534.9f, 65534}, {65535.0f, 65534}, {70000.0f, 65534},
                 {INFINITY, 65534}, {-INFINITY, -1}, {NAN, -1}};
    for (const auto& c : cases) EXPECT_EQ(ClampSampleCoordinate(c.value), c.sample) << c.value;
}

TEST_F(ClientReportsTest, ASampleMoreThan8191TicksLaterKeepsTheSixByteFormReadable)
{
    MouseCapture& mouse = app->GetGameClient()->mouse;
    MouseCaptureRecorder& recorder = services->MouseRecorder();
    mouse.OnMove(10, 20);
    recorder.FlushSamples();
    // 200 s later: 10,000 ticks, more than the form's 13 bits hold; x beyond the range.
    At(kStart + 200000);
    mouse.OnMove(70000, 30);
    recorder.FlushSamples();
    Settle();
    EXPECT_EQ(Decoded(110), (std::vector<std::string>{"moves mean=0 rest=0 count=1 samples=a:8191:10:20",
                                                      "moves mean=0 rest=0 count=1 samples=a:8191:65534:30"}));
    EXPECT_EQ(Received(110).back(), "8 0000FFFF001EFFFE");
}

TEST_F(ClientReportsTest, ListenerRingsPressesAndBatches)
{
    ListenerPointerRecorder& recorder = services->ListenerRecorder();
    InputLayer& layer = app->GetInputLayer();
    // Eleven presses before a flush: the nine newest stay.
    for (int32_t i = 1; i <= 11; ++i) {
        const PointerListenerEvent e{i, 2 * i, 1, 3};
        EXPECT_TRUE(layer.extra20.Fire(&e));
    }
    EXPECT_EQ(recorder.PendingPresses(), 9u);
    for (int i = 0; i < 9; ++i) recorder.SendPendingPress();
    EXPECT_EQ(recorder.PendingPresses(), 0u);

    // A press 100 ms and one 40,000 ms after the previous.
    At(kStart + 100);
    const PointerListenerEvent second{5, 6, 0, 0};
    layer.extra20.Fire(&second);
    recorder.SendPendingPress();
    At(kStart + 40100);
    layer.extra20.Fire(&second);
    recorder.SendPendingPress();

    // -1 as the first sample, then 198 far apart: the batch stops before 246 bytes and the
    // sample in hand is dropped.
    const PointerListenerEvent offMap{-1, -1, 0, 9};
    layer.extra21.Fire(&offMap);
    for (int32_t i = 1; i <= 198; ++i) {
        const PointerListenerEvent e{200 * i, 5, 0, i};
        layer.extra21.Fire(&e);
    }
    EXPECT_EQ(recorder.PendingMoves(), 199u);
    At(kStart + 42200);
    recorder.FlushSamples();
    // 2 + 7 for the first sample, then 6 each (five-byte form and the extra byte): the 41st
    // sample starts at 243 < 245, the 42nd would start at 249.
    EXPECT_EQ(recorder.PendingMoves(), 199u - 41u - 1u);
    Settle();

    std::vector<std::string> presses = Decoded(93);
    ASSERT_EQ(presses.size(), 11u);
    for (int32_t i = 0; i < 9; ++i) {
        const int32_t n = i + 3;
        const std::string dt = i == 0 ? "65535" : "0";
        EXPECT_EQ(presses[size_t(i)], "listener-press dt=" + dt + " x=" + std::to_string(n) + " y=" +
                                          std::to_string(2 * n) + " code=125");
    }
    EXPECT_EQ(presses[9], "listener-press dt=100 x=5 y=6 code=128");
    EXPECT_EQ(presses[10], "listener-press dt=40000 x=5 y=6 code=128");

    const std::vector<std::string> batch = Received(105);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].substr(0, 4), "249 ");
    EXPECT_EQ(batch[0].substr(4, 2 * 9), "0000FFFF8000000009") << "ticks 8191 and the off-map marker";
    const std::vector<std::string> decoded = Decoded(105);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_NE(decoded[0].find("count=41 "), std::string::npos) << decoded[0];
    EXPECT_NE(decoded[0].find(",a:0:8000:5:e40"), std::string::npos) << decoded[0];

    // Without a connected world socket the listeners record nothing.
    world->Close();
    const PointerListenerEvent late{1, 1, 0, 0};
    EXPECT_FALSE(layer.extra20.Fire(&late));
    EXPECT_FALSE(layer.extra21.Fire(&late));
    EXPECT_EQ(recorder.PendingPresses(), 0u);
    EXPECT_EQ(recorder.PendingMoves(), 157u);
}

TEST_F(ClientReportsTest, ListAndChannelSenders)
{
    TypedListHolder& lists = ClientReportsAccess::Lists(*app);
    // The entries are the members of the group roster slots, the rank their value.
    GroupSlots& slots = *app->GetGroupSlots();
    const auto roster = [](std::vector<std::pair<int32_t, std::string>> entries) {
        auto record = std::make_shared<GroupRoster>();
        for (auto& [rank, name] : entries) {
            GroupRosterMember member;
            member.rank = rank;
            member.name = name;
            record->m_members.push_back(member);
        }
        return record;
    };
    slots.Roster(kPrimaryGroupSlot) =
        roster({{-1, "abc"}, {5, "opt"}, {-1, "caf\xC3\xA9"}, {-1, std::string(252, 'w')}, {-1, "a\xF0\x9F\x98\x80"}});
    lists.SendEntryText(0);
    lists.SendEntryText(1);  // rank 5: no text send
    lists.SendEntryText(2);
    lists.SendEntryText(3);  // 252 characters + 3: the length byte's limit
    lists.SendEntryText(4);  // a four-byte sequence is one character
    lists.SendEntryText(5);  // past the end
    lists.SendEntryText(-1);
    lists.SendEntryChoice(1, true);
    lists.SendEntryChoice(3, false);  // 252 characters + 4 do not fit the length byte
    EXPECT_FALSE(lists.SendListEntryText(false, 0)) << "no second roster";
    slots.Roster(kSecondaryGroupSlot) = roster({{-1, "z"}});
    EXPECT_TRUE(lists.SendListEntryText(false, 0));
    EXPECT_TRUE(lists.SendListEntryText(true, 0));

    ChatChannelModule& chat = ClientReportsAccess::Channels(*app);
    std::vector<std::pair<int32_t, std::string>> joinNotices, memberNotices;
    chat.Notifications()[1] = [&](int32_t type, const std::string& text) { joinNotices.push_back({type, text}); };
    chat.Notifications()[4] = [&](int32_t type, const std::string& text) { memberNotices.push_back({type, text}); };
    app->SetCurrentLanguage(LanguageTable::Get(4));
    chat.Join("");
    app->SetCurrentLanguage(LanguageTable::Get(1));
    chat.Join("");
    chat.Join("Gr\xC3\xBCn");
    chat.Kick("bob");  // not in a channel
    chat.ChannelName() = "room";
    chat.Kick("");
    chat.Kick("bob");
    chat.Leave();
    Settle();

    EXPECT_EQ(Received(15), (std::vector<std::string>{"6 000061626300", "7 0002636166E900",
                                                      "255 0003" + Hex(std::string(252, 'w')) + "00",
                                                      "5 0004613F00"}));
    EXPECT_EQ(Decoded(20), (std::vector<std::string>{"entry-choice index=1 flag=1 text=6F7074"}));
    EXPECT_EQ(Decoded(94), (std::vector<std::string>{"list-entry-text list=0 index=0 text=7A",
                                                     "list-entry-text list=1 index=0 text=616263"}));
    EXPECT_EQ(Received(50), (std::vector<std::string>{"5 4772FC6E00", "0"}));
    EXPECT_EQ(Received(17), (std::vector<std::string>{"4 626F6200"}));
    EXPECT_EQ(joinNotices, (std::vector<std::pair<int32_t, std::string>>{
                               {15, ""}, {15, "Der von dir gew\xC3\xBCnschte Chatraum existiert nicht."}}));
    EXPECT_EQ(memberNotices, (std::vector<std::pair<int32_t, std::string>>{
                                 {33, "Dieser Benutzer befindet sich nicht in diesem Chatraum."},
                                 {30, "Dieser Benutzer befindet sich nicht in diesem Chatraum."}}));
}

TEST(ListenerPointerRings, AWriterThreadNeverHandsTheReaderATornOrReorderedEntry)
{
    auto connection = std::make_shared<ServerConnection>();
    PointerRecorderContext context;
    context.worldConnection = [connection] { return connection; };
    context.clock = [] { return uint64_t(5); };
    ListenerPointerRecorder recorder(context, nullptr);
    // Enough events that the reader, stalled now and then, sees the writer lap the ring often.
    constexpr int32_t kEvents = 1000000;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int32_t i = 1; i <= kEvents; ++i) recorder.OnMove(PointerListenerEvent{i, -i, 0, i});
        written = true;
    });
    int32_t last = 0;
    int32_t taken = 0;
    bool consistent = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (consistent && std::chrono::steady_clock::now() < deadline) {
        const bool finished = written.load();
        PointerSample sample;
        if (!recorder.NextSample(sample)) {
            if (finished) break;
            continue;
        }
        // Every field of one entry comes from the same event, and events come in order.
        consistent = int32_t(sample.x) == sample.d && int32_t(sample.y) == -sample.d && sample.d > last;
        last = sample.d;
        ++taken;
    }
    writer.join();
    EXPECT_TRUE(consistent) << "entry " << last << " after " << taken;
    EXPECT_EQ(last, kEvents) << "the newest entry is never the one dropped";
    EXPECT_GE(taken, int32_t(ListenerPointerRecorder::kMoveSlots) - 1);
}

// The server sends two keyed-value packets, one at a time, and acknowledges the client
// variables once a batch came in: the game client's own ticks read them through the
// dispatcher into the keyed value store and the client-variable domain, and report back.
class ClientReportsTickTest : public ClientReportsTest {
protected:
    std::string WorldScript() const override
    {
        return "seed 1 2 3 4\n"
               "packet 26 010000000000\n"
               "wait-packet 6\n"
               "packet 26 020000000000\n"
               "wait-packet 92\n"
               "packet 133\n";
    }
    void Tick() { app->GetGameClient()->Update(++m_ticks, 1, true); }
    // Ticks until done holds (bounded by time), then three ticks more.
    bool TickUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Tick();
            usleep(1000);
        }
        for (int i = 0; i < 3; ++i) Tick();
        return true;
    }

    int32_t m_ticks = 0;
};

// The server's component overrides and walk destination: each but the destination counts, and
// the tick's acknowledgement carries the store's count.
class KeyedOverridesTickTest : public ClientReportsTickTest {
protected:
    std::string WorldScript() const override
    {
        return "seed 1 2 3 4\n"
               "ui 9 0x00050003 0x7FFF\n"
               "ui 16 2 7 3 4 9 5 0\n"
               "ui 96 0x00050003 0x81\n";
    }
};

TEST_F(KeyedOverridesTickTest, ComponentOverridesAreAcknowledgedWithTheStoresCount)
{
    KeyedValueStore& store = *app->GetKeyedValueStore();
    ASSERT_TRUE(TickUntil([&] { return store.ReceiveCount() == 2 && !store.AckPending(); }));
    Settle();
    const std::vector<std::string> acks = Decoded(82);
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back(), "keyed-ack value=2") << "the colour and the hidden flag count, the destination not";
    EXPECT_EQ(store.ReceiveCount(), 2);
}

TEST_F(ClientReportsTickTest, KeyedValueAcknowledgementAndVariableBatchThroughTheTick)
{
    KeyedValueStore& store = *app->GetKeyedValueStore();
    // The in-world reports run in the tick while the world socket is connected.
    app->GetGameClient()->mouse.OnMove(40, 50);
    ASSERT_TRUE(TickUntil([&] { return store.ReceiveCount() == 1; }));
    EXPECT_FALSE(store.AckPending()) << "the tick acknowledged it";
    Settle();  // the server sends the second one once it has seen this marker
    ASSERT_TRUE(TickUntil([&] { return store.ReceiveCount() == 2; }));
    Settle();
    EXPECT_EQ(Decoded(82), (std::vector<std::string>{"keyed-ack value=1", "keyed-ack value=2"}))
        << "once per packet received, with the store's count";

    test::DecodedVarTypes types;
    const VarTypeRef tracked = types.Add("cvar_tracked_int", 2, 1000);
    ClientVarDomain& domain = app->GetGameClient()->clientVars;
    domain.SetValue(tracked, Int(7));
    ASSERT_TRUE(TickUntil([&] { return domain.Upload().FullySent() && !domain.Upload().Empty(); }));
    // The server's acknowledgement 133 empties the fully sent batch.
    ASSERT_TRUE(TickUntil([&] { return domain.Upload().Empty(); }));
    Settle();
    EXPECT_EQ(Decoded(92), (std::vector<std::string>{"var-batch last=1 entries=03E800000007"}));
    EXPECT_EQ(Decoded(110), (std::vector<std::string>{"moves mean=0 rest=0 count=1 samples=a:8191:40:50"}));
}

}  // namespace
}  // namespace mrv
