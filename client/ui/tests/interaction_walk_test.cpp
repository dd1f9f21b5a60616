// The interface manager's tick over a root interface the record packer wrote (group 1 as
// interface 1), with components placed here: input reaches the real mouse, keyboard and
// controller captures through their listeners as the window layer calls them, and every hook
// that runs is logged as (tick, hook, component tag, mouse x and y, key code and character,
// input code and state). Expected logs are written by hand from the rules of the walk, the
// hooks, the gestures, the focus and the reports; packets are read from the loopback game
// server's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/input/ControllerCapture.h"
#include "app/input/Input.h"
#include "app/input/TouchHandlers.h"
#include "app/input/InputLayer.h"
#include "app/input/KeyboardCapture.h"
#include "app/input/MouseCapture.h"
#include "client/config/DefinitionLists.h"
#include "client/handlers/tests/CipheredSession.h"
#include "client/protocol/ServerConnection.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/WorldViewRender.h"
#include "client/state/ChangeTracker.h"
#include "client/state/KeyedValueStore.h"
#include "client/ui/InterfaceManager.h"
#include "client/scene/MapModules.h"
#include "client/ui/components/Components.h"
#include "client/ui/components/tests/EntryTestSupport.h"
#include "client/ui/tests/InterfaceTestSupport.h"
#include "core/time/FrameClock.h"

namespace mrv {
namespace {

// Key values of the window layer and the game keys they stand for.
constexpr int kKeyA = 0;  // game key 48
constexpr int kKeyB = 1;  // game key 49
// OnKeyDown takes the window layer's value, while hook records, focus calls and op key tables
// carry the game key: kKeyA goes in as 0 and comes out as 48, kKeyB goes in as 1 and comes out as
// 49. Mixing the two sets up gives expectations that can't match.
constexpr int32_t kGameA = 48;
constexpr int32_t kGameB = 49;
// Modifiers go through the same OnKeyDown as letters. KeyBindings presses them before the bound
// key, so they are already held when the binding's mask is checked.
constexpr int kShiftKey = 56;
constexpr int kOptionKey = 58;
constexpr int kControlKey = 59;
constexpr int kCommandKey = 55;

using test::ReadFileBytes;

// Loads the same five packed files twice, as groups 1 and 2, so interface 2 is a separate
// interface with the same content as interface 1. The tests use 1 as the root and hang 2 under one
// of its components.
GroupTable MakeGroups()
{
    GroupTable table;
    // A group's index is its interface id, so three groups are needed to reach id 2; group 0 stays
    // empty.
    table.groups.resize(3);
    for (int32_t id = 1; id <= 2; ++id) {
        for (int32_t f = 0; f < 5; ++f) {
            const std::vector<uint8_t> bytes =
                ReadFileBytes(std::string(MRV_COMPONENT_RECORDS) + "/igroup1_" + std::to_string(f) + ".dat");
            // The packet gets its full size before the copy, because std::copy writes through
            // Data() and doesn't grow the target.
            PacketT packet(bytes.size());
            std::copy(bytes.begin(), bytes.end(), packet.Data());
            // Files are appended in the order 0 to 4, so a file's number is also its index in the
            // group.
            table.groups[size_t(id)].push_back(std::move(packet));
        }
    }
    return table;
}

// One hook run: script ids are hook * 100 + the component's tag.
struct Ran {
    // The value of host.tick while the hook ran, read through HookLog's pointer. Tick raises it
    // before the update, so after host.tick = 0 the first Tick logs 1.
    uint32_t tick = 0;
    int32_t hook = 0;
    int32_t tag = 0;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    int32_t key = 0;
    int32_t ch = 0;
    int32_t code = 0;
    int32_t state = 0;
    // The tag of the event's target, or -1 when the event has none. Expected records leave it at
    // -1 unless a test sets it, as the drop test does.
    int32_t targetTag = -1;
    // All ten fields are compared, so At(2, 4, 1, 20, 20) also claims that key, character, input
    // code and input state were 0 and that there was no target.
    bool operator==(const Ran&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Ran& r)
{
    return out << "{t" << r.tick << " h" << r.hook << "." << r.tag << " m" << r.mouseX << "," << r.mouseY << " k"
               << r.key << "," << r.ch << " i" << r.code << "," << r.state << " to" << r.targetTag << "}";
}

// Base of the expected records. The two mouse fields hold whatever a hook passes there: a position
// relative to the component for hover hooks, a drag position for hook 7, a movement for hook 45, a
// value and its state for hook 52.
Ran At(uint32_t tick, int32_t hook, int32_t tag, int32_t mx = 0, int32_t my = 0)
{
    Ran r;
    r.tick = tick;
    r.hook = hook;
    r.tag = tag;
    r.mouseX = mx;
    r.mouseY = my;
    return r;
}

// Expects key hook 10. A key press carries its game key and character 0; a typed character carries
// key -1 and the character, so 'y' is Key(tick, tag, -1, 'y').
Ran Key(uint32_t tick, int32_t tag, int32_t key, int32_t ch)
{
    Ran r = At(tick, 10, tag);
    r.key = key;
    r.ch = ch;
    return r;
}

// Expects a stick hook: code is the axis and state its value, so Pad(2, 13, 1, 1, 6554) is axis 1
// at 6554 in tick 2.
Ran Pad(uint32_t tick, int32_t hook, int32_t tag, int32_t code, int32_t state)
{
    Ran r = At(tick, hook, tag);
    r.code = code;
    r.state = state;
    return r;
}

class HookLog final : public IScriptRunner {
public:
    void ExecuteEvent(const ScriptEvent& event, int32_t) override
    {
        Ran r;
        r.tick = *tick;
        // Undoes SetHook's numbering: 401 is hook 4 on tag 1, and 3799 is hook 37 on tag 99. Tags
        // must stay below 100, or they would spill into the hook number. Ids the tests make up,
        // such as 9001, read as hook 90, tag 1.
        r.hook = event.scriptId / 100;
        r.tag = event.scriptId % 100;
        r.mouseX = event.mouseX;
        r.mouseY = event.mouseY;
        r.key = event.keyCode;
        r.ch = event.keyChar;
        r.code = event.inputCode;
        r.state = event.inputState;
        // Place hands the tag to the component's constructor and it is read back from kind, so the
        // target is named by the same number as in the tag field.
        r.targetTag = event.target ? event.target->kind : -1;
        ran.push_back(r);
        texts.push_back(event.text);
        // Called after the run is recorded, so a callback that queues further events can't change
        // the order of what is already logged.
        if (onRun) onRun(event);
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

    // Must point at a counter before the first hook runs, since ExecuteEvent dereferences it
    // unchecked. SetUp points it at host.tick before its first Tick.
    const uint32_t* tick = nullptr;
    std::vector<Ran> ran;
    std::vector<std::string> texts;
    std::function<void(const ScriptEvent&)> onRun;
};

class Menu final : public IInterfaceMenu {
public:
    // With this true the walk finds nothing hovered, so a component that was hovered gets its
    // leave hook.
    bool IsOpen() const override { return open; }
    bool IsScriptDriven() const override { return scriptDriven; }
    void Clear() override { ++clears; }
    void AddComponentEntries(const ComponentSlot&) override { ++entries; }
    // Only counts. APressThatNeverScrollsRunsTheMenuActionOnRelease reads the count to tell a
    // plain click from a scroll.
    void RunPendingAction(float, float) override { ++actions; }

    bool open = false;
    bool scriptDriven = false;
    int32_t clears = 0;
    int32_t entries = 0;
    int32_t actions = 0;
};

class Host final : public IInterfaceHost {
public:
    int32_t MainState() const override { return state; }
    std::shared_ptr<ServerConnection> OpConnection() const override { return connection; }
    IScriptRunner* Scripts() const override { return runner; }
    // The size given here is the root's size: 800 x 600 unless a test changes it. A new width
    // makes the manager lay the root out again at the next tick.
    bool BackBufferSize(int32_t& width, int32_t& height) const override
    {
        width = backWidth;
        height = backHeight;
        return true;
    }
    MinimapModule* Minimap() const override { return zoom; }
    MouseCapture* Mouse() const override { return mouse; }
    KeyboardCapture* Keyboard() const override { return keys; }
    ControllerCapture* Controller() const override { return pad; }
    // Goes through the real Input, so the count follows the touch slots that TouchDown fills in
    // the base layer.
    int32_t TouchCount() const override { return input != nullptr ? input->GetTouchCount() : 0; }
    uint32_t TickCount() const override { return tick; }
    bool ConsoleOpen() const override { return consoleOpen; }
    IInterfaceMenu* Menu() const override { return menu; }
    const ChangeTracker* ChangeLog() const override { return changes; }
    void UpdateNpcIcons() override { ++npcIconPasses; }
    // Reads the fixture's now through a pointer. Tick feeds the same value to FrameClock, so the
    // steady time and the frame time move together, 20 ms a tick.
    int64_t SteadyNowNs() const override { return clock != nullptr ? int64_t(*clock) : 0; }

    // In state 30 the walk and the hooks run. The loading test switches to 40, where input is
    // taken but hooks wait.
    int32_t state = 30;
    std::shared_ptr<ServerConnection> connection;
    IScriptRunner* runner = nullptr;
    int32_t backWidth = 800;
    int32_t backHeight = 600;
    MinimapModule* zoom = nullptr;
    MouseCapture* mouse = nullptr;
    KeyboardCapture* keys = nullptr;
    ControllerCapture* pad = nullptr;
    Input* input = nullptr;
    uint32_t tick = 0;
    bool consoleOpen = false;
    IInterfaceMenu* menu = nullptr;
    // Null unless a test provides a tracker. The trackers are locals of their tests, so the
    // pointer is good only while that local lives.
    const ChangeTracker* changes = nullptr;
    int32_t npcIconPasses = 0;
    const uint64_t* clock = nullptr;
};

void SetHook(Component& component, uint8_t hook)
{
    // The hook table is made on first use, so a component placed without hooks has none at all.
    // That absence matters to the tests of components that are walked only for other reasons.
    if (!component.hooks) component.hooks = std::make_unique<ComponentHooks>();
    ComponentHook record;
    // hook is a uint8_t but is promoted to int in the product, so hook 52 on tag 3 gives 5203 and
    // doesn't wrap at 256.
    record.scriptId = hook * 100 + component.kind;
    component.hooks->SetHook(hook, record);
}

template <typename T = RectangleComponent>
std::shared_ptr<T> Place(int32_t tag, int32_t x, int32_t y, int32_t w, int32_t h, std::initializer_list<uint8_t> hooks = {})
{
    // The tag takes the place of the constructor's second argument and comes back as kind. What a
    // component is comes from T, not from the tag.
    auto c = std::make_shared<T>(nullptr, uint16_t(tag));
    // Only the base values are set here. The actual x, y, width and height come from the layout
    // that Roots runs, so a component isn't hit or drawn where expected before that.
    c->baseX = x;
    c->baseY = y;
    c->baseWidth = w;
    c->baseHeight = h;
    // Interface 1 is the root. Tests that check packets overwrite this id and the component index
    // to get recognizable bytes.
    c->interfaceId = 1;
    for (uint8_t hook : hooks) SetHook(*c, hook);
    return c;
}

// A focus over a plain component: logs what the manager calls, answers as configured.
class Focus final : public RectangleComponent, public IKeyboardFocus {
public:
    Focus(int32_t tag, std::vector<std::string>* log) : RectangleComponent(nullptr, uint16_t(tag)), m_log(log) {}
    // Empty until self is set, which the constructor can't do because no shared_ptr owns the
    // object yet. MakeFocus sets it right after creation.
    std::shared_ptr<Component> GetComponent() override { return self.lock(); }
    bool IsOwnComponent(const Component* component) const override { return component == this; }
    void Tick() override {}
    void OnFocusLost() override
    {
        Note("lost");
        if (onLost) onLost();
    }
    bool ContainsPoint(int32_t px, int32_t py) override
    {
        // Half-open on both axes: a focus at 50 with width 50 contains 50 to 99 but not 100. While
        // ownArea is false no point belongs to it, so a press counts as elsewhere.
        return ownArea && px >= x && px < x + width && py >= y && py < y + height;
    }
    bool HandleKeyEvent(const KeyInputEvent& event) override
    {
        Note("key " + std::to_string(event.key) + " " + std::to_string(event.character));
        // Counted before the callback and the comparison, so both see a count that starts at 1:
        // declineAt = 3 refuses the third event.
        ++offered;
        // Runs before the answer is returned, so a test can drop the focus while the manager is
        // still inside this call, as a field does that submits and declines in one step.
        if (onKey) onKey();
        return offered != declineAt;
    }
    bool TakesKeyEvents() override { return takesKeys; }
    void OnFocusGained() override { Note("gained"); }

