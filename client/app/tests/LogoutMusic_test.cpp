// The logouts the world server sends, heard on the running client's output in this process: SDL's
// "disk" audio driver writes the mixer's output to a file at real time. The standard world is
// entered (the loopback web, content and game servers, the real frame loop in its window); after
// the client's world-entry report the world server plays the standard effect 2 looping (packet
// 18) and the standard track 701 as a jingle (packet 27), and answers the chat line a script then
// sends with a logout: packet 122 with reason 5 (the login module's logout), packet 122 with
// reason 20 or packet 100 (both the reset to the login screen). logout_music.py measures both
// sounds' tones before the logout at the levels the mix gives them, and silence at their tones
// from 0.4 s after the client is back on the login screen (whose own track has other tones).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/ClientApp.h"
#include "client/app/tests/PrivateHomeSupport.h"
#include "client/app/tests/StandardWorldClient.h"
#include "client/app/tests/StandardWorldScripts.h"
#include "client/audio/SoundManager.h"
#include "client/script/ScriptSystem.h"
#include "core/tests/TestTools.h"

namespace mrv {

namespace {
struct LogoutMusicTag {};
}  // namespace

template <>
class ClientAppTestAccessT<LogoutMusicTag> {
public:
    static ScriptSystem* Scripts(ClientApp& a) { return a.m_ScriptSystem.get(); }
};

namespace {

using MusicAccess = ClientAppTestAccessT<LogoutMusicTag>;

constexpr long long kBytesPerSecond = 44100 * 4;

long long FileBytes(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// One tone of logout_music.py's output.
struct Tone {
    std::string name;
    int side = 0;
    double freq = 0, got = 0, want = 0;
};

class LogoutMusic : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Read when the audio system starts, at the first client's output.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        ASSERT_NO_FATAL_FAILURE(test::StandardWorldClient::PrepareScript("mrv_logoutmusic", s_dir, s_plain));
    }
    void TearDown() override
    {
        if (world && world->app) world->TearDownClient();
    }

    // The world-entry script with the two sounds after the entry report and the logout as the
    // answer to a chat line.
    static std::string Script(const std::string& logout)
    {
        std::string script = s_plain;
        const size_t waits = script.find("\nwait 60000\n");
        EXPECT_NE(waits, std::string::npos) << script;
        if (waits == std::string::npos) return script;
        script.insert(waits + 1, "wait-packet 59\nencode 18 2 255 0 255 256\nencode 27 701 255\nwait-packet 73\npacket " +
                                     logout + "\n");
        return script;
    }
    bool Playing(int32_t type)
    {
        SoundManager* sound = world->app->GetSoundManager();
        if (sound == nullptr) return false;
        for (int32_t n = 0; n < sound->ActiveCount(); ++n) {
            const SoundVoice& voice = sound->ActiveVoice(n);
            if (voice.soundType == type && voice.state == SoundVoice::kStatePlaying) return true;
        }
        return false;
    }
    std::vector<Tone> Measure(const std::string& capture, long long from, long long to)
    {
        int status = -1;
        const std::string out = test::RunCommand("python3 -B '" + std::string(MRV_SOURCE_DIR) +
                                                     "/client/app/tests/logout_music.py' '" + capture + "' " +
                                                     std::to_string(from) + " " + std::to_string(to),
                                                 &status);
        EXPECT_EQ(status, 0) << out;
        std::vector<Tone> tones;
        std::istringstream lines(out);
        for (Tone t; lines >> t.name >> t.side >> t.freq >> t.got >> t.want;) tones.push_back(t);
        EXPECT_EQ(tones.size(), 4u) << out;
        return tones;
    }
    bool FramesUntilBytes(const std::string& capture, long long bytes)
    {
        return world->FramesUntil([&] { return FileBytes(capture) >= bytes; }, 60000);
    }

    static std::string s_dir, s_plain;
    // Each case's client with its own servers.
    std::unique_ptr<test::StandardWorldClient> world;
    std::map<std::string, std::string> m_assembled;
};

std::string LogoutMusic::s_dir, LogoutMusic::s_plain;

TEST_F(LogoutMusic, EveryLogoutTheWorldServerSendsStopsTheJingleAndTheLoopingEffect)
{
    const struct {
        const char* name;
        const char* packet;
    } cases[] = {{"packet 122, reason 5", "122 05"}, {"packet 122, reason 20", "122 14"}, {"packet 100", "100 00"}};
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.name);
        const std::string capture = s_dir + "/disk-" + std::to_string(n) + ".raw";
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        world = std::make_unique<test::StandardWorldClient>();
        world->SetUpClient();
        ASSERT_NO_FATAL_FAILURE(world->EnterWorld(MRV_CONTENT_STANDARD_DIR, Script(c.packet), s_dir));
        ASSERT_TRUE(world->FramesUntil([&] { return Playing(SoundVoice::kTypeEffect) && Playing(SoundVoice::kTypeJingle); },
                                       6000))
            << world->Dump();
        // Both heard for a while, then the chat line the logout answers.
        ASSERT_TRUE(FramesUntilBytes(capture, FileBytes(capture) + kBytesPerSecond * 7 / 10));
        const long long heardTo = FileBytes(capture);
        test::RunWorldScript(MusicAccess::Scripts(*world->app), m_assembled, "push_string \"bye\"\nop 291\nreturn\n");
        ASSERT_TRUE(world->FramesUntil([&] { return world->State() == test::StandardWorldClient::kLoginScreen; }, 3000))
            << world->Dump();
        const long long loggedOut = FileBytes(capture);
        ASSERT_TRUE(FramesUntilBytes(capture, loggedOut + kBytesPerSecond * 3 / 2));

        for (const Tone& t : Measure(capture, heardTo - kBytesPerSecond / 2, heardTo)) {
            EXPECT_NEAR(t.got, t.want, 0.25 * t.want) << t.name << " " << t.side << " at " << t.freq << " Hz, before";
        }
        // The jingle (4 s) would still play here, the effect for two minutes.
        for (const Tone& t : Measure(capture, loggedOut + kBytesPerSecond * 2 / 5, loggedOut + kBytesPerSecond * 7 / 5)) {
            EXPECT_LT(t.got, 0.05 * t.want) << t.name << " " << t.side << " at " << t.freq << " Hz, after";
        }
        world->TearDownClient();
        world.reset();
    }
}

}  // namespace
}  // namespace mrv
