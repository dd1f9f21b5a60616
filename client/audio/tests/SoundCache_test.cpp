// The sound manager's cache: loaders shared while pending, promotion into the sound table under
// the 40 MiB budget (least recently used out first), aging after 9000 idle ticks, failed sounds
// dropped with their waiting voices stopped, and prefetching. Loaders read files the test
// holds in a map.
#include <gtest/gtest.h>

#include <vector>

#include "client/audio/SoundManager.h"
#include "client/audio/tests/AudioTestSupport.h"

namespace mrv {
namespace {

class SoundCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sound.StartAudio()) << "SDL_AUDIODRIVER=dummy is set by the test run";
        sound.SetLoaderFactory([this](uint8_t flag) {
            ++made;
            return std::make_shared<MapLoader>(flag, &sound.Audio(), files);
        });
    }
    // A track of id whose first three parts (partBytes each) are in and whose other parts
    // (of count) are pending: its memory size is count x partBytes.
    void Track(int32_t id, uint32_t count, uint32_t partBytes)
    {
        std::vector<uint32_t> table;
        for (uint32_t j = 0; j < count; ++j) table.push_back(uint32_t(id * 100) + j);
        std::vector<uint8_t> first = SoundFileHeader(0, 0, 0, table);
        first.resize(first.size() + partBytes, 1);
        (*files)[id] = PacketOf(first);
        for (uint32_t j = 1; j < count; ++j)
            (*files)[int32_t(table[j])] = j < 3 ? PacketOf(std::vector<uint8_t>(partBytes, 2)) : nullptr;
    }
    // Updates until nothing is pending (at most 10 times).
    void Settle()
    {
        for (int i = 0; i < 10 && sound.PendingCount() != 0; ++i) sound.UpdateSoundTable();
    }
    // A voice of the sound, bound to its loader by Play.
    SoundVoice* WaitingVoice(int32_t id, bool streamFlag)
    {
        return sound.Play(&sound, SoundVoice::kTypeEffect, id, 0, 255, SoundManager::kMusicBus,
                          SoundManager::kRangeUnlimited, 0, 0, Vector3(), -1, 256, streamFlag);
    }

    std::shared_ptr<MapLoader::FileMap> files = std::make_shared<MapLoader::FileMap>();
    SoundManager sound{nullptr, nullptr, {}, {}, {}};
    int made = 0;
};

TEST_F(SoundCacheTest, KeysAndSharedPendingSlots)
{
    Track(5, 5, 100);
    std::shared_ptr<SoundLoader>& effect = sound.GetSound(5, 0);
    std::shared_ptr<SoundLoader>& track = sound.GetSound(5, 1);
    ASSERT_TRUE(effect && track);
    EXPECT_EQ(effect->GetKey(), 10);
    EXPECT_EQ(track->GetKey(), 11);
    EXPECT_NE(effect.get(), track.get());
    EXPECT_EQ(&sound.GetSound(5, 1), &track) << "a sound still loading gives the same pending slot";
    EXPECT_EQ(made, 2);
    EXPECT_EQ(sound.PendingCount(), 2u);
    EXPECT_EQ(track->GetState(), SoundLoader::kLoading) << "started";
}

TEST_F(SoundCacheTest, TheBudgetEvictsTheLeastRecentlyUsedAndAnEvictedSoundStaysWithItsHolder)
{
    // 15,000,000 bytes each (1000 parts of 15,000): three exceed 40 MiB.
    for (int32_t id : {1, 2, 3}) Track(id, 1000, 15000);
    sound.GetSound(1, 1);
    sound.GetSound(2, 1);
    Settle();
    ASSERT_EQ(sound.CachedKeys(), (std::vector<int64_t>{3, 5}));
    EXPECT_EQ(sound.RemainingBudget(), SoundManager::kSoundBudget - 30000000);
    std::shared_ptr<const SoundResource> playing = sound.GetSound(1, 1)->GetResource();  // 1 is now the newest
    EXPECT_EQ(sound.CachedKeys(), (std::vector<int64_t>{5, 3}));
    sound.GetSound(3, 1);
    Settle();
    EXPECT_EQ(sound.CachedKeys(), (std::vector<int64_t>{3, 7})) << "2 was the least recently used";
    EXPECT_EQ(sound.RemainingBudget(), SoundManager::kSoundBudget - 30000000);
    sound.GetSound(2, 1);
    Settle();
    EXPECT_EQ(sound.CachedKeys(), (std::vector<int64_t>{7, 5})) << "1 goes although it is still held";
    ASSERT_EQ(playing->size(), 3u) << "what a voice holds of an evicted sound stays";
    EXPECT_EQ((*playing)[2]->ChannelBytes(), 15000u);
    EXPECT_EQ((*playing)[2]->Bytes()[0], 2);
}

