// The NPC decoder over the record packer's NPC files: constructor defaults, the post-decode
// mode flag and option indexes, the opcode cases, the option flag of the list and the texts of
// the seven languages; then the icon slot set and the model customisation record made from
// decoded NPCs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/records/IconSlotSet.h"
#include "client/config/records/ModelOverride.h"
#include "client/config/records/NpcType.h"
#include "client/config/records/tests/NpcObjTestSupport.h"
#include "client/protocol/StaticConstants.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::Ints;

class NpcTypeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CreateValueKinds(); }
    static void TearDownTestSuite() { DestroyValueKinds(); }

    // The fixture decoded and post-decoded in a list of the current language, launch mode and
    // the given option flag.
    std::unique_ptr<NpcType> Decode(const std::string& name, bool optionFlag = true)
    {
        lists.push_back(bare.Npcs(optionFlag));
        auto record = std::make_unique<NpcType>(lists.back().get(), 3);
        EXPECT_EQ(test::DecodeFixture(*record, name), ArchiveStatus::Ready) << name;
        return record;
    }

    test::BareLists bare;
    std::vector<std::unique_ptr<NpcTypeList>> lists;
};

TEST_F(NpcTypeTest, AnEmptyFileKeepsTheDefaultsAndPostDecodeResolvesTheModeAndOptions)
{
    auto npc = Decode("npc_00");
    EXPECT_EQ(npc->size, 1);
    for (float s : npc->scale) EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(npc->lightnessFactor, 64);
    EXPECT_EQ(npc->options[5].View(), "Examine");
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(npc->options[size_t(i)].Empty()) << i;
    EXPECT_EQ(npc->modeFlag, 1) << "launch mode 0";
    EXPECT_EQ(npc->examineOptionIndex, 5);
    EXPECT_EQ(npc->attackOptionIndex, 6);
    EXPECT_EQ(npc->firstOptionIndex, 6);
    EXPECT_EQ(npc->turnAngle, 32);
    EXPECT_EQ(npc->value184, 9);
    EXPECT_EQ(npc->value140, 255);
    EXPECT_EQ(npc->pair164[0], 256);
    EXPECT_EQ(npc->pair164[1], 256);
    EXPECT_EQ(npc->pair181[0], -1);
    EXPECT_EQ(npc->pair181[1], 0);
    EXPECT_EQ(npc->class128, &EnumConstantsMinus1To3[2]);
    EXPECT_EQ(*npc->class128, 1) << "position 2 of -1, 0, 1, 2, 3";
    EXPECT_FLOAT_EQ(npc->value125, 3.1415927f);
    EXPECT_EQ(npc->moveAnimSet, -1);
    EXPECT_EQ(npc->variantVar, -1);
    EXPECT_EQ(npc->size1Override, -1);
    EXPECT_TRUE(npc->flag93 && npc->flag107 && npc->flag109 && npc->flag111 && npc->flag169 && npc->flag178);
    EXPECT_FALSE(npc->bounds);
    EXPECT_TRUE(npc->idSlots.Empty()) << "made on first use";
    EXPECT_FALSE(npc->Params());

    bare.launchMode = GameTable::Gearwrights;
    EXPECT_EQ(Decode("npc_00")->modeFlag, 0) << "the other launch mode";
    bare.launchMode = nullptr;
    EXPECT_EQ(Decode("npc_00")->modeFlag, 0) << "no launch mode is not the live one";
    bare.launchMode = GameTable::Thornvale;
    EXPECT_EQ(Decode("npc_mode159")->modeFlag, 0) << "opcode 159 wins over the launch mode";
    bare.launchMode = GameTable::Gearwrights;
    EXPECT_EQ(Decode("npc_mode158")->modeFlag, 1);
}

struct OpcodeCase {
    const char* fixture;
    std::function<void(const NpcType&)> check;
};

