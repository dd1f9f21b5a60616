// The interface manager over interfaces decoded from records the record packer wrote (groups
// igroup1 and igroup7 under several interface ids) and small components made here: main
// states with their status texts, attachments and tree hooks, layout against a Python script
// of the layout formulas, settings and ops whose packets the loopback game server logs,
// target mode, the list walks and the keyed values applied to components.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <tuple>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/DefinitionLists.h"
#include "client/config/records/DefaultsRecords.h"
#include "client/handlers/tests/CipheredSession.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/scene/MapModules.h"
#include "client/scene/entities/MarkerEntity.h"
#include "client/scene/entities/MarkerEntityList.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/ScreenRenderer.h"
#include "client/ui/components/Components.h"
#include "client/ui/tests/InterfaceTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

using test::Packed;

using test::ReadFileBytes;

// Interfaces 1 to 6 are group 1 of the packer (0: root container, 1: container child of 0,
// 2: rectangle child of 0, 3: rectangle child of 1, 4: hidden rectangle root); 7 is group 7.
GroupTable MakeManagerGroups()
{
    // Eight groups are made so that ids 1 to 7 can be used as indexes; group 0 stays without
    // files.
    GroupTable table;
    table.groups.resize(8);
    const auto file = [](const std::string& name) {
        const std::vector<uint8_t> bytes = ReadFileBytes(std::string(MRV_COMPONENT_RECORDS) + "/" + name + ".dat");
        PacketT packet(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.Data());
        return packet;
    };
    // The same five records under six ids give six separate interfaces of equal shape. A component
    // index therefore has the same role in all of them, and attachments can be nested without
    // further record files.
    for (int32_t id = 1; id <= 6; ++id) {
        for (int32_t f = 0; f < 5; ++f) table.groups[size_t(id)].push_back(file("igroup1_" + std::to_string(f)));
    }
    table.groups[7].push_back(file("igroup7_0"));
    return table;
}

// One script run as the runner saw it. The defaulted comparison lets tests check a whole sequence
// at once, order included.
struct RanScript {
    int32_t script;
    uint64_t subject;
    int32_t opIndex;
    std::string opBase;
    bool operator==(const RanScript&) const = default;
};

// Stands in for the script engine and writes down what it is asked to run, in order. The triggers
// that no test here expects report a failure, so an unwanted call is noticed even when a test does
// not look for it.
class RecordingRunner final : public IScriptRunner {
public:
    void ExecuteEvent(const ScriptEvent& event, int32_t budget) override
    {
        ran.push_back({event.scriptId, event.subject, event.opIndex, event.opBase});
        budgets.push_back(budget);
    }
    // Recorded in the same list as the hook scripts, under script number -36 with the interface id
    // as its subject. That keeps the order between load hooks and hook events visible.
    void RunInterfaceLoadHooks(uint32_t interfaceId) override { ran.push_back({-36, interfaceId, 0, ""}); }
    bool IsIdle() const override { return true; }
    void RunTrigger(const TriggerType&, int32_t, int32_t) override { ADD_FAILURE() << "no triggers here"; }
    void RunTriggerWithArgs(const TriggerType&, int32_t, int32_t, int32_t, int32_t) override { ADD_FAILURE(); }
    void RunCharacterTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<SceneEntity>, int32_t) override
    {
        ADD_FAILURE();
    }
    void RunLocTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<LocEntity>) override { ADD_FAILURE(); }
    void RunItemStackTrigger(const TriggerType&, int32_t, int32_t, std::shared_ptr<ItemStackEntity>) override
    {
        ADD_FAILURE();
    }
    void RunMenuTrigger(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { ADD_FAILURE(); }
    void RunMenuCloseTrigger(int32_t, int32_t, bool) override { ADD_FAILURE(); }

    std::vector<RanScript> ran;
    std::vector<int32_t> budgets;
};

// Answers the manager's questions from public fields, so a test can change the main state, the
// language or the connection between two calls and the manager meets the new value. The connection
// for ops and the one for the world are the same object here.
class TestHost final : public IInterfaceHost {
public:
    int32_t MainState() const override { return state; }
    int32_t LanguageIndex() const override { return language; }
    std::shared_ptr<ServerConnection> OpConnection() const override { return connection; }
    std::shared_ptr<ServerConnection> WorldConnection() const override { return connection; }
    const ClientDefaults* ObjectDefaults() const override { return defaults.get(); }
    ScreenRenderer* Screen() const override { return screen; }
    IScriptRunner* Scripts() const override { return runner; }
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = backWidth;
        height = backHeight;
        return true;
    }
    MarkerEntityList* Markers() const override { return markers; }
    MinimapModule* Minimap() const override { return minimap; }

    // The state most tests run in. The test of the ops changes it to see what is sent in other
    // states.
    int32_t state = 30;
    int32_t language = 0;
    std::shared_ptr<ServerConnection> connection;
    std::unique_ptr<ClientDefaults> defaults;
    ScreenRenderer* screen = nullptr;
    IScriptRunner* runner = nullptr;
    int32_t backWidth = 800;
    int32_t backHeight = 600;
    MarkerEntityList* markers = nullptr;
    MinimapModule* minimap = nullptr;
};

// Writes the whole send queue (the socket takes it in pieces), for at most 20 s.
bool FlushAll(ServerConnection& connection)
{
    return test::PollUntil(
        [&] {
            connection.FlushSendQueue();
            return connection.QueuedPackets() == 0;
        },
        20000);
}

// A stack layout that has placed its children, as the type's own arrange step answers.
class ArrangedStack final : public StackLayoutComponent {
public:
    using StackLayoutComponent::StackLayoutComponent;
    bool ArrangeChildren(bool) override { return true; }
};

void SetHook(Component& component, uint8_t hook, int32_t script)
{
    // The hook table is created when the first hook is set and kept for later ones, so a component
    // can carry several. A component without a table is treated differently from one with an empty
    // place in its table, as the op cursor test shows.
    if (!component.hooks) component.hooks = std::make_unique<ComponentHooks>();
    ComponentHook record;
    record.scriptId = script;
    component.hooks->SetHook(hook, record);
}

// A manager with a list over the record groups, a recording runner and a real screen renderer for
// the status text. Interfaces are decoded when a test first asks for them and then stay the same
// objects, so a hook or a size set through At is what the manager meets later.
class InterfaceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The groups have to be filled before the list is created over them.
        groups = MakeManagerGroups();
        host.runner = &runner;
        host.screen = &screen;
        manager.CreateInterfaceList(&groups, nullptr);
    }

    std::shared_ptr<Interface> Get(int32_t id)
    {
        const ArchiveStatus* status = nullptr;
        return manager.Interfaces()->GetInterface(status, id, false);
    }
    std::shared_ptr<Component> At(int32_t iface, int32_t index) { return Get(iface)->slots[size_t(index)].component; }
    // Returns the attachment whether or not the manager accepted it. Tests about refusals call
    // OpenSubInterface themselves and look at its answer.
    std::shared_ptr<InterfaceAttachment> Open(int32_t iface, int32_t parent, int32_t kind, bool fromScript)
    {
        auto attachment = std::make_shared<InterfaceAttachment>(iface, parent, kind, fromScript);
        manager.OpenSubInterface(attachment, fromScript);
        return attachment;
    }
    std::vector<int32_t> AttachedInterfaces() const
    {
        std::vector<int32_t> ids;
        for (const auto& [key, record] : manager.Attachments()) ids.push_back(record->m_interfaceId);
        // Sorted by interface id so that the expected lists do not depend on the order of the
        // attachment map.
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    GroupTable groups;
    RecordingRunner runner;
    ScreenRenderer screen{nullptr, nullptr, nullptr, nullptr, nullptr};
    TestHost host;
    // Declared last, so it is destroyed first, while the host, the runner, the screen and the
    // groups it points to still exist.
    InterfaceManager manager{nullptr, &host};
};

// Main states.

TEST_F(InterfaceManagerTest, MainStatesCloseTakeRootsAndWriteStatusTexts)
{
    // The roots 3 and 4 are what the first two cases below must end with: entering state 10 takes
    // the login root and entering state 20 the lobby root.
    host.defaults = std::make_unique<ClientDefaults>();
    host.defaults->loginRootInterface = 3;
    host.defaults->lobbyRootInterface = 4;
    struct Case {
        int32_t from, to;
        int32_t root;
        bool closed;
    };
    for (const Case& c : {Case{30, 10, 3, true}, Case{30, 20, 4, true}, Case{36, 30, -1, true}, Case{35, 30, 1, false}}) {
        // Each case starts with root 1 and one attachment. Going from 36 to 30 leaves no root, -1,
        // while 35 to 30 keeps root 1 and the attachment, so a reconnect does not lose the open
        // interfaces.
        manager.SetRootInterfaceId(1);
        Open(2, Packed(1, 1), 0, false);
        manager.OnMainStateChange(c.from, c.to);
        EXPECT_EQ(manager.RootInterfaceId(), c.root) << c.from << ">" << c.to;
        EXPECT_EQ(manager.Attachments().empty(), c.closed) << c.from << ">" << c.to;
        manager.CloseAll();
    }

    // 37 -> 35 writes the state-35 text and clears it in the same call.
    manager.OnMainStateChange(37, 35);
    // Kind -1 means that no status text is shown.
    EXPECT_EQ(screen.StatusKind(), -1);
    EXPECT_EQ(screen.StatusText(), "");
    // A kind-5 text survives entering 35, and leaving it.
    screen.SetStatus("five", 5);
    manager.OnMainStateChange(30, 35);
    manager.OnMainStateChange(35, 30);
    EXPECT_EQ(screen.StatusKind(), 5);
    EXPECT_EQ(screen.StatusText(), "five");
    // Needed before the next loop: a text of kind 5 outranks one of kind 10, so the state texts
    // below would be refused while it stands.
    screen.ClearStatus(5);

    struct Text {
        int32_t language, state;
        const char* text;
    };
    // Languages 7 and -1 lie outside the table and get the English text. The two escaped bytes are
    // the UTF-8 form of one accented letter.
    for (const Text& t : {Text{1, 40, "Ladevorgang - bitte warte."}, Text{2, 35, "Veuillez patienter - tentative de r\xC3\xA9tablissement."},
                          Text{3, 37, "Aguarde..."}, Text{0, 37, "Please wait..."}, Text{7, 40, "Loading - please wait."},
                          Text{-1, 35, "Please wait - attempting to reestablish."}}) {
        host.language = t.language;
        manager.OnMainStateChange(30, t.state);
        EXPECT_EQ(screen.StatusKind(), 10);
        EXPECT_EQ(screen.StatusText(), t.text) << t.language << " " << t.state;
        // Going back to 30 clears the text of kind 10, so each case starts with none shown and
        // cannot pass on the text of the one before.
        manager.OnMainStateChange(t.state, 30);
        EXPECT_EQ(screen.StatusKind(), -1);
    }
}

