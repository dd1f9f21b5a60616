// Placement of material lists in texture atlases without a GPU: built-in reservations, slots,
// shared regions, reference counts and collection, roll-back, and per-thread capacity tests.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/BaseApp.h"
#include "client/renderer/materials/MaterialSet.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureAtlasSet.h"
#include "client/renderer/materials/TextureManager.h"
#include "core/thread/Thread.h"
#include "hal/render/OGL/device/DeferredRenderContext_OGL.h"

namespace mrv {
namespace {

MaterialRef Ref(int32_t material, std::initializer_list<std::pair<int32_t, int32_t>> textures)
{
    MaterialRef r;
    r.materialId = material;
    int i = 0;
    for (const auto& [id, size] : textures) {
        r.textures[i] = id;
        r.sizes[i] = size;
        ++i;
    }
    return r;
}

MaterialRefList List(std::initializer_list<MaterialRef> refs)
{
    MaterialRefList list;
    for (const MaterialRef& r : refs) list.Push(r);
    return list;
}

class AtlasPlacementTest : public ::testing::Test {
protected:
    // A set atlas of preset 0 (256 cells of 16 texels, border 2), without a GPU.
    std::unique_ptr<TextureAtlas> MakeSetAtlas()
    {
        return std::make_unique<TextureAtlas>(&manager, 0, TextureAtlasLayout::Preset(0), &AtlasKind::kValues[0],
                                              uint8_t(0));
    }
    TextureManager manager;
};

TEST_F(AtlasPlacementTest, AFreshAtlasHoldsTheBuiltInRegionsAndMaterials)
{
    auto atlas = MakeSetAtlas();
    EXPECT_EQ(atlas->UsedSlotCount(), 4);
    EXPECT_EQ(atlas->Regions().size(), 4u);
    EXPECT_EQ(atlas->Materials().size(), 4u);
    for (int32_t id = -1; id >= -4; --id) {
        const AtlasTextureRegion& r = atlas->Regions().at(id);
        EXPECT_EQ(r.x, (-id - 1) * 8) << id;
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.size, 64);
        EXPECT_EQ(atlas->Materials().at(id).slot, -id - 1);
        EXPECT_EQ(atlas->Grid().Cell(uint32_t(r.x + 7), 7).ownerId, id);
    }
    EXPECT_EQ(atlas->Materials().at(-2).textures[0], -4);
    ASSERT_TRUE(atlas->AddMaterials(List({Ref(10, {{100, 64}})})));
    EXPECT_EQ(atlas->Materials().at(10).slot, 4);
    uint16_t xy = 0;
    EXPECT_TRUE(atlas->GetSettingsSlotXY(10, xy));
    EXPECT_EQ(xy, 4);
    // The first free square of 64 texels follows the four built-in squares.
    EXPECT_EQ(atlas->Regions().at(100).x, 32);
    EXPECT_EQ(atlas->Regions().at(100).y, 0);
    EXPECT_FALSE(atlas->GetSettingsSlotXY(11, xy));
}

TEST_F(AtlasPlacementTest, The1341stMaterialFailsAndChangesNothing)
{
    auto atlas = MakeSetAtlas();
    for (int32_t m = 0; m < 1340; ++m) ASSERT_TRUE(atlas->AddMaterials(List({Ref(m, {})}))) << m;
    EXPECT_EQ(atlas->UsedSlotCount(), 1344);
    uint16_t xy = 0;
    ASSERT_TRUE(atlas->GetSettingsSlotXY(1339, xy));
    EXPECT_EQ(xy, 1343 % 42 + 256 * (1343 / 42));
    const size_t regions = atlas->Regions().size();
    std::vector<AtlasPlacement> records;
    EXPECT_FALSE(atlas->AllocateMaterials(&records, List({Ref(5000, {{200, 64}})})));
    EXPECT_FALSE(atlas->AddMaterials(List({Ref(5000, {{200, 64}})})));
    EXPECT_EQ(atlas->UsedSlotCount(), 1344);
    EXPECT_EQ(atlas->Regions().size(), regions);
    EXPECT_EQ(atlas->Materials().count(5000), 0u);
    // A resident material still answers with its record.
    records.clear();
    EXPECT_TRUE(atlas->AllocateMaterials(&records, List({Ref(7, {})})));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].x[0], -1);
}

TEST_F(AtlasPlacementTest, AFailedListIsRolledBack)
{
    auto atlas = MakeSetAtlas();
    // The second material's 8192-texel texture fits nowhere: the first's region goes too.
    EXPECT_FALSE(atlas->AddMaterials(List({Ref(1, {{100, 64}}), Ref(2, {{101, 8192}})})));
    EXPECT_EQ(atlas->Regions().size(), 4u);
    EXPECT_EQ(atlas->Materials().size(), 4u);
    EXPECT_EQ(atlas->UsedSlotCount(), 4);
    EXPECT_EQ(atlas->Grid().Cell(32, 0).size, 0);
    // The space is still found afterwards.
    ASSERT_TRUE(atlas->AddMaterials(List({Ref(1, {{100, 64}})})));
    EXPECT_EQ(atlas->Regions().at(100).x, 32);
}