TEST_F(NpcTypeTest, OpcodeCases)
{
    const std::vector<OpcodeCase> cases = {
        {"npc_op106", [](const NpcType& n) {
             EXPECT_EQ(Ints(n.variants), (std::vector<int32_t>{10, 11, 12, -1}));
             EXPECT_EQ(n.variantVarBit, 5);
             EXPECT_EQ(n.variantVar, -1);
         }},
        {"npc_op118", [](const NpcType& n) {
             EXPECT_EQ(Ints(n.variants), (std::vector<int32_t>{10, 11, 12, 99}));
             EXPECT_EQ(n.variantVarBit, -1);
             EXPECT_EQ(n.variantVar, 7);
         }},
        {"npc_op44_zero", [](const NpcType& n) { EXPECT_TRUE(n.recolourSlots.Empty()); }},
        {"npc_op44_top", [](const NpcType& n) {
             std::vector<int32_t> expected(15, -1);
             expected.push_back(0);
             EXPECT_EQ(Ints(n.recolourSlots), expected);
         }},
        {"npc_op44_1011", [](const NpcType& n) {
             EXPECT_EQ(Ints(n.recolourSlots), (std::vector<int32_t>{0, 1, -1, 2}));
             EXPECT_TRUE(n.retextureSlots.Empty());
         }},
        {"npc_op45_1011", [](const NpcType& n) {
             EXPECT_EQ(Ints(n.retextureSlots), (std::vector<int32_t>{0, 1, -1, 2}));
             EXPECT_TRUE(n.recolourSlots.Empty());
         }},
        {"npc_op102", [](const NpcType& n) {
             EXPECT_EQ(Ints(n.pairedIds), (std::vector<int32_t>{10, -1, 40000}));
             EXPECT_EQ(Ints(n.pairedValues), (std::vector<int32_t>{0, -1, 1}));
         }},
        {"npc_op179", [](const NpcType& n) {
             ASSERT_TRUE(n.bounds);
             const float(&r)[2][4] = n.bounds->rows;
             const float expected[2][4] = {{0.0f, -0.0f, 0.0f, 0.0f}, {0.0f, -0.0f, 0.0f, -1.0f}};
             for (int row = 0; row < 2; ++row) {
                 for (int i = 0; i < 4; ++i) {
                     EXPECT_EQ(r[row][i], expected[row][i]) << row << "," << i;
                     EXPECT_EQ(std::signbit(r[row][i]), std::signbit(expected[row][i])) << row << "," << i;
                 }
             }
         }},
        {"npc_op179_values", [](const NpcType& n) {
             ASSERT_TRUE(n.bounds);
             const float(&r)[2][4] = n.bounds->rows;
             EXPECT_EQ(std::vector<float>(r[0], r[0] + 4), (std::vector<float>{1.0f, -5.0f, 3.0f, 0.0f}));
             EXPECT_EQ(std::vector<float>(r[1], r[1] + 4), (std::vector<float>{4.0f, 2.0f, -6.0f, -1.0f}));
         }},
        {"npc_op97", [](const NpcType& n) {
             EXPECT_EQ(n.scale[0], 2.0f);
             EXPECT_EQ(n.scale[1], 1.0f);
             EXPECT_EQ(n.scale[2], 2.0f);
         }},
        {"npc_op98", [](const NpcType& n) {
             EXPECT_EQ(n.scale[0], 1.0f);
             EXPECT_EQ(n.scale[1], 0.5f);
             EXPECT_EQ(n.scale[2], 1.0f);
         }},
        {"npc_op121", [](const NpcType& n) {
             EXPECT_EQ(Ints(n.bodyModels), (std::vector<int32_t>{100, 101, 40000}));
             ASSERT_EQ(n.bodyModelOffsets.Size(), 3u) << "one per body model";
             EXPECT_EQ(n.bodyModelOffsets[0], (Float3{0.0f, 0.0f, 0.0f}));
             EXPECT_EQ(n.bodyModelOffsets[1], (Float3{-2.0f, 3.0f, 4.0f}));
             EXPECT_EQ(n.bodyModelOffsets[2], (Float3{0.0f, 0.0f, 0.0f})) << "index 5 names no model";
         }},
        {"npc_op121_first", [](const NpcType& n) {
             EXPECT_EQ(n.bodyModelOffsets.Size(), 0u);
             EXPECT_EQ(n.name.View(), "Imp") << "its four bytes were consumed";
         }},
        // The class is a pointer into the shared constants -1, 0, 1, 2, 3: byte b picks value b.
        {"npc_op128", [](const NpcType& n) {
             EXPECT_EQ(n.class128, &EnumConstantsMinus1To3[1]);
             EXPECT_EQ(*n.class128, 0) << "byte 0 is the constant 0, not -1";
         }},
        {"npc_op128_two", [](const NpcType& n) {
             EXPECT_EQ(n.class128, &EnumConstantsMinus1To3[3]);
             EXPECT_EQ(*n.class128, 2);
         }},
        {"npc_op128_high", [](const NpcType& n) {
             EXPECT_EQ(n.class128, &EnumConstantsMinus1To3[2]) << "kept";
             EXPECT_EQ(*n.class128, 1);
         }},
        {"npc_op128_two_high", [](const NpcType& n) {
             EXPECT_EQ(n.class128, &EnumConstantsMinus1To3[3]) << "kept";
             EXPECT_EQ(*n.class128, 2);
         }},
        {"npc_repeat_list", [](const NpcType& n) { EXPECT_EQ(Ints(n.bodyModels), (std::vector<int32_t>{3})); }},
        {"npc_op101", [](const NpcType& n) { EXPECT_EQ(n.value39, -20); }},
        {"npc_body3", [](const NpcType& n) {
             EXPECT_EQ(Ints(n.bodyModels), (std::vector<int32_t>{7, 8, 9}));
             EXPECT_EQ(Ints(n.headModels), (std::vector<int32_t>{20, 21}));
             EXPECT_EQ(Ints(n.recolourFind), (std::vector<int32_t>{100, 101}));
             EXPECT_EQ(Ints(n.recolourReplace), (std::vector<int32_t>{200, 201}));
             EXPECT_EQ(Ints(n.retextureFind), (std::vector<int32_t>{5}));
             EXPECT_EQ(Ints(n.retextureReplace), (std::vector<int32_t>{6}));
         }},
        {"npc_full", [](const NpcType& n) {
             EXPECT_EQ(n.name.View(), "Guard\xc3\xa9");
             EXPECT_EQ(n.size, 2);
             EXPECT_EQ(Ints(n.byteList42), (std::vector<int32_t>{4, 5}));
             EXPECT_FALSE(n.flag93);
             EXPECT_EQ(n.value95, 77);
             EXPECT_EQ(n.scale[1], 1.5f);
             EXPECT_TRUE(n.flag99);
             EXPECT_EQ(n.lightnessFactor, 54);
             EXPECT_EQ(n.value39, -15);
             EXPECT_EQ(n.turnAngle, 256);
             EXPECT_FALSE(n.flag107 || n.flag109 || n.flag111);
             EXPECT_EQ(n.value119, 12) << "113 and 114 skipped their bytes";
             EXPECT_EQ(n.value123, 321);
             EXPECT_EQ(n.value125, -7.0f);
             EXPECT_EQ(n.moveAnimSet, 44);
             EXPECT_TRUE(n.flag134);
             EXPECT_EQ(std::vector<int32_t>(n.values134, n.values134 + 4), (std::vector<int32_t>{-1, -1, 8, -1}));
             EXPECT_EQ(n.byte134, 3);
             EXPECT_EQ(n.value137, 1500);
             EXPECT_EQ(n.overlayIconId, 70000);
             EXPECT_EQ(n.value139, -1);
             EXPECT_EQ(n.value140, 17);
             EXPECT_TRUE(n.flag141 && n.flag143);
             EXPECT_EQ(n.value142, 900);
             EXPECT_EQ(std::vector<int32_t>(n.colourBlend, n.colourBlend + 4), (std::vector<int32_t>{1, 2, 3, 4}));
             EXPECT_EQ(Ints(n.idList160), (std::vector<int32_t>{31, 32}));
             EXPECT_EQ(n.size1Override, 1);
             EXPECT_EQ(n.pair164[0], 3);
             EXPECT_EQ(n.pair164[1], 4);
             EXPECT_EQ(n.value165, 6);
             EXPECT_EQ(n.value168, 7);
             EXPECT_FALSE(n.flag169);
             EXPECT_EQ(Ints(n.idSlots), (std::vector<int32_t>{-1, 60, -1, -1, -1, 65})) << "137 set slot 1 before 171";
             EXPECT_FALSE(n.flag178);
             EXPECT_EQ(n.value180, 60);
             EXPECT_EQ(n.pair181[0], 400);
             EXPECT_EQ(n.pair181[1], 9);
             EXPECT_TRUE(n.flag182);
             EXPECT_EQ(n.value184, 2) << "183 has no fields";
             ASSERT_TRUE(n.Params());
             ASSERT_EQ(n.Params()->Size(), 2u);
             EXPECT_EQ((*n.Params())[0].key, 3);
             EXPECT_EQ((*n.Params())[1].key, 5);
         }},
    };
    for (const OpcodeCase& c : cases) {
        SCOPED_TRACE(c.fixture);
        c.check(*Decode(c.fixture));
    }
}

