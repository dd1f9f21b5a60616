// The GPU test run in the started client in this process: the standard world entered on the real
// render device in its window against the loopback web, content and game servers, then
// GpuTestRunner::Start and the real frame loop, each frame given a quarter second. The five
// scenes' records, the progress, the caps, the swap interval and both pre-load switches while it
// runs and after, packet 4 at the game server, the level table the auto-setup applies against
// level_rules.py's for the recorded scores, the options it set and the world's frames after it
// applied them. A start refused at the target or at a SetUp leaves everything as it was; a
// device reset in mid-run makes the target and the scenes again and the run ends as usual.
// Should this process die in a case (a crash), its servers are ended by a watcher process.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/ClientServices.h"
#include "client/app/GpuTestRunner.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/prefs/gputest/GpuTestScenes.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/prefs/Preferences.h"
#include "core/tests/WatchdogTestSupport.h"
#include "hal/render/OGL/device/DeviceReset_OGL.h"
#include "hal/render/OGL/device/PoolRenderContexts.h"
#include "client/renderer/SceneRenderer.h"
#include "client/scene/WorldViewModule.h"
#include "client/ui/ScreenRenderer.h"
#include "storage/tests/StorageTestSupport.h"

namespace mrv {

namespace {
struct GpuTestRunTag {};
}  // namespace

template <>
class ClientAppTestAccessT<GpuTestRunTag> {
public:
    // The setting the main render context holds.
    static int32_t SwapInterval(ClientApp& a)
    {
        (void)a;
        RenderDevice_OGL* device = GetRenderDevice();
        DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
        return context != nullptr ? context->ContextParameter() : -1;
    }
    // The caps the frame-rate options give (300 or more: none).
    static std::pair<uint32_t, uint32_t> CapPreferences(ClientApp& a)
    {
        const auto cap = [](int32_t option) { return option >= 300 ? 0u : uint32_t(option); };
        return {cap(a.GetPreferences()->MaxForegroundFps.m_value), cap(a.GetPreferences()->MaxBackgroundFps.m_value)};
    }
    static WorldViewModule& WorldView(ClientApp& a) { return static_cast<WorldViewModule&>(*a.m_WorldViewModule); }
    static const ScreenRenderer& Screen(ClientApp& a) { return *a.m_ScreenRenderer; }
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using GpuTestRunAccess = ClientAppTestAccessT<GpuTestRunTag>;

// The processes this one started, by the kernel's list of each thread's children.
std::vector<pid_t> ChildrenOfThisProcess()
{
    std::vector<pid_t> children;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.') continue;
            std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
            for (pid_t pid = 0; list >> pid;) {
                if (std::find(children.begin(), children.end(), pid) == children.end()) children.push_back(pid);
            }
        }
        closedir(tasks);
    }
    return children;
}

// Ends the given servers when this process dies without its tear-down: they write to the
// same output as this process, and the test runner reading it waits for them until its
// time-out. A watcher process waits on a pipe only this process writes to: a byte is the
// tear-down (nothing to do), the end of the pipe is this process's death.
class ServerReaper {
public:
    ServerReaper() = default;
    ServerReaper(const ServerReaper&) = delete;
    ServerReaper& operator=(const ServerReaper&) = delete;
    ~ServerReaper() { Disarm(); }

    bool Arm(const std::vector<pid_t>& servers)
    {
        int fds[2];
        if (servers.empty() || pipe2(fds, O_CLOEXEC) != 0) return false;
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls here: the parent has threads. Nothing of the
            // parent's output is held, so the runner sees it end with the parent.
            close(fds[1]);
            close(0);
            close(1);
            close(2);
            char c = 0;
            ssize_t n = 0;
            while ((n = read(fds[0], &c, 1)) < 0 && errno == EINTR) {
            }
            if (n != 1) {
                for (const pid_t server : servers) kill(server, SIGKILL);
            }
            _exit(0);
        }
        close(fds[0]);
        if (pid < 0) {
            close(fds[1]);
            return false;
        }
        m_pipe = fds[1];
        m_watcher = pid;
        return true;
    }
    // The watcher leaves without ending anything.
    void Disarm()
    {
        if (m_watcher <= 0) return;
        const char done = 'q';
        (void)!write(m_pipe, &done, 1);
        close(m_pipe);
        waitpid(m_watcher, nullptr, 0);
        m_watcher = -1;
        m_pipe = -1;
    }
    pid_t Watcher() const { return m_watcher; }