    // Weak, because a strong pointer to itself would keep the component alive for good.
    std::weak_ptr<Component> self;
    bool ownArea = false;
    bool takesKeys = true;
    int32_t offered = 0;
    // Offers are counted from 1, so -1 never matches and every event is accepted.
    int32_t declineAt = -1;
    std::function<void()> onLost;
    std::function<void()> onKey;

private:
    void Note(const std::string& what)
    {
        if (m_log != nullptr) m_log->push_back(std::to_string(kind) + " " + what);
    }
    std::vector<std::string>* m_log;
};

std::shared_ptr<Focus> MakeFocus(int32_t tag, std::vector<std::string>* log)
{
    // The log may be null for tests that only need the answers; Note then writes nothing.
    auto focus = std::make_shared<Focus>(tag, log);
    focus->self = focus;
    return focus;
}

// Focus has two bases, and the manager takes the IKeyboardFocus one. The conversion yields a
// pointer to that base which shares ownership with the original.
std::shared_ptr<IKeyboardFocus> AsFocus(const std::shared_ptr<Focus>& focus) { return focus; }

// A text field whose report state the test sets.
class Field final : public InputFieldComponent {
public:
    explicit Field(int32_t tag) : InputFieldComponent(nullptr, uint16_t(tag)) {}
    // Together with Changed and Submitted this replaces the real field's own bookkeeping, so a
    // test can put the field into a report state without typing into it.
    int32_t InputState() const override { return inputState; }
    void SetInputState(int32_t state) override { inputState = state; }
    bool Changed() const override { return changed; }
    bool Submitted() const override { return submitted; }
    // Clears both flags at once, so one report covers a change and its submission and the next
    // tick doesn't see either again.
    void ClearChangeFlags() override { changed = submitted = false; }
    std::string GetText() override { return text; }
    // Empty is 0; digits, then in mode 3 an optional K (x 1000, up to 2147483) or M (x 1000000,
    // up to 2147).
    bool ParseValue(int32_t& value) const override
    {
        value = 0;
        // Empty text is a valid 0, so an emptied numeric field still sends a report, with value 0.
        if (text.empty()) return true;
        size_t digits = 0;
        int64_t number = 0;
        // The bound on number ends the loop once the value passes INT32_MAX, so the 64-bit
        // accumulator can't overflow however many digits follow. A further digit is at most added
        // to 2147483647 x 10, far inside int64_t.
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && number <= INT32_MAX) {
            number = number * 10 + (text[digits++] - '0');
        }
        // Refuses text without a leading digit and numbers beyond INT32_MAX; value stays 0 in both
        // cases.
        if (digits == 0 || number > INT32_MAX) return false;
        // What follows the digits decides the case: nothing, one multiplier letter in mode 3, or a
        // refusal. "12K" splits into 12 and "K".
        const std::string rest = text.substr(digits);
        if (rest.empty()) {
            value = int32_t(number);
        } else if (inputMode == 3 && rest == "K" && number <= 2147483) {
            // The limit 2147483 keeps the product within int32_t: 2147483 x 1000 = 2147483000.
            // "12K" gives 12000.
            value = int32_t(number * 1000);
        } else if (inputMode == 3 && rest == "M" && number <= 2147) {
            // Here the limit is 2147, since 2147 x 1000000 still fits. "2148M" fails the test and
            // falls through to the refusal.
            value = int32_t(number * 1000000);
        } else {
            return false;
        }
        return true;
    }

    std::shared_ptr<Component> GetComponent() override { return self.lock(); }
    bool IsOwnComponent(const Component* component) const override { return component == this; }
    void Tick() override {}
    void OnFocusLost() override {}
    bool ContainsPoint(int32_t, int32_t) override { return false; }
    bool HandleKeyEvent(const KeyInputEvent&) override { return true; }
    bool TakesKeyEvents() override { return true; }
    void OnFocusGained() override {}

    std::weak_ptr<Component> self;
    int32_t inputState = 0;
    bool changed = false;
    bool submitted = false;
    std::string text;
};

class WalkTest : public ::testing::Test {
protected:
    // Two-pointer records reach the manager as the client's gesture callback hands them on.
    WalkTest() { twoTouch.listeners.Add(&forwardTwoTouch); }

    // Table tests call this again for each case. It reloads the groups and empties the root list,
    // but leaves host.tick, the keyboard focus and held keys as they were, so those tests set the
    // tick and release focus and keys themselves.
    void SetUp() override
    {
        input.SetBaseLayer(&layer);
        host.input = &input;
        layer.touches.Reset();
        // Gives the frame clock the starting value of now, before any input is stamped.
        FrameClock::UpdateAt(1'000'000'000);
        host.mouse = &mouse;
        host.keys = &keys;
        host.pad = &pad;
        host.runner = &log;
        host.zoom = &zoom;
        host.menu = &menu;
        host.clock = &now;
        log.tick = &host.tick;
        groups = MakeGroups();
        manager.CreateInterfaceList(&groups, nullptr);
        manager.SetRootInterfaceId(1);
        // The root interface is loaded by an update, not by SetRootInterfaceId, so RootInterface
        // is read only after this tick.
        Tick();
        root = manager.RootInterface();
        ASSERT_TRUE(root);
        // Checks that the packed records really loaded. Without it, a failed load would look just
        // like the emptied list the tests start from.
        ASSERT_FALSE(root->roots.empty()) << "the packer's interface has roots";
        root->roots.clear();
        // Cleared together with the list it belongs to, so the packed interface's order isn't
        // applied to the components a test places.
        root->rootDrawOrder.clear();
        // Outside the root, so components placed at (0, 0) aren't hovered until a test moves the
        // mouse.
        mouse.OnMove(-10.0f, -10.0f);
        log.ran.clear();
    }

    // Adds the components as roots and lays them out.
    template <typename... C>
    void Roots(const std::shared_ptr<C>&... components)
    {
        (root->roots.push_back(ComponentSlot{0, components}), ...);
        // Components are appended in argument order and a later one lies above an earlier one. The
        // layout against 800 x 600 turns base values into actual ones. Earlier roots stay in the
        // list, so a loop that doesn't call SetUp must clear it first.
        manager.LayoutSlots(root->roots, 800, 600, false);
        // Layout can queue events of its own, such as resize hook 43. Dropping them keeps the
        // first tick's log to what the test causes.
        manager.HookEvents().clear();
    }

    // One 20 ms tick; the press ring is consumed after it, as the client tick does.
    void Tick(int32_t count = 1)
    {
        for (int32_t i = 0; i < count; ++i) {
            ++host.tick;
            now += 20'000'000;
            // The clock moves before the update, so records made between two ticks carry the
            // earlier tick's time unless a test moves the clock itself.
            FrameClock::UpdateAt(now);
            manager.Update(true);
            // Takes the press away after one update has seen it; otherwise the next tick would
            // meet the same press again.
            mouse.PopPress();
        }
    }

    // Fingers as the platform's touch events leave them in the layer, offered to the
    // two-pointer handler.
    void TouchDown(int32_t id, float x, float y)
    {
        // The slot and the count are written before the handler is called, because the handler is
        // given the layer's touch state. The id is also the slot index, so it must be smaller than
        // the number of slots.
        layer.touches.slots[size_t(id)] = TouchSlot{id, x, y, 0};
        ++layer.touches.count;
        twoTouch.OnTouchDown(layer.touches, uint64_t(id), x, y);
    }
    void TouchMove(int32_t id, float x, float y) { twoTouch.OnTouchMove(layer.touches, uint64_t(id), x, y); }

    std::vector<Ran> Ticked(uint32_t tick) const
    {
        std::vector<Ran> out;
        for (const Ran& r : log.ran) {
            if (r.tick == tick) out.push_back(r);
        }
        return out;
    }

    // Declared first because the captures below are built on it; members are destroyed in reverse,
    // so the layer outlives them.
    InputLayer layer;
    Input input;
    std::function<bool(const TwoTouchRecord&)> forwardTwoTouch = [this](const TwoTouchRecord& record) {
        // Only a record with two live pointers is a gesture. As soon as one of them is free the
        // manager's gesture is reset, so it doesn't keep a pointer that has been lifted.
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
    MinimapModule zoom{nullptr};
    Menu menu;
    HookLog log;
    Host host;
    GroupTable groups;
    // Holds the host's address and therefore comes after it. The host's own pointers are filled in
    // by SetUp, ahead of the first update.
    InterfaceManager manager{nullptr, &host};
    std::shared_ptr<Interface> root;
    uint64_t now = 1'000'000'000;
};

// The update.

TEST_F(WalkTest, LoadingStateTakesTheInputAndLeavesQueuedEventsWaiting)
{
    auto c = Place(1, 0, 0, 100, 100, {4});
    Roots(c);
    ScriptEvent queued;
    // Reads as hook 37 on tag 99, a component that doesn't exist, so this entry can't be confused
    // with one the walk makes.
    queued.scriptId = 3799;
    manager.HookEvents().push_back(queued);
    host.state = 40;
    mouse.OnMove(10, 10);
    keys.OnKeyDown(kKeyA);
    Tick();
    KeyEvent left;
    // Taking the keys while loading keeps a press made then from firing once the game state
    // returns.
    EXPECT_FALSE(keys.PeekKeyEvent(left)) << "the key ring was taken";
    EXPECT_TRUE(log.ran.empty());
    // Queued hook events are treated the other way round: they stay until hooks may run again.
    EXPECT_EQ(manager.HookEvents().size(), 1u);
    host.state = 30;
    Tick();
    // The event that waited runs ahead of the enter hook, which this tick's walk only now appends
    // to the same queue.
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(host.tick, 37, 99), At(host.tick, 4, 1, 10, 10)}));
}

TEST_F(WalkTest, FocusTakesKeyFirstOnEqualStampsAndADeclineLeavesTheRestToTheWalk)
{
    std::vector<std::string> calls;
    auto focus = MakeFocus(2, &calls);
    auto c = Place(1, 0, 0, 100, 100, {10});
    Roots(c);
    // Focus gained is logged here, which is why the first expected line is "2 gained".
    manager.SetKeyboardFocus(AsFocus(focus));
    // A press and its character with one stamp: the press first.
    keys.OnKeyDown(kKeyA);
    keys.OnChar('a');
    Tick();
    EXPECT_EQ(calls, (std::vector<std::string>{"2 gained", "2 key 48 0", "2 key -1 97"}));
    EXPECT_TRUE(log.ran.empty()) << "a focus that takes keys silences key hooks";

    // Five events at rising stamps; the third is declined and ends the focus, so the fourth
    // and fifth reach the hook.
    keys.OnKeyUp(kKeyA);
    Tick();
    calls.clear();
    // The two events above were counted too. Starting at 0 again makes declineAt = 3 mean the
    // third event of the batch below.
    focus->offered = 0;
    focus->declineAt = 3;
    focus->onKey = [&] {
        if (focus->offered == 3) manager.ClearKeyboardFocus();
    };
    keys.OnKeyDown(kKeyA);
    // Moving the clock between records gives each its own stamp, so the order in which keys and
    // characters are merged rests on time here.
    FrameClock::UpdateAt(now + 1'000'000);
    keys.OnChar('x');
    FrameClock::UpdateAt(now + 2'000'000);
    keys.OnKeyDown(kKeyB);
    FrameClock::UpdateAt(now + 3'000'000);
    keys.OnChar('y');
    FrameClock::UpdateAt(now + 4'000'000);
    keys.OnKeyUp(kKeyA);
    // A was still down, so it is released first to make this a new press. The release itself isn't
    // offered to the focus, which leaves five events: A, 'x', B, 'y', A.
    keys.OnKeyDown(kKeyA);
    Tick();
    const uint32_t declinedAt = host.tick;
    // The third event, B, is logged before the focus is lost, because Note runs ahead of the
    // callback that clears it.
    EXPECT_EQ(calls, (std::vector<std::string>{"2 key 48 0", "2 key -1 120", "2 key 49 0", "2 lost"}));
    EXPECT_EQ(log.ran, (std::vector<Ran>{Key(declinedAt, 1, -1, 'y'), Key(declinedAt, 1, kGameA, 0)}));
    // The refused key is remembered by its game key, so that the press which ended the focus
    // doesn't also act as a key hook or a binding.
    EXPECT_EQ(manager.DeclinedKey().key, kGameB);

    // While B stays down its repeats reach no key hook; a tick after its release it is forgotten.
    log.ran.clear();
    // B was never released, so this second OnKeyDown is a repeat of the refused press and not a
    // new one.
    keys.OnKeyDown(kKeyB);
    Tick();
    EXPECT_TRUE(log.ran.empty());
    keys.OnKeyUp(kKeyB);
    Tick();
    EXPECT_EQ(manager.DeclinedKey().key, kGameB) << "ticks at 0 this tick, forgotten the next";
    Tick();
    EXPECT_EQ(manager.DeclinedKey().key, -1);
    keys.OnKeyDown(kKeyB);
    Tick();
    // Once B is forgotten, a new press of it is an ordinary key again and reaches hook 10.
    EXPECT_EQ(log.ran, (std::vector<Ran>{Key(host.tick, 1, kGameB, 0)}));
}

// Every record of one frame carries the same stamp: the merge keeps them in the order they
// came, so the characters typed before a later press (a Return the focus declines as it submits)
// reach the focus, and the key hooks, ahead of that press.
TEST_F(WalkTest, RecordsOfOneStampKeepTheirOrderForTheFocusAndTheKeyHooks)
{
    auto c = Place(1, 0, 0, 100, 100, {10});
    Roots(c);
    const struct {
        const char* what;
        bool focused;
        std::vector<std::string> offered;
        std::vector<Ran> hooks;  // tick filled in below
    } cases[] = {
        {"to the key hooks", false, {},
         {Key(0, 1, kGameA, 0), Key(0, 1, -1, 'a'), Key(0, 1, kGameA, 0), Key(0, 1, -1, 'a'), Key(0, 1, kGameB, 0)}},
        {"to the focus, B declined", true,
         {"2 key 48 0", "2 key -1 97", "2 key 48 0", "2 key -1 97", "2 key 49 0"}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<std::string> calls;
        auto focus = MakeFocus(2, &calls);
        // The fifth record is the press of B. In the case without focus this object is never
        // offered anything.
        focus->declineAt = 5;
        if (k.focused) manager.SetKeyboardFocus(AsFocus(focus));
        // Removes "gained", which is logged only in the focused case, so that the lists hold the
        // offered events alone.
        calls.clear();
        log.ran.clear();
        keys.OnKeyDown(kKeyA);
        keys.OnChar('a');
        keys.OnKeyUp(kKeyA);
        keys.OnKeyDown(kKeyA);
        keys.OnChar('a');
        keys.OnKeyUp(kKeyA);
        keys.OnKeyDown(kKeyB);
        Tick();
        // Released after the tick that declined it. If B stayed down, it would be remembered for
        // the next 50 ticks.
        keys.OnKeyUp(kKeyB);
        std::vector<Ran> hooks = k.hooks;
        for (Ran& r : hooks) r.tick = host.tick;
        EXPECT_EQ(calls, k.offered);
        EXPECT_EQ(log.ran, hooks);
        manager.ClearKeyboardFocus();
        // Two ticks, as the count of a released key reaches 0 in the first and the key is
        // forgotten in the second. A new case would otherwise start with B still declined.
        Tick();
        Tick();
    }
}

TEST_F(WalkTest, ADeclinedKeyHeldDownIsForgottenAfterFiftyTicks)
{
    auto focus = MakeFocus(2, nullptr);
    // The very first event is refused, and the key is then held to the end of the test, so only
    // the tick count can end the memory.
    focus->declineAt = 1;
    manager.SetKeyboardFocus(AsFocus(focus));
    keys.OnKeyDown(kKeyB);
    Tick();
    // The count starts at 50 in the tick of the refusal. Fifty held ticks bring it to 0 with the
    // key still remembered, and the tick after that forgets it, 51 ticks after the refusal.
    EXPECT_EQ(manager.DeclinedKeyTicks(), 50);
    Tick(50);
    EXPECT_EQ(manager.DeclinedKeyTicks(), 0);
    EXPECT_EQ(manager.DeclinedKey().key, kGameB);
    Tick();
    EXPECT_EQ(manager.DeclinedKey().key, -1);
}

TEST_F(WalkTest, TheRootIsLaidOutAgainOnlyWhenItsSizeChangesOrTheWindowAsks)
{
    auto c = Place(1, 0, 0, 100, 100, {43});
    Roots(c);
    // Set after Roots has laid the component out, so its width stays 100 until something asks for
    // a new layout: 800 - 100 = 700 on the forced one.
    c->widthMode = 1;  // the parent's width minus 100
    Tick();
    EXPECT_TRUE(log.ran.empty()) << "same size: nothing laid out";
    manager.SetForceLayout(true);
    Tick();
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(host.tick, 43, 1)}));
    EXPECT_EQ(c->width, 700);
    Tick();
    EXPECT_EQ(log.ran.size(), 1u) << "the notification lays out once";
    // A new back buffer width is noticed without any request: 900 - 100 = 800.
    host.backWidth = 900;
    Tick();
    EXPECT_EQ(log.ran.back(), At(host.tick, 43, 1));
    EXPECT_EQ(c->width, 800);
}

