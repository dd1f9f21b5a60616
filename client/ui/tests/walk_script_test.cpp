// The interaction walk's hook events run by the real script system: each hook's arguments are
// the event placeholders (mouse x and y, key code and character, input code and state), the
// scripts the assembler wrote take them as their int locals, and a fixture instruction records
// what the script sees with the tick it ran in. Input reaches the mouse, keyboard and
// controller captures through their listeners; the root interface is group 1 of the record
// packer. Expected logs are written by hand from the hook rules. An input field takes its focus
// through the manager and lays its text out on a hand-made bitmap face.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/input/ControllerCapture.h"
#include "app/input/Input.h"
#include "app/input/TouchHandlers.h"
#include "app/input/InputLayer.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "client/config/DefinitionLists.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptSystemTestSupport.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/ComponentServices.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/InputFieldComponent.h"
#include "client/ui/components/tests/EntryTestSupport.h"
#include "client/values/ScriptValueType.h"
#include "client/values/ValueKind.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

using test::OpTable;
using test::ValueRegistry;
constexpr uint16_t kRecordOp = 50;

// What one run saw: tick, hook, component tag and the six locals.
struct Seen {
    uint32_t tick;
    int32_t hook;
    int32_t tag;
    std::array<int32_t, 6> locals;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    out << "{t" << s.tick << " h" << s.hook << "." << s.tag;
    for (int32_t v : s.locals) out << " " << v;
    return out << "}";
}

struct Recorder {
    const uint32_t* tick = nullptr;
    std::vector<Seen> seen;
};
Recorder* g_recorder = nullptr;

ScriptStatus& OpRecord(ScriptClient&, ScriptState& s)
{
    Seen seen{*g_recorder->tick, s.GetScript()->Id() / 100, s.GetScript()->Id() % 100, {}};
    for (uint32_t i = 0; i < seen.locals.size(); ++i) seen.locals[i] = s.IntLocal(i);
    g_recorder->seen.push_back(seen);
    return ScriptStatus::Continue;
}

OpTable RecordingTable() { return test::OpTableWith({{kRecordOp, OpRecord}}); }

// Every id is the one recording script, decoded under that id, unless a test gave the id a
// script of its own.
class RecordingScripts final : public IScriptCache {
public:
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override
    {
        std::shared_ptr<Script>& script = m_scripts[id];
        if (!script) {
            static const std::string recording = test::Assemble("script \"hook\"\nlocals int 6\nop 50\nreturn\n");
            const auto own = texts.find(id);
            PacketT group = test::GroupOf(own != texts.end() ? test::Assemble(own->second) : recording);
            script = std::make_shared<Script>(id);
            EXPECT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready);
        }
        out = script;
        return ArchiveStatus::Ready;
    }
    const ArchiveStatus* GetByTriggerKey(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    void AgeScripts(uint64_t) override {}

    std::map<int32_t, std::string> texts;

private:
    std::map<int32_t, std::shared_ptr<Script>> m_scripts;
};

class QuietClient final : public ScriptClient {
public:
    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override { ADD_FAILURE() << text; }
    InterfaceList* Interfaces() override { return interfaces; }
    InterfaceList* interfaces = nullptr;
};

class Host final : public IInterfaceHost {
public:
    int32_t MainState() const override { return 30; }
    IScriptRunner* Scripts() const override { return runner; }
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = 800;
        height = 600;
        return true;
    }
    MouseCapture* Mouse() const override { return mouse; }
    KeyboardCapture* Keyboard() const override { return keys; }
    ControllerCapture* Controller() const override { return pad; }
    uint32_t TickCount() const override { return tick; }
    int32_t TouchCount() const override { return input != nullptr ? input->GetTouchCount() : 0; }

    IScriptRunner* runner = nullptr;
    Input* input = nullptr;
    MouseCapture* mouse = nullptr;
    KeyboardCapture* keys = nullptr;
    ControllerCapture* pad = nullptr;
    uint32_t tick = 0;
};

