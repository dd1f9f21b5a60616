// The input dispatcher: listener sets, layer offering, held state and its release.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/input/Input.h"

using namespace mrv;

namespace {

// Records what reached one layer; the console layer can be told to consume.
struct Recorder {
    std::vector<std::string> events;
    // Read through this at each event, so it can be changed after Attach.
    bool consume = false;
    // The listener sets are given the addresses of these members, so a recorder must stay where it
    // is while its layer can still fire, and must be attached to one layer only: a second Attach
    // would overwrite callbacks the first layer points to.
    PointerListeners::Callback pointer[7];
    WheelListeners::Callback wheel;
    KeyListeners::Callback keyDown, keyUp;
    CharListeners::Callback character;
    ControllerButtonListeners::Callback button;

    void Attach(InputLayer& layer, const std::string& tag) {
        PointerListeners* sets[7] = {&layer.leftDown,  &layer.leftUp,  &layer.otherDown, &layer.otherUp,
                                     &layer.rightDown, &layer.rightUp, &layer.move};
        // Matched to sets by index, so both arrays must keep the same order.
        const char* names[7] = {"down", "up", "odown", "oup", "rdown", "rup", "move"};
        for (int i = 0; i < 7; ++i) {
            // tag and name are copied into the callback because it runs long after Attach has
            // returned. Coordinates are logged as whole numbers, so (3, 4) on the console becomes
            // "console:down(3,4)".
            pointer[i] = [this, tag, name = std::string(names[i])](float x, float y) {
                events.push_back(tag + ":" + name + "(" + std::to_string(int(x)) + "," + std::to_string(int(y)) + ")");
                return consume;
            };
            sets[i]->Add(&pointer[i]);
        }
        wheel = [this, tag](float x, float y, float dx, float dy) {
            events.push_back(tag + ":wheel(" + std::to_string(int(x)) + "," + std::to_string(int(y)) + "," +
                             std::to_string(int(dx)) + "," + std::to_string(int(dy)) + ")");
            return consume;
        };
        layer.wheel.Add(&wheel);
        keyDown = [this, tag](int k) {
            events.push_back(tag + ":kd" + std::to_string(k));
            return consume;
        };
        keyUp = [this, tag](int k) {
            events.push_back(tag + ":ku" + std::to_string(k));
            return consume;
        };
        character = [this, tag](int c) {
            events.push_back(tag + ":ch" + std::to_string(c));
            return consume;
        };
        button = [this, tag](int c, int b, bool p) {
            // A press ends in "+" and a release in "-": button 15 of controller 3 pressed reads
            // "console:btn3/15+".
            events.push_back(tag + ":btn" + std::to_string(c) + "/" + std::to_string(b) + (p ? "+" : "-"));
            return consume;
        };
        layer.keyDown.Add(&keyDown);
        layer.keyUp.Add(&keyUp);
        layer.character.Add(&character);
        layer.controllerButton.Add(&button);
    }
};

class AppInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The held state is global and not part of Input, so it would otherwise leak from one test
        // into the next.
        ResetInputStateForTests();
        base.Attach(baseLayer, "base");
        input.SetBaseLayer(&baseLayer);
    }
    void TearDown() override { ResetInputStateForTests(); }

    // Registers the console under its name, which is enough to have it offered events; it does not
    // become the current layer.
    void AddConsole(bool consume) {
        console.consume = consume;
        console.Attach(consoleLayer, "console");
        input.AddLayer(kConsoleLayerName, &consoleLayer);
    }

    Input input;
    InputLayer baseLayer, consoleLayer;
    Recorder base, console;
};

