// The store's face of its content worker: message delivery and the Configure task.
#include "client/content/ContentWorker.h"

#include <cstring>

#include "core/container/SharedPacket.h"

namespace mrv {

void ContentWorker::OnMainThreadMessage(const std::shared_ptr<PacketT>& packet)
{
    if (packet && m_messageHandler) {
        packet->position = 0;
        packet->ClearFailure();
        m_messageHandler(*packet);
    }
}

std::shared_ptr<PacketT> MakeConfigureTask(const std::string& primaryAddress, const std::string& httpBaseUrl,
                                           const std::string& alternateAddress, const uint8_t* handshake,
                                           uint16_t handshakeSize, uint16_t replyWordCount)
{
    const size_t size = 1 + primaryAddress.size() + 1 + httpBaseUrl.size() + 1 + alternateAddress.size() + 1 + 1 +
                        2 + handshakeSize + 2;
    auto task = CreateSharedPacket(size);
    (void)task->WriteU8(kTaskConfigure);
    for (const std::string* text : {&primaryAddress, &httpBaseUrl, &alternateAddress}) {
        (void)task->WriteBytes(text->data(), text->size());
        (void)task->WriteU8(0);
    }
    (void)task->WriteU8(0);
    (void)task->WriteU16(handshakeSize);
    if (handshakeSize != 0) {
        (void)task->WriteBytes(handshake, handshakeSize);
    }
    (void)task->WriteU16(replyWordCount);
    task->position = 0;
    return task;
}

bool ReadConfigureHttpBase(const PacketT& task, std::string& httpBaseUrl)
{
    httpBaseUrl.clear();
    const uint8_t* data = task.Data();
    const size_t size = task.Size();
    if (size == 0 || data[0] != kTaskConfigure) {
        return false;
    }
    size_t at = 1;
    const void* end = std::memchr(data + at, 0, size - at);
    if (end == nullptr) {
        return false;
    }
    at = size_t(static_cast<const uint8_t*>(end) - data) + 1;
    const void* baseEnd = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
    if (baseEnd == nullptr) {
        return false;
    }
    httpBaseUrl.assign(reinterpret_cast<const char*>(data + at), static_cast<const uint8_t*>(baseEnd) - (data + at));
    return true;
}

}  // namespace mrv
