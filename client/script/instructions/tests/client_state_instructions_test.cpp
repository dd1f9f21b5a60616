// The small client-state instructions: the client kind, the HSV colour table's bounds, the
// instruction without a handler and the paired sort, whose moves a python3 transcription of the
// sort (pair_sort.py) works out over random keys and values.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "client/script/instructions/tests/InstructionRun.h"
#include "core/math/Colour.h"
#include "core/system/MachineInfoBlock.h"
#include "core/system/SystemInfo.h"
#include "hal/render/OGL/device/RenderDevice_OGL.h"

namespace mrv {
namespace {

using test::InstructionResult;
using test::InstructionRun;

std::vector<int32_t> Ints(const std::string& line)
{
    std::vector<int32_t> out;
    std::istringstream in(line);
    for (int32_t v; in >> v;) out.push_back(v);
    return out;
}

// The four lines of pair_sort.py: keys, values, sorted keys, moved values.
std::vector<std::vector<int32_t>> PythonSort(int seed, int count, int keyRange)
{
    const std::string command = std::string(MRV_PYTHON) + " " + MRV_PAIR_SORT + " " + std::to_string(seed) + " " +
                                std::to_string(count) + " " + std::to_string(keyRange);
    std::vector<std::vector<int32_t>> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(Ints(line));
    return lines;
}

// Arrays 1 (keys) and 3 (values) of the given sizes filled, then op 1208 with n, a and b, then
// both arrays pushed (keys first).
std::string SortScript(const std::vector<int32_t>& keys, const std::vector<int32_t>& values, int32_t n, int32_t a,
                       int32_t b)
{
    std::string s = "push_int " + std::to_string(keys.size()) + "\ndefine_array 65536\n";
    s += "push_int " + std::to_string(values.size()) + "\ndefine_array 196608\n";
    for (size_t i = 0; i < keys.size(); ++i)
        s += "push_int " + std::to_string(i) + "\npush_int " + std::to_string(keys[i]) + "\npop_array_int 1\n";
    for (size_t i = 0; i < values.size(); ++i)
        s += "push_int " + std::to_string(i) + "\npush_int " + std::to_string(values[i]) + "\npop_array_int 3\n";
    s += "push_int " + std::to_string(n) + "\npush_int " + std::to_string(a) + "\npush_int " + std::to_string(b) +
         "\nop 1208\n";
    for (size_t i = 0; i < keys.size(); ++i) s += "push_int " + std::to_string(i) + "\npush_array_int 1\n";
    for (size_t i = 0; i < values.size(); ++i) s += "push_int " + std::to_string(i) + "\npush_array_int 3\n";
    return s + "return\n";
}

std::vector<int32_t> Joined(std::vector<int32_t> a, const std::vector<int32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A client whose main state, window focus, clipboard and cache writing a test chooses, with the
// machine record filled from the running machine.
class StateRun : public InstructionRun {
public:
    StateRun()
    {
        SystemInfo::Collect(new SystemInfo);
        machine.FillFromSystemInfo(*g_systemInfo, "renderer", "version");
    }
    int32_t CurrentMainState() override { return mainState; }
    const MachineInfoBlock* MachineInfo() override { return &machine; }
    bool WindowFocused() override { return focused; }
    std::string ClipboardText() override { return clipboard; }
    bool StopClient() override
    {
        if (cacheWriting) return false;
        ++stops;
        return true;
    }

    MachineInfoBlock machine;
    int32_t mainState = 0;
    bool focused = false;
    std::string clipboard = "copied text";
    int32_t LaunchValue() override { return launchValue; }
    int32_t LocalPlayerIndex() override { return localIndex; }
    void FrameStatistics(int32_t& fps, int32_t& averageFps, int32_t& samples) override
    {
        fps = int32_t(frameRate);
        averageFps = averageRate;
        samples = window;
    }

    bool cacheWriting = false;
    int stops = 0;
    int32_t localIndex = -1;
    int32_t launchValue = 0;
    float frameRate = 0.0f;
    int32_t averageRate = 0;
    int32_t window = 15;
};

// MemTotal of /proc/meminfo in KiB.
int64_t MemTotalKiB()
{
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "MemTotal: %lld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

TEST(ClientStateInstructions, MainStateClipboardAndStop)
{
    StateRun run;
    for (auto [state, inWorld] : {std::pair{0, 0}, {30, 1}, {29, 0}, {31, 0}}) {
        run.mainState = state;
        EXPECT_EQ(run.Run("op 264\nreturn\n").ints, std::vector<int32_t>{inWorld}) << state;
    }
    // The clipboard reads only while the window has the focus.
    for (bool focused : {false, true}) {
        run.focused = focused;
        const InstructionResult r = run.Run("op 1035\nreturn\n");
        EXPECT_FALSE(r.failed);
        EXPECT_EQ(r.strings, std::vector<std::string>{focused ? "copied text" : ""}) << focused;
    }
    // Stopping while the cache is written does nothing and leaves nothing for later.
    run.cacheWriting = true;
    EXPECT_FALSE(run.Run("op 1058\nreturn\n").failed);
    run.cacheWriting = false;
    EXPECT_EQ(run.stops, 0);
    EXPECT_FALSE(run.Run("op 1058\nreturn\n").failed);
    EXPECT_EQ(run.stops, 1);
}

TEST(ClientStateInstructions, MachineKindAndMemory)
{
    StateRun run;
    const InstructionResult r = run.Run("op 422\nop 542\nop 1713\nop 357\nop 868\nop 514\nreturn\n");
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.ints.size(), 6u);
    EXPECT_EQ(std::vector<int32_t>(r.ints.begin(), r.ints.begin() + 5), (std::vector<int32_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(r.ints[5], MemTotalKiB() >> 10);
    if (GetRenderDevice() == nullptr) {
        EXPECT_EQ(run.Run("op 429\nreturn\n").ints, std::vector<int32_t>{-1}) << "no device";
    }
    // Each kind answers its own opcode alone.
    for (auto [kind, op] : {std::pair{1u, 542}, {3u, 1713}, {5u, 357}, {6u, 868}}) {
        run.machine.osType = kind;
        EXPECT_EQ(run.Run("op " + std::to_string(op) + "\nop 422\nreturn\n").ints, (std::vector<int32_t>{1, 0})) << op;
    }
}

TEST(ClientStateInstructions, ClientKindAndTheInstructionWithoutHandler)
{
    InstructionRun run;
    InstructionResult r = run.Run("op 248\nop 1568\nreturn\n");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{5, 0}));
    r = run.Run("push_int 7\nop 511\npush_int 8\nreturn\n");
    ASSERT_TRUE(r.failed);
    EXPECT_NE(r.reports[0].find("511"), std::string::npos) << r.reports[0];
    EXPECT_EQ(r.ints, (std::vector<int32_t>{7})) << "the run ends at 511";
}

TEST(ClientStateInstructions, LaunchValueLocalPlayerIndexAndFrameStatistics)
{
    StateRun run;
    run.launchValue = 27;
    EXPECT_EQ(run.Run("op 706\nreturn\n").ints, std::vector<int32_t>{27});
    for (const int32_t index : {-1, 0, 2047}) {
        run.localIndex = index;
        EXPECT_EQ(run.Run("op 102\nreturn\n").ints, std::vector<int32_t>{index});
    }
    // The window's rate truncated, then the average since start and the window's size.
    run.frameRate = 59.9f;
    run.averageRate = 61;
    EXPECT_EQ(run.Run("op 1017\nreturn\n").ints, (std::vector<int32_t>{59, 61, 15}));
    run.frameRate = 0.5f;
    run.averageRate = 0;
    run.window = 30;
    EXPECT_EQ(run.Run("op 1017\nreturn\n").ints, (std::vector<int32_t>{0, 0, 30}));
}

TEST(ClientStateInstructions, HsvColoursInsideTheTableOnly)
{
    InstructionRun run;
    const InstructionResult r = run.Run("push_int 0\nop 812\npush_int 65535\nop 812\nreturn\n");
    ASSERT_FALSE(r.failed);
    ASSERT_EQ(r.ints.size(), 2u);
    // Entries of the table as built, opaque.
    EXPECT_EQ(uint32_t(r.ints[0]), GetHsvToRgbTable()[0]);
    EXPECT_EQ(uint32_t(r.ints[1]), GetHsvToRgbTable()[65535]);
    EXPECT_EQ(uint32_t(r.ints[0]) >> 24, 0xFFu);
    for (int32_t c : {-1, 65536}) EXPECT_TRUE(run.Run("push_int " + std::to_string(c) + "\nop 812\nreturn\n").failed) << c;
}

TEST(ClientStateInstructions, PairedSortFollowsTheExactMoves)
{
    InstructionRun run;
    // Keys 2, 1, 2, 1 worked by hand: the equal keys' values end as 40, 20 and 30, 10.
    InstructionResult r = run.Run(SortScript({2, 1, 2, 1}, {10, 20, 30, 40}, 4, 1, 3));
    ASSERT_FALSE(r.failed) << (r.reports.empty() ? "" : r.reports[0]);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{1, 1, 2, 2, 40, 20, 30, 10}));