TEST(AppEventListeners, FireStopsAtTheFirstConsumerAndSkipsNull) {
    KeyListeners set;
    EXPECT_FALSE(set.Fire(1));
    set.Add(nullptr);
    EXPECT_FALSE(set.Fire(1));

    int calls = 0;
    KeyListeners::Callback yes = [&](int) { ++calls; return true; };
    KeyListeners::Callback yes2 = [&](int) { ++calls; return true; };
    set.Add(&yes);
    set.Add(&yes2);
    set.Add(&yes);  // no pointer twice
    // The null entry is stored and counted as well: null, yes and yes2 make three, and the
    // repeated yes adds nothing.
    EXPECT_EQ(set.Count(), 3u);
    EXPECT_TRUE(set.Fire(1));
    EXPECT_EQ(calls, 1);
    set.Remove(&yes);
    set.Remove(&yes2);
    // Only the null entry is left, so there is nothing to call and nobody to consume.
    EXPECT_FALSE(set.Fire(1));
    EXPECT_EQ(calls, 1);
}

TEST_F(AppInput, ConsoleLayerSeesEventsBeforeTheCurrentLayer) {
    AddConsole(false);
    input.OnKeyDown(12);
    input.OnChar(113);
    input.OnMouseDown(3, 4);
    EXPECT_EQ(console.events, (std::vector<std::string>{"console:kd12", "console:ch113", "console:down(3,4)"}));
    EXPECT_EQ(base.events, (std::vector<std::string>{"base:kd12", "base:ch113", "base:down(3,4)"}));
    EXPECT_TRUE(IsKeyDown(12));
}

TEST_F(AppInput, ConsumedKeyPressIsNotHeldButItsReleaseIsRecorded) {
    AddConsole(true);
    input.OnKeyDown(12);
    EXPECT_TRUE(base.events.empty());
    EXPECT_FALSE(IsKeyDown(12));
    // A consumed press leaves no entry at all, not even one marked as up.
    EXPECT_EQ(KeyDownTableSize(), 0u);
    input.OnKeyUp(12);
    EXPECT_FALSE(IsKeyDown(12));
    // The table counts recorded keys, not held ones: the release is written down as "up" even
    // though a layer consumed it.
    EXPECT_EQ(KeyDownTableSize(), 1u);
}

