// The client tick's view of the asset worker pool: the pump at the end of a tick. It asks the
// application for the pool each time, since a new game start replaces it.
#pragma once

#include <memory>

#include "client/app/ClientNeighbours.h"
#include "client/assets/AssetWorkerPool.h"

namespace mrv {

class TickAssetWorkers final : public IAssetWorkers {
public:
    explicit TickAssetWorkers(const std::unique_ptr<AssetWorkerPool>& pool) : m_pool(pool) {}
    void PumpJobs() override {
        if (m_pool) {
            m_pool->PumpJobs();
        }
    }

private:
    const std::unique_ptr<AssetWorkerPool>& m_pool;
};

}  // namespace mrv
