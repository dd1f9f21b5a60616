// The values a new record of every list type holds before any opcode: a file holding only the
// terminating 0, from the record packer, at id 5 of each type's group, packed by the content
// packer, served by the loopback content server and decoded through the type's own list.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/config/ArchiveStoreSource.h"
#include "client/config/DefinitionTable.h"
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
#include "client/config/tests/PackedArchives.h"
#include "client/content/tests/StoreWithWorker.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using namespace test;

// Builds a small content set in which the records of 24 list types hold nothing but a terminator,
// serves it, and checks what each type's list answers for this id. Manifest describes the set, and
// SetUp starts the server, the store and the source and waits for the archive indexes. Each row
// then creates its list through Served or Keep, which tick the store until the record is settled,
// and compares its fields. The lists point at the fixture's language, source and archives, so
// TearDown drops them first. A new type needs an entry in Ordinals, a row, and both counts of 24
// raised.
constexpr int32_t kId = 5;

// The archive of a type ordinal's records.
uint32_t ArchiveOfOrdinal(int32_t ordinal)
{
    // Most types live in archive 2, in the group numbered like their ordinal; the four cases have
    // an archive of their own. An archive added here must also be added to the loop in SetUp, or
    // its index is not waited for.
    switch (ordinal) {
    case 8: return 17;
    case 13: return 21;
    case 26: return 22;
    case 85: return 57;
    default: return 2;
    }
}
const std::vector<int32_t>& Ordinals()
{
    // Built once on first use and returned by reference. Twenty of the entries fall to archive 2
    // and four to other archives; the order follows the rows below, though nothing depends on it.
    static const std::vector<int32_t> ordinals = {11, 41, 40, 5,  69, 32, 1,  4,  46, 72, 3, 36,
                                                  34, 35, 77, 31, 29, 76, 33, 83, 8,  13, 26, 85};
    return ordinals;
}

// Ids 0 to 5 of each type's group (group 0 of the archives with a shift) the terminator alone.
std::string Manifest()
{
    // A file's position in the list is its id, so reaching id 5 takes six entries.
    const std::vector<std::string> files(size_t(kId) + 1, "only_terminator");
    std::vector<std::string> archive2;
    // Every piece starts with its own comma because it is appended after archive 2; with no pieces
    // the JSON would still be valid.
    std::string others;
    for (int32_t ordinal : Ordinals()) {
        const uint32_t archive = ArchiveOfOrdinal(ordinal);
        if (archive == 2) {
            // Group 77 for ordinal 77, for example, whereas the other archives put their files in
            // group 0.
            archive2.push_back(FixtureGroup(uint32_t(ordinal), files));
        } else {
            others += ", " + ArchiveJson(archive, {FixtureGroup(0, files)});
        }
    }
    // The count has to lie above the highest archive number used, which is 57.
    return "{\"archiveCount\": 61, \"archives\": [" + ArchiveJson(2, archive2) + others + "]}";
}

