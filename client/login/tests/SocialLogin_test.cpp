// The social login against the loopback account service: the JSON document as Python reads
// it, and the state every answer leads to.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/system/Clipboard.h"
#include "client/login/SocialLogin.h"
#include "client/login/tests/AccountServiceSupport.h"

namespace mrv {
namespace {

// What Python's json module makes of the document: members in their order, types, values and
// whether every indented line is indented with tabs.
constexpr char kSummary[] = R"(
import json, subprocess, sys
path = sys.argv[1]
subprocess.run([sys.executable, '-m', 'json.tool', path], check=True, stdout=subprocess.DEVNULL)
text = open(path, encoding='utf-8').read()
pairs = json.loads(text, object_pairs_hook=lambda p: p)
top = dict(pairs)
params = dict(top['parameters'])
lines = text.split('\n')[1:-1]
print(','.join(k for k, _ in pairs), ','.join(k for k, _ in top['parameters']),
      top['socialProvider'], repr(top['accountHint']), type(params['appId']).__name__, params['appId'],
      params['clientLanguageCode'], params['sessionTicket'],
      all(l.startswith('\t') and not l.lstrip('\t').startswith(' ') for l in lines))
)";

SocialLogin MakeLogin(const SessionTicketRecord* ticket, const std::string& base, int32_t language = 1) {
    // The address's start and launch parameter 56 ("127.0.0.1:P/").
    return SocialLogin([ticket] { return SocialPlatform{480, ticket}; }, base.empty() ? "" : "http://",
                       base.empty() ? "" : base.substr(7), language, OpenUrl);
}

// An idle login also counts as settled, so a true result alone does not show that a request was
// sent; the tests check the state or the service's requests as well.
bool Settle(SocialLogin& login) {
    return test::Pump([&] { login.Step(); }, [&] {
        return login.m_state != SocialLogin::kInFlight && login.m_state != SocialLogin::kWaitingForTicket;
    });
}

// One login runs all four hints in turn, which also shows that Start works again from the state
// the previous run ended in.
TEST(SocialLogin, TheDocumentAsPythonReadsIt) {
    struct Case {
        int32_t hint;
        const char* name;
    };
    // The inner quotes come from Python's repr in the script, which makes the empty name for hint
    // 3 visible as ''.
    const Case cases[] = {{0, "'CHECK'"}, {1, "'NEW'"}, {2, "'EXISTING'"}, {3, "''"}};
    test::RecordingBrowser browser;
    test::AccountService service;
    ASSERT_TRUE(service.Start("ticket TK-1 auth=AC-1 location=http://127.0.0.1:1/linked\n"));
    SessionTicketRecord ticket{"TK-1", 1};
    SocialLogin login = MakeLogin(&ticket, service.BaseUrl());
    for (const Case& c : cases) {
        login.Start(c.hint, SocialLogin::kStartTrigger);
        ASSERT_TRUE(Settle(login));
    }
    const std::vector<Json::Value> requests = service.Requests();
    // Must stop the test on failure, because the loop indexes requests and cases side by side.
    // Each hint sends exactly one request, so request i belongs to case i.
    ASSERT_EQ(requests.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i]["method"].asString(), "POST");
        EXPECT_EQ(requests[i]["path"].asString(), "/v1/social/auth");
        EXPECT_EQ(requests[i]["headers"]["Content-Type"].asString(), "application/json");
        EXPECT_EQ(requests[i]["headers"]["Accept"].asString(), "application/json");
        const std::string file = service.Folder() + "/document.json";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Python opens it.
        std::ofstream(file) << requests[i]["body"].asString();
        std::ofstream(service.Folder() + "/summary.py") << kSummary;
        // For hint 1 the output is "accountHint,parameters,socialProvider
        // appId,clientLanguageCode,sessionTicket steam 'NEW' int 480 de TK-1 True". The word int
        // proves that appId is written as a number rather than a string, and de follows from
        // MakeLogin's default language 1.
        EXPECT_EQ(test::CommandOutput("python3 " + service.Folder() + "/summary.py " + file),
                  std::string("accountHint,parameters,socialProvider appId,clientLanguageCode,sessionTicket steam ") +
                      cases[i].name + " int 480 de TK-1 True");
    }
}

