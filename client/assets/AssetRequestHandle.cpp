/*
 * Settles a model request by polling its job from the main thread: an old model is kept while its
 * replacement builds, and a finished job hands its model over once and is released.
 */
#include "client/assets/AssetRequestHandle.h"

#include "client/renderer/models/Model.h"

namespace mrv {

namespace {

// The job's model, when it reached the build state the job was asked for.
std::shared_ptr<Model> CurrentModel(const ModelBuildJob& job) {
    const std::shared_ptr<Model>& model = job.BuiltModel();
    if (model && uint8_t(model->buildState) == job.TargetBuildState()) return model;
    return {};
}

}  // namespace

bool AssetRequestHandle::PollResult() {
    if (!job) return result != nullptr;
    const bool cancelled = job->IsCancelled();
    const bool done = job->State() == AssetJobState::Done;
    if (result) {
        if (cancelled) {
            job.reset();
            result.reset();
            return false;
        }
        if (!done) return false;
        result = CurrentModel(*job);
        job.reset();
        return result != nullptr;
    }
    // Without an old model a cancelled job ends like a done one; a model it has already dropped
    // gives null and false.
    if (!done && !cancelled) return false;
    result = CurrentModel(*job);
    job.reset();
    return result != nullptr;
}

}  // namespace mrv