TEST_F(WalkTest, HookQueuesRunTickThenReleaseThenOthersAndEachPassIsBounded)
{
    // Hovered: enter (queue of others), the tick hook (tick queue); leaving (release queue).
    auto c = Place(1, 0, 0, 100, 100, {4, 6, 37});
    Roots(c);
    // Counts the runs of the event that queues itself. The limit of 1000 is far above what two
    // ticks can run, so only the manager's bound stops it here.
    int32_t again = 0;
    log.onRun = [&](const ScriptEvent& event) {
        ScriptEvent next;
        if (event.scriptId == 401) {
            next.scriptId = 9001;  // queued from a hook of the same queue: same update
            // Pushed while the queue is being run. The expected log has hook 90 in the same tick,
            // so a queue is read until it is empty or its limit is reached.
            manager.HookEvents().push_back(next);
        } else if (event.scriptId == 9002 && ++again < 1000) {
            next.scriptId = 9002;
            manager.HookEvents().push_back(next);
        }
    };
    mouse.OnMove(50, 50);
    Tick();
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(host.tick, 37, 1), At(host.tick, 4, 1, 50, 50), At(host.tick, 90, 1)}));
    log.ran.clear();
    mouse.OnMove(500, 50);
    ScriptEvent first;
    first.scriptId = 9002;
    manager.HookEvents().push_back(first);
    Tick();
    // The tick and leave hooks before the waiting event; the self-queueing hook runs 100
    // passes a tick.
    ASSERT_EQ(log.ran.size(), 102u);
    // Event 9002 was queued first, yet the tick hook and the leave hook run before it, because
    // they have queues that are emptied earlier. 2 + 100 passes make 102 entries.
    EXPECT_EQ(log.ran[0], At(host.tick, 37, 1));
    EXPECT_EQ(log.ran[1], At(host.tick, 6, 1, 500, 50));
    EXPECT_EQ(manager.HookEvents().size(), 1u) << "the rest waits for the next tick";
    Tick();
    // The second tick adds one tick hook and another 100 passes: 102 + 101 = 203. There is no
    // leave hook, as the mouse left a tick ago.
    EXPECT_EQ(log.ran.size(), 203u);
}

TEST_F(WalkTest, AnEmptyRootListStillRunsQueuesOverlayAndZoom)
{
    ScriptEvent queued;
    queued.scriptId = 3799;
    manager.HookEvents().push_back(queued);
    zoom.GetState().requestedZoom = 2.0f;
    // SetUp's own tick already made a pass, so the test compares with the count from here and not
    // with 0.
    const int32_t passes = host.npcIconPasses;
    Tick();
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(host.tick, 37, 99)}));
    EXPECT_EQ(host.npcIconPasses, passes + 1);
    EXPECT_EQ(zoom.GetState().zoom, 2.0f) << "the zoom the minimap draws with";
}

// The walk.

TEST_F(WalkTest, HoverAndBlocking)
{
    struct Case {
        const char* name;
        bool upperBlocks;
        std::vector<Ran> expected;
        uint8_t lowerHover;
        // A wheel request of 3 on the minimap: a hovered blocking component takes it back.
        float minimapZoom;
    };
    const Case cases[] = {
        {"both hovered", false, {At(2, 4, 1, 20, 20), At(2, 4, 2, 10, 10)}, 1, 3.0f},
        {"the blocking upper cancels the lower", true, {At(2, 4, 2, 10, 10)}, 0, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh root list for each case; without it the components of the previous case would
        // still lie beneath these.
        SetUp();
        auto lower = Place(1, 0, 0, 100, 100, {4});
        auto upper = Place(2, 10, 10, 100, 100, {4});
        // The upper component covers (10, 10) to (110, 110), so the point (20, 20) lies in both.
        // Hover positions are relative to each component: (20, 20) in the lower and (10, 10) in
        // the upper.
        upper->stopsHoverBelow = k.upperBlocks ? 1 : 0;
        Roots(lower, upper);
        host.tick = 1;
        zoom.GetState().zoom = 1.0f;
        // Either the request of 3 is taken over, or the hovered blocker sets it back to the
        // current 1. In both cases zoom and request agree after the tick.
        zoom.GetState().requestedZoom = 3.0f;
        mouse.OnMove(20, 20);
        Tick();
        EXPECT_EQ(log.ran, k.expected);
        EXPECT_EQ(lower->mouseOver, k.lowerHover);
        EXPECT_EQ(zoom.GetState().zoom, k.minimapZoom);
        EXPECT_EQ(zoom.GetState().requestedZoom, k.minimapZoom);
    }
}

// A graphic without hooks or settings flags is walked and searched only while the server marks
// it as a button (keyed value kind 20): then it is hovered, blocks the component beneath and
// shows its cursor.
TEST_F(WalkTest, AGraphicMarkedAsAButtonIsHoveredAndBlocks)
{
    struct Case {
        const char* name;
        int32_t flag;
        std::vector<Ran> expected;
        uint8_t lowerHover;
        int32_t cursor;
        bool mouseOver;
    };
    const Case cases[] = {
        {"not marked", 0, {At(2, 4, 1, 20, 20)}, 1, -1, false},
        {"marked", 1, {}, 0, 7, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        auto lower = Place(1, 0, 0, 100, 100, {4});
        auto graphic = Place<GraphicComponent>(2, 0, 0, 100, 100);
        graphic->stopsHoverBelow = 1;
        graphic->hoverCursor = 7;
        // The index must equal the position in slots, since PackedId is made from it and the store
        // finds the graphic by that id.
        graphic->componentIndex = uint16_t(root->slots.size());
        root->slots.push_back(ComponentSlot{0, graphic});
        Roots(lower, graphic);
        KeyedValueStore store(nullptr);
        store.Attach(nullptr, nullptr, nullptr, &manager);
        store.SetSpriteFlag(true, graphic->PackedId(), k.flag);
        // Setting the flag only records it in the store. This call hands the due change to the
        // manager, and the next line checks that it arrived on the sprite before the walk depends
        // on it.
        store.ApplyDue(FrameClock::NowMs());
        ASSERT_EQ(graphic->sprite.Has(SpriteRef::kFlag4), k.flag != 0);
        host.tick = 1;
        mouse.OnMove(20, 20);
        Tick();
        // Unmarked, the graphic isn't considered although stopsHoverBelow is set, so the lower
        // component gets its enter hook. Marked, it blocks and has no hook itself, which leaves
        // the log empty.
        EXPECT_EQ(log.ran, k.expected);
        EXPECT_EQ(lower->mouseOver, k.lowerHover);
        EXPECT_EQ(manager.TargetCursor(), k.cursor);
        EXPECT_EQ(manager.MouseOverComponent() == graphic, k.mouseOver);
        EXPECT_EQ(graphic->mouseOver, k.flag != 0 ? 1 : 0);
    }
}

TEST_F(WalkTest, AClippedAwayComponentStillEvaluatesItsKeyBindings)
{
    // x 900 lies outside the 800 wide root, so nothing of either component can be seen or hit.
    auto bound = Place(1, 900, 0, 50, 50, {37, 38});
    bound->opKeys = std::make_unique<OpKeyTable>();
    // Entry 0 of each table belongs to the same op: its keys, the modifier mask of each key and
    // its repeat interval. Mask 0 asks for no modifier, and interval 0 means one run per hold.
    bound->opKeys->keyCodes[0] = {kGameA};
    bound->opKeys->modifierMasks[0] = {0};
    bound->opKeys->repeatInterval[0] = 0;
    // Without key bindings an invisible component isn't walked, so its tick hook is missing from
    // the log.
    auto plain = Place(2, 900, 100, 50, 50, {37});
    Roots(bound, plain);
    keys.OnKeyDown(kKeyA);
    Tick();
    // The op runs at once; the tick hook of the bound one only, from the tick queue.
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(host.tick, 38, 1), At(host.tick, 37, 1)}));
}

