// The client tick's view of the archive store and its content worker.
#pragma once

#include <functional>
#include <memory>

#include "client/app/ClientNeighbours.h"

namespace mrv {

class ArchiveStore;
class ContentWorker;

class TickContentStore final : public IContentStore {
public:
    // closeSocket closes the worker's session socket (null: nothing to close).
    TickContentStore(ArchiveStore* store, std::shared_ptr<ContentWorker> worker,
                     std::function<void()> closeSocket = nullptr)
        : m_store(store), m_worker(std::move(worker)), m_closeSocket(std::move(closeSocket)) {}

    void Update() override;
    uint32_t ConnectionAttempts() const override;
    uint32_t ConnectionStatus() const override;
    void StopWorker() override;
    void SetCacheLoadingDone(bool done) override;
    void DropMasterIndex() override;
    void ResetCaches() override;
    void CloseWorkerSocket() override;
    bool HasPrimaryDiskCache() const override;
    void SetMaintenanceAllowed(bool allowed) override;

private:
    ArchiveStore* m_store;
    std::shared_ptr<ContentWorker> m_worker;
    std::function<void()> m_closeSocket;
};

}  // namespace mrv
