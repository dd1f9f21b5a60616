// The client's frame in the standard world: the real client in this process at 1280 x 720 on
// the display's GL (llvmpipe under Xvfb), its content from the loopback content server (the
// standard set, packed with fresh keys when the program starts) and a direct world login against
// the loopback game server's world-entry script. Once the nine squares are built and the loading
// has ended, 300 frames are timed with the sun shadows off, 300 with the sun-shadow block at
// ShadowQuality 1's level and 300 at that level without the highlight, occlusion depth and depth
// downsample passes, and 300 with the sun shadows off and AmbientOcclusion 2 (the horizon-based
// occlusion with its blur), in turns of 20 frames: median and 95th percentile of the frame time of each,
// the ratios, and the CPU
// time per frame of the game thread (this one), the render thread and the GL driver's threads,
// and the resident set in the world.
// The lit set (tools/contentpack/world/lit_world.py) with its water in view: 300 frames at the
// Reflections option's level 0 and 300 at level 1 (the level-1 reflection map, refraction where
// the device has it), in turns of 20: the medians and their ratio.
// The lit set with its point light in view (the scripted camera, still): 300 frames with
// LightingQuality 1 and 300 with POINT_LIGHTING off, then 300 at ShadowQuality 1 and 300 with
// POINT_LIGHT_SHADOWS off, in turns of 20: the medians and their ratios.
// The lit set again, whose environment carries a scattering density: 300 frames at the
// VolumetricLighting option's 0 (off) and 300 at 2 (16 samples, block level 1), in turns of 20:
// the medians and their ratio (the budget is 1.6).
// The standard world at the levels the graphics auto-setup picks on this device: a fresh HOME,
// so the login screen runs the GPU tests (the real run, its scores and the levels it set printed),
// then the world login and 300 frames at those levels: median, 95th percentile, the game, render
// and driver threads' CPU time per frame and the resident set by owner. The other cases start
// with the auto-setup marked done in their HOME, so they run at the default levels.
// The standard world at the levels the auto-setup picked on the build machine, set through the
// preferences without a GPU test run: 300 frames with the same figures.
// Every case times its frames without the frame cap: once in the world it sets MaxForegroundFps
// to its top value (no cap), as a player's setting does, and prints that (the client's default,
// and the auto-setup's, is 70 per second, which floors every frame at 14.29 ms).
// Run under a display: scripts/with-display.sh build/bench/bench_world_frame
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/GpuTestRunner.h"
#include "client/app/tests/StoredAutoSetup.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/login/LoginModule.h"
#include "client/prefs/Preferences.h"
#include "client/protocol/tests/GameServerProcess.h"
#include "client/renderer/SceneRenderer.h"
#include "client/renderer/lighting/EffectBlockSet.h"
#include "client/renderer/lighting/MapSquareLightGrids.h"
#include "client/renderer/lighting/VolumetricScattering.h"
#include "client/scene/WorldManager.h"
#include "client/renderer/core/OcclusionGrid.h"
#include "client/scene/world/MapSquare.h"
#include "client/scene/world/WorldScene.h"
#include "core/file/UserPaths.h"
#include "core/system/MemoryReport.h"
#include "core/thread/Thread.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"
#include "platform/Video.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define MRV_HAVE_CALLGRIND 1
#else
#define MRV_HAVE_CALLGRIND 0
#endif

namespace {

constexpr int kFrames = 300;
constexpr int kTurnFrames = 20;
constexpr int kInWorld = 30;
constexpr int kLoginScreen = 10;
// The system names of llvmpipe's rasterizer threads.
constexpr const char* kDriverThreads = "llvmpipe-";

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())) - 1));
    return v[i];
}

// What every standard-world case prints of its timed frames: their count, median and p95, and
// each thread group's CPU per frame.
void FrameCounters(benchmark::State& state, const std::vector<double>& frameMs, uint64_t gameCpuNs,
                   uint64_t renderCpuNs, uint64_t driverCpuNs)
{
    state.counters["frames"] = static_cast<double>(frameMs.size());
    state.counters["frame_ms_median"] = Percentile(frameMs, 0.5);
    state.counters["frame_ms_p95"] = Percentile(frameMs, 0.95);
    const double perFrameMs = 1e-6 / static_cast<double>(frameMs.size());
    state.counters["game_cpu_ms"] = static_cast<double>(gameCpuNs) * perFrameMs;
    state.counters["render_cpu_ms"] = static_cast<double>(renderCpuNs) * perFrameMs;
    state.counters["driver_cpu_ms"] = static_cast<double>(driverCpuNs) * perFrameMs;
}

uint64_t CpuNs(clockid_t clock)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The kernel's CPU clock of a thread of this process, by thread id (the clock id
// pthread_getcpuclockid makes).
clockid_t ThreadClock(pid_t tid) { return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u); }