GroupTable RootGroup()
{
    GroupTable table;
    table.groups.resize(2);
    for (int32_t f = 0; f < 5; ++f) {
        std::ifstream in(std::string(MRV_COMPONENT_RECORDS) + "/igroup1_" + std::to_string(f) + ".dat", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        PacketT packet(bytes.size());
        std::copy(bytes.begin(), bytes.end(), packet.Data());
        table.groups[1].push_back(std::move(packet));
    }
    return table;
}

Variant Placeholder(EventArg arg)
{
    Variant v;
    v.SetInt(int32_t(arg));
    return v;
}

std::shared_ptr<RectangleComponent> WithHooks(int32_t tag, std::initializer_list<uint8_t> hooks)
{
    auto c = std::make_shared<RectangleComponent>(nullptr, uint16_t(tag));
    c->interfaceId = 1;
    c->baseWidth = 100;
    c->baseHeight = 100;
    c->hooks = std::make_unique<ComponentHooks>();
    for (uint8_t hook : hooks) {
        ComponentHook record;
        record.scriptId = hook * 100 + tag;
        for (EventArg arg : {EventArg::MouseX, EventArg::MouseY, EventArg::KeyCode, EventArg::KeyChar,
                             EventArg::InputCode, EventArg::InputState}) {
            record.arguments.PushBack(Placeholder(arg));
        }
        c->hooks->SetHook(hook, record);
    }
    return c;
}

// A field's services: the manager holds its focus, the bitmap face is every font.
class FieldServices final : public IComponentServices {
public:
    SceneRenderer* ComponentRenderer() const override { return nullptr; }
    MinimapModule* ComponentMinimap() const override { return nullptr; }
    WorldMapModule* ComponentWorldMap() const override { return nullptr; }
    IInterfaceMenu* ComponentMinimenu() const override { return nullptr; }
    Input* ComponentInput() override { return nullptr; }
    IKeyboardFocusHolder* ComponentFocusHolder() override { return holder; }
    std::shared_ptr<Font> ComponentFont(int32_t) override { return font; }

    IKeyboardFocusHolder* holder = nullptr;
    std::shared_ptr<Font> font;
};
FieldServices* g_fieldServices = nullptr;

class WalkScripts : public ::testing::Test {
protected:
    // Two-pointer records reach the manager as the client's gesture callback hands them on.
    WalkScripts() { twoTouch.listeners.Add(&forwardTwoTouch); }

    void SetUp() override
    {
        g_recorder = &recorder;
        recorder.tick = &host.tick;
        system.SetOpTable(&table);
        input.SetBaseLayer(&layer);
        layer.touches.Reset();
        host.input = &input;
        host.runner = &system;
        host.mouse = &mouse;
        host.keys = &keys;
        host.pad = &pad;
        manager.CreateInterfaceList(&groups, nullptr);
        client.interfaces = manager.Interfaces();
        manager.SetRootInterfaceId(1);
        Tick();
        ASSERT_TRUE(manager.RootInterface());
        manager.RootInterface()->roots.clear();
        manager.RootInterface()->rootDrawOrder.clear();
        host.tick = 0;
        mouse.OnMove(-10, -10);
    }
    void TearDown() override { g_recorder = nullptr; }

    void Root(const std::shared_ptr<Component>& c)
    {
        manager.RootInterface()->roots.push_back(ComponentSlot{0, c});
        manager.LayoutSlots(manager.RootInterface()->roots, 800, 600, false);
    }
    void Tick(int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i) {
            ++host.tick;
            now += 20'000'000;
            FrameClock::UpdateAt(now);
            manager.Update(true);
            mouse.PopPress();
        }
    }
    // Fingers as the platform's touch events leave them in the layer, offered to the
    // two-pointer handler.
    void TouchDown(int32_t id, float x, float y)
    {
        layer.touches.slots[size_t(id)] = TouchSlot{id, x, y, 0};
        ++layer.touches.count;
        twoTouch.OnTouchDown(layer.touches, uint64_t(id), x, y);
    }
    void TouchMove(int32_t id, float x, float y) { twoTouch.OnTouchMove(layer.touches, uint64_t(id), x, y); }

    ValueRegistry registry;
    OpTable table = RecordingTable();
    RecordingScripts scripts;
    QuietClient client;
    ScriptSystem system{&scripts, &client};
    Recorder recorder;
    InputLayer layer;
    Input input;
    std::function<bool(const TwoTouchRecord&)> forwardTwoTouch = [this](const TwoTouchRecord& record) {
        if (record.touchA.id != TouchSlot::kFree && record.touchB.id != TouchSlot::kFree) {
            manager.UpdateGesture(record);
        } else {
            manager.ResetGesture();
        }
        return true;
    };
    TwoTouchGesture twoTouch;
    UiScaleState scale;
    MouseCapture mouse{layer, scale};
    KeyboardCapture keys{layer};
    ControllerCapture pad{layer};
    Host host;
    GroupTable groups = RootGroup();
    InterfaceManager manager{nullptr, &host};
    uint64_t now = 2'000'000'000;
};

