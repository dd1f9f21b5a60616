// Direct login with remembered credentials against a real Secret Service (gnome-keyring under a
// private D-Bus session) and the per-user settings file: name and password from the credential
// store, a name alone, and a password an older installation left in the table with its letters
// rotated, which is read once, moved to the credential store and erased from the file. The
// rows are read from the client object's own table, which the console writes too.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ServerSelection.h"
#include "client/app/tests/ClientTestSupport.h"
#include "client/app/tests/DirectLoginTestSupport.h"
#include "client/dev/console/GameConsole.h"
#include "core/file/UserPaths.h"
#include "core/system/Args.h"
#include "core/thread/Thread.h"
#include "storage/CredentialStore.h"
#include "storage/FileSystemSQL.h"
#include "storage/SettingsTable.h"
#include "storage/tests/KeyringSession.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {

const CredentialStore kStore(ClientApp::kDirectLoginSchema);

// What a tick does for the direct login: the stores' answers, then the login's step.
void Tick(ClientApp& app) {
    FileSystemSQL::ProcessAllStores();
    app.StepDirectLogin();
}

// Starts the direct login and ticks until the credential store's answer is used (bounded: the
// store's time limit and some).
void DirectLoginAndWait(ClientApp& app) {
    app.DirectLogin();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.IsDirectLoginPending() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Tick(app);
    }
    EXPECT_FALSE(app.IsDirectLoginPending());
}

// A client application with its console, login module and client object (bounded: none of
// them waits).
std::unique_ptr<ClientApp> StartApp() {
    auto app = std::make_unique<ClientApp>(std::make_unique<test::NullDevice>());
    ClientAppTestAccess::Give(*app);
    return app;
}

// Ticks until the client object's table has loaded.
bool TickUntilLoaded(ClientApp& app) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!app.DirectLoginTable()->IsLoaded() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Tick(app);
    }
    return app.DirectLoginTable()->IsLoaded();
}

class DirectLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMainThread(true);
        InitUserPaths();
        kStore.Clear(ClientApp::kDirectLoginEntry);
        SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
        table.Erase("username");
        table.Erase("password");
        ASSERT_TRUE(testing::Drain(table.GetStore()));
    }
    // The client starts after the rows an earlier run left.
    void Start() { app = StartApp(); }
    void SetRow(const std::string& key, const std::string& value) {
        SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
        table.SetBytes(key, value.data(), value.size());
        ASSERT_TRUE(testing::Drain(table.GetStore()));
    }
    std::string Path() const { return std::string(GetUserFolder().c_str()) + "/Thornvale/Settings.kcache"; }
    std::string Row(const std::string& key) const {
        return testing::Sqlite(Path(), "SELECT CAST(DATA AS TEXT) FROM 'directlogin' WHERE CAST(KEY AS TEXT)='" + key + "'");
    }
    std::vector<std::string> ConsoleTexts() const {
        std::vector<std::string> texts;
        for (const ConsoleLine& line : app->GetGameConsole()->CopyOutput()) {
            texts.push_back(std::to_string(line.type) + " " + line.text);
        }
        return texts;
    }
    std::unique_ptr<ClientApp> app;
};

TEST_F(DirectLoginTest, StoredNameAndPasswordReachTheLogin) {
    SetRow("username", "ada");
    ASSERT_TRUE(kStore.Store(ClientApp::kDirectLoginEntry, "s3cret pass", "test"));
    Start();
    DirectLoginAndWait(*app);
    EXPECT_EQ(ConsoleTexts(), (std::vector<std::string>{"2 Attempting direct login as: ada"}));
    EXPECT_EQ(app->GetLoginModule()->AccountName(), "ada");
    EXPECT_TRUE(app->GetLoginModule()->PasswordEquals("s3cret pass"));
    EXPECT_EQ(app->GetLoginModule()->LoginAttempts(), 1u);
}

void SetEnvironment(ClientApp& app, int environment);

