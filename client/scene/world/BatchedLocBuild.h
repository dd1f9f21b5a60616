// The worker side of the batched scenery build: a snapshot of a scenery list's placements
// (items and one model group per distinct model), grouped into batches of at most 300 objects
// and 65,535 indices, each batch's transformed model copies merged into one model, and the
// objects that cannot be batched prepared as models of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "client/assets/AssetJob.h"
#include "client/renderer/materials/AtlasCellGrid.h"
#include "client/scene/world/LocBatchEntity.h"
#include "core/container/SharedObjectPool.h"

namespace mrv {

class Model;

// loc id << 8 | rotation << 6 | variant << 5 | shape.
constexpr uint32_t LocModelKey(int32_t locId, uint8_t rotation, uint8_t variant, uint8_t shape)
{
    return (uint32_t(locId) << 8) | (uint32_t(rotation & 3) << 6) | (uint32_t(variant & 1) << 5) | (shape & 0x1F);
}

// Bits 0-2 level + 1, 3-8 relative tile x, 9-14 relative tile z, 15-16 rotation, 17-22 shape,
// 23 batched.
constexpr int32_t LocOwnerTag(int32_t level, uint8_t relativeX, uint8_t relativeZ, uint8_t rotation, uint8_t shape,
                              bool batched)
{
    return int32_t((uint32_t(level + 1) & 7) | (uint32_t(relativeX & 0x3F) << 3) | (uint32_t(relativeZ & 0x3F) << 9) |
                   (uint32_t(rotation & 3) << 15) | (uint32_t(shape & 0x3F) << 17) | (uint32_t(batched) << 23));
}

// A placed loc's ambient sound as the definition gives it.
struct LocAmbientSound {
    int32_t soundId = -1;
    int16_t volume = 0;
    // The definition's radius: the loop's outer range, added to innerRange for random sounds.
    int16_t extraRange = 0;
    // The definition's second distance.
    int16_t innerRange = 0;
    int32_t rateMin = 256, rateMax = 256;
    uint8_t randomMode = 0;
    std::vector<int32_t> randomSoundIds;
    int32_t intervalMin = 0, intervalMax = 0;
    uint8_t byte250 = 0;
};

// One ambient sound of a batch; level is the sound's world filter.
struct LocSoundRecord {
    LocAmbientSound sound;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    int32_t level = 0;
};

// Everything the worker needs of one placed object.
struct LocBuildItem {
    int32_t locId = -1;
    int8_t level = 0;
    int8_t renderLevel = 0;
    uint8_t relativeX = 0, relativeZ = 0;
    uint8_t baseX = 0, baseZ = 0;
    // Kept in 32 bits: near the square's far edge the position passes 16 bits.
    int32_t localX = 0, localY = 0, localZ = 0;
    // The object's ground height, which ground fitting measures from (localY adds the
    // definition's model offset to it).
    int32_t groundHeight = 0;
    int16_t tileX = 0, tileZ = 0;
    int32_t worldCentreX = 0, worldCentreZ = 0;
    int16_t footprintWidth = 512, footprintDepth = 512;  // world units, swapped for rotations 1 and 3
    int16_t tileCountA = 0, tileCountB = 0;
    uint8_t shape = 0, rotation = 0;
    LocBatchTransform transform;
    uint8_t placementRenderFlag = 1;
    // -1: no level below carries the object, so it is never level-cut.
    int8_t footprintLevel = 0;
    uint8_t placementLink = 0;
    uint8_t animated = 0;
    uint8_t definitionRenderFlag = 1;
    uint8_t variant = 0;
    uint8_t opcode198 = 0;
    uint8_t placementByte67 = 0;
    uint8_t shape22 = 0;
    int32_t groundFitMode = 0;
    int32_t groundFitParameter = 0;
    uint8_t flatGround = 0;
    OwnedBufferList heightsA, heightsB;
    int16_t shapeOffset = 0;
    uint8_t shapeOffsetByte = 0;
    LocAmbientSound sound;
    // Carried to the batch instance for its entity; the worker never reads it.
    std::shared_ptr<LocType> definition;
    uint8_t batched = 0;

    uint32_t Key() const { return LocModelKey(locId, rotation, variant, shape); }
    bool HasSound() const { return sound.soundId > 0 || !sound.randomSoundIds.empty(); }
};

// One distinct model of the snapshot.
struct LocModelGroup {
    uint32_t key = 0;
    std::shared_ptr<Model> model;
    uint32_t keyCopy = 0;
    uint8_t singleTextureSet = 0;
    uint8_t multiTextureSet = 0;
    int32_t textureSet = -1;
};

// Shared by the job and its worker task; the worker holds the mutex for its whole run.
struct BatchedLocBuildState {
    const std::vector<LocSetEntry>* placements = nullptr;
    int32_t squareX = 0, squareZ = 0;
    std::vector<LocBuildItem> items;
    std::unordered_map<uint32_t, LocModelGroup> groups;
    std::mutex mutex;
    TextureAtlasLayout atlasLayout;
    uint8_t atlasFormat = 0;
};

// A batch under construction.
struct LocBatchBuildGroup {
    int32_t level = 0, renderLevel = 0, footprintLevel = 0;
    int32_t textureSet = -1;
    uint8_t definitionRenderFlag = 0, placementRenderFlag = 0;
    uint32_t indexTotal = 0;
    std::vector<LocBuildItem*> items;
    std::vector<LocSoundRecord> sounds;
};

// One batch ready for installation.
struct LocBatchRecord {
    uint8_t definitionRenderFlag = 0, placementRenderFlag = 0;
    std::vector<LocBatchInstance> instances;
    std::vector<LocSoundRecord> sounds;
    std::shared_ptr<Model> model;
};

// One object that is drawn by a model of its own.
struct LocSingleRecord {
    int32_t level = 0, footprintLevel = 0, locId = -1;
    uint8_t placementRenderFlag = 0, shape = 0, rotation = 0;
    LocBatchTransform transform;
    uint8_t variant = 0;
    int32_t shapeOffset = 0;
    uint8_t shapeOffsetByte = 0;
    int32_t tileX = 0, tileZ = 0;
    int32_t sizeX = 1, sizeZ = 1;
    uint8_t placementByte67 = 0;
    std::shared_ptr<Model> model;
};

struct BatchedLocOutput {
    std::vector<LocBatchBuildGroup> groups;
    std::vector<LocBatchRecord> batches;
    std::vector<LocSingleRecord> singles;
};

class BatchedLocWorkerTask : public AssetWorkerTask {
public:
    static constexpr size_t kMaxItems = 300;
    static constexpr uint32_t kMaxIndices = 65535;

    int32_t GetKind() const override { return kBatchedLocBuildJobKind; }
    // Groups, transforms and merges the input state's items; Missing when a group lost its
    // model (nothing is output then).
    const ArchiveStatus* Run(void* context) override;

    // The grouping alone: false (and nothing grouped) when an item's group has no model.
    static bool GroupItems(BatchedLocBuildState& state, BatchedLocOutput& out, std::vector<LocBuildItem*>& unbatched);
    // The 16-bit index count of a model's mesh parts.
    static uint32_t IndexCount(const Model& model);
};

// The pools of 96 blocks the build states, worker tasks and worker outputs come from (the heap
// once one is full).
inline constexpr int32_t kBatchedLocPoolCapacity = 96;
SharedObjectPool<BatchedLocBuildState>& BatchedLocStatePool();
SharedObjectPool<BatchedLocWorkerTask>& BatchedLocTaskPool();
SharedObjectPool<BatchedLocOutput>& BatchedLocOutputPool();

}  // namespace mrv
