// Reading a search result.
#include "client/app/SearchResultCursor.h"

namespace mrv {

void SearchResultCursor::SetResult(std::shared_ptr<const SearchResultList> result)
{
    m_result = std::move(result);
    // An empty list still starts at 0, and the size check in NextResult ends it at once; -1 marks
    // that there is no list.
    m_cursor = m_result ? 0 : -1;
}

int32_t SearchResultCursor::NextResult()
{
    if (!m_result || m_cursor < 0 || size_t(m_cursor) >= m_result->size()) return -1;
    // The cursor moves after the read: three ids are read at 0, 1 and 2, then it rests at 3 and
    // further calls give -1.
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