TEST_F(AtlasPlacementTest, SharedRegionsReferenceCountsAndCollection)
{
    auto atlas = MakeSetAtlas();
    std::vector<AtlasPlacement> records;
    ASSERT_TRUE(atlas->AllocateMaterials(&records, List({Ref(1, {{100, 64}, {101, 32}}), Ref(2, {{100, 64}})})));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].newSize[0], 64);
    EXPECT_EQ(records[0].newSize[1], 32);
    EXPECT_EQ(records[1].newSize[0], 0);  // the region the first placed
    EXPECT_EQ(records[1].x[0], records[0].x[0]);
    EXPECT_EQ(records[1].x[1], -1);
    EXPECT_EQ(atlas->Regions().size(), 6u);

    for (int32_t m : {1, 2}) atlas->AddMaterialReference(m);
    EXPECT_EQ(atlas->Regions().at(100).refCount, 2);
    EXPECT_EQ(atlas->Regions().at(101).refCount, 1);
    atlas->AddMaterialReference(-1);  // built-ins are not counted
    EXPECT_EQ(atlas->Materials().at(-1).refCount, 0);

    // Releasing one of the two leaves the shared region; collection frees only what is unused.
    atlas->ReleaseMaterial(1);
    EXPECT_EQ(atlas->Materials().count(1), 1u) << "queued, not freed";
    atlas->CollectGarbage();
    EXPECT_EQ(atlas->Materials().count(1), 0u);
    EXPECT_EQ(atlas->Regions().count(101), 0u);
    EXPECT_EQ(atlas->Regions().count(100), 1u);
    EXPECT_EQ(atlas->UsedSlotCount(), 5);

    // A reference taken again before the collection keeps the material.
    atlas->ReleaseMaterial(2);
    atlas->AddMaterialReference(2);
    atlas->CollectGarbage();
    EXPECT_EQ(atlas->Materials().count(2), 1u);
    EXPECT_EQ(atlas->Regions().at(100).refCount, 1);
    // Unknown ids and counts already at 0 are ignored.
    atlas->ReleaseMaterial(77);
    atlas->ReleaseMaterial(2);
    atlas->ReleaseMaterial(2);
    atlas->CollectGarbage();
    EXPECT_EQ(atlas->Materials().count(2), 0u);
    EXPECT_EQ(atlas->Regions().count(100), 0u);
    EXPECT_EQ(atlas->UsedSlotCount(), 4);
    EXPECT_EQ(atlas->Grid().Cell(32, 0).size, 0);
}

TEST_F(AtlasPlacementTest, PerThreadCapacityTests)
{
    const TextureAtlasLayout layout = TextureAtlasLayout::Preset(0);
    TextureAtlas* atlas = TextureAtlas::GetThreadInstance(layout, &AtlasKind::kValues[0], 0);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas, TextureAtlas::GetThreadInstance(TextureAtlasLayout::Preset(3), &AtlasKind::kValues[0], 1));
    EXPECT_NE(atlas, TextureAtlas::GetThreadInstance(layout, &AtlasKind::kValues[1], 0));
    EXPECT_EQ(atlas->Index(), -1);
    EXPECT_EQ(atlas->FormatFlags() & TextureAtlas::kFormatSrgb, 0u);
    EXPECT_FALSE(atlas->TexturesExist());
    EXPECT_TRUE(atlas->AllocateMaterials(nullptr, List({Ref(1, {{100, 1024}})})));
    EXPECT_EQ(atlas->UsedSlotCount(), 5);

    // A list that does not fit empties the atlas, built-in reservations included.
    EXPECT_FALSE(atlas->AllocateMaterials(nullptr, List({Ref(2, {{101, 8192}})})));
    EXPECT_EQ(atlas->UsedSlotCount(), 0);
    EXPECT_TRUE(atlas->Regions().empty());
    EXPECT_TRUE(atlas->Materials().empty());
    EXPECT_EQ(atlas->Grid().Cell(0, 0).size, 0);
    // The next test starts from the empty atlas: 1,344 slots are free now.
    EXPECT_TRUE(atlas->AllocateMaterials(nullptr, List({Ref(3, {{102, 64}})})));
    EXPECT_EQ(atlas->Regions().at(102).x, 0);

    // Another thread has atlases of its own.
    TextureAtlas* other = nullptr;
    size_t otherUsed = 99;
    std::thread([&] {
        other = TextureAtlas::GetThreadInstance(layout, &AtlasKind::kValues[0], 0);
        otherUsed = size_t(other->UsedSlotCount());
    }).join();
    EXPECT_NE(other, atlas);
    EXPECT_EQ(otherUsed, 4u);
    EXPECT_EQ(atlas->UsedSlotCount(), 1);
}

