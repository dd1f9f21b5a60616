// The small request packets and the text-request packet, sent by assembled scripts to the
// loopback game server and compared byte for byte with what its log says it received, and the
// two browser instructions, seen by a recording xdg-open placed first on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientScriptClient.h"
#include "client/app/LaunchParameters.h"
#include "client/protocol/PacketDispatcher.h"
#include "client/protocol/tests/DispatcherTestSupport.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/script/instructions/tests/ComponentRun.h"
#include "core/system/Args.h"
#include "core/tests/TestTools.h"

namespace mrv {
namespace {

using namespace test;

// The script client with the connection the test opened and the application's own web address.
class RequestRun : public InstructionRun {
public:
    std::shared_ptr<ServerConnection> TextConnection() override { return connection; }
    std::string WebSiteAddress() override { return MakeClientScriptClient(*app)->WebSiteAddress(); }

    std::shared_ptr<ServerConnection> connection;
};

std::vector<std::string> RecvLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> seen;
    for (const std::string& l : lines)
        if (l.rfind("world recv ", 0) == 0) seen.push_back(l);
    return seen;
}

std::string HexOf(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The log line "world recv OP LEN HEX" shows the payload after a length field, LEN its value.
TEST(RequestInstructionPackets, EachArrivesAsWorkedOutByHand)
{
    GameServerProcess server;
    ASSERT_TRUE(server.Start("seed 5 6 7 8\n"));
    RecordingDispatcherHost host;
    PacketDispatcher dispatcher(host);
    RequestRun run;
    run.connection = dispatcher.World();
    run.connection->Connect("127.0.0.1", server.WorldPort());
    ASSERT_TRUE(run.connection->IsConnected());
    const uint32_t seed[4] = {5, 6, 7, 8};
    run.connection->InstallSessionCiphers(seed);
    ASSERT_TRUE(server.WaitForLine("world seed 5 6 7 8"));

    const std::string a254(254, 'a'), a255(255, 'a');
    const std::string big(4000, 'q');
    struct Case {
        std::string script;
        std::string line;  // empty: nothing is sent
    } cases[] = {
        {S("") + Op(537), "world recv 81 1 00"},
        {S("\\xC3\\xA9") + Op(537), "world recv 81 2 E900"},
        // Four UTF-8 bytes outside the code page, and a stray continuation byte: one "?" each.
        {S("\\xF0\\x9F\\x98\\x80") + Op(537), "world recv 81 2 3F00"},
        {S("a\\x80b") + Op(975), "world recv 97 4 613F6200"},
        {S(a254) + Op(537), "world recv 81 255 " + HexOf(a254) + "00"},
        {S(a255) + Op(537), ""},
        {S("ab") + Op(1651), "world recv 61 3 616200"},
        {S("\\xC3\\xA9") + Op(975), "world recv 97 2 E900"},
        {S("12abc") + Op(1351), "world recv 119 4 0000000C"},
        {S("x") + Op(1351), "world recv 119 4 00000000"},
        {S("-2") + Op(1351), "world recv 119 4 FFFFFFFE"},
        {P(65537) + Op(1549), "world recv 23 2 0001"},
        {P(-1) + Op(305), "world recv 89 2 FFFF"},
        {Op(1667), "world recv 79 0"},
        {S("ab") + S("\\xC3\\xA9") + P(1) + Op(1181), "world recv 53 7 616200E9000001"},
        {S("ab") + S("") + P(2) + Op(1181), "world recv 53 6 616200000000"},
        {S("") + S("") + S("") + P(0) + Op(669), "world recv 53 4 00000002"},
        {S("\\xE4\\xB8\\x80") + S("") + S("c") + P(1) + Op(669), "world recv 53 6 3F0000630003"},
        {S(big) + S(big) + S(big) + P(0) + Op(669), ""},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const InstructionResult r = run.Run(c.script + P(77) + "return\n");
        ExpectEnded(r, c.script.substr(0, 60));
        EXPECT_EQ(r.ints, (std::vector<int32_t>{77})) << c.line << ": the arguments are popped, the script goes on";
        EXPECT_TRUE(r.strings.empty()) << c.line;
        if (!c.line.empty()) expected.push_back(c.line);
    }
    ASSERT_TRUE(run.connection->FlushSendQueue());
    server.WaitForLog([&](const std::vector<std::string>& lines) { return RecvLines(lines).size() >= expected.size(); });
    // What does not fit was never queued: a later packet would have shown it.
    ASSERT_TRUE(run.Run(Op(1667) + "return\n").ints.empty());
    ASSERT_TRUE(run.connection->FlushSendQueue());
    expected.push_back("world recv 79 0");
    server.WaitForLog([&](const std::vector<std::string>& lines) { return RecvLines(lines).size() >= expected.size(); });
    EXPECT_EQ(RecvLines(server.LogLines()), expected);
}

TEST(RequestInstructionPackets, WithoutAConnectionTheArgumentsArePopped)
{
    RequestRun run;
    const InstructionResult r = run.Run(S("a") + Op(537) + S("b") + Op(1651) + S("c") + Op(975) + S("7") + Op(1351) + P(1) +
                                        Op(1549) + P(2) + Op(305) + Op(1667) + S("a") + S("b") + P(1) + Op(1181) + S("a") +
                                        S("b") + S("c") + P(0) + Op(669) + P(77) + "return\n");
    ExpectEnded(r, "no connection");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{77}));
    EXPECT_TRUE(r.strings.empty());
}

