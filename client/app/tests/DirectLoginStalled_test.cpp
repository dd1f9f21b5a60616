// Direct login on a desktop whose Secret Service never answers (a stand-in owning the name
// under a private D-Bus session): the tick that starts it returns at once, the ticks go on, the
// login starts with the table's password once the store's time limit has passed and the row
// stays where it is; an application closed during the wait goes at once; a console password the
// store did not take is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/DirectLoginTestSupport.h"
#include "client/dev/console/GameConsole.h"
#include "core/file/UserPaths.h"
#include "core/system/Args.h"
#include "core/thread/Thread.h"
#include "storage/FileSystemSQL.h"
#include "storage/SettingsTable.h"
#include "storage/tests/KeyringSession.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class DirectLoginStalledTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread(true);
        InitUserPaths();
        SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
        table.SetBytes("username", "ada", 3);
        // The older form of the password, letters rotated by 13: "Hunter2".
        table.SetBytes("password", "Uhagre2", 7);
        ASSERT_TRUE(testing::Drain(table.GetStore()));
        app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>());
        ClientAppTestAccess::Give(*app);
    }
    std::string Row(const std::string& key) const {
        const std::string path = std::string(GetUserFolder().c_str()) + "/Thornvale/Settings.kcache";
        return testing::Sqlite(path, "SELECT CAST(DATA AS TEXT) FROM 'directlogin' WHERE CAST(KEY AS TEXT)='" + key + "'");
    }
    // The game console of a client launched for environment 4, in main state 10.
    GameConsole& ConsoleOfEnvironment4() {
        Args args;
        args.Append("morvath");
        args.Append("25");
        args.Append("4");
        app->GetLaunchParameters().Parse(args);
        GameConsole& console = *app->GetGameConsole();
        console.OnMainStateChange(0, 10);
        return console;
    }
    static void Type(GameConsole& console, const std::string& line) {
        auto lock = console.Lock();
        console.InputLine().SetText(line);
        console.SubmitLine(nullptr, -1);
    }
    std::unique_ptr<ClientApp> app;
};

TEST_F(DirectLoginStalledTest, TheLoginStartsWithTheTablesPasswordWithinSevenSecondsWhileTheTicksGoOn) {
    const auto start = Clock::now();
    app->DirectLogin();
    EXPECT_LT(SecondsSince(start), 0.5) << "the tick waited for the credential store";
    ASSERT_TRUE(app->IsDirectLoginPending());
    // Ticks every 10 ms meanwhile; none of them waits.
    int ticks = 0;
    double longestTick = 0;
    while (app->GetLoginModule()->LoginAttempts() == 0 && SecondsSince(start) < 7.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto tick = Clock::now();
        FileSystemSQL::ProcessAllStores();  // the tick's store step, which loads the table
        app->StepDirectLogin();
        longestTick = std::max(longestTick, SecondsSince(tick));
        ++ticks;
    }
    const double seconds = SecondsSince(start);
    ASSERT_EQ(app->GetLoginModule()->LoginAttempts(), 1u) << "no login after " << seconds << " s";
    EXPECT_GE(seconds, 4.9);  // the store's time limit
    EXPECT_LT(longestTick, 0.1);
    EXPECT_GT(ticks, 300);
    EXPECT_FALSE(app->IsDirectLoginPending());
    EXPECT_EQ(app->GetLoginModule()->AccountName(), "ada");
    EXPECT_TRUE(app->GetLoginModule()->PasswordEquals("Hunter2"));
    // Not moved: it stays in the table for a later run.
    SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
    ASSERT_TRUE(testing::Drain(table.GetStore()));
    EXPECT_EQ(Row("password"), "Uhagre2\n");
}

TEST_F(DirectLoginStalledTest, AnApplicationClosedDuringTheWaitGoesAtOnce) {
    app->DirectLogin();
    ASSERT_TRUE(app->IsDirectLoginPending());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    app->Shutdown();
    app.reset();
    EXPECT_LT(SecondsSince(start), 2.0);
}

TEST_F(DirectLoginStalledTest, TheConsoleCommandNeitherWaitsForTheStoreNorHoldsTheClose) {
    GameConsole& console = ConsoleOfEnvironment4();
    const auto start = Clock::now();
    Type(console, "directlogin alice pw");
    EXPECT_LT(SecondsSince(start), 0.5) << "the command waited for the credential store";
    EXPECT_EQ(console.CopyOutput().back().text, "Attempting direct login as: alice");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto close = Clock::now();
    app->Shutdown();
    app.reset();
    EXPECT_LT(SecondsSince(close), 2.0);
}

// The store gives up at its time limit: the console says the password was not kept, the table
// holds the name and no copy of it, and a later redl asks for a manual login.
TEST_F(DirectLoginStalledTest, APasswordTheStoreDidNotTakeIsReportedAndNotKeptInTheTable) {
    GameConsole& console = ConsoleOfEnvironment4();
    auto type = [&](const std::string& line) { Type(console, line); };
    auto texts = [&] {
        std::vector<std::string> out;
        for (const ConsoleLine& line : console.CopyOutput()) out.push_back(std::to_string(line.type) + " " + line.text);
        return out;
    };
    const std::string warning = "3 The password could not be kept for redl: the credential store did not take it";
    type("directlogin alice pw");
    // The console's ticks (bounded: the store's time limit and some).
    const auto start = Clock::now();
    while (texts().back() != warning && SecondsSince(start) < 10.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FileSystemSQL::ProcessAllStores();
        console.Update();
    }
    EXPECT_EQ(texts(), (std::vector<std::string>{"5 directlogin alice **", "2 Attempting direct login as: alice", warning}));
    SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
    ASSERT_TRUE(testing::Drain(table.GetStore()));
    EXPECT_EQ(Row("username"), "alice\n");
    EXPECT_EQ(Row("password"), "");

    type("redl");
    const auto redl = Clock::now();
    while (app->IsDirectLoginPending() && SecondsSince(redl) < 10.0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FileSystemSQL::ProcessAllStores();
        app->StepDirectLogin();
    }
    EXPECT_FALSE(app->IsDirectLoginPending());
    EXPECT_EQ(texts().back(), "3 No previous direct login attempt found - please login manually the first time");
}

}  // namespace
}  // namespace mrv

int main(int argc, char** argv) {
    return mrv::testing::RunTestsInSession(argc, argv, mrv::testing::kStalledServiceScript);
}
