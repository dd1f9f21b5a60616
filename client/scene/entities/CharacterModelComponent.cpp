/*
 * Supplies a character's two animation layers with a body model that suits each layer's sequence,
 * and passes finished builds on to registered count-downs. Both layer getters run through
 * FillSlot, which gets the sequence and the body model from the owner and keeps a shared source
 * and a pooled copy in the layer's slot.
 */
#include "client/scene/entities/CharacterModelComponent.h"

#include "client/config/records/AnimSequenceType.h"
#include "client/renderer/models/Model.h"
#include "client/scene/entities/CharacterEntity.h"
#include "client/assets/EntityPools.h"

namespace mrv {

CharacterModelComponent::CharacterModelComponent(CharacterEntity& o, void* context, AssetWorkerPool* service,
                                                 DefinitionManager* defs, const FrameSoundHandler& handler)
    : EntityModelComponent(context, service, defs, 0, false, handler), owner(o) {}

void CharacterModelComponent::OnSequenceStopped(int32_t sequenceId) { owner.OnActionSequenceStopped(sequenceId); }

void CharacterModelComponent::RegisterCountDown(const void* registeredBy, BuildCountDown countDown) {
    for (auto& entry : countDowns) {
        if (entry.first == registeredBy) {
            entry.second = std::move(countDown);
            return;
        }
    }
    countDowns.emplace_back(registeredBy, std::move(countDown));
}

int32_t CharacterModelComponent::CountDownBuilds() {
    int32_t left = -1;
    // An entry with an empty function is skipped and leaves the earlier answer standing.
    for (auto& entry : countDowns) {
        if (entry.second) left = entry.second();
    }
    return left;
}

bool CharacterModelComponent::FillSlot(CharacterModelSlot& slot, ModelPair& out, int32_t sequenceId) {
    std::shared_ptr<AnimSequenceType> sequence;
    if (sequenceId != -1) {
        sequence = owner.FetchSequence(sequenceId);
        if (sequence == nullptr) return false;
        owner.ApplySlotOverrides(*sequence);
    }
    AssetRequestHandle request;
    const ArchiveStatus* status = owner.GetBodyModel(request);
    // Cleared before the returns below, so that a pending request can't leave this sequence's
    // overrides on the owner.
    if (sequence != nullptr) owner.ClearSlotOverrides();
    if (status != ArchiveStatus::Ready) return false;
    // Ready with neither result nor job counts as filled with no model; the false returns leave
    // slot and out untouched.
    if (request.result == nullptr && request.job == nullptr) {
        slot = CharacterModelSlot{};
        out = ModelPair{};
        return true;
    }
    if (!request.PollResult()) return false;
    // The copy is remade only for a new source, so repeated calls keep the same instance.
    if (request.result != slot.source) {
        slot.source = request.result;
        slot.instance = CreatePooledModelCopy(*slot.source, ModelCopyMode::Shared);
    }
    out.instance = slot.instance;
    out.source = slot.source;
    return true;
}

}  // namespace mrv
