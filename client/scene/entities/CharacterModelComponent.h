// The model component of a character: the movement layer (primary) and the action layer (base)
// each keep a model slot in the component, filled from the owner's body model for the sequence
// with the sequence's worn-item overrides applied around the request. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

    // A count-down its owner registers: one call lowers the owner's pending-build count (not
    // below 0) and answers the count left.
    using BuildCountDown = std::function<int32_t()>;
    // Registering again for the same owner replaces that owner's earlier entry, so that every
    // appearance update does not add one more.
    void RegisterCountDown(const void* registeredBy, BuildCountDown countDown);
    // Calls every registered count-down in registration order; the last answer, -1 with none.
    int32_t CountDownBuilds();
    size_t CountDownCount() const { return countDowns.size(); }

    CharacterModelSlot primarySlot;
    CharacterModelSlot baseSlot;

private:
    bool FillSlot(CharacterModelSlot& slot, ModelPair& out, int32_t sequenceId);

    std::vector<std::pair<const void*, BuildCountDown>> countDowns;

    CharacterEntity& owner;
};

}  // namespace mrv
