// The sound, music, jingle, tagged-sound and mixer-bus instructions run as assembled scripts on
// the process-wide sound manager, its output on SDL's dummy driver (one test on the disk driver)
// and the standard sounds sounds.py writes. The disk test compares the released sound's level
// with oggdec's decode of the same file.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/audio/tests/AudioTestSupport.h"
#include "client/script/instructions/tests/InstructionRun.h"
#include "client/script/instructions/tests/OpScripts.h"
#include "core/thread/WorkerRegistry.h"
#include "platform/AudioOutput.h"

namespace mrv {
namespace {

// The same number picks the file a14_g1.bin that Open loads. The disk test also relies on the one
// second length and the single channel of this sound.
constexpr int32_t kEffect = 1;  // 1 s of 440 Hz, mono (sounds.py)
constexpr double kPi = 3.14159265358979323846;

class SoundRun : public test::InstructionRun {
public:
    // Assembles a one-instruction script with args pushed in the given order and hands back the
    // result unchecked, so a caller can expect a failure as well as a success.
    test::InstructionResult Op(int32_t opcode, const std::vector<int32_t>& args = {})
    {
        return RunGroup(scripts.Bytes(opcode, args));
    }
    // Suits only instructions that push nothing: an int left on the stack means the instruction
    // popped fewer arguments than it was given. The checks are EXPECTs, so a failing opcode is
    // named and the test carries on.
    void Ok(int32_t opcode, const std::vector<int32_t>& args = {})
    {
        const test::InstructionResult r = Op(opcode, args);
        EXPECT_FALSE(r.failed) << opcode;
        EXPECT_TRUE(r.ints.empty()) << opcode << ": every argument popped";
    }
    test::OpScripts scripts;
};

// The standard sounds' files and a sound manager reading them, on the driver.
class SoundInstructions : public ::testing::Test {
protected:
    void Open(const char* driver)
    {
        // The process id keeps test processes running at the same time out of each other's files.
        dir = ::testing::TempDir() + "sound_instructions_" + std::to_string(getpid());
        const std::string command = std::string(MRV_PYTHON) + " " + MRV_TEST_SOURCE_DIR +
                                    "/../../../tools/contentpack/standard/sounds.py standard " + dir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Groups 1 and 2 are plain sounds under the a14 prefix. 700 to 702 are the music and
        // jingle tracks under a40, the only ones with part files.
        for (int32_t group : {1, 2, 700, 701, 702}) {
            const std::string name = group < 100 ? "a14_g" : "a40_g";
            (*files)[group] = mrv::PacketOf(ReadTestFile(dir + "/" + name + std::to_string(group) + ".bin"));
            // A part's key is 10000 + group * 16 + part, so part 1 of 700 is 21201 and part 1 of
            // 701 is 21217; with at most four parts the groups cannot collide. For a group below
            // 100 the condition is false at once. A part that reads as empty is left out of the
            // map.
            for (int32_t part = 1; part < 5 && group >= 100; ++part) {
                const std::vector<uint8_t> bytes =
                    ReadTestFile(dir + "/a40_g" + std::to_string(10000 + group * 16 + part) + ".bin");
                if (!bytes.empty()) (*files)[10000 + group * 16 + part] = mrv::PacketOf(bytes);
            }
        }
        // SDL chooses its driver when the audio subsystem starts, so an already running subsystem
        // has to be shut down before a changed SDL_AUDIODRIVER can take effect.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        setenv("SDL_AUDIODRIVER", driver, 1);
        if (std::strcmp(driver, "disk") == 0) {
            // The raw output goes into the test's own directory, which TearDown removes. Capture
            // is switched on before StartAudio, so the output is recorded from its beginning.
            setenv("SDL_DISKAUDIOFILE", (dir + "/disk.raw").c_str(), 1);
            platform::SetAudioCapture(true);
        }
        // The callback collects the ids of the tracks reported as ended, in order; the music test
        // compares the whole list.
        sound = std::make_unique<SoundManager>(nullptr, nullptr, [this](int32_t id) { ended.push_back(id); },
                                               SoundManager::SourceTest{}, SoundManager::SourceTest{});
        ASSERT_TRUE(sound->StartAudio());
        ASSERT_EQ(platform::AudioQueueDriver(), driver);
        // The loaders share the one files map, so what plays comes from the packets read above.
        // The factory reads sound when it is called, not now.
        sound->SetLoaderFactory(
            [this](uint8_t flag) { return std::make_shared<MapLoader>(flag, &sound->Audio(), files); });
    }
    // Music is stopped and the audio closed while the manager still exists, then the manager goes.
    // SoundWithoutManager depends on this: it needs Instance() to be null whichever test ran
    // before it.
    void TearDown() override
    {
        // sound is still null when Open returned early, for example because sounds.py failed.
        if (sound) {
            sound->StopMusic();
            sound->Audio().Close();
        }
        sound.reset();
        // The capture switch belongs to the platform, not to the fixture, so it would otherwise
        // stay on for the tests after the disk one.
        platform::SetAudioCapture(false);
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }
    // One step runs the finished workers' callbacks first and then advances the manager by 0.02,
    // so data that a worker has delivered is seen in the same step. Delays in these tests are
    // counted in such steps.
    void Update(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            WorkerRegistry::Instance().RunCallbacks();
            sound->Update(0.02f);
        }
    }
    // Updates until the voice is playing (bounded).
    bool UpdateUntilPlaying(const SoundVoice* voice)
    {
        // Loading finishes on another thread, so the number of updates needed is not fixed. The
        // state is read after the update in the same pass.
        return WaitUntil([&] {
            Update();
            return voice->state == SoundVoice::kStatePlaying;
        }, 10000);
    }
    // Voices are told apart by address, which lets Started find a new one by comparing two
    // snapshots.
    std::set<const SoundVoice*> Active()
    {
        std::set<const SoundVoice*> out;
        for (int32_t n = 0; n < sound->ActiveCount(); ++n) out.insert(&sound->ActiveVoice(n));
        return out;
    }
    // The one voice the instruction started.
    SoundVoice* Started(int32_t opcode, const std::vector<int32_t>& args)
    {
        // No update runs between the snapshot and the search, so a voice missing from the snapshot
        // was made by this instruction. With several new ones the last would win. Null comes back
        // after a failed EXPECT, which is why the callers assert on the pointer.
        const std::set<const SoundVoice*> before = Active();
        run.Ok(opcode, args);
        SoundVoice* made = nullptr;
        for (int32_t n = 0; n < sound->ActiveCount(); ++n)
            if (before.count(&sound->ActiveVoice(n)) == 0) made = &sound->ActiveVoice(n);
        EXPECT_NE(made, nullptr) << opcode;
        return made;
    }