private:
    int m_pipe = -1;
    pid_t m_watcher = -1;
};
constexpr float kFrameSeconds = 0.25f;

// What the client had switched, read between frames.
struct Settings {
    std::pair<uint32_t, uint32_t> caps;
    int32_t swapInterval = 0;
    bool shaderPreload = false;
    bool worldPreload = false;
    bool operator==(const Settings& o) const
    {
        return caps == o.caps && swapInterval == o.swapInterval && shaderPreload == o.shaderPreload &&
               worldPreload == o.worldPreload;
    }
};
std::ostream& operator<<(std::ostream& out, const Settings& s)
{
    return out << "caps " << s.caps.first << "/" << s.caps.second << " swap " << s.swapInterval << " shader "
               << s.shaderPreload << " world " << s.worldPreload;
}

class GpuTestRun : public ::testing::Test, public test::StandardWorldClient {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(PrepareScript("mrv_gputestrun", s_dir, s_script)); }

    void SetUp() override
    {
        SetUpClient();
        ASSERT_NO_FATAL_FAILURE(EnterWorld(MRV_CONTENT_STANDARD_DIR, *m_script, s_dir));
        servers = ChildrenOfThisProcess();
        ASSERT_GE(servers.size(), 3u) << "the web, content and game servers";
        ASSERT_TRUE(reaper.Arm(servers));
        runner = app->GetGpuTestRunner();
        ASSERT_NE(runner, nullptr);
        preferences = app->GetPreferences();
        ASSERT_NE(preferences, nullptr);
        ASSERT_TRUE(preferences->IsLoaded());
        // The results handed on, and the draw distance the level table is built with.
        GpuTestRunnerServices& services = runner->Services();
        services.applyAutoSetup = [this, apply = services.applyAutoSetup](const GpuTestResults& results) {
            applied.push_back(results.Records());
            // The descriptions live in the tests, which the application destroys.
            std::vector<int32_t> ids;
            for (const GpuTestResult& r : results.Records()) ids.push_back(r.data.description ? r.data.description->testId : -1);
            describedIds.push_back(ids);
            drawDistance = preferences->DrawDistance.m_value;
            recommended.push_back(preferences->RecommendedPresetTable(results));
            // The client's own application: the options change in the running world.
            if (apply) apply(results);
            appliedValues.push_back(PresetValues());
        };
        services.clearPreferencesSent = [this, clear = services.clearPreferencesSent] {
            ++preferencesCleared;
            if (clear) clear();
        };
    }
    void TearDown() override
    {
        reaper.Disarm();
        TearDownClient();
    }

    // A swap interval set on the main render context, as the loading screen and the VSync
    // callback set it, on a display that gives swap-interval control.
    void SetSwapInterval(int32_t value)
    {
        RenderDevice_OGL* device = GetRenderDevice();
        DeferredRenderContext_OGL* context = device != nullptr ? device->GetMainContext() : nullptr;
        ASSERT_NE(context, nullptr);
        device->m_hasSwapIntervalControl = true;
        context->SetContextParameter(value);
        ASSERT_EQ(GpuTestRunAccess::SwapInterval(*app), value);
        Frame();
    }

    Settings Now() const
    {
        return {{app->m_foregroundFpsCap, app->m_backgroundFpsCap}, GpuTestRunAccess::SwapInterval(*app),
                app->GetSceneRenderer()->shaderPreloadShown != 0, GpuTestRunAccess::WorldView(*app).m_focusActive};
    }
    // As the state instruction pushes it.
    int32_t Progress() const
    {
        int32_t count = 0;
        float percent = 0.0f;
        runner->GetProgress(count, percent);
        return int32_t(percent + 0.5f);
    }
    std::vector<int32_t> PresetValues() const
    {
        std::vector<int32_t> values;
        for (const PreferenceRecord* option : std::as_const(*preferences).PresetRecords()) values.push_back(option->ValueBits());
        return values;
    }
    int32_t PreferencePackets() const
    {
        int32_t n = 0;
        for (const std::string& line : game.LogLines()) n += line.find("recv 4 ") != std::string::npos ? 1 : 0;
        return n;
    }
    // Frames of a quarter second until the run is over; the progress read before each (each
    // value once) and the settings of every frame that ended with the run still going.
    // The status lines each frame ended with go to `lines` (each once).
    std::vector<int32_t> RunToTheEnd(std::vector<Settings>& during, int32_t limit = 120)
    {
        std::vector<int32_t> progress;
        for (int32_t frame = 0; frame < limit && runner->State() == GpuTestRunner::kRunning; ++frame) {
            if (progress.empty() || progress.back() != Progress()) progress.push_back(Progress());
            app->RunFrame(kFrameSeconds);
            const std::string& line = GpuTestRunAccess::Screen(*app).StatusText();
            if (lines.empty() || lines.back() != line) lines.push_back(line);
            if (runner->State() == GpuTestRunner::kRunning) during.push_back(Now());
        }
        return progress;
    }
    // The levels level_rules.py recommends for the scores at this draw distance.
    static std::map<std::string, int32_t> ScriptLevels(const std::vector<GpuTestResult>& records, int32_t distance)
    {
        std::ostringstream scores;
        scores << "{";
        for (const GpuTestResult& r : records) scores << r.testId << ": " << r.data.score << ", ";
        scores << "}";
        int status = -1;
        const std::string out = test::RunCommand(
            "python3 -B -c 'import sys; sys.path.insert(0, \"" + std::string(MRV_SOURCE_DIR) +
                "/client/prefs/tests\"); import level_rules as r\n"
                "for k, v in sorted(r.expected(" + scores.str() + ", " + std::to_string(distance) +
                ").items()): print(k, v)'",
            &status);
        EXPECT_EQ(status, 0) << out;
        std::map<std::string, int32_t> levels;
        std::istringstream lines(out);
        std::string key;
        for (int32_t level = 0; lines >> key >> level;) levels[key] = level;
        return levels;
    }

    static std::string s_dir, s_script;
    // The world server's script this case enters with.
    const std::string* m_script = &s_script;
    std::vector<pid_t> servers;
    ServerReaper reaper;
    GpuTestRunner* runner = nullptr;
    Preferences* preferences = nullptr;
    std::vector<std::vector<GpuTestResult>> applied;
    std::vector<std::vector<int32_t>> describedIds;  // the test id of each record's description
    int32_t drawDistance = -1;
    std::vector<PresetTable> recommended;  // the auto-setup's table for each run's results
    std::vector<std::vector<int32_t>> appliedValues;  // the preset options right after it applied
    int32_t preferencesCleared = 0;
    std::vector<std::string> lines;
};

