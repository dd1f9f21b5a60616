// The built client started as a child process on the test display, as a user or the launcher
// starts it: with a launch link to the loopback web service (one fetch, the stages 2, 3 and 4,
// the accepted download in the settings file, the server addresses from the fetched
// configuration), with complete command-line parameters (no fetch), with a service that fails
// first or is newer than the client, without a usable key file, and under the fake launcher
// (with and without an installed window icon).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"

namespace mrv::test {
namespace {

const std::vector<std::string> kLaunchTemplate = {"param=35=http://127.0.0.1:${port}/", "param=27=1", "param=5=0",
                                                  "param=6=0", "param=25=4", "param=57=2500"};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Positions of the parts in the text, in order; false when one is missing or out of order.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos) return false;
        at += part.size();
    }
    return true;
}

class StartupProcess : public ClientProcessTest {
protected:
    std::vector<std::string> Env() const { return {home.Env(), KeyFileEnv(), "MRV_LOG=1"}; }
    std::string Link() const { return "tn-launch://127.0.0.1:" + std::to_string(web.port) + "/l=0/jav_config.ws"; }
    bool StartClient(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        if (env.empty()) env = Env();
        std::vector<std::string> argv = {MORVATH_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return client.Start(env, argv);
    }
    bool OutputHas(const std::string& part, int ms) {
        return WaitUntil([&] { return Has(client.Output(), part); }, ms);
    }
    int Stop() {
        kill(client.pid, SIGTERM);
        return client.Wait(30);
    }
    WebService web;
    Child client;
};

TEST_F(StartupProcess, ALaunchLinkFetchesTheConfigurationOnceAndWalksTheStages) {
    ASSERT_TRUE(web.Start(folder, kLaunchTemplate));
    ASSERT_TRUE(StartClient({Link()}));
    ASSERT_TRUE(OutputHas("Game started", 40000)) << client.Output();
    EXPECT_NE(WaitForWindow(client.pid, 20, "Thornvale"), 0u);
    EXPECT_EQ(web.Requests(), (std::vector<std::string>{"GET /l=0/jav_config.ws binaryType=3"}));
    const std::string out = client.Output();
    EXPECT_TRUE(InOrder(out, {"Start-up stage 2", "Launch configuration fetched", "Start-up stage 3",
                              "Start-up stage 4", "Game started"}))
        << out;
    // The addresses come from the fetched configuration (node 1 at the service's host).
    EXPECT_TRUE(Has(out, "Server selection: world 1 127.0.0.1:")) << out;
    EXPECT_TRUE(Has(out, "lobby 0 127.0.0.1:")) << out;  // environment 4 fills the empty hosts
    const std::string settings = home.path + "/Morvath/Thornvale/Settings.kcache";
    // The settings store writes on its own thread: the row is there soon, not at once.
    const auto accepted = [&] {
        return Shell("sqlite3 '" + settings +
                     "' \"SELECT CAST(DATA AS TEXT) FROM 'init' WHERE CAST(KEY AS TEXT)='acceptedDownloads'\" 2>&1");
    };
    EXPECT_TRUE(WaitUntil([&] { return accepted() == "1\n"; }, 15000)) << accepted();
    EXPECT_EQ(Stop(), 0) << client.Output();
}

// HOME unset and no entry for the user in the password database (a file bind-mounted over it in
// a mount namespace of the client's own): the client stops at once with a line, writing nothing.
TEST_F(StartupProcess, WithoutAHomeFolderTheClientStopsAtStartUpWithALine) {
    if (Shell("unshare -m true 2>&1 && echo ok") != "ok\n") GTEST_SKIP() << "needs a mount namespace of its own (root)";
    {
        std::ofstream(folder + "/passwd") << "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n";
        std::ofstream(folder + "/nsswitch.conf") << "passwd: files\ngroup: files\n";
    }
    const std::string script = "cd '" + folder + "' && mount --bind passwd /etc/passwd && "
                               "mount --bind nsswitch.conf /etc/nsswitch.conf && exec env -u HOME '" MORVATH_PATH "'";
    ASSERT_TRUE(client.Start({KeyFileEnv()}, {"/usr/bin/unshare", "-m", "/bin/sh", "-c", script}));
    const int status = client.Wait(30);
    const std::string out = client.Output();
    EXPECT_NE(status, -1) << out;
    EXPECT_NE(status, 0) << out;
    EXPECT_LT(status, 128) << out;
    EXPECT_TRUE(Has(out, "Start-up error: no home folder: HOME is not set and the password database names none")) << out;
    // Nothing landed below the current folder.
    EXPECT_EQ(Shell("ls '" + folder + "'"), "nsswitch.conf\npasswd\n");
}

// The X server of a running client ends: the client says so and stops with a failure status,
// neither crashing (no crash report) nor hanging.
TEST_F(StartupProcess, ALostDisplayStopsTheClientWithALineAndAFailure) {
    ASSERT_TRUE(web.Start(folder, kLaunchTemplate));
    // An X server of this test's own.
    const std::string started = Shell("Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>'" + folder +
                                      "/display' >/dev/null 2>&1 & echo $!");
    const pid_t server = pid_t(std::stol(started));
    ASSERT_GT(server, 0);
    std::string display;
    ASSERT_TRUE(WaitUntil([&] {
        std::ifstream in(folder + "/display");
        return bool(std::getline(in, display)) && !display.empty();
    }, 10000)) << "Xvfb did not start";
    const std::string url = "http://127.0.0.1:" + std::to_string(web.port) + "/";
    std::vector<std::string> env = Env();
    env.push_back("DISPLAY=:" + display);
    ASSERT_TRUE(StartClient({"35", url, "27", "1", "5", "0", "6", "0", "25", "4", "57", "2500"}, env));
    const bool up = OutputHas("Game started", 40000);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    ASSERT_TRUE(up) << client.Output();
    const auto lost = Clock::now();
    const int status = client.Wait(10);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost).count();
    const std::string out = client.Output();
    EXPECT_NE(status, -1) << "still running 10 s after the display went\n" << out;
    EXPECT_NE(status, 0) << out;
    EXPECT_LT(status, 128) << "ended by a signal\n" << out;
    EXPECT_LT(took, 10000);
    EXPECT_TRUE(Has(out, "The X display :" + display + " was lost (its connection broke); stopping")) << out;
    EXPECT_FALSE(Has(out, "callstack")) << out;
}

