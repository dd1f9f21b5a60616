#include "client/state/ChatHistory.h"

namespace mrv {

void ChatHistory::AddMessage(int32_t type, int32_t flags, const std::string& sender, const std::string& displayName,
                             const std::string& groupName, const std::string& text) {
    m_messages.push_back(Message{type, flags, sender, displayName, groupName, text});
}

}  // namespace mrv
