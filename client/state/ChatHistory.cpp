/*
 * Stores each message once in a map by id and lists its id under its type. AddMessage links the
 * new message to the one before it, and DropOldest closes the gap when a type exceeds its limit,
 * so the arrival order can be walked across types. Lookups by type go through the id list and then
 * the map, so both containers must change together.
 */
#include "client/state/ChatHistory.h"

#include <limits>

#include "client/state/ChangeTracker.h"
#include "core/text/DateText.h"

namespace mrv {

// The member order matters: block, buffer, pool, then the maps that allocate from it. The pool
// reuses the nodes of dropped messages, which the monotonic buffer alone would not do.
ChatHistory::ChatHistory(const uint64_t* ticks, ChangeTracker* changes)
    : m_ticks(ticks), m_changes(changes), m_buffer(m_inline.data(), m_inline.size()), m_pool(std::pmr::pool_options{32, 8192}, &m_buffer),
      m_channels(&m_pool), m_messages(kInitialBuckets, &m_pool)
{
}

ChatHistory::~ChatHistory()
{
    // The nodes go before the resources they came from.
    m_messages.clear();
    m_channels.clear();
}

void ChatHistory::Clear()
{
    m_channels.clear();
    m_messages.clear();
    m_nextId = 0;
    m_newestId = -1;
}

void ChatHistory::AddMessage(int32_t type, int32_t value, const std::string& name1, const std::string& name2,
                             const std::string& name3, const std::string& text, int32_t iconEntry,
                             const std::string& name4, int32_t value2)
{
    Channel& channel = m_channels.try_emplace(type).first->second;
    const int32_t id = m_nextId;
    m_nextId = id == std::numeric_limits<int32_t>::max() ? 0 : id + 1;
    m_newestId = id;

    ChatMessage message;
    message.id = id;
    message.tick = m_ticks != nullptr ? int32_t(*m_ticks) : 0;
    message.time = int64_t(std::time(nullptr));
    message.type = type;
    message.value = value;
    message.name1 = name1;
    message.name2 = name2;
    message.name3 = name3;
    message.name4 = name4;
    message.value2 = value2;
    message.text = text;
    message.iconEntry = iconEntry;
    // Id 0 starts a new chain, both after Clear and after the ids wrap.
    if (id != 0) {
        if (auto previous = m_messages.find(id - 1); previous != m_messages.end()) {
            previous->second.nextId = id;
            message.previousId = id - 1;
        }
    }
    m_messages.insert_or_assign(id, std::move(message));
    // The front is the newest, so the 101st message of a type pushes out the id at the back.
    channel.push_front(id);
    while (channel.size() > kChannelLimit) DropOldest(channel);
    if (m_changes != nullptr) m_changes->Mark(kChatStamp);
}

void ChatHistory::DropOldest(Channel& channel)
{
    const int32_t id = channel.back();
    channel.pop_back();
    auto dropped = m_messages.find(id);
    if (dropped == m_messages.end()) return;
    const ChatMessage& m = dropped->second;
    // Dropping 5 from the chain 4, 5, 6 makes 6 point back to 4 and 4 point on to 6. At an end of
    // the chain the neighbour receives -1.
    if (auto next = m_messages.find(m.nextId); m.nextId != -1 && next != m_messages.end()) {
        next->second.previousId = m.previousId;
    }
    if (auto previous = m_messages.find(m.previousId); m.previousId != -1 && previous != m_messages.end()) {
        previous->second.nextId = m.nextId;
    }
    // The erase comes last because m refers into this node.
    m_messages.erase(dropped);
}

// The pointer holds until that message is dropped or the history is cleared; adding others does
// not move it.
const ChatMessage* ChatHistory::FindMessage(int32_t id) const
{
    auto it = m_messages.find(id);
    return it != m_messages.end() ? &it->second : nullptr;
}

int32_t ChatHistory::NextId(int32_t id) const
{
    const ChatMessage* m = FindMessage(id);
    return m != nullptr ? m->nextId : -1;
}

int32_t ChatHistory::PreviousId(int32_t id) const
{
    const ChatMessage* m = FindMessage(id);
    return m != nullptr ? m->previousId : -1;
}

int32_t ChatHistory::ChannelCount(int32_t type) const
{
    auto it = m_channels.find(type);
    return it != m_channels.end() ? int32_t(it->second.size()) : 0;
}

const ChatMessage* ChatHistory::ChannelMessage(int32_t type, int32_t index) const
{
    auto it = m_channels.find(type);
    if (it == m_channels.end() || index < 0 || size_t(index) >= it->second.size()) return nullptr;
    // A list has no random access, so this steps from the newest, at most 99 times.
    auto at = it->second.begin();
    std::advance(at, index);
    return FindMessage(*at);
}

std::string ChatHistory::FormatTime(const ChatMessage& message) { return FormatTimeOfDay(std::time_t(message.time)); }

}  // namespace mrv
