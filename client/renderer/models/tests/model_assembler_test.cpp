// Batched model assembly on test-built models: which target part each source part joins, the
// index limit, bounds, the bone totals, the normal welding against batch_expected.py, and the
// quantised positions of the merged part (worked by hand) by either way of quantising.
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "ModelMergeTestSupport.h"
#include "ModelTestSupport.h"
#include "client/renderer/models/ModelAssembler.h"
#include "client/renderer/particles/tests/CompiledParticlesSupport.h"

namespace mrv {
namespace {

using namespace merge_test;

// Runs the body on a new thread and waits for it, so thread-local state starts fresh for each call
// and captured references stay valid. A failed ASSERT inside leaves only the body, and an
// exception escaping it would end the process.
template <class F>
void OnFreshThread(F&& f)
{
    std::thread worker(std::forward<F>(f));
    worker.join();
}

const TextureAtlasLayout& Layout()
{
    // Built once on first use and then shared; initialisation of a local static is thread-safe,
    // which matters as the test bodies run on different threads.
    static const TextureAtlasLayout layout = TextureAtlasLayout::Preset(0);
    return layout;
}

// A part of `triangles` triangles over three vertices starting at x = first.
ModelPart& TrianglePart(Model& model, uint32_t triangles, float first = 0.0f)
{
    // All triangles reuse the same three corners, so the index count can be driven to its limit
    // while the part keeps three vertices.
    ModelPart& part = NewPart(model);
    ModelPartGeometry& g = *part.geometry;
    for (uint32_t c = 0; c < 3; ++c) {
        // With first = 10 the corners are (10, 0, 0), (11, 0, 0) and (12, 1, 0), which the bounds
        // set below enclose exactly. Keep the two in step, as the bounds are given and not
        // computed.
        g.positions.push_back({first + float(c), float(c == 2), 0});
        g.vertices.emplace_back();
    }
    for (uint32_t t = 0; t < triangles; ++t) {
        g.lodIndices[0].insert(g.lodIndices[0].end(), {0, 1, 2});
        g.faceColours.push_back(uint16_t(t & 0xFFFF));
        g.faceAlphas.push_back(0);
    }
    g.bounds = AABB(Vector3(first, 0, 0), Vector3(first + 2, 1, 0));
    FaceGroup group;
    group.lodRange[0] = {0, 3 * triangles};
    group.vertexRange = {0, 3};
    part.faceGroups.push_back(group);
    return part;
}

TEST(ModelAssembler, TwentyCopiesOfOnePartBecomeOneTargetPart)
{
    OnFreshThread([] {
        std::array<Model, 20> sources;
        for (size_t n = 0; n < sources.size(); ++n) {
            // The copies lie 10 units apart and each is 2 wide, so their boxes never touch; the
            // last spans x 190 to 192.
            TrianglePart(sources[n], 1, float(10 * n));
            sources[n].sourceId = int32_t(100 + n);
            sources[n].buildState = ModelBuildState::RenderPiecesBuilt;
        }
        Model target;
        ModelAssembler assembler;
        assembler.Begin(&target, false);
        for (const Model& s : sources) assembler.AddModel(&s, Layout(), false);
        // A null model must be accepted and add nothing: the part count and the 20 source ids are
        // checked after it.
        assembler.AddModel(nullptr, Layout(), false);
        ASSERT_EQ(target.parts.size(), 1u);
        ASSERT_EQ(assembler.partGroups.size(), 1u);
        EXPECT_EQ(assembler.partGroups[0].sources.size(), 19u) << "the first is the target's copy";
        EXPECT_EQ(assembler.partGroups[0].indexTotal, 60u);
        EXPECT_EQ(target.buildState, ModelBuildState::RenderPiecesBuilt);
        ASSERT_EQ(target.combinedSourceIds.size(), 20u);
        EXPECT_EQ(target.combinedSourceIds[19], 119);

        // Up to here the target holds just the first copy's geometry, with the other 19 recorded
        // as sources. Finish merges them and then drops the target and both group lists.
        assembler.Finish();
        EXPECT_EQ(assembler.target, nullptr);
        EXPECT_TRUE(assembler.partGroups.empty() && assembler.pieceGroups.empty());
        ASSERT_EQ(target.parts.size(), 1u);
        const ModelPartGeometry& g = *target.parts[0]->geometry;
        EXPECT_EQ(g.lodIndices[0].size(), 60u);
        EXPECT_EQ(g.faceColours.size(), 20u);
        EXPECT_EQ(g.quantised.size(), 60u) << "positions quantised";
        EXPECT_TRUE(g.positions.empty());
        for (const Model& s : sources) EXPECT_EQ(s.parts[0]->geometry->lodIndices[0].size(), 3u) << "sources unchanged";
    });
}

TEST(ModelAssembler, ACopyPastTheIndexLimitStartsASecondPart)
{
    OnFreshThread([] {
        // 65532 + 3 reaches the limit exactly; 3 more would pass it.
        Model big, fits, over;
        // 21844 triangles are 65532 indices. The second model brings the total to 65535, the
        // largest 16-bit value, and still joins; the third would make it 65538.
        TrianglePart(big, 21844);
        TrianglePart(fits, 1);
        TrianglePart(over, 1);
        Model target;
        ModelAssembler assembler;
        assembler.Begin(&target, false);
        for (const Model* s : {&big, &fits, &over}) assembler.AddModel(s, Layout(), false);
        ASSERT_EQ(target.parts.size(), 2u);
        EXPECT_EQ(assembler.partGroups[0].indexTotal, 65535u);
        // The third model's part became the new target part itself, so no source is waiting to be
        // merged into it.
        EXPECT_EQ(assembler.partGroups[1].sources.size(), 0u);
        assembler.Finish();
        EXPECT_EQ(target.parts[0]->geometry->lodIndices[0].size(), 65535u);
        EXPECT_EQ(target.parts[1]->geometry->lodIndices[0].size(), 3u);
    });
}

TEST(ModelAssembler, AnEmptyTargetBoxTakesTheFirstSourceBoxExactly)
{
    OnFreshThread([] {
        struct Case {
            AABB first;
            Vector3 min, max;
        };
        // A default box, used as the first source to show that its min and max are taken over as
        // they stand. Joined with the second box it leaves exactly that second box.
        const AABB empty;
        for (const Case& c : {Case{AABB(Vector3(1, 2, 3), Vector3(4, 5, 6)), Vector3(-1, 0, 0), Vector3(4, 9, 6)},
                              Case{empty, Vector3(-1, 0, 0), Vector3(0, 9, 0)}}) {
            Model a, b, target;
            a.bounds = c.first;
            // Given a value so that a copied radius would show: the target's must read -1 after
            // the first model is added.
            a.bounds.radius = 7.0f;
            b.bounds = AABB(Vector3(-1, 0, 0), Vector3(0, 9, 0));
            ModelAssembler assembler;
            assembler.Begin(&target, false);
            assembler.AddModel(&a, Layout(), false);
            EXPECT_EQ(target.bounds.min, c.first.min);
            EXPECT_EQ(target.bounds.max, c.first.max);
            EXPECT_EQ(target.bounds.radius, -1.0f);
            // The join works axis by axis: (1, 2, 3)-(4, 5, 6) with (-1, 0, 0)-(0, 9, 0) gives
            // (-1, 0, 0)-(4, 9, 6).
            assembler.AddModel(&b, Layout(), false);
            EXPECT_EQ(target.bounds.min, c.min);
            EXPECT_EQ(target.bounds.max, c.max);
            assembler.Finish();
        }
    });
}

TEST(ModelAssembler, TheMergedPartIsQuantisedAtTheMergedScaleInSortedOrder)
{
    OnFreshThread([] {
        // A (priority 1) reaches x 40000, so the merged bounds need scale 32767 / 40000; B
        // (priority 0) sorts before it. Quantised = the position x scale truncated.
        const std::vector<QuantisedPosition> expected = {
            {8, 16, 24, 0, 0}, {16383, 0, 0, 0, 0}, {-4, 0, 0, 0, 0},
            {0, 0, 0, 0, 0}, {32767, 0, 0, 0, 0}, {0, 81, -16383, 0, 0},
        };
        // Truncation is toward zero: the scale is about 0.8192, so 30 gives 24.6 and becomes 24,
        // -5 gives -4.1 and becomes -4, and -20000 gives -16383.5 and becomes -16383, where
        // rounding down would give -16384.
        struct Case {
            const char* name;
            bool weld, countBones;
        };
        // Welding and bone counting are switched on one at a time, and the merged result has to be
        // the same in all three cases.
        for (const Case c : {Case{"plain", false, false}, Case{"welding", true, false}, Case{"counting bones", false, true}}) {
            SCOPED_TRACE(c.name);
            Model a, b, target;
            const auto fill = [&](Model& m, std::vector<ModelPartPosition> positions, const AABB& box, uint8_t priority,
                                  uint8_t marker) {
                ModelPart& part = NewPart(m);
                ModelPartGeometry& g = *part.geometry;
                g.positions = std::move(positions);
                g.vertices.resize(3);
                // The marker goes into the vertices and the face colour alike, so the merged order
                // can be read back from both.
                for (ModelPartVertex& v : g.vertices) v.texCoords[0] = marker;
                g.lodIndices[0] = {0, 1, 2};
                g.faceColours = {marker};
                g.faceAlphas = {0};
                g.weldNormals = c.weld ? 1 : 0;
                g.bounds = box;
                FaceGroup group;
                group.priority = priority;
                group.lodRange[0] = {0, 3};
                group.vertexRange = {0, 3};
                part.faceGroups.push_back(group);
            };
            fill(a, {{0, 0, 0}, {40000, 0, 0}, {0, 100, -20000}}, AABB(Vector3(0, 0, -20000), Vector3(40000, 100, 0)), 1,
                 1);
            // Added second but with the lower priority, so its vertices must come first. At its
            // own scale of 32767 / 20000 its x of 10 would become 16; the expected 8 shows that
            // the merged scale was used.
            fill(b, {{10, 20, 30}, {20000, 1, 1}, {-5, 0, 0}}, AABB(Vector3(-5, 0, 0), Vector3(20000, 20, 30)), 0, 2);
            ModelAssembler assembler;
            assembler.Begin(&target, c.countBones);
            assembler.AddModel(&a, Layout(), false);
            assembler.AddModel(&b, Layout(), false);
            assembler.Finish();
            ASSERT_EQ(target.parts.size(), 1u);
            const ModelPartGeometry& g = *target.parts[0]->geometry;
            EXPECT_TRUE(g.positions.empty());
            EXPECT_EQ(g.quantised, expected);
            EXPECT_FLOAT_EQ(g.inverseScale, 40000.0f / 32767.0f);
            ASSERT_EQ(g.vertices.size(), 6u);
            for (size_t v = 0; v < 6; ++v) EXPECT_EQ(g.vertices[v].texCoords[0], v < 3 ? 2 : 1) << v;
            EXPECT_EQ(g.faceColours, (std::vector<uint16_t>{2, 1}));
            // Each source counts its indices from 0, so the second in sorted order is moved up by
            // the three vertices before it.
            EXPECT_EQ(g.lodIndices[0], (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
            EXPECT_EQ(a.parts[0]->geometry->positions.size(), 3u) << "the sources keep their positions";
        }
    });
}

TEST(ModelAssembler, BoneTotalsBlockOnlyWhenCounted)
{
    OnFreshThread([] {
        // The same two models either share a part or not, depending on counting alone. Uncounted,
        // the bone total stays at 1; counted, it is 41 for the first part and the second model
        // opens a part of its own.
        struct Case {
            bool countBones;
            size_t parts;
            uint32_t boneTotal;
        };
        for (const Case c : {Case{false, 1, 1}, Case{true, 2, 41}}) {
            Model a, b, target;
            for (Model* m : {&a, &b}) {
                ModelPartGeometry& g = *TrianglePart(*m, 1).geometry;
                std::vector<LabelMapEntry> map;
                // Labels 1 to 40 map to the ids 1 to 40; with id 0 that makes the count of 41 set
                // below.
                for (uint16_t l = 0; l < 40; ++l) map.push_back({uint16_t(l + 1), uint16_t(l + 1)});
                g.boneLabelMap = map;
                g.boneIdCount = 41;
            }
            ModelAssembler assembler;
            assembler.Begin(&target, c.countBones);
            assembler.AddModel(&a, Layout(), false);
            assembler.AddModel(&b, Layout(), false);
            EXPECT_EQ(target.parts.size(), c.parts) << c.countBones;
            EXPECT_EQ(assembler.partGroups[0].boneTotal, c.boneTotal) << c.countBones;
            EXPECT_EQ(assembler.partGroups[0].secondLabelTotal, 1u);
            assembler.Finish();
        }
    });
}

// One fixture vertex: its position and its normal as signed bytes, where 127 stands for a full
// axis.
struct Corner {
    float x, y, z;
    int8_t n[3];
};

// The fixture of batch_expected.py.
void BuildWeldFixture(Model& model)
{
    // The points (0, 0, 0) and (1, 0, 0) occur in every part, the second of them twice in part 0,
    // while the other points occur once each. Changing a row means changing the script's fixture
    // too, as the expected normals come from there.
    const std::vector<std::vector<Corner>> parts = {
        {{0, 0, 0, {127, 0, 0}}, {1, 0, 0, {0, 127, 0}}, {0, 1, 0, {0, 0, 127}},
         {1, 0, 0, {90, 90, 0}}, {2, 0, 0, {90, 90, 0}}, {1, 1, 0, {90, 90, 0}}},
        {{0, 0, 0, {0, 127, 0}}, {5, 5, 5, {50, 60, 70}}, {1, 0, 0, {0, 0, 127}}},
        {{0, 0, 0, {0, 0, -127}}, {9, 9, 9, {1, 2, 3}}, {1, 0, 0, {-127, 0, 0}}},
        {{0, 0, 0, {-127, 0, 0}}, {8, 8, 8, {3, 2, 1}}, {1, 0, 0, {0, -127, 0}}},
    };
    for (size_t p = 0; p < parts.size(); ++p) {
        ModelPartGeometry& g = *NewPart(model).geometry;
        // Part 2 alone has welding off, and part 3 alone is marked as not rendered, so the shared
        // points meet each kind of part.
        g.weldNormals = p == 2 ? 0 : 1;
        g.notRendered = p == 3 ? 1 : 0;
        for (const Corner& c : parts[p]) {
            // Pushed before the position, so the index is that of the corner about to be added.
            g.lodIndices[0].push_back(uint16_t(g.positions.size()));
            g.positions.push_back({c.x, c.y, c.z});
            ModelPartVertex v;
            std::copy(c.n, c.n + 3, v.normal);
            g.vertices.push_back(v);
        }
    }
}

TEST(ModelAssembler, WeldingAveragesSmoothCoincidentNormalsAsTheScript)
{
    const std::map<std::string, std::string> expected = test::ScriptExpected(MRV_BATCH_EXPECTED);
    // One line for each fixture vertex: 6 + 3 + 3 + 3. A script that printed less would otherwise
    // show up only as missing keys.
    ASSERT_EQ(expected.size(), 15u);
    Model model;
    BuildWeldFixture(model);
    WeldCoincidentNormals(model);
    for (size_t p = 0; p < model.parts.size(); ++p) {
        const ModelPartGeometry& g = *model.parts[p]->geometry;
        for (size_t v = 0; v < g.vertices.size(); ++v) {
            const int8_t* n = g.vertices[v].normal;
            // Joined by commas without spaces, to match a value that ScriptExpected takes as the
            // last word of its line.
            const std::string got = std::to_string(n[0]) + "," + std::to_string(n[1]) + "," + std::to_string(n[2]);
            const std::string key = "normal " + std::to_string(p) + " " + std::to_string(v);
            ASSERT_TRUE(expected.count(key)) << key;
            EXPECT_EQ(got, expected.at(key)) << key;
        }
    }
}

TEST(ModelAssembler, MergedEmittersKeepTheirCopysTagAndAFilterExcludesTheHiddenOnes)
{
    // Three copies tagged 10, 20, 30 (as the batch tags each copy), one emitter point each.
    std::vector<std::unique_ptr<Model>> copies;
    // The source ends with each pass, so the deep copy is what lives on. It is tagged after
    // copying, and the list keeps it alive until Finish has run.
    for (int32_t tag : {10, 20, 30}) {
        Model source;
        TrianglePart(source, 1);
        source.emitterPoints.push_back(test::Point(ModelParticlePoint::kEmitter, uint32_t(tag), {}, {}, {}));
        copies.push_back(std::make_unique<Model>(source, ModelCopyMode::Deep));
        copies.back()->SetTilePosition(tag, true);
    }
    Model merged;
    ModelAssembler assembler;
    assembler.Begin(&merged, false);
    for (const auto& copy : copies) assembler.AddModel(copy.get(), Layout(), false);
    assembler.Finish();
    ASSERT_EQ(merged.emitterPoints.size(), 3u);
    // The merged points keep the order in which the copies were added, and each still has its own
    // copy's tag, not one shared by the merged model.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(merged.emitterPoints[i]->tilePosition, int32_t(10 * (i + 1)));

    // The points name a compiled definition, so each makes an emitter.
    for (size_t i = 0; i < 3; ++i) merged.emitterPoints[i]->id = 1;
    test::CompiledParticles particles;
    ModelEmitterList emitters;
    const RunVisibilityList filter = {{10, 0, 1}, {20, 1, 0}};  // 10 highlighted only, 20 hidden
    merged.UpdateEmitters(particles.manager, emitters, Matrix4x4::Identity(), nullptr, &filter, false);
    // One entry stands for the merged model, holding its three emitters. Tag 30 has no line in the
    // filter and counts as shown, so only the middle emitter is excluded.
    ASSERT_EQ(emitters.Size(), 1u);
    ASSERT_EQ(emitters[0]->emitters.Size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(emitters[0]->emitters[i].source, merged.emitterPoints[i]);
        EXPECT_EQ(emitters[0]->emitters[i].excluded, i == 1 ? 1 : 0) << i;
    }
    // The same list is passed again, so this checks that an existing emitter's exclusion is taken
    // back, not that a new one starts without it.
    merged.UpdateEmitters(particles.manager, emitters, Matrix4x4::Identity(), nullptr, nullptr, false);
    EXPECT_EQ(emitters[0]->emitters[1].excluded, 0) << "shown again without the filter";
}

}  // namespace
}  // namespace mrv
