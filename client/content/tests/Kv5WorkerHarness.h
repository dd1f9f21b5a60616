// Test harness of the content worker: a real Kv5WorkerThread started through the worker
// registry, its messages collected on the test's thread (which plays the Main thread), and
// builders of the store's tasks.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/content/ContentWorker.h"
#include "client/content/GroupResponse.h"
#include "client/content/Kv5WorkerThread.h"
#include "client/content/tests/ContentServerProcess.h"
#include "client/content/tests/ContentTestSupport.h"
#include "core/container/SharedPacket.h"
#include "core/tests/TestTools.h"
#include "core/thread/WorkerRegistry.h"

namespace mrv::test {

inline std::shared_ptr<PacketT> ToTask(const ByteVector& bytes)
{
    auto task = CreateSharedPacket(bytes.size());
    std::memcpy(task->Data(), bytes.data(), bytes.size());
    return task;
}

// The Whirlpool digest of a file, from openssl.
inline ByteVector OpensslWhirlpool(const std::string& path)
{
    const std::string out =
        RunCommand("openssl dgst -whirlpool -provider legacy -provider default -r '" + path + "'");
    ByteVector digest;
    for (size_t i = 0; i + 1 < out.size() && digest.size() < 64; i += 2) {
        digest.push_back(uint8_t(std::stoul(out.substr(i, 2), nullptr, 16)));
    }
    return digest;
}

inline ByteVector Handshake(const std::string& key, uint8_t language)
{
    ByteVector h;
    h.reserve(key.size() + 12);
    for (uint8_t b : {uint8_t(15), uint8_t(key.size() + 10), uint8_t(0), uint8_t(0), uint8_t(3), uint8_t(0x99),
                      uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(1)}) {
        h.push_back(b);
    }
    for (char c : key) h.push_back(uint8_t(c));
    h.push_back(0);
    h.push_back(language);
    return h;
}

// Bytes as the content server's log shows them: upper-case hex without spaces.
inline std::string UpperHex(const ByteVector& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

inline ByteVector FetchIndexTask(uint8_t archive, uint32_t crc, const ByteVector& digest)
{
    ByteVector t = {ContentTask::FetchIndex, archive};
    Put32(t, crc);
    t.insert(t.end(), digest.begin(), digest.end());
    t.resize(kFetchIndexTaskSize, 0);
    return t;
}

struct GroupTask {
    uint8_t archive = 0;
    uint32_t group = 0;
    uint32_t fileCount = 1;
    uint8_t contentKind = 0;
    uint8_t flags = kFetchUrgent;
    uint32_t crc = 0;
    uint32_t version = 0;
    uint8_t requestClass = 1;
    ByteVector digest;

    ByteVector Bytes() const
    {
        ByteVector t = {ContentTask::FetchGroup, archive};
        Put32(t, group);
        Put32(t, fileCount);
        t.push_back(contentKind);
        t.push_back(uint8_t(flags | (digest.empty() ? 0 : kFetchDigest)));
        Put32(t, crc);
        Put32(t, version);
        t.push_back(requestClass);
        t.insert(t.end(), digest.begin(), digest.end());
        return t;
    }
};

// One message the worker posted, as bytes.
struct Message {
    ByteVector bytes;
    uint8_t Kind() const { return bytes.empty() ? 0 : bytes[0]; }
    uint32_t U32(size_t at) const
    {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    }
};

class WorkerHarness {
public:
    WorkerHarness()
    {
        RegisterKv5WorkerType();
        worker.reset(static_cast<Kv5WorkerThread*>(WorkerRegistry::Instance().CreateWorker("Kv5WorkerThread")));
        worker->SetMessageHandler([this](PacketT& message) {
            messages.push_back(Message{ByteVector(message.Data(), message.Data() + message.Size())});
        });
        started = WorkerRegistry::Instance().StartWorker("Kv5WorkerThread", worker);
    }
    ~WorkerHarness()
    {
        worker->Stop();
        WorkerRegistry::Instance().RunCallbacks();
    }

    void Configure(const std::string& primary, const std::string& base, const std::string& alternate,
                   const ByteVector& handshake = Handshake("", 0))
    {
        worker->PostTask(MakeConfigureTask(primary, base, alternate, handshake.data(), uint16_t(handshake.size()), 31));
    }
    void Configure(const ContentServerProcess& server, const ByteVector& handshake = Handshake("", 0))
    {
        Configure(server.SecureAddress(), server.HttpBase(), server.PlainAddress(), handshake);
    }
    void Post(const ByteVector& task) { worker->PostTask(ToTask(task)); }

    // Delivers messages until one from index `from` on satisfies match; its index or -1.
    int WaitMessage(const std::function<bool(const Message&)>& match, size_t from = 0, int timeoutMs = 15000)
    {
        int found = -1;
        WaitFor([&] {
            WorkerRegistry::Instance().RunCallbacks();
            for (size_t i = from; i < messages.size(); ++i) {
                if (match(messages[i])) {
                    found = int(i);
                    return true;
                }
            }
            return false;
        }, timeoutMs);
        return found;
    }
    int WaitStatus(uint32_t attempts, uint32_t status, size_t from = 0, int timeoutMs = 15000)
    {
        return WaitMessage([&](const Message& m) {
            return m.Kind() == ContentMessage::ConnectionStatusMessage && m.U32(1) == attempts && m.U32(5) == status;
        }, from, timeoutMs);
    }
    // The group result for archive/group from index `from` on.
    int WaitGroup(uint8_t archive, uint32_t group, size_t from = 0, int timeoutMs = 15000)
    {
        return WaitMessage([&](const Message& m) {
            return m.Kind() == kGroupResultMessage && m.bytes.size() >= 8 && m.bytes[1] == archive && m.U32(2) == group;
        }, from, timeoutMs);
    }
    // Lets callbacks run for a while, collecting what comes.
    void Drain(int ms)
    {
        WaitFor([] { return false; }, ms);
        WorkerRegistry::Instance().RunCallbacks();
    }
    std::vector<Message> StatusMessages() const
    {
        std::vector<Message> out;
        for (const Message& m : messages) {
            if (m.Kind() == ContentMessage::ConnectionStatusMessage) out.push_back(m);
        }
        return out;
    }

    std::shared_ptr<Kv5WorkerThread> worker;
    std::vector<Message> messages;
    bool started = false;
};

inline GroupResultMessage ReadGroupResult(const Message& m)
{
    PacketT p(m.bytes.size());
    std::memcpy(p.Data(), m.bytes.data(), m.bytes.size());
    GroupResultMessage result;
    (void)result.Read(p);
    return result;
}

}  // namespace mrv::test
