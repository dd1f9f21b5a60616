// The world-entry block: 30 bits for the local player (2 bits level, 14 bits tile x, 14 bits tile
// z, most significant first), then 20 bits (speed code, level, square x, square z) for every
// index 1 to 2047 but the local one, padded to a whole byte. The bytes are computed by hand (the
// first row's head is the game server test's); the decoder's slots and lists are compared. The
// local player installed before a world entry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "client/scene/EntityBlockReader.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/tests/UnreadEntityBlocks.h"

namespace mrv {
namespace {

// The block of a local index with head bytes first and zeros after.
PacketT Block(int32_t localIndex, const std::vector<uint8_t>& head, size_t extra = 0)
{
    PacketT p(PlayerUpdateDecoder::WorldEntryBytes(localIndex) + extra);
    if (!head.empty()) std::memcpy(p.Data(), head.data(), head.size());
    return p;
}

TEST(PlayerUpdateDecoder, TheWorldEntryBlockPlacesTheLocalPlayerAndFillsEveryOtherSlot)
{
    EXPECT_EQ(PlayerUpdateDecoder::WorldEntryBytes(1), 5119u) << "30 + 2046 x 20 bits";
    EXPECT_EQ(PlayerUpdateDecoder::WorldEntryBytes(2047), 5119u);
    EXPECT_EQ(PlayerUpdateDecoder::WorldEntryBytes(-1), 5122u) << "30 + 2047 x 20 bits";

    struct Row {
        std::vector<uint8_t> head;
        int32_t local, level, x, z;
    };
    // ((level << 28) | (x << 14) | z) << 2 in the first four bytes when the next entry is zero.
    const Row rows[] = {
        {{0x8c, 0x80, 0xc0, 0xe4}, 5, 2, 3200, 12345},
        {{0xff, 0xff, 0x00, 0x00}, 2047, 3, 16383, 0},
        {{0x00, 0x00, 0xff, 0xfc}, 1, 0, 0, 16383},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        PlayerUpdateDecoder decoder;
        decoder.SetLocalIndex(row.local);
        PacketT block = Block(row.local, row.head, 1);
        ASSERT_EQ(decoder.ReadLocalPlayerStart(block), nullptr);
        EXPECT_EQ(block.position, 5119u);
        const PlayerSlot* slot = decoder.Slot(row.local);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->level, row.level);
        EXPECT_EQ(slot->x, row.x);
        EXPECT_EQ(slot->z, row.z);
        const std::shared_ptr<PlayerEntity>& local = decoder.Get(row.local);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->level, row.level);
        EXPECT_FLOAT_EQ(local->position.x, float(row.x * 512 + 256));
        EXPECT_FLOAT_EQ(local->position.z, float(row.z * 512 + 256));
        ASSERT_EQ(decoder.InViewIndexes().Size(), 1u);
        EXPECT_EQ(decoder.InViewIndexes()[0], row.local);
        EXPECT_EQ(decoder.OutsideIndexes().Size(), 2046u);
        EXPECT_EQ(decoder.Slot(0), nullptr) << "index 0 is never read";
    }

    // Local index 1, then index 2: speed 3, level 2, square (0xAB, 0xCD): 4C 80 33 | 03 AA F3 40
    // (the game server test's hand-computed bytes).
    PlayerUpdateDecoder decoder;
    decoder.SetLocalIndex(1);
    PacketT block = Block(1, {0x4C, 0x80, 0x33, 0x03, 0xAA, 0xF3, 0x40});
    ASSERT_EQ(decoder.ReadLocalPlayerStart(block), nullptr);
    const PlayerSlot* two = decoder.Slot(2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->level, 2);
    EXPECT_EQ(two->x, 0xAB);
    EXPECT_EQ(two->z, 0xCD);
    EXPECT_EQ(two->moveSpeed, &MoveSpeed::Run);
    EXPECT_EQ(two->skippedBefore, 0);
    EXPECT_FALSE(two->entity);
    const PlayerSlot* three = decoder.Slot(3);
    EXPECT_EQ(three->moveSpeed, &MoveSpeed::Instant);
    EXPECT_EQ(three->skippedBefore, 1) << "speed code 0: visited by pass 3 of the next packet";
    EXPECT_EQ(decoder.Slot(1)->level, 1);
    EXPECT_EQ(decoder.Slot(1)->x, 3200);
    EXPECT_EQ(decoder.Slot(1)->z, 3264);
}