// The client object's table has loaded since start-up: the key's login asks nothing of the
// store on this thread, and one asked for before the load starts on the tick after it. What
// the console's command keeps, the key's next login reads from that same table.
TEST_F(DirectLoginTest, TheLoginReadsTheClientObjectsTableWithoutWaitingForIt) {
    SetRow("username", "ada");
    ASSERT_TRUE(kStore.Store(ClientApp::kDirectLoginEntry, "first", "test"));
    Start();
    SetEnvironment(*app, 4);
    SettingsTable* table = app->DirectLoginTable();
    ASSERT_NE(table, nullptr);
    ASSERT_FALSE(table->IsLoaded());
    app->DirectLogin();
    // Nothing delivered the load meanwhile: the call ran none of the stores' answers.
    EXPECT_FALSE(table->IsLoaded());
    EXPECT_TRUE(app->IsDirectLoginPending());
    EXPECT_TRUE(ConsoleTexts().empty());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app->IsDirectLoginPending() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Tick(*app);
    }
    EXPECT_EQ(ConsoleTexts(), (std::vector<std::string>{"2 Attempting direct login as: ada"}));
    EXPECT_EQ(app->GetLoginModule()->AccountName(), "ada");
    ASSERT_TRUE(TickUntilLoaded(*app));

    GameConsole& console = *app->GetGameConsole();
    console.OnMainStateChange(0, 10);
    app->GetLoginModule()->CancelLogin();
    {
        auto lock = console.Lock();
        console.InputLine().SetText("directlogin alice pw");
        console.SubmitLine(nullptr, -1);
    }
    console.FinishCredentialStores();
    app->GetLoginModule()->CancelLogin();
    DirectLoginAndWait(*app);
    const std::vector<std::string> texts = ConsoleTexts();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1], "5 directlogin alice **");
    EXPECT_EQ(texts[3], "2 Attempting direct login as: alice");
    EXPECT_EQ(app->GetLoginModule()->LoginAttempts(), 3u);
    EXPECT_TRUE(app->GetLoginModule()->PasswordEquals("pw"));
}

TEST_F(DirectLoginTest, ANameWithoutAnyPasswordAsksForAManualLogin) {
    SetRow("username", "ada");
    Start();
    DirectLoginAndWait(*app);
    EXPECT_EQ(ConsoleTexts(),
              (std::vector<std::string>{"3 No previous direct login attempt found - please login manually the first time"}));
    EXPECT_EQ(app->GetLoginModule()->LoginAttempts(), 0u);
    // Neither name nor password: the same.
    SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
    table.Erase("username");
    ASSERT_TRUE(testing::Drain(table.GetStore()));
    auto other = StartApp();
    DirectLoginAndWait(*other);
    EXPECT_EQ(other->GetLoginModule()->LoginAttempts(), 0u);
}

TEST_F(DirectLoginTest, ALegacyRotatedRowIsReadMovedToTheCredentialStoreAndErased) {
    const std::string password = "Hunter2-Zebra.\xE9z";
    // The older form, made by an independent tool.
    const std::string rotated = testing::Run("printf '%s' '" + password + "' | tr A-Za-z N-ZA-Mn-za-m");
    ASSERT_EQ(rotated, "Uhagre2-Mroen.\xE9m");
    SetRow("username", "bob");
    SetRow("password", rotated);
    ASSERT_EQ(Row("password"), rotated + "\n");

    Start();
    DirectLoginAndWait(*app);
    EXPECT_EQ(ConsoleTexts(), (std::vector<std::string>{"2 Attempting direct login as: bob"}));
    EXPECT_TRUE(app->GetLoginModule()->PasswordEquals(password));
    EXPECT_EQ(kStore.Lookup(ClientApp::kDirectLoginEntry), password);
    SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
    ASSERT_TRUE(testing::Drain(table.GetStore()));
    EXPECT_EQ(Row("password"), "");
    EXPECT_EQ(Row("username"), "bob\n");

    // The next login finds it in the credential store.
    auto next = StartApp();
    DirectLoginAndWait(*next);
    EXPECT_TRUE(next->GetLoginModule()->PasswordEquals(password));
}

// Launch parameters naming an environment other than the default one.
void SetEnvironment(ClientApp& app, int environment) {
    Args args;
    args.Append("morvath");
    args.Append("25");
    args.Append(std::to_string(environment).c_str());
    app.GetLaunchParameters().Parse(args);
}