TEST(ScreenRendererStatus, LowerKindsWinAndEachClearsOnlyItsOwn)
{
    ScreenRenderer screen(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(screen.SetStatus("ten", 10));
    EXPECT_TRUE(screen.SetStatus("five", 5));
    // A refused text returns false and leaves the lower kind in place. Clearing with another kind
    // than the one shown also changes nothing, so two users of the status line cannot remove each
    // other's text.
    EXPECT_FALSE(screen.SetStatus("ten again", 10));
    screen.ClearStatus(10);
    EXPECT_EQ(screen.StatusText(), "five");
    screen.ClearStatus(5);
    EXPECT_EQ(screen.StatusKind(), -1);
    // 127 bytes at most, never inside a character: 63 two-byte characters and one cut.
    std::string long_text;
    for (int i = 0; i < 64; ++i) long_text += "\xC3\xA9";
    screen.SetStatus(long_text, 5);
    // 64 characters of two bytes are 128 bytes. A cut at 127 would split the last character, so
    // the text ends one byte earlier, at 63 * 2 = 126.
    EXPECT_EQ(screen.StatusText().size(), 126u);
}

// Attachments.

TEST_F(InterfaceManagerTest, ReopeningKeepsTheInterfaceAnotherUnloadsIt)
{
    Open(2, Packed(1, 1), 0, false);
    // Held weakly, because a shared pointer here would keep the interface alive and hide whether
    // the manager unloaded it.
    std::weak_ptr<Interface> two = Get(2);
    Open(2, Packed(1, 1), 0, false);
    EXPECT_FALSE(two.expired()) << "the same interface again stays decoded";
    Open(3, Packed(1, 1), 0, false);
    EXPECT_TRUE(two.expired()) << "another interface there unloads the old one";
    EXPECT_EQ(AttachedInterfaces(), std::vector<int32_t>{3});
    // State 0 is an open attachment; one that has been closed is left in state 2.
    EXPECT_EQ(manager.FindAttachment(Packed(1, 1))->m_state, 0);
}

// Interface 2 hangs under the root, 3 under 2, and 4 under 3, the latter two opened by scripts.
// Closing 2 takes 3 and, through it, 4. Interface 5 was opened by the server and stays although
// its parent is gone; 6 was opened by a script but does not hang below 2.
TEST_F(InterfaceManagerTest, ClosingClosesScriptAttachmentsBelowRecursivelyAndKeepsTheServers)
{
    const auto top = Open(2, Packed(1, 1), 0, false);
    Open(3, Packed(2, 0), 3, true);
    Open(4, Packed(3, 1), 3, true);
    Open(5, Packed(2, 1), 0, false);
    Open(6, Packed(1, 0), 3, true);
    // One settings entry for the interface about to close and one for an interface that stays, to
    // show that the clean-up goes by interface.
    manager.SetComponentSettingsRange(uint32_t(Packed(2, 2)), 0, 1, 0x6, -1, false);
    manager.SetComponentSettingsRange(uint32_t(Packed(6, 2)), 0, 0, 0x6, -1, false);
    manager.CloseAttachment(top, true, false);
    EXPECT_EQ(AttachedInterfaces(), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(top->m_state, 2);
    EXPECT_EQ(manager.Settings().count(Packed(2, 2)), 0u) << "the closed interface's settings go";
    EXPECT_EQ(manager.Settings().count(Packed(6, 2)), 1u);
}

TEST_F(InterfaceManagerTest, ServerOpensRunLoadHooksThenHook41ScriptOpensNeither)
{
    manager.SetRootInterfaceId(1);
    manager.LoadRootInterface();
    ASSERT_NE(manager.RootInterface(), nullptr);
    EXPECT_EQ(runner.ran, (std::vector<RanScript>{{-36, 1, 0, ""}}));
    runner.ran.clear();
    SetHook(*manager.RootInterface()->slots[2].component, 41, 4100);
    SetHook(*manager.RootInterface()->slots[2].component, 40, 4000);
    // A hook's subject carries the packed component id in its low 32 bits. The high half is 0 for
    // a static component; for a dynamic child it is the child index plus 1, as the test of the
    // queued events shows.
    const uint64_t subject = uint64_t(uint32_t(Packed(1, 2)));
    Open(2, Packed(1, 1), 0, true);
    EXPECT_TRUE(runner.ran.empty()) << "a script open runs no hooks";
    // The last argument makes the close a quiet one. It also frees the component for the server
    // open below.
    manager.CloseAttachment(manager.FindAttachment(Packed(1, 1)), true, true);
    EXPECT_TRUE(runner.ran.empty()) << "a quiet close runs no hooks";
    Open(2, Packed(1, 1), 0, false);
    // The new interface's load hooks run first and hook 41 on the open tree after them, so a
    // script on hook 41 can count on the new interface being loaded.
    EXPECT_EQ(runner.ran, (std::vector<RanScript>{{-36, 2, 0, ""}, {4100, subject, 0, ""}}));
    EXPECT_EQ(runner.budgets.back(), 500000);
    runner.ran.clear();
    manager.CloseAttachment(manager.FindAttachment(Packed(1, 1)), true, false);
    // Closing runs hook 41 again but no load hooks.
    EXPECT_EQ(runner.ran, (std::vector<RanScript>{{4100, subject, 0, ""}}));
    runner.ran.clear();
    manager.FireRootTreeHook(40);
    EXPECT_EQ(runner.ran, (std::vector<RanScript>{{4000, subject, 0, ""}}));
}

TEST_F(InterfaceManagerTest, AMissingRootIsNoLongerWanted)
{
    manager.SetRootInterfaceId(50);
    manager.LoadRootInterface();
    // The wanted id is dropped when the interface cannot be found, so it does not go on naming a
    // root that will not load.
    EXPECT_EQ(manager.RootInterfaceId(), -1);
    EXPECT_TRUE(runner.ran.empty());
}

TEST_F(InterfaceManagerTest, TreeHook41SkipsAReplacedDynamicChild)
{
    std::shared_ptr<Interface> root = Get(1);
    auto container = std::static_pointer_cast<ContainerBase>(root->slots[1].component);
    auto child = std::make_shared<TextComponent>(nullptr, 0);
    Component::InitAsChild(*child, container, 4);
    container->dynamicChildren.push_back({0, child});
    SetHook(*child, 41, 4104);
    SetHook(*root->slots[3].component, 41, 4103);
    // Both the dynamic child and the static component 3 run their hook, which shows that the walk
    // goes through either kind of child.
    EXPECT_TRUE(manager.FireTreeHook(1, 41));
    EXPECT_EQ(runner.ran.size(), 2u);
    runner.ran.clear();
    // The same index now holds another child; the old one is still walked from a copy.
    const InterfaceManager::SlotList walked = {{0, child}};
    // Given the same child index 4 but no hook table, so after the swap the one script left to run
    // is that of static component 3.
    auto replacement = std::make_shared<TextComponent>(nullptr, 0);
    Component::InitAsChild(*replacement, container, 4);
    container->dynamicChildren = {{0, replacement}};
    EXPECT_TRUE(manager.FireTreeHook(1, 41));
    ASSERT_EQ(runner.ran.size(), 1u);
    EXPECT_EQ(runner.ran[0].script, 4103);
    EXPECT_FALSE(manager.FireTreeHook(99, 41)) << "a missing interface";
}

TEST_F(InterfaceManagerTest, AnInterfaceUnderItsOwnComponentIsRefused)
{
    // The shortest loop: interface 1 placed under one of its own components.
    EXPECT_FALSE(manager.OpenSubInterface(std::make_shared<InterfaceAttachment>(1, Packed(1, 1), 0), false));
    Open(2, Packed(1, 1), 0, false);
    Open(3, Packed(2, 1), 0, false);
    // 1 under 3 would make 1 -> 2 -> 3 -> 1.
    EXPECT_FALSE(manager.OpenSubInterface(std::make_shared<InterfaceAttachment>(1, Packed(3, 0), 0), false));
    // Moving is checked like opening. Interface 2 would come under 3, which itself hangs below 2.
    EXPECT_FALSE(manager.MoveAttachment(manager.FindAttachment(Packed(1, 1)), Packed(3, 1)));
    EXPECT_EQ(AttachedInterfaces(), (std::vector<int32_t>{2, 3}));
    // Moving 3 out from under 2 to a component of interface 1 makes no loop. The attachment is
    // then found under its new parent and no longer under the old one, so the map key follows the
    // move.
    EXPECT_TRUE(manager.MoveAttachment(manager.FindAttachment(Packed(2, 1)), Packed(1, 0)));
    EXPECT_EQ(manager.FindAttachment(Packed(1, 0))->m_interfaceId, 3);
    EXPECT_EQ(manager.FindAttachment(Packed(2, 1)), nullptr);
    // Layout and the tree hook walk terminate.
    manager.LayoutSlots(InterfaceManager::RootSlotsOf(*Get(1)), 800, 600, true);
    EXPECT_TRUE(manager.FireTreeHook(1, 41));
}

TEST_F(InterfaceManagerTest, AnAttachmentUnderAMissingParentIsKeptNotLaidOut)
{
    // Interface 99 does not exist. The attachment is recorded all the same, but there is no parent
    // size to lay its components out against, so their width stays 0.
    Open(7, Packed(99, 1), 0, false);
    EXPECT_EQ(AttachedInterfaces(), std::vector<int32_t>{7});
    EXPECT_EQ(At(7, 0)->width, 0) << "not laid out";
}

// Layout.

struct LayoutCase {
    // The text names the case in a failure; the 14 numbers after it go to the script in the order
    // of their declaration. A field added here needs the same change in ExpectedLayout and in the
    // script.
    const char* what;
    int32_t pw, ph;
    uint8_t wm, hm, xm, ym;
    int32_t bw, bh, bx, by, aw, ah, oldW, oldH;
};

// Gets the expected sizes and positions from the Python script, so the layout code is checked
// against a second calculation. The cases go through a temporary file, one line each, and come
// back as rows of width, height, x and y.
std::vector<std::vector<int32_t>> ExpectedLayout(const std::vector<LayoutCase>& cases)
{
    // mkstemp writes the chosen name into this array, so it has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/mrv-layout-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    {
        // The inner block closes the stream before the script starts. Without it the lines might
        // still be in the buffer and the script could read an incomplete file.
        std::ofstream out(path);
        for (const LayoutCase& c : cases) {
            // The four modes are bytes, which a stream would write as characters; the casts make
            // numbers of them.
            out << c.pw << ' ' << c.ph << ' ' << int(c.wm) << ' ' << int(c.hm) << ' ' << int(c.xm) << ' ' << int(c.ym)
                << ' ' << c.bw << ' ' << c.bh << ' ' << c.bx << ' ' << c.by << ' ' << c.aw << ' ' << c.ah << ' '
                << c.oldW << ' ' << c.oldH << '\n';
        }
    }
    const std::string command = std::string("python3 ") + MRV_LAYOUT_SCRIPT + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::vector<int32_t>> rows;
    char line[256];
    // When the pipe could not be opened no rows are read, and the caller's check of the row count
    // then stops the test before it indexes them.
    while (pipe != nullptr && fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::vector<int32_t> row(4);
        in >> row[0] >> row[1] >> row[2] >> row[3];
        rows.push_back(row);
    }
    if (pipe != nullptr) pclose(pipe);
    close(fd);
    unlink(path);
    return rows;
}

TEST_F(InterfaceManagerTest, SizesAndPositionsFollowTheFormulas)
{
    const std::vector<LayoutCase> cases = {
        {"width mode 2, 16384", 300, 200, 2, 0, 0, 0, 16384, 10, 0, 0, 1, 1, 0, 0},
        {"width mode 2, 8192 of an odd negative product", -301, 200, 2, 2, 0, 0, 8192, 8192, 0, 0, 1, 1, 0, 0},
        {"position mode 1, PW - W = -3", 10, 10, 0, 0, 1, 1, 13, 14, 5, -2, 1, 1, 0, 0},
        {"size modes 4 and 4", 100, 100, 4, 4, 0, 0, 0, 0, 0, 0, 16, 9, 7, 50},
        {"width mode 4, aspect height 0", 100, 100, 4, 0, 0, 0, 0, 30, 0, 0, 5, 0, 77, 0},
        {"height mode 4, aspect width 0", 100, 100, 0, 4, 0, 0, 30, 0, 0, 0, 0, 5, 0, 66},
        {"modes 1 and 1", 640, 480, 1, 1, 2, 2, 40, 30, 7, 9, 1, 1, 0, 0},
        {"positions 3 and 4", 640, 480, 0, 0, 3, 4, 41, 31, 4096, -8193, 1, 1, 0, 0},
        {"position 5 and an unknown mode", 640, 481, 0, 0, 5, 9, 41, 31, 5000, 3, 1, 1, 0, 0},
        {"unknown size modes keep the size", 640, 480, 3, 7, 0, 0, 41, 31, 0, 0, 1, 1, 12, 13},
    };
    const std::vector<std::vector<int32_t>> expected = ExpectedLayout(cases);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const LayoutCase& c = cases[i];
        // A new component for each case, so no mode or size carries over from the one before.
        auto component = std::make_shared<TextComponent>(nullptr, 0);
        component->widthMode = c.wm;
        component->heightMode = c.hm;
        component->xMode = c.xm;
        component->yMode = c.ym;
        component->baseWidth = c.bw;
        component->baseHeight = c.bh;
        component->baseX = c.bx;
        component->baseY = c.by;
        component->aspectWidth = c.aw;
        component->aspectHeight = c.ah;
        // The old size is set because some modes depend on it: an unknown size mode keeps the 12 x
        // 13 it finds, which could not be seen if it started at 0.
        component->width = c.oldW;
        component->height = c.oldH;
        manager.LayoutSlots({{0, component}}, c.pw, c.ph, false);
        EXPECT_EQ((std::vector<int32_t>{component->width, component->height, component->x, component->y}), expected[i])
            << c.what;
    }
}