TEST_F(NpcTypeTest, OptionsGiveTheAttackExamineAndFirstIndexesInTheListLanguage)
{
    struct Case {
        const char* fixture;
        int32_t language;
        int32_t attack, examine, first;
    };
    const Case cases[] = {
        {"npc_options", 0, 0, 1, 2},
        {"npc_options_de", 1, 0, 1, 2},
        {"npc_options", 1, 6, 5, 0},     // English texts are ordinary options in German
        {"npc_attack_twice", 0, 0, 5, 1}, // the second "Attack" counts as an ordinary option
        {"npc_options", 9, 0, 1, 2},     // outside the table: language 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " language " + std::to_string(c.language));
        bare.language = c.language;
        auto npc = Decode(c.fixture);
        EXPECT_EQ(npc->attackOptionIndex, c.attack);
        EXPECT_EQ(npc->examineOptionIndex, c.examine);
        EXPECT_EQ(npc->firstOptionIndex, c.first);
    }
    // The examine text of every language in option 5; languages 4 and 5 have none, and an
    // empty option is no examine option.
    const char* examine[] = {"Examine", "Untersuchen", "Examiner", "Examinar", "", "", "Examinar"};
    const char* attack[] = {"Attack", "Angreifen", "Attaquer", "Atacar", "", "", "Atacar"};
    for (int32_t lang = 0; lang < 7; ++lang) {
        bare.language = lang;
        auto npc = Decode("npc_00");
        EXPECT_EQ(npc->options[5].View(), examine[lang]) << lang;
        EXPECT_EQ(npc->examineOptionIndex, lang == 4 || lang == 5 ? 6 : 5) << lang;
        EXPECT_EQ(npc->attackOptionIndex, 6) << lang;
        EXPECT_STREQ(NpcType::AttackText(lang), attack[lang]);
    }
}