    // Random keys (few distinct ones, so equal keys meet often, and wide ones).
    for (auto [seed, count, range] : {std::tuple{1, 50, 5}, {2, 200, 1000}, {3, 7, 2}, {4, 500, 2147483647}}) {
        const auto lines = PythonSort(seed, count, range);
        ASSERT_EQ(lines.size(), 4u) << "pair_sort.py did not run";
        r = run.Run(SortScript(lines[0], lines[1], count, 1, 3));
        ASSERT_FALSE(r.failed) << seed;
        EXPECT_EQ(r.ints, Joined(lines[2], lines[3])) << "seed " << seed;
    }
}

TEST(ClientStateInstructions, PairedSortRefusesBadArraysAndMovesNothing)
{
    const std::vector<int32_t> keys{3, 2, 1}, values{7, 8, 9};
    struct Case {
        int32_t n, a, b;
        bool fails;
    } cases[] = {
        {0, 1, 3, false}, {1, 1, 3, false}, {4, 1, 3, true}, {3, 1, 1, true},
        {2, 5, 3, true},  {2, 1, -1, true}, {-2, 1, 3, false},
    };
    InstructionRun run;
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.n) + " " + std::to_string(c.a) + " " + std::to_string(c.b);
        const InstructionResult r = run.Run(SortScript(keys, values, c.n, c.a, c.b));
        EXPECT_EQ(r.failed, c.fails) << what;
        if (!c.fails) {
            EXPECT_EQ(r.ints, Joined(keys, values)) << what;
        }
    }
    // Array 3 shorter than n fails too.
    const InstructionResult r = run.Run(SortScript({3, 2, 1}, {7}, 2, 1, 3));
    EXPECT_TRUE(r.failed);
}

}  // namespace
}  // namespace mrv
