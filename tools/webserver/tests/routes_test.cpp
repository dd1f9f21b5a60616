// The web service's route table: route files, folders and dispatch.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "RouteTable.h"

namespace mrv::web {
namespace {

namespace fs = std::filesystem;

class RouteTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mrv-routes-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = folder_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    static Request Req(const char* method, const char* path, const char* body = "") {
        Request r;
        r.method = method;
        r.path = path;
        r.body = body;
        return r;
    }
    fs::path folder_;
};

TEST_F(RouteTableTest, RouteFileGivesStatusTypeBodyHeadersAndDelay) {
    Write("data/blob.bin", std::string("\x01\x02\x00\x03", 4));
    const std::string routes = Write("routes.txt",
                                     "# comment\n"
                                     "GET /a 200 type=text/plain body=two words here\n"
                                     "GET /r 301 location=/a header=X-Test:yes\n"
                                     "POST /slow 503 delay_ms=250\n"
                                     "GET /blob 200 type=application/octet-stream file=data/blob.bin\n"
                                     "* /echo 200 echo\n");
    RouteTable table;
    std::string error;
    ASSERT_TRUE(table.LoadFile(routes, error)) << error;
    EXPECT_EQ(table.Size(), 5u);

    Reply a = table.Dispatch(Req("GET", "/a"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, "text/plain");
    EXPECT_EQ(a.body, "two words here");
    EXPECT_EQ(table.Dispatch(Req("POST", "/a")).status, 404);  // method must match

    Reply r = table.Dispatch(Req("GET", "/r"));
    EXPECT_EQ(r.status, 301);
    ASSERT_EQ(r.headers.size(), 2u);
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Location", "/a"}));
    EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"X-Test", "yes"}));

    EXPECT_EQ(table.Dispatch(Req("POST", "/slow")).delayMs, 250);
    EXPECT_EQ(table.Dispatch(Req("GET", "/blob")).body, std::string("\x01\x02\x00\x03", 4));
    EXPECT_EQ(table.Dispatch(Req("PUT", "/echo", "x=1")).body, "PUT\nx=1");
    Reply missing = table.Dispatch(Req("GET", "/none"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.body.empty());
}

TEST_F(RouteTableTest, BadRouteFilesAreRefusedWithTheLine) {
    Write("outside.txt", "secret");
    const struct {
        const char* text;
        const char* expect;
    } cases[] = {
        {"GET /a\n", ":1: expected"},
        {"GET /a 200 colour=red\n", "unknown field colour"},
        {"GET /a 200 delay_ms=soon\n", "delay_ms needs"},
        {"\nGET /a 200 header=novalue\n", ":2: header"},
        {"GET /a 200 file=../outside.txt\n", "cannot read ../outside.txt"},
        {"GET /a 200 file=missing.bin\n", "cannot read missing.bin"},
    };
    for (const auto& c : cases) {
        RouteTable table;
        std::string error;
        EXPECT_FALSE(table.LoadFile(Write("r/bad.txt", c.text), error)) << c.text;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    RouteTable table;
    std::string error;
    EXPECT_FALSE(table.LoadFile((folder_ / "absent.txt").string(), error));
}

TEST_F(RouteTableTest, FolderFilesAreServedWithTypes) {
    Write("site/img/image_1.png", "PNG");
    Write("site/ms", "raw");
    Write("site/config.ws", "param=1");
    RouteTable table;
    std::string error;
    ASSERT_TRUE(table.ServeFolder((folder_ / "site").string(), error)) << error;
    Reply png = table.Dispatch(Req("GET", "/img/image_1.png"));
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.contentType, "image/png");
    EXPECT_EQ(png.body, "PNG");
    EXPECT_EQ(table.Dispatch(Req("GET", "/ms")).contentType, "application/octet-stream");
    EXPECT_EQ(table.Dispatch(Req("GET", "/config.ws")).contentType, "text/plain");
    EXPECT_FALSE(table.ServeFolder((folder_ / "nothing").string(), error));
}

TEST_F(RouteTableTest, HandlersSeeTheRequest) {
    RouteTable table;
    table.Add("POST", "/token", [](const Request& request) {
        Reply reply;
        reply.status = request.query.count("grant") ? 200 : 400;
        reply.contentType = "application/json";
        reply.body = request.body;
        return reply;
    });
    Request request = Req("POST", "/token", "{}");
    EXPECT_EQ(table.Dispatch(request).status, 400);
    request.query.emplace("grant", "code");
    const Reply ok = table.Dispatch(request);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "{}");
}

}  // namespace
}  // namespace mrv::web
