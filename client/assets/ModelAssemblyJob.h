// The model assembly job: a definition's model files and edits turned into one Model at a
// requested build level. Decoding, editing and merging run on an asset worker; render pieces,
// quantised positions and the upload run on Main when the pool takes the result.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "client/assets/AssetJob.h"
#include "core/container/Packet.h"
#include "core/container/SharedObjectPool.h"
#include "core/math/Vector.h"

namespace mrv {

class MaterialTable;
class Model;
class SceneRenderer;
class TextureManager;

// One model file to assemble: the job's own copy of its bytes and a read position.
using ModelRequest = PacketT;

// Shared by the job and its worker task. The requester writes the fields before submission;
// the worker holds the mutex for the whole assembly.
struct ModelAssemblyState {
    static constexpr size_t kSlots = 10;

    TextureManager* textureManager = nullptr;
    MaterialTable* materialTable = nullptr;
    std::mutex mutex;
    std::vector<ModelRequest> inputs;
    std::vector<float> partScales;                        // 1: unscaled
    std::vector<std::array<float, 3>> partRotations;      // radians about y, x, z
    std::vector<std::array<float, 3>> partTranslations;
    std::vector<std::vector<std::pair<int32_t, int32_t>>> partRecolours;   // (find, replace); -1 skips
    std::vector<std::vector<std::pair<int32_t, int32_t>>> partRetextures;  // 0xFFFF: no texture
    Vector3 translation;  // added to the assembled model at the end
    std::vector<std::array<float, 3>> partOffsets;  // after the mirror
    bool mirror = false;
    Vector3 scale{1.0f, 1.0f, 1.0f};
    bool recolourOverride = false;
    std::vector<int16_t> recolourFinds;
    std::vector<uint16_t> recolourReplacements;
    std::vector<uint8_t> paletteList;  // non-empty: the definition's recolours are not applied
    std::vector<int16_t> retextureFinds;
    std::vector<uint16_t> retextureReplacements;
    // Per slot: the selection byte, the finds and, per find, the alternatives it picks from.
    std::vector<uint8_t> slotRecolourSelection;
    std::vector<std::vector<uint16_t>> slotRecolourFinds;
    std::vector<std::vector<std::vector<uint16_t>>> slotRecolourAlternatives;
    // A second set of slot recolours (a character's secondary colour choices), applied after
    // the first.
    std::vector<uint8_t> secondarySlotSelection;
    std::vector<std::vector<uint16_t>> secondarySlotFinds;
    std::vector<std::vector<std::vector<uint16_t>>> secondarySlotAlternatives;
    std::vector<uint8_t> slotRetextureSelection;
    std::vector<std::vector<uint16_t>> slotRetextureFinds;
    std::vector<std::vector<std::vector<uint16_t>>> slotRetextureAlternatives;
    int16_t lightnessScale = 0;  // 0: none
    uint8_t blendHue = 255;      // 255 keeps the component
    uint8_t blendSaturation = 255;
    uint8_t blendLightness = 255;
    uint8_t blendWeight = 0;  // 0: no blending
    bool merge = false;
    uint8_t partTag = 0;                 // every mesh part's weldNormals
    uint8_t atlasFlags[2] = {0, 0};      // the result's atlasSelector and materialOption
    int32_t faceTag = -1;
    uint8_t level = 0;
    bool standaloneModel = false;  // set for an object's own model; worn models leave it clear
    std::shared_ptr<Model> resultModel;
};

struct ModelAssemblyResult {
    std::shared_ptr<Model> model;
};

class ModelAssemblyWorkerTask : public AssetWorkerTask {
public:
    ModelAssemblyWorkerTask();
    ~ModelAssemblyWorkerTask() override;

    int32_t GetKind() const override { return kModelAssemblyJobKind; }
    // The assembly; always Ready. Without input, or once the job gave the model up, no output.
    const ArchiveStatus* Run(void* context) override;
};

class ModelAssemblyJob : public ModelBuildJob {
public:
    // inputs is moved from (left empty unless it is the state's own list).
    ModelAssemblyJob(int32_t priority, uint8_t level, bool merge, SceneRenderer* renderer,
                     std::vector<ModelRequest>& inputs, const std::shared_ptr<Model>& resultModel);
    ModelAssemblyJob(int32_t priority, uint8_t level, bool merge, SceneRenderer* renderer,
                     std::vector<ModelRequest>&& inputs, const std::shared_ptr<Model>& resultModel)
        : ModelAssemblyJob(priority, level, merge, renderer, inputs, resultModel)
    {
    }
    ~ModelAssemblyJob() override;

    // Never waits: releases the models and the state only when the worker does not hold it;
    // then sets the flag.
    void Cancel() override;
    // Missing without state; Pending while the renderer cannot build models; else Ready with
    // the state as the input.
    const ArchiveStatus* Update(ArchiveStore* owner, DefinitionManager* context) override;
    std::shared_ptr<AssetWorkerTask> CreateWorkerTask() override;
    // Main: takes the assembled model and builds it on to the job's level.
    std::shared_ptr<void> TakeResult(const std::shared_ptr<void>& workerOutput) override;
    // The address of the state handle.
    const void* GetInput() const override { return &m_assembly; }

    // Copy into the state, before submission; a source that is the state's own stays.
    void SetRecolours(const std::vector<int16_t>& finds, const std::vector<uint16_t>& replacements);
    void SetRetextures(const std::vector<int16_t>& finds, const std::vector<uint16_t>& replacements);
    void SetSlotRecolours(const std::vector<uint8_t>& selection, const std::vector<std::vector<uint16_t>>& finds,
                          const std::vector<std::vector<std::vector<uint16_t>>>& alternatives);
    void SetSlotRetextures(const std::vector<uint8_t>& selection, const std::vector<std::vector<uint16_t>>& finds,
                           const std::vector<std::vector<std::vector<uint16_t>>>& alternatives);
    void SetSecondaryColours(const std::vector<uint8_t>& selection, const std::vector<std::vector<uint16_t>>& finds,
                             const std::vector<std::vector<std::vector<uint16_t>>>& alternatives);

    uint8_t Level() const { return m_level; }
    uint8_t TargetBuildState() const override { return m_level; }
    const std::shared_ptr<Model>& BuiltModel() const override { return m_resultModel; }
    SceneRenderer* Renderer() const { return m_renderer; }
    const std::shared_ptr<Model>& ResultModel() const { return m_resultModel; }
    const std::shared_ptr<ModelAssemblyState>& AssemblyState() const { return m_assembly; }

protected:
    uint8_t m_level;
    SceneRenderer* m_renderer;
    std::shared_ptr<Model> m_resultModel;
    std::shared_ptr<ModelAssemblyState> m_assembly;
};

// A new pooled job.
std::shared_ptr<ModelAssemblyJob> CreateModelAssemblyJob(int32_t priority, uint8_t level, bool merge,
                                                         SceneRenderer* renderer, std::vector<ModelRequest>& inputs,
                                                         const std::shared_ptr<Model>& resultModel);

// The process-wide pools: 2048 of each, then the heap.
SharedObjectPool<ModelAssemblyJob>& ModelAssemblyJobPool();
SharedObjectPool<ModelAssemblyState>& ModelAssemblyStatePool();
SharedObjectPool<ModelAssemblyWorkerTask>& ModelAssemblyWorkerTaskPool();
SharedObjectPool<ModelAssemblyResult>& ModelAssemblyResultPool();

// Assembly jobs and tasks destroyed on a thread other than Main (each one is a fault).
int32_t ModelAssemblyOffMainDestructions();

}  // namespace mrv
