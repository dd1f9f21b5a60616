// Voices on the real mixer (SDL's dummy driver, the mixing step left to the test so channels
// stay as the voices set them): waiting for the sound, taking a channel, fades and stops, start
// delays and holds, voice groups, the pool, level changes; and the manager's distance
// attenuation and pan against a Python model of its formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/audio/tests/AudioTestSupport.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {
namespace {

// Runs SoundVoice objects through a real SoundManager whose mixer does not step by itself, so each
// state change seen here comes from a direct call or from an Update of chosen length. The fixture
// shares one map of file packets with its loaders, and a null entry keeps a sound pending until a
// test fills it. Tests get a voice, call Play to request the start, then call Update, which
// finishes loading, takes a channel and starts it. The attenuation test skips the pool: it gives
// the manager bare voices, a listener position and this fixed yaw, and compares volume and pan
// with the model's output.
class FixedYaw : public IListenerView {
public:
    explicit FixedYaw(double yaw) : m_yaw(yaw) {}
    double ListenerYaw() const override { return m_yaw; }

private:
    double m_yaw;
};

class SoundVoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the output starts, so no mixing step comes between the start and the first
        // check. No test in this file steps the mixer, so a started channel does not play out its
        // sound while a test still expects it to be busy.
        sound.Audio().SetStepByHand(true);
        ASSERT_TRUE(sound.StartAudio()) << "SDL_AUDIODRIVER=dummy is set by the test run";
        // Every loader gets the same map, not a copy, so a packet stored later is seen by a loader
        // that is already waiting for it.
        sound.SetLoaderFactory([this](uint8_t flag) { return std::make_shared<MapLoader>(flag, &sound.Audio(), files); });
        // Track 1: one part, ready on its first update; track 2 pending until the test gives it.
        std::vector<uint8_t> file = SoundFileHeader(0, 0, 0, {0});
        file.resize(file.size() + 64, 1);
        (*files)[1] = PacketOf(file);
        (*files)[2] = nullptr;
        // Lets the first test give track 2 the same bytes as track 1 once it has seen the voice
        // wait.
        later = file;
    }
    // The voice comes back unstarted, so the caller must still call Play. It has the effect type
    // even on the default music bus. The result is null when the pool is full.
    SoundVoice* Track(int32_t id, int32_t bus = SoundManager::kMusicBus)
    {
        return sound.Play(&sound, SoundVoice::kTypeEffect, id, 1, 255, bus, SoundManager::kRangeUnlimited, 0, 0,
                          Vector3(), -1, 256, true);
    }
    // A voice of track 1 playing on its channel.
    SoundVoice* Playing()
    {
        SoundVoice* voice = Track(1);
        if (voice == nullptr) return nullptr;
        voice->Play();
        // A zero-length update is enough to load the sound, take a channel and start, and it moves
        // no time on, so a fade set afterwards begins exactly where the test puts it.
        sound.Update(0.0f);
        // These are EXPECT checks because gtest's ASSERT macros only work in functions that return
        // void.
        EXPECT_EQ(voice->state, SoundVoice::kStatePlaying);
        EXPECT_NE(voice->channel, nullptr);
        return voice;
    }

    std::shared_ptr<MapLoader::FileMap> files = std::make_shared<MapLoader::FileMap>();
    std::vector<uint8_t> later;
    // Declared last and so destroyed first, while the map and the fixture its loader factory
    // captured are still there.
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
};

TEST_F(SoundVoiceTest, AVoiceWaitsForItsSoundThenTakesAChannelInTheSameUpdate)
{
    SoundVoice* voice = Track(2);
    ASSERT_NE(voice, nullptr);
    voice->Play();
    // Play on a sound that is not loaded only records the request; a later Update acts on it.
    EXPECT_EQ(voice->startRequested, 1);
    for (int frame = 0; frame < 10; ++frame) sound.Update(0.02f);
    EXPECT_EQ(voice->state, SoundVoice::kStateLoading);
    EXPECT_EQ(voice->channel, nullptr);
    (*files)[2] = PacketOf(later);
    sound.Update(0.02f);
    EXPECT_EQ(voice->state, SoundVoice::kStatePlaying) << "ready, channel and start in one update";
    ASSERT_NE(voice->channel, nullptr);
    EXPECT_EQ(voice->channel->GetState(), MixerChannel::kPlaying);
}

