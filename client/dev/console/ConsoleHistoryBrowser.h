// The console's history of entered lines (oldest first) and the browsing through it with the
// arrow keys: a case-insensitive prefix search that swaps the typed line out while browsing.
#pragma once

#include <string>
#include <vector>

#include "client/dev/console/ConsoleLineEditor.h"

namespace mrv {

class ConsoleHistoryBrowser {
public:
    // Entry n counts from the newest (n = 0, the last element).
    void Select(ConsoleLineEditor& input, int n);
    // Up: the next older entry that begins with the prefix typed when browsing started.
    void Older(ConsoleLineEditor& input);
    // Down: the next newer matching entry; past the newest the typed line returns.
    void Newer(ConsoleLineEditor& input);
    // Escape: clears the input; while browsing the typed line returns.
    void Cancel(ConsoleLineEditor& input);
    // Ends browsing without touching the input line.
    void Reset();

    bool Browsing() const { return m_historyIndex != -1; }

    // While browsing: the line the user was typing; never edited.
    ConsoleLineEditor m_savedLine;
    std::string m_searchPrefix;
    std::vector<std::string> m_history;
    // -1 while not browsing.
    int m_historyIndex = -1;
    // Leading input bytes drawn in the highlight colour.
    int m_highlightLength = 0;

private:
    bool Matches(int n) const;
    void SwapSaved(ConsoleLineEditor& input);
};

}  // namespace mrv
