// The output on SDL's "disk" driver in the test's own process, with the real "MixerWorker"
// thread: the primed silence, three channels started in one step against output_mix.py's mix
// over five seconds, one device across Open, Restart and Close, the capture across a restart,
// a device that does not open, and the 16-bit conversion.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/tests/AudioTestSupport.h"

namespace mrv {
namespace {

// Each case runs in its own process; SDL's audio starts again on the driver chosen here.
void UseDriver(const char* driver, const std::string& file = "")
{
    // SDL reads the driver variable when its audio subsystem starts, so a running one is shut down
    // before the variable changes.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", driver, 1);
    if (!file.empty()) setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
}

size_t FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at the end, so the read position is the size. A file not there yet counts as 0, which
    // lets callers poll before the device has created it.
    return in ? size_t(in.tellg()) : 0;
}

// Plays the script's sources through the real device path and compares the recorded file with the
// script's own mix, sample by sample. The start of the sound is found in the recording, since the
// moment the channels start is not fixed.
TEST(AudioOutputTest, DiskDriverPlaysThePrimedSilenceThenTheMixWithoutGaps)
{
    // The process id keeps parallel runs out of each other's directory.
    const std::string dir = ::testing::TempDir() + "output_mix_" + std::to_string(getpid());
    const std::string command = "python3 " MRV_TEST_SOURCE_DIR "/tests/output_mix.py " + dir;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string disk = dir + "/disk.raw";
    UseDriver("disk", disk);

    std::vector<std::shared_ptr<MixerSample>> samples;
    std::vector<std::pair<float, float>> levels;  // gain, pan
    {
        std::ifstream listing(dir + "/sources.txt");
        std::string file;
        uint32_t channels;
        float gain, pan;
        while (listing >> file >> channels >> gain >> pan) {
            const std::vector<uint8_t> bytes = ReadTestFile(dir + "/" + file);
            // The files hold 32-bit floats, one channel after the other: 352800 bytes in stereo
            // are 44100 frames, and the second channel starts at byte 176400.
            const uint32_t frames = uint32_t(bytes.size() / 4 / channels);
            auto sample = std::make_shared<MixerSample>(frames, channels, 44100, SampleFormats::Mix());
            for (uint32_t c = 0; c < channels; ++c)
                std::memcpy(sample->MutableFloats(c), bytes.data() + size_t(c) * frames * 4, size_t(frames) * 4);
            sample->Commit(frames);
            samples.push_back(sample);
            levels.emplace_back(gain, pan);
        }
    }
    ASSERT_EQ(samples.size(), 3u);

    AudioSystem audio;
    const BusVolumeSet volumes{};
    ASSERT_TRUE(audio.Open(MixingParameters(), &volumes));
    EXPECT_EQ(platform::AudioQueueDriver(), "disk");
    // Four buffers of 1024 stereo 16-bit frames. Three are primed silence, so a fourth shows that
    // the device is being fed beyond them.
    ASSERT_TRUE(WaitUntil([&] { return FileSize(disk) >= 4 * 4096; }, 5000)) << "the device plays";
    {
        // Started in one step.
        std::lock_guard<std::mutex> lock(MixerOutputMutex());
        // The mutex is held over the whole loop: a mixing step between two Play calls would shift
        // one source against the others and the reference would no longer match.
        for (size_t i = 0; i < samples.size(); ++i) {
            MixerChannel* channel = audio.Mixer()->AcquireChannel(6);
            ASSERT_NE(channel, nullptr);
            channel->SetSource(std::make_shared<SoundResource>(SoundResource{samples[i]}), SampleFormats::Mix());
            channel->SetVoiceGain(levels[i].first);
            channel->SetPan(levels[i].second);
            channel->Play();
        }
    }
    constexpr size_t kFrames = 5 * 44100;
    // One second more than is compared, to leave room for the silence before the first sound:
    // 264600 frames of 4 bytes.
    ASSERT_TRUE(WaitUntil([&] { return FileSize(disk) >= (kFrames + 44100) * 4; }, 20000));
    // Closed before the file is read, so that it is no longer growing.
    audio.Close();

    const std::vector<uint8_t> played = ReadTestFile(disk);
    std::vector<int16_t> got(played.size() / 2);
    std::memcpy(got.data(), played.data(), got.size() * 2);
    const std::vector<uint8_t> mixBytes = ReadTestFile(dir + "/mix.s16");
    std::vector<int16_t> expected(mixBytes.size() / 2);
    std::memcpy(expected.data(), mixBytes.data(), mixBytes.size());
    std::system(("rm -rf " + dir).c_str());

    for (size_t i = 0; i < 3 * 1024 * 2; ++i) ASSERT_EQ(got[i], 0) << "the three primed buffers are silent";
    size_t first = 0;
    while (first < got.size() && got[first] == 0) ++first;
    // Back to the start of a frame: if the left sample is 0 and the right is not, the search stops
    // at an odd index, say 6145, and the frame begins at 6144.
    first -= first % 2;
    // The alignment relies on the reference sounding from its very first frame; leading silence
    // there would shift the comparison.
    ASSERT_NE(expected[0] | expected[1], 0);
    // Keeps the loop below within the recording.
    ASSERT_GE(got.size(), first + kFrames * 2);
    int worst = 0;
    size_t at = 0;
    // Finds the largest difference over the whole run instead of stopping at the first, so the
    // failure message names the worst place. One step of 16-bit rounding is allowed.
    for (size_t i = 0; i < kFrames * 2; ++i) {
        const int d = std::abs(int(got[first + i]) - int(expected[i]));
        if (d > worst) worst = d, at = i;
    }
    EXPECT_LE(worst, 1) << "frame " << at / 2 << " after the first sound: " << got[first + at] << " against "
                        << expected[at];
}

// Follows the number of open queues through open, restart, second open and close: it must stay at
// one until the close brings it to zero, or an output would have been left behind.
TEST(AudioOutputTest, OneDeviceAcrossOpenRestartAndCloseAndTheCaptureRunsOn)
{
    UseDriver("disk", ::testing::TempDir() + "restart_" + std::to_string(getpid()) + ".raw");
    platform::SetAudioCapture(true);
    std::vector<uint8_t> captured;
    // Adds newly captured bytes to the total until it reaches the given size. The total is never
    // cleared, so a caller wanting more passes the present size plus the amount: from 9000, 17192
    // asks for 8192 more.
    const auto grown = [&](size_t bytes) {
        return WaitUntil(
            [&] {
                const std::vector<uint8_t> more = platform::TakeAudioCapture();
                captured.insert(captured.end(), more.begin(), more.end());
                return captured.size() >= bytes;
            },
            5000);
    };
    AudioSystem audio;
    const BusVolumeSet volumes{};
    ASSERT_TRUE(audio.Open(MixingParameters(), &volumes));
    EXPECT_EQ(platform::OpenAudioQueueCount(), 1);
    ASSERT_TRUE(grown(8192));
    const AudioQueueMixer* mixer = audio.Mixer().get();
    ASSERT_TRUE(audio.Restart(&volumes));
    EXPECT_EQ(audio.Mixer().get(), mixer) << "a restart keeps the mixer";
    EXPECT_EQ(platform::OpenAudioQueueCount(), 1) << "the earlier queue was disposed of";
    const size_t before = captured.size();
    ASSERT_TRUE(grown(before + 8192)) << "the capture runs on across the restart";
    // Opened again with no Close in between.
    ASSERT_TRUE(audio.Open(MixingParameters(), &volumes));
    EXPECT_EQ(platform::OpenAudioQueueCount(), 1) << "a second open replaces the output";
    audio.Close();
    EXPECT_EQ(platform::OpenAudioQueueCount(), 0);
    platform::SetAudioCapture(false);
    unlink((::testing::TempDir() + "restart_" + std::to_string(getpid()) + ".raw").c_str());
}

// After a failed open the mixer must still exist, stopped and with no queue, so that code holding
// the reference can go on using it; a restart on the same driver fails as well.
TEST(AudioOutputTest, AnOutputThatDoesNotOpenAnswersFalse)
{
    UseDriver("no-such-driver");
    AudioSystem audio;
    EXPECT_FALSE(audio.Open(MixingParameters(), nullptr));
    ASSERT_TRUE(audio.Mixer()) << "the mixer stays behind the reference";
    EXPECT_EQ(audio.Mixer()->GetState(), AudioMixer::kStopped);
    EXPECT_EQ(platform::OpenAudioQueueCount(), 0);
    EXPECT_FALSE(audio.Restart(nullptr));
}

TEST(AudioOutputTest, FillBufferConvertsClampsAndPadsAShortMix)
{
    UseDriver("dummy");
    AudioSystem audio;
    audio.SetStepByHand(true);
    ASSERT_TRUE(audio.Open(MixingParameters(), nullptr));
    // The queue is stopped so that the test alone takes buffers from the mixer below; a running
    // device would move the read index too.
    platform::AudioQueueStop(audio.Mixer()->Queue(), true);
    AudioQueueMixer& mixer = *audio.Mixer();
    MixerSample& master = *mixer.Core()->Master()->mixBuffer;
    // The scale is 32767 with the fraction cut off: 0.5 gives 16383.5 and so 16383, and 0.25 gives
    // 8191. NaN becomes 0. 3e9 does not fit a 32-bit integer, so it has to be clamped before the
    // conversion.
    const float values[] = {1.5f, -1.5f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 3e9f, 0.25f};
    const int16_t left[] = {32767, -32768, 16383, -16383, 0, 32767, 8191};
    const int16_t right[] = {-32768, 32767, -16383, 16383, 0, -32768, -8191};
    {
        std::lock_guard<std::mutex> lock(MixerOutputMutex());
        for (uint32_t k = 0; k < 300; ++k) {
            master.MutableFloats(0)[k] = values[k % 7];
            // The right channel is the negated left, which tests both clamping ends for each value
            // and shows up swapped channels.
            master.MutableFloats(1)[k] = -values[k % 7];
        }
        master.Commit(300);
        const int32_t index = mixer.WriteIndex();
        mixer.FillBuffer(0.001f);
        // The ring has three buffers, so index 2 is followed by 0.
        EXPECT_EQ(mixer.WriteIndex(), (index + 1) % 3);
        EXPECT_EQ(master.GetFilledFrames(0), 0u);
        EXPECT_EQ(master.GetChannelData(0)[0], 0.0f) << "the master's read frames are zeroed";
    }
    // Filled with 7 so that a sample the copy leaves untouched cannot pass for silence.
    std::vector<int16_t> out(2048, 7);
    platform::AudioQueueBuffer buffer;
    buffer.mAudioData = out.data();
    buffer.mAudioDataBytesCapacity = 4096;
    EXPECT_EQ(mixer.CopyToQueueBuffer(&buffer), 1024u) << "a short mix still fills a whole buffer";
    EXPECT_EQ(buffer.mAudioDataByteSize, 4096u);
    for (uint32_t k = 0; k < 300; ++k) {
        ASSERT_EQ(out[k * 2], left[k % 7]) << k;
        ASSERT_EQ(out[k * 2 + 1], right[k % 7]) << k;
    }
    // The 724 frames behind the 300 mixed ones are padded with zeros; the OR is zero only when
    // both channels are.
    for (uint32_t k = 300; k < 1024; ++k) ASSERT_EQ(out[k * 2] | out[k * 2 + 1], 0) << k;
    std::fill(out.begin(), out.end(), 7);
    // With the one filled buffer already taken, the return value is 0 frames, yet the byte size
    // stays full so that the device still has a whole buffer to play.
    EXPECT_EQ(mixer.CopyToQueueBuffer(&buffer), 0u) << "nothing mixed: silence, the read index stays";
    EXPECT_EQ(buffer.mAudioDataByteSize, 4096u);
    EXPECT_EQ(out[0] | out[2047], 0);
}

}  // namespace
}  // namespace mrv
