// The requirement-list searches of the client scripts: by category, by category and
// subcategory, by nested list and by release day. Each answer walks every id of the list once
// and is kept in a process-wide cache, but only when no record of the walk was still loading;
// answers are shared, so a caller keeps a dropped one valid. The caches empty when the
// definition manager resets its lists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/config/TypeListImpl.h"
#include "client/config/records/RequirementListType.h"

namespace mrv {

// Ids in ascending order.
using IdVector = std::vector<int32_t>;
using IdVectorRef = std::shared_ptr<const IdVector>;
using RequirementLists = TypeListImpl<RequirementListType>;

class TypeListSearch {
public:
    // The day number of the first day, 27 February 2002, counted from 1 January 1970.
    static constexpr int64_t kFirstGameDay = 11745;

    // Records that are disabled are in no answer. A null list answers empty (not kept).
    static IdVectorRef FindIdsByCategory(int32_t category, RequirementLists* list);
    static IdVectorRef FindIdsByCategoryAndSubcategory(int32_t category, int32_t subcategory, RequirementLists* list);
    // A record is listed once per completion-step entry that names the id.
    static IdVectorRef FindIdsByNestedList(int32_t id, RequirementLists* list);
    // The records whose release day is after day. One day's answer is kept at a time.
    static IdVectorRef FindIdsNotYetReleased(int32_t day, RequirementLists* list);

    static int32_t CountByCategory(int32_t category, RequirementLists* list);
    static int32_t CountByCategoryAndSubcategory(int32_t category, int32_t subcategory, RequirementLists* list);
    static int32_t CountByNestedList(int32_t id, RequirementLists* list);
    static int32_t CountNotYetReleased(int32_t day, RequirementLists* list);

    // The day number of a time on the server's clock, in milliseconds since 1970.
    static int32_t GameDay(int64_t serverTimeMs);

    // Drops every kept answer.
    static void ClearCaches();
    // Records fetched by all walks so far.
    static uint64_t RecordsFetched();
};

}  // namespace mrv