    std::string dir;
    std::shared_ptr<MapLoader::FileMap> files = std::make_shared<MapLoader::FileMap>();
    std::unique_ptr<SoundManager> sound;
    std::vector<int32_t> ended;
    SoundRun run;
};

TEST(SoundWithoutManager, EveryInstructionPopsItsArgumentsAndTheRunGoesOn)
{
    ASSERT_EQ(SoundManager::Instance(), nullptr);
    SoundRun run;
    // Pairs of opcode and argument count. 1387 takes none.
    const std::vector<std::pair<int32_t, int32_t>> ops = {
        {753, 3}, {1746, 4}, {1691, 4}, {1235, 4}, {814, 5}, {1040, 5}, {1468, 1}, {354, 3},
        {1171, 2}, {653, 3}, {1363, 6}, {946, 1}, {13, 1}, {1387, 0}, {1625, 3}, {83, 2}};
    // 77 lies under everything and 78 is pushed last. An instruction that popped one argument too
    // few would leave a value between them, and one that popped too many would take the 77.
    std::string text = "push_int 77\n";
    for (const auto& [opcode, count] : ops) {
        for (int32_t i = 0; i < count; ++i) text += "push_int " + std::to_string(i + 1) + "\n";
        text += "op " + std::to_string(opcode) + "\n";
    }
    const test::InstructionResult r = run.Run(text + "push_int 78\nreturn\n");
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.ints, (std::vector<int32_t>{77, 78}));
}