// The CPU time of this process's threads whose system name begins with prefix.
uint64_t ThreadsCpuNs(const std::string& prefix)
{
    uint64_t total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* entry = readdir(tasks)) {
        const int tid = std::atoi(entry->d_name);
        if (tid <= 0) continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        total += CpuNs(ThreadClock(tid));
    }
    closedir(tasks);
    return total;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FramesUntil(mrv::ClientApp& app, const std::function<bool()>& done, int maxFrames)
{
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        app.RunFrame(1.0f / 60);
        usleep(1000);
    }
    return done();
}

// The frame cap lifted for the timed frames as a player lifts it: MaxForegroundFps set to its
// top value, which is no cap, the way the preference instructions set it; the client's tick
// hands it to the frame loop within the next frames. Without this every frame is paced to the
// default 70 per second, and no median falls below 14.29 ms. Printed with the case's output.
void LiftFrameCap(benchmark::State& state, mrv::ClientApp& app)
{
    mrv::Preferences* preferences = app.GetPreferences();
    if (preferences == nullptr) return;
    const int32_t before = preferences->MaxForegroundFps.ValueBits();
    preferences->MaxForegroundFps.SetBits(int32_t(mrv::ClientApp::kNoCapPreference), preferences->Renderer(),
                                          preferences->Effects());
    FramesUntil(app, [] { return false; }, 5);
    const int32_t value = preferences->MaxForegroundFps.ValueBits();
    state.counters["max_foreground_fps"] = static_cast<double>(value);
    std::printf("Frame cap: MaxForegroundFps %d (%s) for the timed frames; it was %d before the case lifted it\n",
                value, mrv::ClientApp::FpsCapFromPreference(uint32_t(value)) == 0 ? "no cap" : "capped", before);
    std::fflush(stdout);
}

bool NineSquaresBuilt(mrv::ClientApp& app)
{
    mrv::WorldManager* worlds = app.GetWorldManager();
    mrv::WorldScene* scene = worlds ? worlds->CurrentScene() : nullptr;
    if (!scene) return false;
    for (int32_t sz = 49; sz <= 51; ++sz) {
        for (int32_t sx = 49; sx <= 51; ++sx) {
            const mrv::MapSquare* square = scene->SquareAt(sx, sz);
            if (!square || !square->IsTileDataComplete(mrv::SquareGround::kCurrent)) return false;
        }
    }
    return true;
}

// Keys, the standard set signed with them, the login key's text and the world-entry script in a
// new scratch folder, with HOME and the key file there; empty (the state skipped) on failure.
// Unless asked for a first start, HOME's store holds the auto-setup as done (the default levels).
std::string PrepareFolder(benchmark::State& state, bool firstStart = false)
{
    std::string error;
    if (!mrv::platform::InitVideo(&error)) {
        state.SkipWithError(("no display: " + error).c_str());
        return {};
    }
    char dirTemplate[] = "/tmp/mrv-world-frame-XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    if (made == nullptr) {
        state.SkipWithError("no scratch folder");
        return {};
    }
    const std::string dir = made;
    const std::string source = MRV_SOURCE_DIR;
    // Keys, the standard set signed with them, the login key's text and the world-entry script.
    if (!Run(source + "/scripts/make-keys.sh '" + dir + "/keys' >/dev/null 2>&1") ||
        !Run(std::string(MRV_CONTENTPACK) + " --standard 1 --key '" + dir + "/keys/master_index.pem' --out '" + dir +
             "/standard' >/dev/null 2>&1") ||
        !Run("openssl rsa -in '" + dir + "/keys/login.pem' -text -noout > '" + dir + "/login.txt' 2>/dev/null") ||
        !Run("python3 '" + source + "/tools/gameserver/world_entry.py' '" + dir + "' 600000")) {
        state.SkipWithError("the content, keys or world-entry script could not be made");
        return {};
    }
    if (!firstStart && !mrv::test::StoreAutoSetupDone(dir)) {
        state.SkipWithError("the store's auto-setup mark could not be written");
        return {};
    }
    ::setenv("MRV_KEY_FILE", (dir + "/keys/keys").c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    mrv::SetMainThread(true);
    mrv::InitUserPaths();
    return dir;
}