TEST_F(SoundVoiceTest, FadesAndStops)
{
    SoundVoice* voice = Playing();
    ASSERT_NE(voice, nullptr);
    voice->SetGain(0.8f, 0.8f, 0.0f);
    voice->Stop(0.5f);
    EXPECT_EQ(voice->state, SoundVoice::kStateFadingOut);
    voice->Stop(1.0f);
    EXPECT_FLOAT_EQ(voice->fadeLength, 0.5f) << "a running fade-out is not restarted";
    // The fade starts from the current gain: 0.8 over 0.5 s falls by 1.6 a second, which is 0.2
    // for each update of 0.125 s, and reaches 0 in the fourth.
    const float want[] = {0.6f, 0.4f, 0.2f, 0.0f};
    for (float gain : want) {
        // The voice is updated directly, not through the manager, whose update would return it to
        // the pool when it stops, while its state is still being read.
        voice->Update(sound.Audio(), 0.125f);
        EXPECT_NEAR(voice->gain, gain, 1e-6f);
    }
    EXPECT_EQ(voice->gain, 0.0f);
    EXPECT_EQ(voice->state, SoundVoice::kStateStopped);

    SoundVoice* rising = Playing();
    ASSERT_NE(rising, nullptr);
    rising->SetGain(0.333f, 1.0f, 1.5f);
    // The gain rises by 0.667 * 0.4 / 1.5 = 0.178 an update. The fourth would give 1.044 at 1.6 s,
    // past the fade's 1.5 s, so it must land on the target of 1.0 exactly.
    const float up[] = {0.511f, 0.689f, 0.867f, 1.0f};
    for (float gain : up) {
        rising->Update(sound.Audio(), 0.4f);
        EXPECT_NEAR(rising->gain, gain, 0.0005f);
    }
    EXPECT_EQ(rising->gain, 1.0f);
    rising->SetGain(0.0f, 2.0f, 0.0f);
    EXPECT_EQ(rising->gain, 1.0f) << "clamped";
    rising->SetGain(0.0f, 2.0f, 1.0f);
    EXPECT_EQ(rising->fadeTarget, 2.0f) << "a fade's target is not clamped";
    rising->Stop(1.0f);
    rising->Stop(0.0f);
    EXPECT_EQ(rising->state, SoundVoice::kStateStopped) << "Stop(0) ends a fade-out";

    SoundVoice* waiting = Track(2);
    ASSERT_NE(waiting, nullptr);
    waiting->Stop(0.5f);
    EXPECT_EQ(waiting->state, SoundVoice::kStateStopped) << "no channel: stopped at once";
}

