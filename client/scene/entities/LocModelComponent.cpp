/*
 * Keeps a scenery object's base layer going from one ambient sequence to the next, and supplies
 * both layers with the owner's model.
 */
#include "client/scene/entities/LocModelComponent.h"

#include "client/animation/SequencePlayer.h"
#include "client/scene/entities/LocEntity.h"

namespace mrv {

LocModelComponent::LocModelComponent(LocEntity& loc, void* renderContext, AssetWorkerPool* assetService,
                                     DefinitionManager* definitions, bool randomStart,
                                     const FrameSoundHandler& soundEventHandler)
    : EntityModelComponent(renderContext, assetService, definitions, 1, randomStart, soundEventHandler),
      owner(&loc)
{
}

bool LocModelComponent::OnSequenceFinished(int32_t sequenceId)
{
    // A requested animation skips the draw. When both yield -1, nothing is queued and false is
    // returned.
    const int32_t next = owner->requestedAnimation != -1 ? owner->requestedAnimation : owner->ChooseAmbientAnimation();
    if (next == -1) return false;
    SequenceRequest& current = baseLayer.current;
    if (next == sequenceId) {
        // Restarted on the tick the component advances its players with.
        if (current.state != nullptr && current.state->player) current.state->player->Play(currentAnimTick, 0);
        return true;
    }
    SequenceRequest& pending = baseLayer.pending;
    // A request already waiting is kept. The current sequence is compared as well, because it can
    // differ from the finished one, and queuing it again would be pointless.
    if (pending.sequenceId == -1 && (current.state == nullptr || current.state->sequenceId != next)) {
        pending.sequenceId = next;
        pending.wrapToStart = 1;
    }
    return true;
}

bool LocModelComponent::GetPrimaryModel(ModelPair& out, int32_t /*sequenceId*/)
{
    out.instance = owner->model.result;
    out.source = owner->animatedModelRequest.result;
    // Only the instance decides success; the source may still be null.
    return out.instance != nullptr;
}

}  // namespace mrv
