// The sound and music packets from the loopback game server over a ciphered world connection,
// played by the real sound manager on SDL's dummy driver: the effects are oggenc's tone from
// sounds.py, and voices take their channels and fade on them in the manager's updates; the
// music-stopped report goes back to the server as client packet 6, also when a standard track
// from the content server ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/audio/tests/AudioTestSupport.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/script/MusicTrackReport.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv {
namespace {

class SoundPacketsTest : public test::WorldPacketsTest {
protected:
    void SetUp() override
    {
        test::WorldPacketsTest::SetUp();
        dir = ::testing::TempDir() + "sound_packets_" + std::to_string(getpid());
        const std::string command =
            MRV_PYTHON " " MRV_TEST_SOURCE_DIR "/../../tools/contentpack/standard/sounds.py standard " + dir;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        effect = PacketOf(ReadTestFile(dir + "/a14_g1.bin"));
        ASSERT_GT(effect->Size(), SoundLoader::kHeaderBytes);
        // The mixing step is left to the test: channels stay as the voices set them.
        sound.Audio().SetStepByHand(true);
        ASSERT_TRUE(sound.StartAudio());
        sound.SetLoaderFactory(
            [this](uint8_t flag) { return std::make_shared<MapLoader>(flag, &sound.Audio(), files); });
        context.sound = &sound;
    }
    void TearDown() override
    {
        test::WorldPacketsTest::TearDown();
        std::system(("rm -rf " + dir).c_str());
    }

    // The active voice with this sound id, or null.
    SoundVoice* Voice(int32_t id)
    {
        for (int32_t n = 0; n < sound.ActiveCount(); ++n)
            if (sound.ActiveVoice(n).id == id) return &sound.ActiveVoice(n);
        return nullptr;
    }
    // The effects of these ids (each the one-second tone) decoded into the sound table, so that
    // a voice of one is ready in its first update.
    bool Decoded(std::initializer_list<int32_t> ids)
    {
        for (int32_t id : ids) {
            (*files)[id] = effect;
            sound.GetSound(id, 0);
        }
        return WaitUntil([&] {
            WorkerRegistry::Instance().RunCallbacks();
            sound.UpdateSoundTable();
            for (int32_t id : ids)
                if (!sound.IsCached(int64_t(id) * 2)) return false;
            return true;
        }, 20000);
    }