TEST_F(NpcTypeTest, OptionsFrom150ConsumeTheirTextAndStayEmptyWhenTheListFlagIsClear)
{
    auto off = Decode("npc_options_150", false);
    EXPECT_TRUE(off->options[0].Empty());
    EXPECT_TRUE(off->options[2].Empty());
    EXPECT_EQ(off->name.View(), "Guard");
    EXPECT_EQ(off->firstOptionIndex, 6);
    auto on = Decode("npc_options_150", true);
    EXPECT_EQ(on->options[0].View(), "Talk-to");
    EXPECT_EQ(on->options[2].View(), "Trade");
    EXPECT_EQ(on->firstOptionIndex, 0);
}

TEST_F(NpcTypeTest, AFileCutInsideAnOpcodeIsRefusedAndLogged)
{
    lists.push_back(bare.Npcs());
    NpcType npc(lists.back().get(), 41);
    const uint64_t errors = DefinitionDecodeErrorCount();
    EXPECT_EQ(test::DecodeFixture(npc, "npc_cut"), ArchiveStatus::Missing);
    EXPECT_EQ(DefinitionDecodeErrorCount(), errors + 1);
    EXPECT_EQ(LastDefinitionDecodeError().type, "NpcType");
    EXPECT_EQ(LastDefinitionDecodeError().id, 41);
    EXPECT_EQ(LastDefinitionDecodeError().offset, 0u) << "at opcode 1";
}

