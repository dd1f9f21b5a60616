// HttpRequest against the loopback web service, run by the test as a child process on port
// 0: each case runs inline and on the shared pool.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "LoopbackListener.h"
#include "core/thread/ThreadPool.h"
#include "net/http/HttpRequest.h"

namespace mrv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs HttpRequest through real libcurl transfers and checks the state, codes, headers and body it
// leaves behind. The parameterized cases hand their request to Go, which starts it inline or on
// the pool and returns once it has left Running; the result fields are read after that, since a
// pool run could still be writing them. Nearly all addresses come from a single WebService, built
// on first use and kept until the program ends. The tests outside the parameter cover the idle
// defaults, destruction during a run, and TLS.
class CurlEnvironment : public ::testing::Environment {
public:
    // libcurl's global setup has to come before other threads use the library. An environment runs
    // it ahead of the first test, so no request has reached the pool yet.
    void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
    void TearDown() override { curl_global_cleanup(); }
};
// Registered during static initialization, before the tests run. The framework owns the object and
// deletes it, so nothing here may free it.
const auto* const g_curl = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// The delay of /slow (30 s) outlasts the timeouts used here, so its body is never meant to arrive.
// /echo answers with the method, a newline and the request body. big.bin lies next to the route
// file, not under the --root folder.
const char kRoutes[] =
    "# test routes\n"
    "GET /hello 200 type=text/plain body=hello world\n"
    "GET /moved 302 location=/hello\n"
    "GET /missing 404 type=text/plain body=nothing here\n"
    "GET /slow 200 type=text/plain delay_ms=30000 body=late\n"
    "* /echo 200 echo\n"
    "GET /big 200 type=application/octet-stream file=big.bin\n";

// One web service for the whole test program.
class WebService {
public:
    // The first call writes the files and starts the server; later calls, from inline and pool
    // cases alike, share that one process.
    static WebService& Get() {
        static WebService service;
        return service;
    }
    // The port stays 0 when the server did not start or its first line did not name a port.
    bool Ok() const { return port_ > 0; }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    const fs::path& Folder() const { return folder_; }

private:
    // The files are written before the server starts, so the routes and the folder are complete
    // when it looks at them.
    WebService() {
        char pattern[] = "/tmp/mrv-http-XXXXXX";
        // mkdtemp writes the final name over the X's, which is why the pattern is a writable array
        // and not a string literal.
        folder_ = mkdtemp(pattern);
        std::ofstream(folder_ / "routes.txt") << kRoutes;
        std::ofstream big(folder_ / "big.bin", std::ios::binary);
        const std::string block(1 << 20, 'x');
        big << block << block;
        // Closing flushes the 2 MiB now; otherwise the server could find a shorter file while the
        // stream still held data.
        big.close();
        fs::create_directories(folder_ / "site" / "img");
        std::ofstream(folder_ / "site" / "img" / "image_7.png", std::ios::binary) << "\x89PNG";
        if (server_.Start({MRV_WEBSERVER_PATH, "--port", "0", "--routes", (folder_ / "routes.txt").string(), "--root",
                           (folder_ / "site").string()})) {
            const std::string line = server_.ReadLine();
            // The server picks the free port and reports it in its first line: "port 8123" has its
            // number from index 5, giving 8123.
            if (line.rfind("port ", 0) == 0) port_ = std::stoi(line.substr(5));
        }
    }
    // The server is stopped before its folder goes away. The error_code overload keeps a failed
    // removal from throwing out of a destructor.
    ~WebService() {
        server_.Stop();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path folder_;
    test::ChildProcess server_;
    int port_ = 0;
};

enum class Run { Inline, Pool };

class HttpRequestTest : public ::testing::TestWithParam<Run> {
protected:
    // A fatal failure in SetUp makes the framework skip the test body, so no case runs against
    // port 0.
    void SetUp() override { ASSERT_TRUE(WebService::Get().Ok()) << "web service did not start"; }

