// Render-piece building without a GPU: material sets in the texture manager's set atlases (one
// for all, or one per piece and rendered part), settings slots written into the vertices,
// colours kept or recomputed, the distinct material indices, and sets adopted from source models.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "ModelTestSupport.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/materials/TextureAtlasSet.h"
#include "client/renderer/materials/TextureManager.h"

namespace mrv {
namespace {

const AtlasKind* const kFirstAtlas = &AtlasKind::kValues[0];

// Records 0 to 199, each valid and single-texture with T1 set (so each takes a settings slot).
class ModelRenderPieces : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.Records().resize(200);
        for (int32_t n = 0; n < 200; ++n) {
            MaterialRecord& r = table.Records()[size_t(n)];
            r.valid = 1;
            r.id = n;
            r.hasTexture0 = 1;
        }
        table.Default().valid = 1;
        manager.SetMaterialTable(&table);
        context.atlases = &manager.AtlasSet();
    }

    // A set of materials first..last, taking their slots in the shared atlas.
    std::shared_ptr<MaterialSet> Filler(int32_t first, int32_t last)
    {
        std::vector<int32_t> ids;
        for (int32_t n = first; n <= last; ++n) ids.push_back(n);
        std::shared_ptr<MaterialSet> set;
        Model::CreateMaterialSet(set, manager.AtlasSet(), kFirstAtlas, ids, 0);
        return set;
    }

    // Each test's builds run on a thread of their own: its per-thread atlas starts empty.
    template <class F>
    void OnFreshThread(F&& f)
    {
        std::thread worker(std::forward<F>(f));
        worker.join();
    }

    static uint16_t VertexSlot(const ModelPart& part, size_t v)
    {
        const ModelPartVertex& r = part.geometry->vertices[v];
        return uint16_t(r.materialSlot[0] | (r.materialSlot[1] << 8));
    }

    uint16_t AtlasSlot(const MaterialSet& set, int32_t material) const
    {
        uint16_t xy = 0xFFFF;
        EXPECT_TRUE(set.Atlas()->GetSettingsSlotXY(material, xy)) << material;
        return xy;
    }

