// The definition lists and their three providers over packed archives: id ranges and file
// requests, the cache provider's budget and ageing, the group loader's loading, table and
// ageing, the preload provider's passes, and the NPC list's caches.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/config/NpcTypeList.h"
#include "client/config/TypeListImpl.h"
#include "client/config/tests/DefinitionArchives.h"
#include "client/config/tests/PackedArchives.h"
#include "client/config/tests/TestRecords.h"
#include "client/values/ValueKind.h"

namespace mrv {
namespace {

using test::PackedArchiveSource;
using test::TestRecord;
using test::TestRecordList;
using Ref = std::shared_ptr<TestRecord>;

// Fixture shared by the tests below. SetUp opens the packed archives under s_root, and List builds
// a TestRecordList over one of them in the caching mode a test wants. The source's log, held and
// lacking members let a test see which files were asked for and make some of them late or absent.
// Lists keep pointers into the fixture, so they have to be built after SetUp and stay local to the
// test.
class ProvidersTest : public test::PackedManifestTest<test::DefinitionManifest> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(s_root.empty());
        source = std::make_unique<PackedArchiveSource>(s_root);
        // Each archive needs its index loaded before a list is built over it, since id ranges and
        // group counts come from the index. The ArchiveInfo objects sit behind unique_ptr, so the
        // raw pointers that Context hands out stay valid however the map grows.
        for (uint32_t a : {2u, 16u, 18u, 19u, 21u, 22u}) {
            auto info = std::make_unique<ArchiveInfo>();
            info->number = a;
            info->requestClass = RequestClass::Get(1);
            source->LoadIndex(a);
            ASSERT_TRUE(source->IsIndexReady(*info)) << a;
            archives[a] = std::move(info);
        }
        // Archive 22's groups 0 (2 files) and 1 (3 files), group 1 listed twice.
        source->UseIndex(22, test::IndexListing({{0, 2}, {1, 3}, {1, 3}}));
        // Checked a second time because UseIndex has just replaced the index that the loop loaded
        // for 22.
        ASSERT_TRUE(source->IsIndexReady(*archives[22]));
    }

    // Only archives entered by SetUp may be asked for: operator[] on another number would insert
    // an empty entry and put a null archive pointer in the context. The language goes in by
    // address, which lets a test change it after the list exists.
    TypeListContext Context(uint32_t archive)
    {
        return TypeListContext{nullptr, &language, source.get(), archives[archive].get()};
    }
    // The default budget of 128 is what the cache tests count against when they name no budget, as
    // in the Remaining() check after ageing.
    std::unique_ptr<TestRecordList> List(uint32_t archive, int32_t ordinal, CachingMode mode, int32_t budget = 128)
    {
        return std::make_unique<TestRecordList>(Context(archive), GetTypeLocation(ordinal), mode, budget);
    }
    // Tells an empty reference from a record by answering -1000, a number none of the tests
    // expects as a value. The pointer itself must not be null, which holds for what Get returns,
    // because failures yield the address of the shared empty reference.
    static int32_t ValueOf(const Ref* ref) { return *ref ? (*ref)->value : -1000; }

    int32_t language = 0;
    std::unique_ptr<PackedArchiveSource> source;
    std::map<uint32_t, std::unique_ptr<ArchiveInfo>> archives;
};

