// Music tracks and jingles on the real mixer (SDL's dummy driver, the mixing step left to the
// test): the cross-fade of a new track, a jingle pausing and resuming the track, the reports
// of ended and stopped tracks, and the bus calls the scripts use.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "client/audio/SoundManager.h"
#include "client/audio/tests/AudioTestSupport.h"

namespace mrv {
namespace {

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound.Audio().SetStepByHand(true);
        ASSERT_TRUE(sound.StartAudio()) << "SDL_AUDIODRIVER=dummy is set by the test run";
        sound.SetLoaderFactory([this](uint8_t flag) { return std::make_shared<MapLoader>(flag, &sound.Audio(), files); });
        // Tracks 0 to 5: one part each, ready on their first update.
        std::vector<uint8_t> file = SoundFileHeader(0, 0, 0, {0});
        file.resize(file.size() + 64, 1);
        for (int32_t id = 0; id <= 5; ++id) (*files)[id] = PacketOf(file);
        sound.jingleFinished = [this](int32_t id) { reported.push_back(id); };
    }
    // The current track after one update, playing on its channel.
    SoundVoice* PlayingTrack(int32_t id, int32_t loginFlag = 0)
    {
        sound.PlayMusic(id, 255, loginFlag);
        SoundVoice* voice = sound.currentMusicVoice;
        sound.Update(0.02f);
        EXPECT_NE(voice, nullptr);
        if (voice == nullptr) return nullptr;
        EXPECT_EQ(voice->state, SoundVoice::kStatePlaying);
        EXPECT_NE(voice->channel, nullptr);
        return voice;
    }
    // A streamed effect of the id on bus 6, asked to start.
    SoundVoice* StartedEffect(int32_t id)
    {
        SoundVoice* voice = sound.Play(&sound, SoundVoice::kTypeEffect, id, 1, 255, 6, SoundManager::kRangeUnlimited, 0,
                                       0, Vector3(), -1, 256, true);
        if (voice != nullptr) voice->Play();
        return voice;
    }
    // The voice's end as its channel finishing would give it.
    void EndVoice(SoundVoice* voice)
    {
        voice->state = SoundVoice::kStateDone;
        sound.Update(0.02f);
    }

    std::shared_ptr<MapLoader::FileMap> files = std::make_shared<MapLoader::FileMap>();
    std::vector<int32_t> reported;
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
};

