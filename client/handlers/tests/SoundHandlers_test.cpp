// The sound and music packets from the loopback game server over a ciphered world connection,
// played by the real sound manager on SDL's dummy driver; the music-stopped report goes back
// to the server as client packet 6, also when a standard track from the content server ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/handlers/tests/WorldPacketsSupport.h"
#include "client/script/MusicTrackReport.h"

namespace mrv {
namespace {

class SoundPacketsTest : public test::WorldPacketsTest {
protected:
    void SetUp() override
    {
        test::WorldPacketsTest::SetUp();
        ASSERT_TRUE(sound.StartAudio());
        context.sound = &sound;
    }

    // The active voice with this sound id, or null.
    SoundVoice* Voice(int32_t id)
    {
        for (int32_t n = 0; n < sound.ActiveCount(); ++n)
            if (sound.ActiveVoice(n).id == id) return &sound.ActiveVoice(n);
        return nullptr;
    }

    SoundManager sound{nullptr, nullptr, {}, {}, {}};
};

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
    sound.OnVoiceReady(*a);
    EXPECT_EQ(a->state, SoundVoice::kStatePlaying);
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

TEST_F(SoundPacketsTest, HeldSoundsStartOnTheirReleaseOrAfterTheDelay)
{
    ASSERT_TRUE(Serve("encode 178 10 0 0 255 256 7\n"
                      "encode 178 11 0 3 255 256 7\n"
                      "encode 178 12 0 0 255 256 8\n"));
    SoundVoice* now = Voice(10);
    SoundVoice* later = Voice(11);
    SoundVoice* other = Voice(12);
    ASSERT_TRUE(now && later && other);
    EXPECT_EQ(now->tag, 7);
    EXPECT_EQ(now->held, 1);
    EXPECT_EQ(later->delay, 3);
    for (SoundVoice* v : {now, later, other}) sound.OnVoiceReady(*v);
    EXPECT_EQ(now->state, SoundVoice::kStateReady) << "held until released";

    ASSERT_TRUE(Serve("encode 193 7\n"));
    EXPECT_EQ(now->state, SoundVoice::kStatePlaying);
    EXPECT_EQ(later->held, 0);
    EXPECT_EQ(later->state, SoundVoice::kStateReady);
    EXPECT_EQ(other->held, 1);
    sound.Update(0.02f);
    sound.Update(0.02f);
    EXPECT_EQ(later->state, SoundVoice::kStateReady);
    sound.Update(0.02f);
    EXPECT_EQ(later->state, SoundVoice::kStatePlaying) << "after its delay";
}

TEST_F(SoundPacketsTest, StopByTagKeepsFadingAndDoneStatesAndClearsTheTag)
{
    ASSERT_TRUE(Serve("encode 18 1 0 0 255 256\nencode 18 2 0 0 255 256\nencode 18 3 0 0 255 256\n"
                      "encode 18 4 0 0 255 256\n"));
    for (int32_t id : {1, 2, 3, 4}) sound.OnVoiceReady(*Voice(id));
    Voice(1)->tag = 9;
    Voice(2)->tag = 9;
    Voice(2)->state = SoundVoice::kStateFadingOut;
    Voice(3)->tag = 9;
    Voice(3)->state = SoundVoice::kStateDone;
    Voice(4)->tag = 10;
    ASSERT_TRUE(Serve("encode 135 9\n"));
    EXPECT_EQ(Voice(1)->state, SoundVoice::kStateFadingOut);
    EXPECT_FLOAT_EQ(Voice(1)->fadeLength, 0.15f);
    EXPECT_EQ(Voice(2)->state, SoundVoice::kStateFadingOut);
    EXPECT_EQ(Voice(3)->state, SoundVoice::kStateDone);
    for (int32_t id : {1, 2, 3}) EXPECT_EQ(Voice(id)->tag, -1) << id;
    EXPECT_EQ(Voice(4)->tag, 10);
    EXPECT_EQ(Voice(4)->state, SoundVoice::kStatePlaying);
}

TEST_F(SoundPacketsTest, BusesVolumesAndTheBus8Stop)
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

    ASSERT_TRUE(Serve("encode 18 1 0 0 255 256\nencode 5 2 0 0 255\n"));
    SoundVoice* onSix = Voice(1);
    SoundVoice* onEight = Voice(2);
    sound.OnVoiceReady(*onSix);
    sound.OnVoiceReady(*onEight);
    SoundVoice* below = sound.Play(&sound, SoundVoice::kTypeEffect, 3, 0, 255, 30, 4, 0, 0, Vector3(), -1, 256, false);
    sound.OnVoiceReady(*below);
    ASSERT_TRUE(Serve("packet 76\n"));
    EXPECT_EQ(onEight->state, SoundVoice::kStateFadingOut);
    EXPECT_EQ(below->state, SoundVoice::kStateFadingOut);
    EXPECT_EQ(onSix->state, SoundVoice::kStatePlaying);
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
    sound.OnVoiceReady(*music);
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

    ASSERT_TRUE(Serve("encode 148 77\nencode 154 78\nencode 154 -5\n"));
    EXPECT_EQ(sound.PendingCount(), 1u) << "a group prefetch and id -5 load no sound";
    EXPECT_EQ(sound.GetSound(78, 1)->GetId(), 78);
    EXPECT_EQ(sound.PendingCount(), 1u) << "the track 154 started loading";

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
