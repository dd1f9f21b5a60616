// Tab completion: local candidates from the registry or the server's reply, the common prefix,
// and the popup with the "Matches" list and its description line.
#include <algorithm>
#include <cstdio>

#include "client/dev/console/Console.h"
#include "client/dev/widgets/DebugList.h"
#include "client/dev/widgets/DebugMenu.h"
#include "client/dev/widgets/DebugWidget.h"

namespace mrv {
namespace {

constexpr int32_t kMatchRows = 10;
constexpr int32_t kMatchInfoWidth = 350;

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Byte-wise ascending, a prefix before the longer string.
bool CandidateLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return uint8_t(x) < uint8_t(y);
    });
}

}  // namespace

size_t Fnv1Hash::operator()(const std::string& key) const {
    uint32_t hash = 0x811C9DC5u;
    for (const char c : key) {
        hash *= 0x01000193u;
        hash ^= uint8_t(c);
    }
    return hash;
}

void Console::TrimAtMarkup(std::string& text) {
    const size_t lt = text.find('<');
    if (lt == std::string::npos) {
        return;
    }
    text.resize(lt);
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        text.clear();
        return;
    }
    const size_t end = text.find_last_not_of(" \t");
    text = text.substr(begin, end - begin + 1);
}

void Console::MergeCompletionCandidate(std::vector<std::string>& candidates, const std::string& text) {
    const std::vector<std::string> words = Words(text);
    const std::string first = words.empty() ? std::string() : words[0];
    for (std::string& candidate : candidates) {
        const std::vector<std::string> own = Words(candidate);
        if ((own.empty() ? std::string() : own[0]) == first) {
            candidate = text;
            return;
        }
    }
    candidates.push_back(text);
}

size_t Console::CommonPrefixLength(const std::vector<std::string>& candidates) {
    if (candidates.empty()) {
        return 0;
    }
    for (size_t i = 0;; ++i) {
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (candidates[c].size() <= i || (c > 0 && candidates[c][i] != candidates[c - 1][i])) {
                return i;
            }
        }
        if (i + 1 >= kMaxCommonPrefix) {
            return 0;
        }
    }
}

std::vector<std::string> Console::CollectMatches(const std::string& prefix) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<std::string> matches;
    for (const ConsoleCommand& command : m_registry.Commands()) {
        if (command.name.size() >= prefix.size() && command.name.compare(0, prefix.size(), prefix) == 0) {
            matches.push_back(command.name);
        }
    }
    std::sort(matches.begin(), matches.end(), CandidateLess);
    return matches;
}

void Console::SetInputText(const std::string& text) {
    m_inputLine.SetText(text);
    m_inputLine.m_cursor = int(m_inputLine.m_text.size());
}

void Console::Complete() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::string text = m_inputLine.Text();
    if (text.empty()) {
        return;
    }
    std::string name, rest;
    std::vector<std::string> args;
    if (!ParseCommandLine(text.c_str(), name, rest, args)) {
        name.clear();
    }
    std::vector<std::string> candidates;
    if (int(name.size()) >= m_inputLine.Cursor()) {
        candidates = CollectMatches(name);
    }
    m_completionShown = 1;
    if (const ServerHook& hook = m_registry.Hook()) {
        const ServerHook copy = hook;
        copy(text, false, true);
        return;
    }
    if (candidates.empty()) {
        return;
    }
    if (candidates.size() == 1) {
        SetInputText(candidates[0]);
        CloseCompletion();
        m_historyBrowser.Reset();
        return;
    }
    const size_t common = CommonPrefixLength(candidates);
    if (common > text.size()) {
        m_inputLine.SetText(candidates[0].substr(0, common));
        m_inputLine.m_cursor = int(common);
    }
    ShowMatches(std::move(candidates), true);
    m_completionShown = 1;
}

