// Model merging on test-built parts and pieces: face order, the part and piece merge tests and
// appends, whole-model absorb and merge, compatible-part merging, seam bone labels and the merge
// plan entries; sorted layouts and seam hashes come from merge_expected.py.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "ModelMergeTestSupport.h"
#include "ModelTestSupport.h"
#include "client/renderer/materials/AtlasCellGrid.h"
#include "client/renderer/materials/TextureAtlas.h"
#include "client/renderer/models/ModelMergePlan.h"
#include "client/renderer/models/ModelMergeSupport.h"
#include "client/renderer/models/ModelSeamLabels.h"

namespace mrv {
namespace {

using namespace merge_test;

// The tests use index 0 for opaque, 1 for alpha-tested and 2 for blended parts.
const MaterialAlphaMode* Mode(int n) { return &MaterialAlphaMode::kValues[n]; }

std::string Join(const std::vector<uint32_t>& values)
{
    // An empty list prints as a dash, so it can't be mistaken for a list that failed to print, nor
    // for the "(missing)" that Want returns for an unknown key.
    if (values.empty()) return "-";
    std::ostringstream s;
    for (size_t i = 0; i < values.size(); ++i) s << (i ? "," : "") << values[i];
    return s.str();
}
// The callback's result is cast to uint32_t, so a float field such as a position's x can be listed
// as long as it holds a whole number that isn't negative.
template <typename T, typename F>
std::string JoinBy(const std::vector<T>& list, F f)
{
    std::vector<uint32_t> v;
    for (const T& x : list) v.push_back(uint32_t(f(x)));
    return Join(v);
}
// Writes each group as its bone id followed by its vertices, groups parted by commas:
// "1:0:3:5,2:4" is bone 1 with vertices 0, 3 and 5, then bone 2 with vertex 4.
std::string BoneGroups(const std::vector<BoneVertexGroup>& groups)
{
    std::string out;
    for (const BoneVertexGroup& g : groups) {
        if (!out.empty()) out += ",";
        out += std::to_string(g.boneId);
        for (uint16_t v : g.vertices) out += ":" + std::to_string(v);
    }
    return out;
}

// A part of `triangles` triangles over their own vertices at x = first + v, one face group.
void FillTriangles(ModelPart& part, uint32_t triangles, float first = 0.0f, uint8_t priority = 0)
{
    ModelPartGeometry& g = *part.geometry;
    // No vertex is shared between triangles, so triangle t owns vertices 3t to 3t + 2, and the
    // index and vertex ranges of the group are equal. FillTriangles(part, 2, 10.0f) gives x values
    // 10 to 15.
    for (uint32_t t = 0; t < triangles; ++t) {
        for (uint32_t c = 0; c < 3; ++c) {
            g.lodIndices[0].push_back(uint16_t(3 * t + c));
            g.positions.push_back({first + float(3 * t + c), 0, 0});
            g.vertices.emplace_back();
        }
        // Colour and alpha hold the triangle's number, so a test can tell which faces survived and
        // in what order.
        g.faceColours.push_back(uint16_t(t));
        g.faceAlphas.push_back(uint8_t(t));
    }
    FaceGroup group;
    group.priority = priority;
    group.lodRange[0] = {0, 3 * triangles};
    group.vertexRange = {0, 3 * triangles};
    part.faceGroups.push_back(group);
}

// The part fixture of merge_expected.py.
void BuildSortFixture(ModelPart& part)
{
    // Four groups A to D with 2, 1, 1 and 2 triangles over 4, 3, 3 and 4 vertices: 18 indices and
    // 14 vertices a level. Priorities alternate, so sorting has to move whole groups past each
    // other.
    static const uint8_t kPriorities[] = {5, 2, 5, 2};
    static const int32_t kTiles[] = {3, 7, 7, 7};
    static const uint32_t kTriangles[] = {2, 1, 1, 2};
    static const uint32_t kVerts[] = {4, 3, 3, 4};
    static const uint8_t kBones[] = {1, 1, 2, 2, 3, 3, 3, 0, 0, 0, 1, 1, 4, 4};
    ModelPartGeometry& g = *part.geometry;
    g.lodCount = 2;
    uint32_t v0 = 0, i0 = 0;
    for (int n = 0; n < 4; ++n) {
        std::vector<std::array<uint16_t, 3>> tris = {{uint16_t(v0), uint16_t(v0 + 1), uint16_t(v0 + 2)}};
        if (kTriangles[n] == 2) tris.push_back({uint16_t(v0), uint16_t(v0 + 2), uint16_t(v0 + 3)});
        for (const auto& t : tris) {
            g.lodIndices[0].insert(g.lodIndices[0].end(), {t[0], t[1], t[2]});
            // The second level swaps the first two corners of each triangle. Its ranges equal
            // those of level 0 while its index values differ, so mixing up the two levels shows in
            // the result.
            g.lodIndices[1].insert(g.lodIndices[1].end(), {t[1], t[0], t[2]});
        }
        FaceGroup group;
        group.priority = kPriorities[n];
        group.tilePosition = kTiles[n];
        group.materialIndex = n;
        const uint32_t count = uint32_t(3 * tris.size());
        group.lodRange[0] = group.lodRange[1] = {i0, i0 + count};
        group.vertexRange = {v0, v0 + kVerts[n]};
        part.faceGroups.push_back(group);
        i0 += count;
        v0 += kVerts[n];
    }
    // The first texture coordinate and x both hold the vertex's old number. After a sort, reading
    // them back gives the permutation applied to the vertices and to the positions.
    for (uint32_t v = 0; v < v0; ++v) {
        ModelPartVertex r;
        r.texCoords[0] = uint8_t(v);
        g.vertices.push_back(r);
        ModelPartPosition p{float(v), 0, 0};
        p.boneId = kBones[v];
        g.positions.push_back(p);
    }
    for (uint32_t t = 0; t < i0 / 3; ++t) {
        g.faceColours.push_back(uint16_t(100 + t));
        g.faceAlphas.push_back(uint8_t(10 + t));
    }
    // Just bone 1 has a group, with the vertices that carry it before the sort. The sort must
    // renumber these and also make groups for the other ids in use.
    g.boneVertexGroups.push_back({1, {0, 1, 10, 11}});
}


// Runs f on a thread of its own, whose atlas starts empty.
template <class F>
void OnFreshThread(F&& f)
{
    // The tests pass lambdas that capture locals by reference, so the join must come before the
    // return. A failing ASSERT inside the lambda ends the lambda alone, not the test around it.
    std::thread worker(std::forward<F>(f));
    worker.join();
}

// Loads the script's results once for the whole suite, as a map from key to text that the tests
// read through Want.
class ModelMergeScript : public ::testing::Test {
protected:
    static void SetUpTestSuite() { expected = new std::map<std::string, std::string>(test::ScriptExpected(MRV_MERGE_EXPECTED)); }
    static void TearDownTestSuite()
    {
        delete expected;
        expected = nullptr;
    }
    static const std::string& Want(const std::string& key)
    {
        // An unknown key gives this text, so the comparison fails with a readable message instead
        // of throwing. It is static because Want returns a reference to it.
        static const std::string none = "(missing)";
        const auto found = expected->find(key);
        return found == expected->end() ? none : found->second;
    }
    static std::map<std::string, std::string>* expected;
};
std::map<std::string, std::string>* ModelMergeScript::expected = nullptr;

TEST_F(ModelMergeScript, PartFaceOrderLaysEveryArrayOutByPriority)
{
    Model model;
    ModelPart& part = NewPart(model);
    BuildSortFixture(part);
    part.SortFaces();
    const ModelPartGeometry& g = *part.geometry;
    // Prints each group's original position, 0 to 3 for A to D. B and D (priority 2) come before A
    // and C (priority 5), and groups of equal priority stay in their old order here.
    EXPECT_EQ(JoinBy(part.faceGroups, [](const FaceGroup& f) { return "ABCD"[f.materialIndex] - 'A'; }), "1,3,0,2");
    EXPECT_EQ(JoinBy(g.lodIndices[0], [](uint16_t i) { return i; }), Want("part lod0"));
    EXPECT_EQ(JoinBy(g.lodIndices[1], [](uint16_t i) { return i; }), Want("part lod1"));
    EXPECT_EQ(JoinBy(g.faceColours, [](uint16_t c) { return c; }), Want("part colours"));
    EXPECT_EQ(JoinBy(g.faceAlphas, [](uint8_t a) { return a; }), Want("part alphas"));
    EXPECT_EQ(JoinBy(g.vertices, [](const ModelPartVertex& v) { return v.texCoords[0]; }), Want("part vertices"));
    // Compared with the same key as the vertices: the two arrays are parallel, and a vertex must
    // land at the same place in both.
    EXPECT_EQ(JoinBy(g.positions, [](const ModelPartPosition& p) { return p.x; }), Want("part vertices"));
    std::vector<uint32_t> ranges;
    for (const FaceGroup& f : part.faceGroups) {
        ranges.insert(ranges.end(), {f.lodRange[0].start, f.lodRange[0].end, f.vertexRange.start, f.vertexRange.end});
        // Both levels have equal index counts per group, so their ranges must stay equal after the
        // move.
        EXPECT_EQ(f.lodRange[1], f.lodRange[0]);
    }
    EXPECT_EQ(Join(ranges), Want("part groups"));
    EXPECT_EQ(BoneGroups(g.boneVertexGroups), Want("part bonegroups")) << "one group per id in use, 0 included";
    // Runs are written as tile position, start and end at level 0. They are built from the sorted
    // groups, so neighbouring groups can share one.
    std::string runs;
    for (const FaceRun& r : part.faceRuns) {
        runs += (runs.empty() ? "" : ",") + std::to_string(r.tilePosition) + ":" + std::to_string(r.lodRange[0].start) +
                ":" + std::to_string(r.lodRange[0].end);
    }
    EXPECT_EQ(runs, Want("part runs"));
}

TEST(PartFaceOrder, OneGroupIsRebasedAndUntiledGroupsMakeNoRuns)
{
    Model model;
    ModelPart& part = NewPart(model);
    FillTriangles(part, 2);
    FaceGroup& group = part.faceGroups[0];
    // The group now covers just the second triangle. Sorting keeps what groups cover: indices 3 to
    // 5 become 0 to 2, the colour left is 1, and the first position kept is the one with x = 3.
    group.lodRange[0] = {3, 6};
    group.vertexRange = {3, 6};
    part.SortFaces();
    const ModelPartGeometry& g = *part.geometry;
    ASSERT_EQ(part.faceGroups.size(), 1u);
    EXPECT_EQ(part.faceGroups[0].lodRange[0], (IndexRange{0, 3}));
    EXPECT_EQ(part.faceGroups[0].vertexRange, (IndexRange{0, 3}));
    EXPECT_EQ(g.lodIndices[0], (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(g.faceColours, (std::vector<uint16_t>{1}));
    EXPECT_EQ(g.positions[0].x, 3.0f);
    EXPECT_TRUE(part.faceRuns.empty());
    EXPECT_TRUE(g.boneVertexGroups.empty());
}

TEST_F(ModelMergeScript, PieceFaceOrderDropsWhatNoGroupCovers)
{
    static const uint8_t kPriorities[] = {5, 2, 5, 1};
    Model model;
    ModelPiece& piece = NewPiece(model);
    BillboardGeometry& g = *piece.geometry;
    // Starts from no groups at all, so that the four quads below are the only ones that count.
    piece.faceGroups.clear();
    for (uint32_t q = 0; q < 4; ++q) {
        const uint16_t v = uint16_t(4 * q);
        g.indices.insert(g.indices.end(), {v, uint16_t(v + 1), uint16_t(v + 2), v, uint16_t(v + 2), uint16_t(v + 3)});
        g.quadColours.push_back(uint16_t(200 + q));
        g.quadAlphas.push_back(uint8_t(20 + q));
        FaceGroup f;
        f.priority = kPriorities[q];
        f.lodRange[0] = {6 * q, 6 * q + 6};
        f.vertexRange = {4 * q, 4 * q + 4};
        piece.faceGroups.push_back(f);
    }
    // The quads use vertices 0 to 15. Vertex 16 belongs to no group, and the sort has to drop it.
    for (uint32_t v = 0; v < 17; ++v) {
        BillboardVertex b;
        b.u = uint8_t(v);
        b.boneId = uint8_t(v % 3);
        g.vertices.push_back(b);
    }
    // Lists vertex 1 alone, although vertices 4, 7, 10, 13 and 16 also carry bone 1. The list
    // after the sort must come from the vertices' own bone ids, not from this one.
    g.boneVertexGroups.push_back({1, {1}});
    piece.SortFaces();
    EXPECT_EQ(JoinBy(piece.faceGroups, [](const FaceGroup& f) { return f.priority; }), Want("piece priorities"));
    EXPECT_EQ(JoinBy(g.indices, [](uint16_t i) { return i; }), Want("piece indices"));
    EXPECT_EQ(JoinBy(g.quadColours, [](uint16_t c) { return c; }), Want("piece colours"));
    EXPECT_EQ(JoinBy(g.quadAlphas, [](uint8_t a) { return a; }), Want("piece alphas"));
    EXPECT_EQ(JoinBy(g.vertices, [](const BillboardVertex& v) { return v.u; }), Want("piece vertices"));
    EXPECT_EQ(BoneGroups(g.boneVertexGroups), Want("piece bonegroups"));

    ModelPiece& bare = NewPiece(model);
    bare.faceGroups.clear();
    bare.geometry->vertices = {test::Billboard(1, 2, 3, 1, 1)};
    bare.SortFaces();
    EXPECT_EQ(bare.geometry->vertices.size(), 1u) << "a piece without groups is unchanged";
}

TEST_F(ModelMergeScript, SeamHashesAsTheScript)
{
    struct Case {
        // The key holds the same three numbers in the script's spelling, such as 1e+20, and has to
        // match it letter by letter. The 1e20 case lies beyond the range of 64-bit integers.
        float x, y, z;
        const char* key;
    };
    for (const Case& c : {Case{1.0f, 2.0f, 3.0f, "hash 1.0 2.0 3.0"}, Case{-0.5f, 1000.25f, 7.0f, "hash -0.5 1000.25 7.0"},
                          Case{1e20f, -1e20f, 0.0f, "hash 1e+20 -1e+20 0.0"}, Case{3.0f, 0.0f, -2.5f, "hash 3.0 0.0 -2.5"}}) {
        EXPECT_EQ(std::to_string(SeamPositionHash(c.x, c.y, c.z)), Want(c.key)) << c.key;
    }
}

// ---- part merge tests ----

struct PartPair {
    // Declared before the pointers because members are built in this order, and both parts are
    // made inside this model.
    Model model;
    ModelPart* a;
    ModelPart* b;
    PartPair() : a(&NewPart(model)), b(&NewPart(model))
    {
        FillTriangles(*a, 1);
        FillTriangles(*b, 1);
    }
};

// Code 0 means the parts can merge. The cases give 1 for a one-sided weldNormals, 2 for differing
// draw state, 3 for shared geometry, 4 for too many indices and 5 for too many extra ids; bone ids
// (8) and the atlas (9) are tested further down.
TEST(PartMerge, CanMergeCodes)
{
    struct Case {
        const char* what;
        void (*edit)(PartPair&);
        bool sizeChecks;
        int32_t code;
    };
    // Every case edits a fresh compatible pair of one triangle each, so one difference decides the
    // code. The index limit counts both parts: 65532 + 3 = 65535 still fits, 65533 + 3 = 65536
    // gives 4.
    const Case cases[] = {
        {"compatible", [](PartPair&) {}, true, 0},
        {"one geometry shared", [](PartPair& p) { p.b->geometry = p.a->geometry; }, true, 3},
        {"one-sided weldNormals", [](PartPair& p) { p.a->geometry->weldNormals = 1; }, true, 1},
        {"layered flag", [](PartPair& p) { p.a->drawState.drawFlags |= kDrawLayeredMaterial; }, true, 2},
        {"environment", [](PartPair& p) { p.a->drawState.environmentMaterialIndex = 3; }, true, 2},
        {"alpha mode", [](PartPair& p) { p.a->drawState.alphaMode = Mode(2); }, true, 2},
        {"second mode", [](PartPair& p) { p.a->drawState.secondMode = &MaterialShadingMode::kValues[0]; }, true, 2},
        {"shadow flag", [](PartPair& p) { p.a->drawState.drawFlags ^= kDrawCastsShadows; }, true, 2},
        {"receive flag", [](PartPair& p) { p.a->drawState.drawFlags |= kDrawReceivesShadows; }, true, 2},
        {"not-rendered flag", [](PartPair& p) { p.a->drawState.drawFlags |= kDrawNotRendered; }, true, 2},
        {"query flag", [](PartPair& p) { p.a->drawState.drawFlags |= kDrawOcclusionQuery; }, true, 2},
        {"visibility", [](PartPair& p) { p.a->visibilityClass = &ModelVisibilityClass::kValues[1]; }, true, 2},
        {"scalar", [](PartPair& p) { p.a->materialScalars[2] = 0.5f; }, true, 2},
        {"NaN scalar counts as equal", [](PartPair& p) { p.a->materialScalars[3] = std::nanf(""); }, true, 0},
        {"viewport map", [](PartPair& p) { p.a->drawState.viewportMapIndex = 1; }, true, 2},
        {"alpha-tested 100 and 101",
         [](PartPair& p) {
             // Thresholds count for alpha-tested parts; the next case has the same two values on
             // opaque parts and gives 0.
             p.a->drawState.alphaMode = p.b->drawState.alphaMode = Mode(1);
             p.a->drawState.alphaThreshold = 100;
             p.b->drawState.alphaThreshold = 101;
         },
         true, 2},
        {"opaque thresholds differ",
         [](PartPair& p) {
             p.a->drawState.alphaThreshold = 100;
             p.b->drawState.alphaThreshold = 101;
         },
         true, 0},
        {"65535 indices", [](PartPair& p) { p.a->geometry->lodIndices[0].resize(65532); }, true, 0},
        {"65536 indices", [](PartPair& p) { p.a->geometry->lodIndices[0].resize(65533); }, true, 4},
        {"65536 indices, no size checks", [](PartPair& p) { p.a->geometry->lodIndices[0].resize(65533); }, false, 0},
        {"extra 20 + 13",
         [](PartPair& p) {
             // The counts are added without looking at labels: 20 + 13 = 33 is refused, while 20 +
             // 12 = 32 in the last case passes.
             p.a->geometry->extraIdCount = 20;
             p.b->geometry->extraIdCount = 13;
         },
         true, 5},
        {"extra 20 + 13, no size checks",
         [](PartPair& p) {
             p.a->geometry->extraIdCount = 20;
             p.b->geometry->extraIdCount = 13;
         },
         false, 0},
        {"extra 20 + 12",
         [](PartPair& p) {
             p.a->geometry->extraIdCount = 20;
             p.b->geometry->extraIdCount = 12;
         },
         true, 0},
    };
    OnFreshThread([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            PartPair pair;
            c.edit(pair);
            EXPECT_EQ(ModelPart::CanMerge(*pair.a, *pair.b, c.sizeChecks, true, ThreadAtlas()), c.code);
        }
        // 30 + 30 bone ids: 4 labels shared leave 56 distinct, 3 leave 57.
        for (const uint16_t shared : {uint16_t(4), uint16_t(3)}) {
            PartPair pair;
            ModelPartGeometry& g = *pair.a->geometry;
            ModelPartGeometry& h = *pair.b->geometry;
            g.boneLabelMap.clear();
            h.boneLabelMap.clear();
            for (uint16_t n = 0; n < 29; ++n) {
                g.boneLabelMap.push_back({n, uint16_t(n + 1)});
                // The first `shared` labels equal those of the other part and the rest are moved
                // up by 100. With 3 shared, this part has labels 0, 1, 2 and then 103 to 128.
                h.boneLabelMap.push_back({uint16_t(n < shared ? n : 100 + n), uint16_t(n + 1)});
            }
            // 29 labelled ids and id 0. Shared labels are taken off the sum: 30 + 30 - 4 = 56
            // passes, 30 + 30 - 3 = 57 gives code 8.
            g.boneIdCount = h.boneIdCount = 30;
            EXPECT_EQ(ModelPart::CanMerge(*pair.a, *pair.b, true, true, ThreadAtlas()), shared == 4 ? 0 : 8) << shared;
            EXPECT_EQ(ModelPart::CanMerge(*pair.a, *pair.b, true, false, ThreadAtlas()), 0) << "label checks off";
        }
    });
}

TEST(PartMerge, TheAtlasTestEstimatesThenPlacesAndEmptiesTheAtlasWhenPlacementFails)
{
    OnFreshThread([] {
        TextureAtlas& atlas = ThreadAtlas();
        // The length of the atlas edge in pixels; the texture sizes below are chosen relative to
        // it.
        const int32_t side = atlas.CellsPerRow() * atlas.CellSize();
        // A new atlas already holds built-in regions, so what the merge test adds is measured
        // against these counts.
        const size_t builtinRegions = atlas.Regions().size();
        const int32_t builtinSlots = atlas.UsedSlotCount();
        PartPair pair;
        pair.a->materials.Push(TexturedMaterial(1, 1001, atlas.CellSize()));
        EXPECT_EQ(ModelPart::CanMerge(*pair.a, *pair.b, true, true, atlas), 0);
        EXPECT_EQ(atlas.Regions().size(), builtinRegions) << "the estimate accepts: nothing placed";
        EXPECT_EQ(atlas.UsedSlotCount(), builtinSlots);

        pair.b->materials.Push(TexturedMaterial(2, 1002, side / 2));
        // The estimate has to fail here, or CanMerge would return without placing anything and the
        // checks below would test nothing. The real placement still succeeds, so the code is 0 and
        // both textures stay in the atlas.
        ASSERT_FALSE(atlas.EstimateFit(merge::JoinMaterials(pair.a->materials, pair.b->materials)));
        EXPECT_EQ(ModelPart::CanMerge(*pair.a, *pair.b, true, true, atlas), 0);
        EXPECT_EQ(atlas.Regions().count(1001), 1u);
        EXPECT_EQ(atlas.Regions().count(1002), 1u);
        EXPECT_EQ(atlas.UsedSlotCount(), builtinSlots + 2);
        EXPECT_EQ(atlas.Materials().count(2), 1u);

        PartPair big;
        // Twice the atlas edge can't fit in any layout. The failed placement empties the whole
        // atlas, including the built-in regions and the two textures placed for the earlier pair,
        // so nothing a caller placed before can be relied on after code 9.
        big.b->materials.Push(TexturedMaterial(3, 1003, 2 * side));
        EXPECT_EQ(ModelPart::CanMerge(*big.a, *big.b, true, true, atlas), 9);
        EXPECT_TRUE(atlas.Regions().empty());
        EXPECT_TRUE(atlas.Materials().empty());
        EXPECT_EQ(atlas.UsedSlotCount(), 0);
    });
    OnFreshThread([] { EXPECT_GT(ThreadAtlas().UsedSlotCount(), 0) << "each thread has its own atlas"; });
}

TEST(PartMerge, AppendJoinsLabelsGroupsAndLevels)
{
    Model model;
    ModelPart& a = NewPart(model);
    ModelPart& b = NewPart(model);
    FillTriangles(a, 1);
    FillTriangles(b, 2, 10.0f);
    ModelPartGeometry& g = *a.geometry;
    ModelPartGeometry& h = *b.geometry;
    // Labels numbers its list from 1, since id 0 means no label. The two parts give label 7
    // different ids, 1 here and 2 in b, so the append has to go through the label and can't copy
    // ids.
    Labels(g.boneLabelMap, g.boneIdCount, {7});  // 7 -> 1
    g.positions[0].boneId = 1;
    g.boneVertexGroups = {{1, {0}}};
    Labels(h.boneLabelMap, h.boneIdCount, {9, 7});  // 9 -> 1, 7 -> 2
    Labels(h.extraLabelMap, h.extraIdCount, {40});
    h.positions[0].boneId = 2;
    h.positions[1].boneId = 1;
    h.positions[2].boneId = 2;
    h.positions[3].extraId = 1;
    h.positions[4].boneId = 5;  // not in the map: no label
    // Four levels against b's two: the result keeps the smaller count, as b has nothing to add to
    // the higher levels.
    g.lodCount = 4;
    for (int l = 1; l < 4; ++l) g.lodIndices[size_t(l)] = g.lodIndices[0];
    h.lodCount = 2;
    h.lodIndices[1] = h.lodIndices[0];
    a.materials.Push(TexturedMaterial(1, 1, 0));
    b.materials.Push(TexturedMaterial(2, 2, 0));
    b.drawState.drawFlags = kDrawCastsShadows;
    // b's two groups equal each other and a's last group: both fold into it.
    b.faceGroups[0].lodRange[0] = {0, 3};
    b.faceGroups[0].vertexRange = {0, 3};
    FaceGroup second = b.faceGroups[0];
    second.lodRange[0] = {3, 6};
    second.vertexRange = {3, 6};
    b.faceGroups.push_back(second);

    ModelPart::Append(a, b, true);
    EXPECT_EQ(g.lodCount, 2u);
    // b's indices are moved up by the 3 vertices that a already had, so b's 0 to 5 become 3 to 8.
    EXPECT_EQ(g.lodIndices[0], (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(g.lodIndices[1], g.lodIndices[0]);
    EXPECT_EQ(g.lodIndices[2].size(), 3u) << "levels past lodCount stay as they were";
    EXPECT_EQ(g.boneLabelMap, (std::vector<LabelMapEntry>{{7, 1}, {9, 2}}));
    EXPECT_EQ(g.boneIdCount, 3);
    EXPECT_EQ(g.positions[3].boneId, 1) << "label 7 takes the target's id";
    EXPECT_EQ(g.positions[4].boneId, 2) << "label 9 gets a new id";
    EXPECT_EQ(g.positions[7].boneId, 0);
    EXPECT_EQ(g.extraLabelMap, (std::vector<LabelMapEntry>{{40, 1}}));
    EXPECT_EQ(g.positions[6].extraId, 1);
    // b's vertices 0 and 2 (label 7) join the existing group of bone 1 as 3 and 5, and its vertex
    // 1 (label 9) starts a group for the new id 2.
    EXPECT_EQ(BoneGroups(g.boneVertexGroups), "1:0:3:5,2:4");
    ASSERT_EQ(a.faceGroups.size(), 1u);
    EXPECT_EQ(a.faceGroups[0].lodRange[0], (IndexRange{0, 9}));
    EXPECT_EQ(a.faceGroups[0].vertexRange, (IndexRange{0, 9}));
    EXPECT_EQ(a.materials.Size(), 2u);
    EXPECT_EQ(a.drawState.drawFlags, uint64_t(kDrawCastsShadows));
    EXPECT_EQ(a.flags & 1u, 1u) << "the shadow bits follow the draw flags";
    EXPECT_EQ(h.positions[0].boneId, 2) << "the other part is unchanged";

    // Keep labels clear: no labels and no groups remain.
    ModelPart& c = NewPart(model);
    FillTriangles(c, 1);
    // A priority unlike that of a's last group, so this group can't fold into it and is added as a
    // second one.
    c.faceGroups[0].priority = 9;
    ModelPart::Append(a, c, false);
    EXPECT_TRUE(g.boneLabelMap.empty());
    EXPECT_TRUE(g.extraLabelMap.empty());
    // A count of 1 is id 0 alone, the state of a part without labels.
    EXPECT_EQ(g.boneIdCount, 1);
    EXPECT_EQ(g.extraIdCount, 1);
    EXPECT_TRUE(g.boneVertexGroups.empty());
    ASSERT_EQ(a.faceGroups.size(), 2u);
    EXPECT_EQ(a.faceGroups[1].lodRange[0], (IndexRange{9, 12}));

    // A part sharing a's record is refused.
    PartHandle<ModelPart> twin;
    // The last argument makes the copy share a's geometry. Appending it would read from the same
    // arrays that are being grown.
    MakePartCopy(twin, a, &model, true);
    const size_t groups = a.faceGroups.size();
    ModelPart::Append(a, *twin, true);
    EXPECT_EQ(a.faceGroups.size(), groups);
    EXPECT_EQ(g.lodIndices[0].size(), 12u);
    // The twin never entered model.parts, so the test has to give its handle back itself.
    ReleasePartHandle(twin);
}

// ---- piece merge tests ----

TEST(PieceMerge, CanMergeCodes)
{
    struct Case {
        const char* what;
        void (*edit)(ModelPiece&, ModelPiece&);
        int32_t code;
    };
    // The codes match those of parts, with 6 for labels and 7 for billboard labels. Unlike with
    // opaque parts, a differing threshold alone already gives 2. Each piece starts with 6 indices:
    // 65529 + 6 = 65535 passes, 65530 + 6 = 65536 gives 4.
    const Case cases[] = {
        {"compatible", [](ModelPiece&, ModelPiece&) {}, 0},
        {"alpha mode", [](ModelPiece& a, ModelPiece&) { a.drawState.alphaMode = Mode(2); }, 2},
        {"threshold", [](ModelPiece& a, ModelPiece&) { a.drawState.alphaThreshold = 3; }, 2},
        {"parameters", [](ModelPiece& a, ModelPiece&) { a.billboardParams[3] = 1.0f; }, 2},
        {"layered", [](ModelPiece& a, ModelPiece&) { a.drawState.drawFlags |= kDrawLayeredMaterial; }, 2},
        {"shared block", [](ModelPiece& a, ModelPiece& b) { b.geometry = a.geometry; }, 3},
        {"65535 indices", [](ModelPiece& a, ModelPiece&) { a.geometry->indices.resize(65529); }, 0},
        {"65536 indices", [](ModelPiece& a, ModelPiece&) { a.geometry->indices.resize(65530); }, 4},
        {"bones 28 + 28", [](ModelPiece& a, ModelPiece& b) { a.geometry->boneCount = b.geometry->boneCount = 28; }, 0},
        {"bones 28 + 29",
         [](ModelPiece& a, ModelPiece& b) {
             // 28 + 29 = 57 is one above the limit of 56 that the case before just meets.
             a.geometry->boneCount = 28;
             b.geometry->boneCount = 29;
         },
         8},
        {"labels 16 + 17",
         [](ModelPiece& a, ModelPiece& b) {
             // 16 + 17 = 33, one more than the 32 allowed for extra ids of parts.
             a.geometry->labelCount = 16;
             b.geometry->labelCount = 17;
         },
         6},
        {"billboard labels 5 + 6",
         [](ModelPiece& a, ModelPiece& b) {
             // 5 + 6 = 11 is refused; the next case shows that 5 + 5 = 10 still passes.
             a.geometry->billboardLabelCount = 5;
             b.geometry->billboardLabelCount = 6;
         },
         7},
        {"billboard labels 5 + 5",
         [](ModelPiece& a, ModelPiece& b) { a.geometry->billboardLabelCount = b.geometry->billboardLabelCount = 5; }, 0},
    };
    OnFreshThread([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Model model;
            ModelPiece& a = NewPiece(model);
            ModelPiece& b = NewPiece(model);
            a.geometry->indices.assign(6, 0);
            b.geometry->indices.assign(6, 0);
            c.edit(a, b);
            EXPECT_EQ(ModelPiece::CanMerge(a, b, true, true, ThreadAtlas()), c.code);
            // Codes 4 to 8 come from the size checks, so with those turned off the same pair must
            // be mergeable. Codes 1 to 3 don't depend on that argument, and 9 belongs to the
            // atlas.
            if (c.code >= 4 && c.code != 9) {
                EXPECT_EQ(ModelPiece::CanMerge(a, b, false, true, ThreadAtlas()), 0);
            }
        }
        Model model;
        ModelPiece& a = NewPiece(model);
        ModelPiece& b = NewPiece(model);
        // Twice the atlas edge, so neither the estimate nor a placement can fit it; nothing else
        // differs between the two pieces.
        b.materials.Push(TexturedMaterial(5, 1005, 2 * ThreadAtlas().CellsPerRow() * ThreadAtlas().CellSize()));
        EXPECT_EQ(ModelPiece::CanMerge(a, b, true, true, ThreadAtlas()), 9);
    });
}

TEST(PieceMerge, AppendMapsLabelsAndFoldsEqualGroups)
{
    Model model;
    ModelPiece& a = NewPiece(model);
    ModelPiece& b = NewPiece(model);
    BillboardGeometry& g = *a.geometry;
    BillboardGeometry& h = *b.geometry;
    g.vertices.assign(4, test::Billboard(0, 0, 0, 1, 1));
    g.indices = {0, 1, 2, 0, 2, 3};
    a.faceGroups.assign(1, FaceGroup{});
    b.faceGroups.assign(1, FaceGroup{});
    a.faceGroups[0].lodRange[0] = {0, 6};
    a.faceGroups[0].vertexRange = {0, 4};
    h.vertices.assign(4, test::Billboard(5, 0, 0, 1, 1));
    h.indices = {0, 1, 2, 0, 2, 3};
    h.quadColours = {77};
    h.quadAlphas = {9};
    // The same ranges and settings as a's group. The append moves the ranges up by a's 6 indices
    // and 4 vertices and then finds the groups equal, so they fold into one.
    b.faceGroups[0] = a.faceGroups[0];
    // Source ids 1 and 2 both stand for file bone 30 (the first wins in the reverse map).
    h.boneMap = {{30, 1}, {31, 1}};
    h.boneCount = 3;
    h.vertices[0].boneId = 1;
    h.vertices[1].boneId = 1;
    h.labelMap = {{4, 1}};
    h.labelCount = 2;
    h.vertices[2].labelId = 1;
    h.billboardLabelMap = {{300, 1}};
    h.billboardLabelCount = 2;
    // This field holds twice the local index, so 2 refers to index 1, which is label 300.
    h.vertices[3].billboardLabel2 = 2;
    // Index 1 is already taken by label 299 in the target, so label 300 has to get index 2, stored
    // as 4.
    g.billboardLabelMap = {{299, 1}};
    g.billboardLabelCount = 2;

    ModelPiece::Append(a, b, true);
    EXPECT_EQ(g.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    EXPECT_EQ(g.quadColours, (std::vector<uint16_t>{77}));
    // Labels 30 and 31 both list source id 1. The vertices resolve to the first of them, so 30 is
    // added to the target and 31 gets no entry.
    EXPECT_EQ(g.boneMap, (std::vector<LabelMapEntry>{{30, 1}}));
    EXPECT_EQ(g.vertices[4].boneId, 1);
    EXPECT_EQ(g.vertices[5].boneId, 1);
    EXPECT_EQ(BoneGroups(g.boneVertexGroups), "1:4:5") << "both vertices join the one local id";
    EXPECT_EQ(g.vertices[6].labelId, 1);
    EXPECT_EQ(g.vertices[7].billboardLabel2, 4) << "twice the new local index 2";
    EXPECT_EQ(g.billboardLabelCount, 3);
    ASSERT_EQ(a.faceGroups.size(), 1u) << "an equal last group makes one group";
    EXPECT_EQ(a.faceGroups[0].lodRange[0], (IndexRange{0, 12}));
    EXPECT_EQ(a.faceGroups[0].vertexRange, (IndexRange{0, 8}));
    EXPECT_EQ(h.vertices[0].boneId, 1) << "the source is unchanged";

    // Without labels the maps are emptied and the counts fall back to 1, but the vertices are
    // still added with their ids as they are: the source's first vertex arrives as vertex 8.
    ModelPiece::Append(a, b, false);
    EXPECT_EQ(g.boneCount, 1);
    EXPECT_EQ(g.labelCount, 1);
    EXPECT_EQ(g.billboardLabelCount, 1);
    EXPECT_TRUE(g.boneMap.empty() && g.labelMap.empty() && g.billboardLabelMap.empty());
    EXPECT_TRUE(g.boneVertexGroups.empty());
    EXPECT_EQ(g.vertices[8].boneId, 1) << "copied unchanged";

    PartHandle<ModelPiece> twin;
    MakePieceCopy(twin, a, &model, true);
    const size_t vertices = g.vertices.size();
    ModelPiece::Append(a, *twin, true);
    EXPECT_EQ(g.vertices.size(), vertices);
    EXPECT_EQ(a.faceGroups.size(), 1u);
    ReleasePieceHandle(twin);
}

// ---- whole models ----

TEST(ModelMerging, AbsorbCombinesStatesBoundsAndLists)
{
    // An Empty side has no say in the result. When both sides have a state, the target takes the
    // source's RenderPiecesBuilt in place of its own Renderable.
    struct Case {
        ModelBuildState target, source, result;
    };
    for (const Case c : {Case{ModelBuildState::Renderable, ModelBuildState::Empty, ModelBuildState::Renderable},
                         Case{ModelBuildState::Renderable, ModelBuildState::RenderPiecesBuilt,
                              ModelBuildState::RenderPiecesBuilt},
                         Case{ModelBuildState::Empty, ModelBuildState::Renderable, ModelBuildState::Renderable}}) {
        Model target, source;
        target.buildState = c.target;
        source.buildState = c.source;
        target.Absorb(source);
        EXPECT_EQ(target.buildState, c.result);
    }
    Model target, source;
    target.bounds = AABB(Vector3(0, 0, 0), Vector3(1, 1, 1));
    // A radius the box alone wouldn't give, so a needless recalculation would show.
    target.bounds.radius = 5.0f;
    target.Absorb(source);
    EXPECT_EQ(target.bounds.max, Vector3(1, 1, 1));
    EXPECT_EQ(target.bounds.radius, 5.0f) << "an empty source box changes nothing";

    test::BuildTestModel(source);
    source.bounds = AABB(Vector3(-2, 0, 0), Vector3(0, 3, 0));
    target.sourceModelIds = {1};
    // Taken before the absorb, because afterwards the source has no parts left to compare with.
    const ModelPartGeometry* firstGeometry = source.parts[0]->geometry.get();
    target.Absorb(source);
    EXPECT_EQ(target.bounds.min, Vector3(-2, 0, 0));
    EXPECT_EQ(target.bounds.max, Vector3(1, 3, 1));
    // The box grew from a corner at (1, 1, 1) to span (-2, 0, 0) to (1, 3, 1), so the old radius
    // of 5 no longer describes it and is replaced by -1.
    EXPECT_EQ(target.bounds.radius, -1.0f);
    EXPECT_TRUE(source.parts.empty() && source.pieces.empty());
    EXPECT_TRUE(source.emitterPoints.empty() && source.effectorPoints.empty());
    // Parts, pieces and points move out, but the ids are copied: the source still lists them.
    EXPECT_EQ(source.sourceModelIds, (std::vector<int32_t>{41, 42}));
    EXPECT_EQ(target.sourceModelIds, (std::vector<int32_t>{1, 41, 42}));
    ASSERT_EQ(target.parts.size(), 2u);
    EXPECT_EQ(target.parts[0]->geometry.get(), firstGeometry) << "moved, not copied";
    // The parts point back at their model, so a move has to change the owner as well; otherwise
    // they would refer to the emptied source.
    EXPECT_EQ(target.parts[0]->owner, &target);
    EXPECT_EQ(target.pieces.size(), 1u);
    EXPECT_EQ(target.emitterPoints.size(), 1u);
}

TEST(ModelMerging, MergeCopiesAndLeavesTheSourceAlone)
{
    Model source, target;
    test::BuildTestModel(source);
    // Copies of the values, not references, so they show whether the source changes after the
    // merge.
    const std::vector<ModelPartPosition> before = source.parts[0]->geometry->positions;
    const std::vector<uint16_t> colours = source.parts[0]->geometry->faceColours;
    target.Merge(source);
    ASSERT_EQ(target.parts.size(), 2u);
    EXPECT_NE(target.parts[0]->geometry, source.parts[0]->geometry) << "a deep copy";
    EXPECT_EQ(target.parts[0]->geometry->positions, before);
    // Writing to the target is the real test of a deep copy: a shared array would change in the
    // source too.
    target.parts[0]->geometry->faceColours[0] = 0x7777;
    target.parts[0]->geometry->positions[0].x = 99.0f;
    EXPECT_EQ(source.parts[0]->geometry->faceColours, colours);
    EXPECT_EQ(source.parts[0]->geometry->positions, before);
    EXPECT_EQ(source.parts.size(), 2u);
    EXPECT_EQ(source.emitterPoints.size(), 1u);
    EXPECT_EQ(target.emitterPoints[0], source.emitterPoints[0]) << "points are shared";
    EXPECT_EQ(target.sourceModelIds, (std::vector<int32_t>{41, 42}));
}

TEST(ModelMerging, CompatiblePartsJoinAndBlendedPartsStopAtADifference)
{
    OnFreshThread([] {
        Model model;
        // Parts of 1, 2 and 3 triangles, all compatible, end up as one part with 6 triangles: 18
        // indices and 6 face colours.
        for (int n = 0; n < 3; ++n) FillTriangles(NewPart(model), uint32_t(n + 1), float(10 * n));
        model.MergeCompatibleParts(MaterialContext{});
        ASSERT_EQ(model.parts.size(), 1u);
        EXPECT_EQ(model.parts[0]->geometry->lodIndices[0].size(), 18u);
        EXPECT_EQ(model.parts[0]->geometry->faceColours.size(), 6u);

        // Blended A, B, C in sort order (priorities 1, 2, 3): B differs from A, C matches A.
        Model blended;
        for (int n = 0; n < 3; ++n) {
            ModelPart& p = NewPart(blended);
            FillTriangles(p, 1, 0.0f, uint8_t(n + 1));
            p.drawState.alphaMode = Mode(2);
        }
        // B now differs from both neighbours. Blended parts depend on drawing order, so joining C
        // to A would draw it before B.
        blended.parts[1]->drawState.viewportMapIndex = 4;
        blended.MergeCompatibleParts(MaterialContext{});
        EXPECT_EQ(blended.parts.size(), 3u) << "A never merges past B";

        // Sort order: opaque before blended, a part without groups first in its mode.
        Model sorted;
        // Priorities 5, 4 and 3. The first part is then made blended and the last one loses its
        // groups, so the expected order is the reverse of the one they were added in.
        for (int n = 0; n < 3; ++n) FillTriangles(NewPart(sorted), 1, 0.0f, uint8_t(5 - n));
        sorted.parts[0]->drawState.alphaMode = Mode(2);
        sorted.parts[2]->faceGroups.clear();
        sorted.parts[1]->drawState.viewportMapIndex = 1;  // nothing merges
        // The sort moves the handles in the list, so the parts are remembered by object and not by
        // index.
        ModelPart* bare = sorted.parts[2].object;
        ModelPart* blendedPart = sorted.parts[0].object;
        sorted.MergeCompatibleParts(MaterialContext{});
        ASSERT_EQ(sorted.parts.size(), 3u);
        EXPECT_EQ(sorted.parts[0].object, bare);
        EXPECT_EQ(sorted.parts[2].object, blendedPart);
    });
}

// ---- seam labels ----

TEST(SeamLabels, SeamVerticesTakeTheFirstLabelFound)
{
    {
        SeamModel m;
        ModelPartGeometry& h = *m.second->geometry;
        // The second part knows label 9 alone. Label 7 from the first part gets the next free id,
        // 2, and the map ends up in label order, with 7 ahead of 9.
        m.model.MergeCoincidentVertices();
        EXPECT_EQ(h.boneLabelMap, (std::vector<LabelMapEntry>{{7, 2}, {9, 1}}));
        EXPECT_EQ(h.boneIdCount, 3);
        EXPECT_EQ(h.positions[0].boneId, 2);
        EXPECT_EQ(h.positions[1].boneId, 2);
        EXPECT_EQ(h.positions[2].boneId, 1) << "off the seam";
        EXPECT_EQ(m.first->geometry->positions[1].boneId, 1);
    }
    {
        SeamModel m;
        // The match is made vertex by vertex: position 0 loses its bone to a twin that has none,
        // while position 1 meets another vertex and still gets label 7 as id 2.
        m.first->geometry->positions[1].boneId = 0;
        m.model.MergeCoincidentVertices();
        EXPECT_EQ(m.second->geometry->positions[0].boneId, 0) << "a twin without a bone gives 0";
        EXPECT_EQ(m.second->geometry->positions[1].boneId, 2);
    }
    {
        SeamModel m;
        m.first->geometry->positions[1].boneId = 6;  // not in its map: no label
        m.model.MergeCoincidentVertices();
        EXPECT_EQ(m.second->geometry->positions[0].boneId, 0);
    }
    {
        SeamModel m;
        ModelPartGeometry& h = *m.second->geometry;
        // The count has reached 56, the most that CanMerge accepts, so label 7 can't be added and
        // the vertex keeps its old id.
        h.boneIdCount = 56;
        m.model.MergeCoincidentVertices();
        EXPECT_EQ(h.positions[0].boneId, 1) << "no id left: kept";
        EXPECT_EQ(h.boneLabelMap.size(), 1u);
    }
    {
        SeamModel m;
        ModelPartGeometry& h = *m.second->geometry;
        // Empties the map and resets the count to 1, which makes the part unskinned. Label 7 then
        // becomes id 1 and the count 2, while the vertex off the seam stays at 0.
        h.boneLabelMap.clear();
        h.boneIdCount = 1;
        for (ModelPartPosition& p : h.positions) p.boneId = 0;
        m.model.MergeCoincidentVertices();
        EXPECT_EQ(h.boneLabelMap, (std::vector<LabelMapEntry>{{7, 1}}));
        EXPECT_EQ(h.boneIdCount, 2) << "the unskinned part became skinned";
        EXPECT_EQ(h.positions[0].boneId, 1);
        EXPECT_EQ(h.positions[2].boneId, 0);
    }
    {
        SeamModel m;
        ModelPartGeometry& h = *m.second->geometry;
        // The next float above 1. Positions have to match exactly, with no tolerance, so this
        // vertex finds no twin while its neighbour still does.
        h.positions[0].x = std::nextafter(1.0f, 2.0f);
        m.model.MergeCoincidentVertices();
        EXPECT_EQ(h.positions[0].boneId, 1) << "one bit apart: distinct";
        EXPECT_EQ(h.positions[1].boneId, 2);
    }
}

TEST(SeamLabels, ModelsWithoutSkinnedPartsAndPiecesAreLeftAlone)
{
    SeamModel m;
    // A count of 1 marks a part as unskinned even though its positions and label map still hold
    // entries. With both parts like this the call must change nothing.
    m.first->geometry->boneIdCount = 1;
    m.second->geometry->boneIdCount = 1;
    ModelPiece& piece = NewPiece(m.model);
    piece.geometry->vertices = {test::Billboard(1, 0, 0, 1, 1)};
    piece.geometry->vertices[0].boneId = 3;
    // Raw bytes are compared, so a change in any field of a position shows, not just in the bone
    // id.
    std::vector<unsigned char> before;
    for (const auto& p : m.model.parts) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p->geometry->positions.data());
        before.insert(before.end(), bytes, bytes + p->geometry->positions.size() * sizeof(ModelPartPosition));
    }
    m.model.MergeCoincidentVertices();
    std::vector<unsigned char> after;
    for (const auto& p : m.model.parts) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p->geometry->positions.data());
        after.insert(after.end(), bytes, bytes + p->geometry->positions.size() * sizeof(ModelPartPosition));
    }
    EXPECT_EQ(before, after);
    EXPECT_EQ(m.second->geometry->boneLabelMap, (std::vector<LabelMapEntry>{{9, 1}}));