std::string GpuTestRun::s_dir, GpuTestRun::s_script;

// A process holding a "server" (sleep 300) on a pipe this test reads, as the test runner reads
// a case's output, ends either by a crash or after its tear-down. The pipe ends with the crash
// (the watcher ended the server); after a tear-down the server is left alone.
TEST(GpuTestRunServers, AProcessThatCrashesTakesItsServersWithIt)
{
    struct Case {
        const char* name;
        bool crash;
    } cases[] = {{"crash", true}, {"tear-down", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int output[2], info[2];
        ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(info, O_CLOEXEC), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(output[0]);
            close(info[0]);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, output[1], 1);
            char sleepPath[] = "/bin/sleep", seconds[] = "300";
            char* argv[] = {sleepPath, seconds, nullptr};
            pid_t server = -1;
            if (posix_spawn(&server, argv[0], &actions, nullptr, argv, environ) != 0) _exit(10);
            close(output[1]);
            (void)!write(info[1], &server, sizeof server);
            close(info[1]);
            {
                ServerReaper reaper;
                if (!reaper.Arm({server})) _exit(11);
                if (c.crash) {
                    signal(SIGSEGV, SIG_DFL);
                    raise(SIGSEGV);
                }
                reaper.Disarm();
            }
            _exit(0);
        }
        close(output[1]);
        close(info[1]);
        pid_t server = -1;
        ASSERT_EQ(read(info[0], &server, sizeof server), ssize_t(sizeof server));
        close(info[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.crash) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // The end of the server's output: read returns 0 once no process holds it.
        pollfd p{output[0], POLLIN, 0};
        const int ready = poll(&p, 1, c.crash ? 20000 : 1000);
        char byte = 0;
        const bool ended = ready == 1 && read(output[0], &byte, 1) == 0;
        EXPECT_EQ(ended, c.crash);
        if (!c.crash) {
            EXPECT_EQ(kill(server, 0), 0) << "server " << server << " was ended";
        }
        kill(server, SIGKILL);
        close(output[0]);
    }
}

