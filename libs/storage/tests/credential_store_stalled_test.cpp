// The credential store against a Secret Service that never answers (a stand-in owning the name
// under a private D-Bus session): every call ends as not reachable once its time limit has
// passed, and a cancel ends a call under way at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "storage/CredentialStore.h"
#include "storage/tests/KeyringSession.h"

namespace mrv {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& body) {
    const auto start = Clock::now();
    body();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(CredentialStoreStalledTest, EveryCallEndsAsNotReachableAtItsTimeLimit) {
    const CredentialStore store("org.morvath.test.Stalled", 400);
    struct Case {
        const char* call;
        std::function<bool()> run;  // true when the call reported success
    } cases[] = {
        {"Lookup",
         [&] {
             bool reachable = true;
             const bool found = store.Lookup("password", &reachable).has_value();
             EXPECT_FALSE(reachable);
             return found;
         }},
        {"Store", [&] { return store.Store("password", "s3cret", "test"); }},
        {"Clear", [&] { return store.Clear("password"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        bool succeeded = true;
        const double seconds = SecondsOf([&] { succeeded = c.run(); });
        EXPECT_FALSE(succeeded);
        EXPECT_GE(seconds, 0.39);
        EXPECT_LT(seconds, 1.9);  // the limit, and at most the give-up pause after the cancel
    }
}

TEST(CredentialStoreStalledTest, TheDefaultLimitIsFiveSeconds) {
    const CredentialStore store("org.morvath.test.Stalled");
    EXPECT_EQ(store.TimeLimitMs(), 5000);
    bool reachable = true;
    const double seconds = SecondsOf([&] { EXPECT_FALSE(store.Lookup("password", &reachable).has_value()); });
    EXPECT_FALSE(reachable);
    EXPECT_GE(seconds, 4.9);
    EXPECT_LT(seconds, 6.5);
}

TEST(CredentialStoreStalledTest, ACancelEndsTheCallUnderWayAndEveryLaterOne) {
    CredentialStore store("org.morvath.test.Stalled", 60000);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        store.Cancel();
    });
    bool reachable = true;
    const double seconds = SecondsOf([&] { EXPECT_FALSE(store.Lookup("password", &reachable).has_value()); });
    canceller.join();
    EXPECT_FALSE(reachable);
    EXPECT_LT(seconds, 1.9);
    EXPECT_LT(SecondsOf([&] { EXPECT_FALSE(store.Store("password", "s3cret", "test")); }), 1.2);
}

}  // namespace
}  // namespace mrv

int main(int argc, char** argv) {
    return mrv::testing::RunTestsInSession(argc, argv, mrv::testing::kStalledServiceScript);
}
