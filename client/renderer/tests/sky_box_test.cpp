// The sky box's cross-fades of cube maps and sky models, and the renderer's sky-box cache.
// Expected times are hand computations of the fade rules (progress p = elapsed / duration,
// worked in float: 1500 / 5000 = 0.3, and 0.7 x 5000 = 3500.0 by python3's struct round trip).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/SkyBox.h"
#include "client/renderer/models/Model.h"
#include "client/renderer/models/ModelPart.h"
#include "client/renderer/models/tests/ModelMergeTestSupport.h"
#include "hal/render/OGL/resources/TextureKinds_OGL.h"

namespace mrv {
namespace {

struct Fade {
    uint64_t start, end;
    bool operator==(const Fade&) const = default;
};

Fade FadeOf(const SkyBox& box) { return {box.fadeStart, box.fadeEnd}; }

TEST(SkyBoxTest, ModelFadesKeepOrReverseTheirProgress)
{
    auto a = std::make_shared<Model>();
    auto b = std::make_shared<Model>();
    auto c = std::make_shared<Model>();

    // Duration 0: one model, first slot, no fade; the request is cleared.
    SkyBox box;
    box.SetPending(3, 5000, 100);
    box.SetModel(a, 0, 100);
    EXPECT_EQ(box.models[0], a);
    EXPECT_EQ(box.models[1], nullptr);
    EXPECT_EQ(FadeOf(box), (Fade{0, 0}));
    EXPECT_EQ(box.pendingId, -1);
    EXPECT_EQ(box.pendingDuration, 0u);
    EXPECT_EQ(box.lastSetTime, 0u) << "a change at once is no set time";

    // A to B over 5000 ms from 10000.
    box.SetModel(b, 5000, 10000);
    EXPECT_EQ(box.models[0], a);
    EXPECT_EQ(box.models[1], b);
    EXPECT_EQ(FadeOf(box), (Fade{10000, 15000}));
    EXPECT_EQ(box.lastSetTime, 10000u);

    const struct {
        const char* what;
        std::shared_ptr<Model> model;
        uint64_t at;
        Fade fade;
        std::shared_ptr<Model> first, second;
    } cases[] = {
        // Back to A at 1500 ms: the reverse fade starts at 70 %, ends 1500 ms later.
        {"back to the first", a, 11500, {8000, 13000}, b, a},
        // B again at 1000 ms (p = 0.2): the fade keeps its place.
        {"the second again while fading", b, 11000, {10000, 15000}, a, b},
        // B again after the fade ended: it stays complete.
        {"the second again after the end", b, 20000, {15000, 20000}, a, b},
        // A third sky: the fade starts over with B as the first.
        {"a third sky", c, 12000, {12000, 17000}, b, c},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        SkyBox fading;
        fading.SetModel(a, 0, 0);
        fading.SetModel(b, 5000, 10000);
        fading.SetModel(k.model, 5000, k.at);
        EXPECT_EQ(FadeOf(fading), k.fade);
        EXPECT_EQ(fading.models[0], k.first);
        EXPECT_EQ(fading.models[1], k.second);
        EXPECT_EQ(fading.lastSetTime, k.at);
    }

    // Back to the first with no fade recorded counts the fade as complete.
    SkyBox settled;
    settled.SetModel(a, 0, 0);
    settled.models[1] = b;
    settled.SetModel(a, 5000, 9000);
    EXPECT_EQ(FadeOf(settled), (Fade{4000, 9000}));
    EXPECT_EQ(settled.models[1], a);
}

TEST(SkyBoxTest, CubeMapsCrossFadeAndTheRequestFadesToNoSky)
{
    auto x = std::make_shared<TextureCube_OGL>("TextureCube");
    auto y = std::make_shared<TextureCube_OGL>("TextureCube");
    auto z = std::make_shared<TextureCube_OGL>("TextureCube");
    SkyBox box;
    box.SetCubeTexture(x, 0, 50);
    EXPECT_EQ(box.cubeMaps[0], x);
    EXPECT_EQ(box.cubeMaps[1], nullptr);
    EXPECT_EQ(FadeOf(box), (Fade{0, 0}));
    box.SetCubeTexture(y, 5000, 100);
    EXPECT_EQ(box.cubeMaps[0], x);
    EXPECT_EQ(box.cubeMaps[1], y);
    EXPECT_EQ(FadeOf(box), (Fade{100, 5100}));
    box.SetCubeTexture(z, 2000, 200);
    EXPECT_EQ(box.cubeMaps[0], y) << "the second moves to the first";
    EXPECT_EQ(box.cubeMaps[1], z);
    EXPECT_EQ(FadeOf(box), (Fade{200, 2200}));
    EXPECT_TRUE(box.HasCubeMap());

    // A request is stored; the request for no sky fades the models to none and is taken.
    box.SetPending(6, 3000, 300);
    EXPECT_EQ(box.pendingId, 6);
    EXPECT_EQ(box.pendingDuration, 3000u);
    box.models[0] = std::make_shared<Model>();
    box.SetPending(-1, 3000, 400);
    EXPECT_EQ(box.pendingId, -1);
    EXPECT_EQ(box.pendingDuration, 0u);
    EXPECT_EQ(box.models[1], nullptr);
    EXPECT_EQ(FadeOf(box), (Fade{400, 3400}));
}

TEST(SkyBoxCacheTest, EntriesAreMadeOnceAndRemovedBySkyBox)
{
    SkyBoxCache cache;
    std::shared_ptr<SkyBox> scene = cache.Get(-1);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(cache.Get(-1), scene);
    std::shared_ptr<SkyBox> other = cache.Get(4);
    EXPECT_NE(other, scene);
    ASSERT_EQ(cache.Entries().size(), 2u);
    EXPECT_EQ(cache.Entries()[0].id, -1);
    EXPECT_EQ(cache.Entries()[1].id, 4);
    EXPECT_EQ(scene.use_count(), 2) << "the cache holds one reference";

    SkyBox stranger;
    cache.Remove(&stranger);
    EXPECT_EQ(cache.Entries().size(), 2u);
    cache.Remove(scene.get());
    ASSERT_EQ(cache.Entries().size(), 1u);
    EXPECT_EQ(cache.Entries()[0].id, 4) << "the later entry moves down";
    EXPECT_EQ(scene.use_count(), 1);
    EXPECT_NE(cache.Get(-1), scene) << "a removed id is made anew";
}

// A model whose parts have these first face-group priorities (-1: a part without groups).
std::shared_ptr<Model> ModelWithPriorities(const std::vector<int>& priorities)
{
    auto model = std::make_shared<Model>();
    for (int p : priorities) {
        ModelPart& part = merge_test::NewPart(*model);
        part.faceGroups.clear();
        if (p >= 0) {
            part.faceGroups.resize(2);
            part.faceGroups[0].priority = uint8_t(p);
            part.faceGroups[1].priority = 0;  // only the first group counts
        }
    }
    return model;
}

std::vector<std::pair<int32_t, int32_t>> Order(const std::vector<SkyLayerEntry>& order)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const SkyLayerEntry& e : order) out.emplace_back(e.layer, e.key);
    return out;
}

