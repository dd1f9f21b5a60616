// scripts/run.sh run as a user runs it, into the standard world, under a private D-Bus session
// with an unlocked gnome-keyring: the direct login's account name put into the settings file
// with sqlite3 and its password into the keyring with secret-tool, the run script's servers and
// client on the test display, Shift + Option + the console key typed with xdotool; the client enters the
// world of the world-entry script, a capture of its window shows the ground's colours at its
// check points, a close request ends it with status 0, and the servers it started are gone.
// Then the login by hand: xdotool clicks the login screen's fields, types the name and the
// password and clicks the login button; captures of the window are checked against what
// interface_capture.py works out from the interfaces' description (colours at points, text ink
// inside the boxes of the texts); the world follows with the main interface's panel over it
// (the panel, the player's name and the logout button checked in both runs), its tools panel
// (the hover text of the option button, the hook and the key bound at run time, the chat input,
// the drop-down, the sub-interface), and the logout button brings the login screen back. A refused login shows its code and keeps the typed texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"
#include "storage/tests/KeyringSession.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Python(const std::string& script, const std::string& args)
{
    return Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) + script + "' " + args + "; echo status $?");
}

// The checks of a state (interface_capture.py) against captures of the window, taken every
// pauseMs until one passes or attempts run out; the last check's output.
std::string CheckInterfaces(const std::string& folder, const std::string& window, const std::string& state,
                            int attempts, int pauseMs = 500)
{
    const std::string checks = folder + "/" + state + ".txt";
    Python("/client/app/tests/interface_capture.py", "points " + state + " '" + checks + "'");
    std::string out;
    for (int i = 0; i < attempts && !Has(out, "status 0"); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        Shell("xwd -silent -id " + window + " -out '" + folder + "/" + state + ".xwd'");
        out = Python("/client/app/tests/interface_capture.py", "check '" + folder + "/" + state + ".xwd' '" + checks + "'");
    }
    return out;
}

