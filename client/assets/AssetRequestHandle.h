// The requester's side of an asynchronous model build: the result in use and the job building
// its replacement. Main thread only.
#pragma once

#include <memory>

#include "client/assets/AssetJob.h"

namespace mrv {

class Model;

struct AssetRequestHandle {
    std::shared_ptr<Model> result;
    std::shared_ptr<ModelBuildJob> job;

    // Whether a usable result is held after the call. A job still running keeps the old result;
    // a done job's model replaces it when it reached the job's target build state; a cancelled
    // job or a stale model drops the job and the result. False with a job still held means a
    // build in flight; false with nothing held, request again.
    bool PollResult();
};

}  // namespace mrv
