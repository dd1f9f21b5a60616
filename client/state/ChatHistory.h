// The chat and game messages of the session, by message type (at most 100 a type, the oldest
// of a type dropped first) and in arrival order across types (each message links to its
// neighbours by id). Emptied on a return to the login screen; every message marks the change
// tracker's chat stamp. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory_resource>
#include <string>
#include <unordered_map>

#include "app/IClientModule.h"

namespace mrv {

class ChangeTracker;

struct ChatMessage {
    // Neighbours in arrival order (any type); -1 at the ends.
    int32_t nextId = -1;
    int32_t previousId = -1;
    int32_t id = 0;
    // The client's logic tick and the wall clock (seconds since 1970) when it was added.
    int32_t tick = 0;
    int64_t time = 0;
    int32_t type = 0;
    int32_t value = 0;
    // The sender as shown, a second shown form, the plain name, a further name.
    std::string name1;
    std::string name2;
    std::string name3;
    std::string name4;
    int32_t value2 = -1;
    std::string text;
    // The first int of the sender's name-icon record; -1 without one.
    int32_t iconEntry = -1;
};

class ChatHistory final : public IClientModule {
public:
    static constexpr int32_t kLoginScreen = 10;
    static constexpr size_t kChannelLimit = 100;
    static constexpr uint32_t kChatStamp = 0;
    // What the object holds without the heap: the map nodes of this many types and messages.
    static constexpr size_t kInlineChannels = 31;
    static constexpr size_t kInlineMessages = 128;
    static constexpr size_t kInitialBuckets = 127;

    // ticks: the client's logic tick counter; changes: the tracker whose chat stamp every
    // message marks (either may be null).
    ChatHistory(const uint64_t* ticks, ChangeTracker* changes);
    ~ChatHistory() override;
    ChatHistory(const ChatHistory&) = delete;
    ChatHistory& operator=(const ChatHistory&) = delete;

    void OnMainStateChange(int32_t, int32_t newState) override
    {
        if (newState == kLoginScreen) Clear();
    }

    // Every message goes and ids start again at 0; the filter settings stay.
    void Clear();
    void AddMessage(int32_t type, int32_t value, const std::string& name1, const std::string& name2,
                    const std::string& name3, const std::string& text, int32_t iconEntry, const std::string& name4,
                    int32_t value2);

    const ChatMessage* FindMessage(int32_t id) const;
    int32_t NextId(int32_t id) const;
    int32_t PreviousId(int32_t id) const;
    // The newest message's id; -1 when none came since the last clear.
    int32_t NewestId() const { return m_newestId; }
    int32_t ChannelCount(int32_t type) const;
    // index 0 is the type's newest message; none outside 0 .. count - 1.
    const ChatMessage* ChannelMessage(int32_t type, int32_t index) const;
    // The message's time as "%H:%M:%S" in local time.
    static std::string FormatTime(const ChatMessage& message);

    int32_t filterSettingA = 0;
    int32_t filterSettingB = 0;

private:
    using Channel = std::pmr::list<int32_t>;
    void DropOldest(Channel& channel);

    const uint64_t* m_ticks;
    ChangeTracker* m_changes;
    // The map nodes come from here: the inline block first, the heap beyond it. Small pool
    // chunks keep the 128 messages of 31 types inside the block.
    alignas(std::max_align_t) std::array<std::byte, 128 * 1024> m_inline;
    std::pmr::monotonic_buffer_resource m_buffer;
    std::pmr::unsynchronized_pool_resource m_pool;
    // Ids wrap to 0 after the largest int32.
    int32_t m_nextId = 0;
    int32_t m_newestId = -1;
    // Per type, the ids newest first.
    std::pmr::map<int32_t, Channel> m_channels;
    std::pmr::unordered_map<int32_t, ChatMessage> m_messages;
};

}  // namespace mrv