// The loopback servers over a content folder and the client at 1280 x 720, logged in and in the
// world with its nine squares built (entered); Close (or the destructor) shuts the client down.
struct WorldRun {
    // measured: the GPU test run the login screen starts on a first start ends (its results
    // applied) before the world login; its results are kept in `scores`.
    WorldRun(const std::string& dir, const std::string& contentDir, bool measured = false)
    {
        if (!content.Start({}, contentDir) ||
            !game.Start(ReadAll(dir + "/world-entry.txt"), "", false, {"--login-key", dir + "/login.txt"})) {
            return;
        }
        started = true;
        const auto port = [](const std::string& address) { return address.substr(address.rfind(':') + 1); };
        const std::string world = std::to_string(game.WorldPort());
        const std::string lobby = std::to_string(game.LobbyPort());
        // The launch parameters on the command line (numbers and values in turn): nothing to
        // fetch.
        const std::vector<std::string> parameters = {
            "35", "http://127.0.0.1:9/", "27", "1", "5", "0", "6", "0", "25", "4", "57", "2500", "2", "3",
            "45", world, "46", world, "47", lobby, "48", lobby,
            "38", std::to_string(std::stoi(port(content.HttpBase())) - 7000), "41", port(content.PlainAddress()),
            "42", port(content.SecureAddress())};
        app = std::make_unique<mrv::ClientApp>();
        app->SetRunning(true);
        mrv::SystemInitParams params;
        params.width = 1280;
        params.height = 720;
        params.args.Append("morvath");
        for (const std::string& p : parameters) params.args.Append(p.c_str());
        entered = app->Initialise(params) && app->StartUpStep(params) &&
                  FramesUntil(*app, [&] { return int(app->GetMainState()) == kLoginScreen; }, 20000) &&
                  (!measured || Measure()) && app->GetLoginModule()->LoginWithPassword("ada", "secret", "", 0) &&
                  FramesUntil(*app, [&] { return int(app->GetMainState()) == kInWorld; }, 20000) &&
                  FramesUntil(*app, [&] { return NineSquaresBuilt(*app); }, 20000);
    }
    // The login screen's run: started within a few frames, then frames until the auto-setup has
    // applied its results (the runner idle again, holding no tests).
    bool Measure()
    {
        mrv::GpuTestRunner* runner = app->GetGpuTestRunner();
        if (runner == nullptr) return false;
        std::function<void(const mrv::GpuTestResults&)>& apply = runner->Services().applyAutoSetup;
        apply = [this, inner = apply](const mrv::GpuTestResults& results) {
            for (const mrv::GpuTestResult& record : results.Records()) scores.emplace_back(record.testId, record.data.score);
            if (inner) inner(results);
        };
        const auto start = std::chrono::steady_clock::now();
        const bool ran =
            FramesUntil(*app, [&] { return runner->State() == mrv::GpuTestRunner::kRunning; }, 600) &&
            FramesUntil(*app, [&] { return runner->State() == mrv::GpuTestRunner::kIdle; }, 200000);
        runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ran && !scores.empty();
    }
    ~WorldRun() { Close(); }
    void Close()
    {
        if (!app) return;
        app->ReleaseStartupCallbacks();
        app->Shutdown();
        app->DestroyWindow();
        app.reset();
    }

    mrv::test::ContentServerProcess content;
    mrv::test::GameServerProcess game;
    std::unique_ptr<mrv::ClientApp> app;
    bool started = false;
    bool entered = false;
    std::vector<std::pair<int32_t, int32_t>> scores;  // test id, score
    double runSeconds = 0;
};

