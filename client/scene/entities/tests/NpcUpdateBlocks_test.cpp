// The NPC update blocks over bytes worked out by hand from the block layout and the variant
// table (entry n holds code n mod 4): the mask forms, single blocks under their entries' codes,
// the plan's values and their effect on an NPC, and blocks that must not parse. A trailing
// marker byte AA must stay unread.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/audio/SoundManager.h"
#include "client/config/records/ModelOverride.h"
#include "client/config/records/NpcType.h"
#include "client/scene/entities/tests/RecordingTimedEntries.h"
#include "client/scene/entities/EffectEntity.h"
#include "client/scene/entities/NpcEntity.h"
#include "client/scene/entities/NpcUpdateBlocks.h"
#include "client/scene/entities/UpdateBlockReader.h"
#include "client/values/ValueKind.h"
#include "core/math/Colour.h"

namespace mrv {
namespace {

constexpr int32_t kTick = 500;
constexpr int32_t kSyncTick = 31;

std::vector<uint8_t> FromHex(std::string hex)
{
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits.push_back(c);
    }
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

PacketT PacketOf(const std::string& hex)
{
    const std::vector<uint8_t> bytes = FromHex(hex);
    PacketT packet(bytes.size());
    std::copy(bytes.begin(), bytes.end(), packet.Data());
    return packet;
}

// The calls the NPC's timed entries get, as text.
std::vector<std::string> g_timedCalls;


// An NPC whose definition records the test hands in.
class TypedNpc final : public NpcEntity {
public:
    std::shared_ptr<NpcType> FetchNpcType(int32_t id) const override
    {
        auto it = types.find(id);
        return it != types.end() ? it->second : nullptr;
    }
    std::map<int32_t, std::shared_ptr<NpcType>> types;
};

class NpcBlocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateValueKinds();
        g_timedCalls.clear();
        TimedEntries::s_factory = [] { return std::make_unique<test::RecordingTimedEntries>(g_timedCalls); };
    }
    void TearDown() override { TimedEntries::s_factory = nullptr; }

    // Parses hex for target; the packet must end on the AA marker.
    NpcBlockPlan Parse(const std::string& hex) { return ParseFor(npc, hex); }
    NpcBlockPlan ParseFor(NpcEntity& target, const std::string& hex)
    {
        PacketT packet = PacketOf(hex);
        NpcBlockPlan plan;
        std::string reason;
        EXPECT_TRUE(ParseNpcUpdateBlocks(packet, NpcDefinitionCountsOf(target), NpcCountsLookupOf(target), plan, reason))
            << reason;
        EXPECT_EQ(packet.position + 1, FromHex(hex).size());
        EXPECT_EQ(packet.ReadU8(), 0xAA);
        return plan;
    }

    void Apply(const NpcBlockPlan& plan) { ApplyTo(npc, plan); }
    void ApplyTo(NpcEntity& target, const NpcBlockPlan& plan)
    {
        NpcBlockTargets targets;
        targets.tick = kTick;
        targets.syncTick = kSyncTick;
        targets.setCharacterEffect = [this, &target](int32_t slot, CharacterEntity& who, const EffectPlacement& placement,
                                            const EffectSpawn& spawn) {
            EXPECT_EQ(&who, &target);
            effectSlots.push_back(slot);
            placements.push_back(placement);
            spawns.push_back(spawn);
        };
        ApplyNpcUpdateBlocks(plan, target, targets);
    }

    NpcEntity npc;
    std::vector<int32_t> effectSlots;
    std::vector<EffectPlacement> placements;
    std::vector<EffectSpawn> spawns;
};