TEST_F(AppInput, MiddleAndRightButtonsSkipNamedLayers) {
    AddConsole(true);
    input.OnOtherMouseDown(1, 2);
    input.OnRightMouseDown(5, 6);
    EXPECT_TRUE(console.events.empty());
    // The console would have consumed both presses had it been offered them, so their arrival at
    // the base layer shows that it was passed over.
    EXPECT_EQ(base.events, (std::vector<std::string>{"base:odown(1,2)", "base:rdown(5,6)"}));
    EXPECT_TRUE(IsMouseButtonDown(1));
    EXPECT_TRUE(IsMouseButtonDown(2));
    float x = 0, y = 0;
    // Button presses update the mouse position too; this is the place of the right press.
    GetMousePosition(x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

TEST_F(AppInput, ConsumedMoveKeepsMousePositionAndWheelCarriesTheLastMove) {
    input.OnScrollWheel(0, 2);
    EXPECT_EQ(base.events.back(), "base:wheel(0,0,0,2)");
    AddConsole(true);
    input.OnMouseMoved(40, 50);
    float x = -1, y = -1;
    // Two positions are kept. A consumed move leaves this one at 0,0, but the last move position
    // still advances to 40,50, and that is what the wheel event reports below.
    GetMousePosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    input.OnScrollWheel(1, -3);
    EXPECT_EQ(console.events.back(), "console:wheel(40,50,1,-3)");
}

TEST_F(AppInput, PopLayerRecomputesTheCurrentLayer) {
    AddConsole(false);
    input.PopLayer("nothing");
    EXPECT_EQ(input.CurrentLayer(), &baseLayer);
    // "other" has no registered layer. Popping it leaves the two console entries, and the last
    // name then decides the current layer.
    input.ActiveLayerNames() = {kConsoleLayerName, "other", kConsoleLayerName};
    input.PopLayer("other");
    EXPECT_EQ(input.CurrentLayer(), &consoleLayer);
    EXPECT_EQ(input.ActiveLayerNames().size(), 2u);
    input.ActiveLayerNames().push_back("missing");
    // The name is not in the list, yet the pop still recomputes the current layer: the last name
    // is now "missing", which has no layer, so the base layer takes over.
    input.PopLayer("nope");
    EXPECT_EQ(input.CurrentLayer(), &baseLayer);
    // A null name is accepted and changes nothing here.
    input.PopLayer(nullptr);
    EXPECT_EQ(input.CurrentLayer(), &baseLayer);
    EXPECT_EQ(baseLayer.owner.load(), &input);
}

// Releases run through the virtual operation, in ascending key order.
class RecordingInput : public Input {
public:
    std::vector<int> releases;
    void OnKeyUp(int key) override {
        releases.push_back(key);
        // Recording alone would leave the key held; the base call does the actual release.
        Input::OnKeyUp(key);
    }
};

TEST(AppReleaseAllInput, ReleasesHeldKeysInOrderAndButtonsAtTheLastMove) {
    ResetInputStateForTests();
    RecordingInput input;
    InputLayer layer;
    Recorder rec;
    rec.Attach(layer, "l");
    input.SetBaseLayer(&layer);
    input.OnKeyDown(0xF700);
    input.OnKeyDown(7331);
    input.OnKeyDown(3);
    // Released by hand, so 7331 must not be released a second time below.
    input.OnKeyUp(7331);
    // The presses that follow carry other coordinates, (1,1) and (2,2), so the (9,8) in the
    // releases can only come from this move.
    input.OnMouseMoved(9, 8);
    input.OnMouseDown(1, 1);
    input.OnRightMouseDown(2, 2);
    rec.events.clear();
    input.releases.clear();

    ReleaseAllInput(&input);
    // The keys were pressed as 63232, 7331, 3 and come out sorted; 63232 is 0xF700 in decimal.
    EXPECT_EQ(input.releases, (std::vector<int>{3, 0xF700}));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"l:ku3", "l:ku63232", "l:up(9,8)", "l:rup(9,8)"}));
    EXPECT_FALSE(IsKeyDown(3));
    // The table is emptied, not just marked as up.
    EXPECT_EQ(KeyDownTableSize(), 0u);
    EXPECT_FALSE(IsMouseButtonDown(0));
    EXPECT_FALSE(IsMouseButtonDown(2));

    input.OnKeyDown(5);
    // Without an Input the state is still cleared, but no release is sent, so the recorded count
    // stays at 2.
    ReleaseAllInput(nullptr);
    EXPECT_FALSE(IsKeyDown(5));
    EXPECT_EQ(input.releases.size(), 2u);
    ResetInputStateForTests();
}

TEST_F(AppInput, MoreThan512KeysKeepWorking) {
    for (int key = 0; key < 700; ++key) {
        // Steps of three leave gaps: key * 3 + 1 is never pressed, so the lookups below test
        // misses as well as hits in a table that has grown past 512.
        input.OnKeyDown(key * 3);
    }
    EXPECT_EQ(KeyDownTableSize(), 700u);
    for (int key = 0; key < 700; ++key) {
        ASSERT_TRUE(IsKeyDown(key * 3)) << key;
        ASSERT_FALSE(IsKeyDown(key * 3 + 1));
    }
    ReleaseAllInput(&input);
    EXPECT_EQ(KeyDownTableSize(), 0u);
    EXPECT_FALSE(IsKeyDown(3));
}

