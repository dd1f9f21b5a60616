// History browsing with a case-insensitive prefix search.
#include "client/dev/console/ConsoleHistoryBrowser.h"

#include <utility>

namespace mrv {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool ConsoleHistoryBrowser::Matches(int n) const {
    const std::string& entry = m_history[m_history.size() - 1 - size_t(n)];
    if (entry.size() < m_searchPrefix.size()) {
        return false;
    }
    for (size_t i = 0; i < m_searchPrefix.size(); ++i) {
        if (Lower(entry[i]) != Lower(m_searchPrefix[i])) {
            return false;
        }
    }
    return true;
}

void ConsoleHistoryBrowser::SwapSaved(ConsoleLineEditor& input) {
    std::swap(input.m_text, m_savedLine.m_text);
    std::swap(input.m_cursor, m_savedLine.m_cursor);
    std::swap(input.m_selectionAnchor, m_savedLine.m_selectionAnchor);
    std::swap(input.m_selecting, m_savedLine.m_selecting);
}

void ConsoleHistoryBrowser::Select(ConsoleLineEditor& input, int n) {
    m_historyIndex = n;
    input.SetText(m_history[m_history.size() - 1 - size_t(n)]);
    input.m_cursor = int(input.m_text.size());
    input.m_selectionAnchor = -1;
    input.m_selecting = 0;
}

void ConsoleHistoryBrowser::Older(ConsoleLineEditor& input) {
    const bool wasBrowsing = Browsing();
    if (!wasBrowsing) {
        m_searchPrefix = input.Text();
        SwapSaved(input);
    }
    const int count = int(m_history.size());
    if (m_searchPrefix.empty()) {
        m_highlightLength = 0;
        if (m_historyIndex < count - 1) {
            Select(input, m_historyIndex + 1);
        }
    } else {
        for (int n = m_historyIndex + 1; n < count; ++n) {
            if (Matches(n)) {
                Select(input, n);
                m_highlightLength = int(m_searchPrefix.size());
                break;
            }
        }
    }
    if (!wasBrowsing && !Browsing()) {
        SwapSaved(input);
    }
}

void ConsoleHistoryBrowser::Newer(ConsoleLineEditor& input) {
    if (!Browsing()) {
        return;
    }
    if (m_historyIndex == 0) {
        m_historyIndex = -1;
        m_highlightLength = 0;
        SwapSaved(input);
        return;
    }
    if (m_searchPrefix.empty()) {
        m_highlightLength = 0;
        Select(input, m_historyIndex - 1);
        return;
    }
    for (int n = m_historyIndex - 1; n >= 0; --n) {
        if (Matches(n)) {
            Select(input, n);
            m_highlightLength = int(m_searchPrefix.size());
            return;
        }
    }
    m_historyIndex = -1;
    m_highlightLength = 0;
    SwapSaved(input);
}

void ConsoleHistoryBrowser::Cancel(ConsoleLineEditor& input) {
    input.Clear();
    if (Browsing()) {
        SwapSaved(input);
    }
    m_searchPrefix.clear();
    m_historyIndex = -1;
    m_highlightLength = 0;
}

void ConsoleHistoryBrowser::Reset() {
    m_savedLine.Clear();
    m_searchPrefix.clear();
    m_historyIndex = -1;
    m_highlightLength = 0;
}

}  // namespace mrv
