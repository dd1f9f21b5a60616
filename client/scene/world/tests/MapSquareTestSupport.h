// What the map-square tests share: the side of a square in world units and a job that stays
// pending, to fill the asset pool's list.
#pragma once

#include <cstdint>
#include <memory>

#include "client/assets/AssetJob.h"

namespace mrv::test {

// A map square's side in world units (64 tiles of 512).
inline constexpr float kSquare = 32768.0f;

// A water-kind job whose update answers Pending for ever.
class PendingWaterJob final : public AssetJob {
public:
    explicit PendingWaterJob(int32_t priority) : AssetJob(kMapSquareWaterJobKind, priority) {}
    const ArchiveStatus* Update(ArchiveStore*, DefinitionManager*) override { return ArchiveStatus::Pending; }
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override { return nullptr; }
    const void* GetInput() const override { return nullptr; }
};

}  // namespace mrv::test
