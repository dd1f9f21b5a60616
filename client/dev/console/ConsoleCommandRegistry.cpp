// Registering, finding and masking console commands.
#include "client/dev/console/ConsoleCommandRegistry.h"

#include <algorithm>

namespace mrv {
namespace {

// Keeps commands and masked names in two sorted vectors and hides the private arguments of a line
// before it is shown. Register inserts at the position the bisection finds, which preserves the
// order that Find, FindMasked and Mask depend on.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// std::string's compare is byte-wise (char_traits<char> compares as unsigned char).
template <typename T>
auto LowerBound(std::vector<T>& v, const std::string& name) {
    return std::lower_bound(v.begin(), v.end(), name, [](const T& e, const std::string& n) { return e.name < n; });
}

template <typename T>
const T* Exact(const std::vector<T>& v, const std::string& name) {
    auto it = std::lower_bound(v.begin(), v.end(), name, [](const T& e, const std::string& n) { return e.name < n; });
    // The bisection yields the first name not less than the one sought, so equality still has to
    // be checked.
    return it != v.end() && it->name == name ? &*it : nullptr;
}

}  // namespace

void ConsoleCommandRegistry::Register(const std::string& name, const ConsoleHandler& handler, int32_t visibleArgs) {
    auto it = LowerBound(m_commands, name);
    if (it == m_commands.end() || it->name != name) {
        // Inserting moves elements, so pointers obtained from Find or FindMasked must not be kept
        // across a registration.
        it = m_commands.insert(it, ConsoleCommand{name, {}});
    }
    it->handler = handler;
    // A name registered again without a count gets the new handler but keeps any masking it
    // already had.
    if (visibleArgs < 0) {
        return;
    }
    auto masked = LowerBound(m_masked, name);
    if (masked == m_masked.end() || masked->name != name) {
        masked = m_masked.insert(masked, MaskedCommand{name, 0});
    }
    masked->visibleArgs = visibleArgs;
    m_shortestMasked = std::min(m_shortestMasked, int32_t(name.size()));
}

const ConsoleCommand* ConsoleCommandRegistry::Find(const std::string& name) const { return Exact(m_commands, name); }

const MaskedCommand* ConsoleCommandRegistry::FindMasked(const std::string& name) const {
    return Exact(m_masked, name);
}

void ConsoleCommandRegistry::Clear() {
    m_commands.clear();
    m_masked.clear();
    m_shortestMasked = INT_MAX;
    m_serverHook = nullptr;
}

std::string ConsoleCommandRegistry::Mask(const std::string& text) const {
    std::string out = text;
    // With nothing masked the shortest length is INT_MAX, so ordinary lines return here without a
    // search.
    if (m_shortestMasked == 0 || size_t(m_shortestMasked) > text.size()) {
        return out;
    }
    size_t pos = 0;
    while (pos < text.size() && !IsBlank(text[pos])) {
        ++pos;
    }
    const MaskedCommand* masked = FindMasked(text.substr(0, pos));
    if (!masked || pos >= text.size()) {
        return out;
    }
    // pos is at the separator after the name; each visible argument runs from the byte after
    // a separator to the next blank.
    for (int32_t i = 0; i < masked->visibleArgs; ++i) {
        size_t next = pos + 1;
        if (next >= text.size()) {
            return out;
        }
        while (next < text.size() && !IsBlank(text[next])) {
            ++next;
        }
        if (next >= text.size()) {
            return out;
        }
        pos = next;
    }
    for (size_t i = pos; i < out.size(); ++i) {
        if (!IsBlank(out[i])) {
            out[i] = '*';
        }
    }
    return out;
}

}  // namespace mrv
