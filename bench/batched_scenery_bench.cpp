// Batched scenery assembly: 300 copies of a 200-face scenery model merged by the model
// assembler (AddModel x 300, Finish) beside the same copies added one by one with Model::Merge
// and Model::MergeCompatibleParts.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/renderer/materials/AtlasCellGrid.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelAssembler.h"

namespace {

// Builds 300 one-part models up front, each one unit further along x, and merges them into a fresh
// target in both timed closures. One closure feeds them all to a ModelAssembler and finishes once;
// the other merges and folds parts copy by copy, then sorts and quantises at the end. Each leaves
// behind the index count of its first part, and the two counts are compared after the run.
constexpr uint32_t kFaces = 200;
constexpr int kCopies = 300;

// One part of 200 triangles over their own vertices, placed at x = offset.
void BuildSceneryModel(mrv::Model& model, float offset)
{
    mrv::PartHandle<mrv::ModelPart> handle;
    mrv::EmplaceInPool(mrv::ModelPartPool(), handle, &model, 4u);
    mrv::ModelPartGeometry& g = *handle->geometry;
    for (uint32_t t = 0; t < kFaces; ++t) {
        for (uint32_t c = 0; c < 3; ++c) {
            // No vertex is shared: triangle t uses 3t to 3t + 2, so the highest index is 599 and
            // fits 16 bits.
            g.lodIndices[0].push_back(uint16_t(3 * t + c));
            g.positions.push_back({offset + float(t), float(c), float(c == 2)});
            mrv::ModelPartVertex v;
            v.normal[1] = 127;
            g.vertices.push_back(v);
        }
        g.faceColours.push_back(uint16_t(t));
        g.faceAlphas.push_back(0);
    }
    // A slightly loose box in x: the last triangle stands at offset + 199, the box reaches offset
    // + 200.
    g.bounds = mrv::AABB(mrv::Vector3(offset, 0, 0), mrv::Vector3(offset + kFaces, 2, 1));
    mrv::FaceGroup group;
    // One group spans the whole part, 600 indices over 600 vertices.
    group.lodRange[0] = {0, 3 * kFaces};
    group.vertexRange = {0, 3 * kFaces};
    handle->faceGroups.push_back(group);
    model.parts.push_back(std::move(handle));
    model.bounds = g.bounds;
    // Set by hand, since the part was filled in directly and not by a build.
    model.buildState = mrv::ModelBuildState::RenderPiecesBuilt;
}

void BM_AssemblerBesideMergeOneByOne(benchmark::State& state)
{
    std::vector<std::unique_ptr<mrv::Model>> copies;
    for (int n = 0; n < kCopies; ++n) {
        copies.push_back(std::make_unique<mrv::Model>());
        BuildSceneryModel(*copies.back(), float(n));
    }
    const mrv::TextureAtlasLayout layout = mrv::TextureAtlasLayout::Preset(0);
    size_t oursIndices = 0, peerIndices = 0;
    mrv::bench::RunBesidePeer(
        state, 1,
        [&] {
            mrv::Model target;
            mrv::ModelAssembler assembler;
            assembler.Begin(&target, false);
            // The assembler is given raw pointers, so copies must stay alive until Finish has run.
            for (const auto& copy : copies) assembler.AddModel(copy.get(), layout, false);
            assembler.Finish();
            oursIndices = target.parts[0]->geometry->lodIndices[0].size();
            benchmark::DoNotOptimize(target.parts.data());
        },
        [&] {
            mrv::Model target;
            for (const auto& copy : copies) {
                target.Merge(*copy);
                // Folds the parts after each copy and not once at the end, which is the repeated
                // work this side measures.
                target.MergeCompatibleParts(mrv::MaterialContext{});
            }
            target.SortAllFaces();
            target.QuantisePartPositions();
            peerIndices = target.parts[0]->geometry->lodIndices[0].size();
            benchmark::DoNotOptimize(target.parts.data());
        });
    // A cheap check on the index count of the first part only; it does not compare the geometry.
    if (oursIndices != peerIndices) state.SkipWithError("the two merges made different parts");
}
BENCHMARK(BM_AssemblerBesideMergeOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
