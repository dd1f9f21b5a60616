// The main-state setter: last-registered module first, every module reading the old state, no
// call for an unchanged state, one log line per change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/ClientTestSupport.h"
#include "core/log/Logger.h"

namespace mrv {
namespace {

// One notification as a module received it. seenState is what GetMainState returned during the
// call, so comparing it with oldState and newState tells whether the new state was stored before
// or after the modules were told.
struct Call {
    std::string module;
    int32_t oldState, newState, seenState;
    bool operator==(const Call&) const = default;
};

// Modules of one test append to the same vector, so the order of its entries is the order in which
// the app told them.
class RecordingModule final : public IClientModule {
public:
    RecordingModule(std::string name, ClientApp& app, std::vector<Call>& calls)
        : m_name(std::move(name)), m_app(app), m_calls(calls) {}
    void OnMainStateChange(int32_t oldState, int32_t newState) override {
        // The state is read back inside the callback; a read after SetMainState returns would give
        // the new state and prove nothing about the order.
        m_calls.push_back({m_name, oldState, newState, int32_t(m_app.GetMainState())});
    }

private:
    std::string m_name;
    ClientApp& m_app;
    std::vector<Call>& m_calls;
};

class MainStateTest : public ::testing::Test {
protected:
    // The tests look for the state line on stderr, so the logger's output has to be on while they
    // run; TearDown switches it off again.
    void SetUp() override { Logger::Instance().SetOutputEnabled(true); }
    void TearDown() override { Logger::Instance().SetOutputEnabled(false); }
    // Sets the state and returns what the logger wrote meanwhile.
    std::string SetLogged(MainState state) {
        // The capture spans just this one change, so lines from earlier changes can't satisfy or
        // spoil a search in the returned text.
        testing::internal::CaptureStderr();
        app.SetMainState(state);
        return testing::internal::GetCapturedStderr();
    }
    ClientApp app{std::make_unique<test::NullDevice>()};
    std::vector<Call> calls;
};

TEST_F(MainStateTest, LastRegisteredIsToldFirstAndAllReadTheOldState) {
    RecordingModule first("services", app, calls), second("game", app, calls), third("login", app, calls);
    app.RegisterModule(&first);
    app.RegisterModule(&second);
    app.RegisterModule(&third);
    EXPECT_EQ(app.GetMainState(), MainState::Start);

    const std::string log = SetLogged(MainState::LoginScreen);
    // Registered as services, game, login and told in reverse. The last number in each entry is
    // the state seen during the call: 0 while the change goes to 10, so the setter stores the
    // state after telling the modules.
    EXPECT_EQ(calls, (std::vector<Call>{{"login", 0, 10, 0}, {"game", 0, 10, 0}, {"services", 0, 10, 0}}));
    EXPECT_EQ(app.GetMainState(), MainState::LoginScreen);
    EXPECT_NE(log.find("Main state 0 -> 10"), std::string::npos) << log;

    // Without clearing, the three entries of the first change would still stand in front of those
    // compared below.
    calls.clear();
    app.SetMainState(MainState::InWorld);
    EXPECT_EQ(calls, (std::vector<Call>{{"login", 10, 30, 10}, {"game", 10, 30, 10}, {"services", 10, 30, 10}}));
}

TEST_F(MainStateTest, TheCurrentStateAgainReachesNobodyAndLogsNothing) {
    RecordingModule module("only", app, calls);
    app.RegisterModule(&module);
    // This first move to Lobby is a real change and does reach the module; its entry is cleared so
    // that only the repeated call is judged.
    app.SetMainState(MainState::Lobby);
    calls.clear();
    const std::string log = SetLogged(MainState::Lobby);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(log.find("Main state"), std::string::npos) << log;
    EXPECT_EQ(app.GetMainState(), MainState::Lobby);
}

TEST_F(MainStateTest, WithoutModulesTheStateIsOnlyStoredAndEachChangeLogged) {
    // The steps build on each other: each line's old number is the state the step before left, so
    // reordering them breaks the expected texts.
    struct Step {
        MainState state;
        const char* line;  // null: no change
    } steps[] = {{MainState::Loading, "Main state 0 -> 1"},
                 {MainState::LoginScreen, "Main state 1 -> 10"},
                 {MainState::AccountCreation, "Main state 10 -> 23"},
                 {MainState::AccountCreation, nullptr},
                 {MainState::ReturningToLobby, "Main state 23 -> 40"},
                 {MainState::Start, "Main state 40 -> 0"}};
    for (const Step& step : steps) {
        const std::string log = SetLogged(step.state);
        EXPECT_EQ(app.GetMainState(), step.state);
        if (step.line) {
            EXPECT_NE(log.find(step.line), std::string::npos) << log;
            // The first and last match being at the same place means a single occurrence; the
            // check above has already ruled out that both are npos.
            EXPECT_EQ(log.find("Main state"), log.rfind("Main state")) << "one line per change: " << log;
        } else {
            EXPECT_EQ(log.find("Main state"), std::string::npos) << log;
        }
    }
}

}  // namespace
}  // namespace mrv

namespace mrv {
namespace {

// A module that answers one change with another, as the login does when a failed world switch
// returns to the previous world (37 -> 35 answered with 36).
class RedirectingModule final : public IClientModule {
public:
    explicit RedirectingModule(ClientApp& app) : m_app(app) {}
    void OnMainStateChange(int32_t oldState, int32_t newState) override {
        // Runs a second SetMainState inside the first. The nested change has 36 as its new state,
        // so it doesn't meet this condition again and the recursion ends after one level.
        if (oldState == 37 && newState == 35) m_app.SetMainState(MainState(36));
    }

private:
    ClientApp& m_app;
};

TEST(MainStateNested, AChangeMadeWhileModulesAreToldIsNotOverwritten) {
    ClientApp app{std::make_unique<test::NullDevice>()};
    RedirectingModule module(app);
    app.RegisterModule(&module);
    app.SetMainState(MainState(37));
    app.SetMainState(MainState(35));
    // The outer call for 35 is still telling modules when the nested one stores 36. If it then
    // stored its own 35 regardless, the redirect would be lost and this would read 35.
    EXPECT_EQ(int32_t(app.GetMainState()), 36);
    // An ordinary change afterwards must still go through, so the nested one may not leave the
    // setter refusing later states.
    app.SetMainState(MainState(30));
    EXPECT_EQ(int32_t(app.GetMainState()), 30);
}

}  // namespace
}  // namespace mrv
