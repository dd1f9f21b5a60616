// The web service's launch configuration: template places filled from --set values, the seven
// language routes, request log lines and the failing of the first requests.
#include <gtest/gtest.h>

#include "LaunchConfigRoute.h"

namespace mrv::web {
namespace {

TEST(LaunchConfigTemplate, PlacesAreFilledOrNamedWhenMissing) {
    TemplateValues values;
    ASSERT_TRUE(ParseTemplateValue("port=4711", values));
    ASSERT_TRUE(ParseTemplateValue("empty=", values));
    EXPECT_FALSE(ParseTemplateValue("=x", values));
    EXPECT_FALSE(ParseTemplateValue("novalue", values));
    struct Case {
        const char* text;
        bool ok;
        const char* out;
    } cases[] = {
        {"param=35=http://127.0.0.1:${port}/\n", true, "param=35=http://127.0.0.1:4711/\n"},
        {"${port}${port}", true, "47114711"},
        {"a${empty}b", true, "ab"},
        {"no places", true, "no places"},
        {"x=${other}", false, ""},
        {"x=${port", false, ""},
    };
    for (const Case& c : cases) {
        std::string out, error;
        EXPECT_EQ(ExpandTemplate(c.text, values, out, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
    std::string out, error;
    ExpandTemplate("${other}", values, out, error);
    EXPECT_NE(error.find("other"), std::string::npos) << error;
}

TEST(LaunchConfigTemplate, ServedForLanguagesZeroToSix) {
    RouteTable table;
    AddLaunchConfigRoutes(table, "param=1=2\n");
    for (int n = -1; n <= 7; ++n) {
        Request request;
        request.method = "GET";
        request.path = "/l=" + std::to_string(n) + "/jav_config.ws";
        const Reply reply = table.Dispatch(request);
        EXPECT_EQ(reply.status, n >= 0 && n <= 6 ? 200 : 404) << n;
        if (reply.status == 200) {
            EXPECT_EQ(reply.body, "param=1=2\n");
        }
    }
}

TEST(RequestLog, LineHoldsMethodPathAndQuery) {
    Request request;
    request.method = "GET";
    request.path = "/l=0/jav_config.ws";
    EXPECT_EQ(RequestLogLine(request), "GET /l=0/jav_config.ws");
    request.query.emplace("binaryType", "3");
    EXPECT_EQ(RequestLogLine(request), "GET /l=0/jav_config.ws binaryType=3");
    request.query.emplace("x", "y");
    EXPECT_EQ(RequestLogLine(request), "GET /l=0/jav_config.ws binaryType=3&x=y");
}

TEST(FailFirst, OnlyTheFirstRequestsFail) {
    FailFirst fail(2, 503);
    Reply reply;
    EXPECT_TRUE(fail.Take(reply));
    EXPECT_EQ(reply.status, 503);
    EXPECT_TRUE(fail.Take(reply));
    EXPECT_FALSE(fail.Take(reply));
    FailFirst none(0, 503);
    EXPECT_FALSE(none.Take(reply));
}

}  // namespace
}  // namespace mrv::web