    // Runs the request the parameter's way and waits (bounded) for its end.
    void Go(HttpRequest& request, const std::string& url, const char* body = "") {
        // Perform returns with the request already finished, so the wait below falls straight
        // through; PerformAsync has set Running by the time it returns, so the wait cannot mistake
        // a queued request for a finished one.
        if (GetParam() == Run::Inline) {
            request.Perform(url.c_str(), body);
        } else {
            request.PerformAsync(url.c_str(), body);
        }
        // Longer than the 10 s default timeout, so a request that ends by its own timeout is still
        // seen to end.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (request.GetState() == HttpRequestState::Running && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A fatal assertion in a helper leaves just the helper: the calling test goes on with its
        // own checks.
        ASSERT_NE(request.GetState(), HttpRequestState::Running);
    }
    // Built from the range, not from a C string, so zero bytes in the body count in comparisons.
    static std::string Body(const HttpRequest& r) { return std::string(r.m_body.begin(), r.m_body.end()); }
    std::string Url(const char* path) { return WebService::Get().Url(path); }
};

TEST_P(HttpRequestTest, OkWithContentTypeAndTerminator) {
    // Constructed with 1, the request gets a closing zero byte: 11 characters become 12 bytes. A
    // default-constructed request that reaches the same text through /moved gets the 11 alone.
    HttpRequest request(1);
    Go(request, Url("/hello"));
    EXPECT_EQ(request.GetState(), HttpRequestState::Succeeded);
    EXPECT_EQ(request.m_responseCode, 200);
    EXPECT_EQ(request.m_resultCode, 0);
    EXPECT_EQ(request.m_contentType, "text/plain");
    EXPECT_EQ(Body(request), std::string("hello world") + '\0');
    const std::string headers(request.m_responseHeaders.begin(), request.m_responseHeaders.end());
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
}

// The web service always names a type, so this reply comes from a hand-written HTTP/1.1
// answer on a plain loopback socket.
TEST_P(HttpRequestTest, WithoutContentTypeNoTerminatorIsAdded) {
    test::LoopbackListener raw;
    // The answer needs its own thread because an inline request blocks this one until the reply is
    // in.
    std::thread peer([&] {
        if (raw.Accept() < 0) return;
        char buffer[2048];
        recv(raw.Peer(), buffer, sizeof buffer, 0);
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nraw";
        // The array's own terminator is left out, so exactly the 3 bytes promised by
        // Content-Length follow the headers.
        raw.SendAll(reply, sizeof reply - 1);
    });
    HttpRequest request(4);
    Go(request, "http://" + raw.HostPort() + "/untyped");
    peer.join();
    EXPECT_EQ(request.GetState(), HttpRequestState::Succeeded);
    EXPECT_TRUE(request.m_contentType.empty()) << request.m_contentType;
    EXPECT_EQ(Body(request), "raw");
}

TEST_P(HttpRequestTest, FolderFileComesWithItsType) {
    HttpRequest request;
    Go(request, Url("/img/image_7.png"));
    EXPECT_EQ(request.GetState(), HttpRequestState::Succeeded);
    EXPECT_EQ(request.m_contentType, "image/png");
    EXPECT_EQ(Body(request), "\x89PNG");
}

TEST_P(HttpRequestTest, RedirectNotFollowedReportsItsTarget) {
    HttpRequest request;
    request.m_followRedirects = false;
    Go(request, Url("/moved"));
    EXPECT_EQ(request.GetState(), HttpRequestState::Succeeded);
    EXPECT_EQ(request.m_responseCode, 302);
    // The relative "/hello" of the route comes back as a full address. A 302 that is not followed
    // still counts as success.
    EXPECT_EQ(request.m_redirectUrl, Url("/hello"));
    EXPECT_TRUE(request.m_contentType.empty());

    HttpRequest followed;
    Go(followed, Url("/moved"));
    EXPECT_EQ(followed.GetState(), HttpRequestState::Succeeded);
    EXPECT_EQ(followed.m_responseCode, 200);
    EXPECT_EQ(Body(followed), "hello world");
    EXPECT_TRUE(followed.m_redirectUrl.empty());
}

// The address filter sees the first address and every redirect target; a refused one ends
// the transfer without an answer.
TEST_P(HttpRequestTest, TheAddressFilterDecidesEachAddressReached) {
    struct Case {
        const char* refused;  // the address the filter refuses
        HttpRequestState state;
        int64_t status;
        size_t seen;  // addresses the filter was asked about
    };
    const Case cases[] = {
        {"", HttpRequestState::Succeeded, 200, 2},
        {"/hello", HttpRequestState::Failed, 0, 2},
        {"/moved", HttpRequestState::Failed, 0, 1},
    };
    for (const Case& c : cases) {
        HttpRequest request;
        std::vector<std::string> seen;
        const std::string refused = c.refused[0] == '\0' ? std::string() : Url(c.refused);
        // May run on a pool thread. The captured locals are read again only after Go has seen the
        // request end.
        request.m_addressFilter = [&](const std::string& url) {
            seen.push_back(url);
            return url != refused;
        };
        Go(request, Url("/moved"));
        EXPECT_EQ(request.GetState(), c.state) << c.refused;
        EXPECT_EQ(request.m_responseCode, c.status) << c.refused;
        // The first address is asked about before and after the connection is made.
        std::vector<std::string> distinct;
        // Neighbouring repeats are folded, so /moved, /moved, /hello counts as 2 addresses.
        for (const std::string& url : seen) {
            if (distinct.empty() || distinct.back() != url) distinct.push_back(url);
        }
        EXPECT_EQ(distinct.size(), c.seen) << c.refused;
        EXPECT_EQ(distinct[0], Url("/moved"));
    }
}

TEST_P(HttpRequestTest, NotFoundFailsAndKeepsItsBody) {
    HttpRequest request;
    Go(request, Url("/missing"));
    EXPECT_EQ(request.GetState(), HttpRequestState::Failed);
    EXPECT_EQ(request.m_responseCode, 404);
    // The transfer itself went well, so curl's code is 0 and there is no error text; the failure
    // comes from the status alone.
    EXPECT_EQ(request.m_resultCode, 0);
    EXPECT_EQ(Body(request), "nothing here");
    EXPECT_TRUE(request.m_errorText.empty());
    EXPECT_FALSE(request.m_timedOut);
}

TEST_P(HttpRequestTest, SlowServerTimesOut) {
    HttpRequest request;
    request.m_timeoutSeconds = 1;
    const auto start = Clock::now();
    Go(request, Url("/slow"));
    // Well past the 1 s asked for, well short of the 10 s default and the 30 s reply.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(8000));
    EXPECT_EQ(request.GetState(), HttpRequestState::Failed);
    EXPECT_TRUE(request.m_timedOut);
    EXPECT_EQ(request.m_resultCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(request.m_errorText, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    EXPECT_EQ(request.m_responseCode, 0);
}

TEST_P(HttpRequestTest, CancelAbortsARunningTransfer) {
    HttpRequest request;
    // An inline run occupies the test's thread, so the cancel has to come from another. It is
    // joined before the request it refers to goes out of scope.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        request.m_cancel.store(true);
    });
    const auto start = Clock::now();
    Go(request, Url("/slow"));
    canceller.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(8000));
    EXPECT_EQ(request.GetState(), HttpRequestState::Failed);
    EXPECT_FALSE(request.m_timedOut);
    EXPECT_EQ(request.m_resultCode, CURLE_ABORTED_BY_CALLBACK);
    EXPECT_EQ(request.m_errorText, curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK));

    HttpRequest early;
    // A flag set before the start is honoured too: starting a request does not clear it.
    early.m_cancel.store(true);
    Go(early, Url("/hello"));
    EXPECT_EQ(early.GetState(), HttpRequestState::Failed);
    EXPECT_EQ(early.m_resultCode, CURLE_ABORTED_BY_CALLBACK);
}