TEST_F(InterfaceManagerTest, MarginsWiderThanTheContainerKeepItsWholeContent)
{
    // A 100 x 50 container: only when both margin sums fit are both taken off.
    for (const auto& [margins, content] : {std::pair{std::array<uint16_t, 4>{30, 40, 50, 60}, std::pair{100, 50}},
                                           std::pair{std::array<uint16_t, 4>{60, 0, 50, 0}, std::pair{100, 50}},
                                           std::pair{std::array<uint16_t, 4>{30, 4, 50, 6}, std::pair{20, 40}},
                                           std::pair{std::array<uint16_t, 4>{0xFFFF, 0, 1, 0}, std::pair{100, 50}},
                                           std::pair{std::array<uint16_t, 4>{3, 4, 5, 6}, std::pair{92, 40}}}) {
        // Margins 0 and 2 are taken from the width, 1 and 3 from the height. With 30, 4, 50 and 6
        // the content is 100 - 80 = 20 by 50 - 10 = 40. With 30, 40, 50 and 60 the widths would
        // fit, but 40 + 60 = 100 is more than 50, so the height does not and neither sum is taken
        // off.
        auto container = std::make_shared<ContainerComponent>(nullptr, 0);
        std::copy(margins.begin(), margins.end(), container->margins);
        container->baseWidth = 100;
        container->baseHeight = 50;
        auto child = std::make_shared<TextComponent>(nullptr, 0);
        // In mode 1 with a base size of 0 the child fills the content area, so its size shows what
        // the container offered.
        child->widthMode = 1;
        child->heightMode = 1;
        container->staticChildren.push_back({0, child});
        manager.LayoutSlots({{0, container}}, 800, 600, false);
        EXPECT_EQ(std::pair(child->width, child->height), content) << margins[0];
    }
}

TEST_F(InterfaceManagerTest, ResizeHooksOnlyForAChangedSizeUnlessForcedAndForStackChildrenEveryPass)
{
    auto text = std::make_shared<TextComponent>(nullptr, 0);
    // Gives the text a width of 10 against the 0 it starts with, so the first pass changes its
    // size and queues hook 43.
    text->baseWidth = 10;
    SetHook(*text, 43, 4300);
    auto stack = std::make_shared<ArrangedStack>(nullptr, 0);
    auto grid = std::make_shared<GridLayoutComponent>(nullptr, 0);
    auto stacked = std::make_shared<TextComponent>(nullptr, 0);
    auto gridded = std::make_shared<TextComponent>(nullptr, 0);
    SetHook(*stacked, 43, 4301);
    SetHook(*gridded, 43, 4302);
    stack->staticChildren.push_back({0, stacked});
    grid->dynamicChildren.push_back({0, gridded});
    const InterfaceManager::SlotList slots = {{0, text}, {0, stack}, {0, grid}};
    // Reads the queued scripts and empties the queue, so every check below sees the events of the
    // passes since the last one.
    const auto queued = [&] {
        std::vector<int32_t> scripts;
        for (const ScriptEvent& e : manager.HookEvents()) scripts.push_back(e.scriptId);
        manager.HookEvents().clear();
        return scripts;
    };
    // The children of the arranged stack (type 11) and of the grid (type 15) on every pass.
    manager.LayoutSlots(slots, 100, 100, true);
    EXPECT_EQ(queued(), (std::vector<int32_t>{4300, 4301, 4302}));
    manager.LayoutSlots(slots, 100, 100, true);
    // The text kept its size and is silent, but the children of the stack and the grid report on
    // every pass, changed or not.
    EXPECT_EQ(queued(), (std::vector<int32_t>{4301, 4302})) << "the same size queues nothing";
    manager.LayoutSlots(slots, 100, 100, false);
    manager.SetForceLayout(true);
    // Even a forced layout queues nothing when the caller passes false. The force setting lasts
    // beyond this pass, as the next one still queues all three.
    manager.LayoutSlots(slots, 100, 100, false);
    EXPECT_TRUE(queued().empty()) << "no hooks without the queue flag";
    manager.LayoutSlots(slots, 100, 100, true);
    EXPECT_EQ(queued(), (std::vector<int32_t>{4300, 4301, 4302})) << "forced";
}

