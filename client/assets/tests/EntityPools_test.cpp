// The entity pools: slot reuse, the heap fallback of a full pool, Reset, pooled shared models
// and their slots, null releases, and pools used from eight threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/renderer/lighting/AnimatorState.h"
#include "client/renderer/models/Model.h"
#include "client/animation/Animator.h"
#include "client/renderer/models/ModelParticlePoint.h"
#include "client/animation/SequencePlayer.h"
#include "client/assets/EntityPools.h"

namespace mrv {
namespace {

// True when the pools hand out plain heap blocks. The expected counts then swap sides: Used stays
// 0 and HeapLive counts the objects, which is why many checks below choose by this flag.
constexpr bool kPlain = SharedObjectPool<Model>::kPlain;

// The value shows that the constructor argument arrived and that no other object has since been
// built over this one.
class StubAnimator final : public AnimatorState {
public:
    explicit StubAnimator(int32_t v = 0) : value(v) {}
    void EvaluateAsync(int32_t, const LabelCentroids&) override {}
    int32_t value;
};

// Counts constructed minus destroyed objects, which separates destroying an object from merely
// returning its slot. The counter is a plain static shared by the tests, so it suits one thread
// only and each test using it must bring it back to 0 for the next.
struct Counted {
    explicit Counted(int32_t v) : value(v) { ++live; }
    ~Counted() { --live; }
    int32_t value;
    static inline int live = 0;
};

}  // namespace

// The anonymous namespace is closed around this because a specialization has to stand in a
// namespace that encloses its template.
template <>
struct PoolRelease<Counted> {
    // Letting a handle go out of scope returns nothing for Counted. The pools under test are
    // locals, so the tests take the raw pointer out with release() and pass it to their own pool.
    static void Release(const PoolDeleter<Counted>&, Counted*) {}
};

namespace {

TEST(EntityPools, TheTableNamesEveryPoolWithItsCapacity)
{
    struct Row {
        EntityPoolId id;
        const char* name;
        int32_t capacity;
        PoolStyle style;
    };
    // Rows are looked up by id and not by position, so an entry of kEntityPools standing at the
    // wrong index fails on its name.
    for (const Row r : {Row{kAnimatorPool, "AnimatorPool", 4096, PoolStyle::Unique},
                        Row{kSequencePlayerPool, "SequencePlayerPool", 4096, PoolStyle::Unique},
                        Row{kModelPool, "ModelPool", 3072, PoolStyle::Shared},
                        Row{kItemStackPool, "ItemStackPool", 256, PoolStyle::Shared},
                        Row{kSequenceStatePool, "SequenceStatePool", 4096, PoolStyle::Shared},
                        Row{kNpcPool, "NpcPool", 200, PoolStyle::Shared},
                        Row{kLocEntityPool, "LocEntityPool", 1024, PoolStyle::Shared},
                        Row{kAppearanceHandlePool, "AppearanceHandlePool", 256, PoolStyle::Shared},
                        Row{kMinorEntityPool, "MinorEntityPool", 128, PoolStyle::Shared},
                        Row{kLocBatchEntityPool, "LocBatchEntityPool", 400, PoolStyle::Shared}}) {
        EXPECT_STREQ(kEntityPools[r.id].name, r.name);
        EXPECT_EQ(kEntityPools[r.id].capacity, r.capacity) << r.name;
        EXPECT_EQ(kEntityPools[r.id].style, r.style) << r.name;
    }
    // The table is only data; these lines check that the live pools were really sized from it.
    EXPECT_EQ(AnimatorPool().Capacity(), 4096);
    EXPECT_EQ(SequencePlayerPool().Capacity(), 4096);
    EXPECT_EQ(ModelPool().Capacity(), 3072);
}

TEST(EntityPools, AReleasedSlotIsTheFirstTakenAgain)
{
    if (kPlain) GTEST_SKIP() << "pools hand out heap blocks in this build";
    UniqueObjectPool<Counted, 16> pool("TestPool", 8);
    // A fresh pool hands out its slots in order, so a, b and c hold units 0, 1 and 2.
    auto a = pool.Take(1), b = pool.Take(2), c = pool.Take(3);
    const int32_t slotA = pool.UnitIndex(a.get());
    EXPECT_EQ(slotA, 0);
    Counted* rawA = a.release();
    // Destroys the object as well as freeing its slot: live falls from 3 to 2 while b and c stay
    // untouched.
    pool.Release(PoolDeleter<Counted>{}, rawA);
    EXPECT_EQ(Counted::live, 2);
    auto d = pool.Take(4);
    EXPECT_EQ(pool.UnitIndex(d.get()), slotA);
    EXPECT_EQ(b->value, 2);
    EXPECT_EQ(c->value, 3);
    EXPECT_EQ(pool.Used(), 3);
    // Needed because the handles' own deleter does nothing here; without it the live count would
    // carry over into the next test.
    for (Counted* p : {b.release(), c.release(), d.release()}) pool.Release(PoolDeleter<Counted>{}, p);
    EXPECT_EQ(pool.Used(), 0);
    EXPECT_EQ(Counted::live, 0);
}

TEST(EntityPools, TheAnimatorBeyondTheLastSlotComesFromTheHeapAndGoesBackThere)
{
    // Fills the shared pool to its last slot. This counts on it being empty at the start, so every
    // test that takes animators must give them back.
    std::vector<PooledUnique<AnimatorState>> held(4096);
    for (int32_t i = 0; i < 4096; ++i) CreatePooledAnimator<StubAnimator>(held[size_t(i)], i);
    PooledUnique<AnimatorState> extra;
    CreatePooledAnimator<StubAnimator>(extra, 4096);
    // The deleter remembers where the object came from, since the release has to return it to the
    // same place. The flag is 1 in both builds for this one.
    EXPECT_EQ(extra.get_deleter().fromHeap, 1);
    EXPECT_FALSE(AnimatorPool().InPool(extra.get()));
    if (!kPlain) {
        EXPECT_EQ(AnimatorPool().Used(), 4096);
        EXPECT_EQ(held[17].get_deleter().fromHeap, 0);
        EXPECT_TRUE(AnimatorPool().InPool(held[17].get()));
    }
    EXPECT_EQ(static_cast<StubAnimator&>(*held[4095]).value, 4095);
    extra.reset();
    // In the pooled build the extra animator was the only heap object, so 0 remain. In the plain
    // build the 4096 held ones are heap objects too.
    EXPECT_EQ(AnimatorPool().HeapLive(), kPlain ? 4096 : 0);
    EXPECT_EQ(AnimatorPool().Used(), kPlain ? 0 : 4096);
    // The pool is full at this point, so the order inside the call matters: making the new
    // animator before releasing the old one would find no free slot.
    CreatePooledAnimator<StubAnimator>(held[3], 7);
    EXPECT_EQ(static_cast<StubAnimator&>(*held[3]).value, 7) << "the handle's old animator was released first";
    held.clear();
    EXPECT_EQ(AnimatorPool().Used(), 0);
    EXPECT_EQ(AnimatorPool().HeapLive(), 0);
}

TEST(EntityPools, ASkeletalAnimatorIsTheDefaultAndFillsOneSlot)
{
    PooledUnique<AnimatorState> handle;
    CreatePooledAnimator(handle);
    // No type is named in the call, so this pins down which class the default stands for.
    ASSERT_NE(dynamic_cast<Animator*>(handle.get()), nullptr);
    if (!kPlain) {
        EXPECT_EQ(handle.get_deleter().fromHeap, 0);
        EXPECT_TRUE(AnimatorPool().InPool(handle.get()));
        EXPECT_EQ(AnimatorPool().Used(), 1);
    }
    handle.reset();
    EXPECT_EQ(AnimatorPool().Used(), 0);
    EXPECT_EQ(AnimatorPool().HeapLive(), 0);
}

TEST(EntityPools, ResetRefillsAndNeverDestroysHeldObjects)
{
    if (kPlain) GTEST_SKIP() << "pools hand out heap blocks in this build";
    UniqueObjectPool<Counted, 16> pool("TestPool", 4);
    auto a = pool.Take(1), b = pool.Take(2);
    const void* block = pool.SlotBlock();
    // Two objects are out, so Reset must refuse and change nothing; refilling the free list now
    // would hand their slots out a second time.
    EXPECT_FALSE(pool.Reset(4, 16)) << "objects in use";
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(Counted::live, 2);
    pool.Release(PoolDeleter<Counted>{}, a.release());
    pool.Release(PoolDeleter<Counted>{}, b.release());
    EXPECT_TRUE(pool.Reset(4, 16));
    // The address of the slot block tells a refill from a reallocation.
    EXPECT_EQ(pool.SlotBlock(), block) << "same capacity: nothing reallocated";
    auto first = pool.Take(5);
    EXPECT_EQ(pool.UnitIndex(first.get()), 0) << "the free list starts over";
    pool.Release(PoolDeleter<Counted>{}, first.release());
    // Growing from 4 to 16 is allowed because nothing is in use. Sixteen takes without a heap
    // object then prove that the new slots are really there.
    EXPECT_TRUE(pool.Reset(16, 16));
    EXPECT_EQ(pool.Capacity(), 16);
    std::vector<Counted*> all;
    for (int i = 0; i < 16; ++i) all.push_back(pool.Take(i).release());
    EXPECT_EQ(pool.HeapLive(), 0);
    for (Counted* p : all) pool.Release(PoolDeleter<Counted>{}, p);
}

// The object and the reference counts share one slot. The last strong reference runs the
// destructor, but the counts must live on while a weak pointer can still ask for them, so the slot
// is freed later.
TEST(EntityPools, APooledModelGoesWithItsLastStrongReferenceAndItsSlotWithTheLastWeakOne)
{
    std::shared_ptr<Model> model = CreatePooledModel();
    ASSERT_NE(model, nullptr);
    auto point = std::make_shared<ModelParticlePoint>();
    model->emitterPoints.push_back(point);
    // Taken while the model is alive, so it includes this model; its slot going back shows as
    // before - 1.
    const int32_t before = ModelPool().PooledLive();
    if (!kPlain) {
        EXPECT_TRUE(ModelPool().InPool(model.get()));
    }
    std::weak_ptr<Model> weak = model;
    model.reset();
    // The model's list held the second reference to the point, so a count of 1 proves that its
    // destructor ran although the weak pointer remains.
    EXPECT_EQ(point.use_count(), 1) << "the model was destroyed at once";
    EXPECT_EQ(ModelPool().PooledLive(), before) << "its slot stays taken";
    weak.reset();
    EXPECT_EQ(ModelPool().PooledLive(), kPlain ? 0 : before - 1);

    std::shared_ptr<Model> source = CreatePooledModel();
    source->emitterPoints.push_back(point);
    std::shared_ptr<Model> copy = CreatePooledModelCopy(*source, ModelCopyMode::Shared);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), source.get());
    EXPECT_EQ(copy->emitterPoints.size(), 1u) << "made by the copy constructor";
    if (!kPlain) {
        EXPECT_TRUE(ModelPool().InPool(copy.get()));
    }
}

