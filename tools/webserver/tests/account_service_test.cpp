// The web service's account service: each endpoint's answers from an accounts file.
#include <gtest/gtest.h>

#include <string>

#include "AccountService.h"

namespace mrv::web {
namespace {

constexpr char kBasic[] = "Basic Y29tX21vcnZhdGhfYXV0aF9kZXNrdG9wX3RuOmFiY2RlZg==";  // id:abcdef

Request Req(const char* method, const char* path, const std::string& body = "", const std::string& auth = "") {
    Request r;
    r.method = method;
    r.path = path;
    r.body = body;
    if (!auth.empty()) r.headers.emplace("Authorization", auth);
    return r;
}

TEST(AccountService, EndpointsAnswerFromTheAccountsFile) {
    AccountService service;
    std::string error;
    ASSERT_TRUE(service.LoadText("# accounts\n"
                                 "client com_morvath_auth_desktop_tn abcdef\n"
                                 "token T exp=1234 session=S%1\n"
                                 "grant R access=A2 refresh=R2 expires_in=900\n"
                                 "code P login=L pending=2 otl=O\n"
                                 "ticket TK auth=AC location=https://x.test/link\n"
                                 "reply /scripted 418 delay_ms=7 location=/else body_hex=00FF body=ab c\n",
                                 error))
        << error;
    struct Case {
        const char* name;
        Request request;
        int status;
        std::string body;
    };
    const std::string social = R"({"accountHint":"CHECK","parameters":{"sessionTicket":"TK"}})";
    const Case cases[] = {
        {"check, doubled slashes", Req("POST", "//warden//oauth/check_token", "&token=T", kBasic), 200,
         R"({"exp":1234})"},
        {"check, wrong secret", Req("POST", "/warden/oauth/check_token", "&token=T", "Basic eDp5"), 401, "{}"},
        {"check, unknown token", Req("POST", "/warden/oauth/check_token", "&token=U", kBasic), 400, "{}"},
        {"refresh", Req("POST", "/warden/oauth/token", "&refresh_token=R&grant_type=refresh_token"), 200,
         R"({"access_token":"A2","expires_in":900,"refresh_token":"R2"})"},
        {"exchange", Req("POST", "/warden/oauth/token", "&grant_type=authorization_code&token=R&sig=s"), 200,
         R"({"access_token":"A2","expires_in":900,"refresh_token":"R2"})"},
        {"unknown refresh", Req("POST", "/warden/oauth/token", "&refresh_token=X&grant_type=refresh_token"), 400,
         "{}"},
        {"play", Req("GET", "//public/v1/games/G/play", "", "Bearer T"), 200, "S%1"},
        {"play without the token", Req("GET", "/public/v1/games/G/play", "", "Bearer Q"), 401, "{}"},
        {"initiate", Req("GET", "//pts/v1/initiate/"), 200, R"({"loginCode":"L","pollingCode":"P"})"},
        {"poll 1", Req("GET", "//pts/v1/poll/P"), 202, "{}"},
        {"poll 2", Req("GET", "//pts/v1/poll/P"), 202, "{}"},
        {"poll 3", Req("GET", "//pts/v1/poll/P"), 200, R"({"otlToken":"O"})"},
        {"poll unknown", Req("GET", "//pts/v1/poll/Q"), 401, "{}"},
        {"social", Req("POST", "/v1/social/auth", social), 200, R"({"authCode":"AC"})"},
        {"social existing", Req("POST", "/v1/social/auth", R"({"accountHint":"EXISTING","parameters":{"sessionTicket":"TK"}})"),
         302, ""},
        {"social unknown ticket", Req("POST", "/v1/social/auth", R"({"parameters":{"sessionTicket":"NO"}})"), 422,
         R"({"code":"SOCIAL_ACCOUNT_NOT_LINKED"})"},
        {"scripted", Req("GET", "//scripted"), 418, std::string("ab c") + std::string("\0\xFF", 2)},
        {"revoke", Req("POST", "//warden/oauth/revoke", "&token=R&token_type_hint=refresh_token"), 200, "{}"},
        {"revoked refresh", Req("POST", "/warden/oauth/token", "&refresh_token=R&grant_type=refresh_token"), 400,
         "{}"},
    };
    for (const Case& c : cases) {
        Reply reply;
        ASSERT_TRUE(service.Handle(c.request, reply)) << c.name;
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
    }
    Reply redirect;
    ASSERT_TRUE(service.Handle(Req("POST", "/v1/social/auth", R"({"accountHint":"EXISTING","parameters":{"sessionTicket":"TK"}})"), redirect));
    ASSERT_EQ(redirect.headers.size(), 1u);
    EXPECT_EQ(redirect.headers[0], std::make_pair(std::string("Location"), std::string("https://x.test/link")));
    Reply scripted;
    ASSERT_TRUE(service.Handle(Req("GET", "/scripted"), scripted));
    EXPECT_EQ(scripted.delayMs, 7);
    EXPECT_EQ(scripted.headers[0].second, "/else");
    Reply other;
    EXPECT_FALSE(service.Handle(Req("GET", "/l=0/jav_config.ws"), other));
}

TEST(AccountService, FormsLogLinesAndBadFiles) {
    const auto form = ParseForm("&a=b%20c&plus=1+2&empty=&x");
    EXPECT_EQ(form.find("a")->second, "b c");
    EXPECT_EQ(form.find("plus")->second, "1 2");
    EXPECT_EQ(form.find("empty")->second, "");
    EXPECT_EQ(form.count("x"), 1u);
    Request r = Req("POST", "/p", "body\n", "Basic q");
    EXPECT_EQ(AccountService::LogLine(r, "//p"),
              R"({"body":"body\n","headers":{"Authorization":"Basic q"},"method":"POST","path":"//p"})");
    for (const char* bad : {"nonsense X\n", "client only\n", "token T exp\n", "reply /p\n"}) {
        AccountService service;
        std::string error;
        EXPECT_FALSE(service.LoadText(bad, error)) << bad;
        EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace mrv::web
