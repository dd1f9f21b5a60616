// The member list of the chat channel the player is in, kept sorted by normalised name, and the
// rule by which two player names are the same player. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/config/ProductTables.h"

namespace mrv {

// The mode the name comparisons pass to NormalizeDisplayName: 1 for the first game of the
// game table, 2 for the fourth, else 0. Set once when the social lists are made.
int32_t NameNormalisationMode();
void SetNameNormalisationMode(int32_t mode);
int32_t NameNormalisationModeForGame(const GameInfo* game);

// Names starting with '#' are equal only byte for byte; others when their normalised forms
// (NameNormalisationMode) are equal. Two names that both normalise to nothing (empty, separators
// only, over the length limit) are equal only byte for byte.
bool DisplayNamesEqual(const std::string& a, const std::string& b);

struct NameListEntry {
    NameListEntry() = default;
    // The normalised name is the name in mode 1 whatever the game.
    NameListEntry(std::string name, int32_t world, int32_t rank, std::string worldText);

    std::string name;
    std::string normalisedName;
    int32_t world = 0;  // 0 to 65535
    int32_t rank = 0;   // -128 to 127
    std::string worldText;
};

class NameList {
public:
    // (message type, text)
    using ChannelMessageCallback = std::function<void(int32_t type, const std::string& text)>;
    static constexpr size_t kNotifications = 6;

    std::string& ChannelName() { return m_channelName; }
    std::string& OwnerName() { return m_ownerName; }
    const std::vector<NameListEntry>& Members() const { return m_members; }
    int32_t LocalRank() const { return m_localRank; }
    void SetLocalRank(int32_t rank) { m_localRank = rank; }
    // The signed byte after the channel name, kept for the scripts.
    int32_t ChannelSetting() const { return m_channelSetting; }
    void SetChannelSetting(int32_t setting) { m_channelSetting = setting; }
    // Called after every member change; empty by default.
    std::function<void()>& OnChange() { return m_onChange; }
    std::array<ChannelMessageCallback, kNotifications>& Notifications() { return m_notify; }
    std::array<std::map<int32_t, std::string>, kNotifications>& Maps() { return m_maps; }

    // The state of a left channel: names and members empty, rank and setting -1; no one is told.
    void ClearChannelState();

    // Every member with the entry's name (byte for byte) takes the entry; none: the entry is
    // appended. Sorts and tells the change callable; an empty name does nothing.
    void InsertOrUpdate(const NameListEntry& entry);
    // Erases the first member of that name and world; tells the change callable (also without
    // a match) unless the list was empty.
    void Remove(const std::string& name, int32_t world);
    // Room for exactly count members when the list has less.
    void Reserve(size_t count)
    {
        if (m_members.capacity() < count) m_members.reserve(count);
    }
    size_t Capacity() const { return m_members.capacity(); }
    // Copies in front of the members held, unsorted.
    template <typename It>
    void InsertRange(It first, It last)
    {
        m_members.insert(m_members.begin(), first, last);
    }
    // InsertRange, then Sort; the caller tells the change callable.
    template <typename It>
    void AddMembers(It first, It last)
    {
        InsertRange(first, last);
        Sort();
    }
    void AddMembers(const std::vector<NameListEntry>& entries) { AddMembers(entries.begin(), entries.end()); }
    // Ascending by normalised name, unsigned bytes, a prefix first (an over-long name first).
    void Sort();

private:
    void Changed()
    {
        if (m_onChange) m_onChange();
    }

    std::string m_channelName;
    std::string m_ownerName;
    int32_t m_localRank = -1;
    int32_t m_channelSetting = -1;
    std::vector<NameListEntry> m_members;
    std::function<void()> m_onChange;
    std::array<ChannelMessageCallback, kNotifications> m_notify;
    std::array<std::map<int32_t, std::string>, kNotifications> m_maps;
};

}  // namespace mrv
