// The appearance state's edits: which change the looks (and drop the composed models), which
// leave them, the kit index table, the two slot overrides with their saved items, and indexes
// outside their ranges.
#include <gtest/gtest.h>

#include "client/config/records/DefaultsRecords.h"
#include "client/config/records/ObjType.h"
#include "client/definitionmodels/WornObjOverride.h"
#include "client/scene/entities/CharacterAppearanceModel.h"

namespace mrv {
namespace {

template <typename T>
void Fill(Array<T>& array, const std::vector<T>& values)
{
    (void)array.Resize(values.size(), kArrayReallocate);
    for (size_t i = 0; i < values.size(); ++i) array[i] = values[i];
}

class CharacterAppearanceEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fill(slotDefaults.slotKinds, std::vector<int32_t>(12, 0));
        // The first override takes slot 3 and hides slots 5 and 1; the second slot 7, hiding 2.
        slotDefaults.op3Value = 3;
        slotDefaults.op4Value = 7;
        Fill(slotDefaults.op5List, std::vector<int32_t>{5, 1});
        Fill(slotDefaults.op6List, std::vector<int32_t>{2});
        records.slotDefaults = &slotDefaults;
        appearance = CreateCharacterAppearanceModel(records, nullptr, nullptr);
        ObjType object(nullptr, 1);
        PacketT empty(1);
        customisation = std::make_shared<ItemCustomisation>(object, empty);
        std::vector<CharacterAppearanceModel::Slot> slots(12);
        slots[1].wornItemId = 11;
        slots[3].wornItemId = 33;
        slots[5].wornItemId = 55;
        slots[6].wornItemId = 66;
        std::vector<std::shared_ptr<ItemCustomisation>> customisations(12);
        customisations[3] = customisation;
        customisations[5] = customisation;
        std::array<uint8_t, 10> colours{};
        colours[2] = 4;
        appearance->SetAppearance(slots, customisations, colours, colours, 0, -1);
        releases = appearance->ModelReleases();
    }
    // Whether the composed models were dropped since the last call.
    bool Released()
    {
        const bool released = appearance->ModelReleases() != releases;
        releases = appearance->ModelReleases();
        return released;
    }

    BodySlotDefaults slotDefaults;
    AppearanceRecords records;
    std::shared_ptr<CharacterAppearanceModel> appearance;
    std::shared_ptr<ItemCustomisation> customisation;
    uint64_t releases = 0;
};

TEST_F(CharacterAppearanceEdits, ColoursBodyTypeAndOutOfRangeIndexes)
{
    EXPECT_EQ(appearance->weakSelf.lock(), appearance);
    EXPECT_EQ(appearance->slots.size(), 12u);
    EXPECT_EQ(appearance->partBuildValue, 64);
    appearance->SetColour(2, 4);
    EXPECT_FALSE(Released());
    appearance->SetColour(2, 5);
    EXPECT_TRUE(Released());
    EXPECT_EQ(appearance->colours[2], 5);
    appearance->SetSecondaryColour(9, 0);
    EXPECT_FALSE(Released());
    appearance->SetSecondaryColour(9, 7);
    EXPECT_TRUE(Released());
    appearance->SetBodyType(0);
    EXPECT_TRUE(Released());
    appearance->SetBodyType(0);
    EXPECT_TRUE(Released());
    // Out of range: colours 0..9, slots below 12, kit indexes 0..7.
    const auto before = appearance->slots;
    appearance->SetColour(10, 1);
    appearance->SetColour(-1, 1);
    appearance->SetSecondaryColour(10, 1);
    appearance->SetWornItem(12, 4);
    appearance->SetWornItem(-1, 4);
    appearance->SetKitPart(8, 4);
    appearance->SetKitPart(-1, 4);
    EXPECT_FALSE(Released());
    EXPECT_EQ(appearance->slots, before);
    // A kit table slot beyond a shorter slot list changes nothing either.
    Fill(slotDefaults.slotKinds, std::vector<int32_t>(9, 0));
    auto shortList = CreateCharacterAppearanceModel(records, nullptr, nullptr);
    const uint64_t shortReleases = shortList->ModelReleases();
    shortList->SetKitPart(1, 4);  // slot 11
    EXPECT_EQ(shortList->ModelReleases(), shortReleases);
    shortList->SetKitPart(0, 4);  // slot 8
    EXPECT_EQ(shortList->slots[8].kitPartId, 4);
}