    // One skinned part is enough for the model to be processed again. The piece's vertex has x =
    // 1, like the seam, and must still keep its bone id.
    m.first->geometry->boneIdCount = 2;
    m.model.MergeCoincidentVertices();
    EXPECT_EQ(piece.geometry->vertices[0].boneId, 3) << "pieces are untouched";
}

// ---- merge plan ----

TEST(MergePlan, EntriesFromPartsAndPieces)
{
    Model model;
    ModelPart& part = NewPart(model);
    FillTriangles(part, 2);
    Labels(part.geometry->boneLabelMap, part.geometry->boneIdCount, {1, 2});
    Labels(part.geometry->extraLabelMap, part.geometry->extraIdCount, {5});
    // With the last argument true, the entry starts with the part's own totals and has it as first
    // source. Label totals include id 0: two bone labels give 3 and one extra label gives 2.
    PartMergeEntry counted(&part, 3, true);
    EXPECT_EQ(counted.target, &part);
    EXPECT_EQ(counted.indexTotal, 6u);
    EXPECT_EQ(counted.vertexTotal, 6u);
    EXPECT_EQ(counted.boneTotal, 3u);
    EXPECT_EQ(counted.secondLabelTotal, 2u);
    EXPECT_EQ(counted.firstSource, &part);
    // The part itself is in firstSource and not in the list, which starts empty but with room for
    // 256 sources, so the first additions don't reallocate.
    EXPECT_TRUE(counted.sources.empty());
    EXPECT_GE(counted.sources.capacity(), 256u);
    // With false the part is still the target, but its labels aren't counted: the bone total is 1
    // for id 0, and there is no first source.
    PartMergeEntry plain(&part, -1, false);
    EXPECT_EQ(plain.boneTotal, 1u);
    EXPECT_EQ(plain.firstSource, nullptr);

    ModelPiece& piece = NewPiece(model);
    piece.geometry->indices.assign(12, 0);
    piece.geometry->vertices.resize(8);
    // Two map entries and index 0 make the total of 3 expected below. The piece's
    // billboardLabelCount isn't set here, so the total has to come from the map.
    piece.geometry->billboardLabelMap = {{1, 1}, {2, 2}};
    PartMergeEntry pieceEntry(&piece, 0, true);
    EXPECT_EQ(pieceEntry.indexTotal, 12u);
    EXPECT_EQ(pieceEntry.vertexTotal, 8u);
    EXPECT_EQ(pieceEntry.thirdLabelTotal, 3u);
    EXPECT_EQ(pieceEntry.boneTotal, 1u);
    // The cast picks the constructor for pieces, since a bare nullptr would fit the one for parts
    // as well. A null piece gives totals of 0 indices and 1 label, as an empty piece would.
    PartMergeEntry none(static_cast<ModelPiece*>(nullptr), 0, true);
    EXPECT_EQ(none.indexTotal, 0u);
    EXPECT_EQ(none.thirdLabelTotal, 1u);
    EXPECT_EQ(none.firstSource, nullptr);
}

}  // namespace
}  // namespace mrv
