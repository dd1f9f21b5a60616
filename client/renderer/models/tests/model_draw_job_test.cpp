// Mesh part draws without GL: the model vertex layout against draw_expected.py, the face-run
// ranges by mode and visibility, the level clamp, the job pool's heap overflow and the wrapped
// animation clock.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "ModelTestSupport.h"
#include "client/renderer/models/ModelPartDrawJob.h"
#include "client/renderer/models/ModelVertexLayout.h"

namespace mrv {
namespace {

// Joins the layout's attributes with commas in their stored order, so that one string comparison
// checks count, order and values together. With hashes set each entry is eight zero-padded hex
// digits; otherwise it is the offset, read from m_offsets at the attribute's own index.
std::string Joined(const VertexLayout& layout, bool hashes)
{
    std::string out;
    for (size_t i = 0; i < layout.m_attributes.size(); ++i) {
        char hash[16];
        std::snprintf(hash, sizeof hash, "%08x", layout.m_attributes[i].hash);
        out += (i ? "," : "") + (hashes ? std::string(hash) : std::to_string(layout.m_offsets[i]));
    }
    return out;
}

TEST(ModelDrawLayout, SevenAttributesWithTheirOffsetsStridesAndHashes)
{
    const std::map<std::string, std::string> expected = test::ScriptExpected(MRV_DRAW_EXPECTED);
    const VertexLayout& layout = ModelVertexLayout::Get();
    ASSERT_EQ(layout.m_attributes.size(), 7u);
    EXPECT_EQ(Joined(layout, false), expected.at("model offsets"));
    EXPECT_EQ(Joined(layout, true), expected.at("model hashes"));
    EXPECT_EQ(std::to_string(layout.m_strides[0]) + "," + std::to_string(layout.m_strides[1]),
              expected.at("model strides"));
    EXPECT_EQ(layout.m_streamCount, 2u);
    // Built once: later calls hand out the same layout.
    EXPECT_EQ(&ModelVertexLayout::Get(), &layout);
}

TEST(ModelDrawClock, AnimationTimeWrapsInto65535Seconds)
{
    const std::map<std::string, std::string> expected = test::ScriptExpected(MRV_DRAW_EXPECTED);
    // The inputs are a negative time, zero, the limit itself and two times beyond it; 131071.5 is
    // 1.5 past twice 65535, so taking the limit off once is not enough.
    for (double t : {-1.0, 70000.0, 0.0, 65535.0, 131071.5}) {
        char key[32], value[32];
        // The key is spelled with one decimal, as in "wrap 70000.0", and has to match the script's
        // key exactly, or at() throws.
        std::snprintf(key, sizeof key, "wrap %.1f", t);
        std::snprintf(value, sizeof value, "%.1f", double(ModelPieceDrawJob::WrapAnimationTime(t)));
        EXPECT_EQ(value, expected.at(key)) << key;
    }
}

// Runs A [0, 6), B [6, 12), C [12, 18) at level 0 with tile positions 1, 2, 3; level 1 halves them.
struct RunsFixture {
    RunsFixture()
    {
        geometry.lodCount = 2;
        // Short indices make a byte offset twice the index position, so run C at index 12 starts
        // at byte 24.
        for (auto& buffer : geometry.indexBuffers) buffer.m_indexType = GL_UNSIGNED_SHORT;
        geometry.indexBuffers[0].m_indexCount = 18;
        geometry.indexBuffers[1].m_indexCount = 9;
        for (uint32_t r = 0; r < 3; ++r) {
            FaceRun run;
            run.tilePosition = int32_t(r + 1);
            // Both ranges are half-open. Run r = 2 gets [12, 18) at level 0 and [6, 9) at level 1,
            // so neighbouring runs touch and can be drawn as one range.
            run.lodRange[0] = {r * 6, r * 6 + 6};
            run.lodRange[1] = {r * 3, r * 3 + 3};
            runs.push_back(run);
        }
    }
    // Pairs each count with its byte offset for easy comparison. used receives what CollectRanges
    // returned, which tells "the runs were consulted and all are hidden" from "there was nothing
    // to consult"; both give an empty list.
    std::vector<std::pair<int32_t, uint64_t>> Ranges(uint32_t lod, const RunVisibilityList* list, uint32_t mode,
                                                     bool* used = nullptr)
    {
        BillboardDrawJob::Counts counts;
        BillboardDrawJob::Offsets offsets;
        const bool runsPath = ModelPieceDrawJob::CollectRanges(geometry, lod, runs, list, mode, counts, offsets);
        if (used != nullptr) *used = runsPath;
        std::vector<std::pair<int32_t, uint64_t>> out;
        for (size_t i = 0; i < counts.Size(); ++i) out.emplace_back(counts[i], offsets[i]);
        return out;
    }
    ModelPartGeometry geometry;
    std::vector<FaceRun> runs;
};

TEST(ModelDrawRanges, RunsByModeAndVisibility)
{
    RunsFixture f;
    struct Case {
        const char* what;
        uint32_t mode;
        RunVisibilityList list;
        std::vector<std::pair<int32_t, uint64_t>> ranges;  // count, byte offset
    };
    // List entries are tile position, hide byte, mode mask. Shown runs that touch come out as one
    // range: with A hidden, B and C merge into 12 indices from index 6, byte 12. With B hidden, A
    // and C stay apart.
    const Case cases[] = {
        {"mode 0, B hidden", 0, {{2, 1, 0}}, {{6, 0}, {6, 24}}},
        {"mode 0, A hidden", 0, {{1, 1, 0}}, {{12, 12}}},
        {"mode 0, C hidden", 0, {{3, 1, 0}}, {{12, 0}}},
        {"mode 0, no entries hide nothing", 0, {{9, 1, 0}}, {{18, 0}}},
        {"mode 0, all hidden", 0, {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}}, {}},
        {"mode 1 takes mask bit 0 only", 1, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}, {{6, 0}, {6, 24}}},
        {"mode 2 takes mask bit 1 only", 2, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}, {{12, 12}}},
        {"mode 3 takes either bit", 3, {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}}, {{18, 0}}},
        {"a run missing from the list is not drawn in mode 1", 1, {{1, 0, 1}, {3, 0, 1}}, {{6, 0}, {6, 24}}},
        {"a hidden entry is not drawn in mode 1", 1, {{1, 1, 1}, {2, 0, 1}, {3, 0, 1}}, {{12, 12}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        bool used = false;
        EXPECT_EQ(f.Ranges(0, &k.list, k.mode, &used), k.ranges);
        // True even when all runs are hidden, so a caller can draw nothing rather than fall back
        // to the whole level.
        EXPECT_TRUE(used);
    }
    // Without a list, or without runs, the whole level is drawn by the plain path.
    bool used = true;
    EXPECT_TRUE(f.Ranges(0, nullptr, 0, &used).empty());
    EXPECT_FALSE(used);
    const RunVisibilityList list = {{2, 1, 0}};
    f.runs.clear();
    EXPECT_TRUE(f.Ranges(0, &list, 0, &used).empty());
    EXPECT_FALSE(used);
}

