// The model component of a character: the movement layer (primary) and the action layer (base)
// each keep a model slot in the component, filled from the owner's body model for the sequence
// with the sequence's worn-item overrides applied around the request. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "client/assets/AssetRequestHandle.h"
#include "client/scene/entities/EntityModelComponent.h"

namespace mrv {

class CharacterEntity;

// A layer's model: the shared built model and the pooled copy shown.
struct CharacterModelSlot {
    std::shared_ptr<Model> source;
    std::shared_ptr<Model> instance;
};

class CharacterModelComponent final : public EntityModelComponent {
public:
    CharacterModelComponent(CharacterEntity& owner, void* renderContext, AssetWorkerPool* assetService,
                            DefinitionManager* definitions, const FrameSoundHandler& soundEventHandler);

    void OnSequenceStopped(int32_t sequenceId) override;
    bool GetPrimaryModel(ModelPair& out, int32_t sequenceId) override { return FillSlot(primarySlot, out, sequenceId); }
    bool GetBaseModel(ModelPair& out, int32_t sequenceId) override { return FillSlot(baseSlot, out, sequenceId); }

    CharacterModelSlot primarySlot;
    CharacterModelSlot baseSlot;

private:
    bool FillSlot(CharacterModelSlot& slot, ModelPair& out, int32_t sequenceId);

    CharacterEntity& owner;
};

}  // namespace mrv
