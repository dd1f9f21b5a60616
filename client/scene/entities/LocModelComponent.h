// The model component of a scenery object: its idle animation on the primary layer and its
// ambient animations, drawn from the definition's weighted list, on the base layer. Both layers
// show the object's own model posed over its animated model. Main thread only.
#pragma once

#include <cstdint>

#include "client/scene/entities/EntityModelComponent.h"

namespace mrv {

class LocEntity;

class LocModelComponent final : public EntityModelComponent {
public:
    // playerMode 1, randomStart from the definition, the owner's sound handler copied.
    LocModelComponent(LocEntity& owner, void* renderContext, AssetWorkerPool* assetService,
                      DefinitionManager* definitions, bool randomStart, const FrameSoundHandler& soundEventHandler);

    // The next ambient sequence: the server's animation, else a weighted draw. A repeat of the
    // finished one restarts the player; another becomes the base layer's pending request.
    bool OnSequenceFinished(int32_t sequenceId) override;
    // The owner's model with its animated model as the source, whatever the sequence.
    bool GetPrimaryModel(ModelPair& out, int32_t sequenceId) override;
    bool GetBaseModel(ModelPair& out, int32_t sequenceId) override { return GetPrimaryModel(out, sequenceId); }

    LocEntity* owner = nullptr;
};

}  // namespace mrv
