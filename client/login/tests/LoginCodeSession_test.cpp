// The login-code flow against the loopback account service, with a recording browser: the
// provider page opened, the polls and their spacing, and the result of every answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/system/Clipboard.h"
#include "client/login/LoginCodeSession.h"
#include "client/login/tests/AccountServiceSupport.h"

namespace mrv {
namespace {

constexpr char kInitiate[] = "//pts/v1/initiate/";

class LoginCodeSessionTest : public ::testing::Test {
protected:
    // A session on the service with the real browser opener and a clock the test sets.
    std::unique_ptr<LoginCodeSession> Make(int32_t language) {
        return std::make_unique<LoginCodeSession>(service.BaseUrl(), language, OpenUrl, [this] { return clock; });
    }
    bool Finish(LoginCodeSession& session) {
        return test::Pump([&] { session.Step(); }, [&] { return session.m_result != LoginCodeSession::kIdle; });
    }

    test::RecordingBrowser browser;
    test::AccountService service;
    uint64_t clock = 1000000;
};

TEST_F(LoginCodeSessionTest, OpensTheProviderPageAndTakesTheOneTimeToken) {
    struct Case {
        int32_t type, language;
        const char* page;
    };
    const Case cases[] = {{4, 1, "google/v1/social/login/de"}, {8, 0, "apple/v1/social/login/en"},
                          {4, 7, "google/v1/social/login/en"}, {8, 6, "apple/v1/social/login/es-mx"}};
    ASSERT_TRUE(service.Start("code PC-1 login=LC/1 pending=0 otl=OTL-9\n"));
    size_t opened = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        std::unique_ptr<LoginCodeSession> session = Make(c.language);
        EXPECT_EQ(session->Begin(c.type), 2);
        EXPECT_EQ(session->m_state, 1u);
        ASSERT_TRUE(Finish(*session));
        EXPECT_EQ(session->m_result, 0);
        EXPECT_EQ(session->TakeOneTimeToken(), "OTL-9");
        EXPECT_EQ(session->m_result, LoginCodeSession::kIdle);
        const std::vector<std::string> calls = browser.Calls(++opened);
        ASSERT_EQ(calls.size(), opened);
        // One argument: the page with the login code as a query value.
        const std::string expected = "1\n" + service.BaseUrl() + c.page + "?loginCode=LC%2F1\n";
        EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << calls.back();
    }
    EXPECT_EQ(service.Paths().size(), 8u);
    EXPECT_EQ(service.Paths()[0], kInitiate);
    EXPECT_EQ(service.Paths()[1], "//pts/v1/poll/PC-1");
}

TEST_F(LoginCodeSessionTest, OtherLoginTypesSendNothing) {
    ASSERT_TRUE(service.Start("code PC-1 login=LC pending=0 otl=T\n"));
    std::unique_ptr<LoginCodeSession> session = Make(0);
    for (int32_t type : {0, 1, 2, 9}) {
        EXPECT_EQ(session->Begin(type), 1);
        EXPECT_EQ(session->m_state, 0u);
        session->Step();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(service.Paths().empty());
    EXPECT_TRUE(browser.Calls(0, 0).empty());
}

TEST_F(LoginCodeSessionTest, TheBaseAddressIsReadWhenARequestIsBuilt) {
    ASSERT_TRUE(service.Start("code PC-1 login=LC pending=0 otl=T-1\n"));
    std::string parameter53 = "http://127.0.0.1:1/";
    LoginCodeSession session(TextSource([&] { return parameter53; }), 0, nullptr, [] { return uint64_t(1); });
    parameter53 = service.BaseUrl();
    session.Begin(4);
    ASSERT_TRUE(Finish(session));
    EXPECT_EQ(session.m_result, 0);
    EXPECT_EQ(session.ProviderPageUrl(), service.BaseUrl() + "google/v1/social/login/en?loginCode=LC");
}

TEST_F(LoginCodeSessionTest, PollRepliesAreHandledNoSoonerThan2000MsAfterTheLast202) {
    ASSERT_TRUE(service.Start("code PC-1 login=LC pending=2 otl=T-2\n"));
    std::unique_ptr<LoginCodeSession> session = Make(0);
    session->Begin(4);
    const auto polls = [&] { return service.Paths().size() - 1; };
    // The initiate reply and the first poll reply (a 202) are handled at once: a second poll goes.
    ASSERT_TRUE(test::Pump([&] { session->Step(); }, [&] { return polls() == 2; }));
    // Its reply (another 202) has come, but waits for the clock.
    for (uint64_t t : {0, 1, 1999}) {
        clock = 1000000 + t;
        for (int i = 0; i < 50; ++i) {
            session->Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        EXPECT_EQ(polls(), 2u) << t;
    }
    clock = 1000000 + 2000;
    ASSERT_TRUE(test::Pump([&] { session->Step(); }, [&] { return polls() == 3; }));
    // The third reply (200) is handled 2000 ms after that 202.
    clock = 1000000 + 3999;
    for (int i = 0; i < 50; ++i) {
        session->Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_EQ(session->m_result, LoginCodeSession::kIdle);
    clock = 1000000 + 4000;
    ASSERT_TRUE(Finish(*session));
    EXPECT_EQ(session->m_result, 0);
    EXPECT_EQ(session->m_oneTimeToken, "T-2");
}

TEST_F(LoginCodeSessionTest, FailedAnswersGiveTheirResults) {
    struct Case {
        const char* name;
        std::string accounts;
        int32_t result;
        std::vector<std::string> paths;
    };
    const std::string code = "code PC-1 login=LC pending=0 otl=T\n";
    const Case cases[] = {
        {"poll 401", code + "reply /pts/v1/poll/PC-1 401\n", 1404, {kInitiate, "//pts/v1/poll/PC-1"}},
        {"poll 403", code + "reply /pts/v1/poll/PC-1 403\n", 1401, {kInitiate, "//pts/v1/poll/PC-1"}},
        {"poll 500", code + "reply /pts/v1/poll/PC-1 500\n", 1403, {kInitiate, "//pts/v1/poll/PC-1"}},
        {"initiate 500", code + "reply /pts/v1/initiate/ 500\n", 1403, {kInitiate}},
        // No codes in the answer: an empty polling code, which the service does not know.
        {"initiate without codes", "reply /pts/v1/initiate/ 200 body={}\n", 1404, {kInitiate, "//pts/v1/poll/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AccountService local;
        ASSERT_TRUE(local.Start(c.accounts));
        LoginCodeSession session(local.BaseUrl(), 0, nullptr, [] { return uint64_t(5000); });
        session.Begin(8);
        ASSERT_TRUE(test::Pump([&] { session.Step(); }, [&] { return session.m_result != LoginCodeSession::kIdle; }));
        EXPECT_EQ(session.m_result, c.result);
        EXPECT_EQ(session.m_state, 0u);
        EXPECT_EQ(session.m_oneTimeToken, "");
        EXPECT_EQ(local.Paths(), c.paths);
    }
    // A failed initiate transfer (nothing listens) counts as any other status.
    LoginCodeSession session("http://127.0.0.1:1/", 0, nullptr, [] { return uint64_t(5000); });
    session.Begin(4);
    ASSERT_TRUE(test::Pump([&] { session.Step(); }, [&] { return session.m_result != LoginCodeSession::kIdle; }));
    EXPECT_EQ(session.m_result, 1403);
}

}  // namespace
}  // namespace mrv