TEST_F(InterfaceManagerTest, ArrangedChildrenQueueTheirResizeHooksInDrawingOrder)
{
    // Static children 1 and 2, dynamic children 0 and 1 of a grid; each child's hook-43 script
    // is 4300 + its list position (statics first).
    struct Case {
        const char* name;
        bool moveSecondToStart;
        std::vector<int32_t> scripts;
    };
    const Case cases[] = {
        {"decode order", false, {4300, 4301, 4302, 4303}},
        {"the second of each list moved to the start", true, {4301, 4300, 4303, 4302}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = std::make_shared<GridLayoutComponent>(nullptr, 0);
        std::vector<std::shared_ptr<Component>> children;
        for (uint16_t i = 0; i < 4; ++i) {
            auto child = std::make_shared<TextComponent>(nullptr, 0);
            SetHook(*child, 43, 4300 + i);
            if (i < 2) {
                // The first two children are static ones with component indexes 1 and 2, the other
                // two dynamic ones with child indexes 0 and 1. Each pair goes to its own list of
                // the grid.
                child->componentIndex = uint16_t(i + 1);
                grid->staticChildren.push_back({0, child});
            } else {
                Component::InitAsChild(*child, grid, uint16_t(i - 2));
                grid->dynamicChildren.push_back({0, child});
            }
            children.push_back(child);
        }
        if (c.moveSecondToStart) {
            // Changes the draw order and not the child lists. The hooks then come as 4301, 4300,
            // 4303, 4302: each list follows its draw order, and the static children still come
            // before the dynamic ones.
            Component::MoveInDrawOrder(*grid, children[1], true);
            Component::MoveInDrawOrder(*grid, children[3], true);
        }
        // Events left from the previous case would otherwise be counted for this one.
        manager.HookEvents().clear();
        manager.LayoutChildren(grid, true, false);
        std::vector<int32_t> scripts;
        for (const ScriptEvent& e : manager.HookEvents()) scripts.push_back(e.scriptId);
        EXPECT_EQ(scripts, c.scripts);
    }
}

TEST_F(InterfaceManagerTest, AStaticParentWinsOverAnAttachment)
{
    Open(2, Packed(1, 1), 0, false);
    const ArchiveStatus* status = nullptr;
    std::shared_ptr<Interface> two = Get(2);
    // Component 2 has component 0 as its parent inside the interface, and that parent is used
    // although the interface also hangs under a component of interface 1.
    EXPECT_EQ(manager.GetLayoutParent(status, two->slots[2].component, two), two->slots[0].component);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(manager.GetLayoutParent(status, two->slots[0].component, two), At(1, 1)) << "a root: the attachment";
    std::shared_ptr<Interface> seven = Get(7);
    // Interface 7 is not attached to anything, so its root has no layout parent and the status
    // says Missing.
    EXPECT_EQ(manager.GetLayoutParent(status, seven->slots[0].component, seven), nullptr);
    EXPECT_EQ(status, ArchiveStatus::Missing);
    // Laid out against the root size without a parent: 800 x 600 at scale 1.
    auto& root = *seven->slots[0].component;
    root.widthMode = 1;
    root.baseWidth = 0;
    manager.LayoutComponent(seven->slots[0].component, seven);
    // Width mode 1 with a base of 0 takes the full width on offer, which here is the 800 of the
    // test host's back buffer.
    EXPECT_EQ(root.width, 800);
}

TEST_F(InterfaceManagerTest, LayoutChildrenOfAGoneContainerSkipsTheContainerStep)
{
    auto child = std::make_shared<ContainerComponent>(nullptr, 0);
    {
        // The container dies at the end of this block and the child holds it weakly, so the parent
        // reference is expired when the child is laid out. The child's own children must still be
        // laid out, against its width of 50.
        auto container = std::make_shared<StackLayoutComponent>(nullptr, 0);
        Component::InitAsChild(*child, container, 3);
    }
    auto inner = std::make_shared<TextComponent>(nullptr, 0);
    inner->widthMode = 1;
    child->width = 50;
    child->staticChildren.push_back({0, inner});
    manager.LayoutChildren(child, false, true);
    EXPECT_EQ(inner->width, 50);
}

// Settings and operations.

TEST_F(InterfaceManagerTest, SettingsRangesFillFromTheComponentOrTheDefaults)
{
    // The flags 0x10 and the param 33 are the component's own values. They are different from the
    // defaults, so the entries below show which source a missing half was filled from.
    std::shared_ptr<Component> own = At(7, 0);
    own->settings = 0x10;
    own->targetParam = 33;
    const uint32_t id = uint32_t(Packed(7, 0));
    // Throws when there is no entry, so a missing one fails the test at once instead of reading as
    // a default.
    const auto entry = [&](int32_t child) { return manager.Settings().at(int32_t(id)).at(child); };
    // Child index -1 means the component itself, and the last argument chooses which half is
    // written: false the flags, true the param. The other half comes from the component, so
    // writing flags 0 gives 0 and 33.
    manager.SetComponentSettingsRange(id, -1, -1, 0, -1, false);
    EXPECT_EQ(entry(-1), (ComponentSettings{0, 33}));
    manager.SetComponentSettingsRange(id, -1, -1, 0, -1, true);
    EXPECT_EQ(entry(-1), (ComponentSettings{0, -1}));
    // An entry {0, -1} acts as absent: the component's own flags come back.
    manager.SetComponentSettingsRange(id, -1, -1, 0, 7, true);
    EXPECT_EQ(entry(-1), (ComponentSettings{0x10, 7}));
    // The query answers with the entry and not with the component's own fields, whose param is
    // still 33.
    EXPECT_EQ(manager.GetComponentSettings(*own), (ComponentSettings{0x10, 7}));
    // Dynamic children without entries: flags give param -1, a param gives flags 0.
    manager.SetComponentSettingsRange(id, 5, 6, 0x4, -1, false);
    manager.SetComponentSettingsRange(id, 7, 7, 0, 9, true);
    // Child 6 already has an entry with flags 0x4, so writing its param keeps those flags. Child 7
    // had none and gets flags 0.
    manager.SetComponentSettingsRange(id, 6, 6, 0, 12, true);
    EXPECT_EQ(entry(5), (ComponentSettings{0x4, -1}));
    EXPECT_EQ(entry(6), (ComponentSettings{0x4, 12}));
    EXPECT_EQ(entry(7), (ComponentSettings{0, 9}));
    manager.SetComponentSettingsRange(id, 9, 8, 1, -1, false);
    EXPECT_EQ(manager.Settings().at(int32_t(id)).count(8), 0u) << "last below first";
    // Component 40 is past the slots of interface 7. Index -1 would need the component's own
    // values to fill its entry and is skipped, while child 0 takes the defaults and gets one.
    manager.SetComponentSettingsRange(uint32_t(Packed(7, 40)), -1, 0, 0x2, -1, false);
    EXPECT_EQ(manager.Settings().at(Packed(7, 40)).count(-1), 0u) << "a missing component skips its index";
    EXPECT_EQ(manager.Settings().at(Packed(7, 40)).at(0), (ComponentSettings{0x2, -1}));
}

TEST_F(InterfaceManagerTest, OpBaseAndOpCursorFollowTheSettings)
{
    auto c = std::make_shared<TextComponent>(nullptr, 0);
    c->opBase = "Cast";
    c->opCursors = {11, 12, 13};
    EXPECT_EQ(manager.GetComponentOpBase(*c), "") << "no target bits";
    // Bit 11 is one of the target bits, and without any of them the op base is withheld even when
    // the component has one. An op base of blanks alone counts as none.
    c->settings = 1u << 11;
    EXPECT_EQ(manager.GetComponentOpBase(*c), "Cast");
    c->opBase = " \t ";
    EXPECT_EQ(manager.GetComponentOpBase(*c), "");
    EXPECT_EQ(manager.GetComponentOpCursor(*c, 1), 12) << "no hook table: usable";
    SetHook(*c, 4, 400);
    // As soon as the component has a hook table, an op must be allowed before its cursor is given.
    // Hook 4 is not an op hook, so op index 1 loses the cursor it had a line earlier.
    EXPECT_EQ(manager.GetComponentOpCursor(*c, 1), -1);
    // Op index n is allowed by bit n + 1 of the settings, so bit 2 belongs to index 1, whose
    // cursor is 12.
    c->settings |= 1u << 2;
    EXPECT_EQ(manager.GetComponentOpCursor(*c, 1), 12);
    EXPECT_EQ(manager.GetComponentOpCursor(*c, 3), -1) << "beyond the cursor list";
    SetHook(*c, 38, 3800);
    // With an op hook, 38, op index 2 is usable although bit 3 of its settings is not set.
    EXPECT_EQ(manager.GetComponentOpCursor(*c, 2), 13);
}

TEST_F(InterfaceManagerTest, OpsAndContinueClicksReachTheServerAsItsLogShows)
{
    // A server in its own process logs the packets it receives, so the bytes are checked after a
    // real send through the ciphered connection.
    test::GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\nwait 30000\n"));
    host.connection = std::make_shared<ServerConnection>();
    ASSERT_TRUE(test::ConnectCiphered(*host.connection, server.WorldPort()));
    // Bytes before the server's seed would be logged raw.
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4", 30000));

    auto c = std::make_shared<TextComponent>(nullptr, 0);
    c->interfaceId = 3;
    c->componentIndex = 4;
    c->SetObjectId(512);
    // 0x7FE sets bits 1 to 10, which allows ops 1 to 10 and nothing else.
    c->settings = 0x7FE;
    SetHook(*c, 38, 3800);
    const int32_t id = Packed(3, 4);
    manager.SelectComponentOp(c, id, 5, 1, nullptr);
    for (int32_t op = 1; op <= 10; ++op) manager.SelectComponentOp(c, id, -1, op, nullptr);
    // Op 11 is outside the ten ops with a packet and sends nothing, but its hook still runs.
    manager.SelectComponentOp(c, id, -1, 11, nullptr);
    // From here the component has a target bit and no op bits, so op 12 can be sent, while op 3
    // further down sends nothing.
    c->settings = 1u << 12;
    const std::string use = "Use";
    c->opName.assign(use.begin(), use.end());
    c->opNameSource = 0;
    manager.SelectComponentOp(c, id, -1, 12, &use);
    const std::string euro = "a\xE2\x82\xAC", cut = "a\xE2\x82";
    c->opName.assign(euro.begin(), euro.end());
    c->opNameSource = 3;
    manager.SelectComponentOp(c, id, 2, 12, nullptr);
    c->opName.assign(cut.begin(), cut.end());
    manager.SelectComponentOp(c, id, 2, 12, nullptr);
    // A text packet has one byte of length, so 255 bytes at most. The name shares them with 9
    // others: the op, the closing 0, four of the component id, two of the child index and one of
    // the name source. 246 + 9 = 255 fits; 247 characters would make 256.
    c->opName.assign(247, 'x');
    manager.SelectComponentOp(c, id, 2, 12, nullptr);
    c->opName.assign(246, 'y');
    manager.SelectComponentOp(c, id, 2, 12, nullptr);
    c->opName.clear();
    manager.SelectComponentOp(c, id, 2, 3, nullptr);
    c->settings = 0x7FE;
    // Two of these four states let the op through and two do not, so the log holds packet 43 twice
    // for the four calls.
    for (int32_t state : {10, 23, 20, 40}) {
        host.state = state;
        manager.SelectComponentOp(c, id, 0, 2, nullptr);
    }
    host.state = 30;
    auto continued = std::make_shared<TextComponent>(nullptr, 0);
    continued->interfaceId = 3;
    continued->componentIndex = 4;
    manager.ContinueComponent(continued);
    // Continuing the same component twice sends one packet 21.
    manager.ContinueComponent(continued);
    // The last op: the log is complete once it is there.
    manager.SelectComponentOp(c, id, 0, 10, nullptr);
    ASSERT_TRUE(FlushAll(*host.connection));
    ASSERT_TRUE(server.WaitForLine("world recv 54 8 0300040000808002", 30000)) << [&] {
        std::string log;
        for (const std::string& line : server.LogLines()) log += line.substr(0, 120) + "\n";
        return log;
    }();

    std::vector<std::string> received;
    for (const std::string& line : server.LogLines()) {
        // The prefix is 11 characters long, so what remains is the packet number, its size and its
        // bytes in hex.
        if (line.rfind("world recv ", 0) == 0) received.push_back(line.substr(11));
    }
    // The bytes read as interface 3 and component 4, each low byte first, then the child index and
    // object with 128 added to the low byte. Child 5 is 00 85, child -1 is FF 7F because 0xFF +
    // 0x80 wraps to 0x7F, and object 512, or 0x0200, is 80 02.
    std::vector<std::string> expected = {"14 8 0300040000858002"};
    // The packet number differs for each of the ten ops and follows no order, so the list pins the
    // mapping down. The payload is the same for all ten.
    for (int32_t op : {14, 43, 124, 62, 87, 83, 16, 58, 0, 54}) expected.push_back(std::to_string(op) + " 8 03000400FF7F8002");
    expected.push_back("106 12 8C5573650000040003FF7F80");
    // One byte for the 3-byte character, a 0 for the cut one; 247 characters send nothing.
    expected.push_back("106 11 8C6180000004000300827D");
    expected.push_back("106 11 8C6100000004000300827D");
    std::string longest = "106 255 8C";
    for (int i = 0; i < 246; ++i) longest += "79";
    // The closing 0 of the name, component 4 and interface 3 with the high byte first, child 2 as
    // 00 82, and the name source as 128 - 3 = 0x7D.
    expected.push_back(longest + "00000400030082" "7D");
    expected.push_back("43 8 0300040000808002");
    expected.push_back("43 8 0300040000808002");
    expected.push_back("21 6 FF7F00030004");
    expected.push_back("54 8 0300040000808002");
    EXPECT_EQ(received, expected);
    // Hook 38 ran for every op, sent or not, with the op number and the given text.
    ASSERT_EQ(runner.ran.size(), 23u);
    EXPECT_EQ(runner.ran[11], (RanScript{3800, uint64_t(uint32_t(id)), 11, ""}));
    EXPECT_EQ(runner.ran[12], (RanScript{3800, uint64_t(uint32_t(id)), 12, "Use"}));
}

TEST_F(InterfaceManagerTest, APressableComponentSwallowsDefersOrRunsItsOp)
{
    // By the press state the selection meets: swallowed while the animation runs, deferred
    // while the press does not let it through, run at once otherwise.
    enum Outcome { kSwallowed, kDeferred, kRuns };
    // One press situation and what the selection must do with it. A button starts from its press
    // state, a check box from its pressed flag, and both use the same number for the state
    // expected afterwards.
    struct Case {
        const char* what;
        uint8_t type;
        int32_t pressState;
        float pressTimer;
        uint8_t pressMode;
        uint8_t active;
        Outcome outcome;
        int32_t stateAfter;
    };
    // The timer separates cases that share a state. An idle button at 0.2 begins its press and its
    // op waits; at 0.1 it is still animating, so the op waits and no new press begins. A check box
    // has no such wait: it flips to 1 and runs its op at once.
    const Case cases[] = {
        {"button animating", 10, ButtonComponent::kPressed, 0.05f, 0, 1, kSwallowed, ButtonComponent::kPressed},
        {"button pressed, animation not begun", 10, ButtonComponent::kPressed, 0.0f, 0, 1, kDeferred,
         ButtonComponent::kPressed},
        {"idle button starts its press", 10, ButtonComponent::kIdle, 0.2f, 0, 1, kDeferred, ButtonComponent::kPressed},
        {"idle button mid-animation", 10, ButtonComponent::kIdle, 0.1f, 0, 1, kDeferred, ButtonComponent::kIdle},
        {"inactive button", 10, ButtonComponent::kIdle, 0.2f, 0, 0, kDeferred, ButtonComponent::kIdle},
        {"mode-1 button", 10, ButtonComponent::kIdle, 0.2f, 1, 1, kRuns, ButtonComponent::kReady},
        {"ready button", 10, ButtonComponent::kReady, 0.2f, 0, 1, kRuns, ButtonComponent::kReady},
        {"fired button", 10, ButtonComponent::kFired, 0.2f, 0, 1, kRuns, ButtonComponent::kFired},
        {"check box animating", 12, 1, 0.05f, 0, 1, kSwallowed, 1},
        {"idle check box", 12, 0, 0.2f, 0, 1, kRuns, 1},
        {"inactive check box", 12, 0, 0.2f, 0, 0, kDeferred, 0},
    };
    const std::string text = "Go";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        runner.ran.clear();
        std::shared_ptr<Component> component;
        if (c.type == 10) {
            auto button = std::make_shared<ButtonComponent>(nullptr, 0);
            button->pressState = c.pressState;
            button->look.pressTimer = c.pressTimer;
            button->pressMode = c.pressMode;
            component = button;
        } else {
            auto box = std::make_shared<CheckBoxComponent>(nullptr, 0);
            box->pressed = uint8_t(c.pressState);
            box->look.pressTimer = c.pressTimer;
            component = box;
        }
        component->active = c.active;
        SetHook(*component, 38, 3800);
        // The manager lives through all the cases, so the number of deferred ops is taken before
        // and after instead of being expected as a fixed count.
        const size_t before = manager.DeferredButtonOps().size();
        manager.SelectComponentOp(component, 7, -1, 2, &text);
        const size_t deferred = manager.DeferredButtonOps().size() - before;
        EXPECT_EQ(deferred, c.outcome == kDeferred ? 1u : 0u);
        if (deferred == 1) {
            EXPECT_EQ(manager.DeferredButtonOps().back().op, 2);
            EXPECT_EQ(manager.DeferredButtonOps().back().text, "Go");
            // A deferred op refers to its component weakly, so waiting does not keep a deleted
            // button alive.
            EXPECT_EQ(manager.DeferredButtonOps().back().component.lock(), component);
            // Takes the op out again before the component of this case goes away.
            manager.DropDeferredOps(*component);
        }
        EXPECT_EQ(runner.ran.size(), c.outcome == kRuns ? 1u : 0u) << "the op hook runs only with the op";
        if (c.type == 10) {
            EXPECT_EQ(static_cast<ButtonComponent&>(*component).pressState, c.stateAfter);
        } else {
            EXPECT_EQ(static_cast<CheckBoxComponent&>(*component).pressed, c.stateAfter);
        }
    }
}