TEST_F(StartupProcess, CompleteCommandLineParametersMakeNoRequestAndStartInTheFirstTick) {
    ASSERT_TRUE(web.Start(folder, kLaunchTemplate));
    const std::string url = "http://127.0.0.1:" + std::to_string(web.port) + "/";
    ASSERT_TRUE(StartClient({"35", url, "27", "1", "5", "0", "6", "0", "25", "4", "57", "2500"}));
    ASSERT_TRUE(OutputHas("Game started", 40000)) << client.Output();
    EXPECT_NE(WaitForWindow(client.pid, 20, "Thornvale"), 0u) << "no window named Thornvale";
    const std::string out = client.Output();
    EXPECT_TRUE(InOrder(out, {"Start-up stage 2 (tick 0)", "Start-up stage 3 (tick 1)", "Start-up stage 4 (tick 1)",
                              "Game started"}))
        << out;
    EXPECT_FALSE(Has(out, "Launch configuration")) << out;
    EXPECT_TRUE(web.Requests().empty());
    EXPECT_EQ(Stop(), 0) << client.Output();
}

TEST_F(StartupProcess, AFailedFetchShowsStatusTwoAndIsRetriedAfterASecond) {
    ASSERT_TRUE(web.Start(folder, kLaunchTemplate, {"--status-first", "1", "503"}));
    ASSERT_TRUE(StartClient({Link()}));
    // Polled every millisecond, so each request is seen within a few milliseconds of its arrival.
    ASSERT_TRUE(WaitUntil([&] { return web.Requests().size() >= 1; }, 40000, 1)) << client.Output();
    const auto first = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return web.Requests().size() >= 2; }, 10000, 1)) << client.Output();
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - first).count();
    EXPECT_GT(gap, 1000 - 50) << "the retry came after " << gap << " ms";  // a late first poll shortens it
    ASSERT_TRUE(OutputHas("Game started", 10000)) << client.Output();
    EXPECT_TRUE(Has(client.Output(), "not fetched from http://127.0.0.1:")) << client.Output();
    EXPECT_TRUE(Has(client.Output(), "(status 503)")) << client.Output();
    EXPECT_EQ(web.Requests().size(), 2u);
    EXPECT_EQ(Stop(), 0) << client.Output();
}