TEST_F(WalkTest, ALineOfWidthZeroIsHitOnItsColumn)
{
    struct Case {
        float x;
        bool hit;
    };
    // The position is compared in whole pixels: 100.9 counts as 100 and is a hit, 99.9 counts as
    // 99 and isn't.
    for (const Case& k : {Case{100.0f, true}, Case{100.9f, true}, Case{101.0f, false}, Case{99.9f, false}}) {
        SCOPED_TRACE(k.x);
        SetUp();
        auto line = Place<LineComponent>(1, 100, 0, 0, 50, {4});
        Roots(line);
        mouse.OnMove(k.x, 10);
        Tick();
        EXPECT_EQ(log.ran.size(), k.hit ? 1u : 0u);
    }
}

TEST_F(WalkTest, APressOnTheFocusOwnAreaKeepsItAndAPressElsewhereClearsIt)
{
    std::vector<std::string> calls;
    auto focus = MakeFocus(2, &calls);
    // The focus now answers for its own 50 x 50 area, which lies on top of a component that reacts
    // to presses.
    focus->ownArea = true;
    auto below = Place(1, 0, 0, 200, 200, {0});
    focus->baseX = 50;
    focus->baseY = 50;
    focus->baseWidth = 50;
    focus->baseHeight = 50;
    Roots(below, std::shared_ptr<Component>(focus));
    manager.SetKeyboardFocus(AsFocus(focus));
    mouse.OnLeftDown(60, 60);
    mouse.OnLeftUp(60, 60);
    // Press and release both come before the tick; the press is still handled, as it waits in the
    // ring.
    Tick();
    EXPECT_EQ(calls, (std::vector<std::string>{"2 gained"}));
    EXPECT_TRUE(log.ran.empty()) << "the press on the focus is no press on what lies below";
    mouse.OnLeftDown(150, 150);
    mouse.OnLeftUp(150, 150);
    Tick();
    EXPECT_EQ(calls, (std::vector<std::string>{"2 gained", "2 lost"}));
    // Outside the area of 50 to 99 the same press does two things: it ends the focus and reaches
    // the component below with hook 0.
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(host.tick, 0, 1, 150, 150)}));
}

TEST_F(WalkTest, ARightPressCancelsTheGestureAndALeftPressStartsAgain)
{
    auto target = Place(1, 0, 0, 100, 100, {48});
    // Bit 23 makes the component draggable over the whole root, so a left press on it has a drag
    // source that can be checked at the end.
    target->settings = 1u << 23;
    auto scrolled = Place(2, 200, 0, 100, 100, {44});
    Roots(target, scrolled);
    mouse.OnLeftDown(210, 10);
    Tick();
    ASSERT_EQ(manager.Scroll().target.lock(), scrolled);
    mouse.OnRightDown(20, 20);
    Tick();
    EXPECT_TRUE(manager.Scroll().target.expired()) << "the right press cancels the scroll";
    mouse.OnRightUp(20, 20);
    mouse.OnLeftUp(210, 10);
    Tick();
    TwoTouchRecord two;
    two.touchA.id = 1;
    two.touchA.x = 10;
    two.touchB.id = 2;
    two.touchB.x = 60;
    // Handed straight to the manager with two live ids, which starts a gesture without any touch
    // in the input layer.
    manager.UpdateGesture(two);
    mouse.OnRightDown(20, 20);
    mouse.OnRightUp(20, 20);
    Tick();
    EXPECT_TRUE(manager.RightPressed());
    // The right press frees the pointers of the gesture as well as a running scroll, so nothing
    // started earlier goes on.
    EXPECT_EQ(manager.GesturePointers()[0].id, GesturePointer::kFree);
    mouse.OnLeftDown(20, 20);
    Tick();
    EXPECT_FALSE(manager.RightPressed());
    EXPECT_EQ(manager.DragSource(), target) << "the left press starts a press again";
}

TEST_F(WalkTest, TypeTenAndAboveIsHoveredOnlyAsTheMouseOverComponent)
{
    for (const bool blocking : {false, true}) {
        SCOPED_TRACE(blocking);
        SetUp();
        auto button = Place<ButtonComponent>(1, 0, 0, 100, 100, {4});
        // For this kind of component the blocking flag decides: without it the button can't become
        // the mouse-over component, and its enter hook doesn't run though the pointer is inside.
        button->stopsHoverBelow = blocking ? 1 : 0;
        Roots(button);
        mouse.OnMove(10, 10);
        Tick();
        EXPECT_EQ(log.ran.size(), blocking ? 1u : 0u);
        EXPECT_EQ(manager.MouseOverComponent() == button, blocking);
    }
}

// Hooks.

TEST_F(WalkTest, PressHoldAndReleaseOrLeave)
{
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "leaving" : "releasing");
        SetUp();
        auto c = Place(1, 0, 0, 100, 100, {0, 1, 2});
        Roots(c);
        host.tick = 0;
        mouse.OnMove(10, 10);
        mouse.OnLeftDown(10, 10);
        // The press tick runs both the press hook 0 and the hold hook 1; the second tick, with the
        // button still down, only the hold hook.
        Tick();
        Tick();
        if (leave) {
            mouse.OnMove(150, 10);
        } else {
            mouse.OnLeftUp(10, 10);
        }
        Tick();
        // Hook 2 runs in tick 3 either way. On leaving, the button is still down and the position
        // is the one outside, 150.
        const int32_t x = leave ? 150 : 10;
        EXPECT_EQ(log.ran, (std::vector<Ran>{At(1, 0, 1, 10, 10), At(1, 1, 1, 10, 10), At(2, 1, 1, 10, 10),
                                             At(3, 2, 1, x, 10)}));
    }
}

TEST_F(WalkTest, EnterOverAndLeaveWithAndWithoutMouseOverHooks)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        SetUp();
        // Switches hooks 4 and 5 off. The leave hook 6 isn't covered by it: it is expected in both
        // cases, as the component still notes that the mouse was over it.
        manager.SetMouseOverHooksEnabled(enabled);
        auto c = Place(1, 0, 0, 100, 100, {4, 5, 6});
        Roots(c);
        host.tick = 0;
        mouse.OnMove(10, 10);
        Tick();
        mouse.OnMove(200, 10);
        Tick();
        std::vector<Ran> expected;
        if (enabled) expected = {At(1, 4, 1, 10, 10), At(1, 5, 1, 10, 10)};
        expected.push_back(At(2, 6, 1, 200, 10));
        EXPECT_EQ(log.ran, expected);
        EXPECT_EQ(c->mouseOver, 0);
    }
}

TEST_F(WalkTest, ADragSourceTakesPressesAndAnOpenMenuTakesHover)
{
    auto source = Place(1, 200, 200, 50, 50);
    source->settings = 1u << 23;
    auto c = Place(2, 0, 0, 100, 100, {0, 1, 4, 6});
    Roots(source, c);
    host.tick = 0;
    mouse.OnLeftDown(210, 210);
    Tick();
    // The press on the source must be recorded before the pointer moves on, as the held drag is
    // what keeps the other component from being pressed.
    ASSERT_EQ(manager.DragSource(), source);
    mouse.OnMove(10, 10);
    mouse.OnLeftDown(10, 10);
    Tick();
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(2, 4, 2, 10, 10)})) << "hover still fires, no press or hold";
    mouse.OnLeftUp(10, 10);
    Tick();
    menu.open = true;
    Tick();
    // The pointer hasn't moved since tick 2. Only the open menu ends the hover, and that runs hook
    // 6 in tick 4.
    EXPECT_EQ(log.ran.back(), At(4, 6, 2, 10, 10)) << "the open menu leaves nothing hovered";
}

TEST_F(WalkTest, RingHooksFollowTheirTriggerListsUnlessMoreThan64Changed)
{
    ChangeTracker changes;
    host.changes = &changes;
    auto c = Place(1, 0, 0, 10, 10, {21});
    // The trigger lists start at hook 18, so hook 21 uses list 3. This one watches id 7.
    c->hooks->triggerLists[21 - 18].PushBack(7);
    Roots(c);
    host.tick = 0;
    Tick();
    changes.Post(ChangeTracker::kClientIntRing, 5);
    Tick();
    changes.Post(ChangeTracker::kClientIntRing, 6);
    changes.Post(ChangeTracker::kClientIntRing, 7);
    Tick();
    // The count jumps by 65 with no id 7 among them. That is one more than the 64 the ring can
    // tell apart, so the hook runs to be sure no change is missed.
    changes.AddToCount(ChangeTracker::kClientIntRing, 65);
    Tick();
    Tick();
    // Tick 2 saw only id 5 and ran nothing, tick 3 saw 7, tick 4 was too far behind, and tick 5
    // found nothing new.
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(3, 21, 1), At(4, 21, 1)}));
}

// Hook 19 follows the inventory ring watching id 7. The component looks once after the posts
// before (remembering their count), then the posts after, with the lobby's reset between when
// asked: it reads the slots from its count to the ring's, or reports when more than 64 behind.
TEST_F(WalkTest, TheInventoryRingHookReadsFromItsCountOrReportsWhenMoreThan64Behind)
{
    // Builds a run of unwatched ids, all 1, followed by the given ones: ids(54, {7}) is 54 ones
    // and then 7.
    const auto ids = [](int32_t others, std::initializer_list<int32_t> last = {}) {
        std::vector<int32_t> out(size_t(others), 1);
        out.insert(out.end(), last);
        return out;
    };
    // The slot is the count modulo 64: after 10 and 54 posts the next id lands in slot 0. The
    // reset returns the ring's count to 0 while the component keeps its own. With 30 remembered
    // and 31 posts after the reset it reads slot 30 only, so a 7 there is found and a 7 in slot 0
    // isn't.
    const struct {
        const char* name;
        std::vector<int32_t> before;
        bool lobbyReset;
        std::vector<int32_t> after;
        bool runs;
    } cases[] = {
        {"70 others from count 0", {}, false, ids(70), true},
        {"7 in slot 0 after the ring wrapped", ids(10), false, ids(54, {7}), true},
        {"60 others from count 10", ids(10), false, ids(60), false},
        {"reset, back up to 30", ids(30), true, ids(30), false},
        {"reset, 7 in slot 30", ids(30), true, ids(30, {7}), true},
        {"reset, 7 in slot 0 only", ids(30), true, [] {
             std::vector<int32_t> v = {7};
             v.insert(v.end(), 30, 1);
             return v;
         }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeTracker changes;
        host.changes = &changes;
        auto component = Place(1, 0, 0, 10, 10, {19});
        component->hooks->triggerLists[19 - 18].PushBack(7);
        // This loop doesn't call SetUp, so the component of the previous case is removed by hand.
        root->roots.clear();
        Roots(component);
        for (int32_t id : c.before) changes.Post(ChangeTracker::kInventoryRing, id);
        Tick();
        if (c.lobbyReset) changes.OnMainStateChange(10, 20);
        for (int32_t id : c.after) changes.Post(ChangeTracker::kInventoryRing, id);
        // Drops what the first look may have logged, so only the posts made after it are judged.
        log.ran.clear();
        Tick();
        EXPECT_EQ(log.ran, c.runs ? std::vector<Ran>{At(host.tick, 19, 1)} : std::vector<Ran>{});
        // The tracker is a local of this iteration, so the host must let go of it before it is
        // destroyed.
        host.changes = nullptr;
    }
}

TEST_F(WalkTest, AnOrbitCameraChangeInTheWorldViewsFrameRunsHook42AtTheNextTick)
{
    // The client's order: the tick stamps the tracker and walks the interfaces; the frame that
    // follows draws the world view. A change of the orbit camera outside the plain camera's
    // mode marks stamp 10 in that frame, so the component's hook 42 runs at the next tick.
    ChangeTracker changes;
    host.changes = &changes;
    // Created before the world view and destroyed after the inner block ends, so the registry
    // exists for the whole life of the view and its nodes.
    SceneNodeRegistry::Create();
    {
        WorldViewModule view;
        WorldViewRenderParts parts;
        parts.changes = &changes;
        parts.viewportWidth = 800;
        parts.viewportHeight = 600;
        Roots(Place(7, 0, 0, 10, 10, {42}));
        auto tick = [&] {
            // Tick raises host.tick first, so adding 1 here gives the tracker the same number the
            // walk is about to use.
            changes.UpdateTick(host.tick + 1);
            Tick();
        };
        tick();
        log.ran.clear();  // the first look sees every stamp
        const struct {
            int32_t mode;
            bool changed;
            bool runs;
        } frames[] = {
            {OrbitCamera::kModeFollow, false, false},
            {OrbitCamera::kModeFollow, true, true},
            {OrbitCamera::kModePlainCamera, true, false},
            {OrbitCamera::kModeFollow, false, false},
            {OrbitCamera::kModeFollow, true, true},
        };
        for (const auto& f : frames) {
            SCOPED_TRACE(testing::Message() << "mode " << f.mode << " changed " << f.changed);
            OrbitCamera& orbit = view.GetOrbitCamera();
            orbit.SetControlMode(f.mode);
            // Starts every frame without a change, so the flag of the previous frame can't answer
            // for this one.
            orbit.ClearChanged();
            if (f.changed) orbit.MarkChanged();
            WorldViewRender(view, parts, 0, 0, 800, 600);
            // Cleared after the frame is drawn and before the tick, so the expected hook 42 can
            // only come from the tick that follows the frame.
            log.ran.clear();
            tick();
            EXPECT_EQ(log.ran, f.runs ? std::vector<Ran>{At(host.tick, 42, 7)} : std::vector<Ran>{});
        }
    }
    SceneNodeRegistry::Destroy();
}

TEST_F(WalkTest, StickHooksAboveTheRestZoneOnlyAndNoPointerHookNoKeyHooks)
{
    auto stick = Place(1, 0, 0, 10, 10, {13});
    auto tickOnly = Place(2, 0, 0, 10, 10, {37});
    Roots(stick, tickOnly);
    host.tick = 0;
    // 6553 in either direction still counts as rest, while 6554 is the first value that runs the
    // hook.
    pad.OnAxis(0, 0, 6553);
    pad.OnAxis(0, 1, -6553);
    keys.OnKeyDown(kKeyA);
    Tick();
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(1, 37, 2)}));
    pad.OnAxis(0, 1, 6554);
    Tick(2);
    // A held stick reports every tick and not only when it changes, always after the tick hook,
    // which has an earlier queue.
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(1, 37, 2), At(2, 37, 2), Pad(2, 13, 1, 1, 6554), At(3, 37, 2),
                                         Pad(3, 13, 1, 1, 6554)}));
}