// Preset 0: 256 cells of 16 texels, border 2, smallest texture 4 cells (64 texels). squares =
// 4096 / (largest + 64); the list fits when squares^2 exceeds 3 + its non-zero sizes.
TEST_F(AtlasPlacementTest, TheQuickFitEstimate)
{
    auto atlas = MakeSetAtlas();
    auto sized = [](size_t count, int32_t size, size_t perEntry) {
        MaterialRefList list;
        size_t left = count;
        for (int32_t id = 0; left > 0; ++id) {
            MaterialRef r;
            r.materialId = id;
            for (size_t k = 0; k < perEntry && left > 0; ++k, --left) r.sizes[k] = size;
            list.Push(r);
        }
        return list;
    };
    struct Case {
        const char* what;
        MaterialRefList list;
        bool fits;
    };
    Case cases[] = {
        {"empty list: 32^2 > 3", MaterialRefList(), true},
        {"256 texels: 12^2 = 3 + 141", sized(141, 256, 1), false},
        {"256 texels: 12^2 = 3 + 140 + 1", sized(140, 256, 1), true},
        {"64 texels: 32^2 = 3 + 1021", sized(1021, 64, 3), false},
        {"64 texels: 32^2 = 3 + 1020 + 1", sized(1020, 64, 3), true},
        {"1343 entries without textures", sized(0, 0, 1), true},
    };
    for (int32_t n = 0; n < 1343; ++n) cases[5].list.Push(Ref(n, {}));
    for (const Case& c : cases) EXPECT_EQ(atlas->EstimateFit(c.list), c.fits) << c.what;
    MaterialRefList tooMany = sized(0, 0, 1);
    for (int32_t n = 0; n < 1344; ++n) tooMany.Push(Ref(n, {}));
    EXPECT_FALSE(atlas->EstimateFit(tooMany));
}

// Builds on several workers ask for the layouts at once: one choice, the same row for all.
TEST_F(AtlasPlacementTest, TheLayoutIsChosenOnceForEveryThread)
{
    TextureAtlasSet& set = manager.AtlasSet();
    const TextureAtlasLayout* rows[8] = {};
    int32_t cells[8] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            rows[i] = set.GetLayoutPresets();
            cells[i] = rows[i][TextureAtlasLayout::kActive].m_cellsPerRow;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(rows[i], rows[0]);
        EXPECT_EQ(cells[i], TextureAtlasLayout::Preset(0).m_cellsPerRow) << "no device: the smallest preset";
    }
    EXPECT_EQ(set.GetLayoutPresets()[3].m_cellsPerRow, TextureAtlasLayout::Preset(3).m_cellsPerRow);
}

struct QueueApp final : BaseApp {
    void OnFrame() override {}
};

TEST_F(AtlasPlacementTest, TheLastDropOffTheMainThreadReleasesOnTheMainThread)
{
    SetMainThread(true);
    QueueApp app;
    SetRenderHALApplication(&app);
    std::shared_ptr<MaterialSet> set =
        MaterialSet::Create(manager.AtlasSet(), &AtlasKind::kValues[0], List({Ref(3, {{100, 64}})}));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->Atlas(), nullptr);
    std::shared_ptr<TextureAtlas> atlas = set->Atlas();
    EXPECT_EQ(atlas->Materials().at(3).refCount, 1);
    EXPECT_FALSE(set->IsReady()) << "its texture has no image";

    std::thread([moved = std::move(set)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(atlas->Materials().at(3).refCount, 1) << "not released off the main thread";
    app.ProcessMainThreadTasks();
    EXPECT_EQ(atlas->Materials().at(3).refCount, 0);
    atlas->CollectGarbage();
    EXPECT_EQ(atlas->Materials().count(3), 0u);

    // On the main thread the last drop releases at once.
    auto again = MaterialSet::Create(manager.AtlasSet(), &AtlasKind::kValues[0], List({Ref(4, {})}));
    EXPECT_TRUE(again->IsReady());
    EXPECT_EQ(again->Atlas(), atlas);
    again.reset();
    EXPECT_EQ(atlas->Materials().at(4).refCount, 0);
    SetRenderHALApplication(nullptr);
    // An empty list makes no set; the default set holds the empty reference.
    EXPECT_EQ(MaterialSet::Create(manager.AtlasSet(), &AtlasKind::kValues[0], MaterialRefList()), nullptr);
    auto fallback = MaterialSet::CreateDefault(manager.AtlasSet(), &AtlasKind::kValues[0]);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->Refs()[0].materialId, -1);
    EXPECT_TRUE(fallback->IsReady());
}

}  // namespace
}  // namespace mrv