TEST_F(SoundInstructions, PlayInstructionsSetBusVolumeAndRate)
{
    Open("dummy");
    struct Case {
        int32_t opcode;
        std::vector<int32_t> args;
        int32_t bus, volume, rate;
    };
    // Without a volume argument it is 255, and without a rate argument the rate is 255. A given
    // rate of 0 or -5 becomes 256, while 300 and 128 are kept. 1235 is the one row that lands on
    // bus 8 instead of 6.
    const Case cases[] = {
        {753, {kEffect, 1, 0}, 6, 255, 255},
        {1746, {kEffect, 1, 0, 200}, 6, 200, 255},
        {1691, {kEffect, 1, 0, 90}, 6, 90, 255},
        {1235, {kEffect, 1, 0, 100}, 8, 100, 255},
        {814, {kEffect, 1, 0, 120, 0}, 6, 120, 256},
        {814, {kEffect, 1, 0, 120, -5}, 6, 120, 256},
        {814, {kEffect, 1, 0, 120, 300}, 6, 120, 300},
        {1040, {kEffect, 1, 0, 60, 128}, 6, 60, 128},
    };
    // The voices of earlier rows may still be active here, which is harmless because Started looks
    // only for the new one.
    for (const Case& c : cases) {
        SoundVoice* voice = Started(c.opcode, c.args);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->bus, c.bus) << c.opcode;
        EXPECT_EQ(voice->volume, c.volume) << c.opcode;
        EXPECT_EQ(voice->rate, c.rate) << c.opcode;
        EXPECT_EQ(voice->soundType, 8) << c.opcode;
        EXPECT_EQ(voice->rangeType, SoundManager::kRangeUnlimited) << c.opcode;
        EXPECT_EQ(voice->area, -1) << c.opcode;
    }
}

TEST_F(SoundInstructions, AStartDelayCountsSoundManagerUpdates)
{
    Open("dummy");
    SoundVoice* delayed = Started(753, {kEffect, 1, 5});
    ASSERT_NE(delayed, nullptr);
    // The check comes before the update, so the last pass sees the state after four updates. The
    // fifth update is the one that asks for the start.
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(delayed->startRequested, 0) << "update " << n;
        Update();
    }
    EXPECT_EQ(delayed->startRequested, 1);
    EXPECT_TRUE(UpdateUntilPlaying(delayed));

    // Without a delay the start is asked for at once and happens when the data is ready.
    SoundVoice* now = Started(753, {2, 1, 0});
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->startRequested, 1);
    EXPECT_TRUE(UpdateUntilPlaying(now));
}

TEST_F(SoundInstructions, MusicAndJinglesAndTheirIgnoredArguments)
{
    Open("dummy");
    run.Ok(1468, {700});
    SoundVoice* track = sound->currentMusicVoice;
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(sound->currentMusicId, 700);
    EXPECT_EQ(track->bus, SoundManager::kMusicBus);
    EXPECT_EQ(track->volume, 255);
    const int32_t active = sound->ActiveCount();
    // Asking for the track that is already current changes nothing: the same voice stays and no
    // second one appears.
    run.Ok(1468, {700});
    EXPECT_EQ(sound->currentMusicVoice, track);
    EXPECT_EQ(sound->ActiveCount(), active);

    // The volume is the second argument here and 12345 has no effect.
    run.Ok(354, {701, 180, 12345});
    EXPECT_EQ(sound->currentMusicId, 701);
    ASSERT_NE(sound->currentMusicVoice, nullptr);
    EXPECT_EQ(sound->currentMusicVoice->volume, 180);

    run.Ok(1171, {702, 999});
    EXPECT_EQ(sound->currentJingle, 702);
    EXPECT_EQ(sound->jinglePlaying, 1);
    ASSERT_NE(sound->jingleVoice, nullptr);
    EXPECT_EQ(sound->jingleVoice->volume, 255);
    // Unlike 354, the volume is the third argument and the 999 in the middle is ignored. The new
    // jingle takes the place of 702.
    run.Ok(653, {700, 999, 90});
    EXPECT_EQ(sound->currentJingle, 700);
    ASSERT_NE(sound->jingleVoice, nullptr);
    EXPECT_EQ(sound->jingleVoice->volume, 90);
}

