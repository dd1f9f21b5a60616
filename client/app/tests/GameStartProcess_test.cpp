// The built client started as a child process on the test display with the loopback content
// and game servers: under the fake launcher the game start reports each of its progress points
// once, in order, starts its named threads, opens the player settings table and opens the
// content session with the launch key and language. And scripts/run.sh run as a user runs it:
// the client reaches the login screen after its definitions came from the content server with
// no record, group or file of the standard set refused, cut or missing in its log, a
// close request ends it, and the three servers it started are gone. With the content server
// holding an archive-2 group the definitions wait for, the loading screen stays up: a capture of
// the window shows its bar and its line where loading_capture.py and text_expected.py put them,
// and the release lets the client on to the login screen.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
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

class GameStartProcess : public ClientProcessTest {};

using Rgb = std::array<int, 3>;

// An xwd capture's pixels with the bar's edges loading_capture.py computed for its size.
struct LoadingCapture {
    int width = 0, height = 0;
    int x0 = 0, x1 = 0, top = 0, bottom = 0, xfill = 0;
    std::string pixels;
    bool ok = false;
    Rgb At(int x, int y) const {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return {uint8_t(pixels[i]), uint8_t(pixels[i + 1]), uint8_t(pixels[i + 2])};
    }
};

LoadingCapture ReadCapture(const std::string& dir, const std::string& fill) {
    LoadingCapture c;
    const std::string script = std::string(MRV_SOURCE_DIR) + "/client/app/tests/loading_capture.py";
    if (std::system(("/usr/bin/python3 -B '" + script + "' '" + dir + "/window.xwd' " + fill + " '" + dir +
                     "/window.rgb' '" + dir + "/bar.txt'").c_str()) != 0) {
        return c;
    }
    std::ifstream(dir + "/bar.txt") >> c.width >> c.height >> c.x0 >> c.x1 >> c.top >> c.bottom >> c.xfill;
    c.pixels = ReadFile(dir + "/window.rgb");
    c.ok = c.width > 0 && c.height > 0 && c.pixels.size() == size_t(c.width) * size_t(c.height) * 3;
    return c;
}

TEST_F(GameStartProcess, WhileAGroupIsHeldTheLoadingScreenShowsItsSplashAndBar) {
    const std::string runFolder = folder + "/run";
    Child run;
    ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + runFolder, std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR,
                           "MRV_LOG=1", "MRV_CONTENTSERVER_OPTIONS=--hold 2/1"},
                          {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
    // A failed assertion still stops the script, which stops its servers.
    const std::unique_ptr<Child, void (*)(Child*)> stopper(&run, [](Child* c) {
        if (c->pid > 0) {
            kill(c->pid, SIGTERM);
            (void)c->Wait(60);
        }
    });
    const std::string serverLog = runFolder + "/logs/contentserver.log";
    ASSERT_TRUE(WaitUntil([&] { return Has(ReadFile(serverLog), "fault hold 2/1"); }, 180000)) << run.Output();
    const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
    ASSERT_FALSE(clientPid.empty()) << Shell("ps -ef --forest | tail -20");
    const unsigned long window = WaitForWindow(pid_t(std::stoi(clientPid)), 20);
    ASSERT_NE(window, 0u);

    // The bar's last settled fill, unchanged across the capture.
    static const std::regex kSettled("Loading screen bar settled at ([0-9.]+) \\((\\d+)%\\)");
    const auto lastSettled = [&] {
        std::string last;
        const std::string out = run.Output();
        for (std::sregex_iterator it(out.begin(), out.end(), kSettled), end; it != end; ++it) last = (*it)[0].str();
        return last;
    };
    std::string settled;
    bool captured = false;
    for (int attempt = 0; attempt < 10 && !captured; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        settled = lastSettled();
        if (settled.empty()) continue;
        Shell("xwd -silent -id " + std::to_string(window) + " -out '" + folder + "/window.xwd'");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        captured = lastSettled() == settled;
    }
    ASSERT_TRUE(captured) << run.Output();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(settled, m, kSettled));
    const std::string fill = m[1].str();
    // Still loading: the held group keeps the client before its login screen.
    EXPECT_FALSE(Has(run.Output(), "Main state 0 -> 1")) << run.Output();
    EXPECT_GT(std::stod(fill), 0.0);
    EXPECT_LT(std::stod(fill), 1.0);

    const LoadingCapture c = ReadCapture(folder, fill);
    ASSERT_TRUE(c.ok) << Shell("ls -l '" + folder + "'");
    ASSERT_TRUE(c.x0 > 2 && c.x1 + 2 < c.width && c.top > 2 && c.bottom + 2 < c.height) << c.width << "x" << c.height;
    // The splash image under its frame picture, as splash_expected.py predicts from our pictures
    // for this window: the track right of the settled fill (+2 px), the background beside and
    // below the bar, each within 3 levels. On the fill (its highlight's phase is not known
    // here) the red stays that of the fill colour under the frame's translucent band.
    const std::string model = "/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) +
                              "/client/ui/tests/splash_expected.py' window '" + MRV_BUILD_DIR + "/client/ui/splash' " +
                              std::to_string(c.width) + " " + std::to_string(c.height) + " ";
    const auto expectAt = [&](int x, int y) {
        const std::string out = Shell(model + std::to_string(x) + " " + std::to_string(y) + " " + fill);
        Rgb want{-1, -1, -1};
        std::istringstream(out) >> want[0] >> want[1] >> want[2];
        const Rgb got = c.At(x, y);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i], want[i], 3) << "(" << x << ", " << y << ") channel " << i << ": " << out;
        }
    };
    const int middle = (c.top + c.bottom) / 2;
    for (int x : {c.xfill + 3, (c.xfill + c.x1) / 2, c.x1 - 3}) {
        if (x > c.xfill + 2 && x < c.x1 - 1) expectAt(x, middle);
    }
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {40, 40}, {c.width - 40, c.height - 40}, {c.x0 / 2, middle}, {c.width / 2, c.bottom + 40}}) {
        expectAt(x, y);
    }
    for (int x = c.x0 + 4; x < c.xfill - 3; x += 17) {
        EXPECT_GE(c.At(x, middle)[0], 170) << x << "," << middle;
    }

    // The release lets loading finish: the login screen follows; a close request ends it.
    const std::string serverPid = Shell("pgrep -P " + std::to_string(run.pid) + " -f mrv_contentserver");
    ASSERT_FALSE(serverPid.empty()) << Shell("ps -ef --forest | tail -20");
    kill(pid_t(std::stoi(serverPid)), SIGUSR1);
    EXPECT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 60000)) << run.Output();
    Shell("wmctrl -i -c " + std::to_string(window));
    EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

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
