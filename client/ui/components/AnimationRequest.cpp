#include "client/ui/components/AnimationRequest.h"

#include "client/animation/SequencePlayer.h"
#include "client/scene/entities/EntityModelComponent.h"

namespace mrv {

bool AnimationRequest::Resolve(AnimationRequest& request, DefinitionManager* definitions, AssetWorkerPool* workers,
                               int64_t key, const Model* source, int32_t tick)
{
    if (request.sequenceId < 0) return false;
    if (!request.state) {
        request.state = CreatePooledSequenceState(workers, definitions, request.sequenceId, 0, false, false);
        if (!request.state) return false;
    }
    const bool had = request.Playable();
    if (!EntityModelComponent::PrepareSequenceState(*request.state, definitions, int32_t(key), source, tick)) {
        return false;
    }
    if (!had && request.readyCallback) request.readyCallback();
    return true;
}

bool AnimationRequest::Playable() const { return state && state->sequence && state->player; }

uint32_t AnimationRequest::Frame() const { return Playable() ? state->player->m_frame : 0u; }

void AnimationRequest::Restart(int32_t tick)
{
    if (!Playable()) return;
    state->player->Play(tick, 0);
    restartPending = false;
    progress = {};
}

std::shared_ptr<AnimationRequest> ModelBuildRequest::Create(int32_t animationId,
                                                            const std::function<void()>& readyCallback)
{
    auto request = std::make_shared<AnimationRequest>(animationId);
    request->readyCallback = readyCallback;
    return request;
}

}  // namespace mrv