TEST_F(StartupProcess, ANewerServerStopsTheFetchesAtTheLoadingScreen) {
    std::vector<std::string> lines = kLaunchTemplate;
    lines.push_back("server_version=922");
    ASSERT_TRUE(web.Start(folder, lines));
    ASSERT_TRUE(StartClient({Link()}));
    ASSERT_TRUE(OutputHas("newer than this client", 40000)) << client.Output();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(web.Requests().size(), 1u);
    EXPECT_FALSE(Has(client.Output(), "Game started"));
    EXPECT_FALSE(Has(client.Output(), "Start-up stage 3"));
    EXPECT_EQ(Stop(), 0) << client.Output();
}

TEST_F(StartupProcess, WithoutAUsableKeyFileTheClientStopsNamingIt) {
    const std::string missing = folder + "/missing-keys";
    const std::string noMaster = WriteKeysWithoutMasterIndex(folder);
    const std::string bad = folder + "/bad-keys";
    {
        std::ofstream out(bad);
        out << "# keys\nmaster_index_modulus=not-hex\n";
    }
    struct Case {
        std::string file, mention;
    } cases[] = {{missing, missing}, {noMaster, noMaster}, {bad, bad + ":2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Child child;
        ASSERT_TRUE(child.Start({home.Env(), "MRV_KEY_FILE=" + c.file}, {MORVATH_PATH, "tn-launch://127.0.0.1:9/l=0/x"}));
        const int code = child.Wait(30);
        EXPECT_NE(code, -1) << child.Output();
        EXPECT_NE(code, 0) << child.Output();
        EXPECT_TRUE(Has(child.Output(), "Start-up error: " + c.mention)) << child.Output();
    }
}

TEST_F(StartupProcess, UnderTheLauncherProgressThreeAndSixComeFirst) {
    FakeLauncher launcher;
    const std::string id = launcher.Start(folder, {"hello"}, 0x5A);
    ASSERT_FALSE(id.empty());
    const std::string& log = launcher.log;
    ASSERT_TRUE(StartClient({"35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4", "launcher", id}));
    ASSERT_TRUE(OutputHas("Game started", 40000)) << client.Output();
    ASSERT_TRUE(WaitUntil([&] { return Has(ReadFile(log), "client 13 1 40c00000"); }, 20000)) << ReadFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<std::string> progress;
    for (const std::string& line : ReadLines(log)) {
        if (line.rfind("client 13 ", 0) == 0) progress.push_back(line);
    }
    // Game start-up's own points follow (their test is with the servers).
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(progress.begin(), progress.begin() + 2),
              (std::vector<std::string>{"client 13 1 40400000", "client 13 1 40c00000"}));
    EXPECT_FALSE(Has(client.Output(), "Start-up stage"));  // no loading screen under the launcher
    EXPECT_NE(Stop(), -1) << client.Output();

    // A launcher whose pipes are not there fails the start at once.
    Child failing;
    ASSERT_TRUE(failing.Start(Env(), {MORVATH_PATH, "35", "http://127.0.0.1:9/", "27", "1", "launcher", "7FFFFFFFFFFFFFF5"}));
    const int code = failing.Wait(15);
    EXPECT_NE(code, -1) << failing.Output();
    EXPECT_NE(code, 0) << failing.Output();
    EXPECT_TRUE(Has(failing.Output(), "the launcher did not connect")) << failing.Output();
}

// A 16 x 8 RGBA PNG, top half opaque red and bottom half half-transparent blue, from python3's
// zlib (not our encoder).
bool WritePng(const std::string& path) {
    const std::string script =
        "import struct,sys,zlib\n"
        "w,h=16,8\n"
        "rows=b''.join(b'\\0'+(b'\\xff\\0\\0\\xff' if y<4 else b'\\0\\0\\xff\\x80')*w for y in range(h))\n"
        "c=lambda t,d:struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
        "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,6,0,0,0))"
        "+c(b'IDAT',zlib.compress(rows))+c(b'IEND',b''))\n";
    const std::string scriptPath = path + ".py";
    {
        std::ofstream out(scriptPath);
        out << script;
    }
    return std::system(("python3 '" + scriptPath + "' '" + path + "'").c_str()) == 0;
}

