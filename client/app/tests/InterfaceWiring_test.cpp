// The interface runtime inside a real application: the client tick runs the real manager, whose
// host reaches the game client's input captures, and the components reach the manager as their
// focus holder. The interface group is the record packer's test interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ClientAppTickHost.h"
#include "client/app/ClientSubsystems.h"
#include "client/app/GameClient.h"
#include "client/app/ClientConsoleHost.h"
#include "client/dev/console/GameConsole.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/scene/EntityLists.h"
#include "client/ui/OverheadOverlay.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/config/DefinitionLists.h"
#include "client/state/tests/VarTestSupport.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
#include "core/time/FrameClock.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {
// Runs a ClientApp on a null device, one logic tick at a time, and checks that input, keyboard
// focus, console lines and overlay services all meet at the objects the application itself holds.
// The tag picks a test-access specialisation that hands out the app's members. The fixture builds
// the subsystems, and each tick moves the frame clock on before the game client's update.
// Characters typed through the app's input wait in the keyboard capture until that update takes
// them. The typing case swaps in its own interface host, so teardown puts the app's host back
// before destroying the app.
struct InterfaceWiringTag {};
}  // namespace

// A specialisation has to stand in the namespace of its primary template, so the unnamed namespace
// closes above and opens again below. The tag itself is unnamed-namespace local, which keeps this
// specialisation distinct from one made with another test file's tag.
template <>
class ClientAppTestAccessT<InterfaceWiringTag> {
public:
    // The accessors that return references dereference the app's pointers, so they need
    // CreateSubsystems to have run. Overlay and Npcs return plain pointers, which the cases check
    // for null.
    static InterfaceManager& Interfaces(ClientApp& a) { return *a.m_InterfaceManager; }
    static IInterfaceHost& Host(ClientApp& a) { return *a.m_ClientInterfaceHost; }
    static ClientAppTickHost& TickHost(ClientApp& a) { return *a.m_TickHost; }
    static InputLayer& Layer(ClientApp& a) { return a.m_inputLayer; }
    static OverheadOverlay* Overlay(ClientApp& a) { return a.m_OverheadOverlay.get(); }
    static GameConsoleHost& Console(ClientApp& a)
    {
        // Made on the first call and kept by the app, so later calls in a case reach the same
        // host.
        if (!a.m_ClientConsoleHost) a.m_ClientConsoleHost = std::make_unique<ClientConsoleHost>(a);
        return *a.m_ClientConsoleHost;
    }
    static INpcEntityList* Npcs(ClientApp& a) { return a.m_NpcEntityList.get(); }
    // The console game start-up makes.
    static GameConsole& GiveConsole(ClientApp& a)
    {
        a.m_GameConsole = std::make_unique<GameConsole>(a.GetGameConsoleHost());
        return *a.m_GameConsole;
    }
};
namespace {
using InterfaceWiringAccess = ClientAppTestAccessT<InterfaceWiringTag>;

// Group 0 stays empty so that the five records land at index 1, the id the typing case sets as its
// root interface. Each record's position in the group is its file number, 0 to 4.
GroupTable PackedInterfaceGroups()
{
    GroupTable table;
    table.groups.resize(2);
    for (int32_t f = 0; f < 5; ++f) {
        std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/igroup1_" + std::to_string(f) + ".dat",
                         std::ios::binary);
        // The parentheses around the first iterator keep this from being parsed as a function
        // declaration. A file that cannot be opened reads as no bytes and gives an empty packet,
        // not an error here.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PacketT packet(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.Data());
        table.groups[1].push_back(std::move(packet));
    }
    return table;
}

// The application's own host, except that the definitions count as loaded: this application
// has no definition set, the interface group comes from the test.
class LoadedDefinitionsHost final : public IInterfaceHost {
public:
    // Only a reference is kept, so the wrapped host must outlive this one. Questions not
    // overridden here, such as ConsoleOpen, get the base class's answer and are not forwarded to
    // the app's host.
    explicit LoadedDefinitionsHost(IInterfaceHost& app) : m_app(app) {}
    int32_t MainState() const override { return m_app.MainState(); }
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        // The same size the typing case passes to LayoutSlots; change both together.
        width = 800;
        height = 600;
        return true;
    }
    MouseCapture* Mouse() const override { return m_app.Mouse(); }
    KeyboardCapture* Keyboard() const override { return m_app.Keyboard(); }
    ControllerCapture* Controller() const override { return m_app.Controller(); }
    int32_t TouchCount() const override { return m_app.TouchCount(); }
    uint32_t TickCount() const override { return m_app.TickCount(); }
    bool DefinitionsReady() const override { return true; }