TEST_F(AppInput, ControllerIndexesOutsideTheTablesAreDropped) {
    AddConsole(false);
    struct Case {
        int controller, index;
        bool kept;
    };
    // Controllers 0 to 3 and buttons 0 to 15 are kept; the cases try both ends of each range and
    // the values just outside.
    const Case cases[] = {{0, 0, true}, {3, 15, true}, {4, 0, false}, {-1, 0, false},
                          {0, 16, false}, {0, -1, false}, {0, 20, false}};
    for (const Case& c : cases) {
        console.events.clear();
        input.OnControllerButton(c.controller, c.index, true);
        EXPECT_EQ(console.events.size(), c.kept ? 1u : 0u) << c.controller << "/" << c.index;
        if (c.kept) {
            EXPECT_EQ(GetControllerButton(unsigned(c.controller), c.index), 1);
        }
    }
    input.OnControllerAxis(1, 3, -32768);
    input.OnControllerAxis(1, 4, 100);
    input.OnControllerTrigger(2, 1, 255);
    input.OnControllerTrigger(2, 2, 9);
    int16_t axis = 0;
    GetControllerAxis(1, 3, axis);
    EXPECT_EQ(axis, -32768);
    // axis still holds -32768 from the read before, so the 0 shows that the getter writes a value
    // even for an index it has no place for.
    GetControllerAxis(1, 4, axis);
    EXPECT_EQ(axis, 0);
    uint8_t trigger = 0;
    GetControllerTrigger(2, 1, trigger);
    EXPECT_EQ(trigger, 255);
    // Likewise trigger goes from 255 to 0 for a controller that does not exist.
    GetControllerTrigger(9, 0, trigger);
    EXPECT_EQ(trigger, 0);
}

// The event thread writes the held-key table while another thread reads it.
TEST_F(AppInput, HeldKeysCanBeReadWhileTheEventThreadWritesThem) {
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // The answer is ignored because it depends on timing; what matters is that the lookup
            // runs while the table changes.
            IsKeyDown(reads.load() % 600);
            IsMouseButtonDown(0);
            ++reads;
        }
    });
    // Waits for the first read, so the writes below do not finish before the reader has started.
    while (reads.load() == 0) {
        std::this_thread::yield();
    }
    for (int round = 0; round < 200; ++round) {
        for (int key = 0; key < 600; key += 7) {
            // Shifting by round brings in different keys each time, 86 per round, and the release
            // then empties the table, so the reader meets it both filling up and being cleared.
            input.OnKeyDown(key + round);
        }
        input.OnMouseDown(1, 2);
        ReleaseAllInput(&input);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(KeyDownTableSize(), 0u);
}

// The game thread makes the base layer current while the window already delivers moves, then
// reads the touch count and the last move position every tick while the console's layer comes
// and goes on the event thread. Every pair read is one move's (x and y are equal in each).
TEST(AppInputThreads, LayersAndTheLastMoveAreReadWhileTheEventThreadChangesThem) {
    Input input;
    InputLayer base;
    InputLayer console;
    // Set before the thread starts, so the reader may see only 0 from the base layer or 2 from the
    // console.
    console.touches.count = 2;
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::atomic<long> torn{0};
    std::atomic<long> reads{0};
    std::thread game([&] {
        // Raised before SetBaseLayer, so the first moves can arrive while there is no base layer
        // yet.
        started = true;
        input.SetBaseLayer(&base);
        while (!stop.load()) {
            const int touches = input.GetTouchCount();
            float x = 0, y = 0;
            input.GetLastMovePosition(x, y);
            if (x != y || (touches != 0 && touches != 2)) {
                ++torn;
            }
            ++reads;
        }
    });
    while (!started.load()) {
        std::this_thread::yield();
    }
    // Goes on past 10000 rounds if need be, until the game thread has read at least once;
    // otherwise torn == 0 would prove nothing.
    for (int i = 0; i < 10000 || reads.load() == 0; ++i) {
        const float at = float(i % 4096);
        input.OnMouseMoved(at, at);
        input.AddLayer(kConsoleLayerName, &console);
        input.ActiveLayerNames().push_back(kConsoleLayerName);
        // AddLayer and the pushed name do not switch layers by themselves. Popping an absent name
        // recomputes the current layer and makes it the console; the next pop returns to the base
        // layer, and only then is the console unregistered.
        input.PopLayer("other");
        input.PopLayer(kConsoleLayerName);
        input.RemoveLayer(kConsoleLayerName, &console);
    }
    stop = true;
    game.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(input.BaseLayer(), &base);
}

}  // namespace