TEST_F(NpcBlocksTest, MaskFormsAndTheFacePoint)
{
    // 01: face point alone. x 0x0105 under code 2 (01, 05+80), z 0x0203 under code 3 (03+80, 02).
    NpcBlockPlan plan = Parse("01 0185 8302 AA");
    EXPECT_EQ(plan.mask, 0x1u);
    Apply(plan);
    EXPECT_FLOAT_EQ(npc.turnState.facePointX, 130.0f);  // (261 - 1) >> 1
    EXPECT_FLOAT_EQ(npc.turnState.facePointY, 0.0f);
    EXPECT_FLOAT_EQ(npc.turnState.facePointZ, 257.0f);  // (515 - 1) >> 1
    // x 0: (0 - 1) >> 1 = -1 (arithmetic).
    Apply(Parse("01 0080 8000 AA"));
    EXPECT_FLOAT_EQ(npc.turnState.facePointX, -1.0f);
    EXPECT_FLOAT_EQ(npc.turnState.facePointZ, -1.0f);

    // Four mask bytes: 40, 04, 01, 02 give 0x2000000, the excluded styles under code 0.
    plan = Parse("40 04 01 02 2A AA");
    EXPECT_EQ(plan.mask, 0x02010440u);
    Apply(plan);
    EXPECT_EQ(npc.excludedHighlightStyles, 42u);

    // 0x80 without 0x40 is the whole mask: the text follows at once; an empty text is still set.
    plan = Parse("80 686900 AA");
    EXPECT_EQ(plan.mask, 0x80u);
    Apply(plan);
    EXPECT_EQ(npc.overheadText.text, "hi");
    Apply(Parse("80 00 AA"));
    EXPECT_EQ(npc.overheadText.text, "");
}

TEST_F(NpcBlocksTest, ThreeSmallBlocksWorkedByHand)
{
    // Face point: x 04 81 under code 2 is 0x0401, z 81 08 under code 3 is 0x0801.
    Apply(Parse("01 04818108 AA"));
    EXPECT_FLOAT_EQ(npc.turnState.facePointX, 512.0f);
    EXPECT_FLOAT_EQ(npc.turnState.facePointY, 0.0f);
    EXPECT_FLOAT_EQ(npc.turnState.facePointZ, 1024.0f);

    // One hit 0x7FFE with value 85 under code 1 (5), delay 0; one bar (FF under code 2) 3 of
    // duration 0, delay 2 and one value 1C under code 3 (100).
    Apply(Parse("10 01 FFFE 85 00 FF 03 00 02 1C AA"));
    EXPECT_EQ(g_timedCalls, (std::vector<std::string>{"init", "add -1 5 -1 -1 500 0", "bar 3 502 100 100 0"}));

    // Effect slot 4 (entries 29-31, codes 1-3): id 23 01 little-endian (291); 00 05 00 04 as
    // c d a b is 0x00040005 (height 16, delay 5); FE under code 3 is 0x82 (rotation 2, flag).
    Apply(Parse("40 04 01 01 2301 00050004 FE AA"));
    ASSERT_EQ(effectSlots, (std::vector<int32_t>{4}));
    EXPECT_EQ(spawns[0].effectId, 291);
    EXPECT_EQ(placements[0].y, 16);
    EXPECT_EQ(spawns[0].delay, 5);
    EXPECT_NEAR(placements[0].angle, 1.5707964f, 1e-6f);
    EXPECT_EQ(spawns[0].persistent, 1);
}

TEST_F(NpcBlocksTest, HitMarksAndBars)
{
    // Hits (count 3 under code 0): 7FFE with a byte 9 under code 1 (89), delay 3; 7FFF with
    // four smarts 1, 300, 3, 4, delay 6; type 5 with value 129, delay 0. Bars (count 3 under
    // code 2, FD): id 2 removed; id 3, duration 0, delay 2, one value 7 under code 3 (79); id 4,
    // duration 10, delay 1, values 20 under code 3 (6C) and 30 under code 0 (1E).
    const NpcBlockPlan plan = Parse("10 03 FFFE 89 03 FFFF 01 812C 03 04 06 05 8081 00"
                                    " FD 02 FFFF 03 00 02 79 04 0A 01 6C 1E AA");
    ASSERT_EQ(plan.hits.size(), 3u);
    EXPECT_EQ(plan.hits[0].type, -1);
    EXPECT_EQ(plan.hits[0].value, 9);
    EXPECT_EQ(plan.hits[0].type2, -1);
    EXPECT_EQ(plan.hits[0].delay, 3);
    EXPECT_EQ(plan.hits[1].type, 1);
    EXPECT_EQ(plan.hits[1].value, 300);
    EXPECT_EQ(plan.hits[1].type2, 3);
    EXPECT_EQ(plan.hits[1].value2, 4);
    EXPECT_EQ(plan.hits[1].delay, 6);
    EXPECT_EQ(plan.hits[2].type, 5);
    EXPECT_EQ(plan.hits[2].value, 129);
    EXPECT_EQ(plan.hits[2].value2, -1);
    ASSERT_EQ(plan.bars.size(), 3u);
    EXPECT_TRUE(plan.bars[0].remove);
    EXPECT_EQ(plan.bars[0].id, 2);
    EXPECT_FALSE(plan.bars[1].remove);
    EXPECT_EQ(plan.bars[1].startOffset, 2);
    EXPECT_EQ(plan.bars[1].firstValue, 7);
    EXPECT_EQ(plan.bars[1].secondValue, 7);
    EXPECT_EQ(plan.bars[2].duration, 10);
    EXPECT_EQ(plan.bars[2].firstValue, 20);
    EXPECT_EQ(plan.bars[2].secondValue, 30);
    // A removal alone (no hits, bar 2 removed) on an NPC without entries does nothing.
    Apply(Parse("10 00 FF 02 FFFF AA"));
    EXPECT_TRUE(g_timedCalls.empty());
    EXPECT_EQ(npc.timedEntries, nullptr);

    Apply(plan);
    const std::vector<std::string> expected = {
        "init",
        "add -1 9 -1 -1 500 3",
        "add 1 300 3 4 500 6",
        "add 5 129 -1 -1 500 0",
        "remove 2",
        "bar 3 502 7 7 0",
        "bar 4 501 20 30 10",
    };
    EXPECT_EQ(g_timedCalls, expected);
}

