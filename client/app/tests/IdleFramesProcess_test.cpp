// The login screen left alone in the running client: scripts/run.sh's servers and client under a
// fresh HOME with MRV_LOG=1. Once the login screen is drawn (a capture checked by
// interface_capture.py from the interfaces' description), the frames of an idle period keep the
// picture on screen: the client's frame-count line shows almost every frame kept and one
// presented for each blink of the name field's caret, no more. Typing the name and the password then changes
// the picture: the capture shows the typed text where the layout puts it, and frames are
// presented again.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "client/app/tests/ClientProcessSupport.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Python(const std::string& script, const std::string& args)
{
    return Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) + script + "' " + args + " 2>&1; echo status $?");
}

// One "Frames presented P, kept K in T s" line of the client's log.
struct FrameCounts {
    long presented = 0;
    long kept = 0;
    double seconds = 0;
};

std::vector<FrameCounts> FrameLines(const std::string& text)
{
    static const std::regex kLine("Frames presented (\\d+), kept (\\d+) in ([0-9.]+) s");
    std::vector<FrameCounts> lines;
    for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it) {
        lines.push_back({std::stol((*it)[1]), std::stol((*it)[2]), std::stod((*it)[3])});
    }
    return lines;
}

class IdleFramesProcess : public ClientProcessTest {
protected:
    std::string Id() const { return std::to_string(window); }
    void Activate() { Shell("xdotool windowactivate --sync " + Id() + " 2>/dev/null"); }
    // The checks of a login-screen state against captures taken every half second until one
    // passes or the attempts run out; the last check's output.
    std::string CheckInterfaces(const std::string& state, int attempts)
    {
        const std::string checks = folder + "/" + state + ".txt";
        Python("/client/app/tests/interface_capture.py", "points " + state + " '" + checks + "'");
        std::string out;
        for (int i = 0; i < attempts && !Has(out, "status 0"); ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const std::string capture = folder + "/" + state + ".xwd";
            Shell("xwd -silent -id " + Id() + " -out '" + capture + "'");
            out = Python("/client/app/tests/interface_capture.py", "check '" + capture + "' '" + checks + "'");
        }
        return out;
    }
    // The frame-count lines that come after `from` lines, once there are `count` of them.
    std::vector<FrameCounts> LinesAfter(size_t from, size_t count)
    {
        WaitUntil([&] { return FrameLines(run.Output()).size() >= from + count; }, 30000, 200);
        std::vector<FrameCounts> all = FrameLines(run.Output());
        return std::vector<FrameCounts>(all.begin() + long(std::min(from, all.size())), all.end());
    }

    Child run;
    unsigned long window = 0;
};

TEST_F(IdleFramesProcess, AnUnchangedLoginScreenKeepsItsPictureAndTypingPresentsAgain)
{
    ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + folder + "/run", std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR,
                           "MRV_LOG=1"},
                          {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
    ASSERT_TRUE(WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000)) << run.Output();
    const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
    ASSERT_FALSE(clientPid.empty()) << run.Output();
    window = WaitForWindow(pid_t(std::stoi(clientPid)), 20);
    ASSERT_NE(window, 0u);
    Activate();

    std::string checked = CheckInterfaces("login", 40);
    ASSERT_TRUE(Has(checked, "status 0")) << checked;

    // Idle: two whole periods after the drawn login screen (the first may hold its last draws).
    {
        SCOPED_TRACE("idle");
        const std::vector<FrameCounts> idle = LinesAfter(FrameLines(run.Output()).size(), 2);
        ASSERT_GE(idle.size(), 2u) << run.Output();
        const FrameCounts& last = idle[1];
        // Nothing changes but the focused name field's caret, shown 0.6 s of every 1.2 s: a new
        // picture every 0.6 s (sooner than the kept picture's one-second refresh). Each is
        // presented, and every other frame is kept.
        const double toggles = last.seconds / 0.6;
        EXPECT_LE(double(last.presented), toggles + 2.0) << last.presented << " in " << last.seconds << " s";
        EXPECT_GE(double(last.presented), toggles - 2.0) << last.presented << " in " << last.seconds << " s";
        EXPECT_GE(last.kept, 4 * last.presented) << last.kept << " kept, " << last.presented << " presented";
        // The picture on screen is still the login screen's.
        checked = CheckInterfaces("login", 4);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
    }

    // A change: the typed name and password show, so frames were presented after it.
    {
        SCOPED_TRACE("typed");
        const size_t before = FrameLines(run.Output()).size();
        Activate();
        Shell("xdotool type --delay 80 ada");
        Shell("xdotool key --delay 80 Tab");
        Shell("xdotool type --delay 80 secret");
        checked = CheckInterfaces("typed", 10);
        EXPECT_TRUE(Has(checked, "status 0")) << checked;
        // The typing may straddle a period's end: the two periods from it on.
        const std::vector<FrameCounts> typed = LinesAfter(before, 2);
        ASSERT_GE(typed.size(), 2u) << run.Output();
        // Nine keys, each drawn at least once, on top of the refresh.
        long presented = 0;
        for (const FrameCounts& c : typed) presented += c.presented;
        EXPECT_GE(presented, 9) << run.Output();
    }

    Shell("wmctrl -i -c " + Id());
    EXPECT_EQ(run.Wait(60), 0) << run.Output();
}

}  // namespace
}  // namespace mrv::test
