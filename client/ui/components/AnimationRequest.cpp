/*
 * Carries a sequence id to a playing animation: Create stores the id and callbacks, Resolve makes
 * the state once and can be called again until the player exists, and Restart and Frame then work
 * on that player. Before that point Restart does nothing, so a pending restart stays pending.
 */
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
        // A frame sound's sequence value and delay are not the interface's to use.
        if (request.soundCallback) {
            // The handler holds its own copy of the callback, not a reference to the request, so
            // it stays valid if the state outlives the request.
            request.state->soundEventHandler = [sound = request.soundCallback](int32_t id, int32_t loops, int32_t volume,
                                                                             int32_t, int32_t, int32_t rate) {
                sound(id, loops, volume, rate);
            };
        }
    }
    // Sampled before the preparation that can make the player, so resolving a request that is
    // already playable does not call readyCallback again.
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

std::shared_ptr<AnimationRequest> ModelBuildRequest::Create(
    int32_t animationId, const std::function<void()>& readyCallback,
    const std::function<void(int32_t, int32_t, int32_t, int32_t)>& soundCallback)
{
    auto request = std::make_shared<AnimationRequest>(animationId);
    request->readyCallback = readyCallback;
    request->soundCallback = soundCallback;
    return request;
}

}  // namespace mrv