TEST_F(SoundVoiceTest, DelaysHoldsAndGroups)
{
    // Effect 3 (what PlayDelayed plays) decoded first: 100 frames of bytes the decoder reports
    // consumed.
    std::vector<uint8_t> effect = SoundFileHeader(100, 44100, 1, {});
    effect.resize(effect.size() + 40, 0);
    (*files)[3] = PacketOf(effect);
    sound.GetSound(3, 0);
    // The condition has to do the work itself: RunCallbacks hands over the decoder thread's
    // results and UpdateSoundTable moves the load on. The table knows this sound by the key 6, not
    // by its id 3.
    ASSERT_TRUE(WaitUntil([&] {
        WorkerRegistry::Instance().RunCallbacks();
        sound.UpdateSoundTable();
        return sound.IsCached(6);
    }, 10000));
    // The last argument is a delay counted in updates, not seconds. Voices from PlayDelayed need
    // no Play call.
    SoundVoice* delayed = sound.PlayDelayed(8, 3, 1, 255, 6, SoundManager::kRangeUnlimited, 0, 0, Vector3(), -1, 256, 3);
    ASSERT_NE(delayed, nullptr);
    SoundVoice* now = sound.PlayDelayed(8, 3, 1, 255, 6, SoundManager::kRangeUnlimited, 0, 0, Vector3(), -1, 256, 0);
    ASSERT_NE(now, nullptr);
    SoundVoice* held = Track(1, 6);
    SoundVoice* heldLater = Track(1, 6);
    SoundVoice* outside = Track(1, 6);
    // The holds are set before Play, so nothing can start these voices first. The voice in group 8
    // is the control that must stay held when group 7 is released.
    sound.HoldVoiceInGroup(7, *held, 0);
    sound.HoldVoiceInGroup(7, *heldLater, 5);
    sound.HoldVoiceInGroup(8, *outside, 0);
    for (SoundVoice* v : {held, heldLater, outside}) v->Play();
    std::vector<int32_t> started;  // the update in which the delayed voice started
    for (int update = 1; update <= 4; ++update) {
        sound.Update(0.02f);
        if (delayed->state == SoundVoice::kStatePlaying && started.empty()) started.push_back(update);
    }
    EXPECT_EQ(started, std::vector<int32_t>{3}) << "delay 3 starts in the third update";
    EXPECT_EQ(now->state, SoundVoice::kStatePlaying);
    EXPECT_EQ(held->state, SoundVoice::kStateReady) << "held";
    EXPECT_EQ(heldLater->delay, 5) << "a held delay does not count down";
    // The release itself starts a held voice that has no delay; no update is needed.
    sound.ReleaseVoiceGroup(7);
    EXPECT_EQ(held->state, SoundVoice::kStatePlaying);
    // The four updates under the hold must not have counted. Had they done so, only 1 of the 5
    // would be left and the voice would start in the first of these.
    for (int update = 1; update <= 4; ++update) sound.Update(0.02f);
    EXPECT_EQ(heldLater->state, SoundVoice::kStateReady);
    sound.Update(0.02f);
    EXPECT_EQ(heldLater->state, SoundVoice::kStatePlaying) << "five updates after the release";
    EXPECT_EQ(outside->state, SoundVoice::kStateReady);
    sound.StopVoiceGroup(7);
    EXPECT_EQ(held->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(held->fadeLength, 0.15f);
    EXPECT_EQ(held->tag, -1);
    sound.HoldVoiceInGroup(8, *outside, 0);
    sound.StopVoiceGroup(8);
    EXPECT_EQ(outside->tag, -1);
    // This voice was still held and had never played, yet it fades, because a ready voice already
    // owns its channel.
    EXPECT_EQ(outside->state, SoundVoice::kStateFadingOut) << "a voice with a channel fades";
}

TEST_F(SoundVoiceTest, ThePoolTheChannelsAndLevels)
{
    std::vector<SoundVoice*> voices;
    for (int i = 0; i < SoundManager::kVoiceCount; ++i) {
        voices.push_back(Track(1));
        ASSERT_NE(voices.back(), nullptr) << i;
        voices.back()->Play();
    }
    EXPECT_EQ(Track(1), nullptr) << "64 voices busy";
    sound.Update(0.02f);
    for (SoundVoice* v : voices) EXPECT_EQ(v->state, SoundVoice::kStatePlaying);
    // Stop only changes the state; the voice goes back to the pool in the next Update.
    voices[3]->Stop(0.0f);
    sound.Update(0.02f);
    EXPECT_EQ(sound.ActiveCount(), 63) << "a stopped voice goes back to the pool";
    // Every channel but one is busy: take it, then a new voice finds none.
    ASSERT_NE(sound.Audio().Mixer()->AcquireChannel(7), nullptr);
    // The pool has one free voice again but the mixer has no free channel, so getting the voice
    // succeeds and only its start fails.
    SoundVoice* late = Track(1);
    ASSERT_NE(late, nullptr);
    late->Play();
    sound.Update(0.02f);
    EXPECT_EQ(sound.ActiveCount(), 63) << "no channel: done (state 7) and freed in the same update";

    sound.listenerLevel = 1;
    voices[5]->Stop(0.0f);
    sound.Update(0.02f);  // its channel is free again
    // The 1 after the position ties this voice to level 1; the voices from Track pass -1 there and
    // outlast a level change. With 3 and 5 stopped, 62 of those remain, so the count goes from 63
    // to 62.
    SoundVoice* onOne = sound.Play(&sound, 8, 1, 1, 255, 7, SoundManager::kRangeUnlimited, 0, 0, Vector3(), 1, 256, true);
    ASSERT_NE(onOne, nullptr);
    onOne->Play();
    sound.Update(0.02f);
    EXPECT_EQ(onOne->state, SoundVoice::kStatePlaying);
    const int32_t before = sound.ActiveCount();
    sound.listenerLevel = 2;
    sound.Update(0.02f);
    EXPECT_EQ(sound.ActiveCount(), before - 1) << "a level change stops the voice at once";
}

TEST_F(SoundVoiceTest, AttenuationAndPanFollowTheModel)
{
    const Vector3 listener(3000.0f, 0.0f, 3000.0f);
    struct Case {
        double yaw;
        float x, z;
        int32_t inner, outer;
    };
    std::vector<Case> cases;
    for (double yaw : {0.0, M_PI / 2}) {
        for (auto [x, z] : std::vector<std::pair<float, float>>{
                 {1000, 0}, {-1000, 0}, {0, 1000}, {0, -1000}, {5000, 0}, {3000, 4000}, {0, 0}, {300, -200}}) {
            cases.push_back({yaw, listener.x + x, listener.z + z, 500, 6000});
        }
    }
    // One unit inside an outer range of 2048, and then a point well inside its inner range, 100
    // against 200.
    cases.push_back({0.0, listener.x + 2047, listener.z, 0, 2048});
    cases.push_back({0.0, listener.x + 100, listener.z, 200, 2048});
    std::ostringstream command;
    command << "python3 " MRV_TEST_SOURCE_DIR "/tests/sound_distance.py";
    // Seventeen significant digits carry a double through text unchanged, so the model works on
    // the same yaw.
    command.precision(17);
    for (const Case& c : cases)
        command << ' ' << c.yaw << ' ' << listener.x << ' ' << listener.z << ' ' << c.x << ' ' << c.z << ' '
                << c.inner << ' ' << c.outer << ' ' << 0.8;
    // One process answers for all cases and prints a volume and a pan for each, so the loop below
    // must read them in the order they were passed.
    FILE* pipe = popen(command.str().c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    sound.listenerPosition = listener;
    for (const Case& c : cases) {
        char pan[32] = {};
        double volume = 0;
        // The pan is read as text because the model prints "-" where the pan must stay as it was.
        ASSERT_EQ(std::fscanf(pipe, "%lf %31s", &volume, pan), 2) << command.str();
        FixedYaw view(c.yaw);
        sound.listenerView = &view;
        SoundVoice voice;
        // Must equal the 0.8 passed to the model on the command line.
        voice.baseVolume = 0.8f;
        voice.rangeType = 0;
        voice.innerRange = c.inner;
        voice.outerRange = c.outer;
        voice.position = Vector3(c.x, 0.0f, c.z);
        voice.pan = 5.0f;  // kept when silent
        sound.UpdateVoiceDistance(voice);
        SCOPED_TRACE(::testing::Message() << "yaw " << c.yaw << " at " << c.x - listener.x << ", " << c.z - listener.z);
        EXPECT_NEAR(voice.currentVolume, volume, 0.001);
        if (std::string(pan) == "-") {
            EXPECT_EQ(voice.pan, 5.0f);
        } else {
            EXPECT_NEAR(voice.pan, std::stod(pan), 0.001);
        }
    }
    pclose(pipe);
    // The last FixedYaw went out of scope with the loop, so the pointer to it has to be cleared
    // before the next distance update reads it.
    sound.listenerView = nullptr;
    SoundVoice flat;
    flat.rangeType = 0;
    flat.outerRange = 6000;
    flat.position = Vector3(listener.x + 1000, 0, listener.z);
    sound.UpdateVoiceDistance(flat);
    EXPECT_EQ(flat.pan, 0.0f) << "no listener view: centred";
    flat.rangeType = 2;
    // With range type 0 this same voice was just centred, so a pan still at 0.25 shows that type 2
    // does not write it.
    flat.pan = 0.25f;
    sound.UpdateVoiceDistance(flat);
    EXPECT_EQ(flat.pan, 0.25f) << "range type 2 keeps its pan";
}

}  // namespace
}  // namespace mrv
