// The credential store against a Secret Service that never answers (a stand-in owning the name
// under a private D-Bus session): every call ends as not reachable once its time limit has
// passed, and a cancel ends a call under way at once. The sealed settings table ("totp"),
// whose key the service holds, never makes the thread that uses it wait on the service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "storage/CredentialStore.h"
#include "storage/SettingsTable.h"
#include "storage/tests/KeyringSession.h"
#include "storage/tests/StorageTestSupport.h"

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

double MillisecondsOf(const std::function<void()>& body) { return 1000.0 * SecondsOf(body); }

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A value sealed under a key this session's service would hold: a nonce, one value block and
// a tag (44 bytes) in base64.
constexpr char kSealedElsewhere[] = "enc1:wgxuN0sCHpCanqk04/Cfs/ctzWjhm6JqmyR8j28aYjEnCArzSGLXTAPsxao=";
// The trust value a login reply sets.
constexpr int64_t kTrustValue = 918273645;
// A call on the game thread returns at once; one that waits for the table's load waits at
// most the table's own bound (3000 ms) for it.
constexpr double kAtOnceMs = 500;
constexpr double kLoadWaitMs = 3000;

struct StalledTableCase {
    std::string name;
    std::string rows;  // the "totp" rows the file holds at the start, as SQL values
    std::string key;   // the row the login reads, then sets
    std::optional<int64_t> found;
    std::string rowsAfter;  // "key|data" lines of "totp" once the store has served everything
};

void PrintTo(const StalledTableCase& c, std::ostream* out) { *out << c.name; }

class StalledSecretTableTest : public ::testing::TestWithParam<StalledTableCase> {
protected:
    void SetUp() override {
        m_sub = "stalled-" + GetParam().name;
        m_file = std::string(::getenv("HOME")) + "/Morvath/" + m_sub + "/GlobalSettings.kcache";
        // The file is made by a store first, so it carries the store's stamp.
        {
            auto store = FileSystemSQL::Open("GlobalSettings", FolderKind::CacheFolder, m_sub.c_str(), true);
            FileSystemSQL::PostKeyedRequest(store, "seed/x", StoreBytes{'1'}, 0, nullptr, nullptr);
            ASSERT_TRUE(testing::Drain(store));
        }
        FileSystemSQL::ProcessAllStores();
        std::string sql = "CREATE TABLE totp(KEY      STRING PRIMARY KEY UNIQUE,DATA     TEXT);";
        if (!GetParam().rows.empty()) sql += "INSERT INTO totp VALUES" + GetParam().rows + ";";
        ASSERT_EQ(testing::Sqlite(m_file, sql), "");
    }
    std::string m_sub;
    std::string m_file;
};

TEST_P(StalledSecretTableTest, TheGameThreadNeverWaitsOnTheServiceAndNothingStoredIsLost) {
    const StalledTableCase& c = GetParam();
    std::optional<SettingsTable> totp;
    const double constructMs = MillisecondsOf([&] { totp.emplace(m_sub.c_str(), 0, "totp"); });
    int64_t value = -1;
    bool present = false;
    const double readMs = MillisecondsOf([&] { present = totp->GetInt(value, c.key); });
    EXPECT_EQ(present ? std::optional<int64_t>(value) : std::nullopt, c.found);
    const double setMs = MillisecondsOf([&] { totp->SetInt(c.key, kTrustValue); });
    const double readBackMs = MillisecondsOf([&] { present = totp->GetInt(value, c.key); });
    EXPECT_TRUE(present);
    EXPECT_EQ(value, kTrustValue);  // kept for this run

    // Every request posted so far has been served once a marker posted now is answered.
    bool served = false;
    FileSystemSQL::PostKeyedRequest(
        totp->GetStore(), "drain/marker", StoreBytes{'x'}, 0, [&](const std::string&) { served = true; },
        [&](const std::string&, int32_t*, std::string*) { served = true; });
    double slowestPassMs = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!served && std::chrono::steady_clock::now() < deadline) {
        slowestPassMs = std::max(slowestPassMs, MillisecondsOf([] { FileSystemSQL::ProcessAllStores(); }));
        ::usleep(1000);
    }
    ASSERT_TRUE(served);

    EXPECT_LT(constructMs, kAtOnceMs);
    EXPECT_LT(readMs, kLoadWaitMs + kAtOnceMs);
    EXPECT_LT(setMs, kLoadWaitMs + kAtOnceMs);
    EXPECT_LT(readBackMs, kAtOnceMs);
    EXPECT_LT(slowestPassMs, kAtOnceMs);
    // What the file held is still there as it was, and the new value is not there in the clear.
    totp.reset();
    FileSystemSQL::ProcessAllStores();
    EXPECT_EQ(testing::Sqlite(m_file, "SELECT CAST(KEY AS TEXT) || '|' || DATA FROM totp ORDER BY 1"), c.rowsAfter);
    EXPECT_EQ(FileBytes(m_file).find(std::to_string(kTrustValue)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StalledSecretTableTest,
    ::testing::Values(
        StalledTableCase{"SealedValue", std::string("(CAST('42' AS BLOB),'") + kSealedElsewhere + "')", "42",
                         std::nullopt, std::string("42|") + kSealedElsewhere + "\n"},
        StalledTableCase{"NoValueYet", "", "7", std::nullopt, ""},
        StalledTableCase{"ClearValueOfAnOlderBuild", "(CAST('7' AS BLOB),'99')", "7", 99, "7|99\n"}),
    [](const ::testing::TestParamInfo<StalledTableCase>& info) { return info.param.name; });

// Closing (the last table of the store goes) while the store's worker waits for the key: the
// wait ends at once, so the close is not held up by the service's time limit.
TEST(StalledSecretTableCloseTest, ClosingEndsTheWorkersWaitForTheKey) {
    std::optional<SettingsTable> totp;
    totp.emplace("stalled-close", 0, "totp");
    totp->SetInt("7", kTrustValue);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the worker is asking for the key
    const double closeSeconds = SecondsOf([&] { totp.reset(); });
    EXPECT_LT(closeSeconds, 2.0);  // the credential store's limit is 5 s
}

}  // namespace
}  // namespace mrv

int main(int argc, char** argv) {
    return mrv::testing::RunTestsInSession(argc, argv, mrv::testing::kStalledServiceScript);
}
