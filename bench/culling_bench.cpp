// SceneNode::Cull over 10,000 leaves in 100 groups, a quarter of them in view, beside a flat
// loop running the same farthest-corner frustum test on every leaf's world bounds.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/peer_ratio.h"
#include "client/renderer/core/SceneNode.h"
#include "client/renderer/core/Visibility.h"

namespace {

using namespace mrv;

struct Owner : ISceneNodeOwner {};

bool Outside(const Frustum& frustum, const AABB& box) {
    for (const Plane& p : frustum.planes) {
        const float s = std::max(p.a * box.min.x, p.a * box.max.x) + std::max(p.b * box.min.y, p.b * box.max.y) +
                        std::max(p.c * box.min.z, p.c * box.max.z) + p.d;
        if (s < 0.0f) return true;
    }
    return false;
}

struct Tree {
    Owner owner;
    SceneNode* root = nullptr;
    std::vector<SceneNode*> leaves;
    Frustum frustum;

    Tree() {
        SceneNodeRegistry::Create();
        root = new SceneNode(100);
        for (int g = 0; g < 100; ++g) {
            auto* group = new SceneNode(100);
            group->SetPosition({float(g) * 100.0f, 0.0f, 0.0f});
            group->SetLocalBounds(AABB({-1, -1, -1}, {91, 11, 91}));
            group->SetOwner(&owner);
            root->AddChild(group);
            for (int i = 0; i < 100; ++i) {
                auto* leaf = new SceneNode(0);
                leaf->SetPosition({float(i % 10) * 9.0f, 0.0f, float(i / 10) * 9.0f});
                leaf->SetLocalBounds(AABB({0, 0, 0}, {1, 10, 1}));
                leaf->SetOwner(&owner);
                group->AddChild(leaf);
                leaves.push_back(leaf);
            }
        }
        // x from -10 to 2,495: the first 25 groups.
        frustum.planes[0] = Plane{1, 0, 0, 10};
        frustum.planes[1] = Plane{-1, 0, 0, 2495};
        frustum.planes[2] = Plane{0, 1, 0, 100};
        frustum.planes[3] = Plane{0, -1, 0, 100};
        frustum.planes[4] = Plane{0, 0, 1, 100};
        frustum.planes[5] = Plane{0, 0, -1, 200};
        frustum.matrix = Matrix4x4::Identity();
        for (SceneNode* leaf : leaves) leaf->GetWorldBounds();  // bounds settled before timing
    }
    ~Tree() { SceneNodeRegistry::Destroy(); }
};

void BM_CullBesideFlatLoop(benchmark::State& state) {
    Tree tree;
    std::vector<VisibleItem> items;
    items.reserve(16384);
    const LayerTest accept = [](uint8_t*, Frustum&, const Frustum&, int, AABB&, const OrientedBox&) { return true; };
    int32_t stamp = 1;
    size_t kept = 0, inside = 0;
    bench::RunBesidePeer(
        state, 20,
        [&] {
            items.clear();
            SceneNode::Cull(tree.root, items, ++stamp, tree.frustum, 1, 1, accept, nullptr, nullptr);
            kept = items.size();
            benchmark::DoNotOptimize(items.data());
        },
        [&] {
            size_t n = 0;
            for (SceneNode* leaf : tree.leaves) n += !Outside(tree.frustum, leaf->GetWorldBounds());
            inside = n;
            benchmark::DoNotOptimize(n);
        });
    state.counters["emitted"] = double(kept);
    state.counters["leaves_in_view"] = double(inside);
}
BENCHMARK(BM_CullBesideFlatLoop)->UseManualTime()->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