TEST_F(NpcBlocksTest, EffectSlotsUseTheirOwnEntries)
{
    // Slot 0 (bit 0x2), entries 35-37 (codes 3, 0, 1): id 0x0102 as 82 01; height -8 and delay 5
    // as FFFE0005; rotation 3 with the flag (83) under code 1 as 03.
    NpcBlockPlan plan = Parse("02 8201 FFFE0005 03 AA");
    Apply(plan);
    ASSERT_EQ(effectSlots.size(), 1u);
    EXPECT_EQ(effectSlots[0], 0);
    EXPECT_EQ(spawns[0].effectId, 258);
    EXPECT_EQ(spawns[0].delay, 5);
    EXPECT_EQ(spawns[0].persistent, 1);
    EXPECT_EQ(spawns[0].startTick, kTick);
    EXPECT_EQ(spawns[0].ticketTick, kSyncTick);
    EXPECT_EQ(placements[0].y, -8);
    EXPECT_NEAR(placements[0].angle, 3 * 0.7853982f, 1e-6f);
    EXPECT_EQ(placements[0].level, npc.level);

    // Slot 3 (bit 0x20000000: mask bytes 40 04 01 20), entries 46-48 (codes 2, 3, 0): id FFFF
    // under code 2 (FF 7F) is -1; 0x00010002 under code 3 (01 00 02 00); byte 0.
    plan = Parse("40 04 01 20 FF7F 01000200 00 AA");
    EXPECT_EQ(plan.effects[3].effectId, -1);
    EXPECT_EQ(plan.effects[3].height, 4);
    EXPECT_EQ(plan.effects[3].delay, 2);
    EXPECT_EQ(plan.effects[3].flag, 0);
}

TEST_F(NpcBlocksTest, CustomSlotsAndTheirRange)
{
    // Bit 0x200000 (40 04 20): one entry, slot 5 under code 2 (FB), 0x11223344 under code 3
    // (22 11 44 33), 0x050607 under code 0.
    Apply(Parse("40 04 20 01 FB 22114433 050607 AA"));
    EXPECT_EQ(npc.customSlots[0][5], 0x11223344);
    EXPECT_EQ(npc.customSlots[1][5], 0x050607);
    EXPECT_EQ(npc.customSlots[0][0], 0);

    PacketT packet = PacketOf("40 04 20 01 FA 22114433 050607");  // slot 6
    NpcBlockPlan plan;
    std::string reason;
    EXPECT_FALSE(ParseNpcUpdateBlocks(packet, NpcDefinitionCountsOf(npc), NpcCountsLookupOf(npc), plan, reason));
    EXPECT_EQ(reason, "custom slot 6 out of range");
}

