// The process entry run end to end in a child program: the application's exit code is the
// process's exit status, and fatal reports before the application exists and after it is
// gone take the error reporter's road.
#include <gtest/gtest.h>

#include <signal.h>

#include "core/tests/RuntimeTestSupport.h"

namespace {

using mrv::test::RunChild;

TEST(ProcessEntry, ExitStatusIsTheApplicationsExitCode) {
    for (const char* code : {"0", "7", "42"}) {
        SCOPED_TRACE(code);
        const auto r = RunChild({MRV_PROCESS_ENTRY_PROBE, "exit-code", code});
        ASSERT_FALSE(r.timedOut) << r.err;
        ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
        EXPECT_EQ(WEXITSTATUS(r.status), std::atoi(code)) << r.err;
        EXPECT_NE(r.err.find("frames ran"), std::string::npos) << r.err;
    }
}

// SIGTERM, and the application postpones the stop for 6 s while its frames go on (as the client
// does while its cache folder moves): the frames returning keep the 5 s limit for a stuck frame
// from ending the process, and the run ends with the application's own exit code.
TEST(ProcessEntry, AStopPostponedWhileFramesRunIsNotEndedAsAStuckFrame) {
    const auto r = RunChild({MRV_PROCESS_ENTRY_PROBE, "postponed-stop", "3"});
    ASSERT_FALSE(r.timedOut) << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 3) << r.err;
    EXPECT_EQ(r.err.find("did not finish"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("frames ran"), std::string::npos) << r.err;
}

TEST(ProcessEntry, FatalReportsOutsideTheApplicationReachTheErrorReporter) {
    struct Case {
        const char* mode;
        const char* headline;
    } cases[] = {
        {"fatal-before", "fatal before the application"},
        {"fatal-after", "fatal after the application"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto r = RunChild({MRV_PROCESS_ENTRY_PROBE, c.mode, "0"});
        ASSERT_FALSE(r.timedOut) << r.err;
        EXPECT_TRUE(r.KilledBy(SIGABRT)) << r.err;
        const size_t reported = r.err.find("reported: ");
        ASSERT_NE(reported, std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.headline, reported), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("** FATAL ERROR **"), std::string::npos) << r.err;
    }
}

TEST(ProcessEntry, PresenterIsRestoredWhenTheEntryReturns) {
    // No video driver by that name: the event loop cannot start and the entry returns 1.
    const auto r = RunChild({MRV_PROCESS_ENTRY_PROBE, "exit-code", "0"}, {"SDL_VIDEODRIVER=none-such"});
    ASSERT_FALSE(r.timedOut) << r.err;
    ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
    EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.err;
    EXPECT_NE(r.err.find("presenter restored"), std::string::npos) << r.err;
}

}  // namespace
