// Clipboard text against xclip on the test display, and URL opening against a recording
// xdg-open placed first on PATH.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "GuiTestSupport.h"
#include "app/system/Clipboard.h"
#include "core/thread/Thread.h"
#include "platform/Video.h"

using namespace mrv;
using namespace mrv::test;

namespace {

class AppClipboard : public VideoSuite {};

TEST_F(AppClipboard, TextRoundTripsThroughXclip) {
    const std::string text = "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC 1";
    ASSERT_TRUE(SetClipboardText(text.c_str()));
    ToolResult read = RunTool({"xclip", "-selection", "clipboard", "-o"});
    ASSERT_TRUE(read.exited);
    EXPECT_EQ(read.out, text);

    // Another client owns the clipboard now; xclip serves it until we take it back.
    const std::string theirs = "from xclip \xC3\xA4";
    std::atomic<bool> served{false};
    std::thread owner([&] {
        ToolResult r = RunTool({"xclip", "-selection", "clipboard", "-i", "-quiet"}, 8000, theirs, false);
        served = r.exited;
    });
    std::string got = "abc";
    PumpUntil([&] {
        got = "abc";
        GetClipboardText(got);
        return got == theirs;
    }, 5000);
    EXPECT_EQ(got, theirs);

    // Taking the clipboard back ends the xclip owner; an empty text leaves an empty entry.
    ASSERT_TRUE(SetClipboardText(""));
    // Our ownership request leaves with the event loop's next flush.
    EXPECT_TRUE(PumpUntil([&] { return served.load(); }, 5000));
    owner.join();

    read = RunTool({"xclip", "-selection", "clipboard", "-o"});
    EXPECT_EQ(read.out, "");
    got = "abc";
    EXPECT_TRUE(GetClipboardText(got));
    // An empty entry cannot be told from no entry here: either way nothing else comes back.
    EXPECT_TRUE(got.empty() || got == "abc");
}

class AppOpenUrl : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mrv-url-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        calls = dir + "/calls";
        ASSERT_EQ(mkdir(calls.c_str(), 0700), 0);
        // One file per call, written aside and renamed into place: handlers started together
        // run at the same time, and a record is only seen once it is whole.
        const std::string script = dir + "/xdg-open";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "record='" << calls << "'/$$\n"
            << "{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$record.part\"\n"
            << "mv \"$record.part\" \"$record\"\n";
        out.close();
        chmod(script.c_str(), 0755);
        const char* path = getenv("PATH");
        savedPath = path ? path : "";
        setenv("PATH", (dir + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        if (DIR* d = opendir(calls.c_str())) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] != '.') {
                    std::remove((calls + "/" + e->d_name).c_str());
                }
            }
            closedir(d);
        }
        rmdir(calls.c_str());
        std::remove((dir + "/xdg-open").c_str());
        std::remove((dir + "/pwned").c_str());
        rmdir(dir.c_str());
    }

    // The whole records written so far (in the order of their file names), once there are at
    // least `records` of them or the time is up.
    std::string ReadLog(size_t records, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::vector<std::string> names;
            if (DIR* d = opendir(calls.c_str())) {
                while (dirent* e = readdir(d)) {
                    const std::string name = e->d_name;
                    if (name[0] != '.' && name.find(".part") == std::string::npos) {
                        names.push_back(name);
                    }
                }
                closedir(d);
            }
            std::sort(names.begin(), names.end());
            std::string text;
            for (const std::string& name : names) {
                std::ifstream in(calls + "/" + name);
                std::stringstream ss;
                ss << in.rdbuf();
                text += ss.str();
            }
            if (names.size() >= records || std::chrono::steady_clock::now() > deadline) {
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::string dir, calls, savedPath;
};

TEST_F(AppOpenUrl, HandsExactlyTheUrlAsOneArgumentWithoutAShell) {
    // Shell syntax that would run or split if a shell ever saw it.
    const std::string url = "https://example.com/a;touch%20pwned&b=$(touch${IFS}pwned)'x'*?q=1";
    const std::string plain = "http://example.com/path?x=1&y=2#frag";
    // Braces are not URL characters: this one is refused.
    EXPECT_FALSE(OpenUrl(url));
    const std::string shellish = "https://example.com/a;touch%20" + dir + "/pwned&b=$(touch%20" + dir + "/pwned)'x'*";
    ASSERT_TRUE(OpenUrl(shellish));
    ASSERT_TRUE(OpenUrl(plain));
    const std::string text = ReadLog(2);
    EXPECT_NE(text.find("argc=1\n[" + shellish + "]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("argc=1\n[" + plain + "]\n"), std::string::npos) << text;
    struct stat st;
    EXPECT_NE(stat((dir + "/pwned").c_str(), &st), 0) << "a shell ran the URL";
}

TEST_F(AppOpenUrl, OnlyHttpAndHttpsOpen) {
    const char* refused[] = {"HTTP://example.com", "Https://example.com", "ftp://example.com", "mailto:a@b.c",
                             "http:/", "http:", "", "https:/x", "javascript:alert(1)",
                             "https://exa mple.com", "https://example.com/\xC3\xA9", "http://a/%zz"};
    for (const char* url : refused) {
        EXPECT_FALSE(OpenUrl(url)) << url;
    }
    ASSERT_TRUE(OpenUrl("https://example.org/"));
    const std::string text = ReadLog(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string after = ReadLog(1, 0);
    EXPECT_EQ(after, "argc=1\n[https://example.org/]\n");
}

}  // namespace
