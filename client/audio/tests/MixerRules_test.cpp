// The mixer's rules beside the modelled output: the voice budget, sample buffer and rate edge
// cases, the default bus graph, channel and decoder lending, the packet pools and teardown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "client/audio/PacketPool.h"
#include "client/audio/tests/AudioTestSupport.h"

namespace mrv {
namespace {

// Checks the mixer's rules by exact counts, states and sample values instead of whole output
// streams. The tests on this fixture open the audio and then advance it through Step alone, so
// each knows how many steps the mixer has made and can place a check before or after a budget. The
// sample tests call MixerSample directly on small buffers, and the packet test works on the two
// shared pools. The teardown test lets the real mixing thread run, so it has to poll and lock
// where the others simply step.
class ByHand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(hand.Open()); }
    // Pairs each step with a drain, so output is taken as fast as it is made. One pair stands for
    // 1024 frames, about 23 ms at 44100 Hz.
    void Step(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            hand.Step();
            hand.Drain();
        }
    }
    // The -1 asks for endless loops, so a channel started here does not run out by itself; one
    // found in kDropped was put there by the budget.
    MixerChannel* Play(float gain, int32_t type = 12, int32_t bus = 6)
    {
        return hand.Play(tone, bus, gain, 1.0f, 0.0f, -1, type);
    }

    HandSteppedAudio hand;
    // Refers into hand, so it has to stay declared after it.
    AudioSystem& audio = hand.audio;
    std::shared_ptr<MixerSample> tone = TestTone();
};

