// The archive store under test: the standard content set, the registered archives, the key
// file, a test worker started through the worker registry, and ticks that let the worker answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <memory>
#include <string>

#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/content/tests/TestContentWorker.h"
#include "core/crypto/PublicKeyFile.h"
#include "core/time/FrameClock.h"

namespace mrv::test {

inline std::string StandardDir() { return MRV_CONTENT_STANDARD_DIR; }

inline Bytes StandardFile(uint32_t archive, uint32_t group, uint32_t file)
{
    return ReadFileBytes(StandardDir() + "/files/" + std::to_string(archive) + "/" + std::to_string(group) + "/" +
                         std::to_string(file));
}

inline const RequestClass* Class(uint32_t n) { return RequestClass::Get(n); }

inline uint32_t BigEndian32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

class StoreHarness {
public:
    struct Options {
        std::string folder = StandardDir();
        std::string httpBase;
        bool diskCache = false;
        ArchiveList* archives = nullptr;  // default: the client's registration
    };

    explicit StoreHarness(Options options)
    {
        std::string error;
        EXPECT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey, keys, error))
            << error;
        archives = options.archives != nullptr ? options.archives : &RegisterArchives(nullptr);
        registered = options.archives == nullptr;
        worker = std::make_shared<TestContentWorker>(options.folder);
        static const uint8_t handshake[] = {15, 10, 0, 0, 3, 0x99, 0, 0, 0, 1, 0};
        configure = MakeConfigureTask("127.0.0.1:1", options.httpBase, "127.0.0.1:2", handshake, sizeof handshake, 31);
        configureBytes = ToBytes(*configure);
        store = std::make_unique<ArchiveStore>(worker, configure, "Thornvale", *archives, keys.masterIndex,
                                               LanguageTable::English, options.diskCache);
        worker->SetMessageHandler([s = store.get()](PacketT& message) { s->HandleMessage(message); });
        EXPECT_TRUE(WorkerRegistry::Instance().StartWorker("Kv5WorkerThread", worker));
        for (int i = 0; i < 10000 && !worker->IsStarted(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    StoreHarness() : StoreHarness(Options()) {}
    ~StoreHarness()
    {
        store.reset();
        WorkerRegistry::Instance().RunCallbacks();
        if (registered) {
            UnregisterArchives();
        }
    }

    // Lets the worker answer what was posted so far and delivers its messages.
    void Pump()
    {
        worker->Fence();
        WorkerRegistry::Instance().RunCallbacks();
    }
    // One logic tick: the store's update, then the worker's answers.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            store->Update();
            Pump();
        }
    }
    // Repeats a query with ticks between, as a loader does, until it is not Pending.
    const ArchiveStatus* Await(const std::function<const ArchiveStatus*()>& query, int ticks = 12)
    {
        const ArchiveStatus* status = query();
        for (int i = 0; i < ticks && status == ArchiveStatus::Pending; ++i) {
            Pump();
            Tick();
            status = query();
            if (status == ArchiveStatus::Pending && i >= 12) {
                // Past the first dozen ticks the answer waits on another thread: give it time.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        return status;
    }
    // Master index (and HTTP copy when wanted) in place.
    void Start()
    {
        Tick(2);
        ASSERT_NE(store->GetMasterIndex(), nullptr);
    }
    const ArchiveInfo& Info(uint32_t archive) { return *archives->Get(archive); }
    const ArchiveStatus* File(std::shared_ptr<PacketT>& out, uint32_t a, uint32_t g, uint32_t f, bool takeSingle = false)
    {
        return Await([&] { return store->GetFile(out, Info(a), g, f, Class(1), true, takeSingle, false); });
    }

    PublicKeys keys;
    ArchiveList* archives = nullptr;
    bool registered = false;
    std::shared_ptr<TestContentWorker> worker;
    std::shared_ptr<PacketT> configure;
    Bytes configureBytes;
    std::unique_ptr<ArchiveStore> store;
};

}  // namespace mrv::test