TEST_F(InterfaceManagerTest, TheComponentsRuntimeFace)
{
    // The calls go through the interface that components use, which shows that the manager serves
    // them without their knowing its type.
    IComponentRuntime& runtime = manager;
    EXPECT_EQ(runtime.AttachedRootList(Packed(1, 1)), nullptr) << "nothing attached";
    const auto attachment = Open(2, Packed(1, 1), 0, false);
    const std::vector<ComponentSlot>* roots = runtime.AttachedRootList(Packed(1, 1));
    ASSERT_NE(roots, nullptr);
    // The list itself is returned and not a copy, so the test compares addresses. The pointer
    // holds only as long as the interface stays loaded.
    EXPECT_EQ(roots, &Get(2)->roots) << "its roots while it has no draw order";
    Get(2)->rootDrawOrder = {Get(2)->roots.back()};
    EXPECT_EQ(runtime.AttachedRootList(Packed(1, 1)), &Get(2)->rootDrawOrder);
    // An attachment in state 2 is on its way out, and its interface must no longer be drawn under
    // the parent.
    attachment->m_state = 2;
    EXPECT_EQ(runtime.AttachedRootList(Packed(1, 1)), nullptr) << "closing";
    EXPECT_EQ(runtime.AttachedRootList(-1), nullptr);

    // Deferred ops of one button go, the others stay.
    auto first = std::make_shared<ButtonComponent>(nullptr, 0);
    auto second = std::make_shared<ButtonComponent>(nullptr, 0);
    for (const auto& button : {first, second}) {
        button->pressState = ButtonComponent::kPressed;
        // Pressed with the animation not begun is the case that defers an op, so each button
        // leaves one waiting.
        button->look.pressTimer = 0.0f;
        manager.SelectComponentOp(button, 7, -1, 1, nullptr);
    }
    ASSERT_EQ(manager.DeferredButtonOps().size(), 2u);
    runtime.DropDeferredOps(*first);
    ASSERT_EQ(manager.DeferredButtonOps().size(), 1u);
    EXPECT_EQ(manager.DeferredButtonOps()[0].component.lock(), second);

    host.language = 2;
    EXPECT_EQ(runtime.ComponentLanguage(), 2);
    EXPECT_STREQ(ComponentLoadingText(2), "Chargement en cours. Veuillez patienter.");
    EXPECT_STREQ(ComponentLoadingText(9), "Loading - please wait.");
    EXPECT_FALSE(runtime.IsPendingComponent(*first));
    // The first flag says whether the drag has begun. A component that is merely held as the
    // possible source is not treated as drawn by the drag.
    manager.SetDragSource(first, false, false, 0, 0);
    EXPECT_FALSE(runtime.IsDragDrawn(*first)) << "the drag has not begun";
    manager.SetDragSource(first, true, false, 0, 0);
    EXPECT_TRUE(runtime.IsDragDrawn(*first));
    EXPECT_FALSE(runtime.IsDragDrawn(*second));
}