TEST_F(GpuTestRun, TheFiveScenesRunInTheClientAndTheAutoSetupTakesTheirScores)
{
    ASSERT_EQ(runner->State(), GpuTestRunner::kIdle);
    EXPECT_EQ(Progress(), 100) << "no tests held";
    EXPECT_EQ(PreferencePackets(), 0) << "the login block carried the preferences";
    ASSERT_NO_FATAL_FAILURE(SetSwapInterval(1));
    const Settings before = Now();
    ASSERT_TRUE(before.shaderPreload && before.worldPreload);
    const std::pair<uint32_t, uint32_t> optionCaps = GpuTestRunAccess::CapPreferences(*app);

    for (int32_t run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        runner->Start();
        ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
        ASSERT_EQ(runner->TestCount(), 5u);
        EXPECT_EQ(runner->Results().Size(), 0u) << "every run starts from empty results";
        EXPECT_EQ(GpuTestRunAccess::SwapInterval(*app), 0);
        app->RunFrame(kFrameSeconds);
        // A second start while running changes nothing.
        const GpuTestBase* current = runner->Current().At(0);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->Id(), 256);
        runner->Start();
        EXPECT_EQ(runner->Current().At(0), current);
        EXPECT_EQ(runner->TestCount(), 5u);
        ASSERT_EQ(runner->Results().Size(), 1u);

        std::vector<Settings> during;
        lines.clear();
        EXPECT_EQ(RunToTheEnd(during), (std::vector<int32_t>{0, 20, 40, 60, 80}));
        // The frame's status line: (5 - queued - 1) x 100 / 5 while a test is drawn, gone with
        // the run's end.
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().rfind("Running Auto-Configuration...", 0), 0u) << lines.back();
        lines.pop_back();
        const std::string text = "Running Auto-Configuration...";
        EXPECT_EQ(lines, (std::vector<std::string>{text + "0%", text + "20%", text + "40%", text + "60%", text + "80%"}));
        ASSERT_EQ(runner->State(), GpuTestRunner::kIdle) << "the frame's end applied the results";
        EXPECT_EQ(Progress(), 100);
        ASSERT_FALSE(during.empty());
        // The scripts' shader pre-load switch is not the run's: it stays on.
        for (const Settings& s : during) EXPECT_EQ(s, (Settings{{0, 0}, 0, false, false}));
        EXPECT_EQ(Now(), (Settings{optionCaps, 1, true, true})) << "the setting the context held before";
        EXPECT_EQ(preferencesCleared, run + 1);

        ASSERT_EQ(applied.size(), size_t(run + 1));
        const std::vector<GpuTestResult>& records = applied.back();
        std::vector<int32_t> ids;
        for (const GpuTestResult& r : records) {
            ids.push_back(r.testId);
            EXPECT_EQ(r.data.state, 2) << r.testId;
            EXPECT_NE(r.data.description, nullptr) << r.testId;
            EXPECT_GE(r.data.frameSeconds, 2.0f) << r.testId;
            EXPECT_GT(r.data.score, 0) << r.testId;
        }
        EXPECT_EQ(ids, (std::vector<int32_t>{256, 258, 259, 260, 261}));
        EXPECT_EQ(describedIds.back(), ids);

        // The table the auto-setup applies equals the rules' levels for the recorded scores.
        const std::map<std::string, int32_t> want = ScriptLevels(records, drawDistance);
        ASSERT_EQ(want.size(), 16u);
        const auto options = preferences->PresetRecords();
        for (const auto& [key, level] : want) {
            const PreferenceRecord* option = preferences->Find(key);
            ASSERT_NE(option, nullptr) << key;
            const auto at = std::find(options.begin(), options.end(), option);
            ASSERT_NE(at, options.end()) << key;
            EXPECT_EQ(recommended.back()[size_t(at - options.begin())], level) << key;
            EXPECT_EQ(appliedValues.back()[size_t(at - options.begin())], option->ClampBits(level)) << key;
        }
        // The world goes on drawing with the options changed.
        for (int32_t i = 0; i < 3; ++i) Frame();
        EXPECT_EQ(State(), kInWorld);

        // The cleared flag sends the preference block again.
        ASSERT_TRUE(FramesUntil([&] { return PreferencePackets() == run + 1; }, 600)) << Dump();
        EXPECT_TRUE(app->GetClientServices()->preferencesSent);
    }
    // Applied once per run: further frames find nothing to hand on.
    for (int32_t i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(State(), kInWorld);
}