TEST_F(SoundInstructions, TaggedSoundsWaitForTheirReleaseAndStopByTag)
{
    Open("dummy");
    SoundVoice* held = Started(1363, {kEffect, 1, 0, 255, 256, 4});
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->soundType, 9);
    EXPECT_EQ(held->tag, 4);
    EXPECT_EQ(held->held, 1);
    // Thirty updates leave time for loading, but loading may take longer, so the state is only
    // required not to be past ready.
    for (int i = 0; i < 30; ++i) Update();
    EXPECT_EQ(held->startRequested, 0);
    EXPECT_LE(held->state, SoundVoice::kStateReady);
    run.Ok(946, {5});
    EXPECT_EQ(held->held, 1) << "another tag";
    run.Ok(946, {4});
    EXPECT_EQ(held->held, 0);
    EXPECT_EQ(held->startRequested, 1);
    EXPECT_TRUE(UpdateUntilPlaying(held));

    // A start delay given with a tag runs after the release.
    SoundVoice* later = Started(1363, {kEffect, 1, 3, 255, 256, 6});
    ASSERT_NE(later, nullptr);
    // Five updates exceed the delay of 3 while the voice is held. The delay has not run down,
    // since after the release two updates are still too few and the third asks for the start.
    Update(5);
    EXPECT_EQ(later->startRequested, 0);
    run.Ok(946, {6});
    Update(2);
    EXPECT_EQ(later->startRequested, 0);
    Update();
    EXPECT_EQ(later->startRequested, 1);

    // Tag -1: at once, the delay unused.
    SoundVoice* unheld = Started(1363, {kEffect, 1, 50, 255, 256, -1});
    ASSERT_NE(unheld, nullptr);
    EXPECT_EQ(unheld->tag, -1);
    EXPECT_EQ(unheld->startRequested, 1);

    // Stopping by tag fades a playing voice over 0.15 s; a fading one only loses its tag.
    ASSERT_TRUE(UpdateUntilPlaying(later));
    // A fade of 1.0 differs from the 0.15 that instruction 13 uses, so an unchanged fadeLength
    // proves the running fade was left alone.
    later->FadeOut(1.0f);
    ASSERT_EQ(later->state, SoundVoice::kStateFadingOut);
    run.Ok(13, {6});
    EXPECT_EQ(later->tag, -1);
    EXPECT_FLOAT_EQ(later->fadeLength, 1.0f);
    run.Ok(13, {4});
    EXPECT_EQ(held->tag, -1);
    EXPECT_EQ(held->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(held->fadeLength, 0.15f);
}

