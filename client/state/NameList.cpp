/*
 * Compares player names under one process-wide normalisation mode and maintains the members of a
 * chat channel. Each entry computes its sort key when it is constructed, and a single insertion
 * re-sorts the vector by that key before the change callable runs. The key does not follow the
 * process-wide mode, so changing that mode never disturbs the order.
 */
#include "client/state/NameList.h"

#include <algorithm>
#include <atomic>

#include "core/text/DisplayName.h"

namespace mrv {

namespace {
std::atomic<int32_t> g_nameNormalisationMode{0};
}  // namespace

int32_t NameNormalisationMode() { return g_nameNormalisationMode.load(std::memory_order_relaxed); }
// Relaxed order makes only the mode itself atomic; it publishes no other data to a reading thread.
void SetNameNormalisationMode(int32_t mode) { g_nameNormalisationMode.store(mode, std::memory_order_relaxed); }

int32_t NameNormalisationModeForGame(const GameInfo* game)
{
    // Compares addresses, so a copy of a table record gets mode 0.
    if (game != nullptr && game == GameTable::Get(0)) return 1;
    if (game != nullptr && game == GameTable::Get(3)) return 2;
    return 0;
}

bool DisplayNamesEqual(const std::string& a, const std::string& b)
{
    if ((!a.empty() && a[0] == '#') || (!b.empty() && b[0] == '#')) return a == b;
    const int32_t mode = NameNormalisationMode();
    const std::string na = NormalizeDisplayName(a, mode);
    const std::string nb = NormalizeDisplayName(b, mode);
    if (na.empty() && nb.empty()) return a == b;
    return na == nb;
}

NameListEntry::NameListEntry(std::string name_, int32_t world_, int32_t rank_, std::string worldText_)
    : name(std::move(name_)), world(world_), rank(rank_), worldText(std::move(worldText_))
{
    normalisedName = NormalizeDisplayName(name, 1);
}

void NameList::ClearChannelState()
{
    m_channelName.clear();
    m_ownerName.clear();
    m_members.clear();
    m_localRank = -1;
    m_channelSetting = -1;
}

void NameList::InsertOrUpdate(const NameListEntry& entry)
{
    if (entry.name.empty()) return;
    bool matched = false;
    for (NameListEntry& member : m_members) {
        if (member.name == entry.name) {
            // No break: bulk insertion does not check for duplicates, so several members may carry
            // the name. World is not compared, unlike in Remove, so a changed world updates the
            // member in place.
            member = entry;
            matched = true;
        }
    }
    if (!matched) m_members.push_back(entry);
    if (m_members.size() >= 2) Sort();
    Changed();
}

void NameList::Remove(const std::string& name, int32_t world)
{
    if (m_members.empty()) return;
    auto it = std::find_if(m_members.begin(), m_members.end(),
                           [&](const NameListEntry& m) { return m.name == name && m.world == world; });
    if (it != m_members.end()) m_members.erase(it);
    Changed();
}

void NameList::Sort()
{
    // std::string compares as unsigned bytes, a proper prefix first.
    std::sort(m_members.begin(), m_members.end(),
              [](const NameListEntry& x, const NameListEntry& y) { return x.normalisedName < y.normalisedName; });
}

}  // namespace mrv
