// ModelData: the model component's source and view settings, its colour and texture
// replacements, and the models built from them, dropped whenever a setting changes or the
// render device is lost.
#pragma once

#include <cstdint>
#include <memory>

#include "client/ui/components/Component.h"
#include "hal/render/OGL/device/DeviceListener.h"

namespace mrv {

class Model;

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

    ModelData(void* owner, uint16_t kind) : ObjectShowing(owner, kType, kind) {}
    bool Decode(PacketT& buffer, int32_t version) override;

    // Index 0..15; others change nothing.
    void SetRecolour(uint32_t index, uint16_t find, uint16_t replace);
    // find up to 0xFFFE, replace -1..0xFFFE (-1 stored as 0xFFFF); the arrays are created even
    // when the pair is refused.
    void SetRetexture(uint32_t index, int32_t find, int32_t replace);

    virtual void DropCachedModels();
    void OnDeviceLost() override { DropCachedModels(); }
    // Phase 0 drops the models.
    void OnDeviceReset(int32_t phase) override;

    int32_t modelKind = 0;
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

    ReplacementArray recolourFind;
    ReplacementArray recolourReplace;
    ReplacementArray retextureFind;
    ReplacementArray retextureReplace;
    uint8_t rebuildModel = 1;
    uint8_t resyncAnimation = 0;
    std::shared_ptr<Model> drawnModel;
    std::shared_ptr<Model> modelHandles[2];
    // The animation request of a fresh build, held until the build takes it.
    std::shared_ptr<void> pendingAnimation;

private:
    void DropBuiltModels();
};

}  // namespace mrv