// Icon slots --------------------------------------------------------------------------------

std::vector<int32_t> Slots(const InlineIntVector<8>& v) { return Ints(v); }

TEST_F(NpcTypeTest, IconSlotsTakeWhatTheServerLeftEmptyFromTheDefinition)
{
    auto npc = Decode("npc_op102_icons");
    const int32_t ids[] = {7, -1};
    const int32_t frames[] = {2, -1};
    IconSlotSet set(ids, frames);
    EXPECT_FALSE(set.pendingDefaults);
    set.MergeNpcDefaults(*npc);
    EXPECT_EQ(Slots(set.setIds), (std::vector<int32_t>{7, 11}));
    EXPECT_EQ(Slots(set.frames), (std::vector<int32_t>{2, 1}));

    IconSlotSet fromNpc = IconSlotSet::FromNpc(*npc);
    EXPECT_EQ(Slots(fromNpc.setIds), (std::vector<int32_t>{10, 11, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Slots(fromNpc.frames), (std::vector<int32_t>{0, 1, -1, -1, -1, -1, -1, -1}));
}

TEST_F(NpcTypeTest, IconSlotsNeedAnIdAndAFrameInOneSlot)
{
    IconSlotSet set(false);
    EXPECT_FALSE(set.HasAnySlot());
    for (size_t i = 0; i < 8; ++i) set.SetSlot(i, int32_t(i) + 1, -1);
    EXPECT_FALSE(set.HasAnySlot()) << "ids without frames";
    set.SetSlot(6, 40, 3);
    EXPECT_TRUE(set.HasAnySlot());
    set.SetSlot(8, 1, 1);
    EXPECT_EQ(set.setIds.Size(), 8u) << "a slot past the set is not stored";
    // Only the first eight slots count.
    const int32_t ids[] = {-1, -1, -1, -1, -1, -1, -1, -1, 5};
    const int32_t frames[] = {-1, -1, -1, -1, -1, -1, -1, -1, 5};
    EXPECT_FALSE(IconSlotSet(ids, frames).HasAnySlot());
}

TEST_F(NpcTypeTest, IconSlotMergeAndApplyFollowThePendingFlag)
{
    auto plain = Decode("npc_00");
    auto icons = Decode("npc_op102_icons");
    // A finished set and an NPC without opcode 102: nothing changes.
    const int32_t ids[] = {4, -1, 6};
    const int32_t frames[] = {1, -1, 2};
    IconSlotSet done(ids, frames);
    done.MergeNpcDefaults(*plain);
    EXPECT_EQ(Slots(done.setIds), (std::vector<int32_t>{4, -1, 6}));
    EXPECT_EQ(Slots(done.frames), (std::vector<int32_t>{1, -1, 2}));
    EXPECT_FALSE(done.pendingDefaults);

    // Apply on a finished set replaces both lists, -1 entries included.
    const int32_t newIds[] = {-1, 9};
    const int32_t newFrames[] = {-1, 8};
    done.Apply(newIds, newFrames);
    EXPECT_EQ(Slots(done.setIds), (std::vector<int32_t>{-1, 9}));
    EXPECT_EQ(Slots(done.frames), (std::vector<int32_t>{-1, 8}));

    // A pending set fills only its empty slots, then is finished.
    IconSlotSet pending(true);
    pending.SetSlot(0, 3, 3);
    pending.Apply(newIds, newFrames);
    EXPECT_FALSE(pending.pendingDefaults);
    EXPECT_EQ(Slots(pending.setIds), (std::vector<int32_t>{3, 9, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Slots(pending.frames), (std::vector<int32_t>{3, 8, -1, -1, -1, -1, -1, -1}));

    // A pending set merged with an NPC without opcode 102: empty slots lose their frames.
    IconSlotSet waiting(true);
    waiting.frames[4] = 7;
    waiting.MergeNpcDefaults(*plain);
    EXPECT_FALSE(waiting.pendingDefaults);
    EXPECT_EQ(waiting.frames[4], -1);

    // With opcode 102 a pending set takes the defaults and stops pending.
    IconSlotSet merged(true);
    merged.MergeNpcDefaults(*icons);
    EXPECT_FALSE(merged.pendingDefaults);
    EXPECT_EQ(Slots(merged.setIds), (std::vector<int32_t>{10, 11, -1, -1, -1, -1, -1, -1}));
}

// Model customisation --------------------------------------------------------------------------

std::vector<float> Floats(const FloatVector& v) { return std::vector<float>(v.begin(), v.end()); }

TEST_F(NpcTypeTest, CustomisationFromAnNpcCopiesItsModelsAndReplaceLists)
{
    auto npc = Decode("npc_body3");
    ModelOverride body = ModelOverride::InitFromNpc(*npc, true);
    EXPECT_TRUE(body.body);
    EXPECT_EQ(body.kind, 0);
    EXPECT_EQ(Ints(body.models), (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(Floats(body.scales), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    ASSERT_EQ(body.rotations.Size(), 3u);
    ASSERT_EQ(body.translations.Size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(body.rotations[i], Float3{});
        EXPECT_EQ(body.translations[i], Float3{});
    }
    EXPECT_EQ(Ints(body.recolourReplacements), (std::vector<int32_t>{200, 201}));
    EXPECT_EQ(Ints(body.retextureReplacements), (std::vector<int32_t>{6}));
    EXPECT_EQ(body.stamp & 0xFFFFFFFFu, 0xFFFFFFFFu);

    ModelOverride head = ModelOverride::InitFromNpc(*npc, false);
    EXPECT_FALSE(head.body);
    EXPECT_EQ(Ints(head.models), (std::vector<int32_t>{20, 21}));
    EXPECT_EQ(head.scales.Size(), 0u) << "a head record keeps only its models";
    EXPECT_EQ(head.rotations.Size(), 0u);
}

TEST_F(NpcTypeTest, SetModelGrowsTheSlotsOfABodyRecordAndOnlyTheModelsOfAHeadRecord)
{
    auto npc = Decode("npc_repeat_list");
    IntVector two;
    two.PushBack(1);
    two.PushBack(2);
    ModelOverride body = ModelOverride::InitFromNpc(*Decode("npc_body3"), true);
    body.SetModel(2, 2, 1.0f, Float3{}, Float3{});
    ModelOverride fromTwo = ModelOverride::InitFromNpc(*npc, true);
    ASSERT_EQ(fromTwo.models.Size(), 1u);
    fromTwo.SetModel(1, 5, 1.0f, Float3{}, Float3{});
    fromTwo.SetModel(5, 99, 2.5f, Float3{1, 2, 3}, Float3{4, 5, 6});
    EXPECT_EQ(Ints(fromTwo.models), (std::vector<int32_t>{3, 5, -1, -1, -1, 99}));
    EXPECT_EQ(Floats(fromTwo.scales), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.5f}));
    ASSERT_EQ(fromTwo.rotations.Size(), 6u);
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(fromTwo.rotations[i], Float3{}) << i;
        EXPECT_EQ(fromTwo.translations[i], Float3{}) << i;
    }
    EXPECT_EQ(fromTwo.translations[5], (Float3{1, 2, 3}));
    EXPECT_EQ(fromTwo.rotations[5], (Float3{4, 5, 6}));

    ModelOverride head(std::move(two), Array<uint16_t>(), Array<uint16_t>());
    EXPECT_TRUE(two.Empty()) << "the head constructor takes the list over";
    head.SetModel(3, 7, 2.0f, Float3{1, 1, 1}, Float3{1, 1, 1});
    EXPECT_EQ(Ints(head.models), (std::vector<int32_t>{1, 2, -1, 7}));
    EXPECT_EQ(head.scales.Size(), 0u);
    EXPECT_EQ(head.translations.Size(), 0u);
    head.SetModel(-1, 8, 1.0f, Float3{}, Float3{});
    EXPECT_EQ(head.models.Size(), 4u) << "slot -1 writes nothing";
}

TEST_F(NpcTypeTest, SlotPairsGrowTheirTableAndRowWithMinusOne)
{
    ModelOverride record = ModelOverride::InitFromNpc(*Decode("npc_00"), true);
    record.SetSlotPairA(0, 2, 30, 40);
    ASSERT_EQ(record.retexturePairs.Size(), 1u);
    EXPECT_EQ(Ints(record.retexturePairs[0]), (std::vector<int32_t>{-1, -1, -1, -1, 30, 40}));
    EXPECT_EQ(record.recolourPairs.Size(), 0u) << "A is the retexture table";
    record.SetSlotPairB(2, 0, 5, 6);
    ASSERT_EQ(record.recolourPairs.Size(), 3u);
    EXPECT_EQ(record.recolourPairs[0].Size(), 0u) << "new rows are empty";
    EXPECT_EQ(Ints(record.recolourPairs[2]), (std::vector<int32_t>{5, 6}));
    record.SetSlotPairB(2, 0, 7, 8);
    EXPECT_EQ(Ints(record.recolourPairs[2]), (std::vector<int32_t>{7, 8})) << "a pair is overwritten in place";
}

TEST_F(NpcTypeTest, ReplacementSlotEditsGoThroughTheSlotMapAndStayInBounds)
{
    auto npc = Decode("npc_body3");  // recolour slot map 0, -1, 1; no retexture map
    ModelOverride record = ModelOverride::InitFromNpc(*npc, true);
    EXPECT_TRUE(record.SetRecolourSlot(*npc, 3, 555));  // map entry 2 is 1
    EXPECT_EQ(Ints(record.recolourReplacements), (std::vector<int32_t>{200, 555}));
    EXPECT_FALSE(record.SetRecolourSlot(*npc, 2, 1)) << "map entry 1 is -1";
    EXPECT_FALSE(record.SetRecolourSlot(*npc, 4, 1)) << "past the map";
    EXPECT_FALSE(record.SetRecolourSlot(*npc, 0, 1)) << "slot 0 has no entry";
    EXPECT_EQ(Ints(record.recolourReplacements), (std::vector<int32_t>{200, 555}));
    EXPECT_TRUE(record.SetRetextureSlot(*npc, 1, 77)) << "no map: slot k - 1";
    EXPECT_EQ(Ints(record.retextureReplacements), (std::vector<int32_t>{77}));
    EXPECT_FALSE(record.SetRetextureSlot(*npc, 2, 1)) << "past the replacements";
}

}  // namespace
}  // namespace mrv
