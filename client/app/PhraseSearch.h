// The result list of the phrase text search, and the record that the phrase value texts were
// installed into the phrase list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

class IDefinitionManager;

class PhraseSearch {
public:
    // Flag bit: the value-text callable was installed.
    static constexpr int32_t kValueTextInstalled = 1;

    explicit PhraseSearch(IDefinitionManager* definitions) : m_definitions(definitions) {}
    // Replaces the phrase list's pending-search callable by an empty one when the list exists.
    ~PhraseSearch();
    PhraseSearch(const PhraseSearch&) = delete;
    PhraseSearch& operator=(const PhraseSearch&) = delete;

    IDefinitionManager* Definitions() const { return m_definitions; }

    // The searchable phrases of one id group whose text holds query (any case), ordered by
    // text: their count, or -1 with no results above 50 (and 0 without a phrase list). The
    // cursor starts over.
    int32_t SearchByText(const std::string& query, bool secondGroup);
    // The next result's id, or -1 past the last.
    int32_t Next();
    void Rewind() { nextResult = 0; }
    bool ValueTextInstalled() const { return (flags & kValueTextInstalled) != 0; }
    void MarkValueTextInstalled() { flags |= kValueTextInstalled; }

    std::vector<int32_t> results;
    int32_t nextResult = 0;
    int32_t flags = 0;

private:
    IDefinitionManager* m_definitions;
};

}  // namespace mrv