    std::string dir;
    std::shared_ptr<PacketT> effect;
    std::shared_ptr<MapLoader::FileMap> files = std::make_shared<MapLoader::FileMap>();
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
};

// Steps of a hand action, a packet script and the manager's updates, and the voices' states,
// their channels' states, tags, holds and gains after them.
TEST_F(SoundPacketsTest, VoicesStartHoldAndFadeOnTheirMixerChannels)
{
    ASSERT_TRUE(Decoded({1, 2, 3, 10, 11, 12, 30, 31, 32, 40, 41, 42, 43}));
    constexpr int32_t kGone = 0, kNone = -1;
    struct Want {
        int32_t id, state, channel = kNone, tag = -1, held = 0;
        float gain = 1.0f;
    };
    struct Step {
        std::string script;
        std::function<void()> act;
        int updates;
        float seconds;
        std::vector<Want> want;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const int32_t loading = SoundVoice::kStateLoading, ready = SoundVoice::kStateReady,
                  playing = SoundVoice::kStatePlaying, fading = SoundVoice::kStateFadingOut,
                  bound = MixerChannel::kBound, on = MixerChannel::kPlaying;
    const Case cases[] = {
        {"18 and 5 with delay 0 ask a loading voice to start; it plays in the update that makes it ready",
         {{"encode 18 1 0 0 255 256\nencode 5 3 1 0 80\n", nullptr, 0, 0.0f, {{1, loading}, {3, loading}}},
          {"", nullptr, 1, 0.02f, {{1, playing, on}, {3, playing, on}}}}},
        {"75 with delay 5 is bound in its first update and starts in the fifth",
         {{"encode 75 2 0 5 50 300\n", nullptr, 4, 0.02f, {{2, ready, bound}}},
          {"", nullptr, 1, 0.02f, {{2, playing, on}}}}},
        {"178 holds a bound voice until 193 releases its tag; another tag stays held",
         {{"encode 178 10 0 0 255 256 7\nencode 178 12 0 0 255 256 8\n", nullptr, 1, 0.02f,
           {{10, ready, bound, 7, 1}, {12, ready, bound, 8, 1}}},
          {"encode 193 7\n", nullptr, 0, 0.0f, {{10, playing, on, 7}, {12, ready, bound, 8, 1}}}}},
        {"178 with delay 3 released at once starts in the third update",
         {{"encode 178 11 0 3 255 256 17\nencode 193 17\n", nullptr, 2, 0.02f, {{11, ready, bound, 17}}},
          {"", nullptr, 1, 0.02f, {{11, playing, on, 17}}}}},
        // Voice 41 already fades over 1 s; voice 42 is what the update leaves on a voice whose
        // channel finished (state 7).
        {"135 fades the tag's gain over 0.15 s, keeps a running fade and state 7, and clears the tag",
         {{"encode 178 40 0 0 255 256 19\nencode 178 41 0 0 255 256 19\nencode 178 42 0 0 255 256 19\n"
           "encode 178 43 0 0 255 256 20\nencode 193 19\nencode 193 20\n",
           nullptr, 1, 0.02f,
           {{40, playing, on, 19}, {41, playing, on, 19}, {42, playing, on, 19}, {43, playing, on, 20}}},
          {"encode 135 19\n",
           [&] {
               Voice(41)->Stop(1.0f);
               Voice(42)->state = SoundVoice::kStateDone;
           },
           0, 0.0f, {{40, fading, on}, {41, fading, on}, {42, SoundVoice::kStateDone, on}, {43, playing, on, 20}}},
          // 1 + (0 - 1) x (0.15 - 0.075) / 0.15 = 0.5; over 1 s: 1 - 0.075 = 0.925.
          {"", nullptr, 1, 0.075f, {{40, fading, on, -1, 0, 0.5f}, {41, fading, on, -1, 0, 0.925f}, {42, kGone},
                                    {43, playing, on, 20}}},
          {"", nullptr, 1, 0.075f, {{40, kGone}, {41, fading, on, -1, 0, 0.85f}, {43, playing, on, 20}}}}},
        {"76 fades bus 8 and the bus declared under it; bus 6 plays on",
         {{"encode 161 30 8 0x8000\n", nullptr, 0, 0.0f, {}},
          {"encode 18 30 0 0 255 256\nencode 5 31 0 0 255\n",
           [&] {
               sound.Play(&sound, SoundVoice::kTypeEffect, 32, 0, 255, 30, SoundManager::kRangeUnlimited, 0, 0,
                          Vector3(), -1, 256, false)->Play();
           },
           1, 0.02f, {{30, playing, on}, {31, playing, on}, {32, playing, on}}},
          {"packet 76\n", nullptr, 0, 0.0f, {{30, playing, on}, {31, fading, on}, {32, fading, on}}},
          {"", nullptr, 1, 0.15f, {{30, playing, on}, {31, kGone}, {32, kGone}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int step = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(++step);
            if (s.act) s.act();
            if (!s.script.empty()) {
                ASSERT_TRUE(Serve(s.script));
            }
            for (int n = 0; n < s.updates; ++n) sound.Update(s.seconds);
            for (const Want& w : s.want) {
                SCOPED_TRACE(w.id);
                SoundVoice* voice = Voice(w.id);
                if (w.state == kGone) {
                    EXPECT_EQ(voice, nullptr) << "stopped voices leave the active list";
                    continue;
                }
                ASSERT_NE(voice, nullptr);
                EXPECT_EQ(voice->state, w.state);
                EXPECT_EQ(voice->tag, w.tag);
                EXPECT_EQ(voice->held, w.held);
                EXPECT_NEAR(voice->gain, w.gain, 1e-6f);
                if (w.channel == kNone) {
                    EXPECT_EQ(voice->channel, nullptr);
                    continue;
                }
                ASSERT_NE(voice->channel, nullptr);
                EXPECT_EQ(voice->channel->GetState(), w.channel);
                EXPECT_EQ(voice->channel->VoiceGain(), voice->gain) << "the gain reaches the channel";
            }
        }
        // Every voice stops at once before the next case.
        for (int32_t n = 0; n < sound.ActiveCount(); ++n) sound.ActiveVoice(n).Stop(0.0f);
        sound.Update(0.0f);
        ASSERT_EQ(sound.ActiveCount(), 0);
    }
}

TEST_F(SoundPacketsTest, EffectSoundsBusesRatesAndDelays)
{
    // 18: delay 0, rate 0; 75 (the same body): delay 5; 5: bus 8 at rate 255.
    ASSERT_TRUE(Serve("encode 18 1 2 0 100 0\n"
                      "encode 75 2 0 5 50 300\n"
                      "encode 5 3 1 0 80\n"));
    ASSERT_EQ(sound.ActiveCount(), 3);
    SoundVoice* a = Voice(1);
    SoundVoice* b = Voice(2);
    SoundVoice* c = Voice(3);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->rate, 256) << "rate 0 plays at 256";
    EXPECT_EQ(a->bus, 6);
    EXPECT_EQ(a->loops, 1) << "a play count of 2 loops once";
    EXPECT_EQ(a->volume, 100);
    EXPECT_EQ(a->soundType, SoundVoice::kTypeEffect);
    EXPECT_EQ(a->rangeType, SoundManager::kRangeUnlimited);
    EXPECT_EQ(a->area, -1);
    EXPECT_EQ(a->state, SoundVoice::kStateLoading);
    EXPECT_EQ(a->startRequested, 1) << "delay 0 on a loading voice";
    EXPECT_EQ(b->bus, 6);
    EXPECT_EQ(b->rate, 300);
    EXPECT_EQ(b->delay, 5);
    EXPECT_EQ(b->held, 0);
    EXPECT_EQ(b->startRequested, 0);
    EXPECT_EQ(c->bus, 8);
    EXPECT_EQ(c->rate, 255);

    sound.runState = 0;
    ASSERT_TRUE(Serve("encode 18 4 0 0 100 0\n"));
    EXPECT_EQ(Voice(4), nullptr) << "not running";
    context.sound = nullptr;
    EXPECT_EQ(&Run(18, "00000004 00 0000 64 0000"), &HandlerStatus::Handled) << "no sound manager: skipped";
    EXPECT_EQ(&Run(18, "00000004 00 0000 64 00"), &HandlerStatus::Failed);
}

TEST_F(SoundPacketsTest, BusesAndVolumes)
{
    // Bus 20 at 0.5; declared again with another volume; 0xFFFF; a bus that does not exist;
    // bus 30 below 8.
    ASSERT_TRUE(Serve("encode 161 20 0 0x8000\n"
                      "encode 161 20 0 0x1000\n"
                      "encode 161 8 0 0x8000\n"
                      "encode 161 30 8 0x8000\n"
                      "encode 162 20 0xFFFF\n"
                      "encode 162 21 0x1000\n"));
    AudioSystem& audio = sound.Audio();
    ASSERT_TRUE(audio.FindBus(20));
    EXPECT_FLOAT_EQ(audio.FindBus(20)->Volume(), 65535.0f / 65536.0f);
    EXPECT_LE(audio.FindBus(20)->Volume(), 1.0f);
    EXPECT_FLOAT_EQ(audio.FindBus(20)->RankingLevel(), 0.5f) << "the first declaration holds";
    EXPECT_FALSE(audio.FindBus(21));
    // The master, the fifteen default buses (8 among them), 20 and 30.
    EXPECT_EQ(audio.Mixer()->Core()->BusCount(), 18u);
    EXPECT_FLOAT_EQ(audio.FindBus(8)->RankingLevel(), 1.0f) << "the default bus 8 stays";
    EXPECT_TRUE(audio.IsBusUnder(30, 8));
}

TEST_F(SoundPacketsTest, MusicSwitchStopAreaMusicAndPreloads)
{
    std::vector<int32_t> reported;
    sound.jingleFinished = [&](int32_t id) { reported.push_back(id); };
    ASSERT_TRUE(Serve("packet 70 05000000 C8\n"));
    ASSERT_NE(sound.currentMusicVoice, nullptr);
    SoundVoice* music = sound.currentMusicVoice;
    EXPECT_EQ(sound.currentMusicId, 5);
    EXPECT_EQ(music->bus, 7);
    EXPECT_EQ(music->volume, 200);
    ASSERT_TRUE(Serve("packet 70 FFFFFFFF 00\n"));
    EXPECT_EQ(music->soundType, SoundVoice::kFadeStop);
    EXPECT_EQ(music->state, SoundVoice::kStateStopped) << "no channel yet: stopped at once";
    EXPECT_EQ(sound.currentMusicVoice, nullptr);
    EXPECT_EQ(sound.currentMusicId, -1);
    EXPECT_TRUE(reported.empty()) << "70 does not report the stop";

    // Area music: tile -1 anywhere; tile (2, 3) on the listener's level 0 within 10 tiles;
    // on level 1; 20 tiles away.
    sound.listenerPosition = Vector3(1024.0f, 0.0f, 1536.0f);
    ASSERT_TRUE(Serve("encode 94 -1 30 10 2 255\n"));
    ASSERT_NE(sound.currentMusicVoice, nullptr);
    SoundVoice* area = sound.currentMusicVoice;
    EXPECT_EQ(sound.currentMusicId, 30);
    EXPECT_FLOAT_EQ(area->position.x, 0.0f);
    EXPECT_FLOAT_EQ(area->position.z, 0.0f);
    EXPECT_EQ(area->area, -1);
    EXPECT_EQ(area->rangeType, 2);
    EXPECT_EQ(area->outerRange, 5120);
    EXPECT_EQ(area->innerRange, 1024);
    EXPECT_EQ(area->loops, 0);
    EXPECT_EQ(area->rate, 256);
    ASSERT_TRUE(Serve("encode 94 " + std::to_string(2 << 14 | 3) + " 31 10 2 255\n"
                      "encode 94 " + std::to_string(1 << 28 | 2 << 14 | 3) + " 32 10 2 255\n"
                      "encode 94 " + std::to_string(22 << 14 | 3) + " 33 10 2 255\n"));
    EXPECT_EQ(sound.currentMusicId, 31);
    EXPECT_FLOAT_EQ(sound.currentMusicVoice->position.x, 1024.0f);
    EXPECT_FLOAT_EQ(sound.currentMusicVoice->position.z, 1536.0f);
    EXPECT_EQ(sound.currentMusicVoice->area, 0);
    EXPECT_EQ(Voice(32), nullptr) << "another area";
    EXPECT_EQ(Voice(33), nullptr) << "beyond the outer range";

    // The tracks played above wait in the pending list too.
    const size_t pending = sound.PendingCount();
    ASSERT_TRUE(Serve("encode 148 77\nencode 154 78\nencode 154 -5\n"));
    EXPECT_EQ(sound.PendingCount(), pending + 1) << "a group prefetch and id -5 load no sound";
    EXPECT_EQ(sound.GetSound(78, 1)->GetId(), 78);
    EXPECT_EQ(sound.PendingCount(), pending + 1) << "the track 154 started loading";

    ASSERT_TRUE(Serve("encode 27 12 200\n"));
    EXPECT_EQ(sound.currentJingle, 12);
    ASSERT_NE(sound.JingleVoice(), nullptr);
    EXPECT_EQ(sound.JingleVoice()->volume, 200);
    EXPECT_EQ(sound.jinglePlaying, 1);
    EXPECT_EQ(sound.currentMusicVoice->paused, 1) << "the jingle pauses the track";
}

TEST_F(SoundPacketsTest, StopMusicReportsTheIdAsClientPacket6UnlessOnBus3)
{
    sound.jingleFinished = [&](int32_t id) { SendMusicTrackReport(dispatcher->World(), id); };
    ASSERT_TRUE(Serve("packet 70 05000000 C8\npacket 157\n"));
    EXPECT_EQ(sound.currentMusicVoice, nullptr);
    EXPECT_EQ(sound.currentMusicId, -1);
    std::shared_ptr<ServerConnection> world = dispatcher->World();
    ASSERT_TRUE(test::PollUntil([&] {
        world->FlushSendQueue();
        return world->QueuedPackets() == 0;
    }));
    EXPECT_TRUE(server->WaitForLine("world client 6 music-stopped id=5", 20000));

    ASSERT_TRUE(Serve("packet 70 06000000 C8\n"));
    ASSERT_NE(sound.currentMusicVoice, nullptr);
    sound.currentMusicVoice->bus = 3;
    int reports = 0;
    sound.jingleFinished = [&](int32_t) { ++reports; };
    ASSERT_TRUE(Serve("packet 157\n"));
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(sound.currentMusicId, -1);
}

// The standard tracks from the loopback content server, mixed by the real mixer worker on the
// dummy driver; the music-finished callable sends client packet 6 on the world connection.
class ServedTrackReportTest : public test::WorldPacketsTest {
protected:
    void SetUp() override
    {
        test::WorldPacketsTest::SetUp();
        ASSERT_TRUE(content.Start({}, MRV_CONTENT_STANDARD_DIR));
        store = std::make_unique<test::StoreWithWorker>(content);
        ASSERT_TRUE(store->TickUntil([&] { return store->store->GetMasterIndex() != nullptr; }));
        music = std::make_unique<SoundManager>(
            store->store.get(), nullptr,
            [this](int32_t id) {
                reports.push_back(id);
                SendMusicTrackReport(dispatcher->World(), id);
            },
            nullptr, nullptr);
        ASSERT_TRUE(music->StartAudio());
    }
    void TearDown() override
    {
        music.reset();
        store.reset();
        test::WorldPacketsTest::TearDown();
    }
    // Content, decoders and the manager (20 ms frames) until done holds; false after 20 s.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return test::PollUntil([&] {
            store->Tick();
            music->Update(0.02f);
            return done();
        }, timeoutMs, 5000);
    }

    test::ContentServerProcess content;
    std::unique_ptr<test::StoreWithWorker> store;
    std::unique_ptr<SoundManager> music;
    std::vector<int32_t> reports;
};

TEST_F(ServedTrackReportTest, TrackSevenHundredEndingOnBusSevenSendsPacket6Once)
{
    // On the login bus 3 the track ends unreported.
    music->PlayMusic(700, 255, 1);
    ASSERT_NE(music->currentMusicVoice, nullptr);
    ASSERT_TRUE(RunUntil([&] { return music->currentMusicId == -1 && music->ActiveCount() == 0; }));
    EXPECT_TRUE(reports.empty()) << "login music is not reported";

    // Replaced while it plays: faded out as type 12, unreported.
    music->PlayMusic(700, 255, 0);
    SoundVoice* replaced = music->currentMusicVoice;
    ASSERT_TRUE(RunUntil([&] { return replaced->state == SoundVoice::kStatePlaying; }));
    music->PlayMusic(701, 255, 0);
    ASSERT_TRUE(RunUntil([&] { return music->ActiveCount() == 1; })) << "the old voice leaves after its fade";
    EXPECT_TRUE(reports.empty()) << "a replaced track is not reported";
    music->StopMusicWithFade(false, 0.0f);
    ASSERT_TRUE(RunUntil([&] { return music->ActiveCount() == 0; }));

    // Played to its end on bus 7: one report, id 700 big-endian in client packet 6. The world
    // connection comes up only now: the server waits a limited time for packet 6, which the
    // cases above on a loaded machine could use up.
    ASSERT_TRUE(Serve(""));
    music->PlayMusic(700, 255, 0);
    ASSERT_TRUE(RunUntil([&] { return !reports.empty(); }));
    std::shared_ptr<ServerConnection> world = dispatcher->World();
    ASSERT_TRUE(test::PollUntil([&] {
        world->FlushSendQueue();
        return world->QueuedPackets() == 0;
    }));
    const auto log = [&] {
        std::string all;
        for (const std::string& l : server->LogLines()) all += l + "\n";
        return all;
    };
    EXPECT_TRUE(server->WaitForLine("world recv 6 4 000002BC", 20000)) << log();
    EXPECT_TRUE(server->WaitForLine("world client 6 music-stopped id=700", 20000)) << log();
    RunUntil([] { return false; }, 300);
    EXPECT_EQ(reports, std::vector<int32_t>{700}) << "reported once";
    EXPECT_EQ(music->currentMusicId, -1);
}

TEST_F(ServedTrackReportTest, AJinglePausesTheTrackWhichGoesOnWhenTheJingleEnds)
{
    ASSERT_TRUE(Serve(""));
    // The one-second track 700 under the four-second jingle 701: paused, it outlasts its length.
    music->PlayMusic(700, 255, 0);
    SoundVoice* track = music->currentMusicVoice;
    ASSERT_TRUE(RunUntil([&] { return track->state == SoundVoice::kStatePlaying; }));
    music->PlayJingle(701, 255);
    SoundVoice* jingle = music->JingleVoice();
    ASSERT_NE(jingle, nullptr);
    ASSERT_TRUE(RunUntil([&] { return jingle->state == SoundVoice::kStatePlaying; }));
    EXPECT_TRUE(track->channel->IsPaused());
    RunUntil([] { return false; }, 1500);
    EXPECT_EQ(track->state, SoundVoice::kStatePlaying) << "a paused track does not run out";
    EXPECT_EQ(music->currentMusicId, 700);
    music->PlayJingle(-1, 255);
    EXPECT_FALSE(track->channel->IsPaused());
    ASSERT_TRUE(RunUntil([&] { return !reports.empty(); })) << "the track plays on to its end";
    EXPECT_EQ(reports, std::vector<int32_t>{700});
}

}  // namespace
}  // namespace mrv