TEST_F(SoundInstructions, StoppingTheMusicFadesItReportsItAndLeavesTheJingle)
{
    Open("dummy");
    sound->PlayMusic(700, 255, 0);
    SoundVoice* track = sound->currentMusicVoice;
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(UpdateUntilPlaying(track));
    // The jingle runs beside the track, so the checks after 1387 can tell stopping the music from
    // stopping everything.
    sound->PlayJingle(701, 255);
    SoundVoice* jingle = sound->jingleVoice;
    ASSERT_NE(jingle, nullptr);
    run.Ok(1387);
    EXPECT_EQ(ended, std::vector<int32_t>{700});
    EXPECT_EQ(track->soundType, 12);
    EXPECT_EQ(track->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(track->fadeLength, 1.2f);
    EXPECT_EQ(sound->currentMusicVoice, nullptr);
    EXPECT_EQ(sound->currentMusicId, -1);
    EXPECT_EQ(sound->jingleVoice, jingle);
    EXPECT_EQ(sound->jinglePlaying, 1);
    EXPECT_NE(jingle->state, SoundVoice::kStateFadingOut);

    // The login screen's track is not reported; no track: nothing.
    sound->PlayMusic(702, 255, 1);
    ASSERT_NE(sound->currentMusicVoice, nullptr);
    run.Ok(1387);
    EXPECT_EQ(ended, std::vector<int32_t>{700});
    run.Ok(1387);
    EXPECT_EQ(ended, std::vector<int32_t>{700});
}

TEST_F(SoundInstructions, MixerBusesAreMadeOnceAndTheirVolumesClamped)
{
    Open("dummy");
    run.Ok(1625, {40, 6, 32768});
    // Holding the entry lets the later lookup prove that a second 1625 for bus 40 returns the same
    // bus, with its first parent and level.
    const BusEntry bus = sound->Audio().FindBus(40);
    ASSERT_TRUE(bus);
    EXPECT_EQ(bus->Parent(), sound->Audio().FindBus(6));
    EXPECT_FLOAT_EQ(bus->Volume(), 1.0f);
    EXPECT_FLOAT_EQ(bus->RankingLevel(), 0.5f);
    // The ranking level is the argument divided by 65536: 32768 gave 0.5 and this 65536 would give
    // 1.0 if it were applied.
    run.Ok(1625, {40, 1, 65536});
    EXPECT_EQ(sound->Audio().FindBus(40), bus);
    EXPECT_EQ(bus->Parent(), sound->Audio().FindBus(6));
    EXPECT_FLOAT_EQ(bus->RankingLevel(), 0.5f);
    // An unknown parent does not prevent the bus from being made; it just has no parent.
    run.Ok(1625, {41, 999, 0});
    ASSERT_TRUE(sound->Audio().FindBus(41));
    EXPECT_FALSE(sound->Audio().FindBus(41)->Parent());

    // Values are clamped to 0..65536 and divided by 65536, so 16384 gives 0.25. These results are
    // exact as floats, hence the plain equality below.
    const std::pair<int32_t, float> volumes[] = {{-1, 0.0f}, {131072, 1.0f}, {16384, 0.25f}, {65536, 1.0f}, {0, 0.0f}};
    for (const auto& [value, want] : volumes) {
        run.Ok(83, {40, value});
        EXPECT_EQ(bus->Volume(), want) << value;
    }
    run.Ok(83, {77, 100});
    EXPECT_FALSE(sound->Audio().FindBus(77));
}

// Left-channel RMS of 16-bit stereo frames [from, from + count).
double LeftRms(const std::vector<int16_t>& pcm, size_t from, size_t count)
{
    double sum = 0.0;
    for (size_t k = 0; k < count; ++k) {
        // Samples are interleaved, so frame n has its left sample at 2n. The division brings them
        // to the range -1 to 1.
        const double v = pcm[(from + k) * 2] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / double(count));
}

TEST_F(SoundInstructions, OnTheDiskDriverAHeldSoundIsSilentUntilReleasedThenAtTheDecodedLevel)
{
    Open("disk");
    std::vector<int16_t> pcm;
    // Takes the capture and updates until done holds (bounded).
    const auto runUntil = [&](const std::function<bool()>& done) {
        // Captured bytes are appended before the update, and a stray odd byte is dropped by the
        // halving. The empty check keeps memcpy away from a null source.
        return WaitUntil([&] {
            const std::vector<uint8_t> more = platform::TakeAudioCapture();
            const size_t at = pcm.size();
            pcm.resize(at + more.size() / 2);
            if (!more.empty()) std::memcpy(pcm.data() + at, more.data(), more.size() / 2 * 2);
            Update();
            return done();
        }, 30000);
    };
    const auto runTo = [&](size_t frames) { return runUntil([&] { return pcm.size() / 2 >= frames; }); };
    SoundVoice* voice = Started(1363, {kEffect, 1, 0, 255, 256, 9});
    ASSERT_NE(voice, nullptr);
    // Half a second of output, and the sound loaded but held.
    ASSERT_TRUE(runUntil([&] { return pcm.size() / 2 >= 22050 && voice->state == SoundVoice::kStateReady; }));
    const size_t released = pcm.size() / 2;
    // Both channels must be exactly 0, not merely quiet.
    for (size_t k = 0; k < pcm.size(); ++k) ASSERT_EQ(pcm[k], 0) << "frame " << k / 2 << " before the release";
    run.Ok(946, {9});
    // Three seconds at 44100 frames leave room for the start to take effect and for the one second
    // sound to finish.
    ASSERT_TRUE(runTo(released + 3 * 44100));
    size_t first = released;
    while (first < pcm.size() / 2 && pcm[first * 2] == 0) ++first;
    ASSERT_LT(first, pcm.size() / 2) << "the sound is heard after the release";

    // oggdec's decode of the same stream, scaled by the pan (centre) and the bus volume.
    const std::string wav = dir + "/effect_decoded.wav";
    const std::string command = "oggdec -Q -o '" + wav + "' '" + dir + "/effect_1.ogg'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> file = ReadTestFile(wav);
    // The WAV header takes 44 bytes and the samples follow it. The sound is mono, so the count of
    // samples is the count of frames.
    ASSERT_GT(file.size(), 44u);
    std::vector<int16_t> decoded((file.size() - 44) / 2);
    std::memcpy(decoded.data(), file.data() + 44, decoded.size() * 2);
    double sum = 0.0;
    for (const int16_t s : decoded) sum += (s / 32768.0) * (s / 32768.0);
    ASSERT_GT(sound->Audio().FindBus(6)->GetEffectiveVolume(), 0.0f);
    const double want = std::sqrt(sum / double(decoded.size())) * std::cos(kPi / 4) *
                        sound->Audio().FindBus(6)->GetEffectiveVolume();
    // The middle of the sound, clear of its start and end.
    const double got = LeftRms(pcm, first + 4410, 44100 - 2 * 4410);
    // The measured part skips 4410 frames, 0.1 s, at either end and so covers 35280 frames. The
    // centre pan contributes cos(45 degrees), about 0.707. The ten percent margin allows for the
    // mixer's own processing.
    EXPECT_NEAR(got, want, 0.1 * want);
}

}  // namespace
}  // namespace mrv
