// Music on SDL's "disk" driver with the real "MixerWorker" thread and the standard tracks that
// sounds.py had oggenc encode: a track change's cross-fade against music_fade_model.py, read from
// the output's capture in 0.1 s windows, and a jingle pausing a track that then plays on from
// where it paused (the track heard for its own length in all). The disk driver plays at real time, so the test's updates follow the capture:
// one 0.1 s update each time another 4410 frames have been handed to the device.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/audio/tests/AudioTestSupport.h"
#include "core/thread/WorkerRegistry.h"
#include "platform/AudioOutput.h"

namespace mrv {
namespace {

constexpr size_t kUpdateFrames = 4410;
constexpr double kPi = 3.14159265358979323846;

// A tone's peak in frames [from, from + count) of the left channel of the 16-bit stereo capture.
double ToneLevel(const std::vector<int16_t>& pcm, size_t from, size_t count, double freq)
{
    const double w = 2.0 * kPi * freq / 44100.0, coeff = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t k = 0; k < count; ++k) {
        const double s = pcm[(from + k) * 2] / 32767.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
    return 2.0 * std::sqrt(re * re + im * im) / double(count);
}

class MusicOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = ::testing::TempDir() + "music_output_" + std::to_string(getpid());
        const std::string command =
            "python3 " MRV_TEST_SOURCE_DIR "/../../tools/contentpack/standard/sounds.py standard " + dir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (int32_t group : {700, 701, 702}) {
            (*files)[group] = PacketOf(ReadTestFile(dir + "/a40_g" + std::to_string(group) + ".bin"));
            for (int32_t part = 1; part < 5; ++part) {
                const std::vector<uint8_t> bytes =
                    ReadTestFile(dir + "/a40_g" + std::to_string(10000 + group * 16 + part) + ".bin");
                if (!bytes.empty()) (*files)[10000 + group * 16 + part] = PacketOf(bytes);
            }
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir + "/disk.raw").c_str(), 1);
        platform::SetAudioCapture(true);
        ASSERT_TRUE(sound.StartAudio());
        ASSERT_EQ(platform::AudioQueueDriver(), "disk");
        sound.SetLoaderFactory([this](uint8_t flag) { return std::make_shared<MapLoader>(flag, &sound.Audio(), files); });
    }
    void TearDown() override
    {
        sound.StopMusic();
        sound.Audio().Close();
        platform::SetAudioCapture(false);
        std::system(("rm -rf " + dir).c_str());
    }
    size_t Frames() const { return pcm.size() / 2; }
    // Takes the capture and runs the updates it is due until it holds frames frames, or the
    // time is up; whether it got there.
    bool RunTo(size_t frames)
    {
        return WaitUntil(
            [&] {
                const std::vector<uint8_t> more = platform::TakeAudioCapture();
                const size_t at = pcm.size();
                pcm.resize(at + more.size() / 2);
                if (!more.empty()) std::memcpy(pcm.data() + at, more.data(), more.size() / 2 * 2);
                WorkerRegistry::Instance().RunCallbacks();
                while (Frames() >= nextUpdate) {
                    sound.Update(0.1f);
                    updateFrames.push_back(nextUpdate);
                    nextUpdate += kUpdateFrames;
                }
                return Frames() >= frames;
            },
            int(frames / 44) + 20000);
    }
    // Updates at once to the first one that finds the track's voice playing.
    void StartUpdates() { nextUpdate = Frames(); }
    double Scale()
    {
        // Pan 0 on a stereo track: each side carries its channel x cos(pi / 4).
        return std::cos(kPi / 4) * sound.Audio().FindBus(SoundManager::kMusicBus)->GetEffectiveVolume();
    }

    std::string dir;
    std::shared_ptr<MapLoader::FileMap> files = std::make_shared<MapLoader::FileMap>();
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
    std::vector<int16_t> pcm;
    std::vector<size_t> updateFrames;
    size_t nextUpdate = ~size_t(0);
};