TEST_F(DirectLoginTest, TheConsoleCommandKeepsTheNameInTheTableAndThePasswordInTheCredentialStore) {
    SetRow("password", "byq-cnff");  // an older installation's row goes
    Start();
    SetEnvironment(*app, 4);
    ASSERT_EQ(app->GetGameConsoleHost()->DirectLoginTable(), app->DirectLoginTable());
    ASSERT_FALSE(app->GetGameConsoleHost()->InDefaultEnvironment());
    GameConsole& console = *app->GetGameConsole();
    console.OnMainStateChange(0, 10);
    auto type = [&](const std::string& line) {
        auto lock = console.Lock();
        console.InputLine().SetText(line);
        console.SubmitLine(nullptr, -1);
    };
    type("directlogin alice pw");
    console.FinishCredentialStores();
    EXPECT_EQ(ConsoleTexts(), (std::vector<std::string>{"5 directlogin alice **", "2 Attempting direct login as: alice"}));
    EXPECT_EQ(app->GetLoginModule()->AccountName(), "alice");
    EXPECT_TRUE(app->GetLoginModule()->PasswordEquals("pw"));
    SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
    ASSERT_TRUE(testing::Drain(table.GetStore()));
    EXPECT_EQ(Row("username"), "alice\n");
    EXPECT_EQ(Row("password"), "");
    EXPECT_EQ(kStore.Lookup(ClientApp::kDirectLoginEntry), "pw");

    // A later run's redl logs in with what the command kept.
    auto next = StartApp();
    DirectLoginAndWait(*next);
    EXPECT_EQ(next->GetLoginModule()->AccountName(), "alice");
    EXPECT_TRUE(next->GetLoginModule()->PasswordEquals("pw"));

    // While that login runs another is refused, and says so.
    ASSERT_TRUE(app->GetLoginModule()->IsLoginRunning());
    type("dl bob other");
    console.FinishCredentialStores();
    EXPECT_EQ(ConsoleTexts().back(), "3 A login is running or not allowed now");
    EXPECT_EQ(app->GetLoginModule()->AccountName(), "alice");
}

TEST_F(DirectLoginTest, SetLobbyAndSetWorldConfigureTheServerSelection) {
    Start();
    SetEnvironment(*app, 4);
    ASSERT_NE(app->CreateServerSelection(), nullptr);
    GameConsole& console = *app->GetGameConsole();
    console.OnMainStateChange(0, 10);
    app->SetMainState(MainState(10));
    auto type = [&](const std::string& line) {
        auto lock = console.Lock();
        console.InputLine().SetText(line);
        console.SubmitLine(nullptr, -1);
    };
    type("setlobby 25 x");
    type("setworld 5 y");
    EXPECT_EQ(ConsoleTexts(), (std::vector<std::string>{"5 setlobby 25 x", "2 Client configured to connect to Lobby node 25 on x",
                                                        "5 setworld 5 y", "2 Client configured to connect to World node 5 on y"}));
    SettingsTable table("Thornvale", SettingsTable::kUserScope, "directlogin");
    ASSERT_TRUE(testing::Drain(table.GetStore()));
    EXPECT_EQ(Row("lobbyID"), "25\n");
    EXPECT_EQ(Row("host"), "x\n");
    const ServerSelection& selection = *app->GetServerSelection();
    ASSERT_NE(selection.CurrentLobby(), nullptr);
    EXPECT_EQ(selection.CurrentLobby()->nodeId, 1124);
    EXPECT_EQ(selection.CurrentLobby()->host, "x");
    EXPECT_EQ(selection.CurrentLobby()->port, 41124);
    EXPECT_EQ(selection.CurrentLobby()->securePort, 51124);
    ASSERT_NE(selection.CurrentWorld(), nullptr);
    EXPECT_EQ(selection.CurrentWorld()->nodeId, 5);
    EXPECT_EQ(selection.CurrentWorld()->host, "y");
    EXPECT_EQ(selection.CurrentWorld()->port, 40005);
    EXPECT_EQ(selection.CurrentWorld()->securePort, 50005);
}

}  // namespace
}  // namespace mrv

int main(int argc, char** argv) { return mrv::testing::RunTestsInKeyringSession(argc, argv); }
