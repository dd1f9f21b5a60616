/*
 * Runs a phrase text search into a result list and hands the ids out one by one through a cursor,
 * which each new search rewinds.
 */
#include "client/app/PhraseSearch.h"

#include "client/app/ClientNeighbours.h"
#include "client/config/DefinitionLists.h"

namespace mrv {

PhraseSearch::~PhraseSearch() {
    if (m_definitions != nullptr && m_definitions->HasPhraseList()) {
        m_definitions->ClearPhrasePendingSearch();
    }
}

int32_t PhraseSearch::SearchByText(const std::string& query, bool secondGroup) {
    nextResult = 0;
    PhraseTypeList* phrases = m_definitions != nullptr ? m_definitions->PhraseList() : nullptr;
    if (phrases == nullptr) {
        results.clear();
        return 0;
    }
    return PhraseSearchIndex::Search(*phrases, query, secondGroup, results);
}

int32_t PhraseSearch::Next() {
    // Past the end the cursor stays put, so further calls keep returning -1 until a rewind.
    if (nextResult < 0 || size_t(nextResult) >= results.size()) return -1;
    return results[size_t(nextResult++)];
}

}  // namespace mrv
