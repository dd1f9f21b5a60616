// The requirement-list searches and their caches.
#include "client/config/TypeListSearch.h"

#include "client/values/ChainedHashMap.h"

namespace mrv {

namespace {

// Answers searches over the requirement records with shared id vectors, computed on a miss and
// looked up after that. A partial answer still reaches the caller, but the next call walks again,
// so results can grow while records load. The search by category and subcategory narrows the
// category answer rather than walking the whole list. All state sits in one process-wide instance
// whose keys do not name the list, so kept answers stand for whichever list was walked until
// ClearCaches runs.
struct SearchCaches {
    ChainedHashMap<int32_t, IdVectorRef> byCategory;
    // (category << 32) + subcategory, the subcategory sign-extended.
    ChainedHashMap<uint64_t, IdVectorRef, SignExtendedBucketing> byCategoryAndSubcategory;
    ChainedHashMap<int32_t, IdVectorRef> byNestedList;
    bool hasReleaseDay = false;
    int32_t releaseDay = 0;
    IdVectorRef released;
    uint64_t fetched = 0;
};

SearchCaches& Caches()
{
    static SearchCaches caches;
    return caches;
}

// Fetches the record of id and, when it is there and not disabled, hands it to test. False
// when the record is still loading: an answer it took part in is not complete.
template <typename Test>
bool Visit(RequirementLists& list, int32_t id, Test&& test)
{
    // Counts attempts, so a record that is still loading is counted again by each later walk.
    ++Caches().fetched;
    const ArchiveStatus* status = ArchiveStatus::Missing;
    const std::shared_ptr<RequirementListType>& record = *list.Get(id, &status);
    if (status == ArchiveStatus::Pending) return false;
    // A missing or disabled record is skipped yet leaves the answer complete, since waiting would
    // not change it.
    if (status == ArchiveStatus::Ready && record && !record->disabled) test(*record, id);
    return true;
}

// Every id of the list, in order.
template <typename Test>
bool WalkList(RequirementLists& list, Test&& test)
{
    bool complete = true;
    // Visit stands left of the && so that it runs for every id even after one was pending; the
    // other order would stop requesting records at the first gap.
    for (int32_t id = 0; id < list.IdEnd(); ++id) complete = Visit(list, id, test) && complete;
    return complete;
}

// complete lets a search built on another one pass on that its input was partial.
struct Answer {
    IdVectorRef ids;
    bool complete;
};

// The kept answer of key, or a new one from walk (kept only when complete).
template <typename Map, typename Key, typename Walk>
Answer Cached(Map& map, Key key, RequirementLists* list, Walk&& walk)
{
    // This comes before the lookup, so a null list gets an empty answer even when the key has a
    // kept one.
    if (list == nullptr) return {std::make_shared<const IdVector>(), false};
    // The node goes in before the walk with an empty value. An incomplete walk must therefore
    // erase it, or the next call would take that empty reference for a finished answer. The
    // category walk nested in the subcategory search uses a different map, so it leaves this node
    // alone.
    auto entry = map.FindOrInsert(key);
    if (!entry.inserted) return {entry.node->value, true};
    auto ids = std::make_shared<IdVector>();
    const bool complete = walk(*list, *ids);
    if (complete) {
        entry.node->value = ids;
    } else {
        (void)map.Erase(key);
    }
    return {std::move(ids), complete};
}

Answer ByCategory(int32_t category, RequirementLists* list)
{
    return Cached(Caches().byCategory, category, list, [category](RequirementLists& l, IdVector& ids) {
        return WalkList(l, [&](const RequirementListType& r, int32_t id) {
            if (r.category == category) ids.push_back(id);
        });
    });
}

}  // namespace

IdVectorRef TypeListSearch::FindIdsByCategory(int32_t category, RequirementLists* list)
{
    return ByCategory(category, list).ids;
}

IdVectorRef TypeListSearch::FindIdsByCategoryAndSubcategory(int32_t category, int32_t subcategory,
                                                             RequirementLists* list)
{
    // The sum wraps modulo 2^64 but stays unique per pair: category 1 with subcategory -1 gives
    // 0x00000000FFFFFFFF, category 0 with -1 gives all ones.
    const uint64_t key = (uint64_t(uint32_t(category)) << 32) + uint64_t(int64_t(subcategory));
    return Cached(Caches().byCategoryAndSubcategory, key, list,
                  [category, subcategory](RequirementLists& l, IdVector& ids) {
                      const Answer inCategory = ByCategory(category, &l);
                      // Starts from the category answer's own completeness; a partial candidate
                      // list must not yield a kept result.
                      bool complete = inCategory.complete;
                      for (int32_t id : *inCategory.ids) {
                          complete = Visit(l, id, [&](const RequirementListType& r, int32_t) {
                              if (r.subcategory == subcategory) ids.push_back(id);
                          }) && complete;
                      }
                      return complete;
                  })
        .ids;
}

IdVectorRef TypeListSearch::FindIdsByNestedList(int32_t nestedId, RequirementLists* list)
{
    return Cached(Caches().byNestedList, nestedId, list, [nestedId](RequirementLists& l, IdVector& ids) {
               return WalkList(l, [&](const RequirementListType& r, int32_t id) {
                   for (const RequirementEntry& entry : r.steps[kNestedListRequirement]) {
                       // Only the first id of an entry is compared, and the count check guards
                       // that access. There is no break, so a record with two matching entries
                       // appears twice, and CountByNestedList counts both.
                       if (entry.ids.Count() != 0 && entry.ids[0] == nestedId) ids.push_back(id);
                   }
               });
           })
        .ids;
}

IdVectorRef TypeListSearch::FindIdsNotYetReleased(int32_t day, RequirementLists* list)
{
    SearchCaches& caches = Caches();
    // Unlike the keyed searches, the kept day is checked before the null list, so a null list can
    // still receive it.
    if (caches.hasReleaseDay && caches.releaseDay == day) return caches.released;
    auto ids = std::make_shared<IdVector>();
    if (list == nullptr) return ids;
    const bool complete = WalkList(*list, [&](const RequirementListType& r, int32_t id) {
        if (r.releaseDay > day) ids->push_back(id);
    });
    // An incomplete walk also discards the answer kept for an earlier day, because the flag and
    // the reference are both overwritten.
    caches.hasReleaseDay = complete;
    caches.releaseDay = day;
    caches.released = complete ? ids : nullptr;
    return ids;
}

int32_t TypeListSearch::CountByCategory(int32_t category, RequirementLists* list)
{
    return int32_t(FindIdsByCategory(category, list)->size());
}

int32_t TypeListSearch::CountByCategoryAndSubcategory(int32_t category, int32_t subcategory, RequirementLists* list)
{
    return int32_t(FindIdsByCategoryAndSubcategory(category, subcategory, list)->size());
}

int32_t TypeListSearch::CountByNestedList(int32_t id, RequirementLists* list)
{
    return int32_t(FindIdsByNestedList(id, list)->size());
}

int32_t TypeListSearch::CountNotYetReleased(int32_t day, RequirementLists* list)
{
    return int32_t(FindIdsNotYetReleased(day, list)->size());
}

int32_t TypeListSearch::GameDay(int64_t serverTimeMs)
{
    // Integer division drops the part of a day: 1,014,768,000,000 ms is day 11745 since 1970 and
    // gives 0, and the result turns 1 exactly 86,400,000 ms later.
    return int32_t(serverTimeMs / 1000 / 86400 - kFirstGameDay);
}

void TypeListSearch::ClearCaches()
{
    SearchCaches& caches = Caches();
    caches.byCategory.Clear();
    caches.byCategoryAndSubcategory.Clear();
    caches.byNestedList.Clear();
    // Resetting the flag is enough to disable releaseDay, whose old value stays; the fetch counter
    // is not reset.
    caches.hasReleaseDay = false;
    caches.released.reset();
}

uint64_t TypeListSearch::RecordsFetched() { return Caches().fetched; }

}  // namespace mrv