// Drags and gestures.

TEST_F(WalkTest, PressesRecordADragOnlyForDraggableComponents)
{
    auto plain = Place(1, 0, 0, 100, 100);
    // Bit 1 isn't one of the bits that allow dragging, so this component can be pressed but not
    // dragged.
    plain->settings = 1u << 1;
    auto first = Place(2, 200, 0, 100, 100);
    // Bits 18 to 20 hold how many parents up the drag is bound, here 1. Bit 23 is set too and
    // wins, which the rectangle of the whole root shows below.
    first->settings = 1u << 23 | 1u << 18;
    auto second = Place(3, 400, 0, 100, 100);
    second->settings = 1u << 23;
    Roots(plain, first, second);
    mouse.OnLeftDown(10, 10);
    Tick();
    EXPECT_FALSE(manager.DragSource()) << "no drag bits and no drag parent";
    mouse.OnLeftUp(10, 10);
    Tick();
    mouse.OnLeftDown(210, 10);
    Tick();
    EXPECT_EQ(manager.DragSource(), first);
    // Pressed again without a release in between; the running drag keeps its source.
    mouse.OnLeftDown(410, 10);
    Tick();
    EXPECT_EQ(manager.DragSource(), first) << "a second press is ignored";
    EXPECT_TRUE(manager.DragAnywhere()) << "bit 23 whatever bits 18-20 say";
    EXPECT_EQ(std::vector<int32_t>(manager.DragParentRect(), manager.DragParentRect() + 4),
              (std::vector<int32_t>{0, 0, 800, 600}));
}

TEST_F(WalkTest, OneLevelBoundsByTheParentOrTheComponentAnInterfaceHangsUnder)
{
    // A container in interface 1 with a static child; interface 2 attached under it.
    auto box = Place<ContainerComponent>(1, 10, 20, 50, 40);
    box->componentIndex = uint16_t(root->slots.size());
    root->slots.push_back(ComponentSlot{0, box});
    auto child = Place(2, 0, 0, 80, 10);
    // Links the child to its container by index. The one level in its settings is followed through
    // this link to find the component that bounds the drag.
    child->parentIndex = box->componentIndex;
    child->settings = 1u << 18;
    box->staticChildren.push_back(ComponentSlot{0, child});
    Roots(box);
    // Presses the child at (5, 5) from its corner, since the box and the child both start at (10,
    // 20).
    mouse.OnLeftDown(15, 25);
    Tick();
    EXPECT_EQ(manager.DragParent(), box);
    Tick();  // the walk meets the parent from the next tick on
    EXPECT_EQ(std::vector<int32_t>(manager.DragParentRect(), manager.DragParentRect() + 4),
              (std::vector<int32_t>{10, 20, 50, 40}));
    // Wider than the parent: its right edge on the parent's right edge, 10 + 50 - 80.
    float x = 0;
    float y = 0;
    manager.GetDragPosition(x, y);
    // The child is 80 wide in a box of 50, so it can't fit and the right edge decides. The height
    // of 10 does fit, and y is simply 25 - 5 = 20.
    EXPECT_EQ(x, -20.0f);
    EXPECT_EQ(y, 20.0f);
    mouse.OnLeftUp(15, 25);
    Tick();

    auto attached = std::make_shared<InterfaceAttachment>(2, box->PackedId(), 0);
    ASSERT_TRUE(manager.OpenSubInterface(attached, true));
    const ArchiveStatus* status = nullptr;
    std::shared_ptr<Interface> inner = manager.Interfaces()->GetInterface(status, 2, false);
    ASSERT_TRUE(inner);
    // A root of interface 2 has no parent of its own, so one level up must lead out of the
    // interface to the box it hangs under.
    std::shared_ptr<Component> innerRoot = InterfaceManager::RootSlotsOf(*inner).front().component;
    innerRoot->settings = 1u << 18;
    manager.BeginPress(innerRoot, 0, 0, inner);
    EXPECT_EQ(manager.DragParent(), box);
}

// Counts its draws.
class Drawn final : public RectangleComponent {
public:
    using RectangleComponent::RectangleComponent;
    // Records where it is drawn and draws nothing, so a test reads both whether and where a draw
    // happened.
    void Draw(ComponentDrawArgs& args) override { at.push_back({args.x, args.y}); }
    std::vector<std::pair<int32_t, int32_t>> at;
};

TEST_F(WalkTest, AWholeScreenDragIsDrawnLastAtThePointerLessThePressOffset)
{
    auto source = Place<Drawn>(1, 100, 100, 20, 20, {7});
    source->settings = 1u << 23;
    source->dragThreshold = 5;
    Roots(source);
    mouse.OnMove(105, 105);
    // The press offset is taken here, (105, 105) less the corner (100, 100), and holds for every
    // case of the loop, as the button isn't released.
    mouse.OnLeftDown(105, 105);
    Tick();
    // Pointer, then the drawn corner: pointer less the press offset (5, 5), kept inside the
    // 800 x 600 root (the source is 20 x 20).
    struct Case {
        float px, py;
        std::pair<int32_t, int32_t> at;
    };
    // (300, 250) less (5, 5) is (295, 245). (795, 590) would give (790, 585) and is held at 800 -
    // 20 and 600 - 20. (2, 3) would be negative and is held at 0.
    for (const Case& k : {Case{300, 250, {295, 245}}, Case{795, 590, {780, 580}}, Case{2, 3, {0, 0}}}) {
        SCOPED_TRACE(k.px);
        mouse.OnMove(k.px, k.py);
        Tick();
        ASSERT_TRUE(manager.DragStarted());
        source->at.clear();
        // The frame: the root list, then the deferred drag at its parent offset.
        manager.DrawComponentList(root->roots, 0, 0, 0, 0, 1.0f, 800, 600);
        // The list pass skips the source and only marks it, so that it can be drawn later, above
        // all other components.
        EXPECT_TRUE(source->at.empty()) << "deferred to the end of the frame";
        ASSERT_TRUE(manager.DragDrawDeferred());
        manager.DrawComponentList({ComponentSlot{0, source}}, int32_t(manager.DragDrawOffsetX()),
                                  int32_t(manager.DragDrawOffsetY()), 0, 0, 1.0f, 800, 600);
        // The mark stays until it is cleared; clearing it here lets the next case check that its
        // own list pass sets it again.
        manager.ClearDragDrawDeferred();
        EXPECT_EQ(source->at, (std::vector<std::pair<int32_t, int32_t>>{k.at}));
    }
}

TEST_F(WalkTest, ADragBoundByItsParentIsDrawnInPlaceAtThePointerKeptInsideTheParent)
{
    // A 300 x 200 container at (50, 50); its 20 x 20 child at (100, 100) inside it is dragged
    // one level up, drawn where the list meets it (kind 1, no bit 23).
    auto box = Place<ContainerComponent>(1, 50, 50, 300, 200);
    box->componentIndex = uint16_t(root->slots.size());
    root->slots.push_back(ComponentSlot{0, box});
    auto source = Place<Drawn>(2, 100, 100, 20, 20, {7});
    source->parentIndex = box->componentIndex;
    // One level up and no bit 23, so the container bounds the drag and not the root.
    source->settings = 1u << 18;
    source->dragDrawMode = 1;
    source->dragThreshold = 5;
    box->staticChildren.push_back(ComponentSlot{0, source});
    Roots(box);
    mouse.OnMove(155, 155);
    mouse.OnLeftDown(155, 155);
    Tick();
    ASSERT_EQ(manager.DragParent(), box);
    // Pointer less the press offset (5, 5), kept inside x 50..330 and y 50..230.
    struct Case {
        float px, py;
        std::pair<int32_t, int32_t> at;
    };
    // The child's corner may go from the box's corner to its far edge less its own size: 50 + 300
    // - 20 = 330 and 50 + 200 - 20 = 230. Positions outside are held at these limits.
    for (const Case& k : {Case{200, 180, {195, 175}}, Case{400, 300, {330, 230}}, Case{10, 10, {50, 50}}}) {
        SCOPED_TRACE(k.px);
        mouse.OnMove(k.px, k.py);
        Tick();
        ASSERT_TRUE(manager.DragStarted());
        source->at.clear();
        manager.DrawComponentList(root->roots, 0, 0, 0, 0, 1.0f, 800, 600);
        // Drawn in its usual place in the list, so nothing is left over for the end of the frame.
        EXPECT_FALSE(manager.DragDrawDeferred());
        EXPECT_EQ(source->at, (std::vector<std::pair<int32_t, int32_t>>{k.at}));
    }
}

TEST_F(WalkTest, AnAttachedInterfaceIsDrawnOnlyWhileOpened)
{
    auto box = Place<ContainerComponent>(1, 10, 20, 50, 40);
    box->componentIndex = uint16_t(root->slots.size());
    root->slots.push_back(ComponentSlot{0, box});
    Roots(box);
    auto attached = std::make_shared<InterfaceAttachment>(2, box->PackedId(), 0);
    const ArchiveStatus* status = nullptr;
    std::shared_ptr<Interface> inner = manager.Interfaces()->GetInterface(status, 2, false);
    ASSERT_TRUE(inner);
    auto drawn = Place<Drawn>(2, 5, 6, 10, 10);
    // Replaces the packed roots of interface 2, so the only draw that can be recorded is the one
    // of this component.
    inner->roots = {ComponentSlot{0, drawn}};
    inner->rootDrawOrder.clear();
    manager.DrawAttachedInterface(box->PackedId(), 100, 200, 0, 0, 1.0f, 800, 600);
    EXPECT_TRUE(drawn->at.empty()) << "nothing attached yet";
    ASSERT_TRUE(manager.OpenSubInterface(attached, true));
    drawn->baseX = 5;
    drawn->baseY = 6;
    // The interface is laid out within the size of the component it hangs under, 50 x 40, and not
    // within the root.
    manager.LayoutSlots(inner->roots, 50, 40, false);
    manager.DrawAttachedInterface(box->PackedId(), 100, 200, 0, 0, 1.0f, 800, 600);
    // The component's place in its interface is added to the origin passed in: 100 + 5 and 200 +
    // 6. The single entry also shows that the first call drew nothing.
    EXPECT_EQ(drawn->at, (std::vector<std::pair<int32_t, int32_t>>{{105, 206}}));
}

