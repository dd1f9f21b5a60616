// The console's lock: the input thread edits and queues lines, a second thread prints and the
// logic tick runs the queue, all at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/dev/console/Console.h"
#include "client/dev/tests/ConsoleTestSupport.h"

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
    std::thread tick([&] {
        // Bounded: every queued line is taken within kLines ticks of the last one queued.
        for (int spins = 0; spins < 200000 && (!inputDone || !console.CopyQueue().empty()); ++spins) {
            console.Update();
            std::this_thread::yield();
        }
    });
    input.join();
    printer.join();
    tick.join();
    EXPECT_EQ(ran.load(), kLines);
    EXPECT_EQ(Texts(console, Info).size(), size_t(kLines));
    EXPECT_EQ(Texts(console, Echo).size(), size_t(kLines));
    EXPECT_EQ(Texts(console, Result).size(), size_t(kLines));
    EXPECT_EQ(console.CopyHistory(), (std::vector<std::string>{"add x"}));
}

}  // namespace
}  // namespace mrv
