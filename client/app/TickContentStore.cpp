/*
 * Passes the tick's calls on to an archive store that must outlive this object, since its pointer
 * is used unchecked. The worker, the socket hook and the disk cache may each be absent; a call on
 * one then does nothing or answers false.
 */
#include "client/app/TickContentStore.h"

#include "client/content/ArchiveStore.h"

namespace mrv {

void TickContentStore::Update() { m_store->Update(); }
uint32_t TickContentStore::ConnectionAttempts() const { return m_store->ConnectionAttempts(); }
uint32_t TickContentStore::ConnectionStatus() const { return m_store->ConnectionStatus(); }

// Marks the worker only; its socket is closed separately, through CloseWorkerSocket.
void TickContentStore::StopWorker() {
    if (m_worker) {
        m_worker->MarkStopped();
    }
}

void TickContentStore::SetCacheLoadingDone(bool done) { m_store->SetCacheLoadingDone(done); }
void TickContentStore::DropMasterIndex() { m_store->DropMasterIndex(); }
void TickContentStore::ResetCaches() { m_store->ResetCaches(); }

void TickContentStore::CloseWorkerSocket() {
    if (m_closeSocket) {
        m_closeSocket();
    }
}

bool TickContentStore::HasPrimaryDiskCache() const {
    ArchiveCache* cache = m_store->GetArchiveCache();
    return cache != nullptr && cache->IsPrimaryInstance();
}

void TickContentStore::SetMaintenanceAllowed(bool allowed) {
    if (ArchiveCache* cache = m_store->GetArchiveCache()) {
        cache->SetMaintenanceAllowed(allowed);
    }
}

}  // namespace mrv
