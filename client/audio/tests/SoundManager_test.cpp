// The sound manager's voice pool on SDL's dummy audio driver (the mixing step left to the test,
// so channels stay as the voices set them): Play's refusals, the rate default, the start step,
// fades, the start-delay countdown and the bus tree.
#include <gtest/gtest.h>

#include <vector>

#include "client/audio/SoundManager.h"
#include "client/audio/tests/AudioTestSupport.h"

namespace mrv {
namespace {

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before StartAudio, so that the mixing is already in the test's hands when the
        // audio starts.
        sound.Audio().SetStepByHand(true);
        ASSERT_TRUE(sound.StartAudio()) << "SDL_AUDIODRIVER=dummy is set by the test run";
    }

    // Plays an effect that passes the area and range tests, with a play count of 0. A null result
    // therefore comes from the pool, the run state or, with checkBus set, the bus.
    SoundVoice* Effect(int32_t id, int32_t bus = 6, bool checkBus = false)
    {
        return sound.Play(&sound, SoundVoice::kTypeEffect, id, 0, 255, bus, SoundManager::kRangeUnlimited, 0, 0,
                          Vector3(), -1, 256, checkBus);
    }

    // Made without an archive store, so voices stay in the loading state unless a test supplies
    // its own loaders.
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
};

TEST_F(SoundManagerTest, PlayRefusals)
{
    // The listener's level is what a voice's area is compared with; an area of -1 matches any
    // level.
    sound.listenerLevel = 1;
    sound.listenerPosition = Vector3(1000.0f, 0.0f, 1000.0f);
    sound.currentMusicId = 40;
    sound.currentJingle = 41;
    sound.Audio().CreateBus(50, 44100, 0, {}, 1.0f)->SetVolume(0.0f);
    struct Case {
        const char* what;
        // Distance is measured in x and z together and must be below the outer range. Offsets of
        // 300 and 300 give about 424, inside 512, while 400 and 400 give about 566, outside it
        // although each alone would pass. A distance equal to the range is refused.
        int32_t type, id, bus, rangeType, outer;
        Vector3 position;
        int32_t area;
        // The stream flag turns on the bus test: a silent or unknown bus refuses the voice only
        // when it is set.
        bool streamFlag, plays;
    } cases[] = {
        {"any area", 9, 1, 6, 4, 0, {}, -1, false, true},
        {"the listener's area", 9, 2, 6, 4, 0, {}, 1, false, true},
        {"another area", 9, 3, 6, 4, 0, {}, 2, false, false},
        {"inside the outer range", 9, 4, 6, 2, 512, {1300, 0, 1300}, -1, false, true},
        {"beyond the outer range in x and z together", 9, 5, 6, 2, 512, {1400, 0, 1400}, -1, false, false},
        {"outer range 2048 at 2048", 9, 6, 6, 0, 2048, {3048, 0, 1000}, -1, false, false},
        {"outer range 2048 at 2047", 9, 6, 6, 0, 2048, {1000, 0, 3047}, -1, false, true},
        {"range type 3 is refused beyond", 9, 6, 6, 3, 100, {1000, 0, 1100}, -1, false, false},
        {"range type 4 has no distance test", 9, 7, 6, 4, 0, {99999, 0, 99999}, -1, false, true},
        {"y is not tested", 9, 8, 6, 2, 10, {1000, 9999, 1000}, -1, false, true},
        {"music of the current music id", 10, 40, 6, 4, 0, {}, -1, false, false},
        {"an effect of the current music id", 9, 40, 6, 4, 0, {}, -1, false, true},
        {"a jingle of the current jingle id", 11, 41, 6, 4, 0, {}, -1, false, false},
        {"bus volume 0 with the stream flag", 9, 9, 50, 4, 0, {}, -1, true, false},
        {"bus volume 0 without the stream flag", 9, 10, 50, 4, 0, {}, -1, false, true},
        {"an unknown bus with the stream flag", 9, 11, 51, 4, 0, {}, -1, true, false},
        {"a known bus with the stream flag", 9, 11, 6, 4, 0, {}, -1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundVoice* voice = sound.Play(&sound, c.type, c.id, 3, 100, c.bus, c.rangeType, 0, c.outer, c.position,
                                       c.area, 0, c.streamFlag);
        EXPECT_EQ(voice != nullptr, c.plays);
        if (voice) {
            EXPECT_EQ(voice->id, c.id);
            EXPECT_EQ(voice->rate, 256) << "rate 0 plays at 256";
            EXPECT_EQ(voice->state, SoundVoice::kStateLoading);
            EXPECT_EQ(voice->tag, -1);
            EXPECT_EQ(voice->loops, 2) << "a play count of 3 loops twice";
            // The volume is scaled from 0..255 to 0..1: 100 becomes about 0.392.
            EXPECT_FLOAT_EQ(voice->baseVolume, 100.0f * 0.003921569f);
            // The height is dropped, not just ignored by the range test: the case that passes y =
            // 9999 also ends up with 0.
            EXPECT_EQ(voice->position.y, 0.0f);
        }
    }
    sound.runState = 0;
    EXPECT_EQ(Effect(12), nullptr) << "not running";
}

TEST_F(SoundManagerTest, SixtyFourVoicesThenRefusedUntilOneStops)
{
    std::vector<SoundVoice*> voices;
    for (int32_t i = 0; i < SoundManager::kVoiceCount; ++i) {
        voices.push_back(Effect(i));
        ASSERT_NE(voices.back(), nullptr) << i;
    }
    EXPECT_EQ(sound.ActiveCount(), 64);
    // The 65th voice is refused with null; no playing voice is pushed out to make room.
    EXPECT_EQ(Effect(100), nullptr);
    voices[10]->FadeOut(0.5f);  // no channel: stopped at once
    EXPECT_EQ(voices[10]->state, SoundVoice::kStateStopped);
    // Stopping only marks the voice. Its record goes back to the pool in Update, so until then the
    // pool would still be full.
    sound.Update(0.02f);
    EXPECT_EQ(sound.ActiveCount(), 63);
    EXPECT_EQ(Effect(100), voices[10]) << "the freed record is taken again";
}

TEST_F(SoundManagerTest, StartStepDelayCountdownAndFade)
{
    // Sounds 1 and 2: one streamed part each, ready on their first update.
    auto files = std::make_shared<MapLoader::FileMap>();
    std::vector<uint8_t> file = SoundFileHeader(0, 0, 0, {0});
    file.resize(file.size() + 64, 1);
    (*files)[1] = (*files)[2] = PacketOf(file);
    // Both voices' loaders share one file map. The stream flag passed to Effect below reaches the
    // loader, which then reads the file as a one-part track; as a plain effect its zero rate and
    // channel count would be refused.
    sound.SetLoaderFactory([&](uint8_t flag) { return std::make_shared<MapLoader>(flag, &sound.Audio(), files); });

    SoundVoice* loading = Effect(1, 6, true);
    ASSERT_NE(loading, nullptr);
    // Too early to play, so the request is remembered and carried out by the Update that finds the
    // sound ready.
    loading->StartNow();
    EXPECT_EQ(loading->state, SoundVoice::kStateLoading);
    EXPECT_EQ(loading->startRequested, 1);
    SoundVoice* delayed = Effect(2, 6, true);
    ASSERT_NE(delayed, nullptr);
    sound.Update(0.02f);
    EXPECT_EQ(loading->state, SoundVoice::kStatePlaying) << "a requested start happens once ready";
    ASSERT_NE(loading->channel, nullptr);
    EXPECT_EQ(loading->channel->GetState(), MixerChannel::kPlaying);
    EXPECT_EQ(delayed->state, SoundVoice::kStateReady);
    ASSERT_NE(delayed->channel, nullptr);
    EXPECT_EQ(delayed->channel->GetState(), MixerChannel::kBound) << "bound, waiting for a start";

    delayed->held = 1;
    // Setting a delay releases a held voice and counts Updates, not seconds: with 3 the voice is
    // still waiting after two Updates and starts on the third.
    delayed->SetStartDelay(3);
    EXPECT_EQ(delayed->held, 0);
    sound.Update(0.02f);
    sound.Update(0.02f);
    EXPECT_EQ(delayed->state, SoundVoice::kStateReady);
    sound.Update(0.02f);
    EXPECT_EQ(delayed->state, SoundVoice::kStatePlaying) << "the countdown ended";
    EXPECT_EQ(delayed->channel->GetState(), MixerChannel::kPlaying);

    // The fade-out runs on the channel's gain.
    loading->SetGain(0.8f, 0.8f, 0.0f);
    loading->FadeOut(0.1f);
    EXPECT_EQ(loading->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(loading->fadeStart, 0.8f);
    EXPECT_FLOAT_EQ(loading->fadeTarget, 0.0f);
    EXPECT_FLOAT_EQ(loading->fadeLength, 0.1f);
    loading->FadeOut(5.0f);
    EXPECT_FLOAT_EQ(loading->fadeLength, 0.1f) << "a fading voice keeps its fade";
    // Half of the 0.1 s fade has passed, so the gain is halfway from 0.8 to 0, which is 0.4, and
    // the channel is given the same value.
    sound.Update(0.05f);
    EXPECT_NEAR(loading->gain, 0.4f, 1e-5f);
    EXPECT_EQ(loading->channel->VoiceGain(), loading->gain);
    EXPECT_EQ(sound.ActiveCount(), 2);
    // The fade reaches zero, and this one Update both stops the voice and frees its record. The
    // loading pointer is not read after this.
    sound.Update(0.05f);
    EXPECT_EQ(sound.ActiveCount(), 1) << "silent: stopped and freed";
    EXPECT_EQ(&sound.ActiveVoice(0), delayed);
}

TEST_F(SoundManagerTest, BusTreeAndStopBusVoices)
{
    AudioSystem& audio = sound.Audio();
    const BusEntry eight = audio.CreateBus(20, 44100, 5, {}, 0.5f);
    audio.CreateBus(30, 44100, 20, {}, 1.0f);
    audio.CreateBus(31, 44100, 30, {}, 1.0f);
    EXPECT_EQ(audio.CreateBus(20, 44100, 3, {}, 0.9f), eight) << "an existing bus is returned unchanged";
    EXPECT_FLOAT_EQ(eight->RankingLevel(), 0.5f);
    EXPECT_EQ(eight->Parent(), audio.FindBus(5));
    // The search climbs through the parents, 31 to 30 to 20, and a bus counts as being under
    // itself.
    EXPECT_TRUE(audio.IsBusUnder(31, 20));
    EXPECT_TRUE(audio.IsBusUnder(20, 20));
    EXPECT_FALSE(audio.IsBusUnder(6, 20));
    // Bus 41 does not exist yet, so 40 is made without a parent. The next line gives 41 the parent
    // 40, and the chain still ends there instead of going round.
    audio.CreateBus(40, 44100, 41, {}, 1.0f);
    audio.CreateBus(41, 44100, 40, {}, 1.0f);
    EXPECT_FALSE(audio.IsBusUnder(40, 20)) << "a parent not yet made is no parent, so no loop";
    EXPECT_FALSE(audio.IsBusUnder(40, 41));
    EXPECT_TRUE(audio.IsBusUnder(41, 40));

    // Two levels below bus 20, so stopping that bus has to reach voices on indirect children while
    // leaving bus 6 alone.
    SoundVoice* below = Effect(1, 31);
    SoundVoice* other = Effect(2, 6);
    ASSERT_TRUE(below && other);
    sound.StopBusVoices(20);
    EXPECT_EQ(below->state, SoundVoice::kStateStopped) << "no channel: stopped at once";
    EXPECT_EQ(other->state, SoundVoice::kStateLoading);
}

}  // namespace
}  // namespace mrv