TEST_P(HttpRequestTest, EmptyBodyGetsAndABodyPosts) {
    HttpRequest get;
    Go(get, Url("/echo"));
    EXPECT_EQ(Body(get), "GET\n");
    HttpRequest post;
    post.m_headerLines.push_back("Content-Type: application/x-www-form-urlencoded");
    Go(post, Url("/echo"), "grant_type=x&code=1");
    EXPECT_EQ(post.GetState(), HttpRequestState::Succeeded);
    EXPECT_EQ(Body(post), "POST\ngrant_type=x&code=1");
}

TEST_P(HttpRequestTest, OversizedBodyEndsTheTransfer) {
    HttpRequest request;
    // 1048576 bytes allowed against a file of 2097152. The kept part may be shorter than the limit
    // but never longer.
    request.m_maxBodyBytes = 1 << 20;
    Go(request, Url("/big"));
    EXPECT_EQ(request.GetState(), HttpRequestState::Failed);
    EXPECT_TRUE(request.m_bodyTooLarge);
    EXPECT_EQ(request.m_resultCode, CURLE_WRITE_ERROR);
    EXPECT_LE(request.m_body.Count(), size_t(1 << 20));
    EXPECT_NE(request.m_errorText.find("larger than"), std::string::npos);

    HttpRequest fits;
    Go(fits, Url("/big"));
    EXPECT_EQ(fits.GetState(), HttpRequestState::Succeeded);
    // The default limit lets the full 2 MiB through.
    EXPECT_EQ(fits.m_body.Count(), size_t(2 << 20));
}