TEST_F(ProvidersTest, IdRangesFromTheIndex)
{
    struct Case {
        const char* name;
        uint32_t archive;
        int32_t ordinal;
        int32_t fileTotal;
        int32_t idEnd;
        int32_t groupCount;
    };
    // With shift 8 the id end is the largest group times 256 plus its slots: 3 * 256 + 10 = 778,
    // and 256 + 3 = 259 for archive 22. The file total is a sum in which a group listed twice
    // counts once, so 2 + 3 = 5. Slots are counted rather than files present, hence 14 for the 12
    // files of the first case. For archive 19, 8388608 * 256 is 2^31, one more than an int32_t can
    // hold, so the end stays at 2147483647 while the group count is still 8388609.
    const Case cases[] = {
        {"shift 0, 12 files, absent 3 and 7", 2, 1, 14, 14, 1},
        {"shift 8, groups of 256/256/256/10", 16, 6, 778, 778, 4},
        {"ordinal 27 computes nothing", 2, 27, 0, 0, 1},
        {"ordinal 28 computes nothing", 2, 28, 0, 0, 1},
        {"shift 0, group not in the index", 2, 5, 0, 0, 1},
        {"shift 8, largest group 2^23 saturates the id end", 19, 10, 2, 2147483647, 8388609},
        {"shift 8, group 1 listed twice", 22, 13, 5, 259, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = List(c.archive, c.ordinal, CachingMode::Cache);
        EXPECT_EQ(list->FileTotal(), c.fileTotal);
        EXPECT_EQ(list->IdEnd(), c.idEnd);
        EXPECT_EQ(list->GroupCount(), c.groupCount);
    }
    const ArchiveIndex& index = source->GetIndex(*archives[16]);
    // The first group number past the end and one far past it both have zero slots, so callers can
    // ask about a group the index does not cover.
    EXPECT_EQ(TypeList::FileSlotsOf(index, uint32_t(index.fileCounts.Count())), 0u);
    EXPECT_EQ(TypeList::FileSlotsOf(index, 5000), 0u);
}

// With shift 8 the low eight bits of the id are the file and the rest is the group, so 0x1234
// becomes group 18, file 52, and 300 becomes group 1, file 44. With shift 0 the whole id is the
// file number, 4660, inside the one group that belongs to the type.
TEST_F(ProvidersTest, FileRequestsSplitTheId)
{
    auto shifted = List(16, 6, CachingMode::Cache);
    EXPECT_EQ(shifted->GroupOf(0x1234), 0x12);
    EXPECT_EQ(shifted->FileOf(0x1234), 0x34);
    EXPECT_EQ(shifted->GroupOf(300), 1);
    EXPECT_EQ(shifted->FileOf(300), 44);
    std::shared_ptr<PacketT> out;
    (void)shifted->RequestFile(out, *archives[16], 0x1234, RequestClass::Get(1), true);
    auto flat = List(2, 1, CachingMode::Cache);
    (void)flat->RequestFile(out, *archives[2], 0x1234, RequestClass::Get(1), true);
    // Entries read archive/group/file in the order of the requests, so this checks the split as
    // the source received it and not only the helper functions.
    EXPECT_EQ(source->log, (std::vector<std::string>{"16/18/52", "2/1/4660"}));
    EXPECT_EQ(flat->LanguageIndex(), &language);
    language = 3;
    EXPECT_EQ(*flat->LanguageIndex(), 3) << "the client's index, not a copy";
    EXPECT_EQ(&flat->Location(), &GetTypeLocation(1));
}

// Ids 0 to 127 fill the budget of 128 exactly, so the next new id has to push one out, and that is
// the one unused for longest.
TEST_F(ProvidersTest, CacheProviderEvictsTheLeastRecentlyUsedOverItsBudget)
{
    auto list = List(2, 1, CachingMode::Cache, 128);
    // The downcast is valid only because the list was built with CachingMode::Cache. The other
    // tests likewise cast to the provider class that matches their mode.
    auto* provider = static_cast<TypeCacheProvider<TestRecord>*>(list->Provider());
    EXPECT_TRUE(list->IsReady());
    EXPECT_EQ(list->Poll(), ArchiveStatus::Ready);
    EXPECT_EQ(list->Progress(), 0);
    const ArchiveStatus* status = nullptr;
    // This copies the reference instead of keeping the pointer into the cache, so the record
    // outlives its eviction below.
    Ref held = *list->Get(0, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    // Ids from 14 up have no file in this archive, yet they still get records of default values
    // and take up budget like the rest.
    for (int32_t id = 1; id < 128; ++id) (void)list->Get(id, &status);
    EXPECT_EQ(provider->Count(), 128u);
    EXPECT_EQ(provider->Remaining(), 0);
    (void)list->Get(128, &status);
    EXPECT_FALSE(provider->Holds(0)) << "evicted although held";
    // Holds only looks and does not count as a use. If it refreshed 1, the Get(0) below would
    // evict 2 instead.
    EXPECT_TRUE(provider->Holds(1));
    EXPECT_EQ(held->value, 0);
    // The counter is shared by all TestRecords, so the tests compare it with a value taken just
    // before the step they examine.
    const int constructed = test::g_testRecords.constructed;
    const Ref* again = list->Get(0, &status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    // Comparing addresses is meaningful here because held keeps the first object alive, so the new
    // record cannot reuse its memory.
    EXPECT_NE(again->get(), held.get());
    EXPECT_EQ(test::g_testRecords.constructed, constructed + 1);
    EXPECT_FALSE(provider->Holds(1)) << "1 was now the oldest";
}

// Walks one cache through budget changes in both directions. Each step starts from the entries the
// previous one left, so the order of the calls matters.
TEST_F(ProvidersTest, CacheProviderSmallBudgetsKeepTheRecentlyUsed)
{
    auto list = List(2, 1, CachingMode::Cache, 2);
    auto* provider = static_cast<TypeCacheProvider<TestRecord>*>(list->Provider());
    (void)list->Get(5, nullptr);
    (void)list->Get(9, nullptr);
    (void)list->Get(7, nullptr);
    EXPECT_FALSE(provider->Holds(5));
    EXPECT_TRUE(provider->Holds(9));
    EXPECT_TRUE(provider->Holds(7));

    // Raising the budget keeps 9 and 7. The three new ids then need one more place than there is,
    // so 9 goes and 7, 0, 1 and 2 remain.
    list->SetBudget(4);
    for (int32_t id : {0, 1, 2}) (void)list->Get(id, nullptr);
    EXPECT_EQ(provider->Count(), 4u);
    // Lowering the budget evicts at once, oldest first, without waiting for the next Get, so only
    // the last used id, 2, is left.
    list->SetBudget(1);
    EXPECT_EQ(provider->Count(), 1u);
    EXPECT_TRUE(provider->Holds(2));
    EXPECT_EQ(provider->Remaining(), 0);
    list->SetBudget(-5);
    EXPECT_EQ(provider->Budget(), 1) << "a negative budget is refused";

    // Zero is a mode of its own and not a cache of size zero: it drops the present entries and
    // then lets the cache grow freely.
    list->SetBudget(0);
    EXPECT_EQ(provider->Count(), 0u) << "budget 0 empties the cache";
    for (int32_t id = 0; id < 40; ++id) (void)list->Get(id, nullptr);
    EXPECT_EQ(provider->Count(), 40u) << "and removes the limit";
    // Remaining is also 0 while there is no limit, so a zero here does not by itself mean that the
    // cache is full.
    EXPECT_EQ(provider->Remaining(), 0);

    list->SetBudget(4);
    EXPECT_EQ(provider->Count(), 4u) << "a budget set again holds at once";
    // Of ids 0 to 39, used in ascending order, the newest four are 36 to 39.
    EXPECT_TRUE(provider->Holds(39) && provider->Holds(36) && !provider->Holds(35));
    EXPECT_EQ(provider->Remaining(), 0);
    (void)list->Get(0, nullptr);
    EXPECT_EQ(provider->Count(), 4u);
}

// An entry goes once its age reaches the limit given to Age and nobody outside the cache holds the
// record. Unlike ageing, eviction over the budget ignores holders.
TEST_F(ProvidersTest, CacheProviderAgesOnlyUnheldEntries)
{
    auto list = List(2, 1, CachingMode::Cache);
    auto* provider = static_cast<TypeCacheProvider<TestRecord>*>(list->Provider());
    // Moves the clock off zero first, so the test shows that age is measured from the entry's
    // stamp and not from the start of the clock.
    for (int t = 0; t < 3; ++t) list->Age(2000);
    (void)list->Get(5, nullptr);  // stamped at tick 3
    Ref held = *list->Get(6, nullptr);
    // The clock goes from 3 to 2002, which makes id 5 1999 ticks old, one short of the limit. The
    // next call reaches 2003 and an age of exactly 2000, which is enough to drop it.
    for (int t = 0; t < 1999; ++t) list->Age(2000);
    EXPECT_TRUE(provider->Holds(5)) << "tick T + 1999";
    list->Age(2000);
    EXPECT_FALSE(provider->Holds(5)) << "tick T + 2000";
    EXPECT_TRUE(provider->Holds(6)) << "held elsewhere";
    // Being held delays the removal but does not renew the stamp: id 6 is already past the limit,
    // so the first Age after the release drops it.
    held.reset();
    list->Age(2000);
    EXPECT_FALSE(provider->Holds(6));
    EXPECT_EQ(provider->Remaining(), 128);

    (void)list->Get(2, nullptr);
    // Clear must empty the cache without turning the clock back, so the tick is noted before the
    // call.
    const uint64_t clock = provider->Clock();
    const int constructed = test::g_testRecords.constructed;
    list->Clear();
    EXPECT_EQ(provider->Count(), 0u);
    EXPECT_EQ(provider->Clock(), clock);
    (void)list->Get(2, nullptr);
    EXPECT_EQ(test::g_testRecords.constructed, constructed + 1) << "decoded again";
}

// Goes through the outcomes of a cache Get. Only Ready results are stored; refused, pending and
// undecodable ids leave no entry, so a later Get can try them again.
TEST_F(ProvidersTest, CacheProviderAnswers)
{
    auto list = List(2, 1, CachingMode::Cache);
    auto* provider = static_cast<TypeCacheProvider<TestRecord>*>(list->Provider());
    const ArchiveStatus* status = nullptr;

    const Ref* missing = list->Get(3, &status);  // absent from the index
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(*missing);
    EXPECT_EQ((*missing)->value, 7) << "constructor defaults";
    // A record without a file skips decoding but still goes through the post-decode step, unlike
    // the negative ids of the group loader.
    EXPECT_EQ((*missing)->postDecodes, 1);
    EXPECT_TRUE(provider->Holds(3));

    EXPECT_EQ(ValueOf(list->Get(5, &status)), 5);
    // The request for -5 finds no file and gives a default record. It must not be confused with id
    // 5, which was cached just before, so both entries have to exist side by side.
    EXPECT_EQ(ValueOf(list->Get(-5, &status)), 7) << "-5 is its own key";
    EXPECT_EQ(status, ArchiveStatus::Ready);
    EXPECT_TRUE(provider->Holds(5) && provider->Holds(-5));

    // The list itself turns this id down, and the provider passes on the status the list gave
    // instead of choosing one.
    list->refused = {8};
    list->refusal = ArchiveStatus::Missing;
    // Compares addresses: failures return the one shared empty reference, so the result can be
    // dereferenced even when there is no record.
    EXPECT_EQ(list->Get(8, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_FALSE(provider->Holds(8));

    // Holding the whole group makes the source answer that the file is not there yet, which has to
    // stay distinct from Missing.
    source->held = {"2/1"};
    EXPECT_EQ(list->Get(9, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    EXPECT_FALSE(provider->Holds(9));
    EXPECT_EQ(list->Get(9, nullptr), &TypeProvider<TestRecord>::Empty()) << "a null status is fine";

    // In this group record 0 decodes, record 1 is cut short and record 2 stays pending, so one
    // list shows all three results.
    auto mixed = List(2, 3, CachingMode::Cache);
    auto* mixedProvider = static_cast<TypeCacheProvider<TestRecord>*>(mixed->Provider());
    EXPECT_EQ(ValueOf(mixed->Get(0, &status)), 10);
    EXPECT_EQ(mixed->Get(1, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing) << "a cut record is no record";
    EXPECT_EQ(mixed->Get(2, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    EXPECT_EQ(mixedProvider->Count(), 1u);
}

// With shift 0 all ids live in a single group, which Poll fetches whole; Get then decodes single
// records from it and makes no requests of its own.
TEST_F(ProvidersTest, GroupLoaderOfAShiftZeroTypeKeepsOneGroup)
{
    auto list = List(2, 1, CachingMode::GroupLoad);
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    NpcTypeList npcs(Context(18), CachingMode::GroupLoad, false);
    EXPECT_EQ(static_cast<TypeGroupLoader<NpcType>*>(npcs.Provider())->BlockPool(), loader->BlockPool())
        << "every group loader takes its blocks from one pool";
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(list->Get(0, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending) << "before loading";
    source->held = {"2/1"};
    EXPECT_EQ(list->Poll(), ArchiveStatus::Pending);
    // The request states exist only while groups are outstanding. They are present after the first
    // Poll and gone once loading has finished.
    ASSERT_NE(loader->RequestStates(), nullptr);
    EXPECT_EQ(loader->RequestStates()->Count(), 1);
    EXPECT_EQ(loader->GroupBuffers().Count(), 1u);
    EXPECT_EQ(list->Progress(), 0);
    source->held.clear();
    EXPECT_EQ(list->Poll(), ArchiveStatus::Ready);
    EXPECT_EQ(loader->RequestStates(), nullptr);
    EXPECT_EQ(uint32_t(list->Progress()), loader->Goal());
    // The goal counts groups plus file slots: one group and 14 slots, absent files 3 and 7
    // included.
    EXPECT_EQ(loader->Goal(), 1u + 14u);
    // One request for each of the two Polls, since a held group is simply asked for again.
    EXPECT_EQ(source->Count("2/1"), 2u);
    EXPECT_EQ(ValueOf(list->Get(13, &status)), 13);
    // An id without a file is Missing here, whereas the cache provider makes a default record for
    // the same id. Code that switches modes has to cope with both.
    EXPECT_EQ(list->Get(3, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_EQ(list->Get(14, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);

    auto single = List(2, 4, CachingMode::GroupLoad);
    ASSERT_EQ(single->Poll(), ArchiveStatus::Ready);
    EXPECT_EQ(ValueOf(single->Get(0, &status)), 42) << "a one-file group is the file";
}

// The archive lists groups 0, 2 and 291 with 4, 3 and 70 files. The other numbers up to 291 are
// gaps that have to count as finished without a request, or loading would never end.
TEST_F(ProvidersTest, GroupLoaderLoadsEveryListedGroup)
{
    auto list = List(21, 13, CachingMode::GroupLoad);
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    ASSERT_EQ(list->GroupCount(), 292);
    source->held = {"21/2"};
    for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(list->Poll(), ArchiveStatus::Pending);
    EXPECT_EQ(loader->Goal(), 292u + 4u + 3u + 70u);
    // The goal is 369. Group 2 is worth one for itself and three for its files, so progress stands
    // at 365 while it is held.
    EXPECT_EQ(uint32_t(list->Progress()), loader->Goal() - (1 + 3)) << "all but the held group";
    EXPECT_EQ(source->Count("21/2"), 3u) << "asked at every Poll";
    EXPECT_EQ(source->Count("21/0"), 1u);
    EXPECT_EQ(source->Count("21/1"), 0u) << "absent groups are never requested";
    EXPECT_FALSE(list->IsReady());
    source->held.clear();
    EXPECT_EQ(list->Poll(), ArchiveStatus::Ready);
    EXPECT_TRUE(list->IsReady());
    EXPECT_EQ(uint32_t(list->Progress()), loader->Goal());
    EXPECT_EQ(source->Count("21/2"), 4u);
    EXPECT_EQ(list->Poll(), ArchiveStatus::Ready);
    // Groups 0 and 291 were asked for once each and group 2 four times, which makes six. The extra
    // Poll after completion added nothing.
    EXPECT_EQ(source->log.size(), 3u + 3u) << "nothing asked once loaded";
}

// An index that lists a group twice: the goal counts each group once (2 groups + 2 + 3 files),
// so serving both groups finishes the loading.
TEST_F(ProvidersTest, GroupLoaderFinishesOverAGroupListedTwice)
{
    auto list = List(22, 13, CachingMode::GroupLoad);
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    EXPECT_EQ(list->Poll(), ArchiveStatus::Ready);
    EXPECT_EQ(loader->State(), 2);
    EXPECT_EQ(loader->Goal(), 7u);
    EXPECT_EQ(list->Progress(), 7);
    const ArchiveStatus* status = nullptr;
    // Id 258 is group 1, file 2, so the records of the doubly listed group can still be found
    // after loading.
    EXPECT_EQ(ValueOf(list->Get(256 + 2, &status)), 312);
    EXPECT_EQ(status, ArchiveStatus::Ready);
}

// Covers how the loader finds records: a separate default record for -1, a memo of the last record
// made, and a table of pages, blocks and slots. The table splits an id into its high 16 bits for
// the page, bits 8-15 for the block and bits 0-7 for the slot.
TEST_F(ProvidersTest, GroupLoaderTableMemoAndDefaultRecord)
{
    auto list = List(21, 13, CachingMode::GroupLoad);
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    ASSERT_EQ(list->Poll(), ArchiveStatus::Ready);
    const ArchiveStatus* status = nullptr;

    const Ref* none = list->Get(-1, &status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    ASSERT_TRUE(*none);
    EXPECT_EQ((*none)->value, 7);
    EXPECT_EQ((*none)->postDecodes, 0) << "neither decoded nor post-decoded";
    // The same address comes back each time, so the record of -1 is made once and then reused.
    EXPECT_EQ(list->Get(-1, nullptr), none);
    EXPECT_EQ(loader->PageCount(), 0u) << "kept apart from the pages";

    // Other negative ids: undecoded records of constructor defaults in the table, at the page of
    // the id with its low 16 bits cleared (as an unsigned id), its block (bits 8-15) and slot.
    const int constructed = test::g_testRecords.constructed;
    const int postDecodes = test::g_testRecords.postDecodes;
    struct Negative {
        int32_t id;
        uint32_t base;
        int block, slot;
    };
    // As an unsigned number -257 is 0xFFFFFEFF, which gives page 0xFFFF0000, block 0xFE and slot
    // 0xFF. -65537 is 0xFFFEFFFF, one page lower, with the last block and slot.
    const Negative negatives[] = {
        {-2, 0xFFFF0000u, 0xFF, 0xFE}, {-257, 0xFFFF0000u, 0xFE, 0xFF}, {-65536, 0xFFFF0000u, 0x00, 0x00},
        {-65537, 0xFFFE0000u, 0xFF, 0xFF}, {INT32_MIN, 0x80000000u, 0x00, 0x00},
    };
    list->refused = {-2, -257, -65536, -65537, INT32_MIN};  // the list is not asked
    for (const Negative& n : negatives) {
        SCOPED_TRACE(n.id);
        // Cleared for each id so that a Ready left from the previous round cannot hide a Get that
        // fails to write the status.
        status = nullptr;
        const Ref* slot = list->Get(n.id, &status);
        EXPECT_EQ(status, ArchiveStatus::Ready);
        ASSERT_TRUE(*slot);
        EXPECT_EQ((*slot)->Id(), n.id);
        EXPECT_EQ((*slot)->value, 7);
        EXPECT_EQ((*slot)->name, "unnamed");
        EXPECT_EQ((*slot)->postDecodes, 0);
        const TypeGroupLoader<TestRecord>::RecordPage* page = nullptr;
        // Pages are looked up by their base, so the test does not depend on the order in which the
        // loader keeps them.
        for (size_t i = 0; i < loader->PageCount(); ++i) {
            if (loader->Page(i)->base == n.base) page = loader->Page(i);
        }
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->blocks[n.block], nullptr);
        EXPECT_EQ(&page->blocks[n.block]->records[n.slot], slot);
        EXPECT_EQ(list->Get(n.id, nullptr), slot) << "made once";
    }
    list->refused.clear();
    // The five ids need the pages 0xFFFF0000, 0xFFFE0000 and 0x80000000.
    EXPECT_EQ(loader->PageCount(), 3u) << "ids -2 to -65536 share one page";
    EXPECT_EQ(test::g_testRecords.constructed, constructed + 5);
    EXPECT_EQ(test::g_testRecords.postDecodes, postDecodes);
    // GetUncached gives the caller sole ownership. Had the table or memo kept a copy, the use
    // count would be above one.
    Ref uncached = loader->GetUncached(-3);
    ASSERT_TRUE(uncached);
    EXPECT_EQ(uncached->Id(), -3);
    EXPECT_EQ(uncached->value, 7);
    EXPECT_EQ(uncached.use_count(), 1) << "not kept";
    EXPECT_EQ(*list->Get(-1, nullptr), *none) << "the record of -1 stays apart";
    // They age like any record: only the memo's (the last made, INT32_MIN) stays.
    for (int t = 0; t < 4096; ++t) list->Age(2000);
    // Ageing gives back emptied blocks but leaves their pages in place, so the count is still
    // three.
    ASSERT_EQ(loader->PageCount(), 3u);
    for (const Negative& n : negatives) {
        for (size_t i = 0; i < loader->PageCount(); ++i) {
            if (loader->Page(i)->base != n.base) continue;
            EXPECT_EQ(loader->Page(i)->blocks[n.block] != nullptr, n.id == INT32_MIN) << n.id;
        }
    }

    (void)list->Get(1, nullptr);
    // Keeps a pointer to the slot and not a copy of the reference. The Get(2) that follows moves
    // the memo, and this slot must not change with it.
    const Ref* p = list->Get(1, &status);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    (void)list->Get(2, nullptr);
    EXPECT_EQ((*p)->value, 101) << "a held slot stays record 1";
    EXPECT_EQ((*p)->Id(), 1);
    // Id 513 is group 2, file 1. Test values here are the group times 100 plus the file for these
    // low groups.
    EXPECT_EQ(ValueOf(list->Get(2 * 256 + 1, nullptr)), 201);

    // This is 74565: group 291, file 69. In the table it falls on the page with base 65536, block
    // 35, slot 69, so an id above 16 bits tests all three levels.
    const int32_t far = 65536 + 35 * 256 + 69;
    Ref record = *list->Get(far, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(record->value, 69);
    bool found = false;
    for (size_t i = 0; i < loader->PageCount(); ++i) {
        const auto* page = loader->Page(i);
        if (page->base != 65536) continue;
        found = true;
        ASSERT_NE(page->blocks[35], nullptr);
        EXPECT_EQ(page->blocks[35]->records[69].get(), record.get());
        // The live count covers the filled slots of a block, and only this one of the block's
        // slots has been asked for.
        EXPECT_EQ(page->blocks[35]->live, 1);
    }
    EXPECT_TRUE(found);

    EXPECT_EQ(list->Get(4, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing) << "no such file";
    // A refusal is not remembered: the same id decodes normally as soon as the list stops refusing
    // it.
    list->refused = {3};
    EXPECT_EQ(list->Get(3, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending) << "refused by the list";
    list->refused.clear();
    EXPECT_EQ(ValueOf(list->Get(3, &status)), 103);
}

// The memo owns a reference too, so the last record made survives ageing without any outside
// holder. The steps move the memo on purpose to decide which records may go.
TEST_F(ProvidersTest, GroupLoaderAgeingAndClear)
{
    auto list = List(21, 13, CachingMode::GroupLoad);
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    ASSERT_EQ(list->Poll(), ArchiveStatus::Ready);
    // Noted after loading, so that the check at the end can prove that decoding again needs no new
    // request.
    const size_t requests = source->log.size();
    (void)list->Get(0, nullptr);
    (void)list->Get(2, nullptr);  // the memo holds 2
    ASSERT_EQ(loader->PageCount(), 1u);
    ASSERT_NE(loader->Page(0)->blocks[0], nullptr);
    for (int t = 0; t < 4096; ++t) list->Age(2000);
    ASSERT_NE(loader->Page(0)->blocks[0], nullptr) << "the memo's record is still held";
    // Ids 0 and 2 shared this block. Record 0 was unheld and went, record 2 stayed because of the
    // memo.
    EXPECT_EQ(loader->Page(0)->blocks[0]->live, 1);
    Ref held = *list->Get(3, nullptr);  // memo moves to 3; 2 is unheld now
    for (int t = 0; t < 4096; ++t) list->Age(2000);
    // The count is the same as before but stands for another record: 2 has aged out and 3 remains,
    // held by the test and the memo.
    EXPECT_EQ(loader->Page(0)->blocks[0]->live, 1);
    (void)list->Get(2 * 256 + 1, nullptr);  // memo moves to another block
    // Both holders of record 3 have to let go before block 0 can empty: the Get above took the
    // memo to id 513, and this drops the test's own reference.
    held.reset();
    for (int t = 0; t < 4096; ++t) list->Age(2000);
    ASSERT_EQ(loader->Page(0)->blocks[0], nullptr) << "an emptied block goes back to the pool";
    EXPECT_EQ(loader->PageCount(), 1u);

    Ref kept = *list->Get(0, nullptr);  // decoded again; the memo holds 0
    const int constructed = test::g_testRecords.constructed;
    // Clear drops the table's pages but neither the memo nor the group bytes. That is why id 0
    // comes back below as the same object and 513 can be decoded without a download.
    list->Clear();
    EXPECT_EQ(loader->PageCount(), 0u);
    EXPECT_EQ(kept->value, 100) << "a record handed out before Clear stays valid";
    const ArchiveStatus* status = nullptr;
    const Ref* memo = list->Get(0, &status);  // the memo's id, re-entered in the table
    EXPECT_EQ(status, ArchiveStatus::Ready);
    EXPECT_EQ(memo->get(), kept.get());
    EXPECT_EQ(loader->PageCount(), 1u);
    // The second Get must return the slot's address. A pointer into the memo would start to show
    // record 513 after the next line.
    EXPECT_EQ(list->Get(0, nullptr), memo) << "the table slot, not a memo the next decode overwrites";
    EXPECT_EQ(ValueOf(list->Get(2 * 256 + 1, nullptr)), 201);
    EXPECT_EQ(memo->get(), kept.get());
    EXPECT_EQ(test::g_testRecords.constructed, constructed + 1) << "513 decoded again, 0 from the memo";
    EXPECT_EQ(source->log.size(), requests) << "decoded from the kept bytes";
    EXPECT_TRUE(list->IsReady());
}

// A cut record and a group the store lacks are both final and answer Missing, while a record that
// cannot be completed yet answers Pending and may be asked for again.
TEST_F(ProvidersTest, GroupLoaderTreatsBadRecordsAndLackingGroupsAsMissing)
{
    auto mixed = List(2, 3, CachingMode::GroupLoad);
    ASSERT_EQ(mixed->Poll(), ArchiveStatus::Ready);
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(ValueOf(mixed->Get(0, &status)), 10);
    // The error count is global and other tests add to it, so only the difference is checked.
    const uint64_t errors = DefinitionDecodeErrorCount();
    EXPECT_EQ(mixed->Get(1, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_EQ(DefinitionDecodeErrorCount(), errors + 1);
    EXPECT_EQ(LastDefinitionDecodeError().id, 1);
    EXPECT_EQ(mixed->Get(2, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);

    // Has to be set before the first Poll, because that is when the groups are requested.
    source->lacking = {"21/2"};
    auto list = List(21, 13, CachingMode::GroupLoad);
    EXPECT_EQ(list->Poll(), ArchiveStatus::Ready) << "a listed group the store lacks still counts";
    EXPECT_EQ(list->Get(2 * 256, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_EQ(ValueOf(list->Get(0, &status)), 100);
    auto* loader = static_cast<TypeGroupLoader<TestRecord>*>(list->Provider());
    // Taken after Get(0) has made its page, so any growth would come from GetUncached.
    const size_t pages = loader->PageCount();
    Ref uncached = loader->GetUncached(1);
    ASSERT_TRUE(uncached);
    EXPECT_EQ(uncached->value, 101);
    EXPECT_EQ(uncached.use_count(), 1) << "not kept";
    EXPECT_EQ(loader->PageCount(), pages);
}

// Poll decodes the ids 0 to 13 up front and keeps them for good; Get only looks up what has
// arrived and never loads anything itself.
TEST_F(ProvidersTest, PreloadProviderLoadsEveryId)
{
    auto list = List(2, 1, CachingMode::Preload);
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(list->Get(0, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Pending);
    EXPECT_EQ(list->Poll(), ArchiveStatus::Ready);
    EXPECT_EQ(list->Progress(), 14) << "ids, absent ones included";
    // The list is told once that everything is loaded, and another Poll on a finished list must
    // not repeat that.
    EXPECT_EQ(list->allLoaded, 1);
    EXPECT_EQ(list->Poll(), ArchiveStatus::Ready);
    EXPECT_EQ(list->allLoaded, 1);
    const Ref* absent = list->Get(3, &status);
    // An absent id inside the range is Ready with an empty reference, so here Ready alone does not
    // promise a record. The cache gives a default record and the group loader Missing for the same
    // id.
    EXPECT_FALSE(*absent);
    EXPECT_EQ(status, ArchiveStatus::Ready);
    const Ref* five = list->Get(5, &status);
    EXPECT_EQ(ValueOf(five), 5);
    const TestRecord* object = five->get();
    list->Clear();
    for (int t = 0; t < 5000; ++t) list->Age(2000);
    EXPECT_EQ(list->Get(5, nullptr)->get(), object) << "Clear and Age change nothing";
    // Ids on either side of 0 to 13 are Missing, in contrast to gaps inside the range.
    for (int32_t outside : {-1, 14, 1000}) {
        EXPECT_EQ(list->Get(outside, &status), &TypeProvider<TestRecord>::Empty());
        EXPECT_EQ(status, ArchiveStatus::Missing);
    }
}

// A file that is not there yet is not requested at every pass. Counting the requests for file 0
// after each Poll shows when the provider asks again.
TEST_F(ProvidersTest, PreloadProviderRetriesAHeldFileAfterTheRetryDelay)
{
    auto list = List(2, 1, CachingMode::Preload);
    source->held = {"2/1"};
    std::vector<size_t> asks;
    for (int poll = 1; poll <= 13; ++poll) {
        EXPECT_EQ(list->Poll(), ArchiveStatus::Pending);
        asks.push_back(source->Count("2/1/0"));
    }
    // Requests fall on Polls 1, 7 and 13, so five passes go by without one between two requests.
    EXPECT_EQ(asks, (std::vector<size_t>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3}));
    // A held file does not end the pass: ids 3 and 7 are counted although file 0 before them has
    // not arrived.
    EXPECT_EQ(list->Progress(), 2) << "the absent ids";
    source->held.clear();
    // The last request was made at Poll 13, so the next is due at Poll 19, the sixth of this loop.
    // Fewer rounds would end before the delay has run out.
    for (int poll = 0; poll < 6 && list->Poll() != ArchiveStatus::Ready; ++poll) {
    }
    EXPECT_TRUE(list->IsReady());

    // At 20 ticks a second the delay is 2 passes: asked again every 3rd Poll.
    TypeListContext slow = Context(2);
    slow.ticksPerSecond = 20;
    TestRecordList slowList(slow, GetTypeLocation(1), CachingMode::Preload);
    source->held = {"2/1"};
    // The log still holds the requests of the first list, so they are subtracted to count only
    // those of slowList.
    const size_t before = source->Count("2/1/0");
    asks.clear();
    for (int poll = 1; poll <= 7; ++poll) {
        (void)slowList.Poll();
        asks.push_back(source->Count("2/1/0") - before);
    }
    EXPECT_EQ(asks, (std::vector<size_t>{1, 1, 1, 2, 2, 2, 3}));
}

// A pass ends at a record that is pending or refused after its file arrived, while a cut record is
// counted as done and passed over.
TEST_F(ProvidersTest, PreloadProviderStopsAtARecordThatCannotBeCompleted)
{
    auto list = List(2, 3, CachingMode::Preload);
    const ArchiveStatus* status = nullptr;
    for (int poll = 0; poll < 4; ++poll) EXPECT_EQ(list->Poll(), ArchiveStatus::Pending);
    EXPECT_FALSE(list->IsReady()) << "record 2 never decodes";
    EXPECT_EQ(list->Progress(), 2) << "0 kept, 1 cut and counted";
    const Ref* arrived = list->Get(0, &status);
    EXPECT_EQ(status, ArchiveStatus::Pending);
    // While loading, Get can return a usable record together with Pending, so callers have to look
    // at the status and not only at the reference.
    EXPECT_EQ(ValueOf(arrived), 10) << "an arrived record while loading";
    EXPECT_FALSE(*list->Get(1, &status));
    EXPECT_FALSE(*list->Get(3, &status)) << "the pass stopped before 3";

    auto refusing = List(2, 1, CachingMode::Preload);
    refusing->refused = {4};
    EXPECT_EQ(refusing->Poll(), ArchiveStatus::Pending);
    // Id 7 lies beyond the refused 4 and is still counted, so absent ids do not depend on how far
    // decoding has come.
    EXPECT_EQ(refusing->Progress(), 2 + 3) << "absent 3 and 7, ids 0..2; 4 refused";
    refusing->refused.clear();
    // A refused record is tried again at the very next Poll; the retry delay for held files does
    // not apply to it.
    EXPECT_EQ(refusing->Poll(), ArchiveStatus::Ready);
}

// Clearing the NPC list has to release the finished models and the pending builds of both its
// model caches as well as the cached records.
TEST_F(ProvidersTest, NpcListClearsItsModelCachesAndRefusesACutRecord)
{
    CreateValueKinds();
    NpcTypeList list(Context(18), CachingMode::Cache, true);
    EXPECT_EQ(list.TypeName(), std::string("NpcType"));
    EXPECT_TRUE(list.DecoderFlag());
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(list.Get(0, &status), &TypeProvider<NpcType>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_EQ(LastDefinitionDecodeError().type, "NpcType");
    std::shared_ptr<NpcType> record = *list.Get(1, &status);
    ASSERT_EQ(status, ArchiveStatus::Ready);

    // Brings the clocks to 3, so that a Clear which reset them would show up below.
    for (int t = 0; t < 3; ++t) list.Age(2000);
    std::weak_ptr<void> build;
    {
        // References that own an int and point at no job or model (the types are the model
        // library's): what the caches keep and release is the ownership.
        auto job = std::make_shared<int>(5);
        // A weak reference watches the job without owning it. Once the block ends, the pending
        // cache is its only owner, so expired() turns true only if Clear really lets go of it.
        build = job;
        list.BodyModels().Pending().Insert(1, std::shared_ptr<ModelAssemblyJob>(job, nullptr));
        list.HeadModels().Pending().Insert(1, std::shared_ptr<ModelAssemblyJob>(std::make_shared<int>(6), nullptr));
        list.BodyModels().Insert(10, std::shared_ptr<Model>(std::make_shared<int>(1), nullptr));
        list.HeadModels().Insert(11, std::shared_ptr<Model>(std::make_shared<int>(2), nullptr));
    }
    EXPECT_EQ(list.BodyModels().Pending().Capacity(), 128u);
    EXPECT_EQ(list.HeadModels().Pending().Capacity(), 16u);
    list.Clear();
    EXPECT_TRUE(build.expired()) << "pending builds released";
    EXPECT_EQ(list.BodyModels().Pending().Size(), 0u);
    EXPECT_EQ(list.HeadModels().Pending().Size(), 0u);
    EXPECT_EQ(list.BodyModels().Count(), 0u);
    EXPECT_EQ(list.HeadModels().Count(), 0u);
    EXPECT_EQ(list.BodyModels().Clock(), 3u) << "clocks kept";
    EXPECT_EQ(list.HeadModels().Clock(), 3u);
    EXPECT_EQ(record->Id(), 1) << "a record handed out before Clear stays valid";
    // The count of one shows that the provider dropped its own reference and the test's copy is
    // the last.
    EXPECT_EQ(record.use_count(), 1);
    DestroyValueKinds();
}

TEST_F(ProvidersTest, SequenceListAndItsRecordDefaults)
{
    AnimSequenceTypeList list(Context(18), CachingMode::Cache, nullptr);
    auto* provider = static_cast<TypeCacheProvider<AnimSequenceType>*>(list.Provider());
    EXPECT_EQ(provider->Budget(), 256);
    // Made directly and not through Get, so nothing is decoded and the fields below still have
    // their constructor values.
    auto sequence = MakeSharedRecord<AnimSequenceType>(&list, 4);
    EXPECT_EQ(sequence->List(), &list);
    const int32_t defaults[] = {sequence->animationSetId, sequence->loopBackFrames, sequence->priority,
                                sequence->opcode6Id,      sequence->opcode7Id,      sequence->maxLoops,
                                sequence->totalDuration,  sequence->opcode9Mode,    sequence->opcode10Mode,
                                sequence->repeatMode};
    // Listed in the same order as the fields above; a change to one array needs the same change in
    // the other, and the loop's bound of 10 has to follow.
    const int32_t expected[] = {-1, -1, 5, -1, -1, 99, 0, 4, 3, 2};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(defaults[i], expected[i]) << i;
    EXPECT_EQ(sequence->LoadedForms().Budget(), 16);
    EXPECT_EQ(sequence->LoadedForms().BucketCount(), 17u);
    EXPECT_EQ(sequence->OutstandingLoads().Capacity(), 16u);
    list.FirstCache().Insert(1, std::make_shared<int>(1));
    list.SecondCache().Insert(1, std::make_shared<int>(1));
    // A limit of 1 makes a single tick enough to drop the entry just inserted, which shows that
    // the list passes Age on to this cache.
    list.Age(1);
    EXPECT_EQ(list.FirstCache().Count(), 0u);
    // Inserted again after ageing, so the second cache certainly has an entry for Clear to remove.
    list.SecondCache().Insert(2, std::make_shared<int>(1));
    list.Clear();
    EXPECT_EQ(list.SecondCache().Count(), 0u);
}

// Without a provider the list still has to answer: Get gives the shared empty reference and
// Missing, and IsReady is true so that nobody waits for a load that never starts.
TEST_F(ProvidersTest, ModeNoneMakesNoProvider)
{
    auto list = List(2, 1, CachingMode::None);
    EXPECT_EQ(list->Provider(), nullptr);
    const ArchiveStatus* status = nullptr;
    EXPECT_EQ(list->Get(0, &status), &TypeProvider<TestRecord>::Empty());
    EXPECT_EQ(status, ArchiveStatus::Missing);
    EXPECT_TRUE(list->IsReady());
}

}  // namespace
}  // namespace mrv
