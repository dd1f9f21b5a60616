// The cursor of the definition-search script instructions over the current search result. It
// shares the result list, so a search cache that drops the list leaves the cursor valid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/IClientModule.h"
#include "client/config/TypeListSearch.h"

namespace mrv {

using SearchResultList = IdVector;

class SearchResultCursor final : public IClientModule {
public:
    // A new result, read from its first id.
    void SetResult(std::shared_ptr<const SearchResultList> result);
    // The next id, or -1 when there is no list or it is exhausted.
    int32_t NextResult();
    // Back to the first id; the number of ids.
    int32_t Reset();
    // The number of ids, 0 with no list.
    int32_t ResultCount() const;
    // Drops the result; the cursor goes back to -1.
    void OnMainStateChange(int32_t, int32_t) override;

    const std::shared_ptr<const SearchResultList>& Result() const { return m_result; }
    int32_t Cursor() const { return m_cursor; }

private:
    std::shared_ptr<const SearchResultList> m_result;
    int32_t m_cursor = -1;
};

}  // namespace mrv