TEST_F(WalkTest, DelayAndDeadZoneDecideWhenTheDragStarts)
{
    auto source = Place(1, 100, 100, 20, 20, {7});
    source->settings = 1u << 23;
    source->dragDelay = 3;
    source->dragThreshold = 5;
    Roots(source);
    host.tick = 0;
    mouse.OnMove(105, 105);
    mouse.OnLeftDown(105, 105);
    Tick();
    std::vector<bool> started{manager.DragStarted()};
    // Six pixels from the press, beyond the dead zone of 5, so from here on only the delay holds
    // the drag back.
    mouse.OnMove(111, 105);
    for (int32_t i = 0; i < 3; ++i) {
        Tick();
        started.push_back(manager.DragStarted());
    }
    // The move is far enough from tick 2 on, but the delay of 3 is over only in tick 4. The
    // position is the pointer less the press offset: 111 - 5 = 106.
    EXPECT_EQ(started, (std::vector<bool>{false, false, false, true}));
    // Hook 7 with the drag position from tick 4 on.
    EXPECT_EQ(log.ran, (std::vector<Ran>{At(4, 7, 1, 106, 100)}));
    // A second finger turns the input into a gesture, and a drag isn't carried on beside it.
    TouchDown(1, 300, 300);
    TouchDown(2, 400, 300);
    Tick();
    EXPECT_FALSE(manager.DragSource()) << "two pointers release the drag";
}

TEST_F(WalkTest, StretchStepsFireUpToTenATick)
{
    // Reference separation 100; a change of 35 (3.5 steps of 10) and of 250 (25 steps).
    struct Case {
        int32_t second;
        std::vector<size_t> perTick;
    };
    // Counts from stretch_expected.py (the step rule in single precision).
    for (const Case& k : {Case{235, {3, 0}}, Case{450, {10, 10, 4, 0}}}) {
        SCOPED_TRACE(k.second);
        SetUp();
        host.tick = 0;
        auto target = Place(1, 0, 0, 800, 600, {48});
        target->stepAxes = 1;
        target->stepDistance = 10;
        Roots(target);
        TouchDown(1, 100, 10);
        TouchDown(2, 200, 10);
        // The gesture belongs to a component only after a press on it, so a press is made between
        // the two fingers before the distance changes.
        mouse.OnLeftDown(150, 10);
        mouse.OnLeftUp(150, 10);
        Tick();
        ASSERT_EQ(manager.GestureComponent(), target);
        TouchMove(2, float(k.second), 10);
        std::vector<size_t> perTick;
        for (size_t i = 0; i < k.perTick.size(); ++i) {
            const size_t before = log.ran.size();
            Tick();
            perTick.push_back(log.ran.size() - before);
        }
        EXPECT_EQ(perTick, k.perTick);
        // Hook 48 carries the direction of the step, (1, 0) for a growing distance, and not a
        // position.
        EXPECT_EQ(log.ran.front(), At(2, 48, 1, 1, 0));
    }
}

TEST_F(WalkTest, ScrollDragsStepReleaseAndFling)
{
    struct Case {
        const char* name;
        uint8_t frictionPercent;
        bool flingsAfterRelease;
    };
    for (const Case& k : {Case{"friction 0.1: a fling of velocity 0", 10, true}, Case{"friction 1.0: none", 100, false}}) {
        SCOPED_TRACE(k.name);
        SetUp();
        auto c = Place(1, 0, 0, 200, 200, {44, 45, 46});
        c->dragDirections = 15;
        // The friction is given in percent: 10 lets the scroll go on after the release, 100 stops
        // it there.
        c->dragFriction = k.frictionPercent;
        Roots(c);
        host.tick = 0;
        mouse.OnMove(10, 10);
        mouse.OnLeftDown(10, 10);
        Tick();
        ASSERT_EQ(manager.Scroll().target.lock(), c);
        mouse.OnMove(13, 10);
        Tick();
        EXPECT_EQ(manager.Scroll().startedX, 1);
        EXPECT_EQ(manager.Scroll().startedY, 0) << "a step of (3, 0) engages the horizontal axis only";
        // Five still ticks: the samples the release reads carry no movement.
        Tick(5);
        mouse.OnLeftUp(13, 10);
        Tick();
        // With little friction the target stays for one more tick as a fling, even though the last
        // samples didn't move. With full friction it is dropped at the release.
        EXPECT_EQ(manager.Scroll().Flinging(), k.flingsAfterRelease);
        EXPECT_EQ(!manager.Scroll().target.expired(), k.flingsAfterRelease);
        Tick();
        EXPECT_TRUE(manager.Scroll().target.expired()) << "the fling stops at its first step";
        // Hook 45 carries the movement of its tick, 3 - 0 from 10 to 13, and hook 46 the speed at
        // the release, which is 0 after five still ticks. Tick 8 is press, move, five waits and
        // release.
        EXPECT_EQ(log.ran, (std::vector<Ran>{At(2, 45, 1, 3, 0), At(8, 46, 1, 0, 0)}));
    }
}

TEST_F(WalkTest, APressThatNeverScrollsRunsTheMenuActionOnRelease)
{
    auto c = Place(1, 0, 0, 200, 200, {44});
    Roots(c);
    // Hook 44 makes the component a scroll target, so it isn't known yet whether the press is a
    // click or the start of a scroll.
    mouse.OnLeftDown(10, 10);
    Tick();
    EXPECT_EQ(menu.actions, 0);
    mouse.OnLeftUp(10, 10);
    Tick();
    // The pointer never moved, so the release counts as a click and the pending menu action runs
    // exactly once.
    EXPECT_EQ(menu.actions, 1);
    EXPECT_TRUE(manager.Scroll().target.expired());
    EXPECT_TRUE(log.ran.empty());
}

// Focus and key bindings.

TEST_F(WalkTest, FocusChangesCallGainedAndLostOnce)
{
    std::vector<std::string> calls;
    auto a = MakeFocus(1, &calls);
    auto b = MakeFocus(2, &calls);
    // Clears the focus again from inside the loss notice. The expected log has "1 lost" only once,
    // so the manager must have let go of the focus before it calls.
    a->onLost = [&] { manager.ClearKeyboardFocus(); };
    manager.SetKeyboardFocus(AsFocus(a));
    manager.SetKeyboardFocus(AsFocus(a));
    manager.SetKeyboardFocus(AsFocus(b));
    manager.ClearKeyboardFocus();
    manager.ClearKeyboardFocus();
    // Setting the same focus twice gains it twice without a loss between. The second clear at the
    // end finds no focus and logs nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"1 gained", "1 gained", "1 lost", "2 gained", "2 lost"}));
}