TEST_F(CharacterAppearanceEdits, KitPartsAndWornItems)
{
    // The kit index table {8, 11, 4, 6, 9, 7, 10, 0}: index 1 edits slot 11, index 3 slot 6.
    appearance->SetKitPart(1, 20);
    EXPECT_EQ(appearance->slots[11].kitPartId, 20);
    EXPECT_TRUE(Released());
    appearance->SetKitPart(1, 20);
    EXPECT_FALSE(Released());
    // Over a worn item the kit part hides it; -1 shows the item again.
    appearance->SetKitPart(3, 21);
    EXPECT_TRUE(Released());
    EXPECT_EQ(appearance->slots[6], (CharacterAppearanceModel::Slot{21, 66}));
    appearance->SetKitPart(3, 21);  // the item is still there: not the same look
    EXPECT_TRUE(Released());
    appearance->SetKitPart(3, -1);
    EXPECT_EQ(appearance->slots[6], (CharacterAppearanceModel::Slot{-1, 66}));
    EXPECT_TRUE(Released());
    // -1 on an empty slot, or the same item without a kit part: nothing.
    appearance->SetWornItem(0, -1);
    appearance->SetWornItem(6, 66);
    EXPECT_FALSE(Released());
    appearance->SetWornItem(6, 67);
    EXPECT_TRUE(Released());
    appearance->SetKitPart(7, 30);  // slot 0
    appearance->SetWornItem(0, 5);
    EXPECT_EQ(appearance->slots[0], (CharacterAppearanceModel::Slot{30, 5}));
}

TEST_F(CharacterAppearanceEdits, SlotOverridesSaveAndPutBack)
{
    // No item (65535) on slot 7, which is empty: the slot stays, slot 2 has nothing to hide.
    EXPECT_FALSE(appearance->SetSlotOverride(1, 7, CharacterAppearanceModel::kNoItem));
    EXPECT_TRUE(appearance->slotOverrides[1].active);
    // On slot 3, with a customisation: its item stays -1 → none, the customisation goes and
    // the hidden slots 5 and 1 lose their items.
    EXPECT_TRUE(appearance->SetSlotOverride(0, 3, CharacterAppearanceModel::kNoItem));
    EXPECT_TRUE(Released());
    EXPECT_EQ(appearance->slots[3].wornItemId, -1);
    EXPECT_EQ(appearance->itemCustomisations[3], nullptr);
    EXPECT_EQ(appearance->slots[5].wornItemId, -1);
    EXPECT_EQ(appearance->slots[1].wornItemId, -1);
    ASSERT_EQ(appearance->slotOverrides[0].hidden.size(), 2u);
    EXPECT_EQ(appearance->slotOverrides[0].hidden[0].slot, 1u);  // sorted by slot
    EXPECT_EQ(appearance->slotOverrides[0].hidden[1].slot, 5u);
    // A second activation keeps what the first saved.
    EXPECT_TRUE(appearance->SetSlotOverride(0, 3, 90));
    EXPECT_EQ(appearance->slots[3].wornItemId, 90);
    EXPECT_EQ(appearance->slotOverrides[0].savedItemId, 33);
    EXPECT_EQ(appearance->slotOverrides[0].savedCustomisation, customisation);
    // Clearing puts every item and customisation back.
    EXPECT_TRUE(appearance->ReleaseOverride(1));
    EXPECT_TRUE(Released());
    EXPECT_EQ(appearance->slots[3].wornItemId, 33);
    EXPECT_EQ(appearance->itemCustomisations[3], customisation);
    EXPECT_EQ(appearance->slots[5].wornItemId, 55);
    EXPECT_EQ(appearance->itemCustomisations[5], customisation);
    EXPECT_EQ(appearance->slots[1].wornItemId, 11);
    EXPECT_FALSE(appearance->slotOverrides[0].active);
    EXPECT_FALSE(appearance->ReleaseOverride(1));
    // The sequence values: the second override is active (slot 7); -1 clears it.
    appearance->ApplySlotOverrides(-2, -1);
    EXPECT_FALSE(appearance->slotOverrides[1].active);
    appearance->ApplySlotOverrides(44, -2);
    EXPECT_TRUE(appearance->slotOverrides[0].active);
    EXPECT_EQ(appearance->slots[3].wornItemId, 44);
    appearance->ApplySlotOverrides(-1, -1);
    EXPECT_EQ(appearance->slots[3].wornItemId, 33);
    // A new appearance deactivates the overrides without putting anything back.
    appearance->SetSlotOverride(0, 3, 45);
    appearance->SetAppearance(appearance->slots, appearance->itemCustomisations, appearance->colours,
                              appearance->secondaryColours, 1, 12);
    EXPECT_FALSE(appearance->slotOverrides[0].active);
    EXPECT_EQ(appearance->slots[3].wornItemId, 45);
    EXPECT_EQ(appearance->npcTransformId, 12);
    EXPECT_EQ(appearance->bodyType, 1);
}

}  // namespace
}  // namespace mrv
