// The loc lists over packer archives: the provider of each caching mode (a 256-entry cache in
// mode 1), the option flag reaching the decoder, and the "LocTypeList" cache with its side
// list cleared, aged and released with the list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/config/records/tests/LocListTestSupport.h"
#include "client/config/records/tests/RecordTestSupport.h"

namespace mrv {
namespace {

using LocTypeListTest = test::LocListTest;

TEST_F(LocTypeListTest, ProviderOfEachCachingMode)
{
    // This list stays in a variable because its provider is used over several statements.
    auto cached = List(CachingMode::Cache);
    auto* provider = dynamic_cast<TypeCacheProvider<LocType>*>(cached->Provider());
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->Budget(), 256);
    EXPECT_EQ(provider->Remaining(), 256);
    EXPECT_EQ(cached->Location().ordinal, 6);
    EXPECT_EQ(cached->Location().shift, 8);
    EXPECT_EQ(cached->IdEnd(), int32_t(test::LocFixtures().size()));
    // The list here is a temporary that lives until the end of the comparison, which is long
    // enough for the cast and the null check. Keeping the provider pointer beyond that would leave
    // it dangling.
    EXPECT_NE(dynamic_cast<TypeGroupLoader<LocType>*>(List(CachingMode::GroupLoad)->Provider()), nullptr);
    EXPECT_NE(dynamic_cast<TypePreloadProvider<LocType>*>(List(CachingMode::Preload)->Provider()), nullptr);
    EXPECT_EQ(List(CachingMode::None)->Provider(), nullptr);
    EXPECT_EQ(List(CachingMode(7))->Provider(), nullptr) << "an unknown mode makes no provider";
}

TEST_F(LocTypeListTest, RecordsDecodeWithTheListsOptionFlagAndLanguage)
{
    // The language must be set before the records are made, since option texts depend on it.
    language = 1;
    auto set = List(CachingMode::Cache, true);
    auto clear = List(CachingMode::Cache, false);
    const int32_t id = test::FixtureId(test::LocFixtures(), "loc_option_flag");
    const ArchiveStatus* status = nullptr;
    const auto* a = set->Get(id, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ((*a)->options[0].View(), "Push");
    EXPECT_EQ((*a)->options[5].View(), "Untersuchen");
    const auto* b = clear->Get(id, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_TRUE((*b)->options[0].Empty());
    EXPECT_TRUE((*b)->examineOnly);
    // Both lists read from the same source but keep separate caches. A count of 1 would mean one
    // list reused the other's record, whose options were decoded under the opposite flag.
    EXPECT_EQ(source->Count("16/0/" + std::to_string(id)), 2u) << "one file request per list";
}

TEST_F(LocTypeListTest, TheLocCacheAndSideListGoWithClear)
{
    auto list = List(CachingMode::Cache);
    LocTypeList::Cache& cache = list->LocCache();
    EXPECT_EQ(cache.BucketCount(), 953u);
    EXPECT_EQ(cache.Budget(), 1024);
    EXPECT_GE(cache.Pending().Capacity(), 1024u) << "room for the side list is reserved";

    const ArchiveStatus* status = nullptr;
    (void)list->Get(0, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    // The static cast is valid because a list in Cache mode has this provider type, which the
    // provider test establishes.
    auto* provider = static_cast<TypeCacheProvider<LocType>*>(list->Provider());
    EXPECT_EQ(provider->Count(), 1u);

    auto cached = std::make_shared<int>(1);
    auto pending = std::make_shared<int>(2);
    // The watches are taken before the pointers are moved away. From then on the cache and its
    // side list are the owners, so expiry after the clear proves that both let go.
    std::weak_ptr<int> cachedWatch = cached, pendingWatch = pending;
    (void)cache.Insert(5, std::move(cached));
    // The side list takes untyped pointers, so the conversion is done first and the result moved
    // in. A strong pointer left in the test would keep pendingWatch from expiring.
    std::shared_ptr<void> side = std::move(pending);
    EXPECT_TRUE(cache.Pending().Insert(5, std::move(side)));
    // One cached entry costs one unit, 1024 - 1 = 1023; the entry in the side list is not charged
    // to the budget.
    EXPECT_EQ(cache.Remaining(), 1023);

    // One clear empties the provider's records, the loc cache and the side list, and gives the
    // spent unit back.
    list->Clear();
    EXPECT_EQ(provider->Count(), 0u);
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_TRUE(cache.Pending().Empty());
    EXPECT_EQ(cache.Remaining(), 1024);
    EXPECT_TRUE(cachedWatch.expired());
    EXPECT_TRUE(pendingWatch.expired());
}

TEST_F(LocTypeListTest, AgeingReachesTheLocCache)
{
    auto list = List(CachingMode::Cache);
    LocTypeList::Cache& cache = list->LocCache();
    // The test keeps a second owner for entry 1, while entry 2 belongs to the cache alone. That
    // difference decides which one survives ageing.
    auto held = std::make_shared<int>(1);
    (void)cache.Insert(1, held);
    (void)cache.Insert(2, std::make_shared<int>(2));
    auto* provider = static_cast<TypeCacheProvider<LocType>*>(list->Provider());
    list->Age(2);
    EXPECT_EQ(cache.Count(), 2u) << "one tick old";
    EXPECT_EQ(provider->Clock(), 1u);
    // The second tick brings both entries to the limit of 2. Entry 2 is dropped, and entry 1 stays
    // because of its outside owner. The record provider's clock moves in step with the cache's.
    list->Age(2);
    EXPECT_EQ(cache.Clock(), 2u);
    EXPECT_EQ(provider->Clock(), 2u);
    EXPECT_EQ(cache.Count(), 1u) << "only the entry someone else holds stays";
    EXPECT_NE(cache.Find(1)->get(), nullptr);
    // Find can be dereferenced for a dropped id as well; absence shows as an empty pointer behind
    // the result, hence the test through get().
    EXPECT_EQ(cache.Find(2)->get(), nullptr);
}

TEST_F(LocTypeListTest, DestroyingTheListReleasesCacheAndSideList)
{
    // A different caching mode is used here, which shows that the loc cache does not depend on the
    // record cache provider.
    auto list = List(CachingMode::GroupLoad);
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    std::weak_ptr<int> wa = a, wb = b;
    (void)list->LocCache().Insert(9, std::move(a));
    std::shared_ptr<void> side = std::move(b);
    (void)list->LocCache().Pending().Insert(9, std::move(side));
    // Nothing is cleared beforehand, so the destructor alone has to release both holders.
    list.reset();
    EXPECT_TRUE(wa.expired());
    EXPECT_TRUE(wb.expired());
}

}  // namespace
}  // namespace mrv