TEST_F(InterfaceManagerTest, KindZeroCloseSendsPacket77AndClosesOnlyKindZero)
{
    test::GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 1 2 3 4\nwait 30000\n"));
    host.connection = std::make_shared<ServerConnection>();
    ASSERT_TRUE(test::ConnectCiphered(*host.connection, server.WorldPort()));
    // Bytes before the server's seed would be logged raw.
    ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4", 30000));
    Open(2, Packed(1, 1), 0, false);
    // An attachment of kind 1, which must survive the close.
    Open(3, Packed(1, 0), 1, false);
    manager.CloseAttachmentsOfKindZero();
    ASSERT_TRUE(FlushAll(*host.connection));
    // The packet has no payload, and nothing in it tells the server which attachments were closed.
    EXPECT_TRUE(server.WaitForLine("world recv 77 0", 30000));
    EXPECT_EQ(AttachedInterfaces(), std::vector<int32_t>{3});
}

// Target mode.

TEST_F(InterfaceManagerTest, TargetModeVerbNameAndLeaveHooks)
{
    manager.SetRootInterfaceId(1);
    manager.LoadRootInterface();
    // Loading the root recorded its load hooks; they would be in the way of the checks on hooks 15
    // and 16.
    runner.ran.clear();
    std::shared_ptr<Component> c = At(1, 2);
    SetHook(*c, 15, 1500);
    SetHook(*c, 16, 1600);
    c->targetModeCursor = 44;
    const std::string name = "Rune";
    manager.EnterTargetMode(c, &name);
    EXPECT_TRUE(manager.TargetMode());
    EXPECT_EQ(manager.TargetOpBase(), "null") << "no settings and no op base";
    EXPECT_EQ(manager.TargetName(), "Rune");
    EXPECT_EQ(manager.TargetCursor(), 44);
    EXPECT_EQ(manager.TargetEntryCursor(), -1);
    EXPECT_EQ(manager.TargetComponentId(), Packed(1, 2));
    EXPECT_EQ(manager.TargetChildIndex(), -1);
    // The target bits begin at bit 11, so 0x5 << 11 comes back below as a mask of 5 and lets the
    // op base be used.
    manager.SetComponentSettingsRange(uint32_t(Packed(1, 2)), -1, -1, 0x5 << 11, -1, false);
    c->opBase = "Use";
    // Entering again while target mode is on queues hook 15 a second time, but no hook 16 for the
    // selection it replaces.
    manager.EnterTargetMode(c, nullptr);
    EXPECT_EQ(manager.TargetName(), "Rune") << "a null text keeps the name";
    EXPECT_EQ(manager.TargetOpBase(), "Use");
    EXPECT_EQ(manager.TargetMask(), 5);
    manager.ExitTargetMode();
    manager.ExitTargetMode();
    std::vector<int32_t> queued;
    for (const ScriptEvent& e : manager.HookEvents()) queued.push_back(e.scriptId);
    EXPECT_EQ(queued, (std::vector<int32_t>{1500, 1500, 1600})) << "leaving twice queues one hook 16";
    EXPECT_EQ(manager.TargetCursor(), -1);
    // Leaving sets the ids and cursors back to -1, so nothing can act on the old source
    // afterwards.
    EXPECT_EQ(manager.TargetPrimaryId(), -1);
    manager.HookEvents().clear();

    // The selecting interface closes before target mode ends.
    Open(2, Packed(1, 1), 0, false);
    // The test keeps the component alive through this pointer. Leaving must therefore notice that
    // its interface is no longer open and not just that the component is gone.
    std::shared_ptr<Component> inner = At(2, 2);
    SetHook(*inner, 16, 1601);
    manager.EnterTargetMode(inner, nullptr);
    manager.CloseAttachment(manager.FindAttachment(Packed(1, 1)), true, true);
    // No hook 16 is queued for the closed source, yet target mode still ends.
    manager.ExitTargetMode();
    EXPECT_TRUE(manager.HookEvents().empty());
    EXPECT_FALSE(manager.TargetMode());
}

// The target entries' verb is the source's target verb, apart from its op base (its name).
TEST_F(InterfaceManagerTest, TargetModeTakesTheSourcesTargetVerb)
{
    manager.SetRootInterfaceId(1);
    manager.LoadRootInterface();
    std::shared_ptr<Component> c = At(1, 2);
    c->opBase = "Key";
    struct Case {
        uint32_t flags;
        const char* verb;
        const char* expected;
    };
    for (const Case& k : {Case{0x5u << 11, "Use", "Use"}, Case{0u, "Use", "null"}, Case{0x1u << 17, "  ", "null"},
                          Case{0x1u << 11, "", "null"}}) {
        // Writes the flags as an entry for the component itself. Bits 11 and 17 both count as
        // target bits: with either the op base Key is used, and with flags of 0 both texts become
        // the word null.
        manager.SetComponentSettingsRange(uint32_t(Packed(1, 2)), -1, -1, k.flags, -1, false);
        c->targetVerb = k.verb;
        manager.EnterTargetMode(c, nullptr);
        EXPECT_EQ(manager.TargetVerb(), k.expected) << k.flags << " '" << k.verb << "'";
        EXPECT_EQ(manager.TargetOpBase(), k.flags != 0 ? "Key" : "null");
        manager.ExitTargetMode();
    }
}

// Lists and walks.

// Records what the list walk asked of it.
class Probe final : public RectangleComponent {
public:
    // The draw mode 3 used by default is one that the drag does not put off; the drag check below
    // passes 0 to get the deferred drawing.
    explicit Probe(uint8_t drawKind = 3) : RectangleComponent(nullptr, 0) { dragDrawMode = drawKind; }
    void Draw(ComponentDrawArgs& args) override { drawn.emplace_back(args.x, args.y); }
    void PreDraw() override { ++preDraws; }
    std::vector<std::pair<int32_t, int32_t>> drawn;
    int32_t preDraws = 0;
};

// Sets the finished position and size directly, since the walks read those and no layout pass runs
// before them.
std::shared_ptr<Probe> MakeProbe(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t drawKind = 3)
{
    auto probe = std::make_shared<Probe>(drawKind);
    probe->x = x;
    probe->y = y;
    probe->width = w;
    probe->height = h;
    return probe;
}