TEST_F(ByHand, VoiceBudgetKeepsTheLoudestAndDropsTheQuietest)
{
    struct Case {
        const char* what;
        bool musicOnTop;
    } cases[] = {{"sixty effects", false}, {"a music channel ranked first among them", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs on top of the fixture's own SetUp, so Open has to accept audio that is already
        // open.
        SetUp();
        std::vector<MixerChannel*> byGain;  // loudest first
        // Gains fall from 0.90 to 0.31, all far above the 0.01 limit, so a channel here can only
        // fall silent because of its rank.
        for (int i = 0; i < 60; ++i) {
            // The music channel is the loudest and takes one of the 55 audible places: the same
            // indices fall silent and drop in both cases.
            const bool music = c.musicOnTop && i == 0;
            byGain.push_back(Play(0.9f - 0.01f * float(i), music ? MixerChannel::kTypeMusic : 12));
            ASSERT_NE(byGain.back(), nullptr);
        }
        Step(1001);  // past the first budget
        for (int i = 0; i < 60; ++i) {
            SCOPED_TRACE(i);
            const MixerChannel& channel = *byGain[size_t(i)];
            // Ranks 0 to 54 stay audible, 55 and 56 (gains 0.35 and 0.34) keep playing in silence,
            // and 57 to 59 are dropped.
            if (i < 55) {
                EXPECT_EQ(channel.GetState(), MixerChannel::kPlaying);
                EXPECT_FALSE(channel.IsSilent());
            } else if (i < 57) {
                EXPECT_EQ(channel.GetState(), MixerChannel::kPlaying);
                EXPECT_TRUE(channel.IsSilent());
            } else {
                EXPECT_EQ(channel.GetState(), MixerChannel::kDropped);
            }
        }
        // Dropped channels are still lent out and need their Release too. The mixer lends 64 at
        // most, so 60 kept back would starve the next case.
        for (MixerChannel* channel : byGain) channel->Release();
    }
}

TEST_F(ByHand, MusicIsNeverSilencedOrDroppedAndQuietChannelsFallSilentAtOnce)
{
    std::vector<MixerChannel*> channels;
    for (int i = 0; i < 60; ++i) channels.push_back(Play(0.9f - 0.01f * float(i)));
    MixerChannel* music = channels.back();
    // The type is changed on a channel that already plays, and the budget has to go by the new
    // one.
    music->SetSoundType(MixerChannel::kTypeMusic);  // the quietest, ranked last
    Step(1001);
    EXPECT_EQ(music->GetState(), MixerChannel::kPlaying);
    EXPECT_FALSE(music->IsSilent());
    // Music at rank 59 stays audible without taking a place from an effect: 55 effects and the
    // music sound, 55 and 56 are silent, and only 57 and 58 are dropped.
    EXPECT_EQ(channels[57]->GetState(), MixerChannel::kDropped);
    EXPECT_EQ(channels[58]->GetState(), MixerChannel::kDropped);
    EXPECT_TRUE(channels[56]->IsSilent());

    MixerChannel* quiet = channels[3];
    quiet->SetVoiceGain(0.005f);
    Step();
    EXPECT_TRUE(quiet->IsSilent()) << "below 0.01: silent at once";
    // Falling silent takes one step, but coming back needs a new ranking. Step 1502 is still
    // before the second budget and step 2102 is past it.
    quiet->SetVoiceGain(0.95f);
    Step(500);
    EXPECT_TRUE(quiet->IsSilent()) << "until the next budget";
    Step(600);
    EXPECT_FALSE(quiet->IsSilent());
}

TEST_F(ByHand, LoopsForEverStillPlayAfterTenSeconds)
{
    MixerChannel* forever = Play(0.5f);
    MixerChannel* once = Play(0.5f);
    // Play asked for endless loops, so the channel is handed back and set up again without a loop
    // request. The first free channel in storage is lent, which is the one just released, so this
    // also shows that the old -1 does not survive Release. Its 4410 frames last 0.1 s.
    once->Release();
    once = audio.Mixer()->AcquireChannel(6);
    once->SetSource(std::make_shared<SoundResource>(SoundResource{TestTone(4410)}), SampleFormats::Mix());
    once->Play();
    // Each step drains one 1024-frame buffer: 440 steps are over ten seconds of output.
    Step(440);
    EXPECT_EQ(forever->GetState(), MixerChannel::kPlaying);
    EXPECT_EQ(once->GetState(), MixerChannel::kFinished);
    once->Play();
    EXPECT_EQ(once->GetState(), MixerChannel::kFinished) << "Play leaves a finished channel";
    once->Release();
    once->Play();
    EXPECT_EQ(once->GetState(), MixerChannel::kIdle) << "and an idle one";
}

TEST_F(ByHand, ChannelsAndDecodersAreLentInStorageOrder)
{
    std::vector<MixerChannel*> all;
    for (int i = 0; i < 64; ++i) all.push_back(audio.Mixer()->AcquireChannel(6));
    EXPECT_EQ(std::set<MixerChannel*>(all.begin(), all.end()).size(), 64u);
    EXPECT_EQ(audio.Mixer()->AcquireChannel(6), nullptr);
    // Two channels are free and the earlier one in storage is lent, not the one released last.
    all[10]->Release();
    all[20]->Release();
    EXPECT_EQ(audio.Mixer()->AcquireChannel(6), all[10]);

    AudioMixer& mixer = *audio.Mixer();
    std::vector<VorbisDecodeJob*> decoders;
    for (int i = 0; i < 6; ++i) decoders.push_back(audio.AcquireDecoder());
    EXPECT_EQ(std::count(decoders.begin(), decoders.end(), nullptr), 0);
    EXPECT_EQ(audio.AcquireDecoder(), nullptr);
    EXPECT_EQ(mixer.GetDecodersInUse(), 6);
    audio.ReleaseDecoder(decoders[2]);
    // The count of decoders in use must not fall twice for one decoder, or it would drift away
    // from what is really lent.
    audio.ReleaseDecoder(decoders[2]);
    EXPECT_EQ(mixer.GetDecodersInUse(), 5) << "a second release changes nothing";
    EXPECT_EQ(audio.AcquireDecoder(), decoders[2]);
}

TEST_F(ByHand, DefaultBusGraphAndBusLimits)
{
    // A bus counts as under itself, ancestry reaches through more than one level, and an unknown
    // id is under nothing, not even bus 0.
    struct Under {
        int32_t id, ancestor;
        bool under;
    } unders[] = {{15, 4, true}, {15, 1, false}, {15, 15, true}, {15, 13, true}, {8, 5, true}, {99, 0, false}};
    for (const Under& u : unders) EXPECT_EQ(audio.IsBusUnder(u.id, u.ancestor), u.under) << u.id << " " << u.ancestor;
    EXPECT_EQ(audio.GetBusVolume(99), 0.0f);
    EXPECT_NEAR(audio.FindBus(1)->RankingLevel(), 0.2f, 1e-7f);
    EXPECT_NEAR(audio.FindBus(4)->RankingLevel(), 0.8f, 1e-7f);
    const size_t count = audio.Mixer()->Core()->BusCount();
    EXPECT_EQ(count, 16u);
    EXPECT_TRUE(audio.CreateDefaultBuses(BusVolumeSet{}));
    EXPECT_EQ(audio.Mixer()->Core()->BusCount(), count) << "a second call changes no bus";

    const BusEntry half = audio.CreateBus(20, 44100, 0, {}, 1.0f);
    half->SetVolume(0.5f);
    const BusEntry quarter = audio.CreateBus(21, 44100, 20, {}, 1.0f);
    quarter->SetVolume(0.5f);
    const BusEntry loud = audio.CreateBus(22, 44100, 20, {}, 1.0f);
    // The product along the parents is limited, not the bus's own volume: 3.0 x 0.5 = 1.5 gives
    // 1.0, whereas limiting 3.0 first would give 0.5.
    loud->SetVolume(3.0f);
    EXPECT_FLOAT_EQ(quarter->GetEffectiveVolume(), 0.25f);
    EXPECT_FLOAT_EQ(loud->GetEffectiveVolume(), 1.0f);
    EXPECT_FALSE(audio.CreateBus(23, 44100, 99, {}, 1.0f)->Parent()) << "an unknown parent is no parent";

    // A bus whose volume source the step reads.
    const BusEntry sourced = audio.CreateBus(24, 44100, 0, [] { return 0.375f; }, 1.0f);
    Step();
    EXPECT_FLOAT_EQ(sourced->Volume(), 0.375f);

    // 21 buses exist by now, the 16 default ones and 20 to 24, so ids 1000 to 1234 fill the table
    // to 256. The lookup of an existing id has to come before the check for room, or the last
    // expectation would fail.
    int32_t id = 1000;
    while (audio.Mixer()->Core()->BusCount() < MixerCore::kMaxBuses) ASSERT_TRUE(audio.CreateBus(id++, 44100, 0, {}, 1));
    EXPECT_FALSE(audio.CreateBus(id, 44100, 0, {}, 1.0f)) << "the 257th bus is refused";
    EXPECT_TRUE(audio.CreateBus(1000, 44100, 0, {}, 1.0f)) << "an existing one is still found";
}

// Without a mixer these calls answer false or null, so callers can make them before Open.
TEST(AudioSystemTest, RestartWithoutOpenMakesNothing)
{
    AudioSystem audio;
    EXPECT_FALSE(audio.Restart(nullptr));
    EXPECT_FALSE(audio.Mixer());
    EXPECT_FALSE(audio.CreateDefaultBuses(BusVolumeSet{}));
    EXPECT_EQ(audio.AcquireDecoder(), nullptr);
    EXPECT_FALSE(audio.FindBus(0));
}

TEST(MixerSampleTest, MixCountsAcrossRates)
{
    // Consumed counts source frames and produced counts output frames. At 32000 Hz, 100 output
    // frames need 100 x 32000 / 44100 = 72.56 source frames, reported as 73. A single frame at
    // 88200 Hz is half an output frame: it is used up and yields nothing, so a source cannot stall
    // on its last frame.
    struct Case {
        const char* what;
        uint32_t sourceRate, sourceFrames, room;
        uint32_t consumed, produced;
    } cases[] = {
        {"equal rates", 44100, 1000, 100, 100, 100},
        {"half rate: the 2x path", 22050, 1000, 100, 50, 100},
        {"32000 Hz: interpolated", 32000, 1000, 100, 73, 100},
        {"1 frame left at ratio 0.5", 88200, 1, 100, 1, 0},
        {"no room", 44100, 1000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MixerSample destination(std::max(c.room, 1u), 2, 44100, SampleFormats::Mix());
        // Committing the only frame leaves a destination with no room.
        if (c.room == 0) destination.Commit(1);
        const auto source = TestTone(c.sourceFrames, c.sourceRate);
        // Preset to 99 so that an expected 0 proves MixChannel wrote the count.
        uint32_t consumed = 99, produced = 99;
        destination.MixChannel(*source, 0, 0, &consumed, &produced, 1.0f, 0.0f, false);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(produced, c.produced);
        destination.MixChannel(*source, 1, 0, &consumed, &produced, 1.0f, 0.0f, false);
        EXPECT_EQ(produced, 0u) << "a channel the source does not hold mixes nothing";
    }
}

TEST(MixerSampleTest, PanWrapAndTheTwoXPath)
{
    auto dc = std::make_shared<MixerSample>(40, 1, 22050, SampleFormats::Mix());
    // A ramp of 1 to 40 makes each output value name the source frame it came from.
    for (uint32_t k = 0; k < 40; ++k) dc->MutableFloats(0)[k] = float(k + 1);
    dc->Commit(40);
    MixerSample destination(64, 2, 44100, SampleFormats::Mix());
    // Committing and consuming the same count leaves the buffer empty with its write position at
    // 54, so a full mix has to run over the end.
    destination.Commit(54);
    destination.Consume(54);  // the write position is 10 frames before the end
    uint32_t consumed, produced;
    destination.MixChannel(*dc, 0, 0, &consumed, &produced, 1.0f, -1.0f, false);
    // MixChannel does not advance the destination, so the second side starts at frame 54 again and
    // also finds room for 64 frames, made from 32 source frames.
    destination.MixChannel(*dc, 0, 1, &consumed, &produced, 1.0f, -1.0f, false);
    ASSERT_EQ(produced, 64u);
    EXPECT_EQ(consumed, 32u);
    const float* left = destination.GetChannelData(0);
    const float* right = destination.GetChannelData(1);
    EXPECT_FLOAT_EQ(left[54], 1.0f);
    EXPECT_FLOAT_EQ(left[55], 1.0f) << "each source frame twice";
    EXPECT_FLOAT_EQ(left[63], 5.0f);
    EXPECT_FLOAT_EQ(left[0], 6.0f) << "frame 11 onward wraps to the start";
    EXPECT_NEAR(right[54], 0.0f, 1e-6f) << "pan -1 is all left";

    MixerSample centre(8, 2, 44100, SampleFormats::Mix());
    centre.MixChannel(*dc, 0, 0, &consumed, &produced, 2.0f, 0.0f, false);
    // Pan 0 gives each side cos(pi / 4) of the gain, so 2.0 x 1.0 arrives as about 1.414.
    EXPECT_NEAR(centre.GetChannelData(0)[0], 2.0f * 0.70710677f, 1e-6f);
    MixerSample skipped(8, 2, 44100, SampleFormats::Mix());
    skipped.MixChannel(*dc, 0, 0, &consumed, &produced, 2.0f, 0.0f, true);
    EXPECT_EQ(produced, 8u) << "skip reports the same counts";
    EXPECT_EQ(skipped.GetChannelData(0)[0], 0.0f) << "and adds nothing";
}

TEST(MixerSampleTest, ReadSampleRatesAndEmptySamples)
{
    MixerSample empty(0, 1, 44100, &SampleFormats::s16Planar);
    EXPECT_EQ(empty.ReadSample(0, 5, true), 0.0f) << "a 0-frame sample reads 0";
    MixerSample pcm(4, 2, 44100, &SampleFormats::s16Interleaved);
    // Interleaved pairs: frame 0 is 32767 and -32767, frame 1 is 100 and -100. With the last
    // argument true a value is scaled by 1 / 32767, with false it is returned raw. Offset 5 in 4
    // frames reads frame 1.
    const int16_t values[8] = {32767, -32767, 100, -100, 0, 1, 2, 3};
    std::memcpy(pcm.Buffer(0).data, values, sizeof values);
    EXPECT_FLOAT_EQ(pcm.ReadSample(1, 1, true), -100.0f * 3.0518509e-05f);
    EXPECT_FLOAT_EQ(pcm.ReadSample(0, 0, false), 32767.0f);
    EXPECT_EQ(pcm.ReadSample(2, 0, true), 0.0f) << "a channel not held";
    EXPECT_FLOAT_EQ(pcm.ReadSample(1, 5, true), -100.0f * 3.0518509e-05f) << "offsets wrap";
    // The factor is in 256ths: 512 doubles the rate. Factor 0 counts as 1 (44100 / 256 = 172), a
    // result below 1 becomes 1, and one too large for 32 bits stays at UINT32_MAX.
    struct Rate {
        uint32_t base;
        int32_t factor;
        uint32_t rate;
    } rates[] = {{44100, 0, 172}, {44100, 256, 44100}, {44100, 512, 88200},
                 {100, 1, 1}, {44100, INT32_MAX, UINT32_MAX}};
    for (const Rate& r : rates) {
        MixerSample sample(4, 1, r.base, SampleFormats::Mix());
        sample.SetRate(r.factor);
        EXPECT_EQ(sample.GetRate(), r.rate) << r.base << " x " << r.factor;
    }
    MixerSample encoded(MixerSample::Encoded{}, 8, SampleFormats::Stream());
    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Starts at source offset 2, so the first stored byte is 3. The next append offers more than
    // the 8-byte storage has left and is cut short.
    encoded.Append(bytes, 2, 4);
    encoded.Append(bytes, 0, 12);
    EXPECT_EQ(encoded.Buffer(0).writePosition, 8u) << "appends stop at the storage's end";
    EXPECT_EQ(encoded.Bytes()[0], 3);
}

TEST(PacketPoolTest, FullPoolsFallBackToTheHeapAndReleasesInAnyOrderKeepTheOrder)
{
    if (SharedObjectPool<PacketT>::kPlain) GTEST_SKIP() << "plain-pool build: every packet comes from the heap";
    struct Case {
        SharedObjectPool<PacketT>& pool;
        bool task;
        int32_t size;
    } cases[] = {{TaskPacketPool(), true, 8}, {ResultPacketPool(), false, 2048}};
    // A fixed seed repeats the same release order on every run.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pool.Name());
        EXPECT_EQ(c.pool.Capacity(), c.size);
        const auto create = [&] {
            Array<uint8_t> bytes;
            EXPECT_TRUE(bytes.Resize(3, 0));
            return c.task ? CreateTaskPacket(std::move(bytes)) : CreateResultPacket(std::move(bytes));
        };
        // The counts below are compared with this vector alone, so no other packet of these pools
        // may be alive during the test.
        std::vector<std::shared_ptr<PacketT>> held;
        for (int32_t i = 0; i < c.size; ++i) {
            held.push_back(create());
            EXPECT_TRUE(c.pool.InPool(held.back().get())) << i;
        }
        EXPECT_EQ(held.back()->Size(), 3u);
        auto extra = create();
        EXPECT_FALSE(c.pool.InPool(extra.get())) << "packet " << c.size + 1 << " comes from the heap";
        EXPECT_EQ(c.pool.HeapLive(), 1);
        extra.reset();
        // Each round shuffles and drops half, 8 to 4, 2 and 1 packets in the small pool, so units
        // come free in no particular order. The survivors must still have distinct units.
        for (int round = 0; round < 3; ++round) {
            std::shuffle(held.begin(), held.end(), random);
            held.resize(held.size() / 2);
            EXPECT_EQ(c.pool.PooledLive(), int32_t(held.size()));
            EXPECT_TRUE(c.pool.OrderIsInverse());
            std::set<int32_t> units;
            for (const auto& packet : held) EXPECT_TRUE(units.insert(c.pool.UnitIndex(packet.get())).second);
        }
        held.push_back(create());
        EXPECT_TRUE(c.pool.InPool(held.back().get())) << "a freed unit is taken again";
        held.clear();
        EXPECT_EQ(c.pool.PooledLive(), 0);
        EXPECT_EQ(c.pool.HeapLive(), 0);
    }
}

TEST(MixerTeardownTest, DestroyingTheMixerWhileSixtyFourChannelsPlayJoinsItsThreads)
{
    const auto tone = TestTone();
    const int32_t queuesBefore = platform::OpenAudioQueueCount();
    {
        AudioSystem audio;
        const BusVolumeSet volumes{};
        ASSERT_TRUE(audio.Open(MixingParameters(), &volumes));
        EXPECT_EQ(platform::OpenAudioQueueCount(), queuesBefore + 1);
        // Takes every channel, each looping without end, so all 64 are still playing when Close is
        // called.
        for (int i = 0; i < 64; ++i) {
            MixerChannel* channel = audio.Mixer()->AcquireChannel(6);
            ASSERT_NE(channel, nullptr);
            channel->SetSource(std::make_shared<SoundResource>(SoundResource{tone}), SampleFormats::Mix());
            channel->SetRequestedLoops(-1);
            channel->Play();
        }
        MixerChannel& first = audio.Mixer()->Core()->Channel(0);
        // The mixing thread moves the reader position, so it is read under the channel mutex.
        const auto mixed = [&] {
            std::lock_guard<std::mutex> lock(MixerChannelMutex());
            return first.ReaderPosition() > 0;
        };
        // Polls every millisecond for about two seconds at most, so a stuck thread fails the test
        // instead of hanging it.
        for (int i = 0; i < 2000 && !mixed(); ++i) usleep(1000);
        EXPECT_TRUE(mixed()) << "the mixing thread plays the channels";
        // Destroys the mixer that first refers into, so neither first nor mixed may be used after
        // this.
        audio.Close();
        EXPECT_FALSE(audio.Mixer());
        EXPECT_EQ(platform::OpenAudioQueueCount(), queuesBefore);
    }
}

}  // namespace
}  // namespace mrv
