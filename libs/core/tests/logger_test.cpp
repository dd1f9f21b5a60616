// Log line prefixes ("[MAIN]", "[name]", "[%04X]") and the optional stderr output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "core/log/Logger.h"
#include "core/tests/RuntimeTestSupport.h"
#include "core/thread/Thread.h"

namespace mrv {
namespace {

TEST(ThreadLabel, RuleOnExplicitValues)
{
    struct Case {
        bool isMain;
        const char* name;
        uint64_t id;
        const char* label;
    };
    const Case cases[] = {
        {true, "OS Main", 0x1A2B, "[MAIN]"},
        {true, "", 0x1A2B, "[MAIN]"},
        {false, "AssetWorker-3", 0x1A2B, "[AssetWorker-3]"},
        {false, "", 0x1A2B, "[1A2B]"},
        {false, "", 0x2F, "[002F]"},
        {false, "", 0x1000A2B, "[1000A2B]"},
        {false, nullptr, 0xABCDEF0000001A2Bull, "[1A2B]"},
    };
    for (const Case& c : cases) {
        std::string text = "old content";
        FormatThreadLabel(text, c.isMain, c.name, c.id);
        EXPECT_EQ(text, c.label);
    }
}

TEST(ThreadLabel, FollowsTheCallingThreadAndTheMainIdentity)
{
    ASSERT_TRUE(IsMainThread());
    SetCurrentThreadName("OS Main");
    std::string label;
    GetThreadLabel(label);
    EXPECT_EQ(label, "[MAIN]") << "the main thread whatever its name";

    std::thread([] {
        std::string text;
        SetCurrentThreadName("AssetWorker-1");
        GetThreadLabel(text);
        EXPECT_EQ(text, "[AssetWorker-1]");
    }).join();

    std::thread([] {
        std::string text;
        GetThreadLabel(text);
        char expected[32];
        std::snprintf(expected, sizeof(expected), "[%04X]", static_cast<unsigned>(GetCurrentThreadId() & 0xFFFFFFFFu));
        EXPECT_EQ(text, expected);
    }).join();

    // The identity moves: "[MAIN]" moves with it.
    ManualResetEvent moved;
    ManualResetEvent checked;
    std::thread display([&] {
        SetMainThread(true);
        std::string text;
        GetThreadLabel(text);
        EXPECT_EQ(text, "[MAIN]");
        moved.Set();
        checked.Wait();
    });
    ASSERT_TRUE(moved.WaitFor(10000));
    GetThreadLabel(label);
    EXPECT_EQ(label, "[OS Main]");
    checked.Set();
    display.join();
    SetMainThread(true);
}

TEST(Logger, OneInstanceWhosePrefixIsTheThreadLabel)
{
    Logger* seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) {
        threads[i] = std::thread([&seen, i] { seen[i] = &Logger::Instance(); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (Logger* logger : seen) {
        EXPECT_EQ(logger, &Logger::Instance());
    }
    EXPECT_EQ(Logger::Instance().Prefix(), &GetThreadLabel);
    std::string line;
    Logger::Instance().FormatLine(line, "text");
    EXPECT_EQ(line, "[MAIN] text");
}

TEST(Logger, OutputIsOffUnlessMrvLogIsOne)
{
    struct Case {
        std::vector<std::string> env;
        bool output;
    };
    const Case cases[] = {{{"MRV_LOG"}, false}, {{"MRV_LOG=0"}, false}, {{"MRV_LOG=1"}, true}};
    for (const Case& c : cases) {
        const test::ChildResult child = test::RunChild({MRV_RUNTIME_PROBE, "log"}, c.env);
        ASSERT_FALSE(child.timedOut);
        EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
        if (!c.output) {
            EXPECT_EQ(child.err, "");
            continue;
        }
        const std::vector<std::string> lines = test::SplitLines(child.err);
        ASSERT_EQ(lines.size(), 3u) << child.err;
        EXPECT_EQ(lines[0], "[MAIN] line from main");
        EXPECT_EQ(lines[1], "[Worker-4] line from a named thread");
        EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(^\[[0-9A-F]{4,8}\] line from thread without a name$)")))
            << lines[2];
    }
}

TEST(Logger, StderrOutputCarriesTheLabel)
{
    Logger& logger = Logger::Instance();
    const bool was = logger.OutputEnabled();
    std::string text;
    {
        test::StderrCapture capture;
        logger.SetOutputEnabled(false);
        logger.Write("hidden");
        logger.SetOutputEnabled(true);
        logger.Printf("value %d", 7);
        std::thread([&] {
            SetCurrentThreadName("Worker-2");
            logger.Write("from a named thread");
        }).join();
        std::thread([&] { logger.Write("from an unnamed thread"); }).join();
        text = capture.Text();
    }
    logger.SetOutputEnabled(was);
    const std::vector<std::string> lines = test::SplitLines(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], "[MAIN] value 7");
    EXPECT_EQ(lines[1], "[Worker-2] from a named thread");
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(^\[[0-9A-F]{4,8}\] from an unnamed thread$)"))) << lines[2];
}

}  // namespace
}  // namespace mrv