// Served, Keep and Context are public because the rows call them from lambdas outside the class.
class InitialValues : public PackedManifestTest<Manifest> {
public:
    // The record of id 5 as the list of L at ordinal answers it; the list stays for the test.
    template <typename L>
    typename L::Ref Served(int32_t ordinal)
    {
        // Fits lists whose constructor takes a context, a location, a caching mode and a size; a
        // list with another constructor is built by the row and handed to Keep.
        return Keep(std::make_unique<L>(Context(ordinal), GetTypeLocation(ordinal), CachingMode::Cache, 16));
    }
    // Takes ownership of the list, asks it for the record until the answer is no longer pending,
    // and returns a reference of its own to that record.
    template <typename L>
    typename L::Ref Keep(std::unique_ptr<L> list)
    {
        // Taken before the move. Moving a unique_ptr leaves the list where it is, so this
        // reference stays good, also when the vector grows later.
        L& kept = *list;
        m_lists.push_back(std::move(list));
        // Starting at Pending keeps the loop going until a real answer arrives; a record that
        // cannot be had ends it too, and the check after it then fails.
        const ArchiveStatus* status = ArchiveStatus::Pending;
        typename L::Ref record;
        EXPECT_TRUE(harness->TickUntil([&] {
            // Get hands out a pointer to the list's reference, which is copied here so that the
            // result does not depend on that slot.
            record = *kept.Get(kId, &status);
            return status != ArchiveStatus::Pending;
        }));
        EXPECT_EQ(status, ArchiveStatus::Ready);
        EXPECT_NE(record, nullptr);
        // The checks above do not stop the function, so a null record must be skipped before its
        // id is read.
        if (record != nullptr) {
            // The files of ids 0 to 5 are identical, so the id is the only proof that the right
            // one was answered.
            EXPECT_EQ(record->Id(), kId);
        }
        return record;
    }
    // Hands out addresses of this fixture's members and no manager. Lists built from it must be
    // gone before the source and the harness are.
    TypeListContext Context(int32_t ordinal)
    {
        return TypeListContext{nullptr, &language, source.get(), harness->archives->Get(ArchiveOfOrdinal(ordinal))};
    }

protected:
    // The order follows the dependencies: the harness needs a running server, the source needs the
    // harness's store, and the index requests need both.
    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty());
        ASSERT_TRUE(server.Start({}, s_root));
        harness = std::make_unique<StoreWithWorker>(server);
        source = std::make_unique<ArchiveStoreSource>(*harness->store);
        // These are exactly the archives ArchiveOfOrdinal can return.
        for (uint32_t archive : {2u, 17u, 21u, 22u, 57u}) {
            const ArchiveInfo& info = *harness->archives->Get(archive);
            // The request is repeated on each tick until the index is in. Lists are created only
            // later, so they find their index ready.
            ASSERT_TRUE(harness->TickUntil([&] { return source->RequestIndex(info) == ArchiveStatus::Ready; }))
                << archive;
        }
        // The enum row compares its defaults with the integer and string kinds, so the kinds must
        // exist before a record is decoded.
        CreateValueKinds();
    }
    void TearDown() override
    {
        // The cached records go before the value kinds their values refer to, and the lists before
        // the source and archives they point at.
        m_lists.clear();
        DestroyValueKinds();
        // The source was built on the harness's store, so it is released before the harness.
        source.reset();
        harness.reset();
    }

    int32_t language = 0;
    // Declared before the harness, so that it is destroyed after the harness that uses it.
    ContentServerProcess server;
    std::unique_ptr<StoreWithWorker> harness;
    std::unique_ptr<ArchiveStoreSource> source;
    // Lists of different types share one vector through their base class and stay alive until
    // TearDown.
    std::vector<std::unique_ptr<TypeList>> m_lists;
};

// One list type: a name for failure messages and a check that receives the running fixture.
struct Row {
    const char* type;
    std::function<void(InitialValues&)> check;
};

