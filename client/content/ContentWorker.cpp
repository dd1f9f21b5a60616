// The store's side of the content worker: message delivery and the Configure task.
#include "client/content/ContentWorker.h"

#include <cstring>

#include "core/container/SharedPacket.h"

namespace mrv {

// Carries bytes between the store and its content worker. OnCallback rewinds each posted message
// before the handler parses it, and drops it when no handler is set. MakeConfigureTask and
// ReadConfigureHttpBase are the two ends of one byte layout, so a change to the order of the texts
// must be made in both.
void ContentWorker::OnCallback(const std::shared_ptr<PacketT>& packet)
{
    if (m_messageHandler && packet != nullptr) {
        packet->position = 0;
        m_messageHandler(*packet);
    }
}

std::shared_ptr<PacketT> MakeConfigureTask(const std::string& primaryAddress, const std::string& httpBaseUrl,
                                           const std::string& alternateAddress, const uint8_t* handshake,
                                           uint16_t handshakeSize, uint16_t replyWordCount, uint8_t gameId)
{
    // Adds up the kind byte, three texts with a terminator each, the game id, two u16 fields and
    // the handshake; it has to change together with the writes below.
    const size_t size = 1 + primaryAddress.size() + 1 + httpBaseUrl.size() + 1 + alternateAddress.size() + 1 + 1 + 2 +
                        handshakeSize + 2;
    std::shared_ptr<PacketT> task = CreateSharedPacket(size);
    PacketT& p = *task;
    p.WriteU8(ContentTask::Configure);
    for (const std::string* text : {&primaryAddress, &httpBaseUrl, &alternateAddress}) {
        p.WriteBytes(text->c_str(), text->size() + 1);
    }
    p.WriteU8(gameId);
    p.WriteU16(handshakeSize);
    // With a size of 0 the handshake pointer is not used, so it may be null.
    if (handshakeSize != 0) {
        p.WriteBytes(handshake, handshakeSize);
    }
    p.WriteU16(replyWordCount);
    p.position = 0;
    return task;
}

bool ReadConfigureHttpBase(const PacketT& task, std::string& httpBaseUrl)
{
    const uint8_t* data = task.Data();
    const size_t size = task.Size();
    if (size == 0 || data[0] != ContentTask::Configure) {
        return false;
    }
    size_t at = 1;
    // Text 0 is stepped over and text 1 is the URL. For the bytes 2 'a' 0 'b' 0, at goes from 1 to
    // 3 and the URL is "b". The search stays inside the task, so a missing terminator returns
    // false.
    for (int text = 0; text < 2; ++text) {
        const void* end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
        if (end == nullptr) {
            return false;
        }
        const size_t length = size_t(static_cast<const uint8_t*>(end) - (data + at));
        if (text == 1) {
            httpBaseUrl.assign(reinterpret_cast<const char*>(data + at), length);
        }
        at += length + 1;
    }
    return true;
}

}  // namespace mrv