// A script switches the shader pre-load display off or on (393), then starts the run (652): the
// display is off while the run goes and on at its end, whatever the script had set.
TEST_F(GpuTestRun, TheRunSwitchesTheShaderPreloadDisplayOffAndOnAgain)
{
    std::map<std::string, std::string> assembled;
    for (const int32_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        test::RunWorldScript(GpuTestRunAccess::Scripts(*app), assembled,
                             "push_int " + std::to_string(flag) + "\nop 393\nreturn\n");
        ASSERT_EQ(app->GetSceneRenderer()->shaderPreloadShown, flag);
        test::RunWorldScript(GpuTestRunAccess::Scripts(*app), assembled, "op 652\nreturn\n");
        ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
        std::vector<Settings> during;
        RunToTheEnd(during);
        ASSERT_EQ(runner->State(), GpuTestRunner::kIdle);
        ASSERT_FALSE(during.empty());
        for (const Settings& s : during) {
            EXPECT_FALSE(s.shaderPreload);
        }
        EXPECT_EQ(app->GetSceneRenderer()->shaderPreloadShown, 1) << "on again after the run";
        Frame();
        EXPECT_EQ(State(), kInWorld);
    }
}

TEST_F(GpuTestRun, AStartRefusedAtTheTargetOrASetUpChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(SetSwapInterval(1));
    const Settings before = Now();
    GpuTestRunnerServices& services = runner->Services();
    struct Case {
        const char* name;
        bool target;
        int32_t setUp;
    } cases[] = {{"target", true, -1}, {"SetUp of 256", false, 256}, {"SetUp of 261", false, 261}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.refuseTarget = [&] { return c.target; };
        services.refuseSetUp = [&](int32_t id) { return id == c.setUp; };
        runner->Start();
        EXPECT_EQ(runner->State(), GpuTestRunner::kIdle);
        EXPECT_EQ(runner->TestCount(), 0u);
        EXPECT_EQ(runner->Current().Size(), 0u);
        EXPECT_EQ(Now(), before);
        Frame();
        EXPECT_EQ(runner->Results().Size(), 0u);
        EXPECT_EQ(Now(), before) << "no frame of a run";
    }
    services.refuseTarget = nullptr;
    services.refuseSetUp = nullptr;
    EXPECT_TRUE(applied.empty());
    // Nothing held back the next start.
    runner->Start();
    EXPECT_EQ(runner->State(), GpuTestRunner::kRunning);
    EXPECT_EQ(runner->TestCount(), 5u);
    EXPECT_EQ(State(), kInWorld);
}

TEST_F(GpuTestRun, ADeviceResetInMidRunMakesTheTargetAndScenesAgainAndTheRunEnds)
{
    runner->Start();
    ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
    // Into the third scene (259), whose small targets and sphere the reset must make again.
    for (int32_t frame = 0; frame < 40 && Progress() < 40; ++frame) app->RunFrame(kFrameSeconds);
    ASSERT_EQ(Progress(), 40);
    RenderDevice_OGL* device = GetRenderDevice();
    ASSERT_NE(device, nullptr);
    {
        test::Watchdog watchdog(60, "ResetRenderDevice in the running client");
        ASSERT_TRUE(ResetRenderDevice(*device, device->GetMainContext()->Immediate().m_surface, *GetHalThreadPool()));
    }
    // The rebuild in the world retired the world link's socket: the link is reported lost and
    // the login reconnects.
    EXPECT_EQ(State(), 35);
    ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
    ASSERT_NE(runner->Target()->GetColourTexture(0), nullptr) << "the shared target is made again";
    EXPECT_EQ(runner->Target()->GetColourTexture(0)->GetDesc().width, 2048u);
    const auto* states = dynamic_cast<const StateChangeTest*>(runner->Current().At(0));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->Mesh().indexCount, 21240);
    EXPECT_NE(states->Target(4)->GetColourTexture(0), nullptr);

    std::vector<Settings> during;
    RunToTheEnd(during);
    ASSERT_EQ(runner->State(), GpuTestRunner::kIdle);
    ASSERT_EQ(applied.size(), 1u);
    std::vector<int32_t> ids;
    for (const GpuTestResult& r : applied.back()) {
        ids.push_back(r.testId);
        EXPECT_EQ(r.data.state, 2) << r.testId;
        EXPECT_GE(r.data.frameSeconds, 2.0f) << r.testId;
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{256, 258, 259, 260, 261}));
    // The reconnection's world login reaches the game server as a second world session (the
    // loopback script answers a first login only, so the client does not get back in here).
    const auto accepts = [&] { return test::GameServerProcess::Count(game.LogLines(), "world accept"); };
    for (int32_t i = 0; i < 400 && accepts() < 2; ++i) {
        Frame();
        usleep(20000);
    }
    EXPECT_EQ(accepts(), 2) << Dump();
    EXPECT_NE(State(), kInWorld);
    for (int32_t i = 0; i < 3; ++i) Frame();
}

