// Reading a search result.
#include "client/app/SearchResultCursor.h"

namespace mrv {

void SearchResultCursor::SetResult(std::shared_ptr<const SearchResultList> result)
{
    m_result = std::move(result);
    m_cursor = m_result ? 0 : -1;
}

int32_t SearchResultCursor::Start(std::shared_ptr<const SearchResultList> result)
{
    SetResult(std::move(result));
    return ResultCount();
}

int32_t SearchResultCursor::StartByCategory(int32_t category, RequirementLists* list)
{
    return Start(TypeListSearch::FindIdsByCategory(category, list));
}

int32_t SearchResultCursor::StartByCategoryAndSubcategory(int32_t category, int32_t subcategory,
                                                          RequirementLists* list)
{
    return Start(TypeListSearch::FindIdsByCategoryAndSubcategory(category, subcategory, list));
}

int32_t SearchResultCursor::StartByNestedList(int32_t id, RequirementLists* list)
{
    return Start(TypeListSearch::FindIdsByNestedList(id, list));
}

int32_t SearchResultCursor::StartNotYetReleased(int32_t day, RequirementLists* list)
{
    return Start(TypeListSearch::FindIdsNotYetReleased(day, list));
}

int32_t SearchResultCursor::NextResult()
{
    if (!m_result || m_cursor < 0 || size_t(m_cursor) >= m_result->size()) return -1;
    return (*m_result)[size_t(m_cursor++)];
}

int32_t SearchResultCursor::Reset()
{
    if (m_result) m_cursor = 0;
    return ResultCount();
}

int32_t SearchResultCursor::ResultCount() const
{
    return m_result ? int32_t(m_result->size()) : 0;
}

void SearchResultCursor::OnMainStateChange(int32_t, int32_t)
{
    m_result.reset();
    m_cursor = -1;
}

}  // namespace mrv
