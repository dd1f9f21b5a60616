// The values a new record of every list type holds before any opcode: each type's record made as
// its list makes it, then given a file holding only the terminating 0.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/SharedRecord.h"
#include "client/config/records/BodyKitType.h"
#include "client/config/records/CursorType.h"
#include "client/config/records/DbRecords.h"
#include "client/config/records/EffectAnimType.h"
#include "client/config/records/EnumType.h"
#include "client/config/records/EnvironmentTypes.h"
#include "client/config/records/GroundTypes.h"
#include "client/config/records/InventoryType.h"
#include "client/config/records/LabelMaskType.h"
#include "client/config/records/LightAnimType.h"
#include "client/config/records/MapElementType.h"
#include "client/config/records/MoveAnimSetType.h"
#include "client/config/records/OverheadBarType.h"
#include "client/config/records/OverheadMarkerType.h"
#include "client/config/records/ParamType.h"
#include "client/config/records/QuestType.h"
#include "client/config/records/RequirementListType.h"
#include "client/config/records/SkyBoxType.h"
#include "client/config/records/VarBitType.h"
#include "client/config/records/tests/RecordTestSupport.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

constexpr int32_t kId = 5;

// A record of T made the way the lists make theirs, given the terminator-only file.
template <typename T>
std::shared_ptr<T> Decoded()
{
    std::shared_ptr<T> record = MakeSharedRecord<T>(nullptr, kId);
    EXPECT_EQ(record->Id(), kId);
    EXPECT_EQ(test::DecodeFixture(*record, "only_terminator"), ArchiveStatus::Ready);
    return record;
}

