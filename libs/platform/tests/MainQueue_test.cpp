// The OS main thread's task queue: order, waiting callers and closing.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/KeyCodes.h"
#include "platform/MainQueue.h"
#include "platform/UrlOpener.h"

using namespace mrv::platform;

namespace {

// Each test's own thread plays the OS main thread. Binding has to open the queue again after the
// previous test's close, and closing has to bear repetition, since one test closes the queue
// itself before TearDown does.
class PlatformMainQueue : public ::testing::Test {
protected:
    void SetUp() override { BindMainQueueToCurrentThread(); }
    void TearDown() override { CloseMainQueue(); }
};

TEST_F(PlatformMainQueue, RunsAtOnceOnTheOsMainThread) {
    EXPECT_TRUE(IsOsMainThread());
    int ran = 0;
    EXPECT_TRUE(PostToMainQueue([&] { ++ran; }));
    EXPECT_TRUE(RunOnMainQueueAndWait([&] { ++ran; }));
    EXPECT_EQ(ran, 2);
    // Both tasks ran inside the calls above, so none is left in the queue to count.
    EXPECT_EQ(DrainMainQueue(), 0u);
    // An empty task is refused even though the queue is open.
    EXPECT_FALSE(PostToMainQueue(MainTask()));
}

TEST_F(PlatformMainQueue, FourThreadsPostAndWaitInOrder) {
    constexpr int kPerThread = 300;
    std::mutex ticketMutex;
    int nextTicket = 0;
    std::vector<int> ran;
    std::atomic<int> finished{0};
    std::atomic<int> waited{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                // Held over both numbering and posting, so queue order equals ticket order across
                // the two posting threads. Otherwise a thread could take ticket 5 and post it
                // after ticket 6.
                std::lock_guard<std::mutex> lock(ticketMutex);
                const int ticket = nextTicket++;
                // The vector needs no lock: the tasks run on the draining thread, which is also
                // the one that reads it.
                PostToMainQueue([&ran, ticket] { ran.push_back(ticket); });
            }
            // Raised before the wake-up, so the woken main thread finds the new count when it
            // checks its condition.
            ++finished;
            NotifyMainQueueWaiters();
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                if (RunOnMainQueueAndWait([] {})) {
                    ++waited;
                }
            }
            ++finished;
            NotifyMainQueueWaiters();
        });
    }
    // Draining has to come before the joins: the two waiting threads return only once this thread
    // has run their tasks.
    EXPECT_TRUE(WaitWhileDrainingMainQueue([&] { return finished.load() == 4; }, 20000));
    for (auto& thread : threads) {
        thread.join();
    }
    DrainMainQueue();
    // Two posting threads with 300 tasks each give tickets 0 to 599, each expected at its own
    // index.
    ASSERT_EQ(ran.size(), size_t(2 * kPerThread));
    for (size_t i = 0; i < ran.size(); ++i) {
        ASSERT_EQ(ran[i], int(i));
    }
    EXPECT_EQ(waited.load(), 2 * kPerThread);
}

TEST_F(PlatformMainQueue, ClosingReleasesWaitersAndDropsTasks) {
    std::atomic<int> result{-1};
    std::atomic<bool> ran{false};
    // Three states: -1 while the call still blocks, 1 if the task ran, 0 if the queue closed
    // first.
    std::thread waiter([&] { result = RunOnMainQueueAndWait([&] { ran = true; }) ? 1 : 0; });
    // Not draining: the task waits in the queue (or, if late, finds it closed).
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(result.load(), -1);
    // Closing comes before the join, because nobody drains here and the waiter would otherwise
    // never return.
    CloseMainQueue();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(PostToMainQueue([] {}));
    EXPECT_FALSE(IsMainQueueOpen());
}

TEST_F(PlatformMainQueue, WaitWithTimeoutReturnsFalse) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitWhileDrainingMainQueue([] { return false; }, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(PlatformKeyCodes, ScancodesBecomeMacKeyCodes) {
    struct Case {
        int scancode;  // USB HID usage numbers, which SDL scancodes are
        uint16_t keyCode;
        uint16_t character;
    };
    // For example, scancode 40 (Return) gives key code 36 and character 13; a 0 in the last column
    // means the key has no character of its own here.
    const Case cases[] = {{4, 0, 0},         {29, 6, 0},        {40, 36, 13},  {43, 48, 9},  {41, 53, 27},
                          {42, 51, 127},     {53, 50, 0},       {100, 10, 0},  {82, 126, 0xF700},
                          {58, 122, 0xF704}, {69, 111, 0xF70F}, {76, 117, 0xF728}, {225, 56, 0},
                          {229, 60, 0},      {227, 55, 0},      {88, 76, 3},   {93, 87, 0}};
    for (const Case& c : cases) {
        // Starts at 1 so that rows expecting 0 prove the function really writes the zero.
        uint16_t character = 1;
        EXPECT_EQ(KeyCodeForScancode(c.scancode, &character), c.keyCode) << c.scancode;
        EXPECT_EQ(character, c.character) << c.scancode;
    }
    EXPECT_EQ(KeyCodeForScancode(-1, nullptr), kNoKeyCode);
    EXPECT_EQ(KeyCodeForScancode(100000, nullptr), kNoKeyCode);
    EXPECT_EQ(KeyCodeForScancode(0, nullptr), kNoKeyCode);
    EXPECT_TRUE(IsModifierKeyCode(56));
    EXPECT_FALSE(IsModifierKeyCode(36));
}

TEST(PlatformUrlText, AcceptsWhatAUrlParserWould) {
    EXPECT_TRUE(IsWellFormedUrlText("https://example.com/a?b=c&d=%2F#e"));
    // Only URL syntax counts: characters with a meaning to a shell still pass.
    EXPECT_TRUE(IsWellFormedUrlText("http://x/$(id);'*"));
    // Empty text, blanks, characters a URL must escape, percent signs without two hex digits after
    // them, and raw non-ASCII bytes.
    const char* bad[] = {"", "http://a b", "http://a\tb", "http://a/\"", "http://a/<b>", "http://a/{b}",
                         "http://a/|", "http://a/\\", "http://a/^", "http://a/`", "http://a/%", "http://a/%4",
                         "http://a/%zz", "http://\xC3\xA9"};
    for (const char* url : bad) {
        EXPECT_FALSE(IsWellFormedUrlText(url)) << url;
    }
}

}  // namespace