TEST_F(MusicOutputTest, ATrackChangeFollowsTheFadeModelOnTheOutput)
{
    ASSERT_TRUE(RunTo(4096));
    StartUpdates();
    sound.PlayMusic(701, 255, 0);
    ASSERT_TRUE(RunTo(Frames() + 5 * kUpdateFrames));
    ASSERT_NE(sound.currentMusicVoice, nullptr);
    ASSERT_EQ(sound.currentMusicVoice->state, SoundVoice::kStatePlaying);
    const size_t switched = updateFrames.size();
    sound.PlayMusic(702, 255, 0);
    constexpr int kUpdates = 45;
    ASSERT_TRUE(RunTo(updateFrames[switched - 1] + (kUpdates + 3) * kUpdateFrames));

    const std::string command = "python3 " MRV_TEST_SOURCE_DIR "/tests/music_fade_model.py 0.4 0.5 " +
                                std::to_string(Scale()) + " " + std::to_string(kUpdates);
    FILE* model = popen(command.c_str(), "r");
    ASSERT_NE(model, nullptr);
    std::vector<double> oldWant(kUpdates + 1, 0.0), newWant(kUpdates + 1, 0.0);
    oldWant[0] = 0.4 * Scale();
    for (int n = 1; n <= kUpdates; ++n) ASSERT_EQ(fscanf(model, "%lf %lf", &oldWant[n], &newWant[n]), 2);
    pclose(model);

    // Window n starts at the n-th update after the switch. A gain set by an update reaches the
    // device after the mix already made (the 4096-frame master buffer and three 1024-frame
    // output buffers), under two windows later, so window n holds the levels of updates n - 2
    // to n: each tone lies within 10 % of full level of that range.
    const double oldFull = 0.4 * Scale(), newFull = 0.5 * Scale();
    for (int n = 1; n < kUpdates; ++n) {
        const size_t from = updateFrames[switched - 1 + n];
        const double oldGot = ToneLevel(pcm, from, kUpdateFrames, 392.0);
        const double newGot = ToneLevel(pcm, from, kUpdateFrames, 440.0);
        SCOPED_TRACE(n);
        const auto near = [n](double got, const std::vector<double>& want, double full) {
            const int first = std::max(0, n - 2);
            const double low = std::min({want[first], want[n - 1], want[n]});
            const double high = std::max({want[first], want[n - 1], want[n]});
            return got >= low - 0.1 * full && got <= high + 0.1 * full;
        };
        EXPECT_TRUE(near(oldGot, oldWant, oldFull))
            << "old track " << oldGot << " against " << oldWant[std::max(0, n - 2)] << ".." << oldWant[n];
        EXPECT_TRUE(near(newGot, newWant, newFull))
            << "new track " << newGot << " against " << newWant[std::max(0, n - 2)] << ".." << newWant[n];
    }
}

TEST_F(MusicOutputTest, AJinglePausesTheTrackWhichPlaysOnFromWhereItPaused)
{
    ASSERT_TRUE(RunTo(4096));
    StartUpdates();
    sound.PlayMusic(702, 255, 0);  // 6 s of 440 Hz on the left
    ASSERT_TRUE(RunTo(Frames() + 12 * kUpdateFrames));
    ASSERT_NE(sound.currentMusicVoice, nullptr);
    ASSERT_EQ(sound.currentMusicVoice->state, SoundVoice::kStatePlaying);
    const size_t jingleAt = Frames();
    sound.PlayJingle(700, 255);  // 1 s of 523.25 Hz on the left
    // The jingle, then the rest of the track to its end.
    size_t limit = Frames() + 100 * kUpdateFrames;
    while (sound.currentMusicVoice != nullptr && Frames() < limit) ASSERT_TRUE(RunTo(Frames() + kUpdateFrames));
    ASSERT_EQ(sound.currentMusicVoice, nullptr) << "the track ends by itself";
    ASSERT_TRUE(RunTo(Frames() + 5 * kUpdateFrames));

    const double trackFull = 0.5 * Scale(), jingleFull = 0.4 * Scale();
    int32_t trackWindows = 0, jingleWindows = 0, trackAfterJingle = 0, bothWindows = 0;
    for (size_t from = 0; from + kUpdateFrames <= Frames(); from += kUpdateFrames) {
        const bool track = ToneLevel(pcm, from, kUpdateFrames, 440.0) > 0.5 * trackFull;
        const bool jingle = ToneLevel(pcm, from, kUpdateFrames, 523.25) > 0.5 * jingleFull;
        trackWindows += track;
        jingleWindows += jingle;
        bothWindows += track && jingle;
        if (track && jingleWindows > 0 && !jingle) ++trackAfterJingle;
        if (jingle) {
            EXPECT_GE(from + kUpdateFrames, jingleAt) << "no jingle before it was asked for";
        }
    }
    EXPECT_NEAR(jingleWindows, 10, 2) << "the 1 s jingle plays";
    EXPECT_LE(bothWindows, 2) << "the track is silent while the jingle plays";
    // Paused and resumed, the 6 s track is heard for 6 s in all: a restart would add the second
    // it had played, a skip would lose the jingle's second.
    EXPECT_NEAR(trackWindows, 60, 3);
    EXPECT_GE(trackAfterJingle, 40) << "the track plays on after the jingle";
}

}  // namespace
}  // namespace mrv
