// The account token client against the loopback account service: what goes on the wire, the
// road to a play session with every answer the service can give, and the replacement of a
// request whose reply is late.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "client/login/AccountTokenClient.h"
#include "client/login/LoginCodeSession.h"
#include "client/login/SocialLogin.h"
#include "client/login/tests/AccountServiceSupport.h"
#include "core/crypto/PublicKeyFile.h"

namespace mrv {
namespace {

constexpr char kClientId[] = "com_morvath_auth_desktop_tn";
constexpr char kScope[] = "gamesso.token.create";
constexpr char kPlay[] = "//public/v1/games/Kq4TnW8zRb2LmXv6HcPd9F/play";
constexpr char kCheck[] = "/warden/oauth/check_token";
constexpr char kToken[] = "/warden/oauth/token";
constexpr char kRevoke[] = "//warden/oauth/revoke";

uint64_t Now() { return uint64_t(std::time(nullptr)); }

// The secret as the client reads it: the key file's "client_secret" line.
std::string SecretFromKeyFile(const std::string& folder) {
    const std::string path = folder + "/keys";
    std::ofstream(path) << "# account service\nclient_secret=abcdef\n";
    PublicKeys keys;
    std::string error;
    EXPECT_TRUE(ReadPublicKeyFile(Path(path.c_str()), 0, keys, error)) << error;
    return keys.clientSecret;
}

std::string Quote(const std::string& value) {
    return test::CommandOutput("python3 -c 'import sys, urllib.parse; "
                               "print(urllib.parse.quote(sys.argv[1], safe=\"-._~\"))' '" +
                               value + "'");
}

class AccountTokenClientTest : public ::testing::Test {
protected:
    void Start(const std::string& accounts) {
        ASSERT_TRUE(service.Start("client com_morvath_auth_desktop_tn abcdef\n" + accounts));
        client.Configure(kClientId, kScope, "", service.BaseUrl(), SecretFromKeyFile(service.Folder()));
    }
    bool RunRoad() {
        client.RequestPlaySession();
        return test::Pump([&] { client.Update(); }, [&] { return client.GetResult() != AccountTokenClient::kIdle; });
    }
    bool Settle() {
        return test::Pump([&] { client.Update(); }, [&] { return client.GetKind() == AccountTokenClient::kNone; });
    }

