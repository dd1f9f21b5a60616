// The archive store with the real content worker against a loopback content server, ticked
// on the test's thread (which plays the Main thread).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client/content/ArchiveRegistration.h"
#include "client/content/ArchiveStore.h"
#include "client/content/tests/Kv5WorkerHarness.h"
#include "core/crypto/PublicKeyFile.h"

namespace mrv::test {

class StoreWithWorker {
public:
    // diskCacheEnabled: the store keeps its SQLite cache files (and their thread) too.
    explicit StoreWithWorker(const ContentServerProcess& server, bool diskCacheEnabled = false)
    {
        std::string error;
        EXPECT_TRUE(ReadPublicKeyFile(Path(std::string(MRV_CONTENT_KEYS_DIR) + "/keys"), kNeedMasterIndexKey, keys,
                                      error))
            << error;
        archives = &RegisterArchives(nullptr);
        RegisterKv5WorkerType();
        worker.reset(static_cast<Kv5WorkerThread*>(WorkerRegistry::Instance().CreateWorker("Kv5WorkerThread")));
        const ByteVector handshake = Handshake("", 0);
        auto configure = MakeConfigureTask(server.SecureAddress(), server.HttpBase(), server.PlainAddress(),
                                           handshake.data(), uint16_t(handshake.size()), 31);
        store = std::make_unique<ArchiveStore>(worker, configure, "Thornvale", *archives, keys.masterIndex,
                                               LanguageTable::English, diskCacheEnabled);
        worker->SetMessageHandler([s = store.get()](PacketT& message) { s->HandleMessage(message); });
        EXPECT_TRUE(WorkerRegistry::Instance().StartWorker("Kv5WorkerThread", worker));
        EXPECT_TRUE(WaitFor([&] { return worker->IsStarted(); }));
    }
    ~StoreWithWorker()
    {
        store.reset();
        WorkerRegistry::Instance().RunCallbacks();
        UnregisterArchives();
    }
    void Tick()
    {
        store->Update();
        WorkerRegistry::Instance().RunCallbacks();
    }
    // Ticks (a millisecond apart) until done() holds.
    bool TickUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return WaitFor([&] {
            Tick();
            return done();
        }, timeoutMs);
    }

    PublicKeys keys;
    ArchiveList* archives = nullptr;
    std::shared_ptr<Kv5WorkerThread> worker;
    std::unique_ptr<ArchiveStore> store;
};

}  // namespace mrv::test