TEST_F(WalkScripts, PressHoldReleaseAndHoverReachTheScriptsWithTheirPositions)
{
    auto c = WithHooks(1, {0, 1, 2, 4, 6});
    c->baseX = 20;
    c->baseY = 30;
    Root(c);
    mouse.OnMove(25, 40);
    mouse.OnLeftDown(25, 40);
    Tick();
    mouse.OnMove(27, 41);
    Tick();
    mouse.OnLeftUp(27, 41);
    mouse.OnMove(300, 300);
    Tick();
    // Release and leave come from the release queue, the others after them.
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{{1, 0, 1, {5, 10, 0, 0, 0, 0}},
                                                 {1, 1, 1, {5, 10, 0, 0, 0, 0}},
                                                 {1, 4, 1, {5, 10, 0, 0, 0, 0}},
                                                 {2, 1, 1, {7, 11, 0, 0, 0, 0}},
                                                 {3, 2, 1, {280, 270, 0, 0, 0, 0}},
                                                 {3, 6, 1, {280, 270, 0, 0, 0, 0}}}));
}

TEST_F(WalkScripts, KeyAndControllerHooksCarryTheirCodes)
{
    auto c = WithHooks(2, {10, 11, 13});
    Root(c);
    keys.OnKeyDown(1);  // game key 49
    FrameClock::UpdateAt(now + 1'000'000);
    keys.OnChar('q');
    pad.OnButton(0, 3, true);
    pad.OnAxis(0, 2, -7000);
    Tick();
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{{1, 10, 2, {0, 0, 49, 0, 0, 0}},
                                                 {1, 10, 2, {0, 0, -1, 'q', 0, 0}},
                                                 {1, 11, 2, {0, 0, 0, 0, 3, 1}},
                                                 {1, 13, 2, {0, 0, 0, 0, 2, -7000}}}));
}

// Hook 51 of an input field, its first argument the status: 0 changed, 2 submitted (Return),
// 1 refused (a character past the length limit). The Return gives up the focus without taking
// its character, so the letter typed after a click on the field again is kept.
TEST_F(WalkScripts, AFieldReportsChangesSubmitsAndRefusalsAndKeepsTheLetterAfterReturnAndAClick)
{
    FieldServices services;
    services.holder = &manager;
    services.font = std::make_shared<Font>(nullptr, test::EntryFace(), nullptr);
    g_fieldServices = &services;
    RegisterComponentServices([](ClientApp*) -> IComponentServices* { return g_fieldServices; });
    static char token;
    auto field = std::make_shared<InputFieldComponent>(nullptr, uint16_t(3));
    field->self = field;
    field->client = reinterpret_cast<ClientApp*>(&token);
    field->interfaceId = 1;
    field->baseX = 20;
    field->baseY = 30;
    field->baseWidth = 200;
    field->baseHeight = 20;
    field->SetInputMode(0, 0, 4);
    field->hooks = std::make_unique<ComponentHooks>();
    ComponentHook record;
    record.scriptId = 51 * 100 + 3;
    for (EventArg arg : {EventArg::MouseX, EventArg::MouseY, EventArg::KeyCode, EventArg::KeyChar, EventArg::InputCode,
                         EventArg::InputState}) {
        record.arguments.PushBack(Placeholder(arg));
    }
    field->hooks->SetHook(51, record);
    Root(field);
    // Right of the text: the caret goes to its end.
    const auto click = [&] {
        mouse.OnMove(150, 40);
        mouse.OnLeftDown(150, 40);
        Tick();
        mouse.OnLeftUp(150, 40);
        Tick();
    };
    const auto type = [&](const std::string& text) {
        for (char c : text) keys.OnChar(c);
        Tick(2);
    };
    const auto statuses = [&] {
        std::vector<int32_t> seen;
        for (const Seen& s : recorder.seen) seen.push_back(s.hook == 51 ? s.locals[0] : -1);
        return seen;
    };

    click();
    EXPECT_EQ(manager.KeyboardFocus(), std::static_pointer_cast<IKeyboardFocus>(field));
    type("hi");
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0}));
    keys.OnKeyDown(36);  // Return
    keys.OnChar('\r');
    keys.OnKeyUp(36);
    Tick(2);
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0, 2})) << "the submit";
    EXPECT_EQ(manager.KeyboardFocus(), nullptr) << "Return gives up the focus";
    click();
    ASSERT_EQ(manager.KeyboardFocus(), std::static_pointer_cast<IKeyboardFocus>(field));
    type("a");
    EXPECT_EQ(field->GetText(), "hia") << "the letter after Return and a click is kept";
    type("bc");
    EXPECT_EQ(field->GetText(), "hiab");
    EXPECT_EQ(statuses(), (std::vector<int32_t>{0, 2, 0, 1})) << "the c past the limit is refused";
    EXPECT_EQ(field->inputState, InputFieldComponent::kRefusalSeen);
    Tick(3);
    EXPECT_EQ(statuses().size(), 4u) << "a refusal is reported once";
    RegisterComponentServices(nullptr);
    g_fieldServices = nullptr;
}

