/*
 * Forwards calls to the content store, its worker and a socket-closing callable. The worker, the
 * callable and the archive cache may be absent and are checked before use, while m_store is
 * dereferenced unchecked and must be set.
 */
#include "client/app/ContentStoreFace.h"

#include "client/content/ArchiveStore.h"

namespace mrv {

void ContentStoreFace::Update() { m_store->Update(); }
uint32_t ContentStoreFace::ConnectionAttempts() const { return m_store->ConnectionAttempts(); }
uint32_t ContentStoreFace::ConnectionStatus() const { return m_store->ConnectionStatus(); }

void ContentStoreFace::StopWorker() {
    if (m_worker) {
        m_worker->MarkStopped();
    }
}

void ContentStoreFace::SetCacheLoadingDone(bool done) { m_store->SetCacheLoadingDone(done); }
void ContentStoreFace::DropMasterIndex() { m_store->DropMasterIndex(); }
void ContentStoreFace::ResetCaches() { m_store->ResetCaches(); }

void ContentStoreFace::CloseWorkerSocket() {
    if (m_closeSocket) {
        m_closeSocket();
    }
}

bool ContentStoreFace::HasPrimaryDiskCache() const {
    ArchiveCache* cache = m_store->GetArchiveCache();
    return cache != nullptr && cache->IsPrimaryInstance();
}

// Without an archive cache the value is dropped, not remembered, so GameClient asks
// HasPrimaryDiskCache() first.
void ContentStoreFace::SetMaintenanceAllowed(bool allowed) {
    if (ArchiveCache* cache = m_store->GetArchiveCache()) {
        cache->SetMaintenanceAllowed(allowed);
    }
}

}  // namespace mrv