    test::AccountService service;
    AccountTokenClient client;
};

TEST_F(AccountTokenClientTest, RequestsOnTheWire) {
    Start("token T exp=+3600 session=S1\n"
          "grant R access=T refresh=R2 expires_in=3600\n");
    // Check, play; then, with an expiry 10 s away, refresh, play; an exchange; a revocation.
    client.SetTokens("T", "R", 0);
    ASSERT_TRUE(RunRoad());
    EXPECT_EQ(client.TakeSessionValue(), "S1");
    client.SetTokens("T", "R", Now() + 10);
    ASSERT_TRUE(RunRoad());
    EXPECT_EQ(client.GetResult(), 0);
    client.Revoke();
    ASSERT_TRUE(Settle());
    const std::string odd = "a b&c=d%e+f~";
    client.RequestToken(odd, odd, "https://r.test/", "sig");
    EXPECT_TRUE(client.IsExchanging());
    ASSERT_TRUE(Settle());

    const std::vector<Json::Value> requests = service.Requests();
    ASSERT_EQ(service.Paths(), (std::vector<std::string>{kCheck, kPlay, kToken, kPlay, kRevoke, kToken}));
    const std::string basic =
        "Basic " + test::CommandOutput("printf '%s' 'com_morvath_auth_desktop_tn:abcdef' | base64");
    EXPECT_EQ(basic, "Basic Y29tX21vcnZhdGhfYXV0aF9kZXNrdG9wX3RuOmFiY2RlZg==");
    for (size_t i : {0, 2, 4, 5}) {
        EXPECT_EQ(requests[i]["method"].asString(), "POST") << i;
        EXPECT_EQ(requests[i]["headers"]["Authorization"].asString(), basic) << i;
        EXPECT_EQ(requests[i]["headers"]["Content-Type"].asString(), "application/x-www-form-urlencoded") << i;
        EXPECT_EQ(requests[i]["headers"]["Accept"].asString(), "application/json") << i;
    }
    EXPECT_EQ(requests[0]["body"].asString(), "&token=T");
    EXPECT_EQ(requests[1]["method"].asString(), "GET");
    EXPECT_EQ(requests[1]["headers"]["Authorization"].asString(), "Bearer T");
    EXPECT_EQ(requests[1]["body"].asString(), "");
    EXPECT_EQ(requests[2]["body"].asString(),
              "&refresh_token=R&scope=gamesso.token.create&redirTo=&grant_type=refresh_token");
    const std::string q = Quote(odd);
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(requests[5]["body"].asString(),
              "&grant_type=" + q + "&token=" + q + "&redirTo=" + Quote("https://r.test/") + "&sig=sig");
    // The refresh gave R2, which the revocation names.
    EXPECT_EQ(requests[4]["body"].asString(), "&token=R2&token_type_hint=refresh_token");
}

// Each flow's first request as a bare listener sees it: its header lines in the order sent.
TEST(AccountRequestHeaders, ComeInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"token", {"Authorization: Basic ", "Content-Type: application/x-www-form-urlencoded",
                   "Accept: application/json"}},
        {"login code", {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"}},
        {"social", {"Content-Type: application/json", "Accept: application/json"}},
    };
    for (const Case& c : cases) {
        test::RawListener listener;
        AccountTokenClient tokens;
        LoginCodeSession codes(listener.BaseUrl(), 0, nullptr, [] { return uint64_t(0); });
        SessionTicketRecord ticket{"TICKET", 1};
        SocialLogin social([&] { return SocialPlatform{7, &ticket}; }, "http://",
                           listener.BaseUrl().substr(7), 0, nullptr);
        const std::string name = c.name;
        if (name == "token") {
            tokens.Configure(kClientId, kScope, "", listener.BaseUrl(), "abcdef");
            tokens.SetTokens("T", "R", 0);
            tokens.RequestPlaySession();
        } else if (name == "login code") {
            codes.Begin(LoginCodeSession::kGoogle);
        } else {
            social.Start(0, SocialLogin::kStartTrigger);
            social.Step();
        }
        const std::string head = listener.Head();
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = head.find("\r\n" + line, at);
            ASSERT_NE(found, std::string::npos) << name << ": " << line << " in\n" << head;
            at = found + 2;
        }
        if (name != "token") {
            EXPECT_EQ(head.find("Authorization"), std::string::npos) << name;
        }
    }
}

// The road to a play session (or a revocation) for every kind of answer.
TEST_F(AccountTokenClientTest, RoadTable) {
    enum Action { kPlaySession, kRevocation };
    struct Case {
        const char* name;
        std::string accounts;
        int64_t expiry;  // -1: none known; else seconds from now
        Action action;
        std::vector<std::string> paths;
        int32_t result;
        std::string session;
        std::string access, refresh;
    };
    const std::string tokenT = "token T exp=+3600 session=S1\n";
    const std::string grantR = "grant R access=T2 refresh=R2 expires_in=3600\ntoken T2 exp=+3600 session=S2\n";
    const std::string play = std::string("reply ") + kPlay + " ";
    const std::string kUnreachable = "# unreachable\n";
    const Case cases[] = {
        {"no expiry: check, then play", tokenT, -1, kPlaySession, {kCheck, kPlay}, 0, "S1", "T", "R"},
        {"exp under 60 s: refresh, then play", "token T exp=+30\n" + grantR, -1, kPlaySession,
         {kCheck, kToken, kPlay}, 0, "S2", "T2", "R2"},
        {"expiry 10 s away: refresh first", grantR, 10, kPlaySession, {kToken, kPlay}, 0, "S2", "T2", "R2"},
        {"check 400: refresh", grantR, -1, kPlaySession, {kCheck, kToken, kPlay}, 0, "S2", "T2", "R2"},
        {"refresh 400: both tokens empty, 1401", "", 10, kPlaySession, {kToken}, 1401, "", "", ""},
        {"play 200: up to the first NUL", play + "200 body_hex=41420043\n", 3600, kPlaySession, {kPlay}, 0, "AB",
         "T", "R"},
        {"play 401", play + "401\n", 3600, kPlaySession, {kPlay}, 1401, "", "T", "R"},
        {"play 404", play + "404\n", 3600, kPlaySession, {kPlay}, 1403, "", "T", "R"},
        {"play 502", play + "502\n", 3600, kPlaySession, {kPlay}, 1403, "", "T", "R"},
        {"play 403", play + "403\n", 3600, kPlaySession, {kPlay}, -1, "", "T", "R"},
        {"play without an answer", kUnreachable, 3600, kPlaySession, {}, -1, "", "T", "R"},
        {"play past the time limit", play + "200 delay_ms=3000 body=late\n", 3600, kPlaySession, {kPlay}, -3, "",
         "T", "R"},
        {"revocation answered 200", "", 3600, kRevocation, {kRevoke}, -2, "", "", ""},
        {"revocation answered 500", "reply /warden/oauth/revoke 500\n", 3600, kRevocation, {kRevoke}, -2, "", "",
         ""},
        {"revocation without an answer", kUnreachable, 3600, kRevocation, {}, -2, "", "", ""},
        {"refresh body not JSON: no tokens", "reply /warden/oauth/token 200 body=not json\n", 10, kPlaySession,
         {kToken}, 1401, "", "", ""},
        {"byte 0x80 reads as the euro sign",
         "reply /warden/oauth/token 200 body_hex=7B226163636573735F746F6B656E223A2280222C22726566726573685F746F6B65"
         "6E223A2252222C22657870697265735F696E223A3930307D\n" + play + "200 body=ok\n",
         10, kPlaySession, {kToken, kPlay}, 0, "ok", "\xE2\x82\xAC", "R"},
        {"\"exp\" as a string reads as missing: refresh",
         "reply /warden/oauth/check_token 200 body={\"exp\":\"99999999999\"}\n" + grantR, -1, kPlaySession,
         {kCheck, kToken, kPlay}, 0, "S2", "T2", "R2"},
        // A thousand '[' pass the JSON reader's nesting limit: the body reads as not JSON.
        {"refresh body nested a thousand deep: no tokens",
         "reply /warden/oauth/token 200 body=" + std::string(1000, '[') + "\n", 10, kPlaySession, {kToken}, 1401,
         "", "", ""},
        {"check body nested a thousand deep reads as expired: refresh",
         "reply /warden/oauth/check_token 200 body=" + std::string(1000, '[') + "\n" + grantR, -1, kPlaySession,
         {kCheck, kToken, kPlay}, 0, "S2", "T2", "R2"},
        {"\"access_token\" as an object reads as missing",
         "reply /warden/oauth/token 200 body={\"access_token\":{\"a\":1},\"refresh_token\":\"R9\","
         "\"expires_in\":900}\n",
         10, kPlaySession, {kToken}, 1401, "", "", "R9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::AccountService local;
        ASSERT_TRUE(local.Start("client com_morvath_auth_desktop_tn abcdef\n" + c.accounts));
        AccountTokenClient road;
        // Port 1 on loopback: nothing listens, the transfer ends without an answer.
        road.Configure(kClientId, kScope, "", c.accounts == kUnreachable ? "http://127.0.0.1:1/" : local.BaseUrl(),
                       "abcdef");
        road.SetTimeLimitSeconds(1);
        road.SetTokens("T", "R", c.expiry < 0 ? 0 : Now() + uint64_t(c.expiry));
        if (c.action == kPlaySession) {
            road.RequestPlaySession();
            ASSERT_TRUE(test::Pump([&] { road.Update(); }, [&] { return road.GetResult() != -2; }));
        } else {
            road.Revoke();
            ASSERT_TRUE(test::Pump([&] { road.Update(); }, [&] { return road.GetKind() == 0; }));
        }
        EXPECT_EQ(road.GetResult(), c.result);
        EXPECT_EQ(road.GetKind(), 0u);
        EXPECT_EQ(road.AccessToken(), c.access);
        EXPECT_EQ(road.RefreshToken(), c.refresh);
        EXPECT_EQ(road.TakeSessionValue(), c.session);
        EXPECT_EQ(local.Paths(), c.paths);
    }
}

TEST_F(AccountTokenClientTest, AFailedRefreshSetsTheExpiryToNowAndANotJsonCheckReadsAsExpired) {
    // A token reply that is not JSON gives empty tokens and a lifetime of 0: the expiry is now.
    client.Configure(kClientId, kScope, "", "", "abcdef");
    const uint64_t before = Now();
    client.ApplyTokenReply(200, false, reinterpret_cast<const uint8_t*>("<html>"), 6);
    EXPECT_FALSE(client.HasAccessToken());
    EXPECT_GE(client.GetExpiry(), before);
    EXPECT_LE(client.GetExpiry(), Now());
}

TEST_F(AccountTokenClientTest, ReplacingALateRequestReturnsAtOnce) {
    Start("reply /warden/oauth/check_token 200 delay_ms=5000 body={\"exp\":1}\n");
    client.SetTokens("T", "R", 0);
    client.RequestPlaySession();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the check is on the wire
    const auto begin = std::chrono::steady_clock::now();
    client.Revoke();
    const auto spent = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(spent, std::chrono::milliseconds(1500));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(client.HasAccessToken());
}

TEST_F(AccountTokenClientTest, CredentialsGoOnlyToHttpsOrLoopback) {
    struct Case {
        const char* url;
        bool safe;
    };
    const Case cases[] = {
        {"https://accounts.example/", true},   {"http://127.0.0.1:8080/", true}, {"http://127.9.0.1/", true},
        {"http://localhost:1/x", true},        {"http://[::1]:5/", true},        {"http://LOCALHOST/", true},
        {"http://accounts.example/", false},   {"http://127.0.0.1.example/", false},
        {"http://127.0.0.1@evil.example/", false}, {"ftp://127.0.0.1/", false}, {"", false},
        {"http://128.0.0.1/", false},          {"https:///", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsCredentialSafeUrl(c.url), c.safe) << c.url;

    // Another base sends nothing: the road ends as a transfer without an answer.
    client.Configure(kClientId, kScope, "", "http://accounts.example/", "abcdef");
    client.SetTokens("T", "R", Now() + 3600);
    ASSERT_TRUE(RunRoad());
    EXPECT_EQ(client.GetResult(), -1);

    // A redirect is followed only to such an address. 0.0.0.0 reaches this machine, but it is
    // not a loopback name: the transfer stops before the request goes out.
    test::AccountService target;
    ASSERT_TRUE(target.Start("token T exp=+3600 session=ELSEWHERE\n"));
    test::AccountService away;
    ASSERT_TRUE(away.Start("reply " + std::string(kPlay) + " 302 location=http://0.0.0.0:" +
                           std::to_string(target.Port()) + "/public/v1/games/Other/play\n"));
    client.Configure(kClientId, kScope, "", away.BaseUrl(), "abcdef");
    client.SetTokens("T", "R", Now() + 3600);
    ASSERT_TRUE(RunRoad());
    EXPECT_EQ(client.GetResult(), -1);
    EXPECT_TRUE(target.Paths().empty());
    // One on the same loopback service is followed.
    Start("token T exp=+3600 session=FOLLOWED\n"
          "reply " + std::string(kPlay) + " 307 location=/public/v1/games/Other/play\n");
    client.SetTokens("T", "R", Now() + 3600);
    ASSERT_TRUE(RunRoad());
    EXPECT_EQ(client.TakeSessionValue(), "FOLLOWED");
    EXPECT_EQ(service.Paths(), (std::vector<std::string>{kPlay, "/public/v1/games/Other/play"}));
}

}  // namespace
}  // namespace mrv
