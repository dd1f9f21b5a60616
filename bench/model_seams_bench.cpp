// Seam bone labels on a 20,000-vertex three-part skinned model: MergeCoincidentVertices with its
// per-thread node pool beside the same walk over a std::unordered_map with the default
// allocator, keyed by the same position hash.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bench/peer_ratio.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelMergeSupport.h"
#include "client/renderer/models/ModelSeamLabels.h"

namespace {

constexpr uint32_t kVerticesPerPart = 6667;  // three parts: 20,001 vertices
constexpr uint32_t kRow = 100;

// Each part is a grid strip; neighbouring parts share their boundary rows (the seams), and every
// part carries 8 bone labels of its own.
void BuildSkinnedModel(mrv::Model& model)
{
    for (uint32_t n = 0; n < 3; ++n) {
        mrv::PartHandle<mrv::ModelPart> handle;
        mrv::EmplaceInPool(mrv::ModelPartPool(), handle, &model, 1u);
        mrv::ModelPartGeometry& g = *handle->geometry;
        g.boneIdCount = 1;
        for (uint16_t b = 0; b < 8; ++b) g.boneLabelMap.push_back({uint16_t(10 * n + b), g.boneIdCount++});
        const uint32_t firstRow = n * (kVerticesPerPart / kRow);
        for (uint32_t v = 0; v < kVerticesPerPart; ++v) {
            mrv::ModelPartPosition p{float(v % kRow) * 0.25f, float(firstRow + v / kRow) * 0.25f, 1.5f};
            p.boneId = uint8_t(1 + (v / kRow) % 8);
            g.positions.push_back(p);
        }
        model.parts.push_back(std::move(handle));
    }
}

struct Key {
    float x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct KeyHash {
    size_t operator()(const Key& k) const { return size_t(mrv::SeamPositionHash(k.x, k.y, k.z)); }
};

// The same walk over std::unordered_map.
void MergeWithUnorderedMap(mrv::Model& model)
{
    std::unordered_map<Key, uint16_t, KeyHash> seen;
    for (auto& part : model.parts) {
        mrv::ModelPartGeometry& g = *part->geometry;
        const std::vector<mrv::LabelMapEntry> reverse = mrv::merge::ReverseMap(g.boneLabelMap);
        for (mrv::ModelPartPosition& p : g.positions) {
            const auto [at, added] = seen.try_emplace(Key{p.x, p.y, p.z}, uint16_t(0xFFFF));
            if (added) {
                uint16_t label = 0xFFFF;
                if (p.boneId != 0 && mrv::merge::LabelOfLocal(reverse, p.boneId, label)) at->second = label;
                continue;
            }
            if (at->second == 0xFFFF) {
                p.boneId = 0;
            } else if (const mrv::LabelMapEntry* entry = mrv::merge::FindLabel(g.boneLabelMap, at->second)) {
                p.boneId = uint8_t(entry->localId);
            } else if (g.boneIdCount <= 55) {
                p.boneId = mrv::merge::LocalIdFor(g.boneLabelMap, g.boneIdCount, at->second);
            }
        }
    }
}

void BM_MergeCoincidentVerticesBesideUnorderedMap(benchmark::State& state)
{
    mrv::Model ours, peer;
    BuildSkinnedModel(ours);
    BuildSkinnedModel(peer);
    mrv::bench::RunBesidePeer(
        state, 4, [&] { ours.MergeCoincidentVertices(); }, [&] { MergeWithUnorderedMap(peer); });
    for (size_t n = 0; n < ours.parts.size(); ++n) {
        if (ours.parts[n]->geometry->positions != peer.parts[n]->geometry->positions) {
            state.SkipWithError("the two walks labelled differently");
        }
    }
}
BENCHMARK(BM_MergeCoincidentVerticesBesideUnorderedMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