void Console::ShowMatches(std::vector<std::string> candidates, bool showDescriptions) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_completionMenu.reset();
    m_matchesList.reset();
    m_matchInfo.reset();
    if (m_setup.batch == nullptr || m_setup.textRenderer == nullptr || m_setup.app == nullptr) {
        return;
    }
    auto menu = std::make_shared<DebugMenu>(*m_setup.batch, *m_setup.textRenderer, *m_setup.app);
    auto list = std::make_shared<DebugList>("Matches", std::move(candidates), kMatchRows);
    list->SortItems();
    menu->Add(list);
    auto info = std::make_shared<DebugText>("");
    info->maxWidth = kMatchInfoWidth;
    info->growOnly = true;
    menu->Add(info);
    menu->SetFont(m_font);
    menu->SetFocus(list);
    m_completionMenu = menu;
    m_matchesList = list;
    m_matchInfo = info;
    if (showDescriptions) {
        ShowMatchDescription();
    }
    m_historyBrowser.Reset();
    std::weak_ptr<Console*> self = m_self;
    list->SetCallback([self, showDescriptions](const DebugWidgetEvent& event) {
        if (auto console = self.lock()) (*console)->OnMatchesEvent(event, showDescriptions);
    });
}

void Console::OnMatchesEvent(const DebugWidgetEvent& event, bool showDescriptions) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (event.kind == DebugWidgetEvent::Activated) {
        const std::shared_ptr<DebugList> list = m_matchesList.lock();
        if (!list) {
            return;
        }
        std::string text = list->GetSelectedItem();
        TrimAtMarkup(text);
        SetInputText(text + " ");
        CloseCompletion();
        m_completionShown = 0;
    } else if (event.kind == DebugWidgetEvent::ValueChanged && showDescriptions) {
        ShowMatchDescription();
    }
}

void Console::ShowMatchDescription() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::shared_ptr<DebugList> list = m_matchesList.lock();
    const std::shared_ptr<DebugText> info = m_matchInfo.lock();
    if (!list || !info) {
        return;
    }
    const auto found = m_matchDescriptions.find(list->GetSelectedItem());
    info->SetLabel(found != m_matchDescriptions.end() ? found->second.c_str() : "");
}

void Console::AcceptSelectedMatch() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::shared_ptr<DebugList> list = m_matchesList.lock();
    if (!list || m_inputLine.Text().empty()) {
        return;
    }
    if (m_completionShown == 1) {
        std::string text = list->GetSelectedItem();
        TrimAtMarkup(text);
        if (text.find(' ') == std::string::npos) {
            text += ' ';
        }
        SetInputText(text);
        if (!m_inputLine.Selecting()) {
            m_inputLine.m_selectionAnchor = -1;
        }
    }
    CloseCompletion();
    m_historyBrowser.Reset();
}

void Console::CloseCompletion() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (const std::shared_ptr<DebugList> list = m_matchesList.lock()) {
        list->ReleaseCallbacks();
    }
    m_completionMenu.reset();
    m_matchesList.reset();
    m_matchInfo.reset();
}

void Console::ShowCompletionReply(const char* prefix, int32_t total, std::vector<std::string> candidates) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_matchDescriptions.clear();
    for (std::string& candidate : candidates) {
        const size_t colon = candidate.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // A colon at the very end gives an empty description.
        std::string description = colon + 2 <= candidate.size() ? candidate.substr(colon + 2) : std::string();
        candidate.resize(colon);
        m_matchDescriptions[candidate] = std::move(description);
    }
    for (const std::string& local : CollectMatches(m_inputLine.Text())) {
        MergeCompletionCandidate(candidates, local);
    }
    if (candidates.empty()) {
        CloseCompletion();
        return;
    }
    if (candidates.size() == 1) {
        std::string text = candidates[0];
        TrimAtMarkup(text);
        SetInputText(text + " ");
        CloseCompletion();
        m_historyBrowser.Reset();
        return;
    }
    const size_t common = CommonPrefixLength(candidates);
    const std::string text = m_inputLine.Text();
    if (common > text.size()) {
        m_inputLine.SetText(candidates[0].substr(0, common));
        m_inputLine.m_cursor = int(common);
    }
    const int32_t count = int32_t(candidates.size());
    ShowMatches(std::move(candidates), prefix == nullptr);
    if (prefix != nullptr) {
        if (const std::shared_ptr<DebugText> info = m_matchInfo.lock()) {
            char label[128];
            std::snprintf(label, sizeof label, "%s%d%s matches, %s%d sent", "<col=ffff80>", total, "</col>",
                          "<col=ff8080>", count);
            info->SetLabel(label);
        }
    }
}

}  // namespace mrv