// The resident set in the world (this process also holds the benchmark's own few MiB):
// anonymous memory, mapped files, shared memory; then by owner: the region kinds, the C heap and
// each registered owner's resident size ("mem_<owner>_mib"). Printed whole as well.
void MemoryCounters(benchmark::State& state)
{
    const mrv::MemoryReport memory = mrv::MemoryReport::Collect();
    const auto mib = [](uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
    state.counters["rss_mib"] = mib(memory.resident);
    state.counters["rss_anon_mib"] = mib(memory.residentAnonymous);
    state.counters["rss_file_mib"] = mib(memory.residentFiles);
    state.counters["rss_shmem_mib"] = mib(memory.residentShared);
    state.counters["mem_driver_files_mib"] = mib(memory.driverFiles);
    state.counters["mem_generated_code_mib"] = mib(memory.generatedCode);
    state.counters["mem_c_heap_mib"] = mib(memory.heapInUse);
    for (const mrv::MemoryOwners::Entry& owner : memory.owners) {
        std::string name = "mem_";
        for (const char* c = owner.name; *c != 0; ++c) {
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        state.counters[name + "_mib"] = mib(owner.figures.resident);
    }
    std::printf("%s\n", memory.Format().c_str());
}

void BM_StandardWorldFrame(benchmark::State& state)
{
    const std::string dir = PrepareFolder(state);
    if (dir.empty()) return;
    for (auto _ : state) {
        WorldRun run(dir, dir + "/standard");
        if (!run.started) {
            state.SkipWithError("the loopback servers did not start");
            return;
        }
        std::unique_ptr<mrv::ClientApp>& app = run.app;
        const bool entered = run.entered;
        std::vector<double> frameMs, shadowFrameMs, passesOutFrameMs, occlusionFrameMs;
        bool occlusionOn = false;
        int32_t occlusionModeSeen = -1;
        bool shadowsOn = false;
        uint64_t gameCpuNs = 0, renderCpuNs = 0, driverCpuNs = 0;
        if (entered) {
            LiftFrameCap(state, *app);
            // The render thread's id, asked of the render thread itself.
            pid_t renderTid = 0;
            if (mrv::RenderDevice_OGL* device = mrv::GetRenderDevice()) {
                device->GetMainContext()->ExecuteAndWait(
                    [&](mrv::DeferredRenderContext_OGL&) { renderTid = static_cast<pid_t>(gettid()); });
            }
            const clockid_t renderClock = ThreadClock(renderTid);
            const auto timeFrames = [&](std::vector<double>& out, int count) {
                for (int i = 0; i < count; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    app->RunFrame(1.0f / 60);
                    out.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                }
            };
            // Three frame kinds, in turns of kTurnFrames frames each so that the machine's load
            // falls alike on all three (kFrames frames of each in all): without sun shadows
            // (SUNLIGHT_SHADOWS off; the CPU times are theirs), with the sun-shadow block at
            // ShadowQuality 1's level (three sphere-fitted cascades), and at that level without
            // the closing passes: the highlight pass (8) switched off, no occlusion queries in
            // use for the occlusion depth pass (9; the renderer sets its mode from the queries
            // each frame) and occlusion culling off, so no read-back is packed by the depth
            // downsample pass (11).
            mrv::SceneRenderer* renderer = app->GetSceneRenderer();
            mrv::EffectBlockSet* effects = renderer != nullptr ? &renderer->EffectBlocks() : nullptr;
            const bool highlight = renderer != nullptr && renderer->HighlightPass().enabled;
            const bool culling = mrv::OcclusionCullingEnabled;
            for (int turn = 0; turn < kFrames / kTurnFrames; ++turn) {
                if (effects != nullptr) effects->SetEnabled(mrv::EFFECT_SUNLIGHT_SHADOWS, false);
                const uint64_t game0 = CpuNs(CLOCK_THREAD_CPUTIME_ID);
                const uint64_t render0 = renderTid != 0 ? CpuNs(renderClock) : 0;
                const uint64_t driver0 = ThreadsCpuNs(kDriverThreads);
                timeFrames(frameMs, kTurnFrames);
                gameCpuNs += CpuNs(CLOCK_THREAD_CPUTIME_ID) - game0;
                renderCpuNs += renderTid != 0 ? CpuNs(renderClock) - render0 : 0;
                driverCpuNs += ThreadsCpuNs(kDriverThreads) - driver0;
                // The same frames with AmbientOcclusion 2, set through its option.
                if (mrv::Preferences* preferences = app->GetPreferences(); preferences != nullptr && effects != nullptr) {
                    preferences->AmbientOcclusion.SetValue(mrv::AmbientOcclusionLevel(2), *renderer, *effects);
                    occlusionOn = effects->IsEnabled(mrv::EFFECT_SSAO);
                    if (occlusionOn) timeFrames(occlusionFrameMs, kTurnFrames);
                    preferences->AmbientOcclusion.SetValue(mrv::AmbientOcclusionLevel(0), *renderer, *effects);
                }
                if (effects != nullptr) {
                    effects->SetEnabled(mrv::EFFECT_SUNLIGHT_SHADOWS, true);
                    shadowsOn = effects->IsEnabled(mrv::EFFECT_SUNLIGHT_SHADOWS) &&
                                effects->SetQualityLevel(mrv::EFFECT_SUNLIGHT_SHADOWS, 1);
                }
                if (!shadowsOn || renderer == nullptr) continue;
                timeFrames(shadowFrameMs, kTurnFrames);
                renderer->HighlightPass().enabled = false;
                mrv::OcclusionCullingEnabled = false;
                timeFrames(passesOutFrameMs, kTurnFrames);
                renderer->HighlightPass().enabled = highlight;
                mrv::OcclusionCullingEnabled = culling;
                occlusionModeSeen = renderer->OcclusionQueryMode();
            }
            MemoryCounters(state);
        }
        run.Close();
        if (!entered) {
            state.SkipWithError("the client did not enter the standard world");
            return;
        }
        FrameCounters(state, frameMs, gameCpuNs, renderCpuNs, driverCpuNs);
        if (shadowsOn) {
            state.counters["sun_shadows_frame_ms_median"] = Percentile(shadowFrameMs, 0.5);
            state.counters["sun_shadows_frame_ms_p95"] = Percentile(shadowFrameMs, 0.95);
            state.counters["sun_shadows_over_off"] = Percentile(shadowFrameMs, 0.5) / Percentile(frameMs, 0.5);
        }
        if (!occlusionFrameMs.empty()) {
            state.counters["occlusion_frame_ms_median"] = Percentile(occlusionFrameMs, 0.5);
            state.counters["occlusion_frame_ms_p95"] = Percentile(occlusionFrameMs, 0.95);
            state.counters["occlusion_over_off"] = Percentile(occlusionFrameMs, 0.5) / Percentile(frameMs, 0.5);
        }
        state.counters["occlusion_on"] = occlusionOn ? 1.0 : 0.0;
        if (!passesOutFrameMs.empty()) {
            const std::vector<double>& in = shadowFrameMs;
            state.counters["passes_out_frame_ms_median"] = Percentile(passesOutFrameMs, 0.5);
            state.counters["passes_out_frame_ms_p95"] = Percentile(passesOutFrameMs, 0.95);
            state.counters["passes_in_over_out"] = Percentile(in, 0.5) / Percentile(passesOutFrameMs, 0.5);
            state.counters["occlusion_query_mode"] = static_cast<double>(occlusionModeSeen);
        }
    }
    Run("rm -rf '" + dir + "'");
}
BENCHMARK(BM_StandardWorldFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The graphics options the auto-setup sets, as their keys name them.
struct LevelOption {
    const char* key;
    const mrv::PreferenceRecord* (*get)(const mrv::Preferences&);
};
#define MRV_LEVEL(Name) {#Name, [](const mrv::Preferences& p) -> const mrv::PreferenceRecord* { return &p.Name; }}
const LevelOption kLevelOptions[] = {
    MRV_LEVEL(AntialiasingMode), MRV_LEVEL(AntialiasingQuality), MRV_LEVEL(Bloom), MRV_LEVEL(DOF),
    MRV_LEVEL(DrawDistance), MRV_LEVEL(LightingQuality), MRV_LEVEL(Shadows), MRV_LEVEL(ShadowQuality),
    MRV_LEVEL(Texturing), MRV_LEVEL(Reflections), MRV_LEVEL(AmbientOcclusion), MRV_LEVEL(AnisotropicFiltering),
    MRV_LEVEL(VolumetricLighting), MRV_LEVEL(GroundDecor), MRV_LEVEL(SmoothClipFade), MRV_LEVEL(CanopyCutout),
    MRV_LEVEL(EntityHighlights), MRV_LEVEL(GroundBlending), MRV_LEVEL(AutoSetup)};
#undef MRV_LEVEL

// A first start: the login screen's GPU test run on this device, its auto-setup applied, then
// the world at the levels it chose, kFrames frames timed as they come.
void BM_StandardWorldFrameAutoSetup(benchmark::State& state)
{
    const std::string dir = PrepareFolder(state, true);
    if (dir.empty()) return;
    for (auto _ : state) {
        WorldRun run(dir, dir + "/standard", true);
        if (!run.started) {
            state.SkipWithError("the loopback servers did not start");
            return;
        }
        std::unique_ptr<mrv::ClientApp>& app = run.app;
        const bool entered = run.entered;
        std::vector<double> frameMs;
        uint64_t gameCpuNs = 0, renderCpuNs = 0, driverCpuNs = 0;
        for (const auto& [id, score] : run.scores) {
            state.counters["score_" + std::to_string(id)] = static_cast<double>(score);
        }
        state.counters["gpu_run_s"] = run.runSeconds;
        if (entered) {
            if (const mrv::Preferences* preferences = app->GetPreferences()) {
                std::string levels;
                for (const LevelOption& option : kLevelOptions) {
                    const int32_t value = option.get(*preferences)->ValueBits();
                    state.counters[std::string("level_") + option.key] = static_cast<double>(value);
                    levels += std::string(levels.empty() ? "" : " ") + option.key + "=" + std::to_string(value);
                }
                std::string scores;
                for (const auto& [id, score] : run.scores) {
                    scores += (scores.empty() ? "" : " ") + std::to_string(id) + "=" + std::to_string(score);
                }
                std::printf("GPU test scores: %s (run %.1f s)\nAuto-setup levels: %s\n", scores.c_str(),
                            run.runSeconds, levels.c_str());
            }
            LiftFrameCap(state, *app);
            pid_t renderTid = 0;
            if (mrv::RenderDevice_OGL* device = mrv::GetRenderDevice()) {
                device->GetMainContext()->ExecuteAndWait(
                    [&](mrv::DeferredRenderContext_OGL&) { renderTid = static_cast<pid_t>(gettid()); });
            }
            const clockid_t renderClock = ThreadClock(renderTid);
            const uint64_t game0 = CpuNs(CLOCK_THREAD_CPUTIME_ID);
            const uint64_t render0 = renderTid != 0 ? CpuNs(renderClock) : 0;
            const uint64_t driver0 = ThreadsCpuNs(kDriverThreads);
            for (int i = 0; i < kFrames; ++i) {
                const auto start = std::chrono::steady_clock::now();
                app->RunFrame(1.0f / 60);
                frameMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
            gameCpuNs = CpuNs(CLOCK_THREAD_CPUTIME_ID) - game0;
            renderCpuNs = renderTid != 0 ? CpuNs(renderClock) - render0 : 0;
            driverCpuNs = ThreadsCpuNs(kDriverThreads) - driver0;
            MemoryCounters(state);
        }
        run.Close();
        if (!entered) {
            state.SkipWithError("the GPU test run did not end, or the client did not enter the standard world");
            return;
        }
        FrameCounters(state, frameMs, gameCpuNs, renderCpuNs, driverCpuNs);
    }
    Run("rm -rf '" + dir + "'");
}
BENCHMARK(BM_StandardWorldFrameAutoSetup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The levels the auto-setup picked on the build machine (AntialiasingMode to EntityHighlights in
// preset order; GroundBlending comes on with them): the frame at the auto-setup's kind of levels
// without a GPU test run, whose levels under a shared machine's load may differ from run to run.
// Set through the preferences as the auto-setup sets them, then kFrames frames (MRV_WORLD_FRAMES
// frames when set) timed as they come. Under callgrind (best with --instr-atstart=no) only the
// timed frames are counted, and dumped after them (per thread with --separate-threads=yes).
constexpr mrv::PresetTable kPickedLevels = {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1};

void BM_StandardWorldFramePickedLevels(benchmark::State& state)
{
    const std::string dir = PrepareFolder(state);
    if (dir.empty()) return;
    int frames = kFrames;
    if (const char* text = std::getenv("MRV_WORLD_FRAMES"); text != nullptr && std::atoi(text) > 0) {
        frames = std::atoi(text);
    }
    for (auto _ : state) {
        WorldRun run(dir, dir + "/standard");
        if (!run.started) {
            state.SkipWithError("the loopback servers did not start");
            return;
        }
        std::unique_ptr<mrv::ClientApp>& app = run.app;
        mrv::SceneRenderer* renderer = app ? app->GetSceneRenderer() : nullptr;
        mrv::Preferences* preferences = app ? app->GetPreferences() : nullptr;
        const bool entered = run.entered && renderer != nullptr && preferences != nullptr;
        std::vector<double> frameMs;
        uint64_t gameCpuNs = 0, renderCpuNs = 0, driverCpuNs = 0;
        if (entered) {
            preferences->ApplyAutoSetupLevel(kPickedLevels, *renderer, renderer->EffectBlocks());
            // After the levels, which set the cap to 70 again.
            LiftFrameCap(state, *app);
            // The programs and targets the levels ask for are made before the timed frames
            // (MRV_WORLD_WARMUP frames when set, 0 as the auto-setup case has none).
            int warmup = 60;
            if (const char* text = std::getenv("MRV_WORLD_WARMUP"); text != nullptr) warmup = std::max(0, std::atoi(text));
            FramesUntil(*app, [] { return false; }, warmup);
            std::string levels;
            for (const LevelOption& option : kLevelOptions) {
                const int32_t value = option.get(*preferences)->ValueBits();
                state.counters[std::string("level_") + option.key] = static_cast<double>(value);
                levels += std::string(levels.empty() ? "" : " ") + option.key + "=" + std::to_string(value);
            }
            std::printf("Levels: %s\n", levels.c_str());
            std::fflush(stdout);
            pid_t renderTid = 0;
            if (mrv::RenderDevice_OGL* device = mrv::GetRenderDevice()) {
                device->GetMainContext()->ExecuteAndWait(
                    [&](mrv::DeferredRenderContext_OGL&) { renderTid = static_cast<pid_t>(gettid()); });
            }
            const clockid_t renderClock = ThreadClock(renderTid);
#if MRV_HAVE_CALLGRIND
            CALLGRIND_START_INSTRUMENTATION;
            CALLGRIND_ZERO_STATS;
#endif
            const uint64_t game0 = CpuNs(CLOCK_THREAD_CPUTIME_ID);
            const uint64_t render0 = renderTid != 0 ? CpuNs(renderClock) : 0;
            const uint64_t driver0 = ThreadsCpuNs(kDriverThreads);
            // The render thread's CPU time per frame in each third of the frames as well.
            uint64_t thirdStart = render0;
            // Frames whose picture was presented, and those kept (the picture unchanged, its
            // draws dropped): a kept frame costs the GL driver nothing.
            const uint64_t presented0 = app->FramesPresented(), kept0 = app->FramesKept();
            for (int i = 0; i < frames; ++i) {
                const auto start = std::chrono::steady_clock::now();
                app->RunFrame(1.0f / 60);
                frameMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                const int third = frames / 3;
                if (renderTid != 0 && third > 0 && (i + 1) % third == 0 && (i + 1) / third <= 3) {
                    const uint64_t now = CpuNs(renderClock);
                    state.counters["render_cpu_ms_third" + std::to_string((i + 1) / third)] =
                        static_cast<double>(now - thirdStart) * 1e-6 / third;
                    thirdStart = now;
                }
            }
            gameCpuNs = CpuNs(CLOCK_THREAD_CPUTIME_ID) - game0;
            renderCpuNs = renderTid != 0 ? CpuNs(renderClock) - render0 : 0;
            driverCpuNs = ThreadsCpuNs(kDriverThreads) - driver0;
            state.counters["frames_presented"] = static_cast<double>(app->FramesPresented() - presented0);
            state.counters["frames_kept"] = static_cast<double>(app->FramesKept() - kept0);
#if MRV_HAVE_CALLGRIND
            CALLGRIND_DUMP_STATS_AT("timed frames");
            CALLGRIND_STOP_INSTRUMENTATION;
#endif
            MemoryCounters(state);
        }
        run.Close();
        if (!entered) {
            state.SkipWithError("the client did not enter the standard world");
            return;
        }
        FrameCounters(state, frameMs, gameCpuNs, renderCpuNs, driverCpuNs);
    }
    Run("rm -rf '" + dir + "'");
}
BENCHMARK(BM_StandardWorldFramePickedLevels)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lit set packed beside the keys of dir (lit_world.py, then the packer); false on failure.
bool MakeLitSet(const std::string& dir)
{
    const std::string source = MRV_SOURCE_DIR;
    return Run("python3 '" + source + "/tools/contentpack/world/lit_world.py' '" + dir + "/standard' '" + dir +
               "/lit-manifest' >/dev/null 2>&1") &&
           Run(std::string(MRV_CONTENTPACK) + " --manifest '" + dir + "/lit-manifest/lit.json' --key '" + dir +
               "/keys/master_index.pem' --out '" + dir + "/lit' >/dev/null 2>&1");
}

using TimeFrames = std::function<void(std::vector<double>&, int)>;

// One run of the client over the lit set: once it has entered the world and ready answers true,
// body times its frames (through timeFrames) and writes the counters; false skips the run with
// its error. Skips with notReady when the world never becomes ready.
void RunLitWorld(benchmark::State& state, const std::function<bool(mrv::ClientApp&)>& ready,
                 const char* notReady,
                 const std::function<bool(mrv::ClientApp&, mrv::SceneRenderer&, mrv::Preferences&,
                                          mrv::EffectBlockSet&, const TimeFrames&, std::string&)>& body)
{
    const std::string dir = PrepareFolder(state);
    if (dir.empty()) return;
    if (!MakeLitSet(dir)) {
        state.SkipWithError("the lit set could not be made");
        Run("rm -rf '" + dir + "'");
        return;
    }
    for (auto _ : state) {
        WorldRun run(dir, dir + "/lit");
        if (!run.started) {
            state.SkipWithError("the loopback servers did not start");
            return;
        }
        mrv::ClientApp& app = *run.app;
        mrv::SceneRenderer* renderer = app.GetSceneRenderer();
        mrv::Preferences* prefs = app.GetPreferences();
        if (!run.entered || renderer == nullptr || prefs == nullptr ||
            !FramesUntil(app, [&] { return ready(app); }, 2000)) {
            run.Close();
            state.SkipWithError(notReady);
            break;
        }
        LiftFrameCap(state, app);
        const TimeFrames timeFrames = [&](std::vector<double>& out, int count) {
            for (int i = 0; i < count; ++i) {
                const auto start = std::chrono::steady_clock::now();
                app.RunFrame(1.0f / 60);
                out.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        };
        std::string error;
        const bool measured = body(app, *renderer, *prefs, renderer->EffectBlocks(), timeFrames, error);
        run.Close();
        if (!measured) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    Run("rm -rf '" + dir + "'");
}

bool WaterInView(mrv::ClientApp& app)
{
    mrv::WorldManager* worlds = app.GetWorldManager();
    mrv::WorldScene* scene = worlds ? worlds->CurrentScene() : nullptr;
    return scene != nullptr && scene->DrawContext().Frame().water.visible != 0;
}

void BM_LitWorldReflectionFrame(benchmark::State& state)
{
    RunLitWorld(state, WaterInView, "the client did not enter the lit world with its water in view",
                [&](mrv::ClientApp&, mrv::SceneRenderer& renderer, mrv::Preferences& prefs,
                    mrv::EffectBlockSet& effects, const TimeFrames& timeFrames, std::string& error) {
                    // Level 0 and level 1 of the Reflections option in turns, through the option itself.
                    std::vector<double> plainMs, reflectedMs;
                    bool reflecting = true;
                    for (int turn = 0; turn < kFrames / kTurnFrames; ++turn) {
                        prefs.Reflections.SetValue(mrv::FourLevel(0), renderer, effects);
                        timeFrames(plainMs, kTurnFrames);
                        prefs.Reflections.SetValue(mrv::FourLevel(1), renderer, effects);
                        reflecting = reflecting && effects.IsEnabled(mrv::EFFECT_REFLECTION);
                        timeFrames(reflectedMs, kTurnFrames);
                    }
                    if (!reflecting) {
                        error = "Reflections 1 did not turn the reflection on";
                        return false;
                    }
                    state.counters["frames"] = static_cast<double>(plainMs.size());
                    state.counters["reflections_0_frame_ms_median"] = Percentile(plainMs, 0.5);
                    state.counters["reflections_1_frame_ms_median"] = Percentile(reflectedMs, 0.5);
                    state.counters["reflections_1_frame_ms_p95"] = Percentile(reflectedMs, 0.95);
                    state.counters["reflections_1_over_0"] = Percentile(reflectedMs, 0.5) / Percentile(plainMs, 0.5);
                    return true;
                });
}
BENCHMARK(BM_LitWorldReflectionFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();


// Whether the lit set's light square has its grid block with the light in it.
bool PointLightBuilt(mrv::ClientApp& app)
{
    mrv::WorldManager* worlds = app.GetWorldManager();
    mrv::WorldScene* scene = worlds ? worlds->CurrentScene() : nullptr;
    const mrv::MapSquare* square = scene ? scene->SquareAt(50, 50) : nullptr;
    return square != nullptr && !square->activeLights.empty() && square->lightGrid && square->lightGrid->block;
}

void BM_LitWorldPointLightFrame(benchmark::State& state)
{
    RunLitWorld(state, PointLightBuilt, "the client did not enter the lit world with its point light built",
                [&](mrv::ClientApp&, mrv::SceneRenderer& renderer, mrv::Preferences& prefs,
                    mrv::EffectBlockSet& effects, const TimeFrames& timeFrames, std::string&) {
                    prefs.LightingQuality.SetValue(mrv::FourLevel(1), renderer, effects);
                    prefs.ShadowQuality.SetValue(mrv::FourLevel(1), renderer, effects);
                    std::vector<double> litMs, unlitMs, shadowedMs, unshadowedMs;
                    bool lighting = true, shadows = true;
                    for (int turn = 0; turn < kFrames / kTurnFrames; ++turn) {
                        effects.SetEnabled(mrv::EFFECT_POINT_LIGHTING, true);
                        lighting = lighting && effects.IsEnabled(mrv::EFFECT_POINT_LIGHTING);
                        timeFrames(litMs, kTurnFrames);
                        effects.SetEnabled(mrv::EFFECT_POINT_LIGHTING, false);
                        timeFrames(unlitMs, kTurnFrames);
                        effects.SetEnabled(mrv::EFFECT_POINT_LIGHTING, true);
                    }
                    for (int turn = 0; turn < kFrames / kTurnFrames; ++turn) {
                        effects.SetEnabled(mrv::EFFECT_POINT_LIGHT_SHADOWS, true);
                        shadows = shadows && effects.IsEnabled(mrv::EFFECT_POINT_LIGHT_SHADOWS);
                        timeFrames(shadowedMs, kTurnFrames);
                        effects.SetEnabled(mrv::EFFECT_POINT_LIGHT_SHADOWS, false);
                        timeFrames(unshadowedMs, kTurnFrames);
                    }
                    state.counters["frames"] = static_cast<double>(litMs.size());
                    state.counters["point_lighting_on"] = lighting ? 1.0 : 0.0;
                    state.counters["point_light_shadows_on"] = shadows ? 1.0 : 0.0;
                    state.counters["point_lighting_frame_ms_median"] = Percentile(litMs, 0.5);
                    state.counters["point_lighting_off_frame_ms_median"] = Percentile(unlitMs, 0.5);
                    state.counters["point_lighting_over_off"] = Percentile(litMs, 0.5) / Percentile(unlitMs, 0.5);
                    state.counters["shadow_quality_1_frame_ms_median"] = Percentile(shadowedMs, 0.5);
                    state.counters["point_light_shadows_off_frame_ms_median"] = Percentile(unshadowedMs, 0.5);
                    state.counters["point_light_shadows_over_off"] =
                        Percentile(shadowedMs, 0.5) / Percentile(unshadowedMs, 0.5);
                    return true;
                });
}
BENCHMARK(BM_LitWorldPointLightFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LitWorldVolumetricFrame(benchmark::State& state)
{
    RunLitWorld(state, WaterInView, "the client did not enter the lit world",
                [&](mrv::ClientApp&, mrv::SceneRenderer& renderer, mrv::Preferences& prefs,
                    mrv::EffectBlockSet& effects, const TimeFrames& timeFrames, std::string& error) {
                    // Settings 0 and 2 of the VolumetricLighting option in turns, through the option.
                    std::vector<double> clearMs, scatteredMs;
                    bool scattering = true;
                    for (int turn = 0; turn < kFrames / kTurnFrames; ++turn) {
                        prefs.VolumetricLighting.SetValue(mrv::VolumetricLightingLevel(0), renderer, effects);
                        timeFrames(clearMs, kTurnFrames);
                        prefs.VolumetricLighting.SetValue(mrv::VolumetricLightingLevel(2), renderer, effects);
                        const mrv::VolumetricScattering* block = mrv::FindVolumetricScattering(effects);
                        scattering = scattering && effects.ActiveMask().Test(mrv::EFFECT_VOLUMETRIC_SCATTERING) &&
                                     block != nullptr && block->IsReady() && block->sampleCount == 16 &&
                                     !block->IsInactive(effects);
                        timeFrames(scatteredMs, kTurnFrames);
                    }
                    if (!scattering) {
                        error = "VolumetricLighting 2 did not turn the scattering on over the lit set";
                        return false;
                    }
                    const double ratio = Percentile(scatteredMs, 0.5) / Percentile(clearMs, 0.5);
                    state.counters["frames"] = static_cast<double>(clearMs.size());
                    state.counters["volumetric_0_frame_ms_median"] = Percentile(clearMs, 0.5);
                    state.counters["volumetric_2_frame_ms_median"] = Percentile(scatteredMs, 0.5);
                    state.counters["volumetric_2_frame_ms_p95"] = Percentile(scatteredMs, 0.95);
                    state.counters["volumetric_2_over_0"] = ratio;
                    state.counters["volumetric_within_1_6"] = ratio <= 1.6 ? 1.0 : 0.0;
                    return true;
                });
}
BENCHMARK(BM_LitWorldVolumetricFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
