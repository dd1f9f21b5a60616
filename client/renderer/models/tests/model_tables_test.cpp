// Tables against spine_expected.py: the default irradiance terms, material entries over the
// texture quality, slot stamping and key order; and the material sets of model copies.
#include <gtest/gtest.h>

#include <cmath>

#include "ModelTestSupport.h"

namespace mrv {
namespace {

#include "spine_expected.inc"

// Runs the material and lighting helpers of Model over tables from an included file and compares
// the results entry by entry. Each test builds its own records, pieces or groups, makes one call
// and reads the outcome, with no GL context involved. The last test needs no table: it follows the
// use count of one shared material set through the three copy modes.
TEST(ModelTables, DefaultIrradianceMatchesThePackingTable)
{
    Model model;
    // The 28 terms are read as one flat run from the first element, so the rows of terms have to
    // lie next to each other without padding.
    const float* terms = &model.irradiance.terms[0][0];
    for (int i = 0; i < 28; ++i) {
        // The tolerance scales with the expected term, so a term expected to be 0 must match
        // exactly.
        EXPECT_LE(std::fabs(terms[i] - kDefaultIrradiance[i]), 1e-7f * std::fabs(kDefaultIrradiance[i])) << i;
    }
    Model source;
    // A value unlike the default, so a copy that took over the source's terms would show 5 here.
    source.irradiance.terms[0][0] = 5.0f;
    Model copy(source, ModelCopyMode::Shared);
    EXPECT_EQ(copy.irradiance.terms[0][0], kDefaultIrradiance[0]) << "copies start with the default terms";
}

TEST(ModelTables, AppendMaterialEntry)
{
    for (const MaterialEntryCase& c : kMaterialEntryCases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " layered " << int(c.layered) << " keep "
                                        << int(c.keep) << " alpha " << int(c.alpha) << " T " << int(c.t1)
                                        << int(c.t2) << int(c.t3));
        MaterialRecord record;
        record.valid = 1;
        record.id = c.id;
        record.twoLevel = c.layered;
        record.flags136[3] = c.keep;
        record.alphaMode = &MaterialAlphaMode::kValues[c.alpha];
        record.hasTexture0 = c.t1;
        record.texture1A = c.t2;
        record.texture1B = c.t3;
        // Textures and sizes are the same in every case, so a difference between entries comes
        // from the id, the flags, the alpha mode or the quality.
        record.texture0 = kTex0;
        record.texture1 = kTex1;
        record.textureSize = kTexSize;
        record.textureA = kTexA;
        record.textureB = kTexB;
        record.textureC = kTexC;
        record.sizeA = kSizeA;
        record.sizeB = kSizeB;
        record.sizeC = kSizeC;
        MaterialRefList list;
        AppendMaterialEntry(list, record, c.quality);
        ASSERT_EQ(list.Size(), 1u);
        const MaterialEntry& e = list[0];
        EXPECT_EQ(e.materialId, c.id);
        EXPECT_EQ(e.sync, 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(e.textures[i], c.textures[i]) << i;
            EXPECT_EQ(e.sizes[i], c.sizes[i]) << i;
        }
    }
}

TEST(ModelTables, StampMaterialSlotsAndKeyOrder)
{
    Model model;
    ModelPiece piece(&model, 3);
    BillboardGeometry& g = *piece.geometry;
    g.vertices.resize(8);
    // Slots start at 0xFFFF, which tells a vertex that was left alone from one stamped with slot
    // 0.
    for (BillboardVertex& v : g.vertices) v.SetSlot(0xFFFF);
    g.indices.assign(std::begin(kStampIndices), std::end(kStampIndices));
    for (const auto& group : kStampGroups) {
        FaceGroup f;
        f.materialIndex = group[0];
        f.lodRange[0] = {uint32_t(group[1]), uint32_t(group[2])};
        piece.faceGroups.push_back(f);
    }
    std::map<int32_t, uint16_t> slots;
    for (const auto& entry : kStampMap) slots[entry[0]] = uint16_t(entry[1]);
    piece.StampMaterialSlots(slots);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(g.vertices[i].Slot(), kStampExpected[i]) << i;
        // For example, slot 0x0129 would give slotX 0x29, which is 41.
        EXPECT_EQ(g.vertices[i].slotX, kStampExpected[i] & 0xFF) << "slot X is the low byte";
    }

    std::vector<FaceGroup> groups;
    for (const auto& k : kKeyGroups) {
        FaceGroup f;
        f.materialIndex = k[0];
        f.secondKey = k[1];
        groups.push_back(f);
    }
    MaterialKeyList keys;
    CollectFaceGroupMaterialKeys(groups.data(), groups.data() + groups.size(), keys);
    // The count is asserted first, because the loop below indexes both lists with it. Comparing by
    // position also checks the order of the keys.
    ASSERT_EQ(keys.Size(), std::size(kKeysExpected));
    for (size_t i = 0; i < keys.Size(); ++i) EXPECT_EQ(keys[i], kKeysExpected[i]) << i;
}

TEST(ModelTables, CopiesAndMaterialSets)
{
    Model source;
    test::BuildTestModel(source);
    MaterialRefList refs;
    auto set = std::make_shared<MaterialSet>(nullptr, refs, false);
    source.materialSets.PushBack(set);
    // A null entry after the real one: the source has two entries, and a copy that keeps its sets
    // must end up with one.
    source.materialSets.PushBack(nullptr);
    MaterialRecord record;
    AppendMaterialEntry(source.parts[0]->materials, record, 2);
    AppendMaterialEntry(source.pieces[0]->materials, record, 2);
    for (ModelCopyMode mode : {ModelCopyMode::Deep, ModelCopyMode::DeepWithoutMaterialSets, ModelCopyMode::Shared}) {
        SCOPED_TRACE(int(mode));
        // The count is taken before the copy exists. The local pointer and the source hold the
        // set, so it is 2 on each pass, and 3 while a copy that keeps the sets is alive.
        const long uses = set.use_count();
        Model copy(source, mode);
        if (mode == ModelCopyMode::DeepWithoutMaterialSets) {
            EXPECT_TRUE(copy.materialSets.Empty());
            EXPECT_EQ(set.use_count(), uses);
        } else {
            ASSERT_EQ(copy.materialSets.Size(), 1u) << "the empty entry is skipped";
            EXPECT_EQ(copy.materialSets[0], set);
            EXPECT_EQ(set.use_count(), uses + 1);
        }
        // The source's part and piece each got an entry above, so an empty list here means that no
        // copy mode carries these entries over.
        EXPECT_TRUE(copy.parts[0]->materials.Empty());
        EXPECT_TRUE(copy.pieces[0]->materials.Empty());
    }
    EXPECT_EQ(set.use_count(), 2);
    // The model's own list is passed as the source. Clearing first would leave 0 entries and
    // skipping the null would leave 1, so a size of 2 shows the list is left as it was.
    source.CopyMaterialSets(source.materialSets);
    EXPECT_EQ(source.materialSets.Size(), 2u);
}

}  // namespace
}  // namespace mrv