TEST(SocialLogin, AnswersAndTheirStates) {
    struct Case {
        const char* name;
        std::string accounts;
        int32_t hint;
        uint32_t state;
        std::string code;
        std::vector<std::string> paths;
    };
    const std::string auth = "/v1/social/auth";
    const std::string reply = "reply /v1/social/auth ";
    const std::string ticket = "ticket TK-1 auth=AC-1 location=http://127.0.0.1:1/linked\n";
    // Ends inside the JSON string; each row adds the code and the closing quote and brace, giving
    // for example {"code":"SOCIAL_ACCOUNT_NOT_LINKED"}.
    const std::string error = reply + "422 body={\"code\":\"";
    // State 20 does not promise a code: an empty 200 body also ends there. The longer name must
    // give 24 and not 22, so error codes have to match in full and not by prefix.
    const Case cases[] = {
        {"200", ticket, 0, 20, "AC-1", {auth}},
        {"200 without a code", reply + "200 body={}\n", 1, 20, "", {auth}},
        {"302 with hint 2 opens the location", ticket, 2, 3, "", {auth}},
        {"302 with hint 0 is followed", reply + "302 location=/landing\nreply /landing 200 body={\"authCode\":\"F\"}\n",
         0, 20, "F", {auth, "/landing"}},
        {"not linked", error + "SOCIAL_ACCOUNT_NOT_LINKED\"}\n", 0, 22, "", {auth}},
        {"challenge error", error + "SOCIAL_CHALLENGE_ERROR\"}\n", 0, 22, "", {auth}},
        {"provider not supported", error + "SOCIAL_PROVIDER_NOT_SUPPORTED\"}\n", 0, 23, "", {auth}},
        {"a longer name", error + "SOCIAL_CHALLENGE_ERRORX\"}\n", 0, 24, "", {auth}},
        {"500", reply + "500\n", 0, 25, "", {auth}},
        {"404", reply + "404\n", 0, 26, "", {auth}},
    };
    // Lives outside the loop so that it gathers the calls of all rows for the final check. The
    // hint 0 redirect is followed by a second request instead and must add no call here.
    test::RecordingBrowser browser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each row keeps the paths of one row out of the next.
        test::AccountService service;
        ASSERT_TRUE(service.Start(c.accounts));
        SessionTicketRecord record{"TK-1", 1};
        SocialLogin login = MakeLogin(&record, service.BaseUrl());
        login.Start(c.hint, SocialLogin::kStartTrigger);
        ASSERT_TRUE(Settle(login));
        EXPECT_EQ(login.m_state, c.state);
        EXPECT_EQ(login.AuthCode(), c.code);
        // Compares the full ordered list, so an extra, missing or repeated request fails the row.
        EXPECT_EQ(service.Paths(), c.paths);
    }
    // Only the redirect with hint 2 reached the browser, with its location as the one argument.
    EXPECT_EQ(browser.Calls(1), (std::vector<std::string>{"1\nhttp://127.0.0.1:1/linked\n"}));
}

TEST(SocialLogin, TicketStatesTriggersAndAddresses) {
    test::AccountService service;
    ASSERT_TRUE(service.Start("ticket TK-1 auth=AC-1\n"));
    // The ticket state steers this test: 2 is failed, 0 is pending and 1 is ready.
    SessionTicketRecord record{"TK-1", 2};
    SocialLogin login = MakeLogin(&record, service.BaseUrl());
    // Trigger 9 changes nothing.
    login.Start(0, 9);
    login.Step();
    EXPECT_EQ(login.m_state, SocialLogin::kIdle);
    // A failed ticket: 21.
    login.Start(0, SocialLogin::kStartTrigger);
    login.Step();
    EXPECT_EQ(login.m_state, SocialLogin::kTicketFailed);
    // Neither ready nor failed: the flow waits.
    record.state = 0;
    login.Start(0, SocialLogin::kStartTrigger);
    login.Step();
    EXPECT_EQ(login.m_state, SocialLogin::kWaitingForTicket);
    // Changed without another Start: the waiting flow asks for the ticket again on a later step
    // and goes on by itself.
    record.state = 1;
    ASSERT_TRUE(Settle(login));
    EXPECT_EQ(login.m_state, SocialLogin::kFinished);
    // The code is handed over once; the flow is idle again.
    EXPECT_EQ(login.TakeAuthCode(), "AC-1");
    EXPECT_EQ(login.m_state, SocialLogin::kIdle);
    EXPECT_EQ(login.AuthCode(), "");

    // Without a ticket record the flow waits.
    SocialLogin waiting = MakeLogin(nullptr, service.BaseUrl());
    waiting.Start(0, SocialLogin::kStartTrigger);
    // Several steps show that a missing record keeps the flow waiting rather than failing it,
    // unlike ticket state 2.
    for (int i = 0; i < 5; ++i) waiting.Step();
    EXPECT_EQ(waiting.m_state, SocialLogin::kWaitingForTicket);
    // Without the address's start nothing is sent: 26.
    SocialLogin nowhere = MakeLogin(&record, "");
    nowhere.Start(0, SocialLogin::kStartTrigger);
    nowhere.Step();
    EXPECT_EQ(nowhere.m_state, SocialLogin::kNoAnswer);
    // One request in total for all three logins: the ignored trigger, the failed ticket, the
    // missing record and the missing address sent nothing.
    EXPECT_EQ(service.Paths(), (std::vector<std::string>{"/v1/social/auth"}));
}

}  // namespace
}  // namespace mrv
