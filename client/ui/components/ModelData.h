// ModelData: the model component's source and view settings, its colour and texture
// replacements, an NPC customisation, and the models built from them, dropped whenever a
// setting changes or the render device is lost.
#pragma once

#include <cstdint>
#include <memory>

#include "client/assets/AssetRequestHandle.h"
#include "client/ui/components/Component.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

struct AnimationRequest;
class Model;
class ModelOverride;

// Sixteen u16 values, created on first use.
struct ReplacementArray {
    static constexpr uint32_t kSize = 16;
    uint32_t count = 0;
    std::unique_ptr<uint16_t[]> values;

    bool HasStorage() const { return values != nullptr; }
    void CreateZeroed()
    {
        values = std::make_unique<uint16_t[]>(kSize);
        count = kSize;
    }
};

class ModelData : public ObjectShowing<Component>, public IDeviceListener {
public:
    static constexpr uint8_t kType = 6;
    // What modelId names; any other kind shows nothing.
    enum ModelKind : int32_t {
        kModelFile = 1,
        kNpcHead = 2,
        kPlayerHead = 3,
        kObjectModel = 4,
        kPlayerBody = 5,
        kNpcBody = 6,
        kPlayerHeadParts = 7,
        // An empty placeholder while the client's per-id override table has a record for
        // modelId; the second kind marks its key with 0x10000.
        kOverridePlaceholder = 8,
        kOverridePlaceholderMarked = 9,
    };

    ModelData(void* owner, uint16_t kind);
    ~ModelData() override;
    bool Decode(PacketT& buffer, int32_t version) override;

    // A source value that differs from the stored one drops every model (the appearance model
    // too) for a rebuild that keeps the animation; the same value changes nothing.
    void SetModelKind(int32_t kind);
    void SetModelId(int32_t id);
    // Installs record (the handle is left empty) and drops the built models, unless it is the
    // one installed already (the handle then keeps it); null removes the customisation.
    void SetOverride(std::unique_ptr<ModelOverride>& record);
    // A non-zero hash goes to 0, dropping every model.
    void ResetAppearanceHash();

    // Index 0..15; others change nothing.
    void SetRecolour(uint32_t index, uint16_t find, uint16_t replace);
    // find up to 0xFFFE, replace -1..0xFFFE (-1 stored as 0xFFFF); the arrays are created even
    // when the pair is refused.
    void SetRetexture(uint32_t index, int32_t find, int32_t replace);

    virtual void DropCachedModels();
    // The built models only (the appearance model stays), flagged for a rebuild that keeps the
    // animation.
    virtual void DropBuiltModels();
    void OnDeviceLost() override { DropCachedModels(); }
    // Phase 0 drops the models.
    void OnDeviceReset(int32_t phase) override;

    int32_t modelKind = 0;  // a ModelKind
    int32_t modelId = -1;
    bool placement3d = false;
    bool orthographic = false;
    bool sceneFlag = false;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    int32_t offsetZ = 0;
    int32_t pitch = 0;
    int32_t yaw = 0;
    int32_t roll = 0;
    int32_t zoom = 0;
    int32_t animationId = -1;
    int32_t referenceWidth = 0;
    int32_t referenceHeight = 0;
    // The view offsets of the old view format (an object's icon offsets; x and y move the model
    // before the pitch), and four values only scripts set.
    int32_t viewOffsetX = 0;
    int32_t viewOffsetY = 0;
    int32_t viewOffsetZ = 0;
    int32_t viewAux[4] = {0, 0, 0, 0};
    // The hash of the player appearance the player model was built from.
    int32_t appearanceHash = -1;
    // The NPC customisation the model is built from, none for the plain definition.
    std::unique_ptr<ModelOverride> modelOverride;

    ReplacementArray recolourFind;
    ReplacementArray recolourReplace;
    ReplacementArray retextureFind;
    ReplacementArray retextureReplace;
    uint8_t rebuildModel = 1;
    uint8_t resyncAnimation = 0;
    std::shared_ptr<Model> drawnModel;
    // The build in flight for the next drawn copy; empty once the build ends.
    AssetRequestHandle modelHandles;
    // The animation request of a fresh build, held until the build takes it.
    std::shared_ptr<AnimationRequest> pendingAnimation;
};

}  // namespace mrv