// A script gives component 2 of interface 1 its step axes (SetComponentDragFlags 1629 by id,
// AddComponentDragFlagsOnActive 245 after selecting it) and step distance
// (SetComponentDragAxisThreshold 1516, low 8 bits); two pointers resting on it and then drawn
// 35 px further apart report 3.5 steps of 10 as three horizontal steps (hook 48, mouse x +1)
// when the axes name the horizontal one, and none when they name only the vertical one.
TEST_F(WalkScripts, TheStepAxesAndDistanceAScriptSetsDecideTheDragStepReports)
{
    struct Case {
        const char* what;
        const char* script;
        uint8_t axes;
        size_t steps;
    } cases[] = {
        {"horizontal, 10 px", "push_int 1\npush_int 0x10002\nop 1629 0\npush_int 10\npush_int 0x10002\nop 1516 0\n", 1, 3},
        {"vertical only", "push_int 2\npush_int 0x10002\nop 1629 0\npush_int 10\npush_int 0x10002\nop 1516 0\n", 2, 0},
        {"vertical, then horizontal added",
         "push_int 2\npush_int 0x10002\nop 1629 0\npush_int 0x10002\nop 1576 0\npop_int_discard\npush_int 1\nop 245 0\n"
         "push_int 266\npush_int 0x10002\nop 1516 0\n",
         3, 3},
    };
    int32_t tag = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ++tag;
        auto c = WithHooks(tag, {48});
        c->componentIndex = 2;
        c->baseWidth = 800;
        c->baseHeight = 600;
        manager.RootInterface()->slots[2].component = c;
        manager.RootInterface()->roots.clear();
        Root(c);
        const int32_t loadScript = 9000 + tag;
        scripts.texts[loadScript] = std::string("script \"load\"\n") + k.script + "return\n";
        ComponentHook load;
        load.scriptId = loadScript;
        system.RaiseEvent(ScriptEvent::ForHook(c, &load));
        EXPECT_EQ(std::tuple(c->stepAxes, c->stepDistance), std::tuple(k.axes, uint8_t(10)));
        recorder.seen.clear();
        TouchDown(1, 100, 10);
        TouchDown(2, 200, 10);
        mouse.OnMove(150, 10);
        mouse.OnLeftDown(150, 10);
        mouse.OnLeftUp(150, 10);
        Tick();
        ASSERT_EQ(manager.GestureComponent(), c);
        TouchMove(2, 235, 10);
        Tick();
        EXPECT_EQ(recorder.seen.size(), k.steps);
        for (const Seen& s : recorder.seen) {
            EXPECT_EQ(std::tuple(s.hook, s.tag, s.locals[0], s.locals[1]), std::tuple(48, tag, 1, 0));
        }
        Tick();
        EXPECT_EQ(recorder.seen.size(), k.steps) << "the rest is less than a step";
        twoTouch.OnTouchUp(layer.touches, 2, 235, 10);
        twoTouch.OnTouchUp(layer.touches, 1, 100, 10);
        layer.touches.Reset();
        Tick();
        EXPECT_EQ(manager.GestureComponent(), nullptr);
    }
}

}  // namespace
}  // namespace mrv
