// The result list of the phrase text search, and the record that the phrase value texts were
// installed into the phrase list.
#pragma once

#include <cstdint>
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
    bool ValueTextInstalled() const { return (flags & kValueTextInstalled) != 0; }
    void MarkValueTextInstalled() { flags |= kValueTextInstalled; }

    std::vector<int32_t> results;
    int32_t nextResult = 0;
    int32_t flags = 0;

private:
    IDefinitionManager* m_definitions;
};

}  // namespace mrv