TEST_F(SoundCacheTest, AnIdleSoundLeavesAtItsLastUsePlus9000Ticks)
{
    for (int32_t id : {1, 2, 3}) Track(id, 3, 100);
    sound.GetSound(1, 1);
    Settle();
    std::shared_ptr<SoundLoader> held;
    sound.GetSound(2, 1);
    Settle();
    held = sound.GetSound(2, 1);  // refreshed at 0 and held, as by a voice
    for (int i = 0; i < 10; ++i) sound.AgeSoundTable();
    sound.GetSound(3, 1);
    Settle();  // last use 10
    for (uint64_t tick = sound.UseCounter(); tick < 8999; ++tick) sound.AgeSoundTable();
    EXPECT_EQ(sound.CachedKeys(), (std::vector<int64_t>{3, 5, 7}));
    sound.AgeSoundTable();  // the counter reaches 9000
    EXPECT_EQ(sound.CachedKeys(), (std::vector<int64_t>{5, 7})) << "idle and held by no one";
    for (int i = 0; i < 9; ++i) sound.AgeSoundTable();
    EXPECT_EQ(sound.CachedKeys(), (std::vector<int64_t>{5, 7}));
    sound.AgeSoundTable();  // 9010
    EXPECT_EQ(sound.CachedKeys(), (std::vector<int64_t>{5})) << "the held sound stays";
    held.reset();
    sound.AgeSoundTable();
    EXPECT_TRUE(sound.CachedKeys().empty());
    EXPECT_EQ(sound.RemainingBudget(), SoundManager::kSoundBudget);
}

TEST_F(SoundCacheTest, AMissingSoundStopsItsWaitingVoicesAndIsAskedForAgain)
{
    (*files)[10] = nullptr;  // pending
    SoundVoice* waiting = WaitingVoice(9, false);
    SoundVoice* other = WaitingVoice(10, false);
    ASSERT_TRUE(waiting && other);
    EXPECT_EQ(waiting->soundKey, 18);
    sound.UpdateSoundTable();
    EXPECT_EQ(waiting->state, SoundVoice::kStateStopped);
    EXPECT_EQ(other->state, SoundVoice::kStateLoading);
    EXPECT_EQ(sound.PendingCount(), 1u) << "only 10's loader waits";
    EXPECT_FALSE(sound.IsCached(18));
    EXPECT_TRUE(sound.GetSound(9, 0)) << "a new loader";
    EXPECT_EQ(made, 3);
}

TEST_F(SoundCacheTest, ACachedTrackWhoseLaterPartGoesMissingIsDroppedAndItsVoicesStop)
{
    Track(4, 5, 100);
    sound.GetSound(4, 1);
    Settle();
    ASSERT_TRUE(sound.IsCached(9));
    SoundVoice* waiting = WaitingVoice(4, true);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->soundKey, 9);
    sound.UpdateSoundTable();  // part 3 still pending
    EXPECT_TRUE(sound.IsCached(9));
    files->erase(403);
    sound.UpdateSoundTable();
    EXPECT_FALSE(sound.IsCached(9));
    EXPECT_EQ(waiting->state, SoundVoice::kStateStopped);
    EXPECT_EQ(sound.RemainingBudget(), SoundManager::kSoundBudget);
}

TEST_F(SoundCacheTest, PrefetchingATrack)
{
    Track(700, 5, 100);
    (*files)[70001] = nullptr;  // nothing but the first part yet
    EXPECT_FALSE(sound.PrefetchSound(-1, 1));
    EXPECT_FALSE(sound.PrefetchSound(700, 1));
    EXPECT_EQ(sound.PendingCount(), 1u) << "a pending loader";
    (*files)[70001] = PacketOf(std::vector<uint8_t>(100, 2));
    sound.UpdateSoundTable();
    sound.UpdateSoundTable();
    EXPECT_FALSE(sound.PrefetchSound(700, 1));
    sound.UpdateSoundTable();
    EXPECT_TRUE(sound.PrefetchSound(700, 1)) << "three parts in";
    EXPECT_EQ(made, 1);
    sound.runState = 0;
    EXPECT_FALSE(sound.PrefetchSound(700, 1)) << "not running";
    EXPECT_TRUE(sound.PrefetchSound(700, 0)) << "an effect prefetch answers true";
}

}  // namespace
}  // namespace mrv
