// Polling a model request: real model assembly jobs, their state and their model's build state
// set as the worker pool and the build would leave them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/assets/ModelAssemblyJob.h"
#include "client/renderer/models/Model.h"
#include "client/assets/AssetRequestHandle.h"

namespace mrv {
namespace {

// Sets the build state directly and builds nothing, so the handle sees an otherwise default model
// that merely claims to have got that far.
std::shared_ptr<Model> ModelAt(ModelBuildState state) {
    auto model = std::make_shared<Model>();
    model->buildState = state;
    return model;
}

// No pool ever sees this job: its state is written straight into the AssetJob base, and the test
// moves it by hand from there. The model passed in is the one the handle should hand over once the
// job is done, so callers keep a pointer to compare with.
std::shared_ptr<ModelAssemblyJob> JobFor(const std::shared_ptr<Model>& model, AssetJobState state) {
    std::vector<ModelRequest> inputs;
    auto job = CreateModelAssemblyJob(0, 4, false, nullptr, inputs, model);
    job->AssetJob::m_state.store(state);
    return job;
}

TEST(AssetRequestHandleTest, EachPairOfResultAndJobStates) {
    // Shared by the cases and compared by address, so a result of 1 means the handle kept this
    // very object and not just an equal one.
    const auto old = ModelAt(ModelBuildState::Renderable);
    struct Case {
        const char* name;
        bool oldResult;
        AssetJobState state;  // no job when New
        bool cancel;
        ModelBuildState built;
        bool answer;
        bool keepsJob;
        int result;  // 0 none, 1 the old one, 2 the job's model
    };
    // The rows show an order of precedence. Cancellation comes first and drops an old result too.
    // An unfinished job answers false but leaves both job and old result in place. A Done job is
    // always let go, and its model counts only at its target: with an old result and a model at
    // RenderPiecesBuilt, the poll answers false and leaves job and result null.
    const Case cases[] = {
        {"result without job", true, AssetJobState::New, false, ModelBuildState::Empty, true, false, 1},
        {"nothing at all", false, AssetJobState::New, false, ModelBuildState::Empty, false, false, 0},
        {"cancelled job", true, AssetJobState::Running, true, ModelBuildState::Empty, false, false, 0},
        {"running job keeps the old result", true, AssetJobState::Running, false, ModelBuildState::Empty, false,
         true, 1},
        {"done job at its target replaces it", true, AssetJobState::Done, false, ModelBuildState::Renderable, true,
         false, 2},
        {"done job below its target drops both", true, AssetJobState::Done, false, ModelBuildState::RenderPiecesBuilt,
         false, false, 0},
        {"no result, job running", false, AssetJobState::Queued, false, ModelBuildState::Empty, false, true, 0},
        {"no result, done job at its target", false, AssetJobState::Done, false, ModelBuildState::Renderable, true,
         false, 2},
        {"no result, done job below its target", false, AssetJobState::Done, false, ModelBuildState::Empty, false,
         false, 0},
        {"no result, cancelled job", false, AssetJobState::Submitted, true, ModelBuildState::Renderable, false, false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetRequestHandle handle;
        if (c.oldResult) handle.result = old;
        // Made even for rows without a job, so that the expected pointer below can be picked from
        // the row alone.
        const auto built = ModelAt(c.built);
        if (c.state != AssetJobState::New) {
            auto job = JobFor(built, c.state);
            if (c.cancel) job->Cancel();
            handle.job = job;
        }
        EXPECT_EQ(handle.PollResult(), c.answer);
        EXPECT_EQ(handle.job != nullptr, c.keepsJob);
        const std::shared_ptr<Model> want = c.result == 0 ? nullptr : c.result == 1 ? old : built;
        EXPECT_EQ(handle.result, want);
    }
}

TEST(AssetRequestHandleTest, AJobPolledUntilDoneHandsOverItsModelOnce) {
    const auto model = ModelAt(ModelBuildState::Empty);
    AssetRequestHandle handle;
    auto job = JobFor(model, AssetJobState::Running);
    handle.job = job;
    EXPECT_FALSE(handle.PollResult());
    // The model reaches its target before the job turns Done. A poll that met Done with the model
    // still Empty would drop the job and leave no result, as the last-but-one row of the table
    // shows.
    model->buildState = ModelBuildState::Renderable;
    job->AssetJob::m_state.store(AssetJobState::Done);
    EXPECT_TRUE(handle.PollResult());
    EXPECT_EQ(handle.result, model);
    EXPECT_EQ(handle.job, nullptr);
    // With the job gone the answer rests on the stored result alone, so polling again stays true.
    EXPECT_TRUE(handle.PollResult());
}

}  // namespace
}  // namespace mrv