TEST_F(WalkTest, KeyBindings)
{
    struct Case {
        const char* name;
        std::vector<int> modifiers;
        int32_t mask;
        int32_t repeat;
        int32_t focus;  // 0 none, 1 one that takes keys, 2 one that does not
        bool console;
        // The key is down in ticks 1 to 4, up in tick 5 and down again in 6, so a binding that
        // fires once per press gives 1 and 6. With a delay of 1 and an interval of 2 the repeat
        // comes at 1 + 1 + 2 = 4.
        std::vector<uint32_t> fires;  // ticks of hook 38 over 4 held ticks, released, pressed again
    };
    const Case cases[] = {
        {"once per hold", {}, 0, 0, 0, false, {1, 6}},
        {"repeat every 2 after a delay of 1", {}, 0, 2, 0, false, {1, 4, 6}},
        {"0x8 under command alone", {kCommandKey}, 0x8, 0, 0, false, {1, 6}},
        {"0x8 not under shift", {kShiftKey}, 0x8, 0, 0, false, {}},
        {"0x8 not under option", {kOptionKey}, 0x8, 0, 0, false, {}},
        {"0x8 not under control", {kControlKey}, 0x8, 0, 0, false, {}},
        {"0x1 under control", {kControlKey}, 0x1, 0, 0, false, {1, 6}},
        {"0x4 under shift and control", {kShiftKey, kControlKey}, 0x4, 0, 0, false, {1, 6}},
        {"a focus that takes keys silences them", {}, 0, 0, 1, false, {}},
        {"a focus that takes none does not", {}, 0, 0, 2, false, {1, 6}},
        {"nothing while the console is open", {}, 0, 0, 0, true, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        // SetUp doesn't drop the focus, so one left by the previous case could silence this case's
        // binding.
        manager.ClearKeyboardFocus();
        auto c = Place(1, 0, 0, 10, 10, {38});
        c->opKeys = std::make_unique<OpKeyTable>();
        c->opKeys->keyCodes[2] = {kGameA};
        c->opKeys->modifierMasks[2] = {k.mask};
        c->opKeys->repeatInterval[2] = k.repeat;
        // Set in every case, but it matters only where the interval isn't 0; the others fire once
        // and never repeat.
        c->opKeys->initialDelay[2] = 1;
        Roots(c);
        auto focus = MakeFocus(2, nullptr);
        focus->takesKeys = k.focus == 1;
        if (k.focus != 0) manager.SetKeyboardFocus(AsFocus(focus));
        host.consoleOpen = k.console;
        host.tick = 0;
        for (int key : k.modifiers) keys.OnKeyDown(key);
        keys.OnKeyDown(kKeyA);
        Tick(4);
        keys.OnKeyUp(kKeyA);
        Tick();
        keys.OnKeyDown(kKeyA);
        Tick();
        std::vector<uint32_t> fires;
        for (const Ran& r : log.ran) {
            // Only the tick numbers of hook 38 are kept, as the cases differ in when a binding
            // fires and not in what it passes.
            if (r.hook == 38) fires.push_back(r.tick);
        }
        EXPECT_EQ(fires, k.fires);
        // Releases the modifiers so that they don't count as held in the next case.
        for (int key : k.modifiers) keys.OnKeyUp(key);
        keys.OnKeyUp(kKeyA);
    }
}

TEST_F(WalkTest, ADeclinedKeyFiresNoBindingThatTick)
{
    auto c = Place(1, 0, 0, 10, 10, {38});
    c->opKeys = std::make_unique<OpKeyTable>();
    c->opKeys->keyCodes[0] = {kGameA};
    c->opKeys->modifierMasks[0] = {0};
    Roots(c);
    auto focus = MakeFocus(2, nullptr);
    focus->declineAt = 1;
    // The focus is gone when the bindings are evaluated, so it can't silence them any more. Only
    // the memory of the declined key keeps hook 38 from running on the same press.
    focus->onKey = [&] { manager.ClearKeyboardFocus(); };
    manager.SetKeyboardFocus(AsFocus(focus));
    keys.OnKeyDown(kKeyA);
    Tick();
    EXPECT_TRUE(log.ran.empty());
}

// Reports and drops, as the loopback game server logs them.

class ServerTest : public WalkTest {
protected:
    void Connect()
    {
        ASSERT_TRUE(server.Start("seed 1 2 3 4\nwait 30000\n"));
        host.connection = std::make_shared<ServerConnection>();
        ASSERT_TRUE(test::ConnectCiphered(*host.connection, server.WorldPort()));
        // Waits until the server has logged the seeds, so packets are sent only after it has taken
        // the session's keys.
        ASSERT_TRUE(server.WaitForLine("world seed 1 2 3 4", 30000));
    }

    // Everything received up to the closing value 0x1234 sent here.
    std::vector<std::string> Received()
    {
        // A marker that arrives behind everything sent before it. Once the server logs it, the
        // earlier packets are in the log too, so no fixed waiting time is needed. It stays in the
        // result as the last expected line.
        InterfaceManager::SendComponentValue(host.connection, 9 << 16 | 9, -1, 0x1234, false);
        EXPECT_TRUE(test::PollUntil(
            [&] {
                // Sending may leave packets in the queue, so it is flushed repeatedly until
                // nothing is left.
                host.connection->FlushSendQueue();
                return host.connection->QueuedPackets() == 0;
            },
            20000));
        EXPECT_TRUE(server.WaitForLine("world recv 104 9 00FFFF090009003412", 30000));
        std::vector<std::string> received;
        for (const std::string& line : server.LogLines()) {
            // Keeps the lines of received packets and cuts the 11 characters of "world recv ",
            // which leaves the packet number, the size and the bytes in hex.
            if (line.rfind("world recv ", 0) == 0) received.push_back(line.substr(11));
        }
        return received;
    }

    test::GameServerProcess server;
};

TEST_F(ServerTest, TextFieldAndDropDownReports)
{
    Connect();
    auto field = std::make_shared<Field>(1);
    field->self = field;
    field->interfaceId = 3;
    field->componentIndex = 4;
    field->baseWidth = 50;
    field->baseHeight = 20;
    // Bit 24 allows the component to report to the server. Without it a change makes no entry, as
    // a later step shows.
    field->settings = 1u << 24;
    SetHook(*field, 51);
    auto plain = Place(2, 100, 100, 50, 50, {0});
    auto list = std::make_shared<DropDownComponent>(nullptr, 3);
    list->interfaceId = 3;
    list->componentIndex = 5;
    list->baseX = 600;
    list->baseWidth = 50;
    list->baseHeight = 20;
    list->settings = 1u << 24;
    // Hook 52 tells of a selection. The expected log shows it for every event, including the
    // refused one that sends no packet.
    SetHook(*list, 52);
    Roots(field, plain, list);

    struct Case {
        int32_t mode;
        int32_t maxLength;
        const char* text;
    };
    // Sent at once (submitted), in the tick after the walk saw the change.
    for (const Case& k : {Case{2, 9, ""}, Case{3, 255, "12K"}, Case{3, 255, "2148M"}, Case{2, 9, "70000"},
                          Case{0, 255, "\xC3\xA9"}}) {
        field->inputMode = k.mode;
        field->maxLength = k.maxLength;
        field->text = k.text;
        // Submitted as well as changed, which removes the waiting time: one tick to see the change
        // and one to send it.
        field->changed = field->submitted = true;
        Tick(2);
        EXPECT_TRUE(manager.TextReportTimers().empty()) << k.text;
    }
    // A typed text waits 100 ticks.
    field->inputMode = 0;
    field->text = "hi";
    field->changed = true;
    Tick();
    // The first tick starts the entry, and 99 more leave it waiting. The next one, the hundredth
    // after the change was seen, sends "hi".
    Tick(99);
    EXPECT_EQ(manager.TextReportTimers().size(), 1u);
    Tick();
    EXPECT_TRUE(manager.TextReportTimers().empty());
    // A refusal reports at once.
    field->text = "go";
    field->changed = true;
    Tick();
    // State 1 stands in for a refused input. The waiting text "go" is sent early, and the manager
    // moves the state on to 2, so the same refusal isn't reported twice.
    field->inputState = 1;
    Tick(2);
    EXPECT_TRUE(manager.TextReportTimers().empty());
    EXPECT_EQ(field->inputState, 2);
    // Without bit 24 no entry; losing it meanwhile empties the entry unsent.
    field->settings = 0;
    field->changed = true;
    Tick();
    EXPECT_TRUE(manager.TextReportTimers().empty());
    field->settings = 1u << 24;
    field->changed = true;
    Tick();
    // Permission is checked again when the time is up and not only when the entry is made, so this
    // text never reaches the server.
    field->settings = 0;
    Tick(100);
    EXPECT_TRUE(manager.TextReportTimers().empty());
    field->settings = 1u << 24;
    // With the field focused: a press on empty space sends nothing, one on another component
    // the waiting report at once.
    manager.SetKeyboardFocus(std::shared_ptr<IKeyboardFocus>(field));
    field->text = "zz";
    field->changed = true;
    Tick();
    mouse.OnLeftDown(400, 400);
    mouse.OnLeftUp(400, 400);
    Tick();
    EXPECT_EQ(manager.TextReportTimers().size(), 1u);
    mouse.OnLeftDown(110, 110);
    mouse.OnLeftUp(110, 110);
    Tick();
    ASSERT_EQ(manager.TextReportTimers().size(), 1u);
    // The report goes out during the walk, where the list of timers isn't shortened. Only the
    // entry's link to the field is emptied, and the entry itself goes in the next tick.
    EXPECT_TRUE(manager.TextReportTimers()[0].field.expired()) << "reported in the walk, dropped next tick";
    EXPECT_FALSE(manager.KeyboardFocus());
    // Drop-down selections: state 2 only raises the hook.
    const size_t hooksBefore = log.ran.size();
    list->events.PushBack(DropDownData::MakeEvent(3, DropDownData::kRefusedFull));
    list->events.PushBack(DropDownData::MakeEvent(3, DropDownData::kSelected));
    list->events.PushBack(DropDownData::MakeEvent(4, DropDownData::kDeselected));
    Tick();
    std::vector<Ran> selections(log.ran.begin() + std::ptrdiff_t(hooksBefore), log.ran.end());
    // The mouse fields hold the value and its state: 3 with 2 for refused, 3 with 1 for selected
    // and 4 with 0 for deselected.
    EXPECT_EQ(selections, (std::vector<Ran>{At(host.tick, 52, 3, 3, 2), At(host.tick, 52, 3, 3, 1),
                                            At(host.tick, 52, 3, 4, 0)}));

    // "2148M" has no line, as it can't be parsed. Numbers go out as 16 bits with the low byte
    // first: 12000 is E02E, and 70000 keeps only 70000 - 65536 = 4464, or 7011. The two drop-down
    // lines start with 01 for selected and 00 for deselected.
    EXPECT_EQ(Received(), (std::vector<std::string>{
                              "104 9 01FFFF030004000000",
                              "104 9 01FFFF03000400E02E",
                              "104 9 01FFFF030004007011",
                              "69 8 FF7F04000300E900",
                              "69 9 FF7F04000300686900",
                              "69 9 FF7F04000300676F00",
                              "69 9 FF7F040003007A7A00",
                              "104 9 01FFFF030005000300",
                              "104 9 00FFFF030005000400",
                              "104 9 00FFFF090009003412",
                          }));
}

// Packet 69 holds at most 9,997 payload bytes: the 6-byte head, the text and its closing 0, so
// a text of more than 9,990 characters is cut to 9,990. (A field holds far fewer today; the
// report stands for a longer text.)
TEST_F(ServerTest, ATextReportIsCutToFitItsPacket)
{
    Connect();
    auto field = std::make_shared<Field>(1);
    field->self = field;
    field->interfaceId = 3;
    field->componentIndex = 4;
    field->baseWidth = 50;
    field->baseHeight = 20;
    field->settings = 1u << 24;
    SetHook(*field, 51);
    Roots(field);
    struct Case {
        size_t typed;
        size_t sent;
    };
    // Two lengths up to the limit pass unchanged and three above it are cut. At 9990 the payload
    // is 6 + 9990 + 1 = 9997, the most the packet holds.
    const Case cases[] = {{9989, 9989}, {9990, 9990}, {9991, 9990}, {9993, 9990}, {12000, 9990}};
    std::vector<std::string> expected;
    for (const Case& k : cases) {
        field->inputMode = 0;
        field->text = std::string(k.typed, 'a');
        field->changed = field->submitted = true;
        Tick(2);
        EXPECT_TRUE(manager.TextReportTimers().empty()) << k.typed;
        std::string hex;
        for (size_t i = 0; i < k.sent; ++i) hex += "61";
        // The size in the log counts the 6-byte head, the sent characters and the closing 0, so
        // 9989 characters give 9996.
        expected.push_back("69 " + std::to_string(6 + k.sent + 1) + " FF7F04000300" + hex + "00");
    }
    expected.push_back("104 9 00FFFF090009003412");
    const std::vector<std::string> received = Received();
    // Must hold before the loop, which reads both lists by the same index.
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i].size(), expected[i].size()) << i;
        // Compared as a plain truth value, so a failure prints 40 characters and not two strings
        // of nearly 20000.
        EXPECT_TRUE(received[i] == expected[i]) << i << ": " << received[i].substr(0, 40);
    }
}

TEST_F(ServerTest, DropsFireHookEightAndSendPacket47)
{
    Connect();
    // Anywhere: a static source (1, 2, primary 16) on a dynamic target (3, 4, child 5,
    // primary 512).
    auto source = Place<GraphicComponent>(1, 0, 0, 50, 50, {8});
    source->componentIndex = 2;
    source->SetObjectId(16);
    source->settings = 1u << 23;
    auto target = Place<GraphicComponent>(2, 200, 200, 50, 50);
    target->interfaceId = 3;
    target->componentIndex = 4;
    target->childIndex = 5;
    target->SetObjectId(512);
    // Bit 21 lets the target accept a drop; the pointer is released over it in both rounds.
    target->settings = 1u << 21;
    // Bounded by its container: a drop outside it has no target in hook 8.
    auto box = Place<ContainerComponent>(3, 300, 0, 100, 100);
    box->componentIndex = uint16_t(root->slots.size());
    root->slots.push_back(ComponentSlot{0, box});
    auto inner = Place<GraphicComponent>(4, 0, 0, 20, 20, {8});
    inner->componentIndex = 6;
    inner->SetObjectId(16);
    inner->parentIndex = box->componentIndex;
    // One level up, so this drag is bound by the box even when the pointer leaves it.
    inner->settings = 1u << 18;
    box->staticChildren.push_back(ComponentSlot{0, inner});
    Roots(source, target, box);
    host.tick = 0;

    // x 10 presses the free source and x 310 the one inside the box. Each round takes three ticks,
    // press, move and release, so the drops fall in ticks 3 and 6.
    for (const float x : {10.0f, 310.0f}) {
        mouse.OnMove(x, 10);
        mouse.OnLeftDown(x, 10);
        Tick();
        mouse.OnMove(210, 210);
        Tick();
        EXPECT_TRUE(manager.DragStarted());
        mouse.OnLeftUp(210, 210);
        Tick();
        EXPECT_FALSE(manager.DragSource());
    }
    // The pointer (210, 210) less the press offset (10, 10), seen from the root, gives (200, 200).
    Ran anywhere = At(3, 8, 1, 200, 200);
    anywhere.targetTag = 2;
    // Clamped into the box: x 300, y 100 - 20; relative to the box (0, 80).
    const Ran bounded = At(6, 8, 4, 0, 80);
    EXPECT_EQ(log.ran, (std::vector<Ran>{anywhere, bounded}));
    // Both drops send the packet with the same target, although hook 8 named none for the bounded
    // one. The lines differ only in the source's component, 2 and 6.
    EXPECT_EQ(Received(), (std::vector<std::string>{
                              "47 16 04000300010002000500FFFF00029000",
                              "47 16 04000300010006000500FFFF00029000",
                              "104 9 00FFFF090009003412",
                          }));
}

// The wiring of the tick's input, the focus holder, the draw parameter and the pressable
// components' ops.

// Keeps the input of its last walk and the arguments of its last draw.
class Recorder final : public RectangleComponent {
public:
    using RectangleComponent::RectangleComponent;
    void HandleInput(ComponentInput& in, int32_t, int32_t) override
    {
        // Keeps a copy, so the values can be read after the tick. The base class isn't called, so
        // nothing else reacts to this input.
        input = in;
        ++inputs;
    }
    void Draw(ComponentDrawArgs& args) override { drawn = args; }
    ComponentInput input;
    int32_t inputs = 0;
    ComponentDrawArgs drawn;
};