// The window's _NET_WM_ICON as the X server holds it (xprop), as numbers; empty when unset.
std::vector<unsigned long> WindowIcon(unsigned long window) {
    const std::string out = Shell("xprop -id " + std::to_string(window) + " -f _NET_WM_ICON 32c _NET_WM_ICON 2>&1");
    std::vector<unsigned long> values;
    const size_t eq = out.find(" = ");
    if (out.rfind("_NET_WM_ICON(CARDINAL)", 0) != 0 || eq == std::string::npos) return values;
    std::stringstream in(out.substr(eq + 3));
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
    return values;
}

TEST_F(StartupProcess, UnderTheLauncherTheWindowTakesTheInstalledIcon) {
    // Where the icon file goes: nowhere, beside the executable (a link to the built client in a
    // folder of its own), in the per-user data folder, or a file that is no PNG.
    enum Place { kNone, kBesideExecutable, kDataFolder, kNotAPng };
    struct Case {
        const char* name;
        Place place;
        bool icon;
    } cases[] = {{"none", kNone, false},
                 {"beside", kBesideExecutable, true},
                 {"data", kDataFolder, true},
                 {"bad", kNotAPng, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome caseHome;
        const std::string dataFolder = caseHome.path + "/Morvath";
        ASSERT_EQ(std::system(("mkdir -p '" + dataFolder + "'").c_str()), 0);
        std::string program = MORVATH_PATH;
        if (c.place == kBesideExecutable) {
            const std::string bin = caseHome.path + "/bin";
            program = bin + "/morvath";
            ASSERT_EQ(std::system(("mkdir -p '" + bin + "' && (ln '" + std::string(MORVATH_PATH) + "' '" + program +
                                   "' 2>/dev/null || cp '" + std::string(MORVATH_PATH) + "' '" + program + "')")
                                      .c_str()),
                      0);
            ASSERT_TRUE(WritePng(bin + "/Thornvale.png"));
        } else if (c.place == kDataFolder) {
            ASSERT_TRUE(WritePng(dataFolder + "/Thornvale.png"));
        } else if (c.place == kNotAPng) {
            std::ofstream(dataFolder + "/Thornvale.png") << "not a picture";
        }
        FakeLauncher launcher;
        const std::string id = launcher.Start(folder, {"hello"}, 0x5A);
        ASSERT_FALSE(id.empty());
        Child child;
        ASSERT_TRUE(child.Start({caseHome.Env(), KeyFileEnv(), "MRV_LOG=1"},
                                {program, "35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4",
                                 "launcher", id}));
        ASSERT_TRUE(WaitUntil([&] { return Has(child.Output(), "Game started"); }, 40000)) << child.Output();
        const unsigned long window = WaitForWindow(child.pid, 20, "Thornvale");
        ASSERT_NE(window, 0u) << child.Output();
        // Width, height, then ARGB pixels row by row from the top. Without an icon of the
        // client's the window manager may show one of its own: it is not the test picture.
        const auto isTestPicture = [](const std::vector<unsigned long>& icon) {
            return icon.size() >= 2 && icon[0] == 16 && icon[1] == 8;
        };
        if (!c.icon) {
            const std::vector<unsigned long> icon = WindowIcon(window);
            EXPECT_FALSE(isTestPicture(icon));
            EXPECT_FALSE(Has(child.Output(), "Window icon from ")) << child.Output();
            if (c.place == kNotAPng) {
                EXPECT_TRUE(Has(child.Output(), "is not a usable PNG image")) << child.Output();
            }
        } else {
            std::vector<unsigned long> icon;
            EXPECT_TRUE(WaitUntil([&] { return isTestPicture(icon = WindowIcon(window)); }, 20000)) << icon.size();
            ASSERT_EQ(icon.size(), 2u + 16 * 8) << child.Output();
            EXPECT_EQ(icon[2], 0xFFFF0000u);               // top-left: opaque red
            EXPECT_EQ(icon[2 + 16 * 4 - 1], 0xFFFF0000u);  // last pixel of the red half
            EXPECT_EQ(icon[2 + 16 * 4], 0x800000FFu);      // first of the blue half
            EXPECT_EQ(icon.back(), 0x800000FFu);
            EXPECT_TRUE(Has(child.Output(), "Window icon from " + (c.place == kDataFolder ? dataFolder : caseHome.path + "/bin") +
                                                "/Thornvale.png"))
                << child.Output();
        }
        kill(child.pid, SIGTERM);
        EXPECT_NE(child.Wait(30), -1) << child.Output();
    }
}

}  // namespace
}  // namespace mrv::test