TEST_F(NpcBlocksTest, HeadIcons)
{
    // Bit 0x800000 (40 04 80); flags 5 under code 1 (85): slot 0 sprite 16, frame 2 (smart 3);
    // slot 2 sprite 40000 (80009C40), frame -1 (smart 0).
    NpcBlockPlan plan = Parse("40 04 80 85 0010 03 80009C40 00 AA");
    const std::array<int32_t, 8> ids{16, -1, 40000, -1, -1, -1, -1, -1};
    const std::array<int32_t, 8> frames{2, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(plan.headIconIds, ids);
    EXPECT_EQ(plan.headIconFrames, frames);
    Apply(plan);
    ASSERT_NE(npc.headIconOverride, nullptr);
    EXPECT_EQ(npc.headIconOverride->spriteIds, ids);
    EXPECT_EQ(npc.headIconOverride->frames, frames);

    // Flags 0 under code 1 (80): all eight pairs -1.
    plan = Parse("40 04 80 80 AA");
    std::array<int32_t, 8> none;
    none.fill(-1);
    EXPECT_EQ(plan.headIconIds, none);
    EXPECT_EQ(plan.headIconFrames, none);
}

TEST_F(NpcBlocksTest, ForcedMoveAndItsFacing)
{
    // Bit 0x100 (40 01); offsets -1, 2, 3, -4, 1, -1 under codes 0-3, 0, 1: FF 82 FD 84 01 7F;
    // delays 10 under code 2 (00 8A) and 30 under code 3 (9E 00); facing E001 under code 0.
    const NpcBlockPlan plan = Parse("40 01 FF 82 FD 84 01 7F 008A 9E00 E001 AA");
    const PlayerForcedMoveBlock& m = plan.forcedMove;
    EXPECT_EQ(m.startDx, -1);
    EXPECT_EQ(m.startDz, 2);
    EXPECT_EQ(m.endDx, 3);
    EXPECT_EQ(m.endDz, -4);
    EXPECT_EQ(m.startLevelDelta, 1);
    EXPECT_EQ(m.endLevelDelta, -1);
    EXPECT_EQ(m.startDelay, 10);
    EXPECT_EQ(m.endDelay, 30);
    // 0xE001 & 0x3FFF = 8193: 8193 x 2 pi / 16384 - 2 pi.
    EXPECT_NEAR(m.angle, 8193 * 0.0003834952f - 6.2831855f, 1e-5f);
    // 8192 stays at pi.
    EXPECT_NEAR(Parse("40 01 00 80 00 80 00 80 0080 8000 2000 AA").forcedMove.angle, 3.1415927f, 1e-5f);
}

TEST_F(NpcBlocksTest, VariablesReplaceAndMerge)
{
    Variant old;
    old.SetInt64(1);
    npc.variables.SetById(40, old);
    // Replace (bit 0x80000: 40 04 08): two skipped bytes, two entries with type bytes under
    // code 1: int 300 under key 7, string "ab" under key 8.
    Apply(Parse("40 04 08 0000 02 80 0007 0000012C 82 0008 616200 AA"));
    EXPECT_EQ(npc.variables.Count(), 2u);
    EXPECT_EQ(npc.variables.FindCopy(7).AsInt(), 300);
    EXPECT_EQ(npc.variables.FindCopy(8).Kind(), GetStringValueKind());
    EXPECT_FALSE(npc.variables.FindCopy(40).HasValue());
    // Merge (bit 0x40000: 40 04 04): type 1 under code 0, a 64-bit 5 under key 9; nothing emptied.
    Apply(Parse("40 04 04 0000 01 01 0009 0000000000000005 AA"));
    EXPECT_EQ(npc.variables.Count(), 3u);
    EXPECT_EQ(npc.variables.FindCopy(9).AsInt64(), 5);
    EXPECT_EQ(npc.variables.FindCopy(7).AsInt(), 300);

    PacketT packet = PacketOf("40 04 04 0000 01 04 0009 00");  // type 4
    NpcBlockPlan plan;
    std::string reason;
    EXPECT_FALSE(ParseNpcUpdateBlocks(packet, NpcDefinitionCountsOf(npc), NpcCountsLookupOf(npc), plan, reason));
    EXPECT_EQ(reason, "variables value type 4 has no reader");
}

TEST_F(NpcBlocksTest, TintStackedCombatLevelAndMovementSet)
{
    // Tint (40 04 01 04): hue 10 under code 3 (76), saturation -2 under code 0 (FE), lightness 5
    // under code 1 (85), amount 64 under code 2 (C0), delays 2 under code 3 (82 00) and 12
    // under code 0 (00 0C). Index (10 << 10 | -2 << 7 | 5) & 0xFFFF = 0xFF05.
    Apply(Parse("40 04 01 04 76 FE 85 C0 8200 000C AA"));
    const uint32_t* table = GetHslToRgbTable();
    ASSERT_NE(table, nullptr);
    EXPECT_FLOAT_EQ(npc.tint.red, float(table[0xFF05] >> 16 & 0xFF) / 255.0f);
    EXPECT_FLOAT_EQ(npc.tint.blue, float(table[0xFF05] & 0xFF) / 255.0f);
    EXPECT_FLOAT_EQ(npc.tint.strength, 0.5f);
    EXPECT_EQ(npc.tint.startTick, uint32_t(kTick + 2));
    EXPECT_EQ(npc.tint.endTick, uint32_t(kTick + 12));

    // Stacked (40 04 01 08) byte under code 2: 1 is FF, 2 is FE.
    Apply(Parse("40 04 01 08 FF AA"));
    EXPECT_EQ(npc.stackedOnTop, 1);
    Apply(Parse("40 04 01 08 FE AA"));
    EXPECT_EQ(npc.stackedOnTop, 0);

    // Combat level (40 04 10) 16-bit under code 2: 0x0064 as 00 E4.
    Apply(Parse("40 04 10 00E4 AA"));
    EXPECT_EQ(npc.combatLevel, 100);

    // Movement set (40 80) under code 2: 0x0203 as 02 83; FFFF as FF 7F gives -1.
    Apply(Parse("40 80 0283 AA"));
    EXPECT_EQ(npc.moveAnimSetOverride, 0x203);
    EXPECT_EQ(npc.GetMoveAnimSetId(), 0x203);
    Apply(Parse("40 80 FF7F AA"));
    EXPECT_EQ(npc.moveAnimSetOverride, -1);
}

TEST_F(NpcBlocksTest, NameFaceTargetActionAndSkippedBlocks)
{
    // Name (40 04 02).
    Apply(Parse("40 04 02 426F6200 AA"));
    EXPECT_EQ(npc.name, "Bob");

    // Face target (40 04 = bit 0x4 in the first byte with 0x40): kind 2 key 0x0011 under code 1
    // (11 00 02); kind 255 under the same code (FF FF FF); kind 0 changes nothing.
    Apply(Parse("44 00 110002 AA"));
    EXPECT_EQ(npc.turnState.faceTargetKind, 2);
    EXPECT_EQ(npc.turnState.faceTargetIndex, 0x11);
    Apply(Parse("04 340000 AA"));
    EXPECT_EQ(npc.turnState.faceTargetKind, 2);
    EXPECT_EQ(npc.turnState.faceTargetIndex, 0x11);
    Apply(Parse("04 FFFFFF AA"));
    EXPECT_EQ(npc.turnState.faceTargetKind, 255);
    EXPECT_EQ(npc.turnState.faceTargetIndex, -1);

    // Action (08): big smarts 1, 300, 40000, -1, delay 5 under code 1 (85).
    const NpcBlockPlan action = Parse("08 0001 012C 80009C40 7FFF 85 AA");
    const std::array<int32_t, 4> ids{1, 300, 40000, -1};
    EXPECT_EQ(action.actionIds, ids);
    EXPECT_EQ(action.actionDelay, 5);

    // Skipped four (40 10) and seven (40 08) bytes, read in their places.
    Parse("40 10 01020304 AA");
    Parse("40 08 01020304050607 AA");
}

TEST_F(NpcBlocksTest, ModelOverrides)
{
    // Head (40 04 40), flags 2 under code 1 (82): two models under the count's code 2 (FE),
    // big smarts 7 and -1.
    Apply(Parse("40 04 40 82 FE 0007 7FFF AA"));
    ASSERT_NE(npc.headModelOverride, nullptr);
    ASSERT_EQ(npc.headModelOverride->models.Size(), 2u);
    EXPECT_EQ(npc.headModelOverride->models[0], 7);
    EXPECT_EQ(npc.headModelOverride->models[1], -1);
    // Flags 0 (80): an empty record; flags 1 (81): cleared.
    Apply(Parse("40 04 40 80 AA"));
    ASSERT_NE(npc.headModelOverride, nullptr);
    EXPECT_EQ(npc.headModelOverride->models.Size(), 0u);
    Apply(Parse("40 04 40 81 AA"));
    EXPECT_EQ(npc.headModelOverride, nullptr);

    // Body (40 02), flags 0xB2 under code 2 (4E): two parts (count under code 3, 7E).
    // The first: model 9, a 32-bit 3F800000 (1.0), the first vector (1, -2, 3) under code 0,
    // the second (4, 5, -6) under code 1 stored as (4, -5, -6); recolours (flag 0x20): count 1
    // under code 2 (FF), value 0x0102 under code 3 (82 01). The second: model -1, nothing more.
    // Then flag 0x80: ten bytes under code 0.
    Apply(Parse("40 02 4E 7E 0009 3F800000 0001 FFFE 0003 0400 0500 FAFF FF 8201 7FFF"
                " 00010203040506070809 AA"));
    ASSERT_NE(npc.bodyModelOverride, nullptr);
    const ModelOverride& body = *npc.bodyModelOverride;
    ASSERT_EQ(body.models.Size(), 2u);
    EXPECT_EQ(body.models[0], 9);
    EXPECT_EQ(body.models[1], -1);
    EXPECT_FLOAT_EQ(body.scales[0], 1.0f);
    EXPECT_FLOAT_EQ(body.rotations[0].y, -2.0f);
    EXPECT_FLOAT_EQ(body.translations[0].y, -5.0f);
    EXPECT_FLOAT_EQ(body.translations[0].z, -6.0f);
    ASSERT_EQ(body.recolourPairs[0].Size(), 1u);
    EXPECT_EQ(body.recolourPairs[0][0], 0x0102);
    EXPECT_EQ(body.recolourPairs[1].Size(), 0u);
    ASSERT_EQ(body.paletteIndexes.Count(), 10u);
    EXPECT_EQ(body.paletteIndexes[9], 9);
    EXPECT_EQ(body.kind, 1);
    Apply(Parse("40 02 FF AA"));  // flags 1 under code 2
    EXPECT_EQ(npc.bodyModelOverride, nullptr);
}

TEST_F(NpcBlocksTest, DefinitionChangeAndWhatFollowsTheDefinition)
{
    TypedNpc typed;
    auto type = std::make_shared<NpcType>(nullptr, 300);
    type->name.Assign("Guard", 5);
    type->value95 = 42;  // the combat level
    ASSERT_TRUE(type->recolourFind.Resize(2, 0));
    ASSERT_TRUE(type->retextureFind.Resize(1, 0));
    typed.types[300] = type;
    auto movement = std::make_shared<SoundVoice>();
    movement->soundType = 13;
    auto other = std::make_shared<SoundVoice>();
    other->soundType = 9;
    typed.voices[0] = movement;
    typed.voices[1] = other;

    // Definition 300 as a big smart: the movement voice is stopped by type (a fade over 0.15 s
    // once it has a mixer channel) before the model reset of the new definition stops the others.
    ApplyTo(typed, ParseFor(typed, "20 012C AA"));
    EXPECT_EQ(typed.typeId, 300);
    EXPECT_EQ(typed.activeType, type);
    EXPECT_EQ(typed.voices[0], nullptr);
    EXPECT_EQ(movement->state, SoundVoice::kStateStopped) << "no channel: nothing to fade";
    EXPECT_EQ(other->state, SoundVoice::kStateStopped);

    // An empty name restores the definition's; 0xFFFF (FF 7F under code 2) its combat level.
    ApplyTo(typed, ParseFor(typed, "40 04 02 4100 AA"));
    EXPECT_EQ(typed.name, "A");
    ApplyTo(typed, ParseFor(typed, "40 04 02 00 AA"));
    EXPECT_EQ(typed.name, "Guard");
    ApplyTo(typed, ParseFor(typed, "40 04 10 00E4 AA"));
    EXPECT_EQ(typed.combatLevel, 100);
    ApplyTo(typed, ParseFor(typed, "40 04 10 FF7F AA"));
    EXPECT_EQ(typed.combatLevel, 42);

    // Head override flags 0x0C under code 1 (8C): two recolours under code 3 (entry 23) and one
    // retexture under code 0 (entry 24), one value per entry of the definition.
    ApplyTo(typed, ParseFor(typed, "40 04 40 8C 8201 8403 0506 AA"));
    ASSERT_NE(typed.headModelOverride, nullptr);
    ASSERT_EQ(typed.headModelOverride->recolourReplacements.Count(), 2u);
    EXPECT_EQ(typed.headModelOverride->recolourReplacements[0], 0x0102);
    EXPECT_EQ(typed.headModelOverride->recolourReplacements[1], 0x0304);
    ASSERT_EQ(typed.headModelOverride->retextureReplacements.Count(), 1u);
    EXPECT_EQ(typed.headModelOverride->retextureReplacements[0], 0x0506);

    // Body override flags 0x0C under code 2 (F4): recolours under code 2 (entry 66: 01 82, 03 84),
    // the retexture under code 3 (entry 67: 86 05).
    ApplyTo(typed, ParseFor(typed, "40 02 F4 0182 0384 8605 AA"));
    ASSERT_NE(typed.bodyModelOverride, nullptr);
    ASSERT_EQ(typed.bodyModelOverride->recolourReplacements.Count(), 2u);
    EXPECT_EQ(typed.bodyModelOverride->recolourReplacements[1], 0x0304);
    EXPECT_EQ(typed.bodyModelOverride->retextureReplacements[0], 0x0506);
    EXPECT_EQ(typed.bodyModelOverride->models.Size(), 0u);
    EXPECT_EQ(typed.bodyModelOverride->kind, 0);
}

TEST_F(NpcBlocksTest, DefinitionValuesNeedTheDefinitionTheNpcHasAtTheBlock)
{
    TypedNpc typed;
    auto two = std::make_shared<NpcType>(nullptr, 300);
    ASSERT_TRUE(two->recolourFind.Resize(2, 0));
    auto one = std::make_shared<NpcType>(nullptr, 301);
    ASSERT_TRUE(one->recolourFind.Resize(1, 0));
    typed.types[300] = two;
    typed.types[301] = one;
    const auto fails = [&](const std::string& hex) {
        PacketT packet = PacketOf(hex);
        NpcBlockPlan plan;
        std::string reason;
        EXPECT_FALSE(ParseNpcUpdateBlocks(packet, NpcDefinitionCountsOf(typed), NpcCountsLookupOf(typed), plan, reason));
        return reason;
    };
    const std::string unknown = "model override needs the recolour and retexture counts of a definition not loaded";

    // No definition yet: head flags 4 (84 under code 1) and body flags 8 (F8 under code 2) fail;
    // flags without bits 2 and 3 read.
    EXPECT_EQ(fails("40 04 40 84 8201"), unknown);
    EXPECT_EQ(fails("40 02 F8 8201"), unknown);
    EXPECT_EQ(ParseFor(typed, "40 04 40 82 FF 0007 AA").headOverride.models.size(), 1u);

    ApplyTo(typed, ParseFor(typed, "20 012C AA"));
    ASSERT_EQ(typed.activeType, two);
    // Two recolours under definition 300 (entry 23, code 3).
    EXPECT_EQ(ParseFor(typed, "40 04 40 84 8201 8403 AA").headOverride.recolours.size(), 2u);
    // A change to 301 in the same run counts its one entry; the NPC keeps 300 until applied.
    const NpcBlockPlan changed = ParseFor(typed, "60 04 40 012D 84 8201 AA");
    EXPECT_EQ(changed.headOverride.recolours, (std::vector<uint16_t>{0x0102}));
    EXPECT_EQ(typed.activeType, two);
    // A change to a definition not loaded (999: 03E7) cannot count.
    EXPECT_EQ(fails("60 04 40 03E7 84 8201"), unknown);
}

TEST_F(NpcBlocksTest, AllTwentySixBlocksInReadOrder)
{
    // Mask 0x3FFEDBBF (every block) with its continuation bits: FF DF FF 3F. Then the blocks of
    // the single-block cases in read order; effect slot 1 (entries 25-27, codes 1-3) is id
    // 0x0011 (11 00), height 4 and delay 3 (00 03 00 01), rotation 2 (7E); slot 4 (29-31) id
    // 0x0014 (14 00), zeros, rotation 0 (80); slot 2 (32-34) id 0x0012 (00 12), zeros.
    const std::string hex =
        "FFDFFF3F"
        "2A"
        "FF 82 FD 84 01 7F 008A 9E00 E001"
        "686900"
        "0185 8302"
        "01 05 8081 00 00"
        "0000 01 80 0007 0000012C"
        "012C"
        "01 FB 22114433 050607"
        "82 FE 0007 7FFF"
        "1100 00030001 7E"
        "0000 01 01 0009 0000000000000005"
        "1400 00000000 80"
        "0012 00000000 00"
        "8201 FFFE0005 03"
        "FF"
        "01020304"
        "0283"
        "426F6200"
        "110002"
        "FF7F 01000200 00"
        "0001 012C 80009C40 7FFF 85"
        "00E4"
        "76 FE 85 C0 8200 000C"
        "85 0010 03 80009C40 00"
        "4E 7E 0009 3F800000 0001 FFFE 0003 0400 0500 FAFF FF 8201 7FFF 00010203040506070809"
        "01020304050607"
        "AA";
    const NpcBlockPlan plan = Parse(hex);
    EXPECT_EQ(plan.mask, 0x3FFFDFFFu);
    Apply(plan);
    EXPECT_EQ(npc.excludedHighlightStyles, 42u);
    EXPECT_EQ(plan.forcedMove.endDelay, 30);
    EXPECT_EQ(npc.overheadText.text, "hi");
    EXPECT_FLOAT_EQ(npc.turnState.facePointZ, 257.0f);
    EXPECT_EQ(g_timedCalls, (std::vector<std::string>{"init", "add 5 129 -1 -1 500 0"}));
    EXPECT_EQ(npc.variables.FindCopy(7).AsInt(), 300);
    EXPECT_EQ(npc.variables.FindCopy(9).AsInt64(), 5);
    EXPECT_EQ(npc.typeId, 300);
    EXPECT_EQ(npc.customSlots[0][5], 0x11223344);
    ASSERT_NE(npc.headModelOverride, nullptr);
    EXPECT_EQ(npc.headModelOverride->models.Size(), 2u);
    // Effects in read order: slots 1, 4, 2, 0, 3.
    EXPECT_EQ(effectSlots, (std::vector<int32_t>{1, 4, 2, 0, 3}));
    EXPECT_EQ(spawns[0].effectId, 0x11);
    EXPECT_EQ(placements[0].y, 4);
    EXPECT_EQ(spawns[0].delay, 3);
    EXPECT_NEAR(placements[0].angle, 2 * 0.7853982f, 1e-6f);
    EXPECT_EQ(spawns[1].effectId, 0x14);
    EXPECT_EQ(spawns[2].effectId, 0x12);
    EXPECT_EQ(spawns[3].effectId, 0x102);
    EXPECT_EQ(spawns[4].effectId, -1);
    EXPECT_EQ(npc.stackedOnTop, 1);
    EXPECT_EQ(npc.moveAnimSetOverride, 0x203);
    EXPECT_EQ(npc.name, "Bob");
    EXPECT_EQ(npc.turnState.faceTargetIndex, 0x11);
    EXPECT_EQ(plan.actionDelay, 5);
    EXPECT_EQ(npc.combatLevel, 100);
    EXPECT_EQ(npc.tint.endTick, uint32_t(kTick + 12));
    ASSERT_NE(npc.headIconOverride, nullptr);
    EXPECT_EQ(npc.headIconOverride->spriteIds[2], 40000);
    ASSERT_NE(npc.bodyModelOverride, nullptr);
    EXPECT_EQ(npc.bodyModelOverride->paletteIndexes.Count(), 10u);
}

TEST_F(NpcBlocksTest, CutBlocksDoNotParseAndChangeNothing)
{
    const char* cut[] = {"", "40", "40 04", "01 0185", "80 6869", "10 03 FFFE", "40 04 20 01 FB 2211",
                         "40 02 4E 7E 0009 3F80"};
    for (const char* hex : cut) {
        SCOPED_TRACE(hex);
        PacketT packet = PacketOf(hex);
        NpcBlockPlan plan;
        std::string reason;
        EXPECT_FALSE(ParseNpcUpdateBlocks(packet, NpcDefinitionCountsOf(npc), NpcCountsLookupOf(npc), plan, reason));
        EXPECT_EQ(reason, "update blocks cut short");
    }
}

}  // namespace
}  // namespace mrv