// The world server's script with an answer to a chat line: after the world-entry report, a
// client packet 73 (public chat) is answered with packet 122, reason 20 (back to the login
// screen).
class GpuTestRunAnswer : public GpuTestRun {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(GpuTestRun::SetUpTestSuite());
        const size_t waits = s_script.find("\nwait 60000\n");
        ASSERT_NE(waits, std::string::npos) << s_script;
        s_answerScript = s_script;
        s_answerScript.insert(waits + 1, "wait-packet 59\nwait-packet 73\npacket 122 14\n");
    }
    void SetUp() override
    {
        m_script = &s_answerScript;
        GpuTestRun::SetUp();
    }
    size_t Logged(const std::string& line) const { return test::GameServerProcess::Count(game.LogLines(), line); }
    // The textures-idle flag the last rendered frame set.
    int32_t TexturesIdle() { return app->AreTexturesIdle() ? 1 : 0; }

    static std::string s_answerScript;
    std::map<std::string, std::string> m_assembled;
};

std::string GpuTestRunAnswer::s_answerScript;

// While the run runs, the tick reads no server packet but still sends the keep-alive and what a
// script queued: the chat line reaches the world server, whose packet 122 then waits unread
// until the run has ended, and only the next tick takes the client back to the login screen.
// Each frame's textures-idle flag is set while the runner had no test waiting to run when the
// frame began.
TEST_F(GpuTestRunAnswer, AServerPacketWaitsForTheRunsEndWhileTheKeepAliveGoesOn)
{
    Frame();
    EXPECT_EQ(TexturesIdle(), 1) << "no test waiting";
    runner->Start();
    ASSERT_EQ(runner->State(), GpuTestRunner::kRunning);
    const size_t keepAlives = Logged("world recv 96 0");
    test::RunWorldScript(GpuTestRunAccess::Scripts(*app), m_assembled, "push_string \"hi\"\nop 291\nreturn\n");

    std::vector<int32_t> states, flags;
    bool answered = false;
    bool answeredInRun = false;
    for (int32_t frame = 0; frame < 120 && runner->State() == GpuTestRunner::kRunning; ++frame) {
        answered = answered || Logged("world sent 122 1") == 1;
        const bool waiting = runner->QueuedCount() != 0;
        app->RunFrame(kFrameSeconds);
        flags.push_back(TexturesIdle());
        EXPECT_EQ(flags.back(), waiting ? 0 : 1) << "frame " << frame;
        if (runner->State() != GpuTestRunner::kRunning) break;
        states.push_back(State());
        // Frames after the answer was sent, with the run still going.
        answeredInRun = answeredInRun || answered;
    }
    ASSERT_EQ(runner->State(), GpuTestRunner::kIdle) << "the run ended";
    ASSERT_TRUE(answeredInRun) << "the answer came during the run\n" << Dump();
    EXPECT_EQ(states, std::vector<int32_t>(states.size(), kInWorld)) << "no packet read during the run";
    EXPECT_GT(Logged("world recv 96 0"), keepAlives) << "keep-alives during the run";
    EXPECT_NE(std::find(flags.begin(), flags.end(), 0), flags.end());
    ASSERT_TRUE(FramesUntil([&] { return State() == kLoginScreen; }, 60)) << Dump();
}

}  // namespace
}  // namespace mrv
