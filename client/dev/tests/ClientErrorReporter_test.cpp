// The client error report against the loopback web server, which keeps each report as a file,
// decoded by tests/report_decode.py apart from the client: the query, the block with and
// without a stack, once per error, no secrets, no waiting on the reporting thread, a report off
// "Main" with the values "Main" published, and a crash spooled by the signal handler and sent by
// the next start.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/dev/report/ClientErrorReporter.h"
#include "client/dev/report/ClientInfo.h"
#include "core/crash/CallStack.h"
#include "core/crash/CrashException.h"
#include "core/crash/CrashHandler.h"
#include "core/crash/ErrorReporter.h"
#include "client/dev/tests/ReportServer.h"
#include "net/tests/ChildProcess.h"

extern "C" __attribute__((noinline)) void ReportTestEntry() { __asm__ volatile(""); }

namespace mrv {
namespace {

using test::Lines;
using test::ReportServer;
using test::Shell;
using test::TestInfo;

std::string Field(const std::vector<std::string>& decoded, const std::string& prefix) {
    for (const std::string& line : decoded) {
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return "<none>";
}

// The start of the mapping of the object holding address, from /proc/self/maps.
uint64_t ModuleBase(uint64_t address) {
    std::ifstream maps("/proc/self/maps");
    std::string owner;
    std::vector<std::pair<uint64_t, std::string>> starts;
    for (std::string line; std::getline(maps, line);) {
        uint64_t from = 0, to = 0;
        char path[512] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %*s %*s %*s %*s %511s", &from, &to, path) < 2) continue;
        starts.emplace_back(from, path);
        if (address >= from && address < to) owner = path;
    }
    for (const auto& [from, path] : starts) {
        if (path == owner) return from;
    }
    return 0;
}

class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(server_.Port(), 0);
        info_.base = server_.Base();
    }
    ReportServer server_;
    TestInfo info_;
};

TEST_F(ReporterTest, QueryAndTheBlockWithoutAStack) {
    ClientErrorReporter reporter(&info_);
    const uint64_t before = uint64_t(std::time(nullptr)) * 1000;
    reporter.Report("\xC3\xA9", nullptr, 7);
    ASSERT_TRUE(server_.WaitForFiles(1));
    const uint64_t after = uint64_t(std::time(nullptr)) * 1000;
    const std::vector<std::string> decoded = ReportServer::Decode(server_.Files()[0]);
    std::vector<std::string> query;
    for (const std::string& line : decoded) {
        if (line.rfind("query ", 0) == 0) query.push_back(line.substr(6));
    }
    ASSERT_EQ(query.size(), 8u);
    const uint64_t stamp = std::stoull(query[1].substr(std::string("timeStamp=").size()));
    EXPECT_EQ(stamp % 1000, 0u);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    query[1] = "timeStamp=T";
    EXPECT_EQ(query, (std::vector<std::string>{"clientToken=", "timeStamp=T", "c=921", "cs=1", "vyn=VYN-OSX", "u=",
                                               "cid=5", "devbuild=0"}));
    EXPECT_EQ(Field(decoded, "block "), "E900000000000000");
    std::ifstream in(server_.Files()[0]);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(raw.substr(raw.find('\n') + 1), "data=6QAAAAAAAAA=");
}

TEST_F(ReporterTest, TheStackIsModuleRelativeAfterTheEntryOffset) {
    SetMainFunctionAddress(reinterpret_cast<const void*>(&ReportTestEntry));
    info_.status = std::string("\x01\x02\x03", 3);
    info_.kind = 2;
    info_.player = "Ann B";
    CallStackRecord stack;
    stack.count = 3;
    stack.addresses[0] = reinterpret_cast<uint64_t>(&ReportTestEntry) + 4;
    stack.addresses[1] = reinterpret_cast<uint64_t>(&::write) + 8;  // in libc
    stack.addresses[2] = 0x10;                                       // in no module
    ClientErrorReporter reporter(&info_);
    reporter.Report("boom \xE2\x82\xAC", &stack, 7);
    ASSERT_TRUE(server_.WaitForFiles(1));
    const std::vector<std::string> decoded = ReportServer::Decode(server_.Files()[0]);
    // The entry's offset in this program: its address as nm gives it, less the address readelf
    // gives the program's first loaded segment (0 for a position-independent executable, the
    // link-time base for a fixed-address one).
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> nm = Lines(Shell("nm '" + self + "' | grep ' ReportTestEntry$'"));
    ASSERT_EQ(nm.size(), 1u);
    const std::vector<std::string> load =
        Lines(Shell("readelf -lW '" + self + "' | awk '$1 == \"LOAD\" { print $3; exit }'"));
    ASSERT_EQ(load.size(), 1u);
    const uint64_t entry = std::stoull(nm[0].substr(0, nm[0].find(' ')), nullptr, 16) -
                           std::stoull(load[0], nullptr, 16);
    char hex[32];
    std::snprintf(hex, sizeof hex, "%lX", (unsigned long)entry);
    EXPECT_EQ(Field(decoded, "entry "), hex);
    EXPECT_EQ(Field(decoded, "text "), "626F6F6D2080");
    EXPECT_EQ(Field(decoded, "frames "), "3");
    EXPECT_EQ(Field(decoded, "pointer "), "8");
    std::vector<std::string> frames;
    for (const std::string& line : decoded) {
        if (line.rfind("frame ", 0) == 0) frames.push_back(line.substr(6));
    }
    const auto relative = [](uint64_t a) {
        char text[32];
        std::snprintf(text, sizeof text, "%lX", (unsigned long)(a - ModuleBase(a)));
        return std::string(text);
    };
    EXPECT_EQ(frames, (std::vector<std::string>{relative(stack.addresses[0]), relative(stack.addresses[1]), "10"}));
    EXPECT_EQ(Field(decoded, "end "), "0");
    EXPECT_EQ(Field(decoded, "status "), "010203");
    EXPECT_EQ(Field(decoded, "kind "), "2");
    EXPECT_EQ(Field(decoded, "query u="), "Ann B");
}

TEST_F(ReporterTest, EachDistinctErrorOnce) {
    // The hash is zlib's CRC-32 with the rotate rule, as the decoder's script computes it.
    const auto script = [](const std::string& hexText, const std::string& frames) {
        return std::stoul(Shell("python3 " MRV_REPORT_DECODE " hash '" + hexText + "' " + frames), nullptr, 16);
    };
    CallStackRecord a;
    a.count = 2;
    a.addresses[0] = 0x1000;
    a.addresses[1] = 0x2000;
    EXPECT_EQ(ClientErrorReporter::ReportHash("", &a), 0x2010u);
    EXPECT_EQ(ClientErrorReporter::ReportHash("", nullptr), 0u);
    CallStackRecord b = a;
    b.addresses[1] = 0x123456789ABCull;
    EXPECT_EQ(ClientErrorReporter::ReportHash("texture lost", &b), script("74657874757265206C6F7374", "1000 56789ABC"));
    EXPECT_EQ(ClientErrorReporter::ReportHash("texture lost", nullptr), script("74657874757265206C6F7374", ""));

    ClientErrorReporter reporter(&info_);
    reporter.Report("texture lost", &a, 7);
    reporter.Report("texture lost", &a, 7);
    reporter.Report("texture lost", &b, 7);
    // With flags 4 the stack counts for the hash but is not written.
    CallStackRecord c = a;
    c.addresses[0] = 0x3000;
    reporter.Report("texture lost", &c, 4);
    reporter.Report("texture lost", &c, 4);
    ASSERT_TRUE(server_.WaitForFiles(3));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(server_.Files().size(), 3u);
    // The transfers run side by side: the one without a stack is found by its frame count.
    std::vector<std::string> frameCounts;
    for (const std::string& file : server_.Files()) {
        const std::vector<std::string> decoded = ReportServer::Decode(file);
        frameCounts.push_back(Field(decoded, "frames ") + "/" + Field(decoded, "pointer "));
    }
    std::sort(frameCounts.begin(), frameCounts.end());
    EXPECT_EQ(frameCounts, (std::vector<std::string>{"0/<none>", "2/8", "2/8"}));
    EXPECT_TRUE(reporter.WasSent(ClientErrorReporter::ReportHash("texture lost", &c)));
    // The log line goes once per message.
    EXPECT_EQ(reporter.ReportedCount(), 1u);
}

TEST_F(ReporterTest, AReportWithoutAnAddressIsNotCountedAsSent) {
    ClientErrorReporter reporter(&info_);
    info_.base.clear();
    reporter.Report("early", nullptr, 7);
    EXPECT_FALSE(reporter.WasSent(ClientErrorReporter::ReportHash("early", nullptr)));
    info_.base = server_.Base();
    reporter.Report("early", nullptr, 7);
    EXPECT_TRUE(server_.WaitForFiles(1));
}

TEST_F(ReporterTest, NoSecretInTheStoredReport) {
    setenv("MV_ACCESS_TOKEN", "AccessSecret123", 1);
    setenv("MV_REFRESH_TOKEN", "RefreshSecret456", 1);
    ClientErrorReporter reporter(&info_);
    reporter.Report("login failed", nullptr, 7);
    ASSERT_TRUE(server_.WaitForFiles(1));
    std::ifstream in(server_.Files()[0]);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string decoded;
    for (const std::string& line : ReportServer::Decode(server_.Files()[0])) decoded += line + "\n";
    for (const std::string secret : {"AccessSecret123", "RefreshSecret456", "K3y-Secret-Token"}) {
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
        EXPECT_EQ(decoded.find(secret), std::string::npos) << secret;
    }
    unsetenv("MV_ACCESS_TOKEN");
    unsetenv("MV_REFRESH_TOKEN");
}

TEST(ReporterThreads, AReportDoesNotHoldTheReportingThread) {
    ReportServer server(5000);
    ASSERT_GT(server.Port(), 0);
    TestInfo info;
    info.base = server.Base();
    ClientErrorReporter reporter(&info);
    // The call comes back while the server still holds its answer: the transfer is in flight.
    reporter.Report("slow server", nullptr, 7);
    EXPECT_EQ(reporter.TransfersInFlight(), 1u);
    ASSERT_TRUE(server.WaitForFiles(1));
    reporter.WaitForTransfers(10000);
    EXPECT_EQ(reporter.TransfersInFlight(), 0u);
}

// The fixed answers, noting each thread that asks for one.
struct ThreadNotingInfo final : ClientInfo {
    std::string GetWebBaseUrl() const override { return Note(), fixed.GetWebBaseUrl(); }
    std::string GetClientToken() const override { return Note(), fixed.GetClientToken(); }
    std::string GetPlatformName() const override { return Note(), fixed.GetPlatformName(); }
    int32_t GetClientMode() const override { return Note(), fixed.GetClientMode(); }
    std::string GetPlayerName() const override { return Note(), fixed.GetPlayerName(); }
    int32_t GetClientModeCode() const override { return Note(), fixed.GetClientModeCode(); }
    void WriteStatusRecord(PacketT& out) const override {
        Note();
        fixed.WriteStatusRecord(out);
    }
    void Note() const {
        std::lock_guard<std::mutex> guard(lock);
        askers.push_back(std::this_thread::get_id());
    }
    size_t AskedBy(std::thread::id id) const {
        std::lock_guard<std::mutex> guard(lock);
        return size_t(std::count(askers.begin(), askers.end(), id));
    }
    TestInfo fixed;
    mutable std::mutex lock;
    mutable std::vector<std::thread::id> askers;
};

// A fatal report on another thread asks the application nothing while "Main" changes its
// answers: it sends what "Main" last published, and nothing before "Main" published.
TEST_F(ReporterTest, OffMainAReportSendsWhatMainLastPublished) {
    ThreadNotingInfo info;
    info.fixed.base = server_.Base();
    info.fixed.player = "Zo\xC3\xAB";
    info.fixed.status = std::string("\x01\x02\x03", 3);
    info.fixed.kind = 2;
    ClientErrorReporter reporter(&info);
    CallStackRecord stack;
    stack.count = 2;
    stack.addresses[0] = 0x10;
    stack.addresses[1] = 0x20;
    std::vector<std::thread::id> workers;
    const auto reportFromWorker = [&](const char* text) {
        const CrashException record(CrashException::FinishedText{}, stack, nullptr, 0, text);
        std::thread worker([&] { reporter.ReportRecord(record, nullptr, 7); });
        workers.push_back(worker.get_id());
        worker.join();  // the fatal road's transfer has ended
    };

    reportFromWorker("early");
    EXPECT_TRUE(server_.Files().empty());
    reporter.RefreshCrashValues();
    info.fixed.player = "Other";
    info.fixed.status = std::string("\x09\x08\x07\x06", 4);
    info.fixed.kind = 3;
    reportFromWorker("x");

    for (const std::thread::id id : workers) EXPECT_EQ(info.AskedBy(id), 0u);
    ASSERT_TRUE(server_.WaitForFiles(1));
    ASSERT_EQ(server_.Files().size(), 1u);
    const std::vector<std::string> decoded = ReportServer::Decode(server_.Files()[0]);
    EXPECT_EQ(Field(decoded, "text "), "78");
    EXPECT_EQ(Field(decoded, "frames "), "2");
    EXPECT_EQ(Field(decoded, "query u="), "5A6FEB");  // "Zoë" in code page 1252
    EXPECT_EQ(Field(decoded, "query vyn="), "VYN-OSX");
    EXPECT_EQ(Field(decoded, "query cid="), "5");
    EXPECT_EQ(Field(decoded, "status "), "010203");
    EXPECT_EQ(Field(decoded, "kind "), "2");
}

// A child with the crash handlers and the reporter behind the process's error reporter.
struct SpoolingReporter final : IErrorReporter {
    void ReportError(const CrashException& exception) override { reporter->ReportRecord(exception, nullptr, 7); }
    void ReportErrorObject(const std::exception&) override {}
    ClientErrorReporter* reporter = nullptr;
};

TEST_F(ReporterTest, ACrashIsSpooledByTheHandlerAndSentOnceByTheNextStart) {
    const std::string spool = server_.Folder() + "/spool";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ClientErrorReporter reporter(&info_);
        reporter.SetSpoolFolder(spool);
        SpoolingReporter forward;
        forward.reporter = &reporter;
        SetErrorReporter(&forward);
        InstallCrashSignalHandlers();
        ::raise(SIGSEGV);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(server_.Files().empty()) << "the handler sent it";
    size_t spooled = 0;
    for (const auto& entry : std::filesystem::directory_iterator(spool)) spooled += entry.is_regular_file();
    ASSERT_EQ(spooled, 1u);

    ClientErrorReporter next(&info_);
    next.SetSpoolFolder(spool);
    ASSERT_TRUE(server_.WaitForFiles(1));
    next.WaitForTransfers(5000);
    ClientErrorReporter third(&info_);
    third.SetSpoolFolder(spool);
    third.WaitForTransfers(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(server_.Files().size(), 1u);
    const std::vector<std::string> decoded = ReportServer::Decode(server_.Files()[0]);
    EXPECT_EQ(Field(decoded, "query c="), "921");
    EXPECT_EQ(Field(decoded, "query clientToken="), "");
    const std::string text = Field(decoded, "text ");
    std::string ascii;
    for (size_t i = 0; i + 1 < text.size(); i += 2) ascii += char(std::stoi(text.substr(i, 2), nullptr, 16));
    EXPECT_EQ(ascii, "Signal Segmentation fault (Invalid pointer access)");
    EXPECT_NE(Field(decoded, "frames "), "0");
    EXPECT_EQ(Field(decoded, "pointer "), "8");
}

}  // namespace
}  // namespace mrv