TEST(ModelDrawRanges, LevelAboveTheCountUsesTheLast)
{
    RunsFixture f;
    const RunVisibilityList list = {{2, 1, 0}};
    // At level 1 run A is [0, 3) and run C [6, 9), which gives bytes 0 and 12.
    const std::vector<std::pair<int32_t, uint64_t>> last = {{3, 0}, {3, 12}};
    EXPECT_EQ(f.Ranges(1, &list, 0), last);
    EXPECT_EQ(f.Ranges(4, &list, 0), last);
    EXPECT_EQ(ModelPieceDrawJob::ClampLod(f.geometry, 7), 1u);
    f.geometry.lodCount = 0;  // never below level 0
    EXPECT_EQ(ModelPieceDrawJob::ClampLod(f.geometry, 3), 0u);
}

TEST(ModelDrawJobPool, The4097thJobComesFromTheHeap)
{
    const uint32_t before = ModelPieceDrawJob::PooledInUse();
    std::vector<ModelPieceDrawJob*> jobs;
    // Counts from the slots already taken, so jobs still alive from elsewhere do not upset the
    // test; the loop ends with the pool full.
    for (uint32_t i = before; i < ModelPieceDrawJob::kPoolSize; ++i) {
        jobs.push_back(ModelPieceDrawJob::Create());
        ASSERT_TRUE(jobs.back()->InPool());
    }
    // Dirties the slot so that the check after its reuse can tell a cleared job from a leftover
    // one.
    jobs[7]->lod = 3;
    ModelPieceDrawJob* heap = ModelPieceDrawJob::Create();
    EXPECT_FALSE(heap->InPool());
    EXPECT_EQ(ModelPieceDrawJob::PooledInUse(), ModelPieceDrawJob::kPoolSize);
    heap->Release();  // deleted: the leak checker of the sanitizer run sees it
    EXPECT_EQ(ModelPieceDrawJob::PooledInUse(), ModelPieceDrawJob::kPoolSize);
    // A released slot is taken again next, cleared.
    ModelPieceDrawJob* seventh = jobs[7];
    seventh->Release();
    ModelPieceDrawJob* again = ModelPieceDrawJob::Create();
    EXPECT_EQ(again, seventh);
    EXPECT_EQ(again->lod, 0u);
    // again is the same pointer as jobs[7], so this loop releases that slot once and again needs
    // no release of its own.
    for (ModelPieceDrawJob* job : jobs) job->Release();
    EXPECT_EQ(ModelPieceDrawJob::PooledInUse(), before);
}

}  // namespace
}  // namespace mrv