// The run script with the game server checking the login's user and password (--login-expect)
// against its account table (--accounts, one line), the login's reply held 2 s; the client's
// window once the login screen is up.
class HandLogin {
public:
    HandLogin(const std::string& folder, const std::string& homeEnv, const std::string& account)
        : m_folder(folder)
    {
        std::system(("mkdir -p '" + folder + "'").c_str());
        WriteText(folder + "/expect.json",
                  "{\"user\": \"ada\", \"password\": \"secret\", \"only\": [\"password\", \"user name\"]}\n");
        WriteText(folder + "/accounts", account + "\n");
        m_started = m_run.Start(
            {homeEnv, "MRV_RUN_DIR=" + folder + "/run", std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR, "MRV_LOG=1",
             "MRV_GAMESERVER_OPTIONS=--login-expect " + folder + "/expect.json --accounts " + folder + "/accounts",
             "MRV_WORLD_ENTRY_OPTIONS=--hold 2000 --account-reply"},
            {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"});
    }

    // The login screen reached and the window found.
    ::testing::AssertionResult Ready()
    {
        if (!m_started) return ::testing::AssertionFailure() << "run.sh did not start";
        if (!WaitUntil([&] { return Has(m_run.Output(), "Main state 1 -> 10"); }, 180000)) {
            return ::testing::AssertionFailure() << m_run.Output();
        }
        const std::string pid = Shell("pgrep -P " + std::to_string(m_run.pid) + " -x morvath");
        if (pid.empty()) return ::testing::AssertionFailure() << "no client";
        m_window = WaitForWindow(pid_t(std::stoi(pid)), 20);
        if (m_window == 0) return ::testing::AssertionFailure() << "no window";
        Shell("xdotool windowactivate --sync " + Id() + " 2>/dev/null");
        return ::testing::AssertionSuccess();
    }

    std::string Id() const { return std::to_string(m_window); }
    Child& Run() { return m_run; }
    std::string GameLog() const { return ReadFile(m_folder + "/run/logs/gameserver.log"); }

    void Click(int x, int y, const std::string& text = "") { ClickWindow(Id(), x, y, text); }

    // The checks of a state (interface_capture.py) against captures, taken every pauseMs until
    // one passes or attempts run out; the last check's output.
    std::string Check(const std::string& state, int attempts, int pauseMs = 500)
    {
        return CheckInterfaces(m_folder, Id(), state, attempts, pauseMs);
    }

    // The pointer to (x, y) of the client area.
    void Move(int x, int y)
    {
        Shell("xdotool mousemove --window " + Id() + " " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    void Close() { Shell("wmctrl -i -c " + Id()); }

private:
    static void WriteText(const std::string& path, const std::string& text)
    {
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
    }

    std::string m_folder;
    Child m_run;
    bool m_started = false;
    unsigned long m_window = 0;
};

// Where the login screen's parts are (the layout of interfaces.py at 1280 x 720): the name and
// password fields' and the login button's centres, and the logout button's in the main interface.
constexpr int kNameX = 640, kNameY = 276, kPasswordY = 326, kButtonY = 390, kLogoutX = 1204, kLogoutY = 690;
// The tools panel's lantern and bell buttons' centres.
constexpr int kLanternX = 88, kBellX = 220, kToolsButtonY = 216;

class StandardWorldProcess : public DirectLoginAccountTest {};

TEST_F(StandardWorldProcess, TheRunScriptsWorldServerTakesTheDirectLoginIntoTheWorld)
{
    const std::string runFolder = folder + "/run";
    Child run;
    ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + runFolder, std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR,
                           "MRV_LOG=1"},
                          {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
    ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) << run.Output();
    std::smatch m;
    const std::string out = run.Output();
    const std::regex ports(
        "run.sh: web 127.0.0.1:(\\d+); content tcp=(\\d+) plain=(\\d+) http=(\\d+); game lobby (\\d+)/(\\d+) "
        "world (\\d+)/(\\d+);");
    ASSERT_TRUE(std::regex_search(out, m, ports)) << out;
    std::vector<int> open;
    for (size_t i = 1; i < m.size(); ++i) open.push_back(std::stoi(m[i].str()));

    const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
    ASSERT_FALSE(clientPid.empty()) << Shell("ps -ef --forest | tail -20");
    const unsigned long window = WaitForWindow(pid_t(std::stoi(clientPid)), 20);
    ASSERT_NE(window, 0u);
    // The password from the keyring; the world login accepted, the region in: the world.
    ASSERT_TRUE(DirectLoginIntoTheWorld(run, std::to_string(window)));
    const std::string log = ReadFile(runFolder + "/logs/gameserver.log");
    // The client takes either of the world address's two ports; both run the world-entry script:
    // the login opened with the login key, then the region, the player update, the world-ready
    // packet and the two camera packets.
    const std::regex entered("world(-second)? login key [0-9 ]+\n(.*\n)*world(-second)? sent 64 \\d+\n"
                             "world(-second)? sent 36 \\d+\nworld(-second)? sent 130 0\n"
                             "world(-second)? sent 116 6\nworld(-second)? sent 22 6\n");
    EXPECT_TRUE(std::regex_search(log, entered)) << log;

    // The drawn world: the client area (xwininfo) captured with xwd, checked at the points
    // project.py works out (world_capture.py: ground blocks, the raised block, the scenery boxes
    // and the local player, their colours through the tone mapping at the adapted luminance that
    // fits the capture best) that lie outside the main interface's panel; captured again every 2 s
    // for up to 60 s while the camera arrives and the square lighting settles.
    const std::string info = Shell("xwininfo -id " + std::to_string(window));
    EXPECT_TRUE(Has(info, "Width: 1280") && Has(info, "Height: 720")) << info;
    const std::string points = folder + "/points.txt", outside = folder + "/outside.txt";
    ASSERT_TRUE(Has(Python("/tools/contentpack/world/project.py", "'" + points + "'"), "status 0"));
    ASSERT_TRUE(Has(Python("/client/app/tests/interface_capture.py", "outside '" + points + "' '" + outside + "'"),
                    "status 0"));
    const std::string kept = ReadFile(outside);
    size_t want = 0;
    for (size_t at = kept.find("point "); at != std::string::npos; at = kept.find("point ", at + 1)) ++want;
    EXPECT_GT(want, 10u) << kept;
    std::string checked;
    for (int attempt = 0; attempt < 30 && !Has(checked, "status 0"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Shell("xwd -silent -id " + std::to_string(window) + " -out '" + folder + "/window.xwd'");
        checked = Python("/client/app/tests/world_capture.py", "'" + folder + "/window.xwd' '" + outside + "'");
    }
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    size_t passed = 0;
    for (size_t at = checked.find("ok  "); at != std::string::npos; at = checked.find("ok  ", at + 1)) ++passed;
    EXPECT_EQ(passed, want) << checked;
    // The main interface's panel, the player's name and the logout button over the world: the
    // world is drawn by the interface's world-view component, under the components after it.
    const std::string main = CheckInterfaces(folder, std::to_string(window), "main", 20);
    EXPECT_TRUE(Has(main, "status 0")) << main;

    Shell("wmctrl -i -c " + std::to_string(window));
    EXPECT_EQ(run.Wait(60), 0) << run.Output();
    for (int port : open) {
        EXPECT_TRUE(Refused(port)) << port;
    }
}

TEST_F(StandardWorldProcess, TheLoginScreenTakesTheNameAndPasswordTypedIntoItAndItsLogoutComesBackToIt)
{
    HandLogin login(folder + "/hand", home.Env(), "ada secret ok");
    ASSERT_TRUE(login.Ready());
    // The drawn login screen: the backdrop, the fields, the button and the title's ink.
    std::string checked = login.Check("login", 40);
    ASSERT_TRUE(Has(checked, "status 0")) << checked;

    login.Click(kNameX, kNameY, "ada");
    login.Click(kNameX, kPasswordY, "secret");
    // The name's letters in its box; the password as six "*" in theirs, none down to the
    // letters' baseline.
    checked = login.Check("typed", 10);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;

    login.Click(kNameX, kButtonY);
    // The game server holds the reply 2 s: "Connecting..." meanwhile.
    checked = login.Check("connecting", 6, 100);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    ASSERT_TRUE(WaitUntil([&] { return Has(login.Run().Output(), "Main state 10 -> 30"); }, 60000))
        << login.Run().Output();
    const std::string log = login.GameLog();
    EXPECT_TRUE(std::regex_search(log, std::regex("world(-second)? login 16 ok \\d+\n"))) << log;
    EXPECT_TRUE(Has(log, "account ada accepted")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("world(-second)? sent 87 \\d+\n"))) << log;

    // The world: the check points outside the main interface's panel.
    const std::string points = folder + "/points.txt", outside = folder + "/outside.txt";
    ASSERT_TRUE(Has(Python("/tools/contentpack/world/project.py", "'" + points + "'"), "status 0"));
    ASSERT_TRUE(Has(Python("/client/app/tests/interface_capture.py", "outside '" + points + "' '" + outside + "'"),
                    "status 0"));
    const std::string kept = ReadFile(outside);
    size_t want = 0;
    for (size_t at = kept.find("point "); at != std::string::npos; at = kept.find("point ", at + 1)) ++want;
    EXPECT_GT(want, 10u) << kept;
    std::string world;
    for (int attempt = 0; attempt < 30 && !Has(world, "status 0"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        Shell("xwd -silent -id " + login.Id() + " -out '" + folder + "/world.xwd'");
        world = Python("/client/app/tests/world_capture.py", "'" + folder + "/world.xwd' '" + outside + "'");
    }
    EXPECT_TRUE(Has(world, "status 0")) << world;
    // The panel with the player's name and the logout button, over the world.
    checked = login.Check("main", 20);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;

    // The tools panel as its load hook left it: the drop-down filled from the enumeration with
    // its first entry shown, the satchel sub-interface drawn in its container.
    checked = login.Check("tools", 20);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    // The load hook focused the chat input: typed letters land in it.
    Shell("xdotool type --delay 60 hello");
    checked = login.Check("chat", 10);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    // The pointer on the lantern: the option menu's default entry for it in the hover text.
    login.Move(kLanternX, kToolsButtonY);
    checked = login.Check("hover", 10);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    // The bell's release hook, bound at run time, writes its arguments into the bell text; the
    // press on the button also takes the keyboard focus from the chat input.
    login.Click(kBellX, kToolsButtonY);
    checked = login.Check("bell", 10);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    // The key bound at run time performs the lantern's second option: its packet at the server.
    const std::string packet = Python("/client/app/tests/interface_capture.py", "packet");
    const std::string optionLine = packet.substr(0, packet.find('\n'));
    ASSERT_TRUE(Has(packet, "status 0") && Has(optionLine, "recv 43 8 ")) << packet;
    Shell("xdotool key d");
    EXPECT_TRUE(WaitUntil([&] { return Has(login.GameLog(), optionLine); }, 10000)) << optionLine << "\n" << login.GameLog();

    // Logout: the login screen again.
    login.Click(kLogoutX, kLogoutY);
    ASSERT_TRUE(WaitUntil([&] { return Has(login.Run().Output(), "Main state 30 -> 10"); }, 20000))
        << login.Run().Output();
    checked = login.Check("login", 40);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;

    login.Close();
    EXPECT_EQ(login.Run().Wait(60), 0) << login.Run().Output();
}

TEST_F(StandardWorldProcess, ARefusedLoginShowsItsCodeAndTheFieldsKeepTheirTexts)
{
    HandLogin login(folder + "/refused", home.Env(), "ada secret banned");
    ASSERT_TRUE(login.Ready());
    std::string checked = login.Check("login", 40);
    ASSERT_TRUE(Has(checked, "status 0")) << checked;
    login.Click(kNameX, kNameY, "ada");
    login.Click(kNameX, kPasswordY, "secret");
    login.Click(kNameX, kButtonY);
    // The banned account's refusal (code 4) after the held reply; the typed texts stay.
    checked = login.Check("refused", 30);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    // The server logs the refusal after sending it (bounded wait).
    EXPECT_TRUE(WaitUntil([&] { return Has(login.GameLog(), "account ada refused 4"); }, 10000)) << login.GameLog();
    EXPECT_FALSE(Has(login.Run().Output(), "Main state 10 -> 30")) << login.Run().Output();
    login.Close();
    EXPECT_EQ(login.Run().Wait(60), 0) << login.Run().Output();
}

}  // namespace
}  // namespace mrv::test

int main(int argc, char** argv) { return mrv::testing::RunTestsInKeyringSession(argc, argv); }
