// Support of the entity model component tests: renderable models, a loaded form cached the way a
// finished frame-set load leaves it, and an owner whose model operations hand out fixed pairs and
// record every call and callback.
#pragma once

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "client/animation/Animator.h"
#include "client/animation/FrameSetLoadTask.h"
#include "client/config/records/AnimSequenceType.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/EntityModelComponent.h"

namespace mrv::test {

// A complete loaded form of the record's durations, cached for the model serial.
inline std::shared_ptr<FrameSetLoadTask> InsertLoadedForm(AnimSequenceType& record, int32_t serial)
{
    auto task = std::make_shared<FrameSetLoadTask>();
    std::vector<int32_t> ticks(record.frameDurations.begin(), record.frameDurations.end());
    task->SetDurations(ticks);
    task->done = 1;
    (void)record.LoadedForms().Insert(uint32_t(serial), task);
    return task;
}

inline std::shared_ptr<Model> RenderableModel()
{
    auto model = std::make_shared<Model>();
    model->buildState = ModelBuildState::Renderable;
    model->serial = NextModelSerial();
    return model;
}

inline ModelPair NewPair()
{
    ModelPair pair;
    pair.source = RenderableModel();
    pair.instance = RenderableModel();
    return pair;
}

using Sound = std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;

inline FrameSoundHandler Recorder(std::vector<Sound>* sounds)
{
    if (sounds == nullptr) return FrameSoundHandler();
    return [sounds](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
        sounds->emplace_back(a, b, c, d, e, f);
    };
}

class RecordingOwner : public EntityModelComponent {
public:
    explicit RecordingOwner(DefinitionManager* definitions = nullptr, std::vector<Sound>* sounds = nullptr)
        : EntityModelComponent(nullptr, nullptr, definitions, 0, false, Recorder(sounds))
    {
    }

    bool GetPrimaryModel(ModelPair& out, int32_t id) override
    {
        primaryCalls.push_back(id);
        if (!primaryReady) return false;
        out = primaryPair;
        return true;
    }
    bool GetBaseModel(ModelPair& out, int32_t id) override
    {
        baseCalls.push_back(id);
        out = basePair;
        return true;
    }
    bool OnSequenceFinished(int32_t id) override
    {
        finished.push_back(id);
        return finishedAnswer;
    }
    void OnSequenceStopped(int32_t id) override { stopped.push_back(id); }

    Animator& GetAnimatorObject() { return static_cast<Animator&>(*GetAnimator()); }

    ModelPair primaryPair;
    ModelPair basePair;
    bool primaryReady = true;
    bool finishedAnswer = false;
    std::vector<int32_t> primaryCalls, baseCalls, finished, stopped;
};

}  // namespace mrv::test