TEST(PlayerUpdateDecoder, ACutBlockOrALocalIndexOutsideTheSlotsChangesNothing)
{
    struct Case {
        int32_t local;
        size_t bytes;
        const char* reason;
    } cases[] = {
        {5, 5118, "world-entry block cut short"},
        {5, 4, "world-entry block cut short"},
        {0, 5122, "local player index outside 1 to 2047"},
        {2048, 5122, "local player index outside 1 to 2047"},
        {-1, 5122, "local player index outside 1 to 2047"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        PlayerUpdateDecoder decoder;
        decoder.SetLocalIndex(c.local);
        PacketT block(c.bytes);
        const char* reason = decoder.ReadLocalPlayerStart(block);
        ASSERT_NE(reason, nullptr);
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(block.position, 0u);
        EXPECT_FALSE(block.Failed());
        EXPECT_TRUE(decoder.InViewIndexes().Empty());
        for (int32_t index = 0; index < PlayerUpdateDecoder::kSlots; ++index) ASSERT_EQ(decoder.Slot(index), nullptr);
    }
}

TEST(PlayerUpdateDecoder, TheInstalledLocalPlayerStandsInUntilTheWorldEntryBlock)
{
    PlayerUpdateDecoder decoder;
    decoder.SetLocalIndex(5);
    EXPECT_EQ(decoder.LocalPlayer(), PlaceholderEntity::Get());
    std::shared_ptr<PlayerEntity> first = decoder.CreateLocalPlayer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->level, 0);
    EXPECT_EQ(first->index, 0u);
    EXPECT_EQ(decoder.InstalledLocalPlayer(), nullptr) << "made, not installed";
    decoder.InstallLocalPlayer(first);
    EXPECT_EQ(decoder.LocalPlayer(), first);
    // A second one replaces the first and lets it go; main-state changes keep it.
    std::weak_ptr<PlayerEntity> gone = first;
    first.reset();
    decoder.InstallLocalPlayer(decoder.CreateLocalPlayer());
    EXPECT_TRUE(gone.expired());
    std::weak_ptr<PlayerEntity> second = decoder.InstalledLocalPlayer();
    decoder.OnMainStateChange(10, 23);
    EXPECT_EQ(decoder.LocalPlayer(), second.lock());
    // The world's own local player takes its place.
    PacketT block = Block(5, {0x8c, 0x80, 0xc0, 0xe4});
    ASSERT_EQ(decoder.ReadLocalPlayerStart(block), nullptr);
    EXPECT_TRUE(second.expired());
    EXPECT_EQ(decoder.InstalledLocalPlayer(), nullptr);
    EXPECT_EQ(decoder.LocalPlayer(), decoder.Get(5));
    decoder.OnMainStateChange(30, 10);
    EXPECT_EQ(decoder.LocalPlayer(), PlaceholderEntity::Get());
}

// An in-view player without an entity fails the pass that selects it (skippedBefore 0: the
// first, 1: the second, before any of its bits are read); any other value leaves it to no pass,
// so the one-byte payload then runs out in the third pass's skip counts (3 bits each).
TEST(PlayerUpdateDecoder, AnInViewPlayerWithoutAnEntityFailsThePassThatSelectsIt)
{
    struct Row {
        uint8_t skippedBefore;
        const char* reason;
    } rows[] = {
        {0, "a player in view has no entity"},
        {1, "a player in view has no entity"},
        {2, "payload cut short"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.skippedBefore));
        PlayerUpdateDecoder decoder;
        decoder.SetLocalIndex(1);
        PacketT block = Block(1, {});
        ASSERT_EQ(decoder.ReadLocalPlayerStart(block), nullptr);
        decoder.Slot(1)->entity.reset();
        decoder.Slot(1)->skippedBefore = row.skippedBefore;
        PacketT update(1);
        update.Data()[0] = 0x00;
        test::UnreadEntityBlocks unread;
        EXPECT_STREQ(decoder.ReadPlayerUpdate(update, 1, unread, EntityBlockTimes{}), row.reason);
        EXPECT_EQ(decoder.Slot(1)->skippedBefore, row.skippedBefore) << "nothing changed";
        EXPECT_EQ(decoder.Slot(2)->skippedBefore, 1);
        EXPECT_EQ(decoder.Slot(2)->skippedNow, 0);
        ASSERT_EQ(decoder.InViewIndexes().Size(), 1u);
        EXPECT_EQ(decoder.OutsideIndexes().Size(), 2046u);
    }
}

TEST(PlayerUpdateDecoder, ThePreviewPlayersAreKeptSortedById)
{
    PlayerUpdateDecoder decoder;
    PlayerEntityList& preview = decoder.PreviewPlayers();
    EXPECT_FALSE(preview.GetOrCreateById(7, false));
    EXPECT_EQ(preview.Count(), 0u);
    const PlayerEntity* seven = preview.GetOrCreateById(7, true).get();
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->level, 0);
    ASSERT_TRUE(preview.GetOrCreateById(-3, true));
    preview.FindOrInsert(2);
    ASSERT_EQ(preview.Count(), 3u);
    EXPECT_EQ(preview.At(0).id, -3);
    EXPECT_EQ(preview.At(1).id, 2);
    EXPECT_FALSE(preview.At(1).player);
    EXPECT_EQ(preview.At(2).id, 7);
    EXPECT_EQ(preview.GetOrCreateById(7, true).get(), seven) << "found, not made again";
    decoder.OnMainStateChange(30, 10);
    EXPECT_EQ(preview.Count(), 0u);
}

}  // namespace
}  // namespace mrv
