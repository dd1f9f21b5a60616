// The escape of typed chat text (markup a player typed shows as plain characters), its trim,
// the rank table of chat senders and the ring of recently seen chat message ids.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mrv {

// A copy of the UTF-8 text with every '<' written as "<lt>" and every '>' as "<gt>". The walk
// takes one code point per lead byte (three bytes from 0xE0, two from 0xC0, else one, the low
// seven bits); a sequence cut by the end, and code point 0, append nothing.
std::string EscapeChatText(const std::string& text);

// A copy without the spaces and tabs at both ends (other blanks stay).
std::string TrimChatText(const std::string& text);

// A sender rank's row: the image shown before its names (-1 none), whether its private and
// overhead messages take the second message type, and whether the sender filter applies.
struct ChatRank {
    int32_t rank;
    int32_t iconId;
    bool altTypes;
    bool filterable;
};

class ChatRankTable {
public:
    static constexpr int32_t kRows = 9;
    // The row of a rank byte; bytes above 8 read as rank 0.
    static const ChatRank& Row(uint8_t rank);
    // "<img=N>" for a row with an icon, else empty.
    static std::string IconPrefix(const ChatRank& row);

private:
    static const std::array<ChatRank, kRows> kTable;
};

// The last 100 chat message ids: a repeat is dropped in any packet kind. Never cleared.
class RecentChatIds {
public:
    static constexpr size_t kCapacity = 100;
    // The process-wide ring the chat handlers share.
    static RecentChatIds& Shared();

    bool Contains(uint32_t id) const;
    void Record(uint32_t id);
    size_t Count() const { return m_ids.size(); }

private:
    std::vector<uint32_t> m_ids;
    size_t m_write = 0;
};

}  // namespace mrv