// A recording xdg-open: each call leaves a file with its argument count and arguments.
class RecordingOpener {
public:
    RecordingOpener() : m_dir(MakeTempDirRemovedAtExit("mrv_opener"))
    {
        const std::string program = m_dir + "/xdg-open";
        std::ofstream(program) << "#!/bin/sh\nf=$(mktemp " << m_dir << "/call.XXXXXX)\nprintf '%s\\n' \"$#\" \"$@\" > \"$f.tmp\"\n"
                               << "mv \"$f.tmp\" \"$f.done\"\n";
        chmod(program.c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_oldPath = path != nullptr ? path : "";
        setenv("PATH", (m_dir + ":" + m_oldPath).c_str(), 1);
    }
    ~RecordingOpener() { setenv("PATH", m_oldPath.c_str(), 1); }
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // The calls finished so far, each "count\narguments...", sorted.
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir)) {
            if (entry.path().extension() != ".done") continue;
            std::ifstream in(entry.path());
            calls.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::sort(calls.begin(), calls.end());
        return calls;
    }
    std::vector<std::string> WaitForCalls(size_t count) const
    {
        for (int i = 0; i < 500 && Calls().size() < count; ++i) usleep(10000);
        return Calls();
    }

private:
    std::string m_dir;
    std::string m_oldPath;
};

TEST(BrowserInstructions, OnlyHttpAddressesReachTheOpenerAsOneArgument)
{
    RecordingOpener opener;
    RequestRun run;
    // Environment 1 and game 1: the web site's "www" host with the environment's suffix.
    Args args;
    for (const char* item : {"morvath", "27", "1", "25", "1"}) args.Append(item);
    run.app->GetLaunchParameters().Parse(args);
    const InstructionResult r = run.Run(S("ftp://x") + P(1) + Op(37) + S("HTTP://x") + P(0) + Op(37) + S("https://a.example/p") +
                                        P(1) + Op(37) + S("news/p?q=1") + P(0) + Op(503) + P(77) + "return\n");
    ExpectEnded(r, "browser");
    EXPECT_EQ(r.ints, (std::vector<int32_t>{77}));
    const std::vector<std::string> calls = opener.WaitForCalls(2);
    usleep(200000);
    EXPECT_EQ(opener.Calls(), calls) << "no further call";
    EXPECT_EQ(calls, (std::vector<std::string>{"1\nhttp://www-wtrc.thornvale.test/l=0/a=0/news/p?q=1\n", "1\nhttps://a.example/p\n"}));
}

}  // namespace
}  // namespace mrv