TEST_F(MusicTest, ANewTrackFadesTheOldOneOutAndFadesInAfter25Updates)
{
    SoundVoice* first = PlayingTrack(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gain, 1.0f) << "no track before: full gain at once";
    EXPECT_EQ(first->bus, SoundManager::kMusicBus);
    EXPECT_EQ(first->loops, 0);
    sound.PlayMusic(1, 255, 0);
    EXPECT_EQ(sound.currentMusicVoice, first) << "the current id changes nothing";
    EXPECT_EQ(sound.ActiveCount(), 1);

    sound.PlayMusic(2, 255, 0);
    SoundVoice* second = sound.currentMusicVoice;
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    EXPECT_EQ(sound.currentMusicId, 2);
    EXPECT_EQ(first->soundType, SoundVoice::kFadeStop);
    EXPECT_EQ(first->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(first->fadeLength, 1.2f);
    EXPECT_EQ(second->delay, 25);
    EXPECT_EQ(second->held, 0);
    // Updates of 0.1 s: the old gain falls by 1/12 an update and the voice leaves in the 12th;
    // the new one starts in the 25th and its fade runs from that update, 1.5 s to 1.0.
    int32_t firstGone = 0;
    for (int32_t update = 1; update <= 45; ++update) {
        const float oldGain = first->gain;
        sound.Update(0.1f);
        SCOPED_TRACE(update);
        if (firstGone == 0 && sound.ActiveCount() == 1) firstGone = update;
        if (firstGone == 0) {
            EXPECT_NEAR(first->gain, std::max(0.0f, 1.0f - update / 12.0f), 1e-5) << oldGain;
        }
        if (update < 25) {
            EXPECT_EQ(second->state, SoundVoice::kStateReady);
            EXPECT_FLOAT_EQ(second->gain, 0.333f);
        } else {
            EXPECT_EQ(second->state, SoundVoice::kStatePlaying);
            const float want = std::min(1.0f, 0.333f + 0.667f * float(update - 24) * 0.1f / 1.5f);
            EXPECT_NEAR(second->gain, want, 1e-5);
            EXPECT_FLOAT_EQ(second->channel->VoiceGain(), second->gain);
        }
    }
    EXPECT_EQ(firstGone, 12);
    EXPECT_EQ(second->gain, 1.0f);
    EXPECT_TRUE(reported.empty()) << "a replaced track is not reported";
}

TEST_F(MusicTest, AJinglePausesTheTrackUntilItEnds)
{
    SoundVoice* track = PlayingTrack(1);
    ASSERT_NE(track, nullptr);
    sound.PlayJingle(3, 200);
    SoundVoice* jingle = sound.JingleVoice();
    ASSERT_NE(jingle, nullptr);
    EXPECT_EQ(jingle->soundType, SoundVoice::kTypeJingle);
    EXPECT_EQ(jingle->bus, SoundManager::kMusicBus);
    EXPECT_EQ(jingle->loops, 0) << "a play count of 1 plays once";
    EXPECT_EQ(sound.jinglePlaying, 1);
    EXPECT_EQ(sound.currentJingle, 3);
    EXPECT_EQ(track->paused, 1);
    EXPECT_TRUE(track->channel->IsPaused());
    sound.Update(0.02f);
    EXPECT_EQ(jingle->state, SoundVoice::kStatePlaying);
    sound.PlayJingle(3, 200);
    EXPECT_EQ(sound.JingleVoice(), jingle) << "the playing jingle's id changes nothing";

    EndVoice(jingle);
    EXPECT_EQ(sound.jinglePlaying, 0);
    EXPECT_EQ(sound.currentJingle, -1);
    EXPECT_EQ(sound.JingleVoice(), nullptr);
    EXPECT_EQ(track->paused, 0);
    EXPECT_FALSE(track->channel->IsPaused()) << "the track goes on";
    EXPECT_EQ(sound.ActiveCount(), 1);

    // A new track under a jingle starts paused and goes on when the jingle is ended by id -1.
    sound.PlayJingle(4, 255);
    sound.PlayMusic(2, 255, 0);
    SoundVoice* next = sound.currentMusicVoice;
    ASSERT_NE(next, nullptr);
    for (int32_t update = 0; update < 25; ++update) sound.Update(0.02f);
    ASSERT_EQ(next->state, SoundVoice::kStatePlaying);
    EXPECT_TRUE(next->channel->IsPaused());
    sound.PlayJingle(-1, 255);
    EXPECT_EQ(sound.jinglePlaying, 0);
    EXPECT_FALSE(next->channel->IsPaused());
    sound.PlayJingle(5, 0);
    EXPECT_EQ(sound.jinglePlaying, 0) << "volume 0 plays nothing";
    EXPECT_EQ(sound.JingleVoice(), nullptr);
    EXPECT_FALSE(next->channel->IsPaused());
    EXPECT_TRUE(reported.empty());
}

TEST_F(MusicTest, EndedAndStoppedTracksAreReportedOnce)
{
    EndVoice(PlayingTrack(1));
    EXPECT_EQ(reported, std::vector<int32_t>{1}) << "a track ending by itself on bus 7";
    EXPECT_EQ(sound.currentMusicId, -1);
    EXPECT_EQ(sound.currentMusicVoice, nullptr);
    EXPECT_EQ(sound.ActiveCount(), 0);
    reported.clear();
    EndVoice(PlayingTrack(2, 1));
    EXPECT_TRUE(reported.empty()) << "login music on bus 3";
    // A track that ends inaudible is not reported: its volume, its gain or its bus at 0.
    const struct {
        const char* what;
        float volume, gain, busVolume;
    } inaudible[] = {
        {"volume 0", 0.0f, 1.0f, 1.0f}, {"gain 0", 1.0f, 0.0f, 1.0f}, {"music bus silent", 1.0f, 1.0f, 0.0f}};
    MixerBus& musicBus = *sound.Audio().FindBus(SoundManager::kMusicBus);
    const float musicVolume = musicBus.Volume();
    for (const auto& c : inaudible) {
        SCOPED_TRACE(c.what);
        SoundVoice* quiet = PlayingTrack(3);
        ASSERT_NE(quiet, nullptr);
        quiet->currentVolume = c.volume;
        quiet->gain = c.gain;
        musicBus.SetVolume(c.busVolume);
        EndVoice(quiet);
        musicBus.SetVolume(musicVolume);
        EXPECT_TRUE(reported.empty());
        EXPECT_EQ(sound.currentMusicVoice, nullptr);
    }

    // StopMusicWithFade: reported on bus 7 only, with a fade or at once.
    SoundVoice* faded = PlayingTrack(1);
    sound.StopMusicWithFade(true, 1.2f);
    EXPECT_EQ(faded->state, SoundVoice::kStateFadingOut);
    EXPECT_EQ(faded->soundType, SoundVoice::kFadeStop);
    EXPECT_EQ(sound.currentMusicVoice, nullptr);
    EXPECT_EQ(reported, std::vector<int32_t>{1});
    for (int32_t update = 0; update < 13; ++update) sound.Update(0.1f);
    EXPECT_EQ(reported, std::vector<int32_t>{1}) << "its fade-out is no end of the track";
    SoundVoice* cut = PlayingTrack(2, 1);
    sound.StopMusicWithFade(true, 0.0f);
    EXPECT_EQ(cut->state, SoundVoice::kStateStopped);
    sound.Update(0.02f);
    PlayingTrack(3);
    sound.StopMusicWithFade(false, 1.2f);
    EXPECT_EQ(reported, std::vector<int32_t>{1});

    // Track 0 kept by StopMusicForReport is reported once.
    reported.clear();
    SoundVoice* zero = PlayingTrack(0);
    EXPECT_EQ(sound.StopMusicForReport(), zero);
    EXPECT_EQ(zero->state, SoundVoice::kStateStopped);
    EXPECT_EQ(sound.StopMusicForReport(), nullptr);
    sound.Update(0.02f);
    EXPECT_TRUE(reported.empty());
    sound.ReportStoppedMusic();
    sound.ReportStoppedMusic();
    EXPECT_EQ(reported, std::vector<int32_t>{0});
}

TEST_F(MusicTest, StopMusicAndSilentBuses)
{
    SoundVoice* track = PlayingTrack(1);
    SoundVoice* effect = StartedEffect(4);
    ASSERT_NE(effect, nullptr);
    (*files)[9] = nullptr;  // pending
    SoundVoice* waiting = sound.Play(&sound, SoundVoice::kTypeEffect, 9, 1, 255, 6, SoundManager::kRangeUnlimited, 0,
                                     0, Vector3(), -1, 256, true);
    ASSERT_NE(waiting, nullptr);
    sound.Update(0.02f);
    sound.PlayJingle(3, 255);
    SoundVoice* jingle = sound.JingleVoice();
    sound.Update(0.02f);
    ASSERT_EQ(jingle->state, SoundVoice::kStatePlaying);

    // The login bus silent: the refused login track stops the current one and stays pending.
    sound.Audio().FindBus(SoundManager::kLoginMusicBus)->SetVolume(0.0f);
    sound.PlayMusic(2, 255, 1);
    EXPECT_EQ(sound.currentMusicVoice, nullptr);
    EXPECT_EQ(sound.currentMusicId, -1);
    EXPECT_EQ(track->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(track->fadeLength, 1.2f);
    EXPECT_EQ(sound.pendingMusicReport, 2);

    sound.StopMusic();
    // The jingle, stopped at once, still has its channel, so the stop of every voice fades it.
    EXPECT_EQ(jingle->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(jingle->fadeLength, 0.15f);
    EXPECT_EQ(sound.jinglePlaying, 0);
    EXPECT_EQ(sound.JingleVoice(), nullptr);
    EXPECT_EQ(effect->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(effect->fadeLength, 0.15f);
    EXPECT_FLOAT_EQ(track->fadeLength, 1.2f) << "a fading track keeps its fade";
    EXPECT_EQ(waiting->state, SoundVoice::kStateStopped) << "no channel: stopped at once";
    EXPECT_EQ(sound.pendingMusicReport, 2) << "StopMusic keeps the pending report";
    for (int32_t update = 0; update < 13; ++update) sound.Update(0.1f);
    EXPECT_EQ(sound.ActiveCount(), 0);
    EXPECT_TRUE(reported.empty());
}

// A restart of the output that works leaves the music alone; one that finds no device stops the
// track, the jingle and every other voice, and the manager still counts as running.
TEST_F(MusicTest, AnOutputThatDoesNotRestartStopsEveryVoice)
{
    SoundVoice* track = PlayingTrack(1);
    SoundVoice* effect = StartedEffect(4);
    ASSERT_NE(effect, nullptr);
    sound.Update(0.02f);
    ASSERT_EQ(effect->state, SoundVoice::kStatePlaying);
    ASSERT_TRUE(sound.StartAudio());
    EXPECT_EQ(sound.currentMusicVoice, track);
    EXPECT_EQ(track->state, SoundVoice::kStatePlaying);

    // This case runs in its own process: SDL's audio starts again on a driver that is not there.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(sound.StartAudio());
    EXPECT_EQ(sound.runState, SoundManager::kRunning);
    EXPECT_EQ(sound.currentMusicVoice, nullptr);
    EXPECT_EQ(sound.currentMusicId, -1);
    EXPECT_EQ(track->soundType, SoundVoice::kFadeStop);
    EXPECT_EQ(track->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(track->fadeLength, 1.2f);
    EXPECT_EQ(effect->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(effect->fadeLength, 0.15f);
    EXPECT_TRUE(reported.empty()) << "a stopped track is not reported";
}

TEST_F(MusicTest, BusesMadeAndSetFromSixteenBitFractions)
{
    sound.CreateBus(60, 2, 32768);
    const BusEntry& made = sound.Audio().FindBus(60);
    ASSERT_TRUE(made);
    EXPECT_FLOAT_EQ(made->RankingLevel(), 0.5f);
    EXPECT_EQ(made->Parent(), sound.Audio().FindBus(2));
    struct Case {
        int32_t value;
        float volume;
    } cases[] = {{32768, 0.5f}, {65536, 1.0f}, {70000, 1.0f}, {0, 0.0f}, {-5, 0.0f}, {16384, 0.25f}};
    for (const Case& c : cases) {
        sound.SetBusVolume(60, c.value);
        EXPECT_FLOAT_EQ(made->Volume(), c.volume) << c.value;
    }
    sound.SetBusVolume(61, 100);
    EXPECT_FALSE(sound.Audio().FindBus(61)) << "no bus is made by a volume";
}

}  // namespace
}  // namespace mrv
