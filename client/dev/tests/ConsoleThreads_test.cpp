// The console's lock: the input thread edits and queues lines, a second thread prints and the
// logic tick runs the queue, all at once; the game console's wheel and paging keys on the input
// thread while "Main" frees and replaces what the client would answer them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/input/Input.h"
#include "client/dev/console/Console.h"
#include "client/dev/console/GameConsole.h"
#include "client/dev/tests/ConsoleTestSupport.h"
#include "client/dev/tests/GameConsoleTestHost.h"

namespace mrv {
namespace {

TEST(ConsoleThreads, EditingPrintingAndTickingShareTheConsole) {
    constexpr int kLines = 400;
    Console console(ViewSetup(800, 600, 1.0f));
    std::atomic<int> ran{0};
    console.RegisterCommand("add", [&](const std::vector<std::string>& args) {
        ran += int(args.size());
        console.Printf(Result, "added %zu", args.size());
    });
    std::atomic<bool> inputDone{false};
    std::thread input([&] {
        for (int i = 0; i < kLines; ++i) {
            {
                auto lock = console.Lock();
                ConsoleLineEditor& line = console.InputLine();
                line.InsertChar('a' + i % 26);
                line.HandleKey(ConsoleLineEditor::kKeyHome);
                if (i % 50 == 49) line.Clear();
            }
            console.QueueLine("add x", "", -1);
        }
        inputDone = true;
    });
    std::thread printer([&] {
        for (int i = 0; i < kLines; ++i) console.Printf(Info, "line %d", i);
    });
    // The game thread sets the whole line meanwhile, as a server packet or a script does.
    std::thread setter([&] {
        for (int i = 0; i < kLines; ++i) console.SetInputLine("set");
    });
    std::thread tick([&] {
        // Bounded: every queued line is taken within kLines ticks of the last one queued.
        for (int spins = 0; spins < 200000 && (!inputDone || !console.CopyQueue().empty()); ++spins) {
            console.Update();
            std::this_thread::yield();
        }
    });
    input.join();
    printer.join();
    setter.join();
    tick.join();
    EXPECT_EQ(ran.load(), kLines);
    EXPECT_EQ(Texts(console, Info).size(), size_t(kLines));
    EXPECT_EQ(Texts(console, Echo).size(), size_t(kLines));
    EXPECT_EQ(Texts(console, Result).size(), size_t(kLines));
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{"add x"}));
}

// The client's records on the heap, freed and replaced on "Main" as a logout and a login do;
// the preference likewise, as the shutdown frees it while the console lives on.
struct FreeingHost : TestHost {
    struct Place {
        int32_t level;
        float x, z;
    };
    bool LocalPlayerPlace(int32_t& level, float& x, float& z, int32_t& size) const override {
        if (!record) return false;
        level = record->level;
        x = record->x;
        z = record->z;
        size = 1;
        return true;
    }
    bool ConsoleKeyJavaStyle() const override { return preference && *preference == 1; }
    std::unique_ptr<Place> record;
    std::unique_ptr<int32_t> preference;
};

TEST(ConsoleThreads, WheelAndPagingKeysReadOnlyWhatTheTickTook) {
    constexpr int kPageUp = 0xF72C, kPageDown = 0xF72D;
    constexpr int kTeleports = 100;
    // By hand, one wheel step up from each place (size 1, so no offset): tile x 3200 and z 3300
    // are square 50, 51 and tile 0, 36; tile 100, 200 are square 1, 3 and tile 36, 8.
    const FreeingHost::Place placeA{0, 3200.5f * 512.0f, 3300.0f * 512.0f + 300.0f};
    const FreeingHost::Place placeB{2, 100.0f * 512.0f, 200.0f * 512.0f};
    const std::set<std::string> expected = {"tele 1,50,51,0,36", "tele 3,1,3,36,8"};

    FreeingHost host;
    GameConsole console(&host, ViewSetup(800, 600, 1.0f));
    std::vector<std::string> sent;  // "Main" only
    console.SetServerHook([&](const std::string& text, bool dispatch, bool) {
        if (dispatch) sent.push_back(text);
    });
    console.Toggle();
    for (const char* line : {"a", "b"}) {
        auto lock = console.Lock();
        console.InputLine().SetText(line);
        console.SubmitLine(nullptr, -1);
    }
    console.Update();
    ResetInputStateForTests();
    Input keys;
    keys.OnKeyDown(GameConsole::kControlKey);
    keys.OnKeyDown(GameConsole::kShiftKey);

    std::atomic<bool> inputDone{false};
    std::atomic<int> asked{0};
    std::thread input([&] {
        // Bounded: the tick below offers a place every third tick.
        for (int i = 0; i < 400000 && asked < kTeleports; ++i) {
            if (!console.Receiver().wheel.Fire(10.0f, 10.0f, 0.0f, 1.0f)) ++asked;
            console.Receiver().keyDown.Fire(i % 2 ? kPageUp : kPageDown);
            std::this_thread::yield();
        }
        inputDone = true;
    });
    for (int i = 0; !inputDone; ++i) {
        host.record = std::make_unique<FreeingHost::Place>(i % 2 ? placeB : placeA);
        console.Update();
        host.record.reset();
        console.Update();
        host.preference = std::make_unique<int32_t>(i % 2);
        console.Update();
        host.preference.reset();
    }
    input.join();
    console.Update();
    ResetInputStateForTests();

    EXPECT_EQ(asked.load(), kTeleports);
    EXPECT_EQ(sent.size(), size_t(asked.load()));
    for (const std::string& text : sent) EXPECT_EQ(expected.count(text), 1u) << text;
}

}  // namespace
}  // namespace mrv