TEST_F(WalkTest, ComponentsAndTheFocusGetTheTicksPointerWheelAndRuntime)
{
    auto c = Place<Recorder>(1, 0, 0, 100, 100, {0});
    Roots(c);
    mouse.OnMove(10, 20);
    mouse.OnWheel(10, 20, 0.0f, 2.5f);
    mouse.OnLeftDown(10, 20);
    Tick();
    ASSERT_EQ(c->inputs, 1);
    // 2.5 wheel units: two whole steps, negated; the half stays for the next tick.
    EXPECT_EQ(manager.WheelSteps(), -2);
    EXPECT_TRUE(c->input.click);
    EXPECT_TRUE(c->input.held);
    EXPECT_TRUE(c->input.hovered);
    EXPECT_TRUE(c->input.buttonDown);
    EXPECT_EQ(c->input.wheelDelta, -2);
    // The manager has several base classes, and the cast picks the address of the one the
    // component was given.
    EXPECT_EQ(c->input.runtime, static_cast<IComponentRuntime*>(&manager));
    const ComponentInput& frame = manager.FrameInput();
    EXPECT_TRUE(frame.hasEvent);
    EXPECT_EQ(frame.eventKind, ComponentInput::kPress);
    EXPECT_EQ(frame.eventX, 10);
    EXPECT_EQ(frame.eventY, 20);
    EXPECT_EQ(frame.pointerX, 10);
    EXPECT_EQ(frame.pointerY, 20);
    EXPECT_TRUE(frame.buttonDown);
    EXPECT_EQ(frame.wheelDelta, -2);
    EXPECT_EQ(frame.runtime, static_cast<IComponentRuntime*>(&manager));

    mouse.OnLeftUp(10, 20);
    // Moves away from the press while staying inside the component, so the second tick shows the
    // new pointer position with no event attached.
    mouse.OnMove(30, 40);
    mouse.OnWheel(30, 40, 0.0f, 0.5f);
    Tick();
    EXPECT_FALSE(c->input.click);
    EXPECT_FALSE(c->input.held);
    EXPECT_FALSE(c->input.buttonDown);
    // 0.5 left over and 0.5 new make one whole step, so fractions of a wheel step add up across
    // ticks and aren't lost.
    EXPECT_EQ(c->input.wheelDelta, -1) << "the kept half and this half";
    EXPECT_FALSE(manager.FrameInput().hasEvent);
    EXPECT_EQ(manager.FrameInput().pointerX, 30);
    EXPECT_EQ(manager.FrameInput().pointerY, 40);

    // The components reach the focus through the holder face.
    std::vector<std::string> notes;
    auto focus = MakeFocus(7, &notes);
    // The same manager seen only as a focus holder, to show that both ways lead to one focus and
    // call its notices alike.
    IKeyboardFocusHolder& holder = manager;
    holder.SetKeyboardFocus(AsFocus(focus));
    EXPECT_EQ(manager.KeyboardFocus(), AsFocus(focus));
    holder.ClearKeyboardFocus();
    EXPECT_FALSE(manager.KeyboardFocus());
    EXPECT_EQ(notes, (std::vector<std::string>{"7 gained", "7 lost"}));
}

// Wheel notches the window delivers while ticks take their steps: every notch is a step of
// exactly one tick, none is lost between a tick's read of the wheel and its write-back.
TEST_F(WalkTest, WheelNotchesArrivingDuringTicksAreEachTakenOnce)
{
    constexpr int64_t kNotches = 200000;
    // Atomic because one thread sets it and the other polls it. It is set after the last notch, so
    // the loop can end only once all have been delivered.
    std::atomic<bool> delivered{false};
    std::thread window([&] {
        for (int64_t i = 0; i < kNotches; ++i) input.OnScrollWheel(0.0f, 1.0f);
        delivered = true;
    });
    int64_t steps = 0;
    while (!delivered.load()) {
        manager.TakeInputSnapshot();
        // A notch of +1 becomes a step of -1, so subtracting counts the notches upwards.
        steps -= manager.WheelSteps();
    }
    window.join();
    // Notches can arrive between the loop's last snapshot and its last look at the flag. With the
    // other thread finished, this snapshot picks them up.
    manager.TakeInputSnapshot();
    steps -= manager.WheelSteps();
    EXPECT_EQ(steps, kNotches);
    EXPECT_EQ(mouse.GetWheel(), 0.0f);
}

// A multi-line text field scrolls with the wheel only where the walk finds it hovered: not
// under the blocking component that covers its top half.
TEST_F(WalkTest, TheWheelScrollsATextFieldOnlyWhereNothingCoversIt)
{
    test::EntryServices services;
    services.font = std::make_shared<Font>(nullptr, test::EntryFace(), nullptr);
    test::InstallEntryServices(&services);
    // Takes the services down again on every way out, including a failed ASSERT. Declared after
    // services, it is destroyed first, so the installed pointer never refers to a dead object.
    struct Uninstall {
        ~Uninstall() { test::InstallEntryServices(nullptr); }
    } uninstall;
    struct Case {
        const char* where;
        float y;
        int32_t scrollY;
    };
    // The face's lines are 10 high: three wheel steps move 3 x int(10 x 0.25) = 6.
    for (const Case& k : {Case{"covered", 5.0f, 0}, Case{"uncovered", 20.0f, 6}}) {
        SCOPED_TRACE(k.where);
        SetUp();
        auto field = Place<InputFieldComponent>(1, 0, 0, 200, 24, {4});
        field->self = field;
        field->client = test::EntryClient();
        field->textStyle.maxLines = 30;
        field->stopsHoverBelow = 1;
        auto cover = Place<ContainerComponent>(2, 0, 0, 200, 12);
        cover->stopsHoverBelow = 1;
        Roots(field, cover);
        mouse.OnMove(10.0f, k.y);
        // One tick with the pointer in place and no wheel yet, so the hover state is settled
        // before the scroll is tried.
        Tick();
        std::string text = "0";
        // Twenty lines of 10 pixels in a field 24 high, so there is room to scroll.
        for (int32_t i = 1; i < 20; ++i) text += "\n" + std::to_string(i);
        field->SetText(text);
        // Brings the caret back to the start and with it the view to the top; the next line makes
        // sure of it, since 6 is measured from 0.
        field->HandleKey(test::Key(InputFieldComponent::kHome));
        ASSERT_EQ(field->scrollY, 0);
        mouse.OnWheel(10.0f, k.y, 0.0f, -3.0f);
        Tick();
        EXPECT_EQ(manager.WheelSteps(), 3);
        // The manager counts three wheel steps in both cases. Only the hovered field turns them
        // into 3 x 2 = 6 pixels, the quarter line of 2.5 being cut to 2.
        EXPECT_EQ(field->scrollY, k.scrollY);
    }
}

// A list box takes the wheel and highlights a row only where the walk finds it hovered: not
// under the blocking component that covers its top half.
TEST_F(WalkTest, TheWheelScrollsAListBoxOnlyWhereNothingCoversIt)
{
    struct Case {
        const char* where;
        float y;
        int32_t scrollOffset, momentum;
        uint16_t hoveredSlot;
    };
    // Rows of 10: one wheel step moves trunc(1 x 0.25 x 10) = 2 and leaves a momentum of 2;
    // the row under y 30 is then (30 + 2) / 10 = 3.
    for (const Case& k : {Case{"covered", 5.0f, 0, 0, 0xFFFF}, Case{"uncovered", 30.0f, 2, 2, 3}}) {
        SCOPED_TRACE(k.where);
        SetUp();
        auto list = Place<DropDownComponent>(1, 0, 0, 100, 40, {4});
        list->self = list;
        list->stopsHoverBelow = 1;
        // Ten rows of 10 in a box of 40, so the list can scroll. The cover hides the first two
        // visible rows.
        for (int32_t i = 0; i < 10; ++i) ASSERT_TRUE(list->AddEntry("entry " + std::to_string(i), i));
        auto cover = Place<ContainerComponent>(2, 0, 0, 100, 20);
        cover->stopsHoverBelow = 1;
        Roots(list, cover);
        mouse.OnMove(10.0f, k.y);
        Tick();
        mouse.OnWheel(10.0f, k.y, 0.0f, -1.0f);
        Tick();
        EXPECT_EQ(manager.WheelSteps(), 1);
        EXPECT_EQ(list->scrollOffset, k.scrollOffset);
        EXPECT_EQ(list->scrollMomentum, k.momentum);
        // 0xFFFF means no row is highlighted. Uncovered, the scroll of 2 has already been added
        // when the row is found, which still gives row 3.
        EXPECT_EQ(list->hoveredSlot, k.hoveredSlot);
    }
}

TEST_F(WalkTest, AListDrawHandsOnTheFrameSecondsAndNoAlphaOfItsOwn)
{
    auto c = Place<Recorder>(1, 0, 0, 100, 100);
    Roots(c);
    for (const float seconds : {0.016f, 0.5f, 2.0f}) {
        SCOPED_TRACE(seconds);
        c->drawn = ComponentDrawArgs();
        // Set to a value the call should replace, so that 255 can only come from DrawComponentList
        // and not from the default.
        c->drawn.alpha = 0;
        manager.DrawComponentList(root->roots, 0, 0, 0, 0, seconds, 800, 600);
        EXPECT_EQ(c->drawn.seconds, seconds);
        EXPECT_EQ(c->drawn.alpha, 255);
        EXPECT_EQ(c->drawn.runtime, static_cast<IComponentRuntime*>(&manager));
    }
}

// Reduces a log to one hook as (tick, first mouse field). For hook 50 that field is the checked
// state, so a pair reads as when and to what it changed.
std::vector<std::pair<uint32_t, int32_t>> HooksOf(const std::vector<Ran>& ran, int32_t hook)
{
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (const Ran& r : ran) {
        if (r.hook == hook) out.push_back({r.tick, r.mouseX});
    }
    return out;
}

TEST_F(WalkTest, ADeferredButtonOpRunsOnceWhenItsPressCompletes)
{
    auto button = Place<ButtonComponent>(1, 0, 0, 100, 100, {38});
    // With this press mode the op doesn't run at once: the button shows its press first and the
    // manager keeps the op meanwhile.
    button->pressMode = 0;
    Roots(button);
    host.tick = 0;
    manager.SelectComponentOp(button, button->PackedId(), -1, 1, nullptr);
    EXPECT_EQ(manager.DeferredButtonOps().size(), 1u) << "the op waits for the press";
    EXPECT_EQ(button->pressState, ButtonComponent::kPressed);
    // The frames animate the press: a selection meanwhile is swallowed.
    button->look.Step(0.05f, false, false);
    // The animation has done 0.05 s, and the second selection adds no entry, so two quick clicks
    // run the op once.
    manager.SelectComponentOp(button, button->PackedId(), -1, 1, nullptr);
    EXPECT_EQ(manager.DeferredButtonOps().size(), 1u);
    Tick();
    EXPECT_TRUE(HooksOf(log.ran, 38).empty()) << "still animating";
    // Makes 0.3 s in all, enough to finish the press. The op still waits for the next tick, which
    // looks at the deferred list.
    button->look.Step(0.25f, false, false);
    Tick();
    EXPECT_EQ(HooksOf(log.ran, 38), (std::vector<std::pair<uint32_t, int32_t>>{{2, 0}}));
    // Fired is a state of its own between pressed and idle. It keeps a finished press from being
    // taken for a new one until the button is idle again.
    EXPECT_EQ(button->pressState, ButtonComponent::kFired);
    EXPECT_FALSE(button->IsPressInProgress());
    Tick(5);
    EXPECT_EQ(button->pressState, ButtonComponent::kIdle);
    EXPECT_TRUE(manager.DeferredButtonOps().empty());
    EXPECT_EQ(HooksOf(log.ran, 38).size(), 1u) << "run once, never deferred again";
}

TEST_F(WalkTest, ACheckBoxReportsItsClickAndTakesTheNextSelectionOnceItsPressHasRun)
{
    auto box = Place<CheckBoxComponent>(1, 0, 0, 100, 100, {38, 50});
    // Needed for the press to reach the box, as for the button in
    // TypeTenAndAboveIsHoveredOnlyAsTheMouseOverComponent.
    box->stopsHoverBelow = 1;
    Roots(box);
    host.tick = 0;
    mouse.OnMove(10, 10);
    mouse.OnLeftDown(10, 10);
    Tick();
    mouse.OnLeftUp(10, 10);
    EXPECT_TRUE(box->checked);
    // The state changed and was reported in the same tick, so the flag is already cleared and hook
    // 50 doesn't repeat.
    EXPECT_FALSE(box->StateChanged()) << "reported";
    // Hook 50 with (checked, 1 - checked).
    ASSERT_EQ(HooksOf(log.ran, 50), (std::vector<std::pair<uint32_t, int32_t>>{{1, 1}}));
    EXPECT_EQ(log.ran.back().mouseY, 0);

    box->look.Step(0.05f, false, false);
    // The click's press is still being shown, so this selection neither runs hook 38 nor changes
    // the box.
    manager.SelectComponentOp(box, box->PackedId(), -1, 1, nullptr);
    EXPECT_TRUE(HooksOf(log.ran, 38).empty()) << "swallowed while the press animates";
    box->look.Step(0.25f, false, false);
    Tick();
    manager.SelectComponentOp(box, box->PackedId(), -1, 1, nullptr);
    // The hook has run without another tick: a check box op isn't kept back the way the button's
    // is.
    EXPECT_EQ(HooksOf(log.ran, 38).size(), 1u) << "the press has run: the selection goes through";
    EXPECT_FALSE(box->checked) << "and presses the box again";
    Tick();
    // The second change comes from the selection and not from the mouse, but it is reported the
    // same way, in the tick after it: checked 0 and, in the other field, 1.
    EXPECT_EQ(HooksOf(log.ran, 50), (std::vector<std::pair<uint32_t, int32_t>>{{1, 1}, {3, 0}}));
    EXPECT_EQ(log.ran.back().mouseY, 1);
}

}  // namespace
}  // namespace mrv
