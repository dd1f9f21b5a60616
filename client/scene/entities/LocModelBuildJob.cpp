/*
 * Gives one scenery object a private copy of a shared model, shaped for the ground it stands on.
 * The constructor fills a pooled state, Update derives the footprint and the fit settings in it,
 * the worker task copies and fits the model, and TakeResult completes the copy. The order matters:
 * Run reads fields that Update writes, and the worker's copy has no material sets until TakeResult
 * adds them. Input and output travel as untyped shared pointers, so both ends must agree on the
 * types they cast to.
 */
#include "client/scene/entities/LocModelBuildJob.h"

#include <utility>

#include "client/config/records/LocType.h"
#include "client/renderer/models/Model.h"
#include "client/assets/EntityPools.h"

namespace mrv {

// Each pool here is a function-local static: it is built on the first call, and C++ runs that
// initialisation once even when several threads arrive together.
SharedObjectPool<LocModelBuildJob>& LocModelJobPool()
{
    static SharedObjectPool<LocModelBuildJob> pool("LocModelBuildJob", 160);
    return pool;
}

SharedObjectPool<LocModelBuildState>& LocModelBuildStatePool()
{
    static SharedObjectPool<LocModelBuildState> pool("LocModelBuildState", 160);
    return pool;
}

SharedObjectPool<LocModelBuildWorkerTask>& LocModelBuildTaskPool()
{
    static SharedObjectPool<LocModelBuildWorkerTask> pool("LocModelBuildWorkerTask", 128);
    return pool;
}

SharedObjectPool<LocModelBuildResult>& LocModelBuildResultPool()
{
    static SharedObjectPool<LocModelBuildResult> pool("LocModelBuildResult", 160);
    return pool;
}

// The shared pointers are moved through, but the grids are passed on as plain references so that
// the constructor can empty the caller's own.
std::shared_ptr<LocModelBuildJob> CreateLocModelBuildJob(int32_t priority, std::shared_ptr<const LocType> placedType,
                                                         std::shared_ptr<const LocType> baseType,
                                                         std::shared_ptr<Model> sourceModel, int32_t rotation,
                                                         int32_t groundHeight, HeightGrid& heightsA,
                                                         HeightGrid& heightsB)
{
    return LocModelJobPool().Create(priority, std::move(placedType), std::move(baseType), std::move(sourceModel),
                                         rotation, groundHeight, heightsA, heightsB);
}

const ArchiveStatus* LocModelBuildWorkerTask::Run(void*)
{
    // The cast is only right while the job's input is a LocModelBuildState, as Update sets it.
    const auto* input = static_cast<const LocModelBuildState*>(m_input.get());
    if (input == nullptr || !input->sourceModel) {
        // Clearing the output keeps a result from being reported for a run that made none;
        // TakeResult accepts null.
        m_output.reset();
        return ArchiveStatus::Ready;
    }
    // The source model is shared with other objects and FitToGround alters geometry, so the work
    // is done on a deep copy.
    std::shared_ptr<Model> copy = CreatePooledModelCopy(*input->sourceModel, ModelCopyMode::DeepWithoutMaterialSets);
    std::shared_ptr<LocModelBuildResult> result = LocModelBuildResultPool().Create();
    // One filled grid is enough to go on. With both empty, or with mode 0, the copy keeps its
    // original form.
    const bool haveHeights = !input->heightsA.empty() || !input->heightsB.empty();
    if (haveHeights && input->groundFitMode != 0) {
        const auto rotation = uint8_t(input->rotation & 3);
        // Mode 3 leaves the copy's geometry alone and returns the slope as a matrix beside it; the
        // other modes reshape the copy itself.
        if (input->groundFitMode == 3) {
            // The packed value: footprint x and z in sixteenths, the pitch and roll limits in
            // quarters, least significant byte first.
            const auto value = uint32_t(input->groundFitParameter);
            // For example 0x20100804 gives a footprint of 4 * 16 = 64 by 8 * 16 = 128 and limits
            // of 16 * 4 = 64 and 32 * 4 = 128.
            ComputeGroundTiltTransform(result->tiltTransform, int32_t(value & 0xFF) * 16,
                                       int32_t((value >> 8) & 0xFF) * 16, int32_t((value >> 16) & 0xFF) * 4,
                                       int32_t((value >> 24) & 0xFF) * 4, rotation, input->heightsA,
                                       input->groundHeight);
            // Tells a computed matrix from the all-zero one that a new result starts with.
            result->tilted = true;
        } else {
            copy->FitToGround(input->groundFitMode, input->groundFitParameter, input->footprintWidth,
                              input->footprintLength, rotation, input->heightsA, input->heightsB,
                              input->groundHeight);
            copy->SetModified(1);
        }
    }
    result->model = std::move(copy);
    m_output = std::move(result);
    return ArchiveStatus::Ready;
}

LocModelBuildJob::LocModelBuildJob(int32_t priority, std::shared_ptr<const LocType> placedType,
                                   std::shared_ptr<const LocType> baseType, std::shared_ptr<Model> sourceModel,
                                   int32_t rotation, int32_t groundHeight, HeightGrid& heightsA, HeightGrid& heightsB)
    : AssetJob(kLocModelBuildJobKind, priority), m_state(LocModelBuildStatePool().Create())
{
    m_state->placedType = std::move(placedType);
    m_state->baseType = std::move(baseType);
    m_state->sourceModel = std::move(sourceModel);
    m_state->rotation = rotation;
    m_state->groundHeight = groundHeight;
    m_state->heightsA = std::move(heightsA);
    m_state->heightsB = std::move(heightsB);
    // A move alone need not leave a container empty, so the clear is what guarantees it.
    heightsA.clear();
    heightsB.clear();
}

LocModelBuildJob::~LocModelBuildJob() { m_state.reset(); }

const ArchiveStatus* LocModelBuildJob::Update(ArchiveStore*, DefinitionManager*)
{
    if (!m_state || !m_state->sourceModel || !m_state->placedType || !m_state->baseType) return ArchiveStatus::Missing;
    // One tile is 512 units. A type of 3 by 1 tiles gives 1536 by 512, and with rotation 1 the
    // footprint becomes 512 by 1536.
    const int32_t width = m_state->baseType->sizeX * 512;
    const int32_t length = m_state->baseType->sizeZ * 512;
    const bool swapped = (m_state->rotation & 1) != 0;
    m_state->footprintWidth = swapped ? length : width;
    m_state->footprintLength = swapped ? width : length;
    m_state->groundFitMode = m_state->placedType->contourMode;
    m_state->groundFitParameter = m_state->placedType->contourParameter;
    // Set last, once the derived fields are complete. The state is shared and not copied, so a
    // later write to it would also be seen through the input.
    m_input = m_state;
    return ArchiveStatus::Ready;
}

std::shared_ptr<AssetWorkerTask> LocModelBuildJob::CreateWorkerTask() { return LocModelBuildTaskPool().Create(); }

std::shared_ptr<void> LocModelBuildJob::TakeResult(const std::shared_ptr<void>& workerOutput)
{
    auto* result = static_cast<LocModelBuildResult*>(workerOutput.get());
    if (result != nullptr && result->model && m_state && m_state->sourceModel) {
        // The sets are added to the result in place, so the pointer returned below is the worker's
        // own output, now complete.
        result->model->CopyMaterialSets(m_state->sourceModel->materialSets);
    }
    return workerOutput;
}

}  // namespace mrv