TEST_F(InterfaceManagerTest, DrawListsClipEdgesZeroWidthsAndTheDeferredDrag)
{
    manager.Clip() = {0, 0, 100, 100};
    auto inside = MakeProbe(10, 10, 5, 5);
    // The list's clip begins at 200, 200, outside the current one that ends at 100. The whole list
    // is skipped, pre-draw included, and the clip is left as it was.
    manager.DrawComponentList({{0, inside}}, 0, 0, 200, 200, 1.0f, 50, 50);
    EXPECT_TRUE(inside->drawn.empty()) << "a clip that does not meet the current one";
    EXPECT_EQ(inside->preDraws, 0);
    EXPECT_EQ(manager.Clip().right, 100);
    EXPECT_EQ(manager.Clip().left, 0);

    // The edge of the clip still counts as inside: a component that starts at 100 is drawn, and
    // one that starts at 101 is not expected to be. The one beyond and the one of zero width still
    // get their pre-draw, which a hidden one does not.
    auto touching = MakeProbe(100, 20, 10, 10);
    auto beyond = MakeProbe(101, 20, 10, 10);
    auto flat = MakeProbe(5, 5, 0, 10);
    auto hidden = MakeProbe(5, 5, 10, 10);
    manager.DrawComponentList({{0, touching}, {0, beyond}, {0, flat}, {1, hidden}}, 0, 0, 0, 0, 1.0f, 100, 100);
    EXPECT_EQ(touching->drawn, (std::vector<std::pair<int32_t, int32_t>>{{100, 20}}));
    EXPECT_EQ(beyond->preDraws, 1);
    EXPECT_EQ(flat->preDraws, 1);
    EXPECT_TRUE(flat->drawn.empty());
    EXPECT_TRUE(hidden->drawn.empty());
    EXPECT_EQ(hidden->preDraws, 0);

    auto dragged = MakeProbe(10, 10, 5, 5, 0);
    manager.SetDragSource(dragged, true, true, 42.7f, 33.2f);
    // The first walk that meets the dragged component records its offset, 7 and 9, and draws
    // nothing, so that the component can be drawn later above everything else.
    manager.DrawComponentList({{0, dragged}}, 7, 9, 0, 0, 1.0f, 100, 100);
    EXPECT_TRUE(dragged->drawn.empty()) << "deferred to the end of the frame";
    EXPECT_TRUE(manager.DragDrawDeferred());
    EXPECT_EQ(std::pair(manager.DragDrawOffsetX(), manager.DragDrawOffsetY()), std::pair(7.0f, 9.0f));
    // On the second meeting the component is drawn, and the recorded offset is not replaced by the
    // 1 and 1 of this walk.
    manager.DrawComponentList({{0, dragged}}, 1, 1, 0, 0, 1.0f, 100, 100);
    EXPECT_EQ(dragged->drawn.size(), 1u) << "once deferred, drawn (at the drag point, see the walk's drag tests)";
    EXPECT_EQ(std::pair(manager.DragDrawOffsetX(), manager.DragDrawOffsetY()), std::pair(7.0f, 9.0f));
}

TEST_F(InterfaceManagerTest, QueuedEventsOfDeletedDynamicChildrenDoNotRun)
{
    std::shared_ptr<Interface> one = Get(1);
    auto container = std::static_pointer_cast<ContainerBase>(one->slots[0].component);
    auto child = std::make_shared<TextComponent>(nullptr, 0);
    Component::InitAsChild(*child, container, 2);
    container->dynamicChildren.push_back({0, child});
    auto kept = std::make_shared<TextComponent>(nullptr, 0);
    Component::InitAsChild(*kept, container, 3);
    container->dynamicChildren.push_back({0, kept});
    ComponentHook hook;
    hook.scriptId = 700;
    // The event takes the script number when it is made. The same hook record is changed and used
    // again for the next events, and they still run under their own numbers.
    manager.HookEvents().push_back(ScriptEvent::ForHook(child, &hook));
    hook.scriptId = 701;
    manager.HookEvents().push_back(ScriptEvent::ForHook(one->slots[2].component, &hook));
    hook.scriptId = 702;
    manager.HookEvents().push_back(ScriptEvent::ForHook(kept, &hook));
    hook.scriptId = 703;
    ScriptEvent cancelled = ScriptEvent::ForHook(kept, &hook);
    cancelled.cancelled = 1;
    manager.HookEvents().push_back(cancelled);
    // Removes the child from the container while the test still owns it, so the event's subject is
    // alive but no longer part of the interface. The kept child moves from position 1 to 0 and is
    // still recognised, by its child index.
    container->dynamicChildren.erase(container->dynamicChildren.begin());
    manager.RunQueuedHookEvents(manager.HookEvents());
    ASSERT_EQ(runner.ran.size(), 2u);
    EXPECT_EQ(runner.ran[0].script, 701);
    EXPECT_EQ(runner.ran[1].script, 702);
    // The kept child has index 3, and the high half of the subject holds 3 + 1 = 4. The added 1
    // leaves 0 free for a component that is no dynamic child.
    EXPECT_EQ(runner.ran[1].subject, uint64_t(4) << 32 | uint32_t(Packed(1, 0)));
    // The queue is emptied of the events that were passed over as well, so they cannot run in a
    // later round.
    EXPECT_TRUE(manager.HookEvents().empty());
}

TEST_F(InterfaceManagerTest, MouseOverHitsLinesOneUnitWiderAndTheLaterBlockerWins)
{
    // Makes a component that can catch the pointer: one with a hook, since those without hooks,
    // settings or a drag role are passed over, and one that stops the search below it.
    const auto blocking = [](std::shared_ptr<Component> c, int32_t x, int32_t w) {
        c->x = x;
        c->width = w;
        c->height = 10;
        c->stopsHoverBelow = 1;
        SetHook(*c, 4, 400);
        return c;
    };
    auto line = blocking(std::make_shared<LineComponent>(nullptr, 0), 0, 10);
    auto rect = blocking(std::make_shared<RectangleComponent>(nullptr, 0), 20, 10);
    // The line covers 0 to 10 in both directions and is hit at 10.5 because its area is one unit
    // wider. The rectangle from 20 to 30 gets no such margin and is missed at 30.5 below.
    EXPECT_TRUE(manager.FindMouseOverComponent({{0, line}, {0, rect}}, 0, 0, 0, 0, 100, 100, 10.5f, 10.5f));
    EXPECT_EQ(manager.MouseOverComponent(), line);
    EXPECT_FALSE(manager.FindMouseOverComponent({{0, rect}}, 0, 0, 0, 0, 100, 100, 30.5f, 5.0f));
    auto under = blocking(std::make_shared<RectangleComponent>(nullptr, 0), 20, 10);
    EXPECT_TRUE(manager.FindMouseOverComponent({{0, under}, {0, rect}}, 0, 0, 0, 0, 100, 100, 25.0f, 5.0f));
    // Both cover the same area. The later one in the list is drawn on top, so it takes the
    // pointer.
    EXPECT_EQ(manager.MouseOverComponent(), rect);
    auto plain = std::make_shared<RectangleComponent>(nullptr, 0);
    plain->width = plain->height = 50;
    plain->stopsHoverBelow = 1;
    EXPECT_TRUE(manager.FindMouseOverComponent({{0, under}, {0, plain}}, 0, 0, 0, 0, 100, 100, 25.0f, 5.0f))
        << "a component with no hooks, settings or drag role is passed over";
    EXPECT_EQ(manager.MouseOverComponent(), under);
}

TEST_F(InterfaceManagerTest, TheSnapshotTakesTheWheelsNegatedWholeSteps)
{
    // The whole steps are cut toward zero and the rest stays for the next snapshot, so slow
    // scrolling adds up. From -1.5 the step is -1, reported as 1, and -0.5 remains; rounding down
    // would have given -2 and 0.5.
    for (const auto& [wheel, steps, rest] : {std::tuple{2.75f, -2, 0.75f}, std::tuple{-1.5f, 1, -0.5f}, std::tuple{0.25f, 0, 0.25f}}) {
        float accumulator = wheel;
        manager.TakeInputSnapshot(accumulator);
        EXPECT_EQ(manager.WheelSteps(), steps) << wheel;
        EXPECT_FLOAT_EQ(accumulator, rest) << wheel;
    }
}

// Keyed values.

TEST_F(InterfaceManagerTest, KeyedValuesApplyToComponents)
{
    // A fixed clock of 1,000,000,000 ns, so that what is due does not depend on how fast the test
    // runs.
    FrameClock::UpdateAt(1000000000ull);
    KeyedValueStore store(nullptr);
    store.Attach(nullptr, nullptr, nullptr, &manager);
    std::shared_ptr<Interface> one = Get(1);
    auto container = std::static_pointer_cast<ContainerBase>(one->slots[0].component);
    // Content of 300 in a view of 100 can scroll by 200 at most, so 500 is cut to 200, -5 is
    // raised to 0 and 120 is kept.
    container->height = 100;
    container->scrollHeight = 300;
    for (const auto& [asked, result] : {std::pair{500, 200}, std::pair{-5, 0}, std::pair{120, 120}}) {
        // Setting a value just stores it under its key; the component changes when the due entries
        // are applied.
        store.SetScrollPosition(true, Packed(1, 0), asked);
        store.ApplyDue(FrameClock::NowMs());
        EXPECT_EQ(container->scrollY, result) << asked;
    }

    // A model component in slot 0 of interface 7.
    std::shared_ptr<Interface> seven = Get(7);
    auto model = std::make_shared<ModelComponent>(nullptr, 0, nullptr, nullptr);
    model->interfaceId = 7;
    model->componentIndex = 0;
    seven->slots[0].component = model;
    model->SetObjectId(1234);
    model->baseWidth = 64;
    store.SetModelAngles(true, Packed(7, 0), 11, 22, 512);
    store.ApplyDue(FrameClock::NowMs());
    // The two angles are taken as sent, but the zoom is not: for this component, with an object
    // and a base width of 64, 512 arrives as 256.
    EXPECT_EQ(std::tuple(model->pitch, model->yaw, model->zoom), std::tuple(11, 22, 256));

    model->modelKind = 3;
    model->modelParam = 8;
    KeyedValueEntry& entry = store.GetOrCreate(int32_t(KeyedKind::ComponentModel), Packed(7, 0));
    // The model id alone is written, so the kind 3 and the param 8 set on the component above have
    // to be kept. The rebuild flag makes the new model take effect.
    entry.slot1.SetInt(77);
    store.Activate(entry);
    store.ApplyDue(FrameClock::NowMs());
    EXPECT_EQ(std::tuple(model->modelId, model->modelKind, model->modelParam), std::tuple(77, 3, 8));
    EXPECT_EQ(model->rebuildModel, 1);

    store.SetComponentColour(true, Packed(1, 2), 0x123456);
    store.SetComponentHidden(true, Packed(1, 4), 0);
    store.SetComponentPosition(true, Packed(1, 3), -7, 9);
    store.SetComponentObject(true, Packed(7, 0), 5, 6);
    // Component 40 is past the slots and -1 is no component. Both entries have to be used up all
    // the same, or they would be tried again on every pass.
    store.SetComponentColour(true, Packed(1, 40), 1);
    store.SetComponentColour(true, -1, 1);
    store.ApplyDue(FrameClock::NowMs());
    EXPECT_EQ(At(1, 2)->colour, 0x123456u);
    EXPECT_FALSE(one->IsComponentHidden(one->slots[4].component));
    EXPECT_EQ(std::tuple(At(1, 3)->x, At(1, 3)->baseX, At(1, 3)->y, At(1, 3)->xMode), std::tuple(-7, -7, 9, 0));
    EXPECT_EQ(std::pair(model->GetObjectId(), model->GetObjectCount()), std::pair(5, 6));
    EXPECT_EQ(store.EntryCount(), 0u) << "entries without a target are processed too";
    seven->slots[0].component.reset();
    // The clock is shared by the whole program, so the fixed time must not reach the tests that
    // follow.
    FrameClock::Reset();
}

