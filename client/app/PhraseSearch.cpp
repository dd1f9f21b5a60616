#include "client/app/PhraseSearch.h"

#include "client/app/ClientNeighbours.h"

namespace mrv {

PhraseSearch::~PhraseSearch() {
    if (m_definitions != nullptr && m_definitions->HasPhraseList()) {
        m_definitions->ClearPhrasePendingSearch();
    }
}

}  // namespace mrv
