// The display-link thread: refresh pacing, output times one period ahead, and stopping from
// the callback itself or from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/DisplayLink.h"

namespace mrv::platform {
namespace {

struct Record {
    std::vector<int64_t> outputs;
    std::vector<int64_t> nows;
    int stopAfter = 0;
    std::atomic<size_t> calls{0};  // read by the test while the link runs
};

int Callback(DisplayLink& link, const DisplayLinkTime& now, const DisplayLinkTime& output, void* context) {
    auto* r = static_cast<Record*>(context);
    r->outputs.push_back(output.videoTime);
    r->nows.push_back(now.videoTime);
    r->calls.fetch_add(1);
    if (r->stopAfter && static_cast<int>(r->outputs.size()) == r->stopAfter) {
        link.Stop();
    }
    return 0;
}

// Waits (bounded) until the callback has run more than `than` times.
bool WaitCallsAbove(const Record& r, size_t than) {
    for (int i = 0; i < 500 && r.calls.load() <= than; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return r.calls.load() > than;
}

bool WaitStopped(const DisplayLink& link) {
    for (int i = 0; i < 500 && link.IsRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !link.IsRunning();
}

TEST(DisplayLink, CallsBackAtItsRateAndStopsFromItsOwnCallback) {
    DisplayLink link(100.0);
    EXPECT_EQ(link.PeriodNs(), 10000000u);
    Record record;
    record.stopAfter = 20;
    link.SetOutputCallback(&Callback, &record);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(WaitStopped(link));
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(record.outputs.size(), 20u);  // nothing after the stop
    EXPECT_GE(elapsedMs, 190.0);
    for (size_t i = 1; i < record.outputs.size(); ++i) {
        // Output times advance by whole periods and lie ahead of the call.
        EXPECT_EQ((record.outputs[i] - record.outputs[i - 1]) % 10000000, 0);
        EXPECT_GT(record.outputs[i], record.nows[i]);
    }
}

TEST(DisplayLink, StopFromAnotherThreadWaitsForTheThread) {
    DisplayLink link(60.0);
    Record record;
    link.SetOutputCallback(&Callback, &record);
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(WaitCallsAbove(record, 2));
    link.Stop();
    EXPECT_FALSE(link.IsRunning());
    const size_t calls = record.outputs.size();
    EXPECT_GE(calls, 3u);
    // Three periods more: a thread still running would have called back meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(record.outputs.size(), calls);
    // It can start again.
    ASSERT_TRUE(link.Start());
    EXPECT_TRUE(WaitCallsAbove(record, calls));
    link.Stop();
    EXPECT_GT(record.outputs.size(), calls);
}

}  // namespace
}  // namespace mrv::platform
