// The login screen's music in the running client: scripts/run.sh's servers and client under a
// fresh HOME on SDL's "disk" audio driver; once the login screen shows, a few seconds of the
// driver's file are read by login_music.py, whose Goertzel filter finds the standard login
// track's two tones at the level of volume 255 on the login-music bus (the default
// "VolumeLoginMusic" x 0.375 / 255) with pan 0, within 10 %.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/stat.h>

#include "client/app/tests/ClientProcessSupport.h"

namespace mrv::test {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

long long FileBytes(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

constexpr int kDefaultLoginMusicVolume = 127;
constexpr long long kBytesPerSecond = 44100 * 4;

class LoginMusicProcess : public ClientProcessTest {};

TEST_F(LoginMusicProcess, TheLoginScreenPlaysTheLoginTrackOnItsBus) {
    const std::string capture = folder + "/disk.raw";
    Child run;
    ASSERT_TRUE(run.Start({home.Env(), "MRV_RUN_DIR=" + folder + "/run", std::string("MRV_BUILD_DIR=") + MRV_BUILD_DIR,
                           "MRV_LOG=1", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture},
                          {"/usr/bin/setsid", "/bin/bash", std::string(MRV_SOURCE_DIR) + "/scripts/run.sh"}));
    const bool login = WaitUntil([&] { return Has(run.Output(), "Main state 1 -> 10"); }, 180000);
    // The driver writes at real time: six seconds from the login screen on hold the track's
    // start, which streams from the content server first.
    const long long from = FileBytes(capture);
    const bool played = login && WaitUntil([&] { return FileBytes(capture) >= from + 6 * kBytesPerSecond; }, 60000);
    const std::string clientPid = Shell("pgrep -P " + std::to_string(run.pid) + " -x morvath");
    const unsigned long window = clientPid.empty() ? 0 : WaitForWindow(pid_t(std::stoi(clientPid)), 20);
    if (window != 0) Shell("wmctrl -i -c " + std::to_string(window));
    const int status = run.Wait(60);
    const std::string output = run.Output();
    ASSERT_TRUE(login) << output;
    ASSERT_TRUE(played) << "the disk driver's file grows: " << FileBytes(capture) << "\n" << output;
    EXPECT_TRUE(Has(output, "Sound: audio output on the disk driver")) << output;
    EXPECT_EQ(status, 0) << output;

    const std::string measured = Shell("/usr/bin/python3 -B '" + std::string(MRV_SOURCE_DIR) +
                                       "/client/app/tests/login_music.py' '" + capture + "' " +
                                       std::to_string(from) + " " + std::to_string(kDefaultLoginMusicVolume));
    std::istringstream lines(measured);
    int sides = 0;
    int side = 0, windows = 0;
    double freq = 0, got = 0, want = 0;
    while (lines >> side >> freq >> got >> want >> windows) {
        ++sides;
        SCOPED_TRACE(freq);
        EXPECT_GE(windows, 20) << "the track sounds for two seconds at least";
        EXPECT_NEAR(got, want, 0.1 * want);
    }
    EXPECT_EQ(sides, 2) << "both sides measured: " << measured;
}

}  // namespace
}  // namespace mrv::test