struct Row {
    const char* type;
    std::function<void()> check;
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"ParamType",
         [] {
             auto r = Decoded<ParamType>();
             EXPECT_EQ(r->valueType, nullptr);
             EXPECT_EQ(r->defaultInt, 0);
             EXPECT_EQ(r->defaultString, "");
             EXPECT_TRUE(r->removable) << "the flag op 4 clears";
         }},
        {"DbRowType",
         [] {
             auto r = Decoded<DbRowType>();
             EXPECT_TRUE(r->columnValues.empty());
             EXPECT_EQ(r->tableId, 0) << "op 4";
         }},
        {"DbTableType", [] { EXPECT_TRUE(Decoded<DbTableType>()->columnTypes.empty()); }},
        {"InventoryType",
         [] {
             auto r = Decoded<InventoryType>();
             EXPECT_EQ(r->slotCount, 0);
             EXPECT_EQ(r->stock.Count(), 0u);
             EXPECT_EQ(r->stock.BucketCount(), 1u);
         }},
        {"VarBitType",
         [] {
             auto r = Decoded<VarBitType>();
             EXPECT_EQ(r->Base(), nullptr);
             EXPECT_EQ(r->LowBit(), 0);
             EXPECT_EQ(r->HighBit(), 0);
         }},
        {"MoveAnimSetType",
         [] {
             auto r = Decoded<MoveAnimSetType>();
             for (int32_t id : {r->primaryAnimation, r->op1SecondAnimation, r->op38Animation, r->op39Animation,
                                r->op40Animation, r->op41Animation, r->op42Animation, r->op43Id, r->op44Id,
                                r->op45Value, r->op50Animation, r->op51Animation}) {
                 EXPECT_EQ(id, -1);
             }
             for (int32_t id : r->animationGroupA) EXPECT_EQ(id, -1) << "ops 2 to 9, 46 to 49";
             for (int32_t id : r->animationGroupB) EXPECT_EQ(id, -1) << "ops 2 to 9, 46 to 49";
             EXPECT_EQ(r->op26Values[0], 0);
             EXPECT_EQ(r->op26Values[1], 0);
             EXPECT_EQ(r->op54Values[0], 0);
             EXPECT_EQ(r->op54Values[1], 0);
             EXPECT_TRUE(r->animations.empty());
             EXPECT_TRUE(r->weights.empty());
             EXPECT_TRUE(r->successors.empty());
             EXPECT_TRUE(r->op53Flag);
         }},
        {"GroundTextureType",
         [] {
             auto r = Decoded<GroundTextureType>();
             EXPECT_EQ(r->colour, 0);
             EXPECT_EQ(r->textureId, -1);
             EXPECT_FLOAT_EQ(r->textureScale, 1.0f);
             EXPECT_TRUE(r->flag4);
             EXPECT_TRUE(r->fixedFlag);
         }},
        {"GroundColourType",
         [] {
             auto r = Decoded<GroundColourType>();
             EXPECT_EQ(r->colour, 0u);
             EXPECT_EQ(r->textureId, -1);
             EXPECT_FLOAT_EQ(r->textureScale, 1.0f);
             EXPECT_EQ(r->secondColour, 0u);
             EXPECT_EQ(r->value11, 8);
             EXPECT_FALSE(r->flag12);
             EXPECT_TRUE(r->flag10);
             EXPECT_TRUE(r->fixedFlag);
             EXPECT_EQ(r->rawColour, 0);
             EXPECT_EQ(r->value14, 64);
             EXPECT_EQ(r->value16, 255);
             EXPECT_EQ(r->value20, 63);
             EXPECT_FALSE(r->flag21);
             EXPECT_EQ(r->value22, 64);
         }},
        {"OverheadMarkerType",
         [] {
             auto r = Decoded<OverheadMarkerType>();
             EXPECT_EQ(r->fontId, -1);
             EXPECT_EQ(r->textColour, 0xFFFFFF);
             EXPECT_FALSE(r->colourSet);
             for (int32_t id : {r->leftSprite, r->middleSprite, r->iconSprite, r->rightSprite}) EXPECT_EQ(id, -1);
             EXPECT_EQ(r->horizontalDrift, 0);
             EXPECT_EQ(r->verticalDrift, 0);
             EXPECT_EQ(r->textTemplate, "");
             EXPECT_EQ(r->duration, 70);
             EXPECT_EQ(r->fadeStart, -1);
             EXPECT_EQ(r->slotPolicy, -1);
             EXPECT_EQ(r->textOffset, 0);
             EXPECT_EQ(r->horizontalOffset, 0);
             EXPECT_EQ(r->verticalOffset, 0);
             EXPECT_TRUE(r->transformIds.empty());
             EXPECT_EQ(r->transformVarBitId, -1);
             EXPECT_EQ(r->transformVarId, -1);
             EXPECT_EQ(r->valueMultiplier, 1);
             EXPECT_EQ(r->valueDivisor, 1);
         }},
        {"OverheadBarType",
         [] {
             auto r = Decoded<OverheadBarType>();
             EXPECT_EQ(r->slotPriority, 255);
             EXPECT_EQ(r->value3, 255);
             EXPECT_EQ(r->fadeStart, -1);
             EXPECT_EQ(r->fillStep, 1);
             EXPECT_EQ(r->fadeEnd, 70) << "op 5";
             for (int32_t id : {r->fillSprite0, r->backgroundSprite0, r->fillSprite1, r->backgroundSprite1,
                                r->fillSprite2, r->backgroundSprite2}) {
                 EXPECT_EQ(id, -1);
             }
         }},
        {"BodyKitType",
         [] {
             auto r = Decoded<BodyKitType>();
             EXPECT_EQ(r->bodySlot, -1);
             EXPECT_TRUE(r->bodyModelIds.empty());
             EXPECT_TRUE(r->recolourIndices.empty());
             EXPECT_TRUE(r->retextureIndices.empty());
             ASSERT_EQ(r->headModelIds.size(), 5u);
             for (int32_t id : r->headModelIds) EXPECT_EQ(id, -1);
             EXPECT_FALSE(r->flag);
         }},
        {"MapElementType",
         [] {
             auto r = Decoded<MapElementType>();
             EXPECT_EQ(r->spriteId, -1);
             EXPECT_EQ(r->alternateSpriteId, -1);
             EXPECT_EQ(r->text, "");
             EXPECT_EQ(r->optionTargetText, "");
             for (const std::string& option : r->options) EXPECT_EQ(option, "");
             EXPECT_EQ(r->alternateTextColour, 0xFFFFFFFFu) << "op 5: -1";
             EXPECT_EQ(r->textSize, 0);
             EXPECT_EQ(r->labelBackgroundColour, 0u);
             EXPECT_EQ(r->labelOutlineColour, 0u);
             EXPECT_TRUE(r->shownOnWorldMap);
             EXPECT_FALSE(r->shownOnOverview);
             EXPECT_TRUE(r->auxFlag);
             for (int32_t v : {r->auxId, r->conditionMin, r->conditionMax, r->varBitId, r->varId, r->secondMin,
                               r->secondMax, r->secondVarBitId, r->secondVarId, r->category, r->secondarySpriteId,
                               r->overviewIconSize}) {
                 EXPECT_EQ(v, -1);
             }
             EXPECT_TRUE(r->transforms.empty());
             EXPECT_EQ(r->Shape(), nullptr);
             EXPECT_TRUE(r->listed);
             EXPECT_EQ(r->auxPoint[0], 0);
             EXPECT_EQ(r->auxPoint[1], 0);
             EXPECT_EQ(r->horizontalAlign, 1);
             EXPECT_EQ(r->verticalAlign, 1);
         }},
        {"MapSpriteType",
         [] {
             auto r = Decoded<MapSpriteType>();
             EXPECT_EQ(r->tintColour, 0);
             EXPECT_FALSE(r->scaleToLocSize);
             EXPECT_FALSE(r->preferModelOnOverview);
         }},
        {"QuestType",
         [] {
             auto r = Decoded<QuestType>();
             EXPECT_EQ(r->name, "");
             EXPECT_EQ(r->secondName, "");
             EXPECT_EQ(r->varProgress.Count(), 0u);
             EXPECT_EQ(r->varBitProgress.Count(), 0u);
             EXPECT_EQ(r->positions.Count(), 0u);
             EXPECT_EQ(r->prerequisiteQuests.Count(), 0u);
             EXPECT_EQ(r->statRequirements.Count(), 0u);
             EXPECT_EQ(r->varRequirements.Count(), 0u);
             EXPECT_EQ(r->varBitRequirements.Count(), 0u);
             EXPECT_EQ(r->auxId, -1) << "op 5";
             EXPECT_EQ(r->scriptValueA, 0);
             EXPECT_EQ(r->scriptValueB, 0);
             EXPECT_FALSE(r->scriptFlag);
             EXPECT_EQ(r->points, 0);
             EXPECT_EQ(r->position.level, -1);
             EXPECT_EQ(r->position.x, 0);
             EXPECT_EQ(r->position.z, 0);
             EXPECT_EQ(r->linkedId, -1) << "op 17";
         }},
        {"LabelMaskType",
         [] {
             auto r = Decoded<LabelMaskType>();
             EXPECT_EQ(r->labelFlags.Count(), 0u);
             EXPECT_FALSE(r->hasLabels);
         }},
        {"LightAnimType",
         [] {
             auto r = Decoded<LightAnimType>();
             EXPECT_EQ(r->waveform, 0);
             EXPECT_EQ(r->speed, 2048) << "op 2";
             EXPECT_EQ(r->amplitude, 2048) << "op 3";
             EXPECT_EQ(r->offset, 0) << "op 4";
             EXPECT_EQ(std::bit_cast<uint32_t>(r->value5), 0x41700000u);
             EXPECT_EQ(std::bit_cast<uint32_t>(r->value6), 0x40600000u);
             EXPECT_EQ(std::bit_cast<uint32_t>(r->value7), 0u);
         }},
        {"SkyBoxType",
         [] {
             auto r = Decoded<SkyBoxType>();
             EXPECT_EQ(r->value1, -1);
             EXPECT_EQ(r->ids2.Count(), 0u);
             EXPECT_EQ(r->value3, -1);
             EXPECT_EQ(r->value4, 0);
             EXPECT_EQ(r->modelId, -1);
             EXPECT_EQ(r->materialId, -1);
         }},
        {"EnvironmentType",
         [] {
             auto r = Decoded<EnvironmentType>();
             // In field order: ops 1, 29, 2, 3, 30, 4, 21, 22, 23, 24, 9, 10, 5, 18, 19, 20, 6, 7, 7, 8,
             // 16, 11, 13, 17, 12, 14, 15, 28, 25, 26, 27.
             const std::vector<int32_t> ints = {r->idA,    r->idB,    r->idC,    r->idD,
                                                r->valueA, r->idE,    r->idF,    r->colour,
                                                r->pairFirst, r->pairSecond, r->valueB, r->valueC,
                                                r->valueD, r->valueE, r->valueF, int32_t(r->wordA),
                                                r->valueG, int32_t(r->wordB), r->signedValue, r->valueH};
             EXPECT_EQ(ints, (std::vector<int32_t>{-1, -1, -1, -1, 0, -1, -1, 0xFFFFFF, 0, 0, 0, 1, 0, 128, 256,
                                                   1365822685, 32, -253, 0, 800}));
             const std::vector<float> floats = {r->scaleA,  r->scaleB,  r->factorA, r->percentA,
                                                r->scaleC,  r->scaleD,  r->eighthA, r->eighthB,
                                                r->scaleE,  r->scaleF,  r->vector[0], r->vector[1],
                                                r->vector[2]};
             EXPECT_EQ(floats, (std::vector<float>{1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.7f, 0.9f, 0.9f, 0.17f, 0.5f,
                                                   0.0f, 0.0f, 0.0f}));
         }},
        {"CursorType",
         [] {
             auto r = Decoded<CursorType>();
             EXPECT_EQ(r->spriteId, -1);
             EXPECT_EQ(r->hotSpotX, 0);
             EXPECT_EQ(r->hotSpotY, 0);
         }},
        {"EnvironmentPlacementType",
         [] {
             auto r = Decoded<EnvironmentPlacementType>();
             EXPECT_EQ(r->zoneKey, 0u);
             EXPECT_TRUE(r->zoneReferences.empty());
             EXPECT_TRUE(r->squareCopies.empty());
             EXPECT_TRUE(r->touchedSquares.empty());
         }},
        {"EnumType",
         [] {
             auto r = Decoded<EnumType>();
             EXPECT_EQ(r->keyType, nullptr);
             EXPECT_EQ(r->valueType, nullptr);
             EXPECT_EQ(r->integerDefault.AsInt(), 0);
             EXPECT_EQ(r->stringDefault.AsString(), "");
             EXPECT_EQ(r->integerDefault.Kind(), GetIntValueKind());
             EXPECT_EQ(r->stringDefault.Kind(), GetStringValueKind());
             EXPECT_EQ(r->entryCount, 0);
             EXPECT_EQ(r->entries.Count(), 0u);
             EXPECT_EQ(r->entries.BucketCount(), 1u);
             EXPECT_TRUE(r->denseValues.empty());
         }},
        {"EffectAnimType",
         [] {
             auto r = Decoded<EffectAnimType>();
             EXPECT_EQ(r->modelId, -1) << "op 1";
             EXPECT_EQ(r->animationId, -1) << "op 2";
             EXPECT_FLOAT_EQ(r->resizeHorizontal, 1.0f);
             EXPECT_FLOAT_EQ(r->resizeVertical, 1.0f);
             EXPECT_FLOAT_EQ(r->rotation, 0.0f);
             EXPECT_EQ(r->lightness, 64) << "op 7";
             EXPECT_FALSE(r->playsOnce) << "op 10";
             EXPECT_EQ(r->groundFitMode, 0);
             EXPECT_TRUE(r->visibleInSpecialViews) << "op 46";
         }},
        {"ParamSetType", [] { EXPECT_EQ(Decoded<ParamSetType>()->Params(), nullptr); }},
        {"RequirementListType",
         [] {
             // The decode's last step works out the counts of ops 29 to 31 from the (empty) lists,
             // so those are read from a record just made.
             const auto fresh = MakeSharedRecord<RequirementListType>(nullptr, kId);
             auto r = Decoded<RequirementListType>();
             EXPECT_EQ(r->name, "");
             EXPECT_EQ(r->description, "");
             for (int32_t v : {r->category, r->id4, r->releaseDay, r->subcategory, r->value26, r->trackedKind,
                               r->trackedStep, r->trackedIndex}) {
                 EXPECT_EQ(v, -1) << "ops 3, 4, 6, 16, 26, 32";
             }
             EXPECT_EQ(fresh->requiredGroupCount, -1) << "op 29";
             EXPECT_EQ(fresh->requiredStepCount, -1) << "op 31";
             EXPECT_EQ(r->points, 0) << "op 5";
             EXPECT_EQ(r->value18, 0);
             EXPECT_FALSE(r->disabled) << "op 17";
             EXPECT_FALSE(r->flag27);
             EXPECT_TRUE(r->flag19);
             EXPECT_TRUE(r->texts.empty());
             for (const auto& groups : r->prerequisites) EXPECT_TRUE(groups.empty());
             for (const auto& entries : r->steps) EXPECT_EQ(entries.Count(), 0u);
             EXPECT_EQ(r->groupRequiredCounts.Count(), 0u) << "op 28";
             EXPECT_EQ(fresh->stepRequiredCounts.Count(), 0u) << "op 30";
             EXPECT_EQ(fresh->stepEntryCounts.Count(), 0u);
         }},
    };
    return rows;
}

TEST(InitialValues, ATerminatorOnlyFileLeavesEveryTypesInitialValues)
{
    CreateValueKinds();
    EXPECT_EQ(test::ReadFixture("only_terminator"), (std::vector<uint8_t>{0x00}));
    ASSERT_EQ(Rows().size(), 24u);
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.type);
        row.check();
    }
    DestroyValueKinds();
}

}  // namespace
}  // namespace mrv