TEST(EntityPools, ReleasingNullDoesNothing)
{
    const int32_t used = AnimatorPool().Used();
    ReleasePooledAnimator(PoolDeleter<AnimatorState>{}, nullptr);
    // The same null release with the heap flag set, so both ways back are tried.
    ReleasePooledAnimator(PoolDeleter<AnimatorState>{0, 1}, nullptr);
    ReleasePooledSequencePlayer(PoolDeleter<SequencePlayer>{}, nullptr);
    EXPECT_EQ(AnimatorPool().Used(), used);
    EXPECT_EQ(AnimatorPool().HeapLive(), 0);
    PooledUnique<SequencePlayer> player = CreatePooledSequencePlayer();
    ASSERT_NE(player, nullptr);
    player.reset();
    EXPECT_EQ(SequencePlayerPool().Used(), 0);
}

TEST(EntityPools, EightThreadsTakeAndReleaseAtOnce)
{
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            // A round holds 8 animators and 8 models per thread, at most 64 of each at once, far
            // below the capacities. The vectors end with the round and return everything before
            // the next.
            for (int round = 0; round < 200; ++round) {
                std::vector<PooledUnique<AnimatorState>> animators(8);
                for (auto& a : animators) CreatePooledAnimator<StubAnimator>(a, t * 1000 + round);
                std::vector<std::shared_ptr<Model>> models;
                for (int i = 0; i < 8; ++i) models.push_back(CreatePooledModel());
                for (auto& a : animators) {
                    // Two threads given the same slot would overwrite each other's value. Thread 3
                    // in round 17 writes 3017, and since rounds stay below 200 no other thread
                    // ever writes that number.
                    if (static_cast<StubAnimator&>(*a).value != t * 1000 + round) ++failures;
                }
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Checked only after the joins, when no thread can still hold a handle.
    EXPECT_EQ(AnimatorPool().Used(), 0);
    EXPECT_EQ(AnimatorPool().HeapLive(), 0);
}

}  // namespace
}  // namespace mrv
