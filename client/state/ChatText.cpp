// Typed chat text escape.
#include "client/state/ChatText.h"

#include <algorithm>
#include <cstdint>

#include "core/text/TextConvert.h"

namespace mrv {

std::string EscapeChatText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const size_t size = text.size();
    size_t at = 0;
    while (at < size) {
        const uint8_t lead = uint8_t(text[at]);
        uint32_t code = 0;
        if (lead >= 0xE0) {
            if (size - at >= 3) {
                code = uint32_t(lead & 0x0F) << 12 | uint32_t(uint8_t(text[at + 1]) & 0x3F) << 6 |
                       (uint8_t(text[at + 2]) & 0x3F);
                at += 3;
            } else {
                at += 1;
            }
        } else if (lead >= 0xC0) {
            if (size - at >= 2) {
                // The lead byte gives the high bits and the next byte the low six: C3 A9 becomes
                // (3 shifted left by 6) + 29 hex = E9 hex.
                code = uint32_t(lead & 0x1F) << 6 | (uint8_t(text[at + 1]) & 0x3F);
                at += 2;
            } else {
                // Stepping one byte keeps the loop moving; code is still 0 here.
                at += 1;
            }
        } else {
            code = lead & 0x7F;
            at += 1;
        }
        // The test is on the decoded code, not the raw byte, so the two bytes C0 BC, which also
        // decode to 3C hex, are escaped too.
        if (code == '<') {
            out += "<lt>";
        } else if (code == '>') {
            out += "<gt>";
        } else {
            AppendUtf8CodePoint(code, out);
        }
    }
    return out;
}

std::string TrimChatText(const std::string& text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t first = 0;
    size_t last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    // For text of blanks alone first has met last, and the result is empty.
    return text.substr(first, last - first);
}

// Row indexes this table by rank, so the rows must stay in rank order.
const std::array<ChatRank, ChatRankTable::kRows> ChatRankTable::kTable = {{
    {0, -1, false, true},
    {1, 0, true, true},
    {2, 1, true, false},
    {3, 8, true, true},
    {4, 9, false, true},
    {5, 10, true, true},
    {6, 11, false, true},
    {7, 12, false, true},
    {8, 13, false, true},
}};

const ChatRank& ChatRankTable::Row(uint8_t rank)
{
    return rank < kRows ? kTable[rank] : kTable[0];
}

std::string ChatRankTable::IconPrefix(const ChatRank& row)
{
    // Only -1 means no icon; 0 is a real icon id.
    return row.iconId == -1 ? std::string() : "<img=" + std::to_string(row.iconId) + ">";
}

RecentChatIds& RecentChatIds::Shared()
{
    static RecentChatIds ring;
    return ring;
}

bool RecentChatIds::Contains(uint32_t id) const
{
    // The order of the ring does not matter here, so wrapped and unwrapped contents are searched
    // alike.
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

void RecentChatIds::Record(uint32_t id)
{
    // The write position equals the size only while the ring is filling. From the 101st id on it
    // points at the oldest entry, which is replaced. Repeats are not filtered here; Contains has
    // to be asked first.
    if (m_write == m_ids.size()) {
        m_ids.push_back(id);
    } else {
        m_ids[m_write] = id;
    }
    m_write = (m_write + 1) % kCapacity;
}

}  // namespace mrv
