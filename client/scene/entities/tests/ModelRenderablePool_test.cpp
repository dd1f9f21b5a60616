// The emitter renderables' pool: the component's renderables come from ModelRenderablePool and
// go back there as their points go, the 65th comes from the heap and returns to it, a reset is
// refused while one is in use and re-sizes the pool otherwise, and one renderable fits the
// component's list without allocating.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/renderer/models/ModelParticlePoint.h"
#include "client/assets/EntityPools.h"
#include "client/scene/entities/tests/EntityModelTestSupport.h"

namespace mrv {
namespace {

// Checks the pool from two sides: through a component whose Update makes and drops renderables to
// match its emitter points, then by taking and releasing renderables directly. Both tests use the
// same pool, so the first measures against the counts it finds, while the second needs an empty
// pool and puts back the capacity of 64 that the first expects. kPlain is true in builds whose
// pools hand out heap objects only, which changes what the counters show.
constexpr bool kPlain = MRV_PLAIN_POOLS != 0;

// Ids restart at 0 on each call: one point and then two more give ids 0, 0, 1, and the component
// is still expected to hold three renderables.
void AddEmitterPoints(Model& model, int count)
{
    for (int i = 0; i < count; ++i) {
        auto point = std::make_shared<ModelParticlePoint>();
        point->kind = ModelParticlePoint::kEmitter;
        point->id = uint32_t(i);
        model.emitterPoints.push_back(point);
    }
}

TEST(ModelRenderablePoolTest, TheComponentsEmitterRenderablesComeFromThePoolAndGoBackWithTheirPoints)
{
    ModelRenderablePoolType& pool = ModelRenderablePool();
    EXPECT_STREQ(pool.Name(), "ModelRenderablePool");
    EXPECT_EQ(pool.Capacity(), 64);
    const int32_t used = pool.Used();
    const int64_t heap = pool.HeapLive();
    {
        test::RecordingOwner owner;
        owner.primaryPair = test::NewPair();
        AddEmitterPoints(*owner.primaryPair.instance, 1);
        owner.Update(1, 1, false, 0);
        ASSERT_EQ(owner.Emitters().Size(), 1u);
        EXPECT_TRUE(owner.Emitters().IsInline()) << "one renderable needs no allocation";
        EXPECT_EQ(owner.Emitters()[0].get_deleter().kind, ModelRenderableDeleter::kFromSource);
        EXPECT_EQ(pool.InPool(owner.Emitters()[0].get()), !kPlain);

        AddEmitterPoints(*owner.primaryPair.instance, 2);
        owner.Update(1, 2, false, 0);
        ASSERT_EQ(owner.Emitters().Size(), 3u);
        // The sum grows by three in either kind of build, and the next line tells which side took
        // them: in a plain build Used() stays where it was and HeapLive() carries all three.
        EXPECT_EQ(pool.Used() + pool.HeapLive(), used + heap + 3);
        EXPECT_EQ(pool.Used(), kPlain ? used : used + 3);

        owner.primaryPair.instance->emitterPoints.resize(1);
        owner.Update(1, 3, false, 0);
        EXPECT_EQ(owner.Emitters().Size(), 1u);
        EXPECT_EQ(pool.Used() + pool.HeapLive(), used + heap + 1);
        AddEmitterPoints(*owner.primaryPair.instance, 1);
        owner.Update(1, 4, false, 0);
        EXPECT_EQ(owner.Emitters().Size(), 2u);
    }
    EXPECT_EQ(pool.Used(), used) << "the component's destruction released them";
    EXPECT_EQ(pool.HeapLive(), heap);
}

TEST(ModelRenderablePoolTest, AFullPoolHandsOutHeapRenderablesAndResetIsRefusedWhileAnyIsHeld)
{
    if (kPlain) GTEST_SKIP() << "plain pools hand out heap objects only";
    ModelRenderablePoolType& pool = ModelRenderablePool();
    // The loop below needs all 64 slots free; one slot already in use would send its last
    // renderable to the heap and fail the fromHeap check.
    ASSERT_EQ(pool.Used(), 0);
    const int64_t heap = pool.HeapLive();
    std::vector<PooledModelRenderable> held;
    for (int i = 0; i < 64; ++i) held.push_back(CreatePooledModelRenderable());
    for (const PooledModelRenderable& r : held) EXPECT_EQ(r.get_deleter().fromHeap, 0);
    PooledModelRenderable extra = CreatePooledModelRenderable();
    EXPECT_EQ(extra.get_deleter().fromHeap, 1);
    EXPECT_FALSE(pool.InPool(extra.get()));
    EXPECT_EQ(pool.Used(), 64);
    EXPECT_EQ(pool.HeapLive(), heap + 1);
    extra.reset();
    EXPECT_EQ(pool.Used(), 64);
    EXPECT_EQ(pool.HeapLive(), heap);

    // The slot released last is the first one taken again.
    ModelEmitterRenderable* third = held[2].get();
    held[2].reset();
    held[2] = CreatePooledModelRenderable();
    EXPECT_EQ(held[2].get(), third);

    EXPECT_FALSE(ResetRenderablePool(pool, 8, 16)) << "renderables are held";
    ReleasePooledModelRenderable(ModelRenderableDeleter{ModelRenderableDeleter::kFromSource, 0}, nullptr);
    EXPECT_EQ(pool.Used(), 64) << "a null release does nothing";
    held.clear();
    ASSERT_TRUE(ResetRenderablePool(pool, 8, 16));
    EXPECT_EQ(pool.Capacity(), 8);
    // Nine requests against eight slots: indices 0 to 7 fill the pool and index 8 comes from the
    // heap.
    for (int i = 0; i < 9; ++i) held.push_back(CreatePooledModelRenderable());
    EXPECT_EQ(pool.Used(), 8);
    EXPECT_EQ(held[8].get_deleter().fromHeap, 1);
    held.clear();
    // The capacity outlives this test, so it goes back to 64 for whichever test runs next.
    ASSERT_TRUE(ResetRenderablePool(pool, 64, 16));
    EXPECT_EQ(pool.Capacity(), 64);
}

}  // namespace
}  // namespace mrv
