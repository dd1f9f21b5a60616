// The built client started as a child process on the test display with the loopback content
// and game servers: under the fake launcher the game start reports each of its progress points
// once, in order, starts its named threads, opens the player settings table and opens the
// content session with the launch key and language. And scripts/run.sh run as a user runs it:
// the client reaches the login screen after its definitions came from the content server with
// no record, group or file of the standard set refused, cut or missing in its log, a
// close request ends it, and the three servers it started are gone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/protocol/tests/GameServerProcess.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lines of a client log that report a record, group or file it refused, found cut, could
// not load or did not find.
std::vector<std::string> UnloadedContentLines(const std::string& log) {
    static const std::regex kUnloaded("\\b(refused|cut)\\b|not loaded|has no usable file|has no file 0");
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, kUnloaded)) found.push_back(line);
    }
    return found;
}

// The names the system holds for the process's threads.
std::multiset<std::string> ThreadNames(pid_t pid) {
    std::multiset<std::string> names;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::string name = ReadFile(folder + "/" + entry->d_name + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        names.insert(name);
    }
    closedir(dir);
    return names;
}

// True when nothing listens on the loopback port.
bool Refused(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(fd);
    return rc != 0 && error == ECONNREFUSED;
}

class GameStartProcess : public ClientProcessTest {};

TEST_F(GameStartProcess, UnderTheLauncherEachPointIsReportedOnceAndTheContentSessionOpens) {
    ContentServerProcess content;
    ASSERT_TRUE(content.Start({"--key", "RUNKEY"}));
    GameServerProcess game;
    ASSERT_TRUE(game.Start(""));
    FakeLauncher launcher;
    const std::string id = launcher.Start(folder, {"hello"}, 0x33);
    ASSERT_FALSE(id.empty());

    Child client;
    ASSERT_TRUE(client.Start({home.Env(), std::string("MRV_KEY_FILE=") + MRV_CONTENT_KEYS_DIR + "/keys", "MRV_LOG=1"},
                             LoopbackLauncherArgs(content, game, id)));
    ASSERT_TRUE(WaitUntil([&] { return Has(client.Output(), "Game started"); }, 60000)) << client.Output();

    // Message 13: the game start's points each once, in order, after Init's 3 and the start-up
    // step's 6 (the client tick's own figures come later, from 26 on).
    const std::vector<std::string> points = {"40e00000", "41200000", "41300000", "41400000", "41700000", "41800000",
                                             "41880000", "41900000", "41a80000", "41c00000", "41c80000"};
    ASSERT_TRUE(WaitUntil([&] { return Has(ReadFile(launcher.log), "client 13 1 41c80000"); }, 10000))
        << ReadFile(launcher.log);
    std::vector<std::string> seen;
    for (const std::string& line : ReadLines(launcher.log)) {
        if (line.rfind("client 13 1 ", 0) != 0) continue;
        const std::string value = line.substr(12);
        for (const std::string& p : points) {
            if (value == p) seen.push_back(value);
        }
    }
    EXPECT_EQ(seen, points) << ReadFile(launcher.log);

    // The content worker, six asset workers and the renderer's immediate pool.
    const unsigned hardware = std::thread::hardware_concurrency();
    const size_t immediate = std::max<size_t>(2, hardware / 2);
    std::multiset<std::string> names;
    EXPECT_TRUE(WaitUntil([&] {
        names = ThreadNames(client.pid);
        // Threads the worker starts itself carry its name too.
        bool all = names.count("Kv5WorkerThread") >= 1;
        for (int i = 0; i < 6; ++i) all = all && names.count("AssetWorker-" + std::to_string(i)) == 1;
        for (size_t i = 0; i < immediate; ++i) all = all && names.count("ImmediateTP-" + std::to_string(i)) == 1;
        return all && names.count("ImmediateTP-" + std::to_string(immediate)) == 0 &&
               names.count("AssetWorker-6") == 0;
    }, 10000)) << ::testing::PrintToString(names);

    // The player settings table in the per-user store.
    const std::string settings = home.path + "/Morvath/Thornvale/Settings.kcache";
    EXPECT_TRUE(WaitUntil([&] {
        return Shell("sqlite3 '" + settings + "' \"SELECT name FROM sqlite_master WHERE type='table' AND "
                     "name='player'\" 2>/dev/null") == "player\n";
    }, 20000)) << Shell("sqlite3 '" + settings + "' .tables 2>&1");

    // The content session opened with the launch key and the language.
    const std::string handshake = "handshake 0F100000039900000001" "52554E4B4559" "0000";
    EXPECT_TRUE(content.WaitLog(handshake, 1, 30000)) << ::testing::PrintToString(content.LogLines());
    kill(client.pid, SIGTERM);
    EXPECT_NE(client.Wait(60), -1) << client.Output();
}

TEST_F(GameStartProcess, TheRunScriptReachesTheLoginScreenAndItsServersEndWithTheClient) {
    const std::string runFolder = folder + "/run";
    // A desktop's close request, then Ctrl-C at the terminal (SIGINT to the script's group);
    // the second run finds the keys and the content made by the first.
    for (const bool closeRequest : {true, false}) {
        SCOPED_TRACE(closeRequest ? "close request" : "Ctrl-C");
        Child run;
        ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + runFolder, std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR,
                               "MRV_LOG=1"},
                              {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
        // Keys (a 4096-bit pair among them) and the content set are made first.
        ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) << run.Output();
        const std::string out = run.Output();
        EXPECT_LT(out.find("Main state 0 -> 1"), out.find("Main state 1 -> 10")) << out;
        // The start-up jobs found every record, group and file they read in the standard set.
        const std::vector<std::string> unloaded = UnloadedContentLines(out);
        EXPECT_TRUE(unloaded.empty()) << unloaded.size() << " lines:\n" << ::testing::PrintToString(unloaded);
        // The definitions came from the content server (the session and its replies are
        // logged); the second run reads them from its disk cache.
        const std::vector<std::string> contentLog = ReadLines(runFolder + "/logs/contentserver.log");
        size_t replies = 0;
        bool opened = false;
        for (const std::string& line : contentLog) {
            replies += line.rfind("reply ", 0) == 0 && line.rfind("reply 255/", 0) != 0 ? 1 : 0;
            opened |= line.rfind("handshake ", 0) == 0;
        }
        EXPECT_TRUE(opened);
        if (closeRequest) {
            EXPECT_GT(replies, 0u) << contentLog.size();
        }

        std::smatch m;
        const std::regex ports(
            "run.sh: web 127.0.0.1:(\\d+); content tcp=(\\d+) plain=(\\d+) http=(\\d+); game lobby (\\d+)/(\\d+) "
            "world (\\d+)/(\\d+);");
        ASSERT_TRUE(std::regex_search(out, m, ports)) << out;
        std::vector<int> open;
        for (size_t i = 1; i < m.size(); ++i) open.push_back(std::stoi(m[i].str()));
        EXPECT_FALSE(Refused(open[0]));

        if (closeRequest) {
            const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
            ASSERT_FALSE(clientPid.empty()) << Shell("ps -ef --forest | tail -20");
            const unsigned long window = WaitForWindow(pid_t(std::stoi(clientPid)), 20);
            ASSERT_NE(window, 0u);
            Shell("wmctrl -i -c " + std::to_string(window));
        } else {
            kill(-run.pid, SIGINT);
        }
        EXPECT_EQ(run.Wait(60), 0) << run.Output();
        for (int port : open) {
            EXPECT_TRUE(Refused(port)) << port;
        }
    }
}

}  // namespace
}  // namespace mrv::test
