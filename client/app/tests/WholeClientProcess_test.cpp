// The whole client as a player meets it: scripts/run.sh run as a user runs it, the client on
// SDL's "disk" audio driver, driven only from outside (xdotool keys and clicks, xwd captures read
// by Python, the audio file read by Python, the servers' logs). The login screen's music matches
// oggdec's decode of the track the content set serves at the login-music bus's gain; the name
// typed where the focus starts, Tab, the password and Enter log in; the world and the main
// interface are drawn, a chat line entered shows in the chat panel and reaches the world server, a sound the world server
// plays reaches the audio file; the logout button brings the login screen back, a close request
// ends the client with status 0 and a second run starts from the disk cache. The console opens with its key over the login screen, shows its
// prompt, runs a command of its list, prints the unknown command's line and closes. With two
// content groups held one after the other, the loading screen's bar is longer at the second hold
// than at the first.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/app/tests/ClientProcessSupport.h"
#include "client/app/tests/StartupTestSupport.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Python(const std::string& script, const std::string& args)
{
    return Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) + script + "' " + args + " 2>&1; echo status $?");
}

long long FileBytes(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

constexpr long long kBytesPerSecond = 44100 * 4;
constexpr int kDefaultLoginMusicVolume = 127;
// The standard effect the world server plays (two tones, one a channel).
constexpr int kWorldSound = 2;
// The logout button's centre in the main interface (interfaces.py at 1280 x 720).
constexpr int kLogoutX = 1204, kLogoutY = 690;
// The chat line typed (without a "d": outside the input that key performs the lantern's option).
constexpr const char* kChatLine = "hello all";

// One scripts/run.sh run under the test's HOME and run folder, its game server checking the
// world login's name and password ("ada", "secret") against its account table, with extra
// environment; the client's window once the login screen is up.
class RunScript {
public:
    RunScript(const std::string& folder, const std::string& homeEnv, const std::vector<std::string>& extra)
        : m_folder(folder)
    {
        WriteText(folder + "/expect.json",
                  "{\"user\": \"ada\", \"password\": \"secret\", \"only\": [\"password\", \"user name\"]}\n");
        WriteText(folder + "/accounts", "ada secret ok\n");
        std::vector<std::string> env = {homeEnv, "MRV_RUN_DIR=" + folder + "/run",
                                        std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR, "MRV_LOG=1",
                                        "MRV_GAMESERVER_OPTIONS=--login-expect " + folder + "/expect.json --accounts " +
                                            folder + "/accounts"};
        env.insert(env.end(), extra.begin(), extra.end());
        m_started = m_run.Start(env, {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"});
    }
    // A failed assertion still ends the script, which stops its servers.
    ~RunScript()
    {
        if (m_run.pid > 0) {
            kill(m_run.pid, SIGTERM);
            (void)m_run.Wait(60);
        }
    }

    ::testing::AssertionResult Ready()
    {
        if (!m_started) return ::testing::AssertionFailure() << "run.sh did not start";
        if (!WaitUntil([&] { return Has(Output(), "Main state 1 -> 10"); }, 180000)) {
            return ::testing::AssertionFailure() << Output();
        }
        if (!FindWindow()) return ::testing::AssertionFailure() << "no client window";
        Activate();
        return ::testing::AssertionSuccess();
    }

    // The client's window, without waiting for the login screen.
    bool FindWindow()
    {
        const std::string pid = Shell("pgrep -P " + std::to_string(m_run.pid) + " -x morvath");
        if (pid.empty()) return false;
        m_window = WaitForWindow(pid_t(std::stoi(pid)), 20);
        return m_window != 0;
    }
    // SIGUSR1 to the content server: the requests it holds are answered.
    bool ReleaseContent()
    {
        const std::string pid = Shell("pgrep -P " + std::to_string(m_run.pid) + " -f mrv_contentserver");
        return !pid.empty() && kill(pid_t(std::stoi(pid)), SIGUSR1) == 0;
    }
    std::string Id() const { return std::to_string(m_window); }
    std::string Output() const { return m_run.Output(); }
    std::string GameLog() const { return ReadFile(m_folder + "/run/logs/gameserver.log"); }
    std::string ContentLog() const { return ReadFile(m_folder + "/run/logs/contentserver.log"); }
    bool Wait(const std::string& line, int ms) { return WaitUntil([&] { return Has(Output(), line); }, ms); }
    void Activate() { Shell("xdotool windowactivate --sync " + Id() + " 2>/dev/null"); }
    void Keys(const std::string& keys)
    {
        Activate();
        Shell("xdotool key --delay 80 " + keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    void Type(const std::string& text)
    {
        Activate();
        Shell("xdotool type --delay 80 " + text);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    void Click(int x, int y)
    {
        Shell("xdotool mousemove --window " + Id() + " " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Shell("xdotool click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Option + grave until the console reports the line (opened or closed; bounded).
    bool ConsoleKey(const std::string& line)
    {
        const size_t before = CountOf(Output(), line);
        Activate();
        Shell("xdotool keydown alt");
        Shell("xdotool key grave");
        const bool done = WaitUntil([&] { return CountOf(Output(), line) > before; }, 20000);
        Shell("xdotool keyup alt");
        return done;
    }
    std::string Capture(const std::string& name)
    {
        const std::string path = m_folder + "/" + name + ".xwd";
        Shell("xwd -silent -id " + Id() + " -out '" + path + "'");
        return path;
    }
    // The checks of a state of interface_capture.py against captures taken every pauseMs until
    // one passes or attempts run out; the last check's output.
    std::string CheckInterfaces(const std::string& state, int attempts, int pauseMs = 500)
    {
        const std::string checks = m_folder + "/" + state + ".txt";
        Python("/client/app/tests/interface_capture.py", "points " + state + " '" + checks + "'");
        std::string out;
        for (int i = 0; i < attempts && !Has(out, "status 0"); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            out = Python("/client/app/tests/interface_capture.py", "check '" + Capture(state) + "' '" + checks + "'");
        }
        return out;
    }
    // Check lines written by whole_client.py (its command and arguments) against captures, as
    // above.
    std::string CheckLines(const std::string& name, const std::string& command, int attempts, int pauseMs = 500)
    {
        const std::string checks = m_folder + "/" + name + ".txt";
        Python("/client/app/tests/whole_client.py", command + " '" + checks + "'");
        std::string out;
        for (int i = 0; i < attempts && !Has(out, "status 0"); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            out = Python("/client/app/tests/interface_capture.py", "check '" + Capture(name) + "' '" + checks + "'");
        }
        return out;
    }
    // The standard world's check points outside the main interface's panels (project.py,
    // world_capture.py), captured every 2 s for up to a minute while the camera arrives.
    std::string CheckWorld()
    {
        const std::string points = m_folder + "/points.txt", outside = m_folder + "/outside.txt";
        Python("/tools/contentpack/world/project.py", "'" + points + "'");
        Python("/client/app/tests/interface_capture.py", "outside '" + points + "' '" + outside + "'");
        std::string out;
        for (int attempt = 0; attempt < 30 && !Has(out, "status 0"); ++attempt) {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            out = Python("/client/app/tests/world_capture.py", "'" + Capture("world") + "' '" + outside + "'");
        }
        return out;
    }
    int Close()
    {
        Shell("wmctrl -i -c " + Id());
        return m_run.Wait(60);
    }

private:
    std::string m_folder;
    Child m_run;
    bool m_started = false;
    unsigned long m_window = 0;
};

// The content server's answered requests (TCP replies and HTTP groups) for archives other than
// the master index (255) and the streamed sound archives (14 and 40), as "A/G".
std::vector<std::string> CountedRequests(const std::string& log)
{
    std::vector<std::string> found;
    static const std::regex kReply("^(?:reply|missing) (\\d+)/(\\d+)"), kHttp("^http .*[?&]a=(\\d+)&.*g=(\\d+)");
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, kReply) && !std::regex_search(line, m, kHttp)) continue;
        const int archive = std::stoi(m[1].str());
        if (archive != 255 && archive != 14 && archive != 40) found.push_back(m[1].str() + "/" + m[2].str());
    }
    return found;
}

class WholeClientProcess : public ClientProcessTest {};

TEST_F(WholeClientProcess, APlayerHearsTheLoginMusicLogsInByKeysHearsTheWorldLogsOutAndTheNextRunStartsFromDisk)
{
    const std::string audio = folder + "/disk.raw";
    {
        SCOPED_TRACE("first run");
        RunScript run(folder, home.Env(),
                {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio,
                 "MRV_WORLD_ENTRY_OPTIONS=--account-reply --sound " + std::to_string(kWorldSound)});
        ASSERT_TRUE(run.Ready());
        const long long loginFrom = FileBytes(audio);
        EXPECT_TRUE(Has(run.Output(), "Sound: audio output on the disk driver")) << run.Output();
        // The drawn login screen, and six seconds of its music in the driver's file (it writes
        // at real time).
        std::string checked = run.CheckInterfaces("login", 40);
        ASSERT_TRUE(Has(checked, "status 0")) << checked;
        ASSERT_TRUE(WaitUntil([&] { return FileBytes(audio) >= loginFrom + 6 * kBytesPerSecond; }, 60000))
            << FileBytes(audio);

        // The focus starts in the name field; Tab moves it to the password field (the next field
        // of their container), Enter there logs in as the button does (its text hook).
        run.Type("ada");
        run.Keys("Tab");
        run.Type("secret");
        checked = run.CheckInterfaces("typed", 10);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        run.Keys("Return");
        ASSERT_TRUE(run.Wait("Main state 10 -> 30", 60000)) << run.Output();
        const std::string log = run.GameLog();
        EXPECT_TRUE(std::regex_search(log, std::regex("world(-second)? login 16 ok \\d+\n"))) << log;
        EXPECT_TRUE(Has(log, "account ada accepted")) << log;

        // The world server plays the effect after the client's world-entry report: the audio
        // file is read from a second before the packet on.
        static const std::regex kSent("world(-second)? sent 18 \\d+\n");
        ASSERT_TRUE(WaitUntil([&] { return std::regex_search(run.GameLog(), kSent); }, 30000)) << run.GameLog();
        const long long soundFrom = std::max(0LL, FileBytes(audio) - kBytesPerSecond);

        // The world's check points in their colours, the main interface's panel over it.
        checked = run.CheckWorld();
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        checked = run.CheckInterfaces("main", 20);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;

        // A line typed into the focused chat input and Enter: the line in the chat panel.
        run.Type(std::string("'") + kChatLine + "'");
        run.Keys("Return");
        checked = run.CheckLines("chat-line", std::string("chat-points '") + kChatLine + "'", 10);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        // ... and goes to the world server as public chat: packet 73 with the bytes of the game
        // server's own encoder.
        std::string chat = Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) +
                                 "/client/app/tests/chat_world_expected.py' chat '" + kChatLine + "'");
        while (!chat.empty() && (chat.back() == '\n' || chat.back() == ' ')) chat.pop_back();
        const std::string chatLine = "recv 73 " + std::to_string(chat.size() / 2) + " " + chat;
        EXPECT_TRUE(WaitUntil([&] { return Has(run.GameLog(), chatLine); }, 20000)) << chatLine << "\n" << run.GameLog();

        // The effect's two tones in the audio file (its group comes from the content server,
        // beside the disk cache's download), read to five seconds after the download.
        ASSERT_TRUE(run.Wait("Content download: 100%", 120000)) << run.Output();
        const long long downloaded = FileBytes(audio);
        ASSERT_TRUE(WaitUntil([&] { return FileBytes(audio) >= downloaded + 5 * kBytesPerSecond; }, 30000));

        const std::string effect = Python("/client/app/tests/whole_client.py",
                                          "effect '" + audio + "' " + std::to_string(soundFrom) + " 0 " +
                                              std::to_string(kWorldSound));
        EXPECT_TRUE(Has(effect, "status 0")) << effect;
        // On the login screen none of them sounds.
        const std::string before = Python("/client/app/tests/whole_client.py",
                                          "effect '" + audio + "' " + std::to_string(loginFrom) + " " +
                                              std::to_string(loginFrom + 6 * kBytesPerSecond) + " " +
                                              std::to_string(kWorldSound));
        EXPECT_TRUE(Has(before, "status 1")) << before;

        // The logout button, the login screen again; a close request ends the client with
        // status 0.
        run.Click(kLogoutX, kLogoutY);
        ASSERT_TRUE(run.Wait("Main state 30 -> 10", 20000)) << run.Output();
        checked = run.CheckInterfaces("login", 40);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        EXPECT_EQ(run.Close(), 0) << run.Output();

        // The login screen's music against oggdec's decode of the served track, at the bus's gain.
        const std::string music = Python("/client/app/tests/whole_client.py",
                                         "music '" + audio + "' " + std::to_string(loginFrom) + " " +
                                             std::to_string(kDefaultLoginMusicVolume) + " '" + folder +
                                             "/run/content' '" + folder + "'");
        EXPECT_TRUE(Has(music, "status 0")) << music;
    }
    {
        SCOPED_TRACE("second run");
        RunScript run(folder, home.Env(), {});
        ASSERT_TRUE(run.Ready());
        ASSERT_TRUE(run.Wait("Content download: 100%", 60000)) << run.Output();
        // From disk: one download line, no group of a counted archive asked of the server.
        EXPECT_EQ(CountOf(run.Output(), "Content download:"), 1u) << run.Output();
        EXPECT_EQ(CountedRequests(run.ContentLog()), std::vector<std::string>{}) << run.ContentLog();
        const std::string checked = run.CheckInterfaces("login", 40);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        EXPECT_EQ(run.Close(), 0) << run.Output();
    }
}

TEST_F(WholeClientProcess, TheConsoleOpensWithItsKeyShowsItsPromptNamesAnUnknownCommandAndCloses)
{
    RunScript run(folder, home.Env(), {});
    ASSERT_TRUE(run.Ready());
    std::string checked = run.CheckInterfaces("login", 40);
    ASSERT_TRUE(Has(checked, "status 0")) << checked;
    // Closed: no console over the login screen.
    checked = Python("/client/app/tests/whole_client.py", "console '" + run.Capture("closed") + "'");
    EXPECT_TRUE(Has(checked, "FAIL separator") && Has(checked, "status 1")) << checked;

    ASSERT_TRUE(run.ConsoleKey("Console key: console opened")) << run.Output();
    for (int attempt = 0; attempt < 10 && !Has(checked, "status 0"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        checked = Python("/client/app/tests/whole_client.py", "console '" + run.Capture("console") + "'");
    }
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    // A command of its list runs without the error line; a name not in it gets it.
    run.Keys("c o m m a n d s Return");
    EXPECT_TRUE(run.Wait("cls - Clear console", 20000)) << run.Output();
    run.Keys("n o s u c h c o m m a n d Return");
    EXPECT_TRUE(run.Wait("Unknown developer command: nosuchcommand", 20000)) << run.Output();
    EXPECT_EQ(CountOf(run.Output(), "Unknown developer command"), 1u) << run.Output();

    ASSERT_TRUE(run.ConsoleKey("Console key: console closed")) << run.Output();
    checked = run.CheckInterfaces("login", 20);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    EXPECT_EQ(run.Close(), 0) << run.Output();
}

// The loading screen's bar settled at a hold: the log's last "bar settled" line, unchanged across
// a capture of the window; its fill.
std::string SettledCapture(RunScript& run, const std::string& path, double& fill)
{
    static const std::regex kSettled("Loading screen bar settled at ([0-9.]+) \\(");
    const auto last = [&] {
        std::string found;
        const std::string out = run.Output();
        for (std::sregex_iterator it(out.begin(), out.end(), kSettled), end; it != end; ++it) found = (*it)[1].str();
        return found;
    };
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const std::string settled = last();
        if (settled.empty()) continue;
        Shell("xwd -silent -id " + run.Id() + " -out '" + path + "'");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (last() == settled) {
            fill = std::stod(settled);
            return Python("/client/app/tests/whole_client.py", "bar '" + path + "' " + settled + " '" + MRV_BUILD_DIR + "/client/ui/splash'");
        }
    }
    return "no settled bar\n" + run.Output();
}

TEST_F(WholeClientProcess, TheLoadingScreensBarGrowsBetweenTwoHeldGroups)
{
    // The content server holds archive 2's index, then (once released) a group of archive 2
    // that only that index lets the client ask for.
    RunScript run(folder, home.Env(), {"MRV_CONTENTSERVER_OPTIONS=--hold 255/2 --hold 2/1"});
    ASSERT_TRUE(WaitUntil([&] { return Has(run.ContentLog(), "fault hold 255/2"); }, 180000)) << run.Output();
    ASSERT_TRUE(run.FindWindow()) << run.Output();
    double first = 0, second = 0;
    std::string checked = SettledCapture(run, folder + "/first.xwd", first);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    ASSERT_TRUE(run.ReleaseContent());
    ASSERT_TRUE(WaitUntil([&] { return Has(run.ContentLog(), "fault hold 2/1"); }, 60000)) << run.ContentLog();
    checked = SettledCapture(run, folder + "/second.xwd", second);
    EXPECT_TRUE(Has(checked, "status 0")) << checked;
    EXPECT_GT(second, first);
    EXPECT_FALSE(Has(run.Output(), "Main state 0 -> 1")) << "still loading at the second hold";
    ASSERT_TRUE(run.ReleaseContent());
    EXPECT_TRUE(run.Wait("Main state 1 -> 10", 60000)) << run.Output();
    EXPECT_EQ(run.Close(), 0) << run.Output();
}

// A first start under an empty HOME: the login screen's load hook starts the GPU test run, whose
// progress text ("Running Auto-Configuration..." and the share of tests done) the tooltip box
// shows at the top; once the run has ended, the auto-setup's outcome is in the "Config" table (the
// frame-rate caps 70 and 15, and every option it bounds with its "_MaxLower" at its value, where
// a fresh table keeps the declared bounds), the login screen's mark is in "vt-varc", no text is
// left at the top and the name field takes what is typed. A second start under that HOME shows
// no progress text, takes the name at once and leaves the rows as they were.
TEST_F(WholeClientProcess, AFirstStartMeasuresTheMachineOnTheLoginScreenAndALaterStartDoesNot)
{
    TempHome fresh(false);
    ASSERT_FALSE(fresh.path.empty());
    const std::string settings = fresh.path + "/Morvath/Thornvale/Settings.kcache";
    const auto rows = [&] {
        return Shell("sqlite3 -cmd '.timeout 10000' '" + settings +
                     "' \"SELECT CAST(KEY AS TEXT) || '=' || CAST(DATA AS TEXT) FROM Config ORDER BY 1\" 2>/dev/null");
    };
    const auto row = [&](const std::string& key) {
        std::string value = Shell("sqlite3 -cmd '.timeout 10000' '" + settings +
                                  "' \"SELECT CAST(DATA AS TEXT) FROM Config WHERE CAST(KEY AS TEXT)='" + key +
                                  "'\" 2>/dev/null");
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    };
    const std::vector<int> shares = {0, 20, 40, 60, 80};
    std::string stored;
    {
        SCOPED_TRACE("first start");
        RunScript run(folder, fresh.Env(), {});
        ASSERT_TRUE(run.Ready());
        for (int percent : shares) {
            Python("/client/app/tests/interface_capture.py",
                   "points auto-setup-" + std::to_string(percent) + " '" + folder + "/auto-setup-" +
                       std::to_string(percent) + ".txt'");
        }
        // One capture against the text at each share the run passes through, until one matches.
        std::string checked, all;
        bool shown = false;
        for (int attempt = 0; attempt < 40 && !shown; ++attempt) {
            const std::string capture = run.Capture("auto-setup");
            all.clear();
            for (int percent : shares) {
                checked = Python("/client/app/tests/interface_capture.py",
                                 "check '" + capture + "' '" + folder + "/auto-setup-" + std::to_string(percent) +
                                     ".txt'");
                all += checked;
                if (Has(checked, "status 0")) {
                    shown = true;
                    break;
                }
            }
        }
        EXPECT_TRUE(shown) << all;
        ASSERT_TRUE(WaitUntil([&] { return StoredAutoSetupMark(fresh.path) == "1\n"; }, 180000))
            << StoredAutoSetupMark(fresh.path) << rows() << run.Output();
        EXPECT_EQ(row("MaxForegroundFps"), "70");
        EXPECT_EQ(row("MaxBackgroundFps"), "15");
        for (const char* key :
             {"AntialiasingMode", "AntialiasingQuality", "Bloom", "DrawDistance", "LightingQuality", "Shadows",
              "ShadowQuality", "Texturing", "Reflections", "AmbientOcclusion", "AnisotropicFiltering",
              "VolumetricLighting", "GroundBlending", "MaxForegroundFps", "MaxBackgroundFps", "SmoothClipFade",
              "CanopyCutout", "EntityHighlights"}) {
            EXPECT_EQ(row(std::string(key) + "_MaxLower"), row(key)) << key << "\n" << rows();
        }
        checked = run.CheckInterfaces("settled", 20);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        run.Type("ada");
        checked = run.CheckInterfaces("named", 10);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        stored = rows();
        EXPECT_EQ(run.Close(), 0) << run.Output();
    }
    {
        SCOPED_TRACE("second start");
        RunScript run(folder, fresh.Env(), {});
        ASSERT_TRUE(run.Ready());
        // Every capture of the first seconds on the login screen: no progress text at the top.
        for (int attempt = 0; attempt < 6; ++attempt) {
            const std::string checked = run.CheckInterfaces("settled", 1);
            EXPECT_TRUE(Has(checked, "status 0")) << attempt << "\n" << checked;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        run.Type("ada");
        const std::string checked = run.CheckInterfaces("named", 10);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        EXPECT_EQ(run.Close(), 0) << run.Output();
        EXPECT_EQ(rows(), stored);
    }
}

}  // namespace
}  // namespace mrv::test