const std::vector<Row>& Rows()
{
    static const std::vector<Row> rows = {
        {"ParamType",
         [](InitialValues& t) {
             auto r = t.Served<ParamTypeList>(11);
             EXPECT_EQ(r->valueType, nullptr);
             EXPECT_EQ(r->defaultInt, 0);
             EXPECT_EQ(r->defaultString, "");
             EXPECT_TRUE(r->removable) << "the flag op 4 clears";
         }},
        {"DbRowType",
         [](InitialValues& t) {
             auto r = t.Served<DbRowTypeList>(41);
             EXPECT_TRUE(r->columnValues.empty());
             EXPECT_EQ(r->tableId, 0) << "op 4";
         }},
        {"DbTableType", [](InitialValues& t) { EXPECT_TRUE(t.Served<DbTableTypeList>(40)->columnTypes.empty()); }},
        {"InventoryType",
         [](InitialValues& t) {
             auto r = t.Served<InventoryTypeList>(5);
             EXPECT_EQ(r->slotCount, 0);
             EXPECT_EQ(r->stock.Count(), 0u);
             // An empty table still has one bucket, so the bucket count is not 0 along with the
             // entry count.
             EXPECT_EQ(r->stock.BucketCount(), 1u);
         }},
        {"VarBitType",
         [](InitialValues& t) {
             // This list takes no location but has a fourth argument, given as null here, so it
             // goes through Keep directly.
             auto r = t.Keep(std::make_unique<VarBitTypeList>(t.Context(69), CachingMode::Cache, 16, nullptr));
             EXPECT_EQ(r->Base(), nullptr);
             EXPECT_EQ(r->LowBit(), 0);
             EXPECT_EQ(r->HighBit(), 0);
         }},
        {"MoveAnimSetType",
         [](InitialValues& t) {
             auto r = t.Served<MoveAnimSetTypeList>(32);
             // Single ids start at -1, meaning that an id of 0 stays distinct from no id.
             for (int32_t id : {r->primaryAnimation, r->op1SecondAnimation, r->op38Animation, r->op39Animation,
                                r->op40Animation, r->op41Animation, r->op42Animation, r->op43Id, r->op44Id,
                                r->op45Value, r->op50Animation, r->op51Animation}) {
                 EXPECT_EQ(id, -1);
             }
             for (int32_t id : r->animationGroupA) EXPECT_EQ(id, -1) << "ops 2 to 9, 46 to 49";
             for (int32_t id : r->animationGroupB) EXPECT_EQ(id, -1) << "ops 2 to 9, 46 to 49";
             // The value pairs start at 0, unlike the ids above.
             EXPECT_EQ(r->op26Values[0], 0);
             EXPECT_EQ(r->op26Values[1], 0);
             EXPECT_EQ(r->op54Values[0], 0);
             EXPECT_EQ(r->op54Values[1], 0);
             EXPECT_TRUE(r->animations.empty());
             EXPECT_TRUE(r->weights.empty());
             EXPECT_TRUE(r->successors.empty());
             // Starts true, so a record zeroed as a whole would be wrong.
             EXPECT_TRUE(r->op53Flag);
         }},
        {"GroundTextureType",
         [](InitialValues& t) {
             auto r = t.Served<GroundTextureTypeList>(1);
             EXPECT_EQ(r->colour, 0);
             EXPECT_EQ(r->textureId, -1);
             // A scale of 1 leaves a size as it is; 0 would collapse it.
             EXPECT_FLOAT_EQ(r->textureScale, 1.0f);
             EXPECT_TRUE(r->flag4);
             EXPECT_TRUE(r->fixedFlag);
         }},
        {"GroundColourType",
         [](InitialValues& t) {
             auto r = t.Served<GroundColourTypeList>(4);
             EXPECT_EQ(r->colour, 0u);
             EXPECT_EQ(r->textureId, -1);
             EXPECT_FLOAT_EQ(r->textureScale, 1.0f);
             EXPECT_EQ(r->secondColour, 0u);
             // Several plain numbers do not start at 0: 8 here, then 64, 255, 63 and 64 below.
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
         [](InitialValues& t) {
             auto r = t.Served<OverheadMarkerTypeList>(46);
             EXPECT_EQ(r->fontId, -1);
             EXPECT_EQ(r->textColour, 0xFFFFFF);
             EXPECT_FALSE(r->colourSet);
             for (int32_t id : {r->leftSprite, r->middleSprite, r->iconSprite, r->rightSprite}) EXPECT_EQ(id, -1);
             EXPECT_EQ(r->horizontalDrift, 0);
             EXPECT_EQ(r->verticalDrift, 0);
             EXPECT_EQ(r->textTemplate, "");
             // Here 70 is the start value, while fadeStart next to it starts at -1.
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
             // Multiplying by 1 and dividing by 1 leaves a value unchanged, and a divisor of 0
             // could not be divided by.
             EXPECT_EQ(r->valueDivisor, 1);
         }},
        {"OverheadBarType",
         [](InitialValues& t) {
             auto r = t.Served<OverheadBarTypeList>(72);
             // This and value3 start at 255, the top of the byte range, not at 0 or -1.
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
         [](InitialValues& t) {
             auto r = t.Served<BodyKitTypeList>(3);
             EXPECT_EQ(r->bodySlot, -1);
             EXPECT_TRUE(r->bodyModelIds.empty());
             EXPECT_TRUE(r->recolourIndices.empty());
             EXPECT_TRUE(r->retextureIndices.empty());
             // The head models have five places from the start, each -1, while the body models
             // start as an empty list. A wrong size returns from this lambda only, and the test
             // goes on with the next row.
             ASSERT_EQ(r->headModelIds.size(), 5u);
             for (int32_t id : r->headModelIds) EXPECT_EQ(id, -1);
             EXPECT_FALSE(r->flag);
         }},
        {"MapElementType",
         [](InitialValues& t) {
             auto r = t.Served<MapElementTypeList>(36);
             EXPECT_EQ(r->spriteId, -1);
             EXPECT_EQ(r->alternateSpriteId, -1);
             EXPECT_EQ(r->text, "");
             EXPECT_EQ(r->optionTargetText, "");
             for (const std::string& option : r->options) EXPECT_EQ(option, "");
             // The field is unsigned, so -1 reads as all bits set; the two label colours below
             // start at 0 instead.
             EXPECT_EQ(r->alternateTextColour, 0xFFFFFFFFu) << "op 5: -1";
             EXPECT_EQ(r->textSize, 0);
             EXPECT_EQ(r->labelBackgroundColour, 0u);
             EXPECT_EQ(r->labelOutlineColour, 0u);
             // The three flags do not agree: the first and third start true, the second false.
             EXPECT_TRUE(r->shownOnWorldMap);
             EXPECT_FALSE(r->shownOnOverview);
             EXPECT_TRUE(r->auxFlag);
             // Limits, variable ids and sprite ids share one start value, so they are checked in
             // one loop.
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
             // Both alignments start at 1, not at 0.
             EXPECT_EQ(r->horizontalAlign, 1);
             EXPECT_EQ(r->verticalAlign, 1);
         }},
        {"MapSpriteType",
         [](InitialValues& t) {
             auto r = t.Served<MapSpriteTypeList>(34);
             EXPECT_EQ(r->tintColour, 0);
             EXPECT_FALSE(r->scaleToLocSize);
             EXPECT_FALSE(r->preferModelOnOverview);
         }},
        {"QuestType",
         [](InitialValues& t) {
             auto r = t.Served<QuestTypeList>(35);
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
             // Only the level starts at -1. With x and z at 0, those two alone cannot show that no
             // position was read.
             EXPECT_EQ(r->position.level, -1);
             EXPECT_EQ(r->position.x, 0);
             EXPECT_EQ(r->position.z, 0);
             EXPECT_EQ(r->linkedId, -1) << "op 17";
         }},
        {"LabelMaskType",
         [](InitialValues& t) {
             auto r = t.Served<LabelMaskTypeList>(77);
             // The array stays empty until an opcode needs it, so the count is 0 and not 800.
             EXPECT_EQ(r->labelFlags.Count(), 0u);
             EXPECT_FALSE(r->hasLabels);
         }},
        {"LightAnimType",
         [](InitialValues& t) {
             auto r = t.Served<LightAnimTypeList>(31);
             EXPECT_EQ(r->waveform, 0);
             EXPECT_EQ(r->speed, 2048) << "op 2";
             EXPECT_EQ(r->amplitude, 2048) << "op 3";
             EXPECT_EQ(r->offset, 0) << "op 4";
             // Comparing bits makes the check exact: 0x41700000 is 15.0 and 0x40600000 on the next
             // line is 3.5.
             EXPECT_EQ(std::bit_cast<uint32_t>(r->value5), 0x41700000u);
             EXPECT_EQ(std::bit_cast<uint32_t>(r->value6), 0x40600000u);
             // All bits clear means positive zero; negative zero would pass a plain float
             // comparison but not this one.
             EXPECT_EQ(std::bit_cast<uint32_t>(r->value7), 0u);
         }},
        {"SkyBoxType",
         [](InitialValues& t) {
             auto r = t.Served<SkyBoxTypeList>(29);
             EXPECT_EQ(r->value1, -1);
             // The id list starts empty, while the single ids and values around it start at -1 or
             // 0.
             EXPECT_EQ(r->ids2.Count(), 0u);
             EXPECT_EQ(r->value3, -1);
             EXPECT_EQ(r->value4, 0);
             EXPECT_EQ(r->modelId, -1);
             EXPECT_EQ(r->materialId, -1);
         }},
        {"EnvironmentType",
         [](InitialValues& t) {
             auto r = t.Served<EnvironmentTypeList>(76);
             // In field order: ops 1, 29, 2, 3, 30, 4, 21, 22, 23, 24, 9, 10, 5, 18, 19, 20, 6, 7, 7, 8,
             // 16, 11, 13, 17, 12, 14, 15, 28, 25, 26, 27.
             const std::vector<int32_t> ints = {r->idA,    r->idB,    r->idC,    r->idD,
                                                r->valueA, r->idE,    r->idF,    r->colour,
                                                r->pairFirst, r->pairSecond, r->valueB, r->valueC,
                                                r->valueD, r->valueE, r->valueF, int32_t(r->wordA),
                                                r->valueG, int32_t(r->wordB), r->signedValue, r->valueH};
             // Matched by position with the fields above. The two words are cast to signed to fit
             // the vector: 0x5168CCDD becomes 1365822685 and 0xFFFFFF03 becomes -253.
             EXPECT_EQ(ints, (std::vector<int32_t>{-1, -1, -1, -1, 0, -1, -1, 0xFFFFFF, 0, 0, 0, 1, 0, 128, 256,
                                                   1365822685, 32, -253, 0, 800}));
             const std::vector<float> floats = {r->scaleA,  r->scaleB,  r->factorA, r->percentA,
                                                r->scaleC,  r->scaleD,  r->eighthA, r->eighthB,
                                                r->scaleE,  r->scaleF,  r->vector[0], r->vector[1],
                                                r->vector[2]};
             // Vector equality compares floats exactly, so the literals need their f suffix to be
             // the same values the record holds.
             EXPECT_EQ(floats, (std::vector<float>{1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.7f, 0.9f, 0.9f, 0.17f, 0.5f,
                                                   0.0f, 0.0f, 0.0f}));
         }},
        {"CursorType",
         [](InitialValues& t) {
             auto r = t.Served<CursorTypeList>(33);
             EXPECT_EQ(r->spriteId, -1);
             EXPECT_EQ(r->hotSpotX, 0);
             EXPECT_EQ(r->hotSpotY, 0);
         }},
        {"EnvironmentPlacementType",
         [](InitialValues& t) {
             // The constructor takes neither a location nor a size, so the list is built here and
             // passed to Keep.
             auto r = t.Keep(std::make_unique<EnvironmentPlacementTypeList>(t.Context(83), CachingMode::Cache));
             EXPECT_EQ(r->zoneKey, 0u);
             EXPECT_TRUE(r->zoneReferences.empty());
             EXPECT_TRUE(r->squareCopies.empty());
             EXPECT_TRUE(r->touchedSquares.empty());
         }},
        {"EnumType",
         [](InitialValues& t) {
             auto r = t.Served<EnumTypeList>(8);
             EXPECT_EQ(r->keyType, nullptr);
             EXPECT_EQ(r->valueType, nullptr);
             EXPECT_EQ(r->integerDefault.AsInt(), 0);
             EXPECT_EQ(r->stringDefault.AsString(), "");
             // Both defaults carry a kind from the start although keyType and valueType are null,
             // so reading either one as its own type works before any opcode.
             EXPECT_EQ(r->integerDefault.Kind(), GetIntValueKind());
             EXPECT_EQ(r->stringDefault.Kind(), GetStringValueKind());
             EXPECT_EQ(r->entryCount, 0);
             EXPECT_EQ(r->entries.Count(), 0u);
             // The same rule as for the inventory's stock: no entries, one bucket.
             EXPECT_EQ(r->entries.BucketCount(), 1u);
             EXPECT_TRUE(r->denseValues.empty());
         }},
        {"EffectAnimType",
         [](InitialValues& t) {
             auto r = t.Served<EffectAnimTypeList>(13);
             EXPECT_EQ(r->modelId, -1) << "op 1";
             EXPECT_EQ(r->animationId, -1) << "op 2";
             // Both resize factors start at 1, which leaves the model's size alone.
             EXPECT_FLOAT_EQ(r->resizeHorizontal, 1.0f);
             EXPECT_FLOAT_EQ(r->resizeVertical, 1.0f);
             EXPECT_FLOAT_EQ(r->rotation, 0.0f);
             EXPECT_EQ(r->lightness, 64) << "op 7";
             EXPECT_FALSE(r->playsOnce) << "op 10";
             EXPECT_EQ(r->groundFitMode, 0);
             EXPECT_TRUE(r->visibleInSpecialViews) << "op 46";
         }},
        {"ParamSetType", [](InitialValues& t) { EXPECT_EQ(t.Served<ParamSetTypeList>(26)->Params(), nullptr); }},
        {"RequirementListType",
         [](InitialValues& t) {
             // The decode's last step works out the counts of ops 29 to 31 from the (empty) lists,
             // so those are read from a record just made.
             const auto fresh = MakeSharedRecord<RequirementListType>(nullptr, kId);
             auto r = t.Served<RequirementListTypeList>(85);
             EXPECT_EQ(r->name, "");
             EXPECT_EQ(r->description, "");
             for (int32_t v : {r->category, r->id4, r->releaseDay, r->subcategory, r->value26, r->trackedKind,
                               r->trackedStep, r->trackedIndex}) {
                 EXPECT_EQ(v, -1) << "ops 3, 4, 6, 16, 26, 32";
             }
             // Read from the undecoded record: -1 is the start value, which the decode would
             // already have replaced.
             EXPECT_EQ(fresh->requiredGroupCount, -1) << "op 29";
             EXPECT_EQ(fresh->requiredStepCount, -1) << "op 31";
             EXPECT_EQ(r->points, 0) << "op 5";
             EXPECT_EQ(r->value18, 0);
             EXPECT_FALSE(r->disabled) << "op 17";
             EXPECT_FALSE(r->flag27);
             EXPECT_TRUE(r->flag19);
             EXPECT_TRUE(r->texts.empty());
             // The outer containers may have places from the start; what matters is that each
             // inner list is empty.
             for (const auto& groups : r->prerequisites) EXPECT_TRUE(groups.empty());
             for (const auto& entries : r->steps) EXPECT_EQ(entries.Count(), 0u);
             // Taken from the served record, since op 28 is not among the counts the last decode
             // step works out.
             EXPECT_EQ(r->groupRequiredCounts.Count(), 0u) << "op 28";
             EXPECT_EQ(fresh->stepRequiredCounts.Count(), 0u) << "op 30";
             EXPECT_EQ(fresh->stepEntryCounts.Count(), 0u);
         }},
    };
    return rows;
}

TEST_F(InitialValues, ATerminatorOnlyFileLeavesEveryTypesInitialValues)
{
    // Pins the fixture down to its single byte first; with any further bytes the rows would be
    // checking decoded values and not initial ones.
    EXPECT_EQ(ReadFixture("only_terminator"), (std::vector<uint8_t>{0x00}));
    ASSERT_EQ(Rows().size(), 24u);
    for (const Row& row : Rows()) {
        // The lambdas' failures carry no type name of their own, so the trace adds it.
        SCOPED_TRACE(row.type);
        row.check(*this);
    }
    // Each row keeps exactly one list, so another total means that a row created none or more than
    // one.
    EXPECT_EQ(m_lists.size(), 24u);
}

}  // namespace
}  // namespace mrv