TEST(SkyBoxTest, SettingAModelOrdersTheLayersOfBothModelsByTheirFirstGroupsKey)
{
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    auto a = ModelWithPriorities({5, -1, 2, 9});
    auto b = ModelWithPriorities({7, 3});
    SkyBox box;
    box.SetModel(a, 0, 0);
    EXPECT_EQ(Order(box.layerOrder[0]), (Pairs{{1, -1}, {2, 2}, {0, 5}, {3, 9}}));
    EXPECT_TRUE(box.layerOrder[1].empty());

    // Fading to b: the first slot holds a again, the second b; both orders are there.
    box.SetModel(b, 5000, 100);
    EXPECT_EQ(Order(box.layerOrder[0]), (Pairs{{1, -1}, {2, 2}, {0, 5}, {3, 9}}));
    EXPECT_EQ(Order(box.layerOrder[1]), (Pairs{{1, 3}, {0, 7}}));
    // Switching back to a swaps the slots: the first order follows b, sized to its two layers.
    box.SetModel(a, 5000, 200);
    EXPECT_EQ(Order(box.layerOrder[0]), (Pairs{{1, 3}, {0, 7}}));
    EXPECT_EQ(Order(box.layerOrder[1]), (Pairs{{1, -1}, {2, 2}, {0, 5}, {3, 9}}));
}

TEST(SkyBoxCacheTest, SkyBoxesComeFromTheSixteenUnitPoolThenTheHeap)
{
    if (SharedObjectPool<SkyBox>::kPlain) GTEST_SKIP() << "plain pools hand out heap objects only";
    SharedObjectPool<SkyBox>& pool = SkyBoxPool();
    EXPECT_EQ(pool.Capacity(), 16);
    const int32_t before = pool.PooledLive();
    SkyBoxCache cache;
    std::vector<std::shared_ptr<SkyBox>> boxes;
    for (int32_t id = 0; pool.PooledLive() < kSkyBoxPoolCapacity; ++id) {
        boxes.push_back(cache.Get(id));
        EXPECT_TRUE(pool.InPool(boxes.back().get())) << id;
    }
    EXPECT_EQ(pool.HeapLive(), 0);
    std::shared_ptr<SkyBox> extra = cache.Get(100);  // the pool is full
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.HeapLive(), 1);
    cache.Remove(extra.get());
    extra.reset();
    EXPECT_EQ(pool.HeapLive(), 0);
    for (const auto& box : boxes) cache.Remove(box.get());
    boxes.clear();
    EXPECT_EQ(pool.PooledLive(), before);
}

}  // namespace
}  // namespace mrv