    static std::vector<int32_t> Ids(const MaterialSet& set)
    {
        std::vector<int32_t> ids;
        for (const MaterialRef& r : set.Refs().Refs()) ids.push_back(r.materialId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    MaterialTable table;
    TextureManager manager;
    MaterialContext context;
};

void SetMaterial(ModelPart& part, int32_t material)
{
    for (FaceGroup& g : part.faceGroups) g.materialIndex = material;
}

TEST_F(ModelRenderPieces, OneSetWhenTheMaterialsFitAndSlotCodesInTheVertices)
{
    // Slots 0-3 are the built-in materials; fillers take 4-40, so the next material gets 41.
    auto first = Filler(100, 136);
    ASSERT_NE(first, nullptr);
    OnFreshThread([&] {
        Model a;
        test::AddPart(a, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        SetMaterial(*a.parts[0], 7);
        a.ApplyMaterials(table);
        a.BuildRenderPieces(table, context, true);
        EXPECT_EQ(a.buildState, ModelBuildState::RenderPiecesBuilt);
        ASSERT_EQ(a.materialSets.Size(), 1u);
        EXPECT_EQ(Ids(*a.materialSets[0]), std::vector<int32_t>{7});
        EXPECT_EQ(AtlasSlot(*a.materialSets[0], 7), 0x0029);
        for (size_t v = 0; v < 3; ++v) EXPECT_EQ(VertexSlot(*a.parts[0], v), 0x0029);  // slot 41: column 41, row 0
    });
    auto second = Filler(137, 179);  // slots 42-84
    OnFreshThread([&] {
        Model b;
        test::AddPart(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        SetMaterial(*b.parts[0], 8);
        b.ApplyMaterials(table);
        b.BuildRenderPieces(table, context, true);
        ASSERT_EQ(b.materialSets.Size(), 1u);
        for (size_t v = 0; v < 3; ++v) EXPECT_EQ(VertexSlot(*b.parts[0], v), 0x0201);  // slot 85: column 1, row 2
    });
}

TEST_F(ModelRenderPieces, MaterialsWithoutTexturesTakeNoSlotAndColoursFollowTheFlag)
{
    MaterialRecord& layeredNone = table.Records()[10];
    layeredNone.twoLevel = 1;
    MaterialRecord& singleNone = table.Records()[11];
    singleNone.hasTexture0 = 0;
    MaterialRecord& layeredB = table.Records()[12];
    layeredB.twoLevel = 1;
    layeredB.textureB = 5;
    OnFreshThread([&] {
        Model m;
        for (int32_t material : {10, 11, 12}) {
            test::AddPart(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
            SetMaterial(*m.parts.back(), material);
        }
        m.ApplyMaterials(table);
        for (PartHandle<ModelPart>& part : m.parts) {
            for (ModelPartVertex& v : part->geometry->vertices) v.colour[0] = v.colour[1] = v.colour[2] = 0xAB;
        }
        m.BuildRenderPieces(table, context, false);
        ASSERT_EQ(m.materialSets.Size(), 1u);
        const MaterialSet& set = *m.materialSets[0];
        // Every material has an atlas slot; only the one that names a texture writes it.
        EXPECT_NE(AtlasSlot(set, 10), 0);
        EXPECT_NE(AtlasSlot(set, 11), 0);
        EXPECT_EQ(VertexSlot(*m.parts[0], 0), 0);
        EXPECT_EQ(VertexSlot(*m.parts[1], 0), 0);
        EXPECT_EQ(VertexSlot(*m.parts[2], 0), AtlasSlot(set, 12));
        EXPECT_NE(VertexSlot(*m.parts[2], 0), 0);
        // Colours untouched without recomputing, recomputed with it.
        for (PartHandle<ModelPart>& part : m.parts) {
            for (const ModelPartVertex& v : part->geometry->vertices) EXPECT_EQ(v.colour[0], 0xAB);
        }
        m.BuildRenderPieces(table, context, true);
        EXPECT_NE(m.parts[0]->geometry->vertices[0].colour[0], 0xAB);
    });
}

TEST_F(ModelRenderPieces, MaterialsThatDoNotFitGetOneSetPerPieceThenPerRenderedPart)
{
    OnFreshThread([&] {
        Model m;
        test::AddPiece(m, {test::Billboard(0, 0, 0, 1, 1), test::Billboard(1, 0, 0, 1, 1),
                           test::Billboard(1, 1, 0, 1, 1), test::Billboard(0, 1, 0, 1, 1)});  // keys 5, 6
        test::AddPart(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});  // material 3
        test::AddPart(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});  // never drawn, no groups
        m.parts[1]->geometry->notRendered = 1;
        m.parts[1]->faceGroups.clear();
        test::AddPart(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});  // drawn, no groups
        m.parts[2]->faceGroups.clear();
        test::AddPart(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        SetMaterial(*m.parts[3], 4);
        m.ApplyMaterials(table);
        // More materials than the estimate takes and than the atlas has slots for.
        for (int32_t n = 0; n < 1400; ++n) {
            MaterialRef ref;
            ref.materialId = 1000 + n;
            m.parts[0]->materials.Push(ref);
        }
        m.BuildRenderPieces(table, context, true);
        ASSERT_EQ(m.materialSets.Size(), 4u);
        ASSERT_NE(m.materialSets[0], nullptr);
        EXPECT_EQ(Ids(*m.materialSets[0]), (std::vector<int32_t>{5, 6}));
        ASSERT_NE(m.materialSets[1], nullptr);
        EXPECT_EQ(Ids(*m.materialSets[1]), std::vector<int32_t>{3});
        EXPECT_EQ(m.materialSets[2], nullptr);  // the rendered part without groups keeps its place
        ASSERT_NE(m.materialSets[3], nullptr);
        EXPECT_EQ(Ids(*m.materialSets[3]), std::vector<int32_t>{4});
        EXPECT_EQ(VertexSlot(*m.parts[0], 0), AtlasSlot(*m.materialSets[1], 3));
        EXPECT_EQ(VertexSlot(*m.parts[3], 0), AtlasSlot(*m.materialSets[3], 4));
        EXPECT_EQ(m.pieces[0]->geometry->vertices[0].Slot(), AtlasSlot(*m.materialSets[0], 5));

        // The hand-out follows the same order: the part without groups gets nothing.
        m.BindMaterialSets();
        EXPECT_EQ(m.pieces[0]->drawState.atlasBinding, m.materialSets[0]);
        EXPECT_EQ(m.parts[0]->drawState.modelResource, m.materialSets[1]);
        EXPECT_EQ(m.parts[1]->drawState.modelResource, nullptr);
        EXPECT_EQ(m.parts[2]->drawState.modelResource, nullptr);
        EXPECT_EQ(m.parts[3]->drawState.modelResource, m.materialSets[3]);

        // Rebuilding releases the earlier sets first.
        std::weak_ptr<MaterialSet> old = m.materialSets[1];
        m.parts[1]->drawState.modelResource.reset();
        m.parts[0]->drawState.modelResource.reset();
        m.BuildRenderPieces(table, context, true);
        EXPECT_TRUE(old.expired());
    });
}

TEST_F(ModelRenderPieces, DistinctMaterialIndicesAndTheEmptyModel)
{
    Model m;
    test::AddPiece(m, {test::Billboard(0, 0, 0, 1, 1)});
    m.pieces[0]->faceGroups.push_back(m.pieces[0]->faceGroups[0]);
    m.pieces[0]->faceGroups[1].materialIndex = -1;
    m.pieces[0]->faceGroups[1].secondKey = 3;
    test::AddPart(m, {{0, 0, 0}});
    test::AddPart(m, {{0, 0, 0}});
    SetMaterial(*m.parts[1], 40);
    std::vector<int32_t> indices;
    m.CollectMaterialIndices(indices);
    EXPECT_EQ(indices, (std::vector<int32_t>{-1, 3, 5, 6, 40}));

    OnFreshThread([&] {
        Model empty;
        empty.BuildRenderPieces(table, context, true);
        EXPECT_EQ(empty.materialSets.Size(), 0u);
        EXPECT_EQ(empty.buildState, ModelBuildState::RenderPiecesBuilt);
    });
}

TEST_F(ModelRenderPieces, AdoptedSetsMergeTheSourcesThatShareAnAtlas)
{
    auto setA = Filler(1, 2);
    auto setB = Filler(2, 3);
    ASSERT_EQ(setA->Atlas(), setB->Atlas());
    auto unplaced = std::make_shared<MaterialSet>(nullptr, MaterialRefList(), false);
    Model a, b, none, empty;
    a.materialSets.PushBack(setA);
    b.materialSets.PushBack(setB);
    none.materialSets.PushBack(unplaced);
    const std::map<int32_t, const Model*> sources = {{41, &a}, {42, &b}, {43, &none}, {44, &empty}};
    const auto& atlasMaterials = setA->Atlas()->Materials();
    const int32_t uses3 = atlasMaterials.at(3).refCount;

    Model merged;
    merged.materialSets.PushBack(setB);
    merged.materialSets.PushBack(setB);
    merged.sourceModelIds = {99, 44, 41, 43, 42};
    merged.AdoptSourceTextureSets(&sources, nullptr);
    ASSERT_EQ(merged.materialSets.Size(), 1u);
    EXPECT_EQ(merged.materialSets[0], setA);  // the first source's own set, now with its merges
    EXPECT_EQ(Ids(*setA), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(atlasMaterials.at(3).refCount, uses3 + 1);

    // A first set without an atlas takes the next placed one's atlas and list.
    auto bare = std::make_shared<MaterialSet>(nullptr, MaterialRefList(), false);
    Model first;
    first.materialSets.PushBack(bare);
    const std::map<int32_t, const Model*> second = {{1, &first}, {2, &b}};
    Model adopter;
    adopter.sourceModelIds = {1, 2};
    adopter.AdoptSourceTextureSets(&second, nullptr);
    ASSERT_EQ(adopter.materialSets.Size(), 1u);
    EXPECT_EQ(adopter.materialSets[0], bare);
    EXPECT_EQ(bare->Atlas(), setB->Atlas());
    EXPECT_EQ(bare->AtlasIndex(), setB->AtlasIndex());
    EXPECT_EQ(Ids(*bare), (std::vector<int32_t>{2, 3}));

    // Nothing to adopt leaves one empty entry; a donor's sets are copied.
    Model lonely;
    lonely.sourceModelIds = {7};
    lonely.AdoptSourceTextureSets(&sources, nullptr);
    ASSERT_EQ(lonely.materialSets.Size(), 1u);
    EXPECT_EQ(lonely.materialSets[0], nullptr);
    lonely.AdoptSourceTextureSets(nullptr, &b);
    ASSERT_EQ(lonely.materialSets.Size(), 1u);
    EXPECT_EQ(lonely.materialSets[0], setB);
}

// Six workers make and drop sets in the shared atlases while Main steps them: every set gets
// an atlas, and each material's reference count is the number of live sets holding it.
TEST_F(ModelRenderPieces, WorkersMakeSetsWhileMainStepsTheAtlases)
{
    constexpr int kWorkers = 6, kRounds = 40;
    std::vector<std::vector<std::shared_ptr<MaterialSet>>> kept(kWorkers);
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int r = 0; r < kRounds; ++r) {
                auto set = Filler(10 * w + r % 7, 10 * w + r % 7 + 5);
                if (r % 2 == 0) kept[size_t(w)].push_back(std::move(set));
            }
            --running;
        });
    }
    while (running.load() > 0) manager.AtlasSet().UpdateAtlases();
    for (std::thread& t : workers) t.join();
    std::map<int32_t, int32_t> held;
    for (const auto& sets : kept) {
        for (const auto& set : sets) {
            ASSERT_NE(set, nullptr);
            ASSERT_NE(set->Atlas(), nullptr);
            for (const MaterialRef& r : set->Refs().Refs()) ++held[r.materialId];
        }
    }
    const TextureAtlas& atlas = *kept[0][0]->Atlas();
    for (const auto& [id, count] : held) {
        const auto found = atlas.Materials().find(id);
        ASSERT_NE(found, atlas.Materials().end()) << id;
        EXPECT_EQ(found->second.refCount, count) << "material " << id;
    }
}

}  // namespace
}  // namespace mrv