private:
    IInterfaceHost& m_app;
};

class InterfaceWiringTest : public test::VarDefinitionsTest {
protected:
    void SetUp() override
    {
        test::VarDefinitionsTest::SetUp();
        FrameClock::Reset();
        FrameClock::UpdateAt(1'000'000'000);
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>(false, true));
        Args args;
        args.Append("/opt/morvath/morvath");
        args.Append("5");
        args.Append("0");
        app->GetLaunchParameters().Parse(args);
        ASSERT_NE(app->CreateServerSelection(), nullptr);
        app->CreateSubsystems();
        app->GetInputStack()->SetBaseLayer(&InterfaceWiringAccess::Layer(*app));
        app->SetMainState(MainState::InWorld);
    }
    void TearDown() override
    {
        // The manager may still point at a host that was local to the test body and is gone by
        // now. The app's own host must be back before the app is destroyed, so that nothing run on
        // the way out reaches the dead one.
        if (app) {
            InterfaceWiringAccess::Interfaces(*app).SetHost(&InterfaceWiringAccess::Host(*app));
            app->GetInputStack()->SetBaseLayer(nullptr);
        }
        app.reset();
        FrameClock::Reset();
        test::VarDefinitionsTest::TearDown();
    }

    // One logic tick of the game client, as the started application runs it.
    void Tick()
    {
        // Counts from 1, so the first tick sets the clock to 1,020,000,000 and the second to
        // 1,040,000,000. The widening cast matters: in 32-bit int the product would overflow at
        // tick 108.
        ++tick;
        FrameClock::UpdateAt(1'000'000'000 + uint64_t(tick) * 20'000'000);
        app->GetGameClient()->Update(tick, tick, true);
    }

    std::unique_ptr<ClientApp> app;
    int32_t tick = 0;
};

TEST_F(InterfaceWiringTest, TheTickTheTouchShortcutsAndTheComponentsReachTheRealManager)
{
    InterfaceManager& manager = InterfaceWiringAccess::Interfaces(*app);
    GameClient& client = *app->GetGameClient();
    IInterfaceManager* face = client.Neighbours().interfaces;
    ASSERT_NE(face, nullptr);
    // These checks compare addresses, not contents: a second manager or capture, however alike,
    // would fail them.
    EXPECT_EQ(InterfaceWiringAccess::TickHost(*app).Interfaces(), face);

    IInterfaceHost& host = InterfaceWiringAccess::Host(*app);
    EXPECT_EQ(host.Mouse(), &client.mouse);
    EXPECT_EQ(host.Keyboard(), &client.keyboard);
    EXPECT_EQ(host.Controller(), &client.controller);
    EXPECT_FALSE(host.DefinitionsReady()) << "no definition set";
    EXPECT_FALSE(host.ConsoleOpen());
    EXPECT_FALSE(host.DispatcherHeld());
    EXPECT_NE(host.ChangeLog(), nullptr);

    IComponentServices& services = *app;
    EXPECT_EQ(services.ComponentFocusHolder(), static_cast<IKeyboardFocusHolder*>(&manager));
    EXPECT_EQ(services.ComponentFrameInput(), &manager.FrameInput());
    // No world manager here, so no areas for the minimap; the labels' language is the
    // interfaces' one.
    EXPECT_EQ(services.ComponentWorldMapAreas(), nullptr);
    EXPECT_EQ(services.ComponentLanguage(), host.LanguageIndex());

    // Without a root interface the manager still takes the tick's input: the typed character
    // leaves the capture's ring in the tick.
    app->GetInput()->OnChar('x');
    KeyEvent event;
    // Peeking leaves the character in the ring. Without this check the last expectation would also
    // pass if the character had never arrived.
    ASSERT_TRUE(client.keyboard.PeekCharEvent(event));
    Tick();
    EXPECT_FALSE(client.keyboard.PeekCharEvent(event)) << "the tick ran the manager's update";
}

TEST_F(InterfaceWiringTest, AKeyTypedIntoAFocusedFieldReachesItsTextThroughTheTick)
{
    InterfaceManager& manager = InterfaceWiringAccess::Interfaces(*app);
    const GroupTable groups = PackedInterfaceGroups();
    manager.CreateInterfaceList(&groups, nullptr);
    // The app's own host reports its definitions as not ready, as the case above checks, so the
    // wrapper has to be in place before the tick that loads the root.
    LoadedDefinitionsHost host(InterfaceWiringAccess::Host(*app));
    manager.SetHost(&host);
    manager.SetRootInterfaceId(1);
    Tick();
    const std::shared_ptr<Interface> root = manager.RootInterface();
    ASSERT_TRUE(root) << "the tick loaded the root interface";

    // A field made for this application, as the interface list makes its components.
    auto field = std::make_shared<InputFieldComponent>(app.get(), uint16_t(1));
    field->self = field;
    field->interfaceId = 1;
    field->baseX = 10;
    field->baseY = 10;
    field->baseWidth = 200;
    field->baseHeight = 20;
    // The field replaces the packed components as the only root, and the draw order is cleared so
    // that it keeps no entry for those dropped. The layout then has to run again for the new root.
    root->roots = {ComponentSlot{0, field}};
    root->rootDrawOrder.clear();
    manager.LayoutSlots(root->roots, 800, 600, false);

    IKeyboardFocusHolder* holder = static_cast<IComponentServices&>(*app).ComponentFocusHolder();
    ASSERT_NE(holder, nullptr);
    holder->SetKeyboardFocus(field);
    // Focus was set through the app's component services and is read back from the manager, so
    // both must be the same holder.
    EXPECT_EQ(manager.KeyboardFocus(), std::static_pointer_cast<IKeyboardFocus>(field));

    // As the window layer hands typed characters to the input stack.
    app->GetInput()->OnChar('h');
    app->GetInput()->OnChar('i');
    Tick();
    EXPECT_EQ(field->GetText(), "hi");
    // A tick with no new input: characters read twice would make the text "hihi".
    Tick();
    EXPECT_EQ(field->GetText(), "hi") << "each character once";
}

TEST_F(InterfaceWiringTest, TheInterfaceUpdateRunsOneQueuedConsoleLineBeforeItTakesTheTicksInput)
{
    GameConsole& console = InterfaceWiringAccess::GiveConsole(*app);
    GameClient& client = *app->GetGameClient();
    // Whether the typed character was still in the keyboard capture's ring when the line ran.
    std::vector<bool> sawTypedCharacter;
    // The command captures locals by reference and stays registered after the case, so no queued
    // probe may be left to run later; the empty queue at the end confirms it.
    console.RegisterCommand("probe", [&](const std::vector<std::string>&) {
        KeyEvent event;
        sawTypedCharacter.push_back(client.keyboard.PeekCharEvent(event));
    });
    // Two lines but one tick: a single entry shows that the second line waited, and its value true
    // shows that the line ran before the character was taken.
    console.QueueLine("probe", nullptr, -1);
    console.QueueLine("probe", nullptr, -1);

    app->GetInput()->OnChar('x');
    Tick();
    EXPECT_EQ(sawTypedCharacter, std::vector<bool>{true})
        << "one line a tick, run before the update takes the tick's input";
    KeyEvent event;
    EXPECT_FALSE(client.keyboard.PeekCharEvent(event)) << "the update took the character after the line";

    // The first tick used up 'x', so the second line needs a character of its own to record true.
    app->GetInput()->OnChar('y');
    Tick();
    EXPECT_EQ(sawTypedCharacter, (std::vector<bool>{true, true}));
    EXPECT_TRUE(console.CopyQueue().empty());
}

TEST_F(InterfaceWiringTest, TheOverheadOverlayReachesTheClientsCharactersAndTheConsoleFlipsIt)
{
    OverheadOverlay* overlay = InterfaceWiringAccess::Overlay(*app);
    ASSERT_NE(overlay, nullptr);
    const OverheadOverlayServices& services = overlay->Services();
    // A failed cast gives null, which would equal a null service; the next check rules that out.
    EXPECT_EQ(services.npcs, dynamic_cast<NpcEntityList*>(InterfaceWiringAccess::Npcs(*app)));
    EXPECT_NE(services.npcs, nullptr);
    EXPECT_EQ(services.players, app->GetPlayerUpdateDecoder());
    EXPECT_EQ(services.mouse, &app->GetGameClient()->mouse);
    EXPECT_EQ(services.sprites, app->GetSpriteSetCache());
    ASSERT_TRUE(services.tick);
    // Ticks run first so that the two counters are not compared merely at their starting values.
    Tick();
    Tick();
    EXPECT_EQ(services.tick(), int32_t(InterfaceWiringAccess::Host(*app).TickCount()));

    EXPECT_TRUE(overlay->enabled);
    InterfaceWiringAccess::Console(*app).ToggleWorldOverlays();
    EXPECT_FALSE(overlay->enabled);
    // The second call shows a real flip; a command that only switched the overlay off would pass
    // the first check.
    InterfaceWiringAccess::Console(*app).ToggleWorldOverlays();
    EXPECT_TRUE(overlay->enabled);
}

}  // namespace
}  // namespace mrv