// The server's component position tells the parent's layout of each field it changes, and
// nobody when nothing changes.
TEST_F(InterfaceManagerTest, AKeyedPositionTellsTheParentsLayoutOfAChange)
{
    FrameClock::UpdateAt(1000000000ull);
    KeyedValueStore store(nullptr);
    store.Attach(nullptr, nullptr, nullptr, &manager);
    std::shared_ptr<Component> child = At(1, 3);
    auto stack = std::make_shared<StackLayoutComponent>(nullptr, 0);
    // The child holds the stack weakly, so the test owns it alone and can end its life further
    // down.
    child->parentRef = stack;
    struct Case {
        const char* name;
        int32_t x, y;
        uint8_t xMode, yMode;
        int32_t writeX, writeY;
        bool dirty;
    } cases[] = {
        {"moved and made absolute", 0, 0, 2, 2, -7, 9, true},
        {"already there", -7, 9, 0, 0, -7, 9, false},
        {"only y moves", -7, 9, 0, 0, -7, 10, true},
        {"only the x mode changes", -7, 9, 1, 0, -7, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The starting values are written straight into the fields, which tells the layout
        // nothing. The dirty flag is cleared after them, so it can come from the keyed position
        // alone.
        child->x = child->baseX = c.x;
        child->y = child->baseY = c.y;
        child->xMode = c.xMode;
        child->yMode = c.yMode;
        stack->dirty = false;
        store.SetComponentPosition(true, Packed(1, 3), c.writeX, c.writeY);
        store.ApplyDue(FrameClock::NowMs());
        // A change of any one field is enough: a new y, or just the x mode going from 1 to 0.
        // Writing what is already there must not cause a new layout pass.
        EXPECT_EQ(stack->IsLayoutDirty(), c.dirty);
        EXPECT_EQ(std::tuple(child->x, child->baseX, child->y, child->baseY, child->xMode, child->yMode),
                  std::tuple(c.writeX, c.writeX, c.writeY, c.writeY, 0, 0));
    }
    // Destroys the stack, so the parent reference expires. The position must still be applied,
    // with no layout left to tell.
    stack.reset();
    store.SetComponentPosition(true, Packed(1, 3), 5, 5);
    store.ApplyDue(FrameClock::NowMs());
    EXPECT_EQ(std::pair(child->x, child->y), std::pair(5, 5)) << "with its parent gone";
    FrameClock::Reset();
}

TEST_F(InterfaceManagerTest, AKeyedTextReachesAnInputFieldsEditedText)
{
    KeyedValueStore store(nullptr);
    store.Attach(nullptr, nullptr, nullptr, &manager);
    std::shared_ptr<Interface> seven = Get(7);
    auto field = std::make_shared<InputFieldComponent>(nullptr, uint16_t(0));
    field->interfaceId = 7;
    field->componentIndex = 0;
    seven->slots[0].component = field;
    // Gives the field a text of its own, so the keyed text has something to replace in the edited
    // text and not just in an empty field.
    field->SetText("typed");
    // As the server's component-text packet writes it (a two-byte UTF-8 letter included).
    store.SetComponentText(true, Packed(7, 0), "caf\xC3\xA9 42");
    store.ApplyDue(FrameClock::NowMs());
    EXPECT_EQ(field->GetText(), "caf\xC3\xA9 42");
    EXPECT_FALSE(field->Changed()) << "the server's text is not the user's change";
    seven->slots[0].component.reset();
}

TEST_F(InterfaceManagerTest, TheWorldMarkerTakesTheServersTarget)
{
    MinimapModule minimap(nullptr);
    MarkerEntityList markers(nullptr);
    host.minimap = &minimap;
    host.markers = &markers;
    KeyedValueStore store(nullptr);
    store.Attach(nullptr, nullptr, nullptr, &manager);
    // A coordinate of -1 means that no target is set. The flag of the minimap takes it as it is,
    // but no marker is put into the world.
    store.SetWalkDestination(true, -1, 3200, 0, 0, 0, 0, 0);
    store.ApplyDue(FrameClock::NowMs());
    // The minimap's destination flag is the server's, of the interface runtime's kind.
    const MinimapModule::State& flag = minimap.GetState();
    EXPECT_EQ(std::tuple(flag.flagX, flag.flagZ, int(flag.flagKind)), std::tuple(-1, 3200, 1));
    EXPECT_EQ(markers.List().Size(), 0u);
    // A flag the option menu set (kind 0) is replaced by the server's.
    minimap.GetState().flagKind = 0;
    // The flag was bound by reference above, so it shows the state after this second write.
    store.SetWalkDestination(true, 3200, 3264, 0, 0, 0, 0, 0);
    store.ApplyDue(FrameClock::NowMs());
    EXPECT_EQ(std::tuple(flag.flagX, flag.flagZ, int(flag.flagKind)), std::tuple(3200, 3264, 1));
}

TEST_F(InterfaceManagerTest, AnUnsetMarkerTargetFadesEveryMarkerFromWhereItStandsAndAddsNone)
{
    MinimapModule minimap(nullptr);
    MarkerEntityList markers(nullptr);
    host.minimap = &minimap;
    host.markers = &markers;
    const uint64_t t0 = 5000000000ull;
    FrameClock::UpdateAt(t0);
    markers.List().PushBack(std::make_unique<MarkerEntity>(nullptr, nullptr, nullptr, MarkerPosition{0, 1000, 0, 1000}));
    // The second marker is made 50 ms after the first, so the two are at different points of their
    // fade when the target is taken away.
    FrameClock::UpdateAt(t0 + 50000000ull);
    markers.List().PushBack(std::make_unique<MarkerEntity>(nullptr, nullptr, nullptr, MarkerPosition{0, 2000, 0, 2000}));
    // At t0 + 100 ms the first has faded in (1.0), the second is half way (0.5).
    FrameClock::UpdateAt(t0 + 100000000ull);
    KeyedValueStore store(nullptr);
    store.Attach(nullptr, nullptr, nullptr, &manager);
    store.SetWalkDestination(true, 4000, -1, 0, 0, 0, 0, 0);
    store.ApplyDue(FrameClock::NowMs());
    ASSERT_EQ(markers.List().Size(), 2u) << "no marker is added";
    // t0 is 5,000,000,000 ns, or 5000 ms, and the clock was moved on by 100 ms.
    const int64_t now = 5100;
    for (const auto& [index, from] : {std::pair{0u, 1.0f}, std::pair{1u, 0.5f}}) {
        const MarkerEntity& marker = *markers.List()[index];
        EXPECT_TRUE(marker.fadingOut) << index;
        EXPECT_NEAR(marker.alpha.Linear(now), from, 1e-6f) << index;
        // Each fade starts from the alpha the marker has at that moment and reaches 0 after 200
        // ms, so half way it is 0.5 for the first and 0.25 for the second. Starting from 1.0 would
        // make the second one flash up.
        EXPECT_NEAR(marker.alpha.Linear(now + 100), from / 2, 1e-6f) << index;
        EXPECT_EQ(marker.alpha.Linear(now + 200), 0.0f) << index;
    }
    const MinimapModule::State& flag = minimap.GetState();
    EXPECT_EQ(std::tuple(flag.flagX, flag.flagZ, int(flag.flagKind)), std::tuple(4000, -1, 1));
    FrameClock::Reset();
}

TEST(KeyedValueReset, EnteringOrLeavingState35KeepsTheEntries)
{
    KeyedValueStore store(nullptr);
    store.SetComponentColour(true, 5, 1);
    // Raises the receive count, so that the reset below has something to clear besides the entry.
    store.MarkChanged();
    store.OnMainStateChange(30, 35);
    EXPECT_EQ(store.EntryCount(), 1u);
    // A change that does not involve state 35 drops the entries and the count. Across state 35
    // they are kept, because the values the server sent still hold after a reconnect.
    store.OnMainStateChange(30, 10);
    EXPECT_EQ(store.EntryCount(), 0u);
    EXPECT_EQ(store.ReceiveCount(), 0);
}

}  // namespace
}  // namespace mrv
