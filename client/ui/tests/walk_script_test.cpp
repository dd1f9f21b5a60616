// The interaction walk's hook events run by the real script system: each hook's arguments are
// the event placeholders (mouse x and y, key code and character, input code and state), the
// scripts the assembler wrote take them as their int locals, and a fixture instruction records
// what the script sees with the tick it ran in. Input reaches the mouse, keyboard and
// controller captures through their listeners; the root interface is group 1 of the record
// packer. Expected logs are written by hand from the hook rules.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/input/ControllerCapture.h"
#include "app/input/InputLayer.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "client/config/DefinitionLists.h"
#include "client/config/VarDomainDescriptor.h"
#include "client/script/ScriptSystem.h"
#include "client/script/tests/ScriptSystemTestSupport.h"
#include "client/script/tests/ScriptTestSupport.h"
#include "client/ui/InterfaceManager.h"
#include "client/ui/components/Components.h"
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

// Every id is the one recording script, decoded under that id.
class RecordingScripts final : public IScriptCache {
public:
    const ArchiveStatus* GetScript(int32_t id, std::shared_ptr<Script>& out) override
    {
        std::shared_ptr<Script>& script = m_scripts[id];
        if (!script) {
            static const std::string bytes = test::Assemble("script \"hook\"\nlocals int 6\nop 50\nreturn\n");
            PacketT group = test::GroupOf(bytes);
            script = std::make_shared<Script>(id);
            EXPECT_EQ(Script::Decode(*script, group, nullptr), ArchiveStatus::Ready);
        }
        out = script;
        return ArchiveStatus::Ready;
    }
    const ArchiveStatus* GetByTriggerKey(int32_t, std::shared_ptr<Script>&) override { return ArchiveStatus::Missing; }
    void AgeScripts(uint64_t) override {}

private:
    std::map<int32_t, std::shared_ptr<Script>> m_scripts;
};

class QuietClient final : public ScriptClient {
public:
    void ReportScriptError(const char* text, const CallStackRecord*, int32_t) override { ADD_FAILURE() << text; }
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

    IScriptRunner* runner = nullptr;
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

class WalkScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_recorder = &recorder;
        recorder.tick = &host.tick;
        system.SetOpTable(&table);
        host.runner = &system;
        host.mouse = &mouse;
        host.keys = &keys;
        host.pad = &pad;
        manager.CreateInterfaceList(&groups, nullptr);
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

    ValueRegistry registry;
    OpTable table = RecordingTable();
    RecordingScripts scripts;
    QuietClient client;
    ScriptSystem system{&scripts, &client};
    Recorder recorder;
    InputLayer layer;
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

}  // namespace
}  // namespace mrv
