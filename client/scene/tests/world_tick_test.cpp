// The world tick over the world view, the player and NPC lists: the loading counters, the view
// re-centred on the local player, the readiness rule with and without a far jump, and the NPC
// walk that ends at the first index without an NPC.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/config/records/NpcType.h"
#include "client/renderer/core/SceneNode.h"
#include "client/scene/EntityLists.h"
#include "client/scene/PlayerUpdateDecoder.h"
#include "client/scene/WorldManager.h"
#include "client/scene/WorldEntityLists.h"
#include "client/scene/WorldTick.h"
#include "client/scene/WorldViewModule.h"
#include "client/scene/entities/EntityWorld.h"
#include "client/scene/entities/PlayerEntity.h"
#include "client/scene/tests/FlatSquareScene.h"

namespace mrv {
namespace {

// Runs the world tick on a view module and on as few other parts as a case needs, then compares
// the view, the entities or the manager with values worked out by hand. WorldTickParts carries
// plain pointers and callbacks, and a part left unset is passed over. The view keeps its state
// from one tick to the next, so the cases write its counters, flags and readiness before the call.
// Some rules are also tested through the helper functions, without a tick around them. Where a
// test makes a manager or nodes itself, it creates the node registry first and destroys it last.
TEST(WorldTickLoading, TheSquareFlagsWaitForLessAfterTwoHundredTicks)
{
    // By hand: 0x100 | 0x6F = 0x16F; (0x1FF & ~0x6F) | 0x64 = 0x190 | 0x64 = 0x1F4;
    // (0x16F & ~0x6F) | 0x64 = 0x100 | 0x64 = 0x164.
    struct Case {
        bool loading;
        int32_t ticksBefore;
        uint64_t flagsBefore;
        int32_t ticksAfter;
        uint64_t flagsAfter;
    };
    // The counter goes up before it is compared: 199 becomes 200 and still gets the full 0x6F,
    // while 200 becomes 201 and gets the smaller 0x64. Bits outside 0x6F are kept in both cases,
    // which is why 0x1FF keeps its 0x190. Outside loading neither the counter nor the flags
    // change, however high the count already is.
    const Case cases[] = {
        {true, 0, 0x100, 1, 0x16F},   {true, 199, 0x100, 200, 0x16F}, {true, 200, 0x1FF, 201, 0x1F4},
        {true, 250, 0x16F, 251, 0x164}, {false, 300, 0x101, 300, 0x101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticksBefore);
        WorldViewModule view;
        view.m_loading = c.loading;
        view.m_loadingTicks = c.ticksBefore;
        view.m_squareUpdateFlags = c.flagsBefore;
        // Anything above 0 works, so that the fall of the lowest value to 0 can be seen.
        view.m_minReadiness = 40;
        WorldTickParts parts;
        parts.view = &view;
        WorldTick(parts, 7, 0);
        EXPECT_EQ(view.m_loadingTicks, c.ticksAfter);
        EXPECT_EQ(view.m_squareUpdateFlags, c.flagsAfter);
        // No scene: readiness 0, so the lowest since the restart at 100 is 0.
        EXPECT_EQ(view.m_lastReadiness, 0);
        EXPECT_EQ(view.m_minReadiness, 0);
        EXPECT_EQ(view.m_loading, c.loading) << "no far jump: loading neither starts nor ends at 0";
    }
}

TEST(WorldTickRecentre, AnUnsetViewMovesToTheLocalPlayersCornerTile)
{
    // By hand: 3200 / 512 = 6.25; size 1: h 0, 6 x 512 = 3072; size 2: h 1, 5 x 512 = 2560.
    // z 1000 / 512 = 1.95: 1 x 512 = 512, and 0.95 - 0 for size 2 gives 0.
    struct Case {
        int32_t size;
        float x, z;
    };
    for (const Case c : {Case{1, 3072.0f, 512.0f}, Case{2, 2560.0f, 0.0f}}) {
        SCOPED_TRACE(c.size);
        WorldViewModule view;
        PlayerUpdateDecoder players;
        auto local = std::make_shared<PlayerEntity>();
        // The height of 77 must not show up in the view, whose y is expected to be 0.
        local->position = {3200.0f, 77.0f, 1000.0f};
        local->level = 2;
        local->size = c.size;
        // The player has to be in the slot that the local index names, as the tick finds the local
        // player through that index.
        ASSERT_TRUE(players.Set(5, local));
        players.SetLocalIndex(5);
        WorldTickParts parts;
        parts.view = &view;
        parts.players = &players;
        WorldTick(parts, 1, 0);
        EXPECT_EQ(view.m_viewPosition.level, 2);
        EXPECT_FLOAT_EQ(view.m_viewPosition.x, c.x);
        EXPECT_FLOAT_EQ(view.m_viewPosition.y, 0.0f);
        EXPECT_FLOAT_EQ(view.m_viewPosition.z, c.z);

        // Once set, and without a scene to measure a far jump in, the view stays.
        local->position = {9000.0f, 0.0f, 9000.0f};
        // The position would now give quite another tile, so an unchanged x shows that the view
        // was left alone.
        WorldTick(parts, 2, 0);
        EXPECT_FLOAT_EQ(view.m_viewPosition.x, c.x);
    }
}

TEST(WorldTickRecentre, WithoutALocalPlayerEntityTheViewStaysUnset)
{
    WorldViewModule view;
    PlayerUpdateDecoder players;
    WorldTickParts parts;
    parts.view = &view;
    parts.players = &players;
    WorldTick(parts, 1, 0);
    // The local index has not been set yet, which is the first of the two ways to be without a
    // local player.
    EXPECT_TRUE(view.m_viewPosition.Unset());
    players.SetLocalIndex(9);  // a local index whose slot holds no entity
    WorldTick(parts, 2, 0);
    EXPECT_TRUE(view.m_viewPosition.Unset());
}

TEST(WorldTickRecentre, NegativeCornersWrapAsUnsignedTiles)
{
    // truncate(100 / 512 - 1) = truncate(-0.8) = 0; truncate(-600 / 512 - 1) = -2, which as an
    // unsigned 32-bit tile is 4294967294, times 512 in float.
    WorldViewPosition view;
    // Size 3 has a half of 1 in whole numbers, which is the 1 subtracted in the calculation above.
    RecentreView(view, 0, 100.0f, -600.0f, 3);
    EXPECT_FLOAT_EQ(view.x, 0.0f);
    // A float cannot hold 4294967294 exactly and rounds it to 4294967296; the expected value is
    // computed in float as well, so both sides round alike.
    EXPECT_FLOAT_EQ(view.z, 4294967294.0f * 512.0f);
}

TEST(WorldTickRecentre, FarMeansBeyondTheDistanceOnEitherAxisAfterTruncation)
{
    struct Case {
        float x, z;
        uint32_t distance;
        bool far;
    };
    // The members are level, x, height and z, so the view stands at 1000 on both axes.
    WorldViewPosition view{0, 1000.0f, 0.0f, 1000.0f};
    // The distance has to be exceeded: 1512 - 1000 = 512 is not far for 512 but is for 511.
    // Positions lose their fraction first, so 1512.9 counts as 1512 and 1000.5 as 1000. The sign
    // does not matter: 1000 - 487 = 513 is far on z alone.
    const Case cases[] = {
        {1512.0f, 1000.0f, 512, false}, {1512.0f, 1000.0f, 511, true},  {1512.9f, 1000.0f, 512, false},
        {1000.0f, 487.0f, 512, true},   {1000.0f, 1000.0f, 0, false},   {1000.5f, 1000.0f, 0, false},
        {1001.0f, 1000.0f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.z << " " << c.distance);
        EXPECT_EQ(FarFromView(view, c.x, c.z, c.distance), c.far);
    }
}

// Over a current scene the view follows the player only past the threshold of the scene's
// draw-distance band (16384 for band 0, 32768 for band 1), and only that jump starts loading.
TEST(WorldTickRecentre, TheScenesDistanceBandSetsHowFarThePlayerMayGo)
{
    // By hand: the view at 51 x 32768 = 1671168 on both axes; a player dx further on x stands in
    // tile truncate((1671168 + dx) / 512), so 32769 gives 3328 x 512 = 1703936 and 16385 gives
    // 3296 x 512 = 1687552; z stays 3264 x 512 = 1671168.
    constexpr float kView = 51.0f * 32768.0f;
    struct Case {
        uint8_t band;
        float dx;
        bool far;
        float x;  // the view's x afterwards
    };
    // Each band is tried at its threshold and one unit past it. The numbers stay below 2^24, so a
    // float holds them exactly and that single unit is not lost in rounding.
    const Case cases[] = {
        {1, 1000.0f, false, kView},  {1, 32768.0f, false, kView}, {1, 32769.0f, true, 1703936.0f},
        {0, 16384.0f, false, kView}, {0, 16385.0f, true, 1687552.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << int(c.band) << " dx " << c.dx);
        test::FlatSquareScene fixture;
        // The band is set on the fixture's own scene, so there is no process-wide value to put
        // back afterwards.
        fixture.Make().distanceBands.SetCurrentBand(c.band);
        WorldViewModule view;
        // The view is set beforehand; an unset one would move to the player whatever the distance.
        view.m_viewPosition = WorldViewPosition{0, kView, 0.0f, kView};
        PlayerUpdateDecoder players;
        auto local = std::make_shared<PlayerEntity>();
        local->position = {kView + c.dx, 0.0f, kView};
        // With size 1 the half is 0, so the view lands on the player's own tile and not on one
        // next to it.
        local->size = 1;
        ASSERT_TRUE(players.Set(5, local));
        players.SetLocalIndex(5);
        WorldTickParts parts;
        parts.view = &view;
        parts.players = &players;
        parts.worldManager = &fixture.manager;
        WorldTick(parts, 1, 0);
        EXPECT_FLOAT_EQ(view.m_viewPosition.x, c.x);
        EXPECT_FLOAT_EQ(view.m_viewPosition.z, kView);
        // No device: readiness 0, under the low mark of 20, so only the jump starts loading.
        EXPECT_EQ(view.m_lastReadiness, 0);
        EXPECT_EQ(view.m_loading, c.far);
    }
}

TEST(WorldTickReadiness, LoadingStartsOnlyAfterAFarJumpAndEndsAtNinety)
{
    struct Case {
        bool loadingBefore;
        int32_t readiness;
        bool far;
        bool loadingAfter;
        int32_t ticksAfter;
    };
    // Loading starts below 20 and needs the far jump as well: 15 without a jump and 20 with one
    // both leave it off. It ends from 90 up, and a far jump does not hold it back, as the row with
    // 100 shows. The tick counter returns to 0 when loading ends and is kept in the other rows,
    // also when loading starts.
    const Case cases[] = {
        {false, 15, true, true, 5},  {false, 15, false, false, 5}, {false, 20, true, false, 5},
        {true, 90, false, false, 0}, {true, 89, true, true, 5},    {true, 100, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loadingBefore << " " << c.readiness << " " << c.far);
        WorldViewModule view;
        view.m_loading = c.loadingBefore;
        view.m_loadingTicks = 5;
        // Starts at the top of the scale, so each readiness in the table becomes the new lowest
        // value.
        view.m_minReadiness = 100;
        ApplyTickReadiness(view, c.readiness, c.far);
        EXPECT_EQ(view.m_loading, c.loadingAfter);
        EXPECT_EQ(view.m_loadingTicks, c.ticksAfter);
        EXPECT_EQ(view.m_lastReadiness, c.readiness);
        EXPECT_EQ(view.m_minReadiness, c.readiness);
    }
}

TEST(WorldTickNpcs, TheWalkEndsAtTheFirstIndexWithoutAnNpc)
{
    WorldViewModule view;
    NpcList npcs;
    auto four = std::make_shared<NpcEntity>();
    auto twelve = std::make_shared<NpcEntity>();
    ASSERT_TRUE(npcs.Add(4, four));
    ASSERT_TRUE(npcs.Add(12, twelve));
    // The index list is separate from the slots and may name one that is empty: 9 has no NPC, so
    // the walk stops there and never comes to 12.
    for (int32_t index : {4, 9, 12}) ASSERT_TRUE(npcs.AppendIndex(index));
    // Both face NPC 12; only the NPC reached by the walk looks its target up.
    for (NpcEntity* npc : {four.get(), twelve.get()}) {
        npc->turnState.faceTargetKind = 1;
        npc->turnState.faceTargetIndex = 12;
        // A tick number the walk would never write, so an NPC that was not reached can be told
        // from one that was.
        npc->currentTick = -5;
    }
    WorldTickParts parts;
    parts.view = &view;
    parts.npcs = &npcs;
    WorldTick(parts, 40, 0);
    EXPECT_EQ(four->currentTick, 40);
    // The target is looked up in the slots, not in the walk's list, so NPC 12 is found although
    // the walk does not reach it.
    EXPECT_EQ(four->turnState.faceTarget, twelve.get());
    EXPECT_EQ(twelve->currentTick, -5);
    EXPECT_EQ(twelve->turnState.faceTarget, nullptr);
}

TEST(WorldTickNpcs, ADefinitionOfAnotherSizeMovesTheNpcByHalfTheChange)
{
    // By hand: (3 - 1) x 512 x 0.5 = 512 on x and z; (1 - 3) x 256 = -512 back.
    WorldViewModule view;
    NpcList npcs;
    auto npc = std::make_shared<NpcEntity>();
    npc->position = {1000.0f, 40.0f, 2000.0f};
    npc->baseType = std::make_shared<NpcType>(nullptr, 3);
    // Set on the definition and not on the NPC, whose own size is still 1 when the first tick
    // compares the two.
    npc->baseType->size = 3;
    ASSERT_TRUE(npcs.Add(8, npc));
    ASSERT_TRUE(npcs.AppendIndex(8));
    WorldTickParts parts;
    parts.view = &view;
    parts.npcs = &npcs;
    WorldTick(parts, 1, 0);
    // The NPC takes over the new size along with the move; without that the next tick would find
    // the same difference and move it again.
    EXPECT_EQ(npc->size, 3);
    EXPECT_FLOAT_EQ(npc->position.x, 1512.0f);
    EXPECT_FLOAT_EQ(npc->position.z, 2512.0f);
    WorldTick(parts, 2, 0);
    EXPECT_FLOAT_EQ(npc->position.x, 1512.0f) << "the same size moves nothing";
    // Changed in place, with the same definition object: the tick compares the sizes, so it
    // notices this without a new type being assigned.
    npc->baseType->size = 1;
    WorldTick(parts, 3, 0);
    // The shift of -512 undoes the first one exactly, 1512 - 512 = 1000, so going to another size
    // and back leaves no drift.
    EXPECT_FLOAT_EQ(npc->position.x, 1000.0f);
    EXPECT_FLOAT_EQ(npc->position.z, 2000.0f);
}

// One recorded update, its members in the order of TickUpdate's arguments.
struct UpdateCall {
    int32_t tick;
    bool entering;
    uint64_t word;
};

// Records what the tick hands to the character's per-tick update.
template <typename Base>
class Recording final : public Base {
public:
    bool TickUpdate(int32_t tick, bool flag, uint64_t flags) override
    {
        calls.push_back({tick, flag, flags});
        // The base class still does its work and its result goes back to the caller, so recording
        // does not change how the tick treats the entity.
        return Base::TickUpdate(tick, flag, flags);
    }
    std::vector<UpdateCall> calls;
};

TEST(WorldTickWord, TheUpdateWordsBitsByHand)
{
    struct Case {
        // The inputs in the order of CharacterUpdateWord's parameters, followed by the word they
        // should give.
        uint32_t flags;
        bool marked;
        uint32_t tag, localTag;
        bool local;
        uint64_t word;
    };
    // The flags fill the low 32 bits, bit 32 is the mark, bit 40 says that the two tags match and
    // bit 48 stands for the local player. The first row has the flags' top bit set, so widening
    // them with a sign would spill ones into the upper half. The last row sets everything
    // together: 2^48 + 2^40 + 2^32 + 7.
    const Case cases[] = {
        {0x8000'0001u, false, 0x10005, 0xFF0000, false, 0x8000'0001ull},
        {0, true, 0x10005, 0xFF0000, false, 0x1'0000'0000ull},
        {0, false, 0x10005, 0x10005, false, 0x100'0000'0000ull},
        // Only the low 24 bits of the tags count.
        {0, false, 0x10005, 0x7F010005, false, 0x100'0000'0000ull},
        {0, false, 0x20005, 0x10005, true, 0x1'0000'0000'0000ull},
        {7, true, 0x20009, 0x20009, true, 0x1'0101'0000'0007ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharacterUpdateWord(c.flags, c.marked, c.tag, c.localTag, c.local), c.word) << std::hex << c.word;
    }
}

TEST(WorldTickWord, PlayersAndNpcsGetTheirWordsAndTheEnteringFlag)
{
    WorldViewModule view;
    view.m_serverViewFlags = 0x00A0'0003u;
    PlayerUpdateDecoder players;
    auto local = std::make_shared<Recording<PlayerEntity>>();
    auto other = std::make_shared<Recording<PlayerEntity>>();
    local->index = 5;
    other->index = 9;
    ASSERT_TRUE(players.Set(5, local));
    ASSERT_TRUE(players.Set(9, other));
    players.SetLocalIndex(5);
    // The slots alone are not enough: the tick goes through the players listed in view, so both
    // indexes are added here.
    players.InViewIndexes().PushBack(5);
    players.InViewIndexes().PushBack(9);
    NpcList npcs;
    auto npc = std::make_shared<Recording<NpcEntity>>();
    npc->index = 9;
    ASSERT_TRUE(npcs.Add(9, npc));
    ASSERT_TRUE(npcs.AppendIndex(9));
    // Captured by reference below, so a new value for each case reaches the tick without building
    // the parts again.
    uint32_t target = kNoTargetTag;
    WorldTickParts parts;
    parts.view = &view;
    parts.players = &players;
    parts.npcs = &npcs;
    parts.localTargetTag = [&] { return target; };

    // Entering: readiness at most 94 with the entry report pending.
    struct Case {
        int32_t readiness;
        bool pending;
        uint32_t target;
        bool entering;
        uint64_t localWord, otherWord, npcWord;
    };
    // Both conditions are needed for entering: 95 is too high although the report is pending, and
    // 10 is low enough but has no report pending. The target's upper part tells the kinds apart:
    // 0x20009 is player 9 and 0x10009 is NPC 9, so each target sets bit 40 in one of the two words
    // and not in the other.
    const Case cases[] = {
        // The local player gets bit 48; player 9 and NPC 9 share an index but not a tag.
        {94, true, kNoTargetTag, true, 0x1'0000'00A0'0003ull, 0xA0'0003ull, 0xA0'0003ull},
        {95, true, 0x20009, false, 0x1'0000'00A0'0003ull, 0x100'00A0'0003ull, 0xA0'0003ull},
        {10, false, 0x10009, false, 0x1'0000'00A0'0003ull, 0xA0'0003ull, 0x100'00A0'0003ull},
    };
    uint32_t tick = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readiness);
        // Written again for each case, since the tick stores a new readiness, 0 without a scene.
        // The entering flag comes from the value that stood there before the tick.
        view.m_lastReadiness = c.readiness;
        view.m_entryReportPending = c.pending;
        target = c.target;
        local->calls.clear();
        other->calls.clear();
        npc->calls.clear();
        WorldTick(parts, tick, 0);
        for (auto* calls : {&local->calls, &other->calls, &npc->calls}) {
            // One update per character and tick; this has to hold before the checks below may read
            // the first entry.
            ASSERT_EQ(calls->size(), 1u);
            EXPECT_EQ(calls->front().tick, int32_t(tick));
            EXPECT_EQ(calls->front().entering, c.entering);
        }
        EXPECT_EQ(local->calls[0].word, c.localWord) << std::hex << local->calls[0].word;
        EXPECT_EQ(other->calls[0].word, c.otherWord) << std::hex << other->calls[0].word;
        EXPECT_EQ(npc->calls[0].word, c.npcWord) << std::hex << npc->calls[0].word;
        ++tick;
    }
    // Without a local player no player gets bit 48, also not one in slot 0xFFFF's place.
    players.SetLocalIndex(-1);
    local->calls.clear();
    WorldTick(parts, tick, 0);
    ASSERT_EQ(local->calls.size(), 1u);
    // The view's flags are still in the word, so just the one bit is compared and not the whole
    // word.
    EXPECT_EQ(local->calls[0].word & kWordLocalPlayer, 0u);
}

// The history of persistent world effects through the tick: a record lives 180 whole seconds
// (created + 180 < now drops it), the effect itself stays.
TEST(WorldTickEffects, AHistoryEntryOf180SecondsStaysOneOf181Goes)
{
    SceneNodeRegistry::Create();
    auto world = std::make_shared<EntityWorld>();
    world->entityRoot = new SceneNode(0);
    // The clock is this variable, read through the context's callback, so the test moves time by
    // assigning to it.
    uint64_t seconds = 1000;
    {
        // The block destroys the effect list, and the effect with it, before the root node and the
        // world are taken down.
        EffectListContext context;
        context.currentScene = [&] { return world; };
        context.steadySeconds = [&] { return seconds; };
        EffectEntityList effects(nullptr, std::move(context));
        EffectSpawn spawn;
        spawn.effectId = 3;
        spawn.persistent = 1;
        // The record is created at second 1000, the clock's value at this moment.
        ASSERT_NE(effects.AddWorldEffect({1280, 0, 768, 0.0f, 0}, spawn), nullptr);
        ASSERT_EQ(effects.Records().size(), 1u);
        WorldViewModule view;
        WorldTickParts parts;
        parts.view = &view;
        parts.effects = &effects;
        // 1000 + 180 = 1180 is not less than 1180, so the record stays; one second later 1180 <
        // 1181 holds and it is dropped.
        seconds = 1180;
        WorldTick(parts, 1, 0);
        EXPECT_EQ(effects.Records().size(), 1u) << "180 s old";
        seconds = 1181;
        WorldTick(parts, 2, 0);
        EXPECT_TRUE(effects.Records().empty()) << "181 s old";
        EXPECT_EQ(effects.WorldEffects().size(), 1u) << "the effect outlives its record";
    }
    // The test made the root node with new and deletes it itself, while the registry is still
    // there.
    delete world->entityRoot;
    world.reset();
    SceneNodeRegistry::Destroy();
}

TEST(WorldTickManager, TheLanguageIndexIsHandedToTheWorldManagerEveryTick)
{
    SceneNodeRegistry::Create();
    {
        WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        WorldViewModule view;
        // Read through the callback on each tick, so the change to 3 further down reaches the
        // manager without the parts being touched.
        int32_t language = 2;
        WorldTickParts parts;
        parts.view = &view;
        parts.worldManager = &manager;
        parts.languageIndex = [&] { return language; };
        EXPECT_EQ(manager.languageIndex, 0);
        WorldTick(parts, 1, 0);
        EXPECT_EQ(manager.languageIndex, 2);
        language = 3;
        WorldTick(parts, 2, 0);
        EXPECT_EQ(manager.languageIndex, 3);
        // Done inside the block, so that the scenes and then the manager are gone before the
        // registry is destroyed.
        manager.ClearScenes();
    }
    SceneNodeRegistry::Destroy();
}

TEST(WorldTickManager, TheLocalPlayerRecordsValuesAreHandedOverOnlyWhileThereIsOne)
{
    SceneNodeRegistry::Create();
    {
        WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        WorldViewModule view;
        bool record = false;
        int32_t value = 7, appearance = 42;
        WorldTickParts parts;
        parts.view = &view;
        parts.worldManager = &manager;
        WorldTick(parts, 1, 0);
        EXPECT_EQ(manager.localPlayerValue, 1) << "unset: no record, the initial values stay";
        EXPECT_EQ(manager.localAppearance, -1);
        // The result says whether there is a record. On false the two outputs are not written, and
        // the tick must then leave the manager's values alone.
        parts.localPlayerValues = [&](int32_t& handedOver, int32_t& look) {
            if (!record) return false;
            handedOver = value;
            look = appearance;
            return true;
        };
        // The callback is now set but reports no record, which has to come out the same as having
        // no callback at all.
        WorldTick(parts, 2, 0);
        EXPECT_EQ(manager.localPlayerValue, 1);
        EXPECT_EQ(manager.localAppearance, -1);
        record = true;
        WorldTick(parts, 3, 0);
        EXPECT_EQ(manager.localPlayerValue, 7);
        EXPECT_EQ(manager.localAppearance, 42);
        value = 8;
        appearance = -1;  // the record without a local player entity
        // An appearance of -1 is a value like any other here: the record exists, so it overwrites
        // the 42 and is not taken for missing.
        WorldTick(parts, 4, 0);
        EXPECT_EQ(manager.localPlayerValue, 8);
        EXPECT_EQ(manager.localAppearance, -1);
        record = false;
        // Changed while there is no record, so a tick that copied the value regardless would show
        // 99.
        value = 99;
        WorldTick(parts, 5, 0);
        EXPECT_EQ(manager.localPlayerValue, 8) << "without a record the last values are kept";
        manager.ClearScenes();
    }
    SceneNodeRegistry::Destroy();
}

TEST(WorldTickManager, TheCameraSwitchIsRewrittenEveryTickFromTheFreeCameraAndItsChannels)
{
    SceneNodeRegistry::Create();
    {
        WorldManager manager{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        WorldViewModule view;
        WorldTickParts parts;
        parts.view = &view;
        parts.worldManager = &manager;
        EXPECT_EQ(manager.highlight.enable[2], 1) << "on until the first tick";
        // Camera mode 6 selects the free camera; both of its channels must be in mode 1.
        const struct {
            bool freeCamera;
            int32_t lookAtType, positionType;
            uint8_t on;
        } cases[] = {
            {true, 1, 1, 1}, {false, 1, 1, 0}, {true, 2, 1, 0}, {true, 1, 2, 0},
            {true, 1, 1, 1}, {true, 0, 0, 0}, {true, 1, 0, 0},
        };
        uint32_t tick = 1;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.freeCamera << " " << c.lookAtType << " " << c.positionType);
            // The camera is reset for each row and its two channels are set afterwards, so a row
            // does not depend on what the one before left behind.
            view.ResetCamera(c.freeCamera);
            view.GetCamera().SetLookAtControllerType(c.lookAtType, true);
            view.GetCamera().SetPositionControllerType(c.positionType, true);
            ASSERT_EQ(view.CameraMode(), c.freeCamera ? 6 : 1);
            WorldTick(parts, tick++, 0);
            EXPECT_EQ(manager.highlight.enable[2], c.on);
            EXPECT_EQ(manager.highlight.enable[0], 1) << "the other switches stay";
            EXPECT_EQ(manager.highlight.enable[1], 1);
        }
        manager.ClearScenes();
    }
    SceneNodeRegistry::Destroy();
}

TEST(WorldTickTargets, RefreshLooksTheTargetUpByKind)
{
    NpcList npcs;
    PlayerUpdateDecoder players;
    auto npc = std::make_shared<NpcEntity>();
    auto player = std::make_shared<PlayerEntity>();
    // The NPC and the player share index 7, so a lookup in the wrong list would return the wrong
    // entity and not merely nothing.
    ASSERT_TRUE(npcs.Add(7, npc));
    ASSERT_TRUE(players.Set(7, player));
    NpcEntity character;
    struct Case {
        uint8_t kind;
        int32_t index;
        SceneEntity* before;
        SceneEntity* after;
    };
    // Kind 1 looks in the NPC list and kind 2 among the players; an index without an entity, such
    // as 8 or -1, clears the old target. Kind 255 clears it even though index 7 exists, while kind
    // 3 leaves the target as it was.
    const Case cases[] = {
        {1, 7, nullptr, npc.get()},      {2, 7, nullptr, player.get()}, {1, 8, npc.get(), nullptr},
        {2, -1, player.get(), nullptr},  {255, 7, npc.get(), nullptr},  {3, 7, npc.get(), npc.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.index);
        character.turnState.faceTargetKind = c.kind;
        character.turnState.faceTargetIndex = c.index;
        character.turnState.faceTarget = c.before;
        RefreshTarget(character, &players, &npcs);
        EXPECT_EQ(character.turnState.faceTarget, c.after);
    }
}

TEST(WorldViewReadiness, NineteenStartsLoadingNinetyEndsIt)
{
    struct Case {
        bool loadingBefore;
        int32_t readiness;
        bool loadingAfter;
        int32_t ticksAfter;
    };
    // The two limits lie apart, so a readiness between them keeps the state it finds: 20 stays off
    // when off and on when on, and so does 89. Unlike the tick's own rule this one asks for no far
    // jump: a readiness of 19 or 0 starts loading by itself. The counter is cleared at the end of
    // loading and not at its start.
    const Case cases[] = {
        {false, 19, true, 3}, {false, 20, false, 3}, {true, 20, true, 3},  {true, 89, true, 3},
        {false, 89, false, 3}, {true, 90, false, 0}, {false, 0, true, 3}, {true, 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loadingBefore << " " << c.readiness);
        WorldViewModule view;
        view.m_loading = c.loadingBefore;
        view.m_loadingTicks = 3;
        view.m_minReadiness = 50;
        view.UpdateReadiness(c.readiness);
        EXPECT_EQ(view.m_loading, c.loadingAfter);
        EXPECT_EQ(view.m_loadingTicks, c.ticksAfter);
        // The lowest value can fall but not rise: 19 replaces the 50, while 89 leaves it in place.
        EXPECT_EQ(view.m_minReadiness, std::min(50, c.readiness));
    }
}

}  // namespace
}  // namespace mrv
