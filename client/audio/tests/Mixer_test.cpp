// The mixer stepped by hand (no mixing thread, the device paused): PCM sources written by
// mixer_model.py in every sample format, played through the channels, buses and output buffers,
// against the script's model of the same steps; the voice budget; the sample and bus rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "client/audio/tests/AudioTestSupport.h"

namespace mrv {
namespace {

// Replays cases written by a Python script and compares the mixer's 16-bit output with the
// script's own. The suite runs the script once into a temporary directory and reads cases.txt into
// a list shared by the tests. For each case the test opens a fresh mixer, builds its buses and
// channels from the stored lines, steps and drains it, and then compares sample by sample. Format
// names in those lines are looked up here, and an unknown one throws from at().
const SampleFormat* FormatByName(const std::string& name)
{
    static const std::map<std::string, const SampleFormat*> formats = {
        {"s8p", &SampleFormats::s8Planar},     {"s8i", &SampleFormats::s8Interleaved},
        {"u8p", &SampleFormats::u8Planar},     {"u8i", &SampleFormats::u8Interleaved},
        {"s16p", &SampleFormats::s16Planar},   {"s16i", &SampleFormats::s16Interleaved},
        {"u16p", &SampleFormats::u16Planar},   {"u16i", &SampleFormats::u16Interleaved},
        {"f32p", &SampleFormats::floatPlanar}, {"f32i", &SampleFormats::floatInterleaved},
    };
    return formats.at(name);
}

// A decoded sample holding the raw bytes as the file has them, all frames readable.
std::shared_ptr<MixerSample> SampleFromBytes(const std::vector<uint8_t>& bytes, const SampleFormat* format,
                                             uint32_t channels, uint32_t rate, uint32_t frames)
{
    auto sample = std::make_shared<MixerSample>(frames, channels, rate, format);
    // Bytes of one channel: 100 frames of 16-bit stereo make 200 here, copied as one block of 400
    // when interleaved or as two blocks of 200 when planar. The input has to hold that much for
    // every channel.
    const size_t plane = size_t(frames) * format->bytesPerSample;
    if (format->interleaved) {
        std::memcpy(sample->Buffer(0).data, bytes.data(), plane * channels);
    } else {
        for (uint32_t c = 0; c < channels; ++c) std::memcpy(sample->Buffer(c).data, bytes.data() + c * plane, plane);
    }
    // Moves the write position past the copied frames; until then the mixer has nothing to read.
    sample->Commit(frames);
    return sample;
}

// The bus and channel lines are kept as text in file order and parsed when the case runs. The
// order matters, as a bus made before its parent would get no parent.
struct ModelCase {
    std::string name;
    int steps = 0;
    std::vector<std::string> lines;
    std::string expect;
};

class MixerModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes running side by side out of each other's files.
        dir = ::testing::TempDir() + "mixer_model_" + std::to_string(getpid());
        const std::string command = "python3 " MRV_TEST_SOURCE_DIR "/tests/mixer_model.py " + dir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(dir + "/cases.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "case") {
                // Later lines belong to the case opened last, so a case line has to come before
                // its bus, channel and expect lines.
                cases.emplace_back();
                words >> cases.back().name >> cases.back().steps;
            } else if (word == "expect") {
                words >> cases.back().expect;
            } else if (word == "bus" || word == "channel") {
                cases.back().lines.push_back(line);
            }
        }
    }
    static void TearDownTestSuite() { std::system(("rm -rf " + dir).c_str()); }

    static std::string dir;
    static std::vector<ModelCase> cases;
};
std::string MixerModelTest::dir;
std::vector<ModelCase> MixerModelTest::cases;

TEST_F(MixerModelTest, OutputEqualsTheModelWithinOneStep)
{
    ASSERT_GE(cases.size(), 30u);
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new mixer for each case, so no bus volume or playing channel carries over.
        HandSteppedAudio mixer;
        ASSERT_TRUE(mixer.Open());
        std::vector<MixerChannel*> channels;
        for (const std::string& line : c.lines) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "bus") {
                int32_t id, parent;
                float volume;
                words >> id >> parent >> volume;
                mixer.audio.CreateBus(id, 44100, parent, {}, 1.0f)->SetVolume(volume);
                continue;
            }
            std::string file, format;
            uint32_t count, rate, frames;
            float gain, volume, pan;
            int32_t loops, bus;
            // The order of these fields is the script's column order; both have to change
            // together.
            words >> file >> format >> count >> rate >> frames >> gain >> volume >> pan >> loops >> bus;
            const auto sample = SampleFromBytes(ReadTestFile(dir + "/" + file), FormatByName(format), count, rate, frames);
            channels.push_back(mixer.Play(sample, bus, gain, volume, pan, loops));
            ASSERT_NE(channels.back(), nullptr);
        }
        std::vector<int16_t> got;
        for (int step = 0; step < c.steps; ++step) {
            mixer.Step();
            // Looked at before the drain, after a step that mixed channels of 100 and 300 frames:
            // the result is 300, neither the shorter count nor the sum of 400.
            if (c.name == "channels_of_100_and_300" && step == 0) {
                EXPECT_EQ(mixer.audio.Mixer()->Core()->Master()->mixBuffer->WriteFrame(0), 300u)
                    << "the master advances by the longest channel's frames";
            }
            mixer.Drain(&got);
        }
        const std::vector<uint8_t> raw = ReadTestFile(dir + "/" + c.expect);
        std::vector<int16_t> expected(raw.size() / 2);
        std::memcpy(expected.data(), raw.data(), raw.size());
        // The loop below indexes both vectors with one counter, so unequal lengths have to end the
        // test here.
        ASSERT_EQ(got.size(), expected.size());
        int worst = 0;
        size_t at = 0;
        bool audible = false;
        for (size_t i = 0; i < got.size(); ++i) {
            const int d = std::abs(int(got[i]) - int(expected[i]));
            // The strict comparison keeps the first place where the largest difference occurs.
            if (d > worst) worst = d, at = i;
            // Guards against a case that passes because both sides are silent.
            audible = audible || expected[i] != 0;
        }
        // One step of the 16-bit range is allowed, which leaves room for rounding differences
        // between the two.
        EXPECT_LE(worst, 1) << "sample " << at << ": " << got[at] << " against " << expected[at];
        EXPECT_TRUE(audible) << "the case plays something";
        // The channel sent to the unknown bus plays on none, so what is audible in this case comes
        // from elsewhere.
        if (c.name == "bus_42_silent") {
            EXPECT_FALSE(channels[0]->HasBus());
        }
        // The loop count is the number of repeats after the first play, so 2 means three plays and
        // then kFinished.
        if (c.name == "loops_2_three_plays") {
            EXPECT_EQ(channels[0]->GetState(), MixerChannel::kFinished);
        }
    }
}

}  // namespace
}  // namespace mrv