TEST_P(HttpRequestTest, EmptyUrlFailsWithoutCodes) {
    HttpRequest request;
    // Without an address both codes stay 0 and no text is set, so the state is the only sign of
    // failure.
    Go(request, "");
    EXPECT_EQ(request.GetState(), HttpRequestState::Failed);
    EXPECT_EQ(request.m_responseCode, 0);
    EXPECT_EQ(request.m_resultCode, 0);
    EXPECT_TRUE(request.m_errorText.empty());
}

TEST_P(HttpRequestTest, EnvironmentProxyIsIgnoredWithoutProxyUser) {
    // A request that took the proxy would go to port 1 and fail to connect. The variables stay set
    // until Go returns, because a pool run may read them late.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
    HttpRequest request;
    Go(request, Url("/hello"));
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(request.GetState(), HttpRequestState::Succeeded);
}

// Each TEST_P runs twice, with "Inline" or "Pool" at the end of its name.
INSTANTIATE_TEST_SUITE_P(Runs, HttpRequestTest, ::testing::Values(Run::Inline, Run::Pool),
                         [](const auto& info) { return info.param == Run::Inline ? "Inline" : "Pool"; });

TEST(HttpRequestLifetimeTest, UnrunRequestStaysIdle) {
    HttpRequest request;
    EXPECT_EQ(request.GetState(), HttpRequestState::Idle);
    EXPECT_EQ(request.m_timeoutSeconds, 10u);
    EXPECT_TRUE(request.m_followRedirects);
}

TEST(HttpRequestLifetimeTest, DestroyWaitsForThePoolRun) {
    ASSERT_TRUE(WebService::Get().Ok());
    const auto start = Clock::now();
    {
        auto request = std::make_unique<HttpRequest>();
        request->m_timeoutSeconds = 1;
        request->PerformAsync(WebService::Get().Url("/slow").c_str());
        EXPECT_EQ(request->GetState(), HttpRequestState::Running);
        EXPECT_EQ(GetSharedThreadPool()->GetName(), "TPSingleton");
        // Blocks until the pool run is over, about 1 s by the timeout. Without that wait the block
        // would end within milliseconds and the run would go on using a destroyed request; 900 ms
        // leaves slack for timer rounding.
        request.reset();
    }
    // The destructor returned only after the transfer had timed out.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
}

// https keeps certificate verification on: a self-signed server is refused.
TEST(HttpRequestTlsTest, SelfSignedCertificateIsRefused) {
    char pattern[] = "/tmp/mrv-tls-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const std::string key = (folder / "key.pem").string();
    const std::string cert = (folder / "cert.pem").string();
    // -nodes leaves the key unencrypted, so the server can load it without asking for a
    // passphrase.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
                             " -subj /CN=127.0.0.1 -days 1 >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Port 0: the server takes a free port itself and names it ("ACCEPT 127.0.0.1:N"), so no
    // other process can take it between a probe and the server's bind.
    test::ChildProcess server;
    ASSERT_TRUE(server.Start({"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key,
                              "-www"}));
    std::string line;
    // Other output may come before the ACCEPT line, so up to five lines are read.
    for (int i = 0; i < 5 && line.rfind("ACCEPT", 0) != 0; ++i) line = server.ReadLine();
    ASSERT_EQ(line.rfind("ACCEPT 127.0.0.1:", 0), 0u) << line;
    // The digits after the last colon are the port. atoi gives 0 when there are none, which the
    // next check catches.
    const int port = std::atoi(line.c_str() + line.rfind(':') + 1);
    ASSERT_GT(port, 0) << line;
    HttpRequest request;
    request.Perform(("https://127.0.0.1:" + std::to_string(port) + "/").c_str());
    EXPECT_EQ(request.GetState(), HttpRequestState::Failed);
    EXPECT_EQ(request.m_resultCode, CURLE_PEER_FAILED_VERIFICATION) << request.m_errorText;
    server.Stop();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
}  // namespace mrv
